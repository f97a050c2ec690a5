#include <gtest/gtest.h>

#include "library/exchange/ExchangeFixtures.h"
#include "library/exchange/SolvaranMetadataFile.h"
#include "model/text/SolvaranVersionedJson.h"

using namespace solvaran::test;
using SolvaranLibrary::Track;

namespace
{
    const juce::String hashA = juce::String::repeatedString ("ab", 32);

    std::vector<Track> backupTracks()
    {
        auto a = makeAnalysedTrack ("/music/a/Artist - Title (Extended Mix).flac", "p1");
        a.group = "Warm-up";
        a.groupId = "g1";
        a.personalRating = 4;
        a.fileSize = 123456789;
        a.modifiedTimeMs = 1700000000123;
        a.contentHash = hashA;
        a.scannedTimeMs = 1700000009999;
        a.status = "analyzed";
        a.bpmOverride = 126.0;

        auto b = makeAnalysedTrack ("/music/b.wav", "p2", 99.25);
        b.status = "error";
        b.error = "Could not decode";
        b.identity = {};
        return { a, b };
    }

    std::vector<SolvaranLibrary::Group> backupGroups()
    {
        return { makeGroup ("g1", "Warm-up", 0, 1), makeGroup ("g2", "Empty Group", 1, 0) };
    }

    /** The written document parsed back from its file text, as a reader gets it. */
    juce::var writtenDocument()
    {
        juce::var document, parsed;
        EXPECT_TRUE (SolvaranLibrary::metadataToJson (backupTracks(), backupGroups(), document, {}));
        EXPECT_TRUE (parseJsonText (jsonFileText (document), parsed).wasOk());
        return parsed;
    }

    juce::var editedDocument (const std::function<void (juce::DynamicObject&)>& edit)
    {
        auto document = writtenDocument();
        edit (*document.getDynamicObject());
        return document;
    }

    juce::var editedFirstTrack (const std::function<void (juce::DynamicObject&)>& edit)
    {
        return editedDocument ([&] (juce::DynamicObject& d) { edit (*d.getProperty ("tracks")[0].getDynamicObject()); });
    }

    juce::String readError (const juce::var& document)
    {
        std::vector<Track> tracks;
        juce::StringArray groups;
        juce::String error;
        const auto ok = SolvaranLibrary::readMetadataFile (document, tracks, groups, error, {});
        EXPECT_EQ (ok, error.isEmpty()) << error;
        EXPECT_TRUE (ok || tracks.empty());
        return error;
    }
}

TEST (MetadataFile, EveryFieldSurvivesABackup)
{
    const auto document = writtenDocument();
    EXPECT_EQ (document["format"].toString(), "zov-solvaran-dj-library");
    EXPECT_EQ ((int) document["version"], 1);
    EXPECT_GT ((juce::int64) document["exportedTimeMs"], 0);

    auto* first = document["tracks"][0].getDynamicObject();
    juce::StringArray names;
    for (const auto& property : first->getProperties())
        names.add (property.name.toString());
    EXPECT_EQ (names.joinIntoString (",").upToFirstOccurrenceOf (",sampleRate", false, false),
               "portableId,path,fileName,parentPath,extension,group,personalRating,fileSize,modifiedTimeMs,"
               "contentHash,scannedTimeMs,status,error,identity,bpmOverride");
    EXPECT_FALSE (document["tracks"][1].getDynamicObject()->hasProperty ("bpmOverride"));

    std::vector<Track> tracks;
    juce::StringArray groups;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::readMetadataFile (document, tracks, groups, error, {})) << error;
    EXPECT_EQ (groups, juce::StringArray ("Warm-up", "Empty Group"));

    const auto original = backupTracks();
    ASSERT_EQ (tracks.size(), original.size());

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& a = original[i];
        const auto& b = tracks[i];
        EXPECT_EQ (b.portableId, a.portableId);
        EXPECT_EQ (b.path, a.path);
        EXPECT_EQ (b.fileName, a.fileName);
        EXPECT_EQ (b.parentPath, a.parentPath);
        EXPECT_EQ (b.extension, a.extension);
        EXPECT_EQ (b.group, a.group);
        EXPECT_EQ (b.personalRating, a.personalRating);
        EXPECT_EQ (b.fileSize, a.fileSize);
        EXPECT_EQ (b.modifiedTimeMs, a.modifiedTimeMs);
        EXPECT_EQ (b.contentHash, a.contentHash);
        EXPECT_EQ (b.scannedTimeMs, a.scannedTimeMs);
        EXPECT_EQ (b.status, a.status);
        EXPECT_EQ (b.error, a.error);
        EXPECT_EQ (b.bpmOverride, a.bpmOverride);
        EXPECT_EQ (b.bpm, a.bpm);
        EXPECT_EQ (b.bpmAccuracyPercent, a.bpmAccuracyPercent);
        EXPECT_EQ (b.keycode, a.keycode);
        EXPECT_EQ (b.keyProfiles.size(), a.keyProfiles.size());
        EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (b.keyAnalysis));
        EXPECT_EQ (b.levelAnalysis.integratedLufs, a.levelAnalysis.integratedLufs);
    }

    EXPECT_EQ (tracks[0].groupId, "");
    EXPECT_EQ (tracks[1].groupId, "__ungrouped__");
    EXPECT_EQ (tracks[0].identity.providerId ("beatport"), "42");
    // The identity goes out as the library holds it: one without texts is not given the file's
    // name, which an import would then store as the title.
    EXPECT_EQ (tracks[1].identity.title, "");
}

