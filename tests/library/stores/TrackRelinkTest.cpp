/*
 * Runs renameTrack and relinkTrack against a real SQLite file and real files in a temporary
 * folder. A test builds a RenameFixture, may break one precondition, makes the call, then checks
 * the result, the files on disk and the rows. renameTrack works through the queue probe and moves
 * both the file and its record, while relinkTrack gets the database alone and expects the file to
 * have been moved already. Refusals are proved by comparing a dump of the library from before the
 * call with one from after it.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranTrackForFile.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/ScanQueueCoreProbe.h"
#include "library/stores/SolvaranTrackRelink.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;

namespace
{
    /** A library holding one analysed, rated track "Old Name.wav" whose file exists. */
    struct RenameFixture
    {
        // Must stay the first member: the initialisers below build their paths from it, and
        // members are initialised in declaration order.
        TempFolder folder;
        juce::File database = folder.file ("solvaran-dj.sqlite");
        juce::File music = folder.file ("music");
        juce::File oldFile = music.getChildFile ("Old Name.wav");
        ScanQueueCoreProbe queue { database };
        juce::String portableId;

        RenameFixture()
        {
            music.createDirectory();
            // Plain text instead of real audio, so a title found after the rename can come from
            // the file name but not from tags.
            oldFile.replaceWithText ("audio bytes");
            auto track = makeLibraryTrack (oldFile.getFullPathName(), hashOf ('a'));
            // Differs from both file names, which lets the first test tell a rebuilt identity from
            // one that was merely carried over.
            track.identity.title = "Tagged Title";
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { track }).succeeded());
            // The rating refers to the track by its old path, so a rename has to carry this row
            // along; the first test looks for the 4 under the new path.
            execSql (database, "insert into track_ratings values ('" + oldFile.getFullPathName() + "','x',4,0)");
            portableId = queryValue (database, "select portable_id from tracks");
        }

        // With one track this is the bare path, so comparing it with a single path also fails if a
        // second row was left behind.
        juce::String paths() const { return queryRows (database, "select path from tracks").joinIntoString (" "); }
    };
}

TEST (TrackRename, MovesTheFileAndTheRecordWithItsHistory)
{
    RenameFixture f;
    const auto newFile = f.music.getChildFile ("Artist - New Title.wav");
    const auto result = SolvaranLibrary::renameTrack (f.queue, f.oldFile, newFile);

    ASSERT_TRUE (result.succeeded()) << result.error;
    EXPECT_EQ (result.count, 1);
    EXPECT_EQ (result.databaseFile, f.database);
    EXPECT_FALSE (f.oldFile.exists());
    EXPECT_TRUE (newFile.existsAsFile());
    EXPECT_EQ (f.queue.changeCounter, 1u);

    // Exactly one row may remain: the portable id and content hash of the old record, under the
    // new path and file name.
    EXPECT_EQ (queryRows (f.database, "select path,portable_id,content_hash,bpm,file_name from tracks"),
               juce::StringArray (newFile.getFullPathName() + "|" + f.portableId + "|" + hashOf ('a') + "|124.0|Artist - New Title.wav"));
    // The old path is kept as an alias of the moved track.
    EXPECT_EQ (queryValue (f.database, "select path from track_path_aliases"), f.oldFile.getFullPathName());
    EXPECT_EQ (queryValue (f.database, "select rating from track_ratings where reference_key='" + newFile.getFullPathName() + "'"), "4");

    // The file has no tags: the identity falls back to the new file name.
    const auto identity = queryValue (f.database, "select identity_json from tracks");
    EXPECT_TRUE (identity.contains ("\"title\": \"New Title\"")) << identity;
    EXPECT_TRUE (identity.contains ("\"artist\": \"Artist\"")) << identity;
}

