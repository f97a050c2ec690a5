/*
 * Fills the application data folder with a demo library for capture runs. prepareCaptureState()
 * drives it: for each fixture row it writes a silent, tagged audio file and makes a track from it,
 * then it stores groups, tracks, ratings and tempo corrections, and last the gems and Mixes built
 * from those tracks. The first failure ends the run, with its text in the caller's `error`. A
 * row's position is its track's number throughout, so the order of the rows is part of the data.
 */
#include "plugin/shell/SolvaranCaptureFixtures.h"

#include "analysis/detect/FileContentHash.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranTrackForFile.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "mix/documents/SolvaranMixPlanningRequest.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "mix/documents/SolvaranMixRepository.h"
#include "mix/planner/SolvaranMixPlanner.h"
#include "mix/planner/SolvaranTransitionEvaluation.h"
#include "mix/sharing/SolvaranMixShare.h"
#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

namespace
{
    constexpr const char* handMadeMixName = "Late Night Arc";
    constexpr const char* demoByline = "ZOV Demo DJ";
    constexpr double captureSampleRate = 44100.0;

    struct DemoShareMix
    {
        const char* name;
        SolvaranFactoryTransitionPreset preset;
        int tracks;
    };

    // Built and stored in this order. Each number is the track count asked of the planner.
    const DemoShareMix demoShareMixes[] =
    {
        { "General Purpose Arc",      SolvaranFactoryTransitionPreset::generalPurpose,     6 },
        { "Parallel Intervals Study", SolvaranFactoryTransitionPreset::parallelIntervals,  3 },
        { "Steady Harmony Study",     SolvaranFactoryTransitionPreset::steadyHarmony,      2 },
    };

    struct DemoGem
    {
        int source;         // 1-based fixture rows
        int destination;
        int rank;
    };

    // The numbers are positions in captureFixtureRows(), counted from 1: { 3, 4, 4 } leads from
    // "Parallel Lights" to "Violet Circuit" with rank 4. Moving a row changes the pairs, and track
    // 10 needs all ten rows.
    const DemoGem demoGems[] = { { 1, 2, 5 }, { 1, 10, 3 }, { 3, 4, 4 }, { 6, 7, 5 } };

    // Root and mode are derived from the parsed key text and so agree with it. The keycode is
    // taken as given and not compared with the key, so a new row has to state a matching pair.
    KeyResult fixtureKeyResult (const juce::String& keyText, const juce::String& keycode, int accuracy)
    {
        const auto key = parseKeyText (keyText);
        KeyResult result;
        result.key = keyText;
        result.keycode = keycode;
        result.root = pitchClassName (key.root);
        result.mode = keyModeName (key);
        result.rootValue = key.root;
        result.accuracyPercent = accuracy;
        return result;
    }

    /** The Mix BPM a pair is judged at: the outgoing track's effective tempo, rounded; 0 without one. */
    double roundedMixBpm (const SolvaranLibrary::Track& track)
    {
        // A tempo that is not a number, infinite, zero or negative gives 0 and does not reach the
        // rounding.
        const auto bpm = track.effectiveBpm();
        return std::isfinite (bpm) && bpm > 0.0 ? wholeBpm (bpm) : 0.0;
    }

    juce::String presetName (SolvaranFactoryTransitionPreset preset)
    {
        // A preset without a row in the factory table gives an empty text, here and in presetId().
        const auto* row = factoryPresetRow (preset);
        return row != nullptr ? juce::String (row->name) : juce::String();
    }

    juce::String presetId (SolvaranFactoryTransitionPreset preset)
    {
        // The id also names the exported share file and is what captureShareMixChoice() is
        // compared with.
        const auto* row = factoryPresetRow (preset);
        return row != nullptr ? juce::String (row->id) : juce::String();
    }

    // Returns false in every case, so a caller can set the text and leave in one statement.
    bool fail (juce::String& error, const juce::String& text)
    {
        error = text;
        return false;
    }
}

