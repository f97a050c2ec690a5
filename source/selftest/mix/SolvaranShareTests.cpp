/*
 * Builds a three-track mix by hand and checks what its public snapshot reveals, then checks how
 * publication service addresses are compared. The tracks feed a library and a path lookup, and the
 * slots get their transition records under one profile before the document is switched to another,
 * which shows that the snapshot draws on the records. Further cases are copies of the document
 * with one thing changed. The snapshot then goes to JSON text, which is searched for words, and to
 * two files in the working directory that the test removes before and after use.
 */
#include "selftest/SolvaranTest.h"

#include "model/mix/SolvaranTransitionPreset.h"

#include "library/database/SolvaranTrackWriter.h"
#include "mix/planner/SolvaranTransitionEvaluation.h"
#include "mix/sharing/SolvaranMixPublication.h"
#include "mix/sharing/SolvaranMixShare.h"

namespace
{
    const juce::String shareRecordingUrl = "https://soundcloud.com/zov-fixture/share-mix";

    // One fixture track. bpmOverride is empty when the detected bpm stands, and in the rows used
    // here the distribution level lies between the lower and upper ones.
    struct ShareTrackRow
    {
        const char* fileName;
        const char* startKey;
        const char* endKey;
        double bpm;
        std::optional<double> bpmOverride;
        const char* artist;
        const char* title;
        const char* trackVersion;
        double distribution, lower, upper, integrated;
    };

    // Fills in a track as if its analysis had already succeeded. The path is composed from the
    // folder and the file name, and no audio file is created for it.
    SolvaranLibrary::Track makeShareTrack (const juce::File& folder, const ShareTrackRow& row)
    {
        SolvaranLibrary::Track track;
        track.fileName = row.fileName;
        track.path = folder.getChildFile (row.fileName).getFullPathName();
        track.status = "ok";
        track.durationSeconds = 360.0;
        track.key = row.startKey;
        track.startKey = row.startKey;
        track.endKey = row.endKey;
        track.bpm = row.bpm;
        track.bpmOverride = row.bpmOverride;
        track.identity.artist = row.artist;
        track.identity.title = row.title;
        track.identity.trackVersion = row.trackVersion;

        // This has to be a reference, or the values would land in a copy. The snapshot test later
        // expects gain guidance, so each track gets a full set of levels.
        auto& level = track.levelAnalysis;
        level.windowSeconds = 0.4;
        level.hopSeconds = 0.1;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        level.momentaryMeasurementCount = 100;
        level.distributionLevelDb = row.distribution;
        level.lowerPercentileLevelDb = row.lower;
        level.upperPercentileLevelDb = row.upper;
        level.integratedLufs = row.integrated;
        return track;
    }

    // The profile, its id and its display name are separate fields. They are set together because
    // changing just one would leave the settings naming a preset they do not hold.
    void useFactoryProfile (SolvaranMixDocument::Settings& settings, SolvaranFactoryTransitionPreset preset)
    {
        settings.strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (preset);
        settings.transitionPresetId = "factory/" + SolvaranTransitionPreset::factoryId ((int) preset);
        settings.transitionPresetName = SolvaranTransitionPreset::factoryName ((int) preset);
    }

    // Element 0 is the root and element 1 the mode. Both must match, so Bb ionian and Bb
    // mixolydian count as different keys.
    bool sameKey (const int (&key)[2], const juce::String& text)
    {
        const auto parsed = parseKeyText (text);
        return key[0] == parsed.root && key[1] == parsed.mode;
    }
}

