#include "ShareFixtures.h"

#include "library/database/SolvaranTrackWriter.h"
#include "mix/sharing/SolvaranMixSharePage.h"
#include "model/text/SolvaranVersionedJson.h"
#include "support/TestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace shareFixtures;
using SolvaranMixShare::Snapshot;
using SolvaranMixShare::TrackRow;

namespace
{
    const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
    const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00B7);

    // Every member the share JSON can carry, with awkward values: a decimal tempo, a negative
    // gain, a non-ASCII title and a row without optional members.
    Snapshot fullSnapshot()
    {
        Snapshot s;
        s.title = juce::String::fromUTF8 ("Nacht \xc3\xbc" "ber Kr\xc3\xa4nen");
        s.byline = "DJ Ayla";
        s.recordingUrl = "https://recordings.example/mix/42";
        s.tracklistText = "ignored by the hash";
        s.transitionProfile = "General Purpose";
        s.keyMatching = "Start / end keys";
        s.keyChange = "Prefer same start / end";
        s.bpm = "Same Mix BPM";
        s.keyProfile = "ECMA-418 (Precise)";
        s.summary = "General Purpose " + dot + " Start / end keys " + dot + " Same Mix BPM " + dot + " Prefer same start / end";
        s.mixBpm = 124.0;
        s.hasMixBpm = true;
        s.mixBusGainDb = -1.25;
        s.hasMixBusGain = true;
        s.targetLufs = -14.0;

        TrackRow first;
        first.position = 1;
        first.artist = "Ayla";
        first.title = "First Light";
        first.key = "C Ionian";
        first.startKey[0] = 3; first.startKey[1] = 0;
        first.endKey[0] = 3; first.endKey[1] = 0;
        first.bpm = 124.4;
        first.durationSeconds = 301.5;
        first.gainDb = -3.25;
        first.hasGain = true;
        first.intro = true;
        s.tracks.push_back (first);

        TrackRow second;
        second.position = 2;
        second.title = "Track 2";
        second.key = "-";
        second.pitchShiftSemitones = -1;
        second.incomingTransition = "Parallel Intervals | 124 BPM";
        second.closer = true;
        s.tracks.push_back (second);
        return s;
    }

    juce::String jsonText (const juce::var& value)
    {
        return juce::JSON::toString (value, true, 15);
    }
}