const std::vector<SolvaranCaptureFixtureRow>& captureFixtureRows()
{
    // Built at the first call and kept, so the returned reference stays valid. Rows 7 to 10 have
    // no artist, title or subtitle, which leaves their files untagged. Row 4 is the only one with
    // a separate end key, and row 5 the only one with two tempos, 62.0 and 124.0. Some rows share
    // a folder, so the file names within it must differ.
    static const std::vector<SolvaranCaptureFixtureRow> rows =
    {
        { "Music/Aster Vale/Night Transit", "Night Transit.wav", "Aster Vale", "Night Transit", "Extended Mix", "capture-club",
          "C ionian", "08B", "", "", 358, 124.0, 0, -12.8, -8.1, 5, 91, 94 },
        { "Music/Nova Ray/Glass Horizon", "Glass Horizon.wav", "Nova Ray", "Glass Horizon", "", "capture-club",
          "G ionian", "09B", "", "", 378, 124.1, 0, -13.6, -8.8, 4, 88, 92 },
        { "Music/Mira Vector/Parallel Lights", "Parallel Lights.wav", "Mira Vector", "Parallel Lights", "Original Mix", "capture-club",
          "D ionian", "10B", "", "", 368, 123.9, 0, -11.9, -7.1, 5, 93, 95 },
        { "Music/Sable North/Violet Circuit", "Violet Circuit.wav", "Sable North", "Violet Circuit", "", "capture-club",
          "D dorian", "08D", "A dorian", "09D", 392, 124.2, 0, -14.7, -9.9, 2, 84, 90 },
        { "Music/Arc Runner/Afterimage", "Afterimage.wav", "Arc Runner", "Afterimage", "Club Mix", "capture-club",
          "A dorian", "09D", "", "", 343, 62.0, 124.0, -13.2, -8.5, 4, 90, 93 },
        { "Music/Luma Drift/Gravity Bloom", "Gravity Bloom.wav", "Luma Drift", "Gravity Bloom", "Original Mix", "capture-club",
          "E dorian", "01D", "", "", 385, 124.1, 0, -12.4, -7.8, 3, 89, 91 },
        { "Music/Arc Runner/Afterimage", "Arc Runner - Neon Tide.wav", "", "", "", "capture-club",
          "E dorian", "01D", "", "", 374, 124.0, 0, -13.9, -9.1, 5, 95, 96 },
        { "Music/Sable North/Violet Circuit", "Sable North - Slow Orbit (Dub Mix).wav", "", "", "", "capture-warmup",
          "B dorian", "02D", "", "", 406, 124.2, 0, -15.1, -10.4, 0, 82, 89 },
        { "Music/Mira Vector/Parallel Lights", "Mira Vector - Midnight Current.wav", "", "", "", "capture-warmup",
          "E mixolydian", "11M", "", "", 361, 123.8, 0, -12.1, -7.4, 4, 87, 94 },
        { "Music/Aster Vale/Night Transit", "Aster Vale - Dawn Relay (Radio Edit).wav", "", "", "", "capture-warmup",
          "A dorian", "09D", "", "", 350, 124.0, 0, -14.2, -9.5, 4, 86, 92 },
    };

    return rows;
}

// Writes a 16-bit stereo WAV file of silence. The data goes to a temporary file that replaces the
// target at the end, so a failed write does not leave half a file under the final name.
bool writeCaptureSilentAudio (const juce::File& file, juce::String& error)
{
    const auto failed = [&] { return fail (error, "Could not create " + file.getFullPathName()); };

    juce::TemporaryFile temporary (file);
    {
        // The writer must be gone before the temporary file is moved: its destructor completes the
        // WAV header and closes the file. This inner scope sees to that.
        std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());

        if (stream == nullptr)
            return failed();

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), captureSampleRate, 2, 16, {}, 0));

        // When no writer can be made, the stream still belongs to this function, so it is released
        // only after this check. Released earlier, it would leak on failure.
        if (writer == nullptr)
            return failed();

        stream.release();   // the writer owns it now

        // 4410 samples at 44100 Hz are 0.1 s. The durations the library shows come from the
        // fixture rows and not from this file.
        juce::AudioBuffer<float> silence (2, 4410);
        silence.clear();

        if (! writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()))
            return failed();
    }

    return temporary.overwriteTargetFileWithTemporary() ? true : failed();
}