TEST (TrackRename, RefusalsLeaveFilesAndRowsAlone)
{
    struct Case
    {
        const char* name;
        juce::String newName;
        // May be empty, in which case the name alone must cause the refusal.
        std::function<void (RenameFixture&)> prepare;
        juce::String error;
    };

    const juce::String invalid = "The new name must be a file name in the same folder, not empty, without \"/\", "
                                 "not starting with \".\", and ending in the extension of a supported audio format.";

    const std::vector<Case> cases = {
        { "onto another file", "Other.wav", [] (RenameFixture& f) { f.music.getChildFile ("Other.wav").replaceWithText ("other"); },
          "A file named Other.wav already exists in this folder" },
        { "queued analysis of the old name", "New.wav", [] (RenameFixture& f) {
              // An index entry is enough to block the rename; no job with id 7 is added to the
              // queue. The key has to go through pathKey to match the lookup.
              f.queue.jobIndex[SolvaranLibrary::pathKey (f.oldFile.getFullPathName()).toStdString()] = 7; },
          "Wait for this track's analysis to finish" },
        { "queued analysis of the new name", "New.wav", [] (RenameFixture& f) {
              f.queue.jobIndex[SolvaranLibrary::pathKey (f.music.getChildFile ("New.wav").getFullPathName()).toStdString()] = 7; },
          "Wait for this track's analysis to finish" },
        { "old file gone", "New.wav", [] (RenameFixture& f) { f.oldFile.deleteFile(); }, "Old Name.wav is unavailable" },
        { "hidden name", ".New.wav", {}, invalid },
        { "other folder", "../New.wav", {}, invalid },
        { "not audio", "New.txt", {}, invalid },
        { "no extension", "New", {}, invalid },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RenameFixture f;

        if (c.prepare)
            c.prepare (f);

        // Taken after prepare, so the case's own changes do not count as changes made by the
        // rename.
        const auto before = dumpLibrary (f.database);
        const auto existedBefore = f.oldFile.existsAsFile();
        // getChildFile resolves "../New.wav" to a file beside the music folder, so this case tests
        // a different parent folder and not a name containing dots.
        const auto newFile = f.music.getChildFile (c.newName);
        const auto result = SolvaranLibrary::renameTrack (f.queue, f.oldFile, newFile);

        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (dumpLibrary (f.database), before);
        EXPECT_EQ (f.oldFile.existsAsFile(), existedBefore);
        // A missing file loads as an empty string. The first case thus proves that the existing
        // file was not overwritten, and the others that no Other.wav appeared.
        EXPECT_EQ (f.music.getChildFile ("Other.wav").loadFileAsString(), c.newName == "Other.wav" ? "other" : "");
    }

    // Renaming a file to its own name succeeds, although the target exists: the clash check must
    // not count the track's own file.
    RenameFixture same;
    EXPECT_TRUE (SolvaranLibrary::renameTrack (same.queue, same.oldFile, same.oldFile).succeeded());
}

TEST (TrackRename, DotsInsideANameArePlainCharacters)
{
    // The extension starts at the last dot, so "Wait...wav" is the name "Wait.." plus ".wav". The
    // last name also changes wav to flac: the extension has to be a supported one, not the old
    // one.
    for (auto* name : { "Wait...wav", "Intro..Outro.wav", "a.b..c.flac" })
    {
        SCOPED_TRACE (name);
        RenameFixture f;
        const auto newFile = f.music.getChildFile (name);
        const auto result = SolvaranLibrary::renameTrack (f.queue, f.oldFile, newFile);

        ASSERT_TRUE (result.succeeded()) << result.error;
        EXPECT_TRUE (newFile.existsAsFile());
        EXPECT_EQ (f.paths(), newFile.getFullPathName());
    }
}

TEST (TrackRename, AFailedRelinkMovesTheFileBack)
{
    // The file is present but its row is gone, so the move succeeds and the relink after it fails.
    // The file must then be back under its old name, and the queue must not report a change.
    RenameFixture f;
    const auto newFile = f.music.getChildFile ("New.wav");
    execSql (f.database, "delete from tracks"); // the record went away meanwhile

    const auto result = SolvaranLibrary::renameTrack (f.queue, f.oldFile, newFile);
    EXPECT_EQ (result.error, "The track is no longer in the Library");
    EXPECT_TRUE (f.oldFile.existsAsFile());
    EXPECT_FALSE (newFile.exists());
    EXPECT_EQ (f.queue.changeCounter, 0u);
}