TEST (MixShare, ShareJsonHasItsMembersInOrderAndAGoldenHash)
{
    const auto snapshot = fullSnapshot();

    EXPECT_EQ (jsonText (SolvaranMixShare::toJson (snapshot)),
               juce::String ("{\"format\": \"zov-solvaran-dj-share\", \"version\": 1, \"title\": \"Nacht \\u00fcber Kr\\u00e4nen\", "
               "\"byline\": \"DJ Ayla\", \"recordingUrl\": \"https://recordings.example/mix/42\", "
               "\"strategy\": {\"transitionProfile\": \"General Purpose\", \"keyMatching\": \"Start / end keys\", "
               "\"keyChange\": \"Prefer same start / end\", \"bpm\": \"Same Mix BPM\", \"keyProfile\": \"ECMA-418 (Precise)\", "
               "\"summary\": \"General Purpose \\u00b7 Start / end keys \\u00b7 Same Mix BPM \\u00b7 Prefer same start / end\", "
               "\"targetLufs\": -14.0, \"mixBpm\": 124.0, \"mixBusGainDb\": -1.25}, "
               "\"tracks\": [{\"position\": 1, \"artist\": \"Ayla\", \"title\": \"First Light\", \"key\": \"C Ionian\", "
               "\"bpm\": 124.4, \"durationSeconds\": 301.5, \"gainDb\": -3.25, \"intro\": true}, "
               "{\"position\": 2, \"artist\": \"\", \"title\": \"Track 2\", \"key\": \"-\", \"pitchShiftSemitones\": -1, "
               "\"incomingTransition\": \"Parallel Intervals | 124 BPM\", \"closer\": true}]}"));

    const auto fileJson = SolvaranMixShare::toFileJson (snapshot);
    auto* file = fileJson.getDynamicObject();
    ASSERT_NE (file, nullptr);
    const auto& names = file->getProperties();
    EXPECT_EQ (names.getName (names.size() - 2).toString(), "productUrl");
    EXPECT_EQ (names.getName (names.size() - 1).toString(), "tracklistText");
    EXPECT_EQ (fileJson["productUrl"].toString(), SolvaranMixShare::productPageUrl);

    // Stored documents keep this hash; it is taken over the multi-line rendering, so any change
    // to the members, their order or the number formatting breaks it.
    const auto multiLine = juce::JSON::toString (SolvaranMixShare::toJson (snapshot), false, 15);
    EXPECT_TRUE (multiLine.startsWith ("{\r\n  \"format\": \"zov-solvaran-dj-share\",\r\n  \"version\": 1,\r\n")) << multiLine;
    EXPECT_TRUE (multiLine.contains ("\r\n      \"position\": 2,\r\n")) << multiLine;

    const auto hash = SolvaranMixShare::contentHash (snapshot);
    EXPECT_EQ (hash, "c1f14524e183759319c5312ac60fa828ba247e81e92a3758157efa96c1c8196e");
    EXPECT_EQ (SolvaranMixShare::contentHash (snapshot), hash);

    // Not covered: the product address, the tracklist text and the typed keys.
    auto outsideTheHash = snapshot;
    outsideTheHash.productUrl = "https://elsewhere.example";
    outsideTheHash.tracklistText = "other";
    outsideTheHash.tracks[0].startKey[0] = 5;
    EXPECT_EQ (SolvaranMixShare::contentHash (outsideTheHash), hash);

    auto otherRecording = snapshot;
    otherRecording.recordingUrl = "https://recordings.example/mix/43";
    EXPECT_NE (SolvaranMixShare::contentHash (otherRecording), hash);
}