bool writeCaptureTrackTags (const juce::File& file, const SolvaranCaptureFixtureRow& row, juce::String& error)
{
    const juce::String artist (row.artist), title (row.title), subtitle (row.subtitle);

    // An untagged row is a success, and its file is not opened again.
    if (artist.isEmpty() && title.isEmpty() && subtitle.isEmpty())
        return true;

    // False skips reading the audio properties, since only the tags are needed.
    TagLib::FileRef reference (file.getFullPathName().toRawUTF8(), false);

    if (reference.isNull())
        return fail (error, "TagLib could not open " + file.getFullPathName());

    // setProperties() takes a whole set of tags, so the file's present set is read, changed and
    // put back.
    auto properties = reference.file()->properties();

    const auto put = [&properties] (const char* name, const juce::String& value)
    {
        // Named as UTF-8 because TagLib reads a plain C string as Latin-1 by default. An empty
        // value leaves the tag as it was.
        if (value.isNotEmpty())
            properties.replace (name, TagLib::StringList (TagLib::String (value.toRawUTF8(), TagLib::String::UTF8)));
    };

    put ("ARTIST", artist);
    put ("TITLE", title);
    put ("SUBTITLE", subtitle);
    reference.file()->setProperties (properties);

    if (! reference.save())
        return fail (error, "TagLib could not save capture metadata to " + file.getFullPathName());

    return true;
}

// Makes a track partly from the file and partly from the row. The file must already be written and
// tagged, because the hash and the identity tags are read from it; the analysis values come from
// the row, as silence has nothing to analyse.
SolvaranLibrary::Track makeCaptureTrack (const juce::File& file, const SolvaranCaptureFixtureRow& row, int index)
{
    auto track = makeTrackForFile (file, "ok");
    track.contentHash = fileContentHash (file);
    // The index counts from 0 and the id from 1, with two digits: index 0 gives "capture-track-01"
    // and index 9 gives "capture-track-10".
    track.portableId = "capture-track-" + juce::String (index + 1).paddedLeft ('0', 2);
    track.groupId = row.groupId;
    track.personalRating = row.rating;
    // Scan time equals modification time, so the file does not look changed since its scan.
    track.scannedTimeMs = track.modifiedTimeMs;
    track.status = "ok";

    track.sampleRate = captureSampleRate;
    track.numChannels = 2;
    track.durationSeconds = row.durationSeconds;
    // Follows the row's duration to stay consistent with it: 358 s at 44100 Hz are 15,787,800
    // samples.
    track.lengthInSamples = (juce::int64) std::llround (captureSampleRate * row.durationSeconds);
    track.identity = readTrackIdentityTags (file.getFullPathName());

    KeyProfileResult keys;
    keys.profile = normalizeKeyProfile (KeyContourType::ecma418, 83.0);
    keys.keyResult = fixtureKeyResult (row.key, row.keycode, row.keyAccuracyPercent);
    keys.keyStartResult = keys.keyResult;
    // Without an end key the track ends in its main key. Row 4 starts in D dorian and ends in A
    // dorian. The accuracy is the same for all three results.
    keys.keyEndResult = juce::String (row.endKey).isNotEmpty() ? fixtureKeyResult (row.endKey, row.endKeycode, row.keyAccuracyPercent)
                                                                : keys.keyResult;
    track.keyProfiles = { keys };
    setTrackKeyProfileResult (track, keys);

    auto& level = track.levelAnalysis;
    level.contour = LevelContourType::ecma418;
    level.windowSeconds = 0.4;
    level.hopSeconds = 0.1;
    level.lowerPercentile = 0.1;
    level.upperPercentile = 0.95;
    level.absoluteGateDb = -70.0;
    level.distributionLevelDb = row.distributionLevelDb;
    // The percentile levels lie at fixed distances around the distribution level, which keeps the
    // three in order: -12 dB gives -17.5 below and -8 above.
    level.lowerPercentileLevelDb = row.distributionLevelDb - 5.5;
    level.upperPercentileLevelDb = row.distributionLevelDb + 4.0;
    level.integratedLufs = row.integratedLufs;
    // Ten measurements a second, to match the hop of 0.1 s: 358 s give 3580. A different hop needs
    // a different factor.
    level.momentaryMeasurementCount = (std::int32_t) (10.0 * row.durationSeconds);

    track.bpm = row.detectedBpm;
    track.bpmAccuracyPercent = row.bpmAccuracyPercent;

    // A correction outside 40 to 300 is not taken over. The 0 of a row without a correction falls
    // out here, and the override keeps its default.
    if (row.bpmCorrection >= 40.0 && row.bpmCorrection <= 300.0)
        track.bpmOverride = row.bpmCorrection;

    return track;
}