void SolvaranTest::runShareSnapshotTest()
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto shareFile = cwd.getChildFile ("unit-tests-solvaran-share.sdjshare");
    const auto tracklistFile = cwd.getChildFile ("unit-tests-solvaran-share.txt");
    // Files left by an earlier run would let the existsAsFile checks pass without a successful
    // export.
    shareFile.deleteFile();
    tracklistFile.deleteFile();

    // The folder is not created here. It supplies a recognisable local path to search for in the
    // published text.
    const auto privateFolder = cwd.getChildFile ("private-share-fixture");
    // The rows cover full tags, no tags, and a title tag without artist or version. The keys run
    // from C to F to Bb, up a fourth each time, which Parallel Intervals accepts and Steady
    // Harmony, which keeps the root, does not. The second track is detected at 62.05 BPM and
    // corrected to 124.1.
    static const ShareTrackRow rows[] {
        { "tagged-source.wav", "C ionian", "C ionian", 124.0, std::nullopt, "Tagged Artist", "Tagged Source", "Club Mix", -12, -17, -8, -8 },
        { "Filename Artist - Filename Track (Original Mix).wav", "F ionian", "F ionian", 62.05, 124.1, "", "", "", -14, -19, -10, -10 },
        { "Partial Artist - Filename Must Not Replace Title (Radio Edit).wav", "Bb ionian", "Bb mixolydian", 123.9, std::nullopt,
          "", "Tagged Destination", "", -13, -18, -9, -9 },
    };

    std::vector<SolvaranLibrary::Track> library;

    for (const auto& row : rows)
        library.push_back (makeShareTrack (privateFolder, row));

    // The version is tagged separately, but the title already ends with it. Appending it, as
    // happens for "Tagged Source (Club Mix)", would give the words twice.
    const ShareTrackRow subSonicRow { "Sub-Sonic.wav", "A ionian", "A ionian", 124.0, std::nullopt, "Tagged Artist",
                                      "Sub-Sonic - Original Mix", "Original Mix", -13, -18, -9, -9 };
    PluginTests::expect (SolvaranLibrary::identityOf (makeShareTrack (privateFolder, subSonicRow)).title == "Sub-Sonic - Original Mix",
                         "expected version metadata already present in the title not to be duplicated");

    // Maps each track's path key to its index in library, so the vector must keep its order while
    // the lookup is in use.
    std::map<juce::String, int> lookup;

    for (int i = 0; i < (int) library.size(); ++i)
        lookup[SolvaranLibrary::pathKey (library[(size_t) i].referenceKey())] = i;

    SolvaranMixDocument document;
    // The working name differs from the public title set below, so the title check tells which of
    // the two was published.
    document.name = "Private Working Name";
    document.targetTrackCount = 3;
    useFactoryProfile (document.settings, SolvaranFactoryTransitionPreset::parallelIntervals);
    // The fraction makes the rounding visible: the snapshot is expected to report 124.0.
    document.settings.targetBpm = 124.4;
    document.sharing.title = "Public Fixture Mix";
    document.sharing.byline = "Fixture DJ";
    document.sharing.recordingUrl = shareRecordingUrl;

    for (const auto& track : library)
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = track.referenceKey();
        document.slots.push_back (slot);
    }

    document.slots.front().intro = true;
    document.slots.back().closer = true;
    // The empty artist leaves that field to the usual fallback, so "Filename Artist" stays while
    // the title is replaced. The "(Original Mix)" from the file name is not added to an overridden
    // title.
    SolvaranMixDocument::setTrackDisplayOverride (document.sharing, library[1].referenceKey(), { "", "Mix-level Correction - Share Edit" });

    // Starts at 1 because a transition is stored on the slot it leads into, and the first track
    // has no predecessor.
    for (size_t i = 1; i < library.size(); ++i)
    {
        const auto evaluation = evaluateTransition (library[i - 1], library[i], document.settings.strategy,
                                                    SolvaranMixPlanner::TransitionKind::normal, {}, 124.4);
        document.slots[i].approvedIncomingPath = library[i - 1].referenceKey();
        // The record keeps the profile name and the evaluation as they stand now, so it can still
        // explain the transition after the settings change.
        document.slots[i].transitionProvenance = buildTransitionProvenance (library[i - 1], library[i], document.settings,
                                                                            "Parallel Intervals", TransitionOrigin::generated,
                                                                            124.4, evaluation, 0);
    }

    // This has to come after the loop. The records keep their Parallel Intervals explanation
    // although the current profile no longer accepts C to F, so a snapshot that judged the
    // transitions again would give different text.
    useFactoryProfile (document.settings, SolvaranFactoryTransitionPreset::steadyHarmony);

    // Each variant is built with the same library and lookup, so a difference between two
    // snapshots comes from the document alone.
    const auto build = [&] (const SolvaranMixDocument& d) { return SolvaranMixShare::buildSnapshot (d, library, lookup, {}); };
    const auto built = build (document);
    PluginTests::expect (built.error.isEmpty(), "expected a complete Mix to produce a share snapshot: " + built.error);

    // These are references into built, which has to stay in scope for the rest of the test.
    const auto& snapshot = built.snapshot;
    const auto& tracks = snapshot.tracks;
    PluginTests::expect (snapshot.title == document.sharing.title && snapshot.byline == document.sharing.byline
                             && snapshot.recordingUrl == document.sharing.recordingUrl && tracks.size() == library.size(),
                         "expected public Mix details, its recording URL, and every ordered track in the snapshot");
    PluginTests::expect (tracks[0].artist == "Tagged Artist" && tracks[0].title == "Tagged Source (Club Mix)",
                         "expected embedded TagLib identity and version to populate a single editable share title");
    PluginTests::expect (tracks[1].artist == "Filename Artist" && tracks[1].title == "Mix-level Correction - Share Edit",
                         "expected filename fallback followed by field-level Mix overrides");
    // The artist is the part of the file name before the hyphen, the title comes from the tag, and
    // "Radio Edit" comes from the brackets in the file name. The title text in the file name is
    // dropped because a tagged title exists.
    PluginTests::expect (tracks[2].artist == "Partial Artist" && tracks[2].title == "Tagged Destination (Radio Edit)",
                         "expected partial tagged identity to retain its title while filename parsing completes the single share title");
    // The second track shows the correction, not the detected 62.05, and the third has no
    // correction and keeps 123.9. Track tempos retain their decimals although the mix tempo is
    // rounded.
    PluginTests::expect (tracks[1].bpm == 124.1 && tracks[2].bpm == 123.9,
                         "expected Mix sharing to publish corrected or detected decimal BPM as the used track tempo");
    // The third track starts and ends in different modes, so its display text joins the two keys
    // with an arrow, character 0x2192.
    PluginTests::expect (sameKey (tracks[0].startKey, "C ionian") && sameKey (tracks[0].endKey, "C ionian")
                             && sameKey (tracks[2].startKey, "Bb ionian") && sameKey (tracks[2].endKey, "Bb mixolydian")
                             && tracks[2].key.contains (juce::String::charToString ((juce::juce_wchar) 0x2192)),
                         "expected the share model to retain typed start and end key states while preserving the established public display field");
    // The profile name comes from the records on the slots, since the current settings already say
    // Steady Harmony.
    PluginTests::expect (snapshot.transitionProfile == "Parallel Intervals" && snapshot.hasMixBpm && snapshot.mixBpm == 124.0
                             && snapshot.hasMixBusGain,
                         "expected the path-free snapshot to materialize the rounded Mix strategy and complete gain guidance");

    auto halfDouble = document;
    halfDouble.settings.strategy.includeHalfDoubleTime = true;
    const auto halfDoubleBuilt = build (halfDouble);
    PluginTests::expect (halfDoubleBuilt.error.isEmpty() && halfDoubleBuilt.snapshot.bpm.contains ("half/double-time"),
                         "expected a published Mix strategy to disclose that contextual BPM relationships were enabled");

    PluginTests::expect (tracks[1].incomingTransition.isNotEmpty() && tracks[2].incomingTransition.isNotEmpty(),
                         "expected listener-facing incoming transition explanations to be materialized");
    // Slots 1 and 2 received their records in the loop above, so they can be dereferenced. Slot 0
    // has none.
    PluginTests::expect (tracks[1].incomingTransition == document.slots[1].transitionProvenance->summary
                             && tracks[2].incomingTransition == document.slots[2].transitionProvenance->summary,
                         "expected publication to use the authored edge explanations even when the current transition profile no longer accepts them");

    const auto& text = snapshot.tracklistText;
    PluginTests::expect (text.startsWith ("Public Fixture Mix\nby Fixture DJ\n\nTracklist\n")
                             && text.contains ("01. Tagged Artist - Tagged Source (Club Mix)")
                             && text.contains ("02. Filename Artist - Mix-level Correction - Share Edit")
                             && snapshot.productUrl.startsWith ("https://") && juce::URL (snapshot.productUrl).getSubPath() == "sdj/"
                             && text.endsWith (snapshot.productUrl + "\n") && ! text.contains ("Created with ZOV Solvaran DJ"),
                         "expected the plaintext generator to surface the title and byline with a numbered tracklist and product link only");

    // The checks below search the whole serialised text, so a word is found whether it is a
    // property name or part of a value.
    const auto envelope = juce::JSON::toString (SolvaranMixShare::toFileJson (snapshot), true, 15);
    const auto containsAll = [&] (std::initializer_list<juce::String> words)
    {
        return std::all_of (words.begin(), words.end(), [&] (const juce::String& w) { return envelope.contains (w); });
    };
    const auto containsAny = [&] (std::initializer_list<juce::String> words)
    {
        return std::any_of (words.begin(), words.end(), [&] (const juce::String& w) { return envelope.contains (w); });
    };

    PluginTests::expect (containsAll ({ "zov-solvaran-dj-share", "incomingTransition", "recordingUrl", shareRecordingUrl, "tracklistText" })
                             && ! containsAny ({ "trackVersion", "planning", "keyAnalysis", "keyProfiles", "levelAnalysis", "bpmAccuracyPercent" }),
                         "expected a versioned, upload-ready publication envelope limited to reviewed public track details");
    PluginTests::expect (! containsAny ({ privateFolder.getFullPathName(), "excludedPaths", "approvedIncomingPath", "locked" }),
                         "expected the publication snapshot to exclude local paths and private planner state");
    // Steady Harmony is the name of the document's current profile, so finding it here would mean
    // that the current settings had reached the published text.
    PluginTests::expect (! containsAny ({ "Current settings", "No compatible profile match", "Steady Harmony" }),
                         "expected current-setting mismatch diagnostics to remain private app tooltip detail rather than public Mix content");

    // Just the scheme changes, so the refusal cannot come from another part of the address.
    auto plainHttp = document;
    plainHttp.sharing.recordingUrl = shareRecordingUrl.replace ("https://", "http://");
    PluginTests::expect (build (plainHttp).error.contains ("HTTPS"), "expected a non-HTTPS recording URL to be rejected before publication");

    auto iterative = document;
    // Slot 1 still names Parallel Intervals, so the records now hold two different names and the
    // snapshot has to list both instead of picking one.
    iterative.slots[2].transitionProvenance->transitionProfileName = "Steady Harmony";
    const auto iterativeBuilt = build (iterative);
    PluginTests::expect (iterativeBuilt.error.isEmpty()
                             && iterativeBuilt.snapshot.transitionProfile == "Iterative: Parallel Intervals, Steady Harmony",
                         "expected a published Mix authored across multiple profiles to describe that history without relabeling individual transitions");

    // The call receives just the share file. The plain text is expected beside it, under the same
    // base name with a .txt ending, and an empty return value means success.
    const auto exportError = SolvaranMixShare::exportFile (snapshot, shareFile, true);
    PluginTests::expect (exportError.isEmpty() && shareFile.existsAsFile() && tracklistFile.existsAsFile(),
                         "expected snapshot save to emit JSON and plaintext review files: " + exportError);
    PluginTests::expect (tracklistFile.loadFileAsString() == text, "expected the saved plaintext artifact to match the clipboard form exactly");

    shareFile.deleteFile();
    tracklistFile.deleteFile();
}