TEST (MixShare, BuildErrorsComeInOrderAndStopTheBuild)
{
    {
        Library empty ({});
        EXPECT_EQ (empty.build().error, "Add at least one track before sharing this Mix");
    }

    // A slot the listing lacks stops the build first, with the advice its case needs: a track the
    // Library holds whose file cannot be found is reconnected; a track the Library no longer holds
    // (whatever its file, or a shared track that is gone) is added again or removed, and so is one
    // it holds whose file is there.
    {
        solvaran::test::TempFolder folder;
        const auto present = folder.file ("two.flac");
        ASSERT_TRUE (present.replaceWithText ("audio"));
        const auto notInLibrary = "Track 2 is unavailable; add its file to the Library again or remove the track from the Mix before sharing this Mix";
        using Why = SolvaranMixShare::MissingTrack;

        struct Missing { juce::String slotPath; bool held; Why why; juce::String error; };
        const Missing missing[] = {
            { "/music/two.flac", true, Why::fileNotFound, "Track 2's audio file cannot be found; reconnect its drive or folder before sharing this Mix" },
            { "/music/two.flac", false, Why::notInLibrary, notInLibrary },
            { present.getFullPathName(), false, Why::notInLibrary, notInLibrary },
            { present.getFullPathName(), true, Why::notInLibrary, notInLibrary },
            { "sdjcollection:c1/t2", false, Why::notInLibrary, notInLibrary },
        };

        for (const auto& m : missing)
        {
            SCOPED_TRACE (m.slotPath + (m.held ? " held" : " not held"));
            Library library (threeTracks());
            library.index.erase (SolvaranLibrary::pathKey ("/music/two.flac"));
            library.mix.slots[1].path = m.slotPath;
            library.mix.sharing.recordingUrl = "http://plain.example";
            juce::StringArray asked;
            const auto built = SolvaranMixShare::buildSnapshot (library.mix, library.tracks, library.index, {}, [&] (const juce::String& path)
            {
                asked.add (path);
                return m.held;
            });
            EXPECT_EQ (built.error, m.error);
            EXPECT_EQ (built.unavailableSlot, 1);
            EXPECT_EQ (built.missingTrack, m.why);
            EXPECT_TRUE (asked.isEmpty() || asked == juce::StringArray (m.slotPath)) << asked.joinIntoString (", ");
        }

        // Without a way to ask, no track counts as held.
        Library library (threeTracks());
        library.index.erase (SolvaranLibrary::pathKey ("/music/two.flac"));
        EXPECT_EQ (library.build().error, notInLibrary);
    }

    struct Case { const char* address; const char* error; };
    const Case cases[] = {
        { "", "" },
        { "  https://soundcloud.example/ayla/mix  ", "" },
        { "HTTPS://Mixcloud.example/a", "" },
        { "https://host.example/path@with-at?x=1#y", "" },
        { "http://plain.example/mix", "The Mix recording must use a complete HTTPS URL" },
        { "https://host.example/a b", "The Mix recording must use a complete HTTPS URL" },
        { "ftp://host.example", "The Mix recording must use a complete HTTPS URL" },
        { "https://user:secret@host.example/mix", "The Mix recording must use a complete HTTPS URL without embedded credentials" },
        { "https:///mix", "The Mix recording must use a complete HTTPS URL without embedded credentials" },
        { "https://?q", "The Mix recording must use a complete HTTPS URL without embedded credentials" },
    };

    Library good (threeTracks());
    for (const auto& c : cases)
    {
        good.mix.sharing.recordingUrl = c.address;
        const auto built = good.build();
        EXPECT_EQ (built.error, c.error) << c.address;
        if (built.error.isEmpty())
        {
            EXPECT_EQ (built.snapshot.recordingUrl, juce::String (c.address).trim());
        }
    }

    good.mix.sharing.recordingUrl = "https://host.example/" + juce::String::repeatedString ("a", 2048);
    EXPECT_EQ (good.build().error, "The Mix recording must use a complete HTTPS URL");
}

TEST (MixShare, TitleBylineAndRowNamesAreFlattenedAndCut)
{
    Library library (threeTracks());

    struct Case { const char* sharingTitle; juce::String name; juce::String expected; };
    const Case cases[] = {
        { "", "Friday Warm-up", "Friday Warm-up" },
        { "  Public\nTitle\t", "Friday Warm-up", "Public Title" },
        { "", "", "Untitled Mix" },
        { "   ", "  ", "Untitled Mix" },
        { "", juce::String::repeatedString ("x", 130), juce::String::repeatedString ("x", 120) },
    };

    for (const auto& c : cases)
    {
        library.mix.sharing.title = c.sharingTitle;
        library.mix.name = c.name;
        EXPECT_EQ (library.build().snapshot.title, c.expected) << c.sharingTitle << "/" << c.name;
    }

    library.mix.sharing.byline = juce::String::repeatedString ("b", 90);
    const auto built = library.build();
    EXPECT_EQ (built.snapshot.byline.length(), 80);

    // A track without tags or a usable file name is named by its position.
    EXPECT_EQ (built.snapshot.tracks[2].artist, "");
    EXPECT_EQ (built.snapshot.tracks[2].title, "three");
    library.tracks[2].path = "/music/ .flac";
    library.index.clear();
    for (size_t i = 0; i < library.tracks.size(); ++i)
        library.index[SolvaranLibrary::pathKey (library.tracks[i].path)] = (int) i;
    library.mix.slots[2].path = library.tracks[2].path;
    library.tracks[2].fileName = " .flac";
    EXPECT_EQ (library.build().snapshot.tracks[2].title, "Track 3");
}