// Saves one gem for each entry of demoGems. The tracks must be in the order of the fixture rows,
// since the entries refer to them by position.
bool makeCaptureGems (const juce::File& databaseFile, const std::vector<SolvaranLibrary::Track>& tracks, juce::String& error)
{
    // Used only to evaluate the pairs for their summary text; the strategy itself is not put into
    // the gem.
    SolvaranMixPlanner::Strategy strategy;
    strategy.transitionProfile = SolvaranTransitionProfile::generalPurpose();
    strategy.allowedRoots = 4095;
    strategy.allowedModes = 63;
    strategy.keyMatchingScope = KeyMatchingScope::splitTrack;
    strategy.bpmStrategy = BpmStrategy::roundedMatch;
    strategy.pitchShiftToleranceCents = 5.0;

    for (const auto& pair : demoGems)
    {
        // The larger number is the one out of range, so the message names it: with eight tracks,
        // the pair 1 and 10 reports track 10. Pairs ahead of it have been saved by then.
        if (pair.source > (int) tracks.size() || pair.destination > (int) tracks.size())
            return fail (error, "The capture library has no track " + juce::String (juce::jmax (pair.source, pair.destination)));

        const auto& source = tracks[(size_t) pair.source - 1];
        const auto& destination = tracks[(size_t) pair.destination - 1];

        SolvaranLibrary::SavedGem gem;
        gem.sourcePath = source.path;
        gem.destinationPath = destination.path;
        gem.sourceFileName = source.fileName;
        gem.destinationFileName = destination.fileName;
        // The gem is filed under the key profile of the outgoing track.
        gem.keyProfileId = keyProfileId (source.activeKeyProfile);
        gem.rank = pair.rank;
        gem.contextJson = "{}";
        // Takes the evaluation's own explanation as the text, judged at the outgoing track's
        // rounded tempo.
        gem.transitionSummary = evaluateSavedGemTransition (source, destination, strategy, true, roundedMixBpm (source)).explanation;

        if (const auto saved = SolvaranLibrary::saveGem (databaseFile, gem); saved.error.isNotEmpty())
            return fail (error, saved.error);
    }

    return true;
}

// Returns the preset id of the share Mix to open, or an empty text when the arguments ask for
// none; buildCaptureMixFixtures() then leaves the hand-made Mix active. If several view arguments
// name a Mix, the last one decides.
juce::String captureShareMixChoice (const juce::StringArray& processArguments)
{
    juce::String choice;

    for (const auto& argument : processArguments)
    {
        if (! argument.startsWith ("--captureView="))
            continue;

        // Only a first choice, which a more specific name below replaces:
        // "--captureView=share-steady-harmony" passes through "general-purpose" and ends as
        // "steady-harmony".
        if (argument.contains ("share"))
            choice = "general-purpose";

        if (argument.contains ("parallel-intervals"))
            choice = "parallel-intervals";
        else if (argument.contains ("steady-harmony"))
            choice = "steady-harmony";
    }

    return choice;
}