TEST (MetadataFile, RefusedDocumentsSayWhy)
{
    struct Case { const char* name; juce::var document; const char* expected; };
    const auto without = [] (const char* member) { return editedDocument ([=] (juce::DynamicObject& d) { d.removeProperty (member); }); };
    const auto with = [] (const char* member, juce::var value) { return editedDocument ([=] (juce::DynamicObject& d) { d.setProperty (member, value); }); };
    const auto groups = [&] (juce::Array<juce::var> names) { return with ("groups", names); };
    const auto invalidGroup = "Solvaran DJ metadata contains an invalid or duplicate library group.";

    const Case cases[] = {
        { "empty file", juce::var(), "Solvaran DJ metadata must contain a JSON object." },
        { "array", juce::Array<juce::var> { writtenDocument() }, "Solvaran DJ metadata must contain a JSON object." },
        { "format", with ("format", "zov-solvaran-dj-collection"), "This is not a Solvaran DJ metadata library file." },
        { "no format", without ("format"), "This is not a Solvaran DJ metadata library file." },
        { "no version", without ("version"), "This Solvaran DJ metadata library version is not supported." },
        { "null version", with ("version", juce::var()), "This Solvaran DJ metadata library version is not supported." },
        { "version 2", with ("version", 2), "This Solvaran DJ metadata library version is not supported." },
        { "no groups", without ("groups"), "Solvaran DJ metadata must contain a groups array." },
        { "all groups", groups ({ "x", " all groups " }), invalidGroup },
        { "ungrouped", groups ({ "UNGROUPED" }), invalidGroup },
        { "blank group", groups ({ "  " }), invalidGroup },
        { "duplicate group", groups ({ "House", "house" }), invalidGroup },
        { "no tracks", without ("tracks"), "Solvaran DJ metadata must contain a tracks array." },
        { "text tracks", with ("tracks", "none"), "Solvaran DJ metadata must contain a tracks array." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readError (c.document), c.expected) << c.name;

    EXPECT_EQ (readError (with ("version", "1")), "");
    EXPECT_EQ (readError (with ("exportedTimeMs", "yesterday")), "");
}

TEST (MetadataFile, RefusedTracksNameTheirPosition)
{
    const auto set = [] (const char* member, juce::var value)
    {
        return editedFirstTrack ([=] (juce::DynamicObject& t) { t.setProperty (member, value); });
    };
    const auto remove = [] (const char* member)
    {
        return editedFirstTrack ([=] (juce::DynamicObject& t) { t.removeProperty (member); });
    };
    const auto noHash = [] (juce::var bpm)
    {
        return editedFirstTrack ([=] (juce::DynamicObject& t) { t.setProperty ("contentHash", ""); t.setProperty ("bpmOverride", bpm); });
    };

    const juce::String p = "Solvaran DJ metadata track 1";
    struct Case { const char* name; juce::var document; juce::String expected; };
    const Case cases[] = {
        { "not an object",   editedDocument ([] (juce::DynamicObject& d) { d.setProperty ("tracks", juce::Array<juce::var> { 5 }); }),
                             p + " must contain a JSON object." },
        { "no portable id",  set ("portableId", "   "), p + " has no portable identifier." },
        { "no path",         remove ("path"), p + " has no file path." },
        { "reference path",  set ("path", "sdjcollection:1:3:abcTrack"), p + " has a file path that is not an absolute local path." },
        { "relative path",   set ("path", "music/a.flac"), p + " has a file path that is not an absolute local path." },
        { "home path",       set ("path", "~/a.flac"), p + " has a file path that is not an absolute local path." },
        { "path as object",  set ("path", juce::var (new juce::DynamicObject())), p + " has no file path." },
        { "path as array",   set ("path", juce::Array<juce::var> { "/music/a.flac" }), p + " has no file path." },
        { "no rating",       remove ("personalRating"), p + " has no personal rating field." },
        { "rating 6",        set ("personalRating", 6), p + " contains an invalid personal rating." },
        { "rating -1",       set ("personalRating", -1), p + " contains an invalid personal rating." },
        { "short hash",      set ("contentHash", hashA.substring (1)), p + " contains an invalid content hash." },
        { "non-hex hash",    set ("contentHash", hashA.replaceSection (0, 1, "g")), p + " contains an invalid content hash." },
        { "bpm 39.9",        set ("bpmOverride", 39.9), p + " contains an invalid manual BPM correction." },
        { "bpm 300.5",       set ("bpmOverride", 300.5), p + " contains an invalid manual BPM correction." },
        { "bpm as text",     set ("bpmOverride", "120"), p + " contains an invalid manual BPM correction." },
        { "bpm without hash", noHash (120.0), p + " contains an invalid manual BPM correction." },
        { "no identity",     remove ("identity"), p + " contains invalid identity metadata: Track identity version is not supported" },
        { "no key profiles", remove ("keyProfiles"), "Solvaran DJ analysis track 1 contains no key profiles array." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readError (c.document), c.expected) << c.name;

    const juce::var accepted[] = {
        set ("personalRating", juce::var()), set ("personalRating", 0), set ("personalRating", 5),
        set ("bpmOverride", 40), set ("bpmOverride", 300.0), set ("bpmOverride", juce::var()), noHash (juce::var()),
        set ("contentHash", "  " + hashA.toUpperCase() + " "),
    };

    for (const auto& document : accepted)
        EXPECT_EQ (readError (document), "") << juce::JSON::toString (document["tracks"][0]["personalRating"]);
}

TEST (MetadataFile, MissingFieldsComeFromThePathAndGroupsFromTheTracks)
{
    const auto document = editedDocument ([] (juce::DynamicObject& d)
    {
        auto* track = d.getProperty ("tracks")[0].getDynamicObject();
        track->setProperty ("path", "/music/a/Track.MP3");
        track->removeProperty ("fileName");
        track->setProperty ("parentPath", juce::var());
        track->setProperty ("extension", "");
        track->setProperty ("contentHash", " " + hashA.toUpperCase());
        track->setProperty ("personalRating", juce::var());
        track->setProperty ("group", " Peak Time ");
        d.getProperty ("tracks")[1].getDynamicObject()->setProperty ("group", "peak time");
    });

    std::vector<Track> tracks;
    juce::StringArray groups;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::readMetadataFile (document, tracks, groups, error, {})) << error;

    EXPECT_EQ (tracks[0].fileName, "Track.MP3");
    EXPECT_EQ (tracks[0].parentPath, "/music/a");
    EXPECT_EQ (tracks[0].extension, ".mp3");
    EXPECT_EQ (tracks[0].contentHash, hashA);
    EXPECT_EQ (tracks[0].personalRating, 0);
    EXPECT_EQ (tracks[0].group, "Peak Time");
    EXPECT_EQ (groups, juce::StringArray ("Warm-up", "Empty Group", "Peak Time"));
}

TEST (MetadataFile, CancellationStopsBuildingAndReadingWithoutAnError)
{
    int checks = 0;
    SolvaranLibrary::Operation cancelLater;
    cancelLater.shouldCancel = [&] { return ++checks > 2; };

    juce::var document;
    EXPECT_FALSE (SolvaranLibrary::metadataToJson (backupTracks(), backupGroups(), document, cancelLater));
    EXPECT_TRUE (document.isVoid());

    std::vector<std::pair<int, int>> progress;
    SolvaranLibrary::Operation counting;
    counting.progress = [&] (int done, int total) { progress.emplace_back (done, total); };
    ASSERT_TRUE (SolvaranLibrary::metadataToJson (backupTracks(), backupGroups(), document, counting));
    EXPECT_EQ (progress, (std::vector<std::pair<int, int>> { { 0, 2 }, { 1, 2 }, { 2, 2 } }));

    checks = 0;
    std::vector<Track> tracks;
    juce::StringArray groups;
    juce::String error;
    EXPECT_FALSE (SolvaranLibrary::readMetadataFile (writtenDocument(), tracks, groups, error, cancelLater));
    EXPECT_EQ (error, "");
    EXPECT_TRUE (tracks.empty());
}

TEST (MetadataFile, AnObjectOrArrayWhereTextBelongsReadsAsNoText)
{
    // The framework prints an object or array as its address: a group or file name made from
    // one would differ from one reading to the next and name nothing the user wrote.
    struct Case { const char* name; const char* member; juce::var value; };
    const Case cases[] = {
        { "group object",       "group",      juce::var (new juce::DynamicObject()) },
        { "group array",        "group",      juce::Array<juce::var> { "House" } },
        { "file name object",   "fileName",   juce::var (new juce::DynamicObject()) },
        { "file name array",    "fileName",   juce::Array<juce::var> {} },
        { "parent path object", "parentPath", juce::var (new juce::DynamicObject()) },
        { "parent path array",  "parentPath", juce::Array<juce::var> { 1, 2 } },
    };

    for (const auto& c : cases)
    {
        const auto document = editedFirstTrack ([&] (juce::DynamicObject& t) { t.setProperty (c.member, c.value); });

        std::vector<Track> tracks;
        juce::StringArray groups;
        juce::String error;
        ASSERT_TRUE (SolvaranLibrary::readMetadataFile (document, tracks, groups, error, {})) << c.name << ": " << error;

        const auto& track = tracks[0];
        const auto expectedGroup = juce::String (c.member) == "group" ? juce::String() : juce::String ("Warm-up");
        EXPECT_EQ (track.group, expectedGroup) << c.name;
        EXPECT_EQ (groups, juce::StringArray ("Warm-up", "Empty Group")) << c.name;
        EXPECT_EQ (track.fileName, "Artist - Title (Extended Mix).flac") << c.name;
        EXPECT_EQ (track.parentPath, "/music/a") << c.name;
    }
}