TEST (MixShare, VersionsMergeIntoTitlesAndCorrectionsReplaceParts)
{
    struct Case { const char* title; const char* version; const char* expected; };
    const Case cases[] = {
        { "Tagged Source", "Club Mix", "Tagged Source (Club Mix)" },
        { "Tagged Source (club mix)", "Club Mix", "Tagged Source (club mix)" },
        { "Tagged Source - Club Mix", "club mix", "Tagged Source - Club Mix" },
        { "Club Mix", "club mix", "Club Mix" },
        { "  Tagged Source ", "", "Tagged Source" },
        { "", " Club Mix ", "Club Mix" },
    };

    for (const auto& c : cases)
    {
        TrackIdentity identity;
        identity.title = c.title;
        identity.trackVersion = c.version;
        EXPECT_EQ (displayArtistTitle (identity), c.expected) << c.title << " / " << c.version;
    }

    auto track = makeTrack ({ "/music/x.flac", "Tag Artist", "Tagged Source", "C ionian", "C ionian", 120.0 });
    track.identity.trackVersion = "Club Mix";
    const auto automatic = SolvaranMixSharePage::makeRow (track, std::nullopt);
    EXPECT_EQ (automatic.artist, "Tag Artist");
    EXPECT_EQ (automatic.title, "Tagged Source (Club Mix)");
    EXPECT_EQ (automatic.trackVersion, "");

    const auto titleOnly = SolvaranMixSharePage::makeRow (track, SolvaranMixDocument::TrackDisplayOverride { "", "Better Title" });
    EXPECT_EQ (titleOnly.artist, "Tag Artist");
    EXPECT_EQ (titleOnly.title, "Better Title");

    // Without tags, the file name gives both.
    SolvaranLibrary::Track untagged;
    untagged.path = "/music/Some Artist - Some Title (Extended Mix).mp3";
    untagged.fileName = "Some Artist - Some Title (Extended Mix).mp3";
    const auto fromName = SolvaranLibrary::identityOf (untagged);
    EXPECT_EQ (fromName.artist, "Some Artist");
    EXPECT_EQ (fromName.title, "Some Title (Extended Mix)");

    // The Mix-level correction is found by the slot's path key and published.
    Library library (threeTracks());
    SolvaranMixDocument::setTrackDisplayOverride (library.mix.sharing, "/music/two.flac", { "Brann & Co", "" });
    const auto built = library.build();
    EXPECT_EQ (built.snapshot.tracks[1].artist, "Brann & Co");
    EXPECT_EQ (built.snapshot.tracks[1].title, "Second Wind");
}

TEST (MixShare, KeyTextsFollowScopeAndPitchShift)
{
    Library library ({
        { "/music/a.flac", "A", "Changing", "C ionian", "Am aeolian", 124.0 },
        { "/music/b.flac", "B", "Stable", "G ionian", "G ionian", 124.0 },
        { "/music/c.flac", "C", "Unkeyed", "", "", 124.0 },
        { "/music/d.flac", "D", "Locrian", "B locrian", "B locrian", 124.0 },
    });

    auto built = library.build();
    ASSERT_EQ (built.error, "");
    EXPECT_EQ (built.snapshot.tracks[0].key, "C Ionian " + arrow + " Am aeolian");
    EXPECT_EQ (built.snapshot.tracks[1].key, "G Ionian");
    EXPECT_EQ (built.snapshot.tracks[2].key, "-");
    EXPECT_EQ (built.snapshot.tracks[3].key, "-");
    EXPECT_EQ (built.snapshot.tracks[3].startKey[0], -1);
    EXPECT_EQ (built.snapshot.tracks[0].startKey[0], 3);
    EXPECT_EQ (built.snapshot.tracks[0].endKey[1], 1);

    // 120 BPM into a Mix at 127 under pitch shifts plays one semitone up.
    library.mix.settings.strategy.bpmStrategy = BpmStrategy::pitchShift;
    library.mix.settings.strategy.pitchShiftMaximumSemitones = 2;
    library.mix.settings.strategy.maximumBpmAdjustment = 1;
    library.mix.settings.targetBpm = 127.0;
    library.tracks[1].bpm = 120.0;
    built = library.build();
    EXPECT_EQ (built.snapshot.tracks[1].pitchShiftSemitones, 1);
    EXPECT_EQ (built.snapshot.tracks[1].key, "Ab Ionian");
    EXPECT_EQ (SolvaranMixShare::toJson (built.snapshot)["tracks"][1]["pitchShiftSemitones"], juce::var (1));
    EXPECT_FALSE (SolvaranMixShare::toJson (built.snapshot)["tracks"][2].hasProperty ("pitchShiftSemitones"));
}

