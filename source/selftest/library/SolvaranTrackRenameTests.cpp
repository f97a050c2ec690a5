/*
 * Exercises SolvaranLibrary::renameTrack against real files and a SQLite database in the working
 * directory, checking disk and Library after each attempt. The steps build on one another: refused
 * renames come first, then a rename to a new name, then one that changes just the letter case, and
 * last an attempt while the scan queue is analysing the file. The variables write, listing and
 * found are reused between stages, so a stage must query again before reading the track.
 */
#include "selftest/SolvaranTest.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranScanJobRows.h"
#include "library/scan/SolvaranScanQueue.h"
#include "library/scan/SolvaranScanTracks.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "library/stores/SolvaranTrackRelink.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "selftest/library/SolvaranLibraryTestSupport.h"
#include "ui/library/SolvaranLibraryCommands.h"

#include <atomic>

void SolvaranTest::runTrackFileRenameTest()
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto database = cwd.getChildFile ("unit-tests-solvaran-library-rename.sqlite");
    const auto folder = cwd.getChildFile ("unit-tests-solvaran-library-rename");
    const auto original = folder.getChildFile ("original.wav");
    const auto companion = folder.getChildFile ("companion.wav");
    const auto occupied = folder.getChildFile ("occupied.wav");
    const auto untracked = folder.getChildFile ("untracked.wav");
    const auto renamed = folder.getChildFile ("Artist - Title.wav");
    const auto caseRenamed = folder.getChildFile ("artist - title.wav");
    const auto companionRenamed = folder.getChildFile ("companion renamed.wav");
    const auto untrackedRenamed = folder.getChildFile ("untracked renamed.wav");

    // Files left by a run that stopped before its clean-up would change the outcome; a left-over
    // "Artist - Title.wav", for example, would make the first real rename hit an occupied target.
    deleteTestDatabase (database);
    folder.deleteRecursively (false);
    PluginTests::expect (folder.createDirectory().wasOk(), "expected the rename test directory to be created");

    // The four texts differ, so reading a file back tells which fixture now sits at a path. They
    // are plain text rather than audio, which is why the analysis data is supplied by
    // makeAnalysedTestTrack instead of a scan.
    const std::pair<juce::File, const char*> fixtures[] {
        { original, "byte-identical Solvaran DJ rename fixture" },
        { companion, "different Solvaran DJ rename companion" },
        { occupied, "existing Solvaran DJ rename target" },
        { untracked, "untracked Solvaran DJ rename fixture" },
    };

    bool written = true;

    // The && stops further writes after the first failure, and the single expectation below
    // reports it.
    for (const auto& [file, text] : fixtures)
        written = written && file.replaceWithText (text, false, false, "\r\n");

    PluginTests::expect (written, "expected rename fixtures to be created");

    {
        // A valid name clears the error text, so each name gets its own and the refusals are joined.
        juce::String trimmedError, punctuatedError;
        // The request has outer spaces and an upper-case extension. The spaces go and the
        // extension comes from the original file, so "  Artist - Title.WAV " becomes "Artist -
        // Title.wav" in the same folder.
        const auto trimmed = SolvaranLibraryCommands::validateTrackFileName (original, "  Artist - Title.WAV ", trimmedError);
        // This name has no extension but contains a dot after "feat". The text behind that dot
        // must not be taken for an extension, so ".wav" is added to the complete name.
        const auto punctuated = SolvaranLibraryCommands::validateTrackFileName (
            original, "Artist feat. Guest, Other #1 @ 128 (Extended Mix)", punctuatedError);

        PluginTests::expect ((trimmedError + punctuatedError).isEmpty() && trimmed.getFileName() == "Artist - Title.wav"
                                 && trimmed.getParentDirectory() == folder,
                             "expected a requested name to be trimmed and keep the original extension");
        PluginTests::expect (punctuated.getFileName() == "Artist feat. Guest, Other #1 @ 128 (Extended Mix).wav",
                             "expected common track-name punctuation to remain legal");
    }

    // The cases are an empty name, one that is empty once trimmed, a leading dot, a path
    // separator, a control character, and 300 characters, which is beyond the 255 that common file
    // systems allow. A refusal must give both a default File and an error text.
    for (const auto& name : { juce::String(), juce::String ("   "), juce::String (".hidden"), juce::String ("folder/name"),
                              juce::String ("line\nbreak"), juce::String::repeatedString ("a", 300) })
    {
        juce::String error;
        const auto target = SolvaranLibraryCommands::validateTrackFileName (original, name, error);
        PluginTests::expect (target == juce::File() && error.isNotEmpty(), "expected an invalid file name to be refused: " + name);
    }

    const auto originalTrack = makeAnalysedTestTrack (original, "rename-group", "C ionian", "08B");
    const auto companionTrack = makeAnalysedTestTrack (companion, "", "G ionian", "09B");

    SolvaranLibrary::Group group;
    group.id = "rename-group";
    group.name = "Renamed Tracks";

    // The chain stops at the first failed step. The group is stored before the track that names
    // it, and the tracks before the rating, correction and Gem that refer to them. The rating is
    // given by path but the BPM correction by content hash, so the later checks cover both ways of
    // reaching a track.
    const bool librarySetUp = SolvaranLibrary::replaceGroups (database, { group }).error.isEmpty()
                           && SolvaranLibrary::upsertTracks (database, { originalTrack, companionTrack }).succeeded()
                           && SolvaranLibrary::setRatings (database, { originalTrack.path }, 5).succeeded()
                           && SolvaranLibrary::setBpmOverride (database, originalTrack.contentHash, 126.0).succeeded()
                           && SolvaranLibrary::saveGem (database, makeTestGem (originalTrack, companionTrack, 4)).error.isEmpty();
    PluginTests::expect (librarySetUp, "expected rename group, track, rating, BPM correction, and Gem fixtures to be saved");

    // Renaming tells names apart by exact text, so a case-only rename must find the new spelling.
    auto findExactPath = [] (const SolvaranLibrary::QueryResult& result, const juce::File& file) -> const SolvaranLibrary::Track*
    {
        // Strings are compared because juce::File equality ignores case on platforms whose file
        // names do. The returned pointer refers into result.tracks, so it is stale once that
        // QueryResult is assigned again.
        for (const auto& track : result.tracks)
            if (track.path == file.getFullPathName())
                return &track;

        return nullptr;
    };

    const auto query = makeLibraryTestQuery (database);
    auto listing = SolvaranLibrary::queryTracks (query);
    const auto* found = findExactPath (listing, original);
    // Copied out of the track because listing is reassigned after the rename, and the old identity
    // is needed then for comparison.
    const auto portableId = found != nullptr ? found->portableId : juce::String();
    PluginTests::expect (librarySucceeded (listing) && found != nullptr && portableId.isNotEmpty(),
                         "rename setup query failed: " + listing.error);

    // The worker is held inside the analysis until the test releases it, so the test can rename
    // while a file is being analysed.
    std::atomic<int> analysisCalls { 0 };
    // The detect callback captures these events and the counter by reference, so they are declared
    // before the queue and outlive it. A signal sent before the other thread starts waiting is
    // kept, so neither side can miss the other.
    juce::WaitableEvent started, release;

    SolvaranScanQueue::Options options;
    options.databasePath = database.getFullPathName();
    // With one worker, holding a single analysis holds the whole queue.
    options.threadCount = 1;
    options.detectOverride = [&] (const juce::File& file, const SolvaranDetector::Options& detectorOptions)
    {
        // Runs on the worker while the test thread reads the counter, hence the atomic.
        ++analysisCalls;
        started.signal();
        // The ten-second limit lets the worker go on if the test never signals release.
        release.wait (10000);
        return SolvaranScanner::detectFile (file, detectorOptions);
    };

    auto queue = std::make_unique<SolvaranScanQueue> (options);

    // Two different refusals: here the target name is already taken, and in the next call the
    // source exists on disk but was never stored in the Library, so there is no record to move.
    // Both must leave the files under their old names.
    const auto ontoOccupied = SolvaranLibrary::renameTrack (*queue, original, occupied);
    const auto ofUntracked = SolvaranLibrary::renameTrack (*queue, untracked, untrackedRenamed);
    PluginTests::expect (! ontoOccupied.succeeded() && original.loadFileAsString() == "byte-identical Solvaran DJ rename fixture"
                             && occupied.loadFileAsString() == "existing Solvaran DJ rename target",
                         "expected a rename onto an existing file to be refused without touching either file");
    PluginTests::expect (! ofUntracked.succeeded() && untracked.existsAsFile() && ! untrackedRenamed.exists(),
                         "expected a failed Library update to restore the original file name");

    auto write = SolvaranLibrary::renameTrack (*queue, original, renamed);
    PluginTests::expect (write.succeeded() && write.count == 1, "expected the Library track's file to be renamed: " + write.error);
    PluginTests::expect (! original.exists() && renamed.loadFileAsString() == "byte-identical Solvaran DJ rename fixture",
                         "expected the rename to keep the unchanged audio bytes under the new name");

    listing = SolvaranLibrary::queryTracks (query);
    found = findExactPath (listing, renamed);

    PluginTests::expect (librarySucceeded (listing) && listing.tracks.size() == 2 && found != nullptr,
                         "expected the renamed path to replace the original Library record: " + listing.error);
    PluginTests::expect (found->portableId == portableId && found->contentHash == originalTrack.contentHash
                             && found->fileName == "Artist - Title.wav",
                         "expected the renamed track to keep its stable and content identities");
    // The analysed tempo of 128 and the user's correction of 126 are separate values on the track.
    // Both must survive, so a rename may neither merge them nor drop one.
    PluginTests::expect (found->status == "ok" && found->keycode == "08B" && std::abs (found->bpm - 128.0) < 0.001
                             && found->modifiedTimeMs == originalTrack.modifiedTimeMs,
                         "expected the renamed track to keep its analysis");
    PluginTests::expect (found->groupId == "rename-group" && found->personalRating == 5 && found->hasBpmOverride()
                             && std::abs (*found->bpmOverride - 126.0) < 0.001,
                         "expected the renamed track to keep its group, personal rating, and BPM correction");
    // The new file name is split at " - ", so "Artist - Title.wav" yields the artist "Artist" and
    // the title "Title".
    PluginTests::expect (found->identity.artist == "Artist" && found->identity.title == "Title",
                         "expected the file-name identity fallback to follow the new name");
    PluginTests::expect (found->pathAliases.contains (original.getFullPathName()),
                         "expected the old path to remain available as an alias for saved Mixes");

    const auto gems = SolvaranLibrary::listSavedGems (database);
    // Asks which of the given paths still have a usable stored analysis. One path in and one path
    // out means the renamed file would not need a new scan.
    const auto unchanged = SolvaranLibrary::unchangedAnalysedPaths (database, { renamed.getFullPathName() });
    PluginTests::expect (gems.error.isEmpty() && gems.gems.size() == 1 && gems.gems.front().sourcePath == renamed.getFullPathName()
                             && gems.gems.front().sourceFileName == "Artist - Title.wav" && gems.gems.front().rank == 4,
                         "expected the saved Gem to follow the renamed file");
    PluginTests::expect (unchanged.error.isEmpty() && unchanged.paths.size() == 1,
                         "expected adding the renamed file again to reuse its existing analysis");
    PluginTests::expect (analysisCalls == 0, "expected renaming not to queue reanalysis");

    // Where file names ignore case, the target already "exists" as the very file being renamed, so
    // the check that refused the occupied name must not refuse this one.
    write = SolvaranLibrary::renameTrack (*queue, renamed, caseRenamed);
    // A directory listing gives the spelling stored on disk. Testing the new path for existence
    // would prove nothing on a case-insensitive volume, since the old spelling would pass too.
    const auto matches = folder.findChildFiles (juce::File::findFiles, false, "*title.wav");
    PluginTests::expect (write.succeeded() && matches.size() == 1 && matches.getFirst().getFileName() == "artist - title.wav",
                         "expected a case-only rename to change the file name on disk: " + write.error);

    listing = SolvaranLibrary::queryTracks (query);
    found = findExactPath (listing, caseRenamed);

    PluginTests::expect (librarySucceeded (listing) && listing.tracks.size() == 2 && found != nullptr,
                         "expected a case-only rename to update the Library path");
    PluginTests::expect (found->portableId == portableId && found->personalRating == 5
                             && found->pathAliases.contains (original.getFullPathName()),
                         "expected a case-only rename to keep the track identity, rating, and earlier alias");

    // Aliases are compared by pathKey instead of text. "Artist - Title.wav" and "artist -
    // title.wav" are different strings but may share one key, and an alias with the track's own
    // key would point the track at itself.
    const auto ownKey = SolvaranLibrary::pathKey (found->path);
    bool aliasedToItself = false;

    for (const auto& alias : found->pathAliases)
        aliasedToItself = aliasedToItself || SolvaranLibrary::pathKey (alias) == ownKey;

    PluginTests::expect (! aliasedToItself, "expected a case-only rename not to alias the track to its own reference");

    // Changing the bytes makes the stored analysis out of date. If the file were unchanged the
    // queue could skip it, and the detect callback would not signal started.
    PluginTests::expect (companion.appendText (" changed", false, false, "\r\n"),
                         "expected the companion fixture to change before reanalysis");
    queue->enqueue ({ companion.getFullPathName() });
    // Returns once the worker is inside the detect callback, so the rename below is certain to
    // fall within the analysis. The outcome is stored and the worker released before anything is
    // checked, so a failed expectation does not leave the worker waiting.
    const bool analysisStarted = started.wait (5000);
    const auto duringAnalysis = SolvaranLibrary::renameTrack (*queue, companion, companionRenamed);
    release.signal();
    PluginTests::expect (analysisStarted && ! duringAnalysis.succeeded() && companion.existsAsFile() && ! companionRenamed.exists(),
                         "expected a file under analysis not to be renamed");
    PluginTests::expect (queue->waitUntilIdle (10000), "expected the rename test queue to become idle");

    // The queue goes before the folder and database it works on, because Windows will not delete
    // files that are still open.
    queue.reset();
    folder.deleteRecursively (false);
    deleteTestDatabase (database);
}