// Stores one hand-made Mix and the generated share Mixes, then makes one of them active. `tracks`
// must be in the order of the fixture rows. A failure part of the way leaves the Mixes already
// stored in place.
bool buildCaptureMixFixtures (const std::vector<SolvaranLibrary::Track>& tracks, const juce::String& shareChoice,
                              juce::String& error)
{
    const auto dataFolder = getApplicationDataFolder();
    SolvaranMixRepository repository (dataFolder);

    // Finds a track's index from a slot's path. Both sides go through pathKey(), so a lookup does
    // not depend on how the path is spelled in the slot.
    std::map<juce::String, int> indexByPathKey;

    for (size_t i = 0; i < tracks.size(); ++i)
        indexByPathKey[SolvaranLibrary::pathKey (tracks[i].path)] = (int) i;

    // Track 8 is the highest number used for the hand-made Mix, and row() below does no range
    // check.
    if (tracks.size() < 8)
        return fail (error, "The capture library is incomplete");

    const auto row = [&tracks] (int number) -> const SolvaranLibrary::Track& { return tracks[(size_t) number - 1]; };

    // The hand-made Mix.
    SolvaranMixDocument handMade;
    handMade.name = handMadeMixName;
    handMade.targetTrackCount = 6;
    handMade.settings.keyModel = KeyModel::zovModal;
    // Track 8 is not in the order below, so no slot holds an excluded track.
    handMade.excludedPaths.add (row (8).path);

    const int order[] = { 1, 2, 3, 6, 5, 4 };

    for (auto number : order)
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = row (number).path;
        // Leaves one slot open, the fifth, which holds track 5.
        slot.locked = number != 5;
        handMade.slots.push_back (slot);
    }

    handMade.slots.front().intro = true;
    handMade.slots.back().closer = true;

    {
        // The second slot shows an approved transition. Its pair, track 1 into track 2, is also
        // the first entry of demoGems, so the approval as a saved gem has a stored gem behind it.
        // Changing the order above or that entry would part the two.
        auto& second = handMade.slots[1];
        const auto mixBpm = roundedMixBpm (row (1));
        const auto evaluation = evaluateSavedGemTransition (row (1), row (2), handMade.settings.strategy, true, mixBpm);
        // The approval names the track it was given for, which has to be the one in the slot
        // before.
        second.approvedIncomingPath = row (1).path;
        second.approval = SlotApproval::savedGem;
        second.transitionProvenance = buildTransitionProvenance (row (1), row (2), handMade.settings,
                                                                 presetName (SolvaranFactoryTransitionPreset::generalPurpose),
                                                                 TransitionOrigin::savedGem, mixBpm, evaluation, 0);
    }

    const auto created = repository.createMix (handMade);

    if (created.error.isNotEmpty())
        return fail (error, created.error);

    // The hand-made Mix is the active one unless the loop below meets the chosen share Mix.
    auto activeId = created.activeMixId;
    // One read-only copy of the tracks, shared by the planning sources of all the share Mixes.
    const auto snapshot = std::make_shared<const std::vector<SolvaranLibrary::Track>> (tracks);

    // The generated share Mixes, each exported for review before it is stored.
    for (const auto& demo : demoShareMixes)
    {
        const auto id = presetId (demo.preset);

        SolvaranMixDocument document;
        document.name = demo.name;
        document.targetTrackCount = demo.tracks;
        document.settings.keyModel = KeyModel::zovModal;
        document.settings.strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (demo.preset);
        document.settings.transitionPresetId = "factory/" + id;
        document.settings.transitionPresetName = presetName (demo.preset);
        document.sharing.byline = demoByline;

        const SolvaranMixPlanningSource source { document, snapshot, {}, false, 0.0, 0, 0 };
        const auto result = SolvaranMixPlanner::generate (makePlannerRequest (source, false));

        // The planner's message is used when it gives one; an empty message would leave the error
        // without a reason.
        if (! SolvaranMixPlanner::Result::succeeded (result))
            return fail (error, juce::String (demo.name) + " could not be generated for capture: "
                                    + (result.message.isNotEmpty() ? result.message : juce::String ("no tracklist")));

        document.slots = result.slots;
        // Locks both ends and marks them as intro and closer. The slots between them stay as the
        // planner returned them.
        document.slots.front().locked = document.slots.front().intro = true;
        document.slots.back().locked = document.slots.back().closer = true;

        // Starts at 1 because the first slot has no track before it. Transition i - 1 leads into
        // slot i: a list of six slots has five transitions, and slot 1 takes transition 0.
        for (size_t i = 1; i < document.slots.size(); ++i)
        {
            const auto from = indexByPathKey.find (SolvaranLibrary::pathKey (document.slots[i - 1].path));
            const auto to = indexByPathKey.find (SolvaranLibrary::pathKey (document.slots[i].path));

            // A slot whose tracks or transition cannot be found goes without provenance; that does
            // not stop the capture.
            if (from == indexByPathKey.end() || to == indexByPathKey.end() || i - 1 >= result.transitions.size())
                continue;

            const auto& outgoing = tracks[(size_t) from->second];
            const auto& incoming = tracks[(size_t) to->second];
            document.slots[i].approvedIncomingPath = outgoing.path;
            document.slots[i].transitionProvenance = buildTransitionProvenance (outgoing, incoming, document.settings,
                                                                                document.settings.transitionPresetName,
                                                                                TransitionOrigin::generated, result.mixBpm,
                                                                                result.transitions[i - 1], 0);
        }

        // Gives this one Mix a track whose displayed title differs from its tag. It is set ahead
        // of buildSnapshot() and createMix(), so both the exported file and the stored Mix are
        // made from a document that has it.
        if (id == "general-purpose" && document.slots.size() > 1)
        {
            const auto found = indexByPathKey.find (SolvaranLibrary::pathKey (document.slots[1].path));

            if (found != indexByPathKey.end())
                SolvaranMixDocument::setTrackDisplayOverride (document.sharing, document.slots[1].path,
                                                              { {}, tracks[(size_t) found->second].identity.title + " - Share Edit" });
        }

        const auto built = SolvaranMixShare::buildSnapshot (document, tracks, indexByPathKey, {});

        if (built.error.isNotEmpty())
            return fail (error, juce::String (demo.name) + " share snapshot failed: " + built.error);

        const auto shareFolder = dataFolder.getChildFile ("share-review");

        // Succeeds as well when the folder exists, as it does from the second Mix on.
        if (! shareFolder.createDirectory())
            return fail (error, "Could not create " + shareFolder.getFullPathName());

        // exportFile() returns an error text, empty on success. Leaving here skips createMix(), so
        // a Mix that could not be exported is not stored.
        if (const auto exported = SolvaranMixShare::exportFile (built.snapshot, shareFolder.getChildFile (id + ".sdjshare"), true);
            exported.isNotEmpty())
            return fail (error, exported);

        const auto stored = repository.createMix (document);

        if (stored.error.isNotEmpty())
            return fail (error, stored.error);

        // Only noted here: the Mixes still to come are created after it, and the switch waits
        // until all are stored.
        if (id == shareChoice)
            activeId = stored.activeMixId;
    }

    const auto switched = repository.switchTo (activeId);
    return switched.error.isEmpty() ? true : fail (error, switched.error);
}