TEST (MixShare, TempoLabelsAndSummaryFollowTheSettings)
{
    Library library (threeTracks());
    library.tracks[0].bpmOverride = 124.4;

    auto built = library.build();
    EXPECT_TRUE (built.snapshot.hasMixBpm);
    EXPECT_EQ (built.snapshot.mixBpm, 124.0);
    EXPECT_EQ (built.snapshot.tracks[0].bpm, 124.4);
    EXPECT_EQ (built.snapshot.tracks[2].bpm, 0.0);
    EXPECT_FALSE (SolvaranMixShare::toJson (built.snapshot)["tracks"][2].hasProperty ("bpm"));
    EXPECT_EQ (built.snapshot.keyMatching, "Start / end keys");
    EXPECT_EQ (built.snapshot.bpm, "Same Mix BPM");
    EXPECT_EQ (built.snapshot.keyChange, "Prefer same start / end");
    EXPECT_EQ (built.snapshot.summary, built.snapshot.transitionProfile + " " + dot + " Start / end keys " + dot
                                       + " Same Mix BPM " + dot + " Prefer same start / end");
    EXPECT_EQ (built.snapshot.tracks[0].incomingTransition, "");
    EXPECT_NE (built.snapshot.tracks[1].incomingTransition, "");

    // Whole-track matching leaves the key change policy out of the summary.
    library.mix.settings.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
    library.mix.settings.strategy.bpmStrategy = BpmStrategy::keylock;
    library.mix.settings.strategy.includeHalfDoubleTime = true;
    library.mix.settings.keyChangePolicy = KeyChangePolicy::requireChanging;
    built = library.build();
    EXPECT_EQ (built.snapshot.bpm, "Same Mix BPM + keylock + half/double-time");
    EXPECT_EQ (built.snapshot.keyChange, "Require different start / end");
    EXPECT_EQ (built.snapshot.summary, built.snapshot.transitionProfile + " " + dot + " Whole-track key " + dot
                                       + " Same Mix BPM + keylock + half/double-time");

    // Ignoring tempo keeps the target as it is; no tempo at all leaves the Mix without one.
    library.mix.settings.strategy.bpmStrategy = BpmStrategy::none;
    library.mix.settings.targetBpm = 123.5;
    built = library.build();
    EXPECT_EQ (built.snapshot.bpm, "Ignore BPM");
    EXPECT_EQ (built.snapshot.mixBpm, 123.5);

    library.mix.settings.targetBpm.reset();
    library.tracks[0].bpmOverride.reset();
    library.tracks[0].bpm = 0.0;
    built = library.build();
    EXPECT_FALSE (built.snapshot.hasMixBpm);
    EXPECT_FALSE (SolvaranMixShare::toJson (built.snapshot)["strategy"].hasProperty ("mixBpm"));
}