// Separates the address a service is reached at from the identity it is compared by.
// normaliseServiceUrl turns a branded address into the legacy one of the same environment, drops a
// trailing slash and leaves other hosts as they are.
void SolvaranTest::runPublicationServiceCompatibilityTest()
{
    using namespace SolvaranMixPublication;
    const juce::String brandedProduction = "https://mix.zovsoftware.com";
    const juce::String legacyProduction = "https://mix-api.zovsoftware.com";
    const juce::String brandedStaging = "https://mix-staging.zovsoftware.com";
    const juce::String legacyStaging = "https://mix-api-staging.zovsoftware.com";

    // The default is the branded form while the normalised form is the legacy one, so the two are
    // not interchangeable as plain strings. Compare services through isSameService.
    PluginTests::expect (juce::String (defaultServiceUrl) == brandedProduction,
                         "expected new production builds to use the branded service transport");
    // The slash is added to the legacy form to show that trimming also works on an address that
    // needs no mapping.
    PluginTests::expect (normaliseServiceUrl (brandedProduction) == legacyProduction
                             && normaliseServiceUrl (legacyProduction + "/") == legacyProduction,
                         "expected both production transports to preserve the service identity stored by released builds");
    PluginTests::expect (isSameService (brandedProduction, legacyProduction),
                         "expected the new and legacy production transports to identify the same service");
    PluginTests::expect (normaliseServiceUrl (brandedStaging) == legacyStaging && isSameService (brandedStaging, legacyStaging),
                         "expected both staging transports to preserve their independent legacy service identity");
    PluginTests::expect (! isSameService (brandedProduction, brandedStaging),
                         "expected production and staging credentials and publications to remain isolated");
    // The port is part of the identity, so two local services on ports 5000 and 5001 stay apart.
    // Plain HTTP is kept here, unlike for a recording link.
    PluginTests::expect (normaliseServiceUrl ("http://127.0.0.1:5000/") == "http://127.0.0.1:5000"
                             && ! isSameService ("http://127.0.0.1:5000", "http://127.0.0.1:5001"),
                         "expected arbitrary service overrides to remain literal and independent after normalization");
}