TEST (TrackRename, FailedMovesAreReported)
{
    RenameFixture f;
    const auto newFile = f.music.getChildFile ("New.wav");

    // The optional last argument replaces the step that moves the file. Returning false moves
    // nothing, so the same fixture can be used again below.
    const auto refused = SolvaranLibrary::renameTrack (f.queue, f.oldFile, newFile,
                                                       [] (const juce::File&, const juce::File&) { return false; });
    EXPECT_EQ (refused.error, "Could not rename Old Name.wav. Check that it is not open in another application and that "
                              "its folder is writable.");

    // The relink fails, and so does the move back.
    execSql (f.database, "delete from tracks");
    int moves = 0;
    // Call 1 really moves the file. Call 2 is the move back: the count is then 2, so it returns
    // false without touching the file, which stays at New.wav.
    const auto stranded = SolvaranLibrary::renameTrack (f.queue, f.oldFile, newFile, [&moves] (const juce::File& from, const juce::File& to)
                                                        { return ++moves == 1 && from.moveFileTo (to); });
    EXPECT_EQ (stranded.error, "The track is no longer in the Library. New.wav kept its new name; add it to the Library "
                               "again to relink it.");
    EXPECT_TRUE (newFile.existsAsFile());
}

TEST (TrackRelink, ChecksBeforeTheRecordMoves)
{
    struct Case
    {
        const char* name;
        // relinkTrack does not move files, so cases meant to get past the file checks move the
        // file themselves.
        std::function<void (RenameFixture&, const juce::File& newFile)> prepare;
        juce::String error;
    };

    const std::vector<Case> cases = {
        { "new file missing", [] (RenameFixture&, const juce::File&) {}, "New.wav is unavailable" },
        { "old file still there", [] (RenameFixture&, const juce::File& n) { n.replaceWithText ("x"); },
          "Old Name.wav still exists at its previous location" },
        { "record gone", [] (RenameFixture& f, const juce::File& n) {
              f.oldFile.moveFileTo (n);
              execSql (f.database, "delete from tracks"); },
          "The track is no longer in the Library" },
        { "analysis queued", [] (RenameFixture& f, const juce::File& n) {
              f.oldFile.moveFileTo (n);
              // relinkTrack sees no queue object, so pending analysis has to be found in the
              // scan_jobs table, unlike the in-memory index used in the renameTrack cases.
              execSql (f.database, "insert into scan_jobs (path_key,path,state,had_track,created_time_ms) values ('"
                                       + f.oldFile.getFullPathName() + "','" + f.oldFile.getFullPathName() + "','queued',1,0)"); },
          "Wait for this track's analysis to finish" },
        { "new path already a track", [] (RenameFixture& f, const juce::File& n) {
              f.oldFile.moveFileTo (n);
              SolvaranLibrary::upsertTracks (f.database, { makeLibraryTrack (n.getFullPathName()) }); },
          "Another Library track already uses New.wav" },
        { "a row that will not move", [] (RenameFixture& f, const juce::File& n) {
              f.oldFile.moveFileTo (n);
              // raise(ignore) skips the delete without an SQL error. The statement looks
              // successful while the row stays, so the relink has to notice that nothing was
              // deleted and undo its other changes.
              execSql (f.database, "create trigger stuck before delete on tracks begin select raise(ignore); end"); },
          "The Library record for New.wav could not be moved" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RenameFixture f;
        const auto newFile = f.music.getChildFile ("New.wav");
        c.prepare (f, newFile);
        // Includes what prepare did, so a match afterwards means that the refused relink left no
        // partial change.
        const auto before = dumpLibrary (f.database);

        const auto result = SolvaranLibrary::relinkTrack (f.database, f.oldFile.getFullPathName(),
                                                          makeTrackForFile (newFile, {}));
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.count, 0);
        EXPECT_EQ (dumpLibrary (f.database), before);
    }
}