TEST (MixShare, RecordedProvenanceNamesTheTransitionProfile)
{
    auto provenanceFor = [] (SolvaranMixDocument& mix, size_t i, const char* profileName)
    {
        auto& slot = mix.slots[i];
        slot.approvedIncomingPath = mix.slots[i - 1].path;
        TransitionProvenance provenance;
        provenance.destinationPath = slot.path;
        provenance.transitionProfileName = profileName;
        provenance.summary = "Recorded";
        slot.transitionProvenance = provenance;
    };

    Library library (threeTracks());
    const auto ownLabel = library.build().snapshot.transitionProfile;

    struct Case { const char* second; const char* third; juce::String expected; };
    const Case cases[] = {
        { "Parallel Intervals", "Parallel Intervals", "Parallel Intervals" },
        { "Parallel Intervals", "Steady Harmony", "Iterative: Parallel Intervals, Steady Harmony" },
        { "Parallel Intervals", nullptr, ownLabel },
        { "", "", ownLabel },
    };

    for (const auto& c : cases)
    {
        Library mixed (threeTracks());
        provenanceFor (mixed.mix, 1, c.second);
        if (c.third != nullptr)
            provenanceFor (mixed.mix, 2, c.third);

        const auto built = mixed.build();
        EXPECT_EQ (built.snapshot.transitionProfile, c.expected) << c.second << " / " << (c.third ? c.third : "none");
        EXPECT_TRUE (built.snapshot.summary.startsWith (c.expected));
    }

    // One track always keeps the Mix's own label.
    Library single ({ threeTracks()[0] });
    EXPECT_EQ (single.build().snapshot.transitionProfile, ownLabel);
}

TEST (MixShare, GainsAndTheMixBusGainNeedLevelAnalyses)
{
    Library library (threeTracks());
    library.tracks[0].levelAnalysis = levelAt (-10.0, -9.0);
    library.tracks[1].levelAnalysis = levelAt (-12.0, -11.0);
    library.tracks[2].levelAnalysis = levelAt (-8.0, -8.0);
    library.mix.settings.targetLufs = -10.0;

    auto built = library.build();
    EXPECT_EQ (built.snapshot.tracks[0].gainDb, -4.0);
    EXPECT_EQ (built.snapshot.tracks[1].gainDb, -2.0);
    EXPECT_TRUE (built.snapshot.hasMixBusGain);
    // Each track at its gain lands at -13, -13 and -14: mean 10 log10 ((2 * 10^-1.3 + 10^-1.4) / 3).
    const auto mean = 10.0 * std::log10 ((2.0 * std::pow (10.0, -1.3) + std::pow (10.0, -1.4)) / 3.0);
    EXPECT_NEAR (built.snapshot.mixBusGainDb, -10.0 - mean, 1e-12);
    EXPECT_EQ (built.snapshot.targetLufs, -10.0);

    library.tracks[1].levelAnalysis = {};
    built = library.build();
    EXPECT_TRUE (built.snapshot.tracks[0].hasGain);
    EXPECT_FALSE (built.snapshot.tracks[1].hasGain);
    EXPECT_TRUE (built.snapshot.tracks[2].hasGain);
    EXPECT_FALSE (built.snapshot.hasMixBusGain);
    const auto json = SolvaranMixShare::toJson (built.snapshot);
    EXPECT_FALSE (json["strategy"].hasProperty ("mixBusGainDb"));
    EXPECT_TRUE (json["tracks"][0].hasProperty ("gainDb"));
    EXPECT_FALSE (json["tracks"][1].hasProperty ("gainDb"));

    const auto inf = std::numeric_limits<double>::infinity();
    const auto none = SolvaranMixShare::mixBusGain ({ { -10.0, -inf } }, 1, -14.0);
    EXPECT_EQ (none.contributingTracks, 0);
    EXPECT_EQ (none.gainDb, -inf);
    const auto noTarget = SolvaranMixShare::mixBusGain ({ { -10.0, -9.0 } }, 1, inf);
    EXPECT_EQ (noTarget.contributingTracks, 1);
    EXPECT_EQ (noTarget.meanLevelDb, -inf);
}