// The order of the steps matters: files before the tracks read from them, and tracks in the
// database before the gems and Mixes that refer to them by path.
bool prepareCaptureState (const juce::StringArray& processArguments, juce::String& error)
{
    const auto dataFolder = getApplicationDataFolder();
    const auto audioFolder = dataFolder.getChildFile ("audio");
    std::vector<SolvaranLibrary::Track> tracks;
    const auto& rows = captureFixtureRows();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto folder = audioFolder.getChildFile (row.folder);

        if (! folder.createDirectory())
            return fail (error, "Could not create " + folder.getFullPathName());

        const auto file = folder.getChildFile (row.fileName);

        // Audio first, since the tags are written into the finished WAV file. Both functions have
        // already set `error` when they fail.
        if (! writeCaptureSilentAudio (file, error) || ! writeCaptureTrackTags (file, row, error))
            return false;

        // Made after tagging, so the content hash and modification time are those of the final
        // file.
        tracks.push_back (makeCaptureTrack (file, row, (int) i));
    }

    const auto database = dataFolder.getChildFile (libraryDatabaseFileName);

    // The group ids must match those in the fixture rows, or the tracks would point to groups that
    // do not exist.
    if (const auto groups = SolvaranLibrary::replaceGroups (database, { { "capture-club", "Club Set", 0 },
                                                                         { "capture-warmup", "Warmup", 1 } });
        groups.error.isNotEmpty())
        return fail (error, groups.error);

    if (const auto stored = SolvaranLibrary::upsertTracks (database, tracks); stored.error.isNotEmpty())
        return fail (error, stored.error);

    // Ratings and tempo corrections are written by calls of their own after the upsert, from the
    // same tracks.
    if (const auto rated = SolvaranLibrary::setRating (database, tracks); rated.error.isNotEmpty())
        return fail (error, rated.error);

    if (const auto corrected = SolvaranLibrary::writeBpmOverridesOf (database, tracks); corrected.error.isNotEmpty())
        return fail (error, corrected.error);

    // The Mixes are built only when the gems were saved, so `error` keeps the text of the first
    // failure.
    return makeCaptureGems (database, tracks, error)
        && buildCaptureMixFixtures (tracks, captureShareMixChoice (processArguments), error);
}

bool prepareCaptureState (juce::String& error)
{
    // Uses the running application's own arguments; the other overload serves callers that bring
    // theirs.
    return prepareCaptureState (juce::JUCEApplicationBase::getCommandLineParameterArray(), error);
}