TEST (MixShare, TracklistTextPadsPositionsAndClosesWithTheLink)
{
    auto snapshotOf = [] (int count, const char* byline)
    {
        Snapshot s;
        s.title = "Sunday";
        s.byline = byline;
        for (int i = 1; i <= count; ++i)
        {
            TrackRow row;
            row.position = i;
            row.artist = i == 1 ? "Ayla" : "";
            row.title = i == 2 ? "" : "Song";
            s.tracks.push_back (row);
        }
        return s;
    };

    EXPECT_EQ (SolvaranMixShare::tracklistText (snapshotOf (3, "DJ Ayla"), {}),
               juce::String ("Sunday\nby DJ Ayla\n\nTracklist\n01. Ayla - Song\n02. Track 2\n03. Song\n\nSolvaran DJ:\n")
                   + SolvaranMixShare::productPageUrl + "\n");
    EXPECT_EQ (SolvaranMixShare::tracklistText (snapshotOf (1, ""), "https://mix.example/mix?id=abc"),
               "Sunday\n\nTracklist\n01. Ayla - Song\n\nView this Mix:\nhttps://mix.example/mix?id=abc\n");

    struct Case { int count; const char* first; const char* last; };
    const Case cases[] = { { 9, "\n01. ", "\n09. " }, { 12, "\n01. ", "\n12. " }, { 150, "\n001. ", "\n150. " } };
    for (const auto& c : cases)
    {
        const auto text = SolvaranMixShare::tracklistText (snapshotOf (c.count, ""), {});
        EXPECT_TRUE (text.contains (c.first)) << c.count;
        EXPECT_TRUE (text.contains (c.last)) << c.count;
    }

    TrackRow artistOnly;
    artistOnly.artist = "Only Artist";
    EXPECT_EQ (SolvaranMixShare::trackLine (artistOnly), "Only Artist");
}

TEST (MixShare, ExportWritesTheShareFileAndItsTracklist)
{
    solvaran::test::TempFolder folder;
    const auto snapshot = Library (threeTracks()).build().snapshot;

    struct Case { const char* given; const char* shareName; const char* textName; };
    const Case cases[] = {
        { "friday", "friday.sdjshare", "friday.txt" },
        { "friday.json", "friday.json", "friday.txt" },
        { "nested/deeper/mix", "nested/deeper/mix.sdjshare", "nested/deeper/mix.txt" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SolvaranMixShare::exportFile (snapshot, folder.file (c.given), true), "") << c.given;

        juce::var stored;
        ASSERT_TRUE (readVersionedJsonFile (folder.file (c.shareName).loadFileAsString(), "Share file", "zov-solvaran-dj-share", 1, stored).wasOk());
        EXPECT_EQ (stored["tracklistText"].toString(), snapshot.tracklistText);
        EXPECT_TRUE (folder.file (c.shareName).loadFileAsString().endsWith ("}\r\n"));

        juce::MemoryBlock bytes;
        folder.file (c.textName).loadFileAsData (bytes);
        EXPECT_EQ (bytes.toString(), snapshot.tracklistText) << c.given;
        EXPECT_FALSE (bytes.toString().contains ("\r"));
    }

    EXPECT_EQ (SolvaranMixShare::exportFile (snapshot, folder.file ("alone"), false), "");
    EXPECT_FALSE (folder.file ("alone.txt").exists());

    // A tracklist that cannot be written is reported after the share file is in place.
    folder.file ("blocked.txt").createDirectory();
    folder.file ("blocked.txt").getChildFile ("inside").create();
    EXPECT_EQ (SolvaranMixShare::exportFile (snapshot, folder.file ("blocked"), true),
               "Could not write " + folder.file ("blocked.txt").getFullPathName());
    EXPECT_TRUE (folder.file ("blocked.sdjshare").existsAsFile());

    const auto fileInTheWay = folder.file ("plain");
    fileInTheWay.create();
    EXPECT_TRUE (SolvaranMixShare::exportFile (snapshot, fileInTheWay.getChildFile ("x"), false).startsWith ("Could not create "));
}
