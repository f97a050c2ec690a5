/*
 * Runs the scan job functions against a temporary SQLite library and reads the tables back with
 * plain SQL after the steps. Tests that need jobs first store a request, hand its id and the
 * queued tracks to writeScanJob, then use the returned job ids for startScanJob. That order
 * matters, because a job belongs to a request and can be started only while its row exists. Jobs
 * and tracks meet by path, so the checks look at both tables. The last test needs no jobs: it
 * compares stored tracks with the files on disk.
 */
#include "ScanTestSupport.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranScanJobRows.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/scan/SolvaranScanTracks.h"

using namespace solvaran::test;

namespace
{
    // An empty group asks for no group: the job row then stores null, and a membership the track
    // already has is left alone.
    SolvaranLibrary::Track queued (const juce::String& path, const juce::String& group = {})
    {
        auto track = makeTrackForFile (juce::File (path), "Queued");
        track.groupId = group;
        return track;
    }

    // Can be called repeatedly with the same input path, and each call gives a new request. at (0)
    // throws if nothing was stored, so a test never goes on with an invalid id.
    juce::int64 newRequest (const juce::File& db)
    {
        return insertScanRequest (db, { "/music" }, {}).requests.at (0).id;
    }
}

TEST (ScanJobRows, HandOverCreatesPlaceholdersAndKeepsAnalysedTracksVisible)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, { makeLibraryTrack ("/music/known.wav") }).succeeded());
    // known.wav starts in group g, with h as a second group, so that later hand-overs can show
    // both a kept and a changed membership.
    execSql (db, "insert into library_groups (id,name,sort_order) values ('g','G',0),('h','H',1);"
                 "insert into track_group_membership (path,group_id) values ('/music/known.wav','g')");
    const auto request = newRequest (db);

    const auto first = SolvaranLibrary::writeScanJob (db, request, { queued ("/music/known.wav"), queued ("/music/new.wav") });
    ASSERT_EQ (first.error, "");
    ASSERT_EQ (first.jobs.size(), 2u);
    EXPECT_EQ (first.jobs[1].path, "/music/new.wav");
    EXPECT_EQ (first.jobs[1].state, "Queued");
    // Queuing changes the status of the known track but leaves its tempo of 124.0 readable. The
    // new file gets a track row without any analysis.
    EXPECT_EQ (rowsOf (db, "select path,status,bpm from tracks order by path"),
               lines (juce::StringArray { "/music/known.wav|Queued|124.0", "/music/new.wav|Queued|<null>" }));
    // had_track and prior_status hold what canceling needs: 1 and ok let the known track return to
    // its earlier status, while 0 and null mark new.wav as a mere placeholder that can be deleted.
    EXPECT_EQ (rowsOf (db, "select path,group_id,state,had_track,prior_status from scan_jobs order by id"),
               lines (juce::StringArray { "/music/known.wav|<null>|Queued|1|ok", "/music/new.wav|<null>|Queued|0|<null>" }));

    // The same request again (a resumed listing) skips both; a new request without a group keeps
    // the membership and creates nothing; with a group it moves the queued file.
    EXPECT_TRUE (SolvaranLibrary::writeScanJob (db, request, { queued ("/music/new.wav", "h") }).jobs.empty());
    const auto ungrouped = SolvaranLibrary::writeScanJob (db, newRequest (db), { queued ("/music/known.wav") });
    // The path already has a job and no group is asked for, so nothing is written and nothing is
    // counted.
    EXPECT_EQ (ungrouped.count, 0);
    EXPECT_TRUE (ungrouped.jobs.empty());
    EXPECT_EQ (queryValue (db, "select group_id from track_group_membership where path='/music/known.wav'"), "g");

    const auto grouped = SolvaranLibrary::writeScanJob (db, newRequest (db), { queued ("/music/known.wav", "h") });
    // The count includes a file that was only moved to another group, while jobs lists newly
    // created jobs alone. A caller can't take one for the other: here they are 1 and empty.
    EXPECT_EQ (grouped.count, 1);
    EXPECT_TRUE (grouped.jobs.empty());
    EXPECT_EQ (queryValue (db, "select group_id from track_group_membership where path='/music/known.wav'"), "h");
    // The waiting job takes the new group as well, not just the membership table.
    EXPECT_EQ (rowsOf (db, "select group_id from scan_jobs where path='/music/known.wav'"),
               lines (juce::StringArray { "h" }));
    // The four hand-overs named known.wav three times and new.wav twice, yet there is still one
    // job for each path.
    EXPECT_EQ (queryValue (db, "select count(*) from scan_jobs"), "2");
}

TEST (ScanJobRows, StartingAJobMarksItsTrackAndKeepsTheJob)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, { makeLibraryTrack ("/music/known.wav") }).succeeded());
    const auto jobs = SolvaranLibrary::writeScanJob (db, newRequest (db), { queued ("/music/known.wav"), queued ("/music/new.wav") }).jobs;
    ASSERT_EQ (jobs.size(), 2u);
    // Taken before any job starts, so that a job deleted and inserted again would show up as a
    // changed id or creation time.
    const auto createdBefore = rowsOf (db, "select id,created_time_ms from scan_jobs order by id");

    for (const auto& job : jobs)
    {
        auto started = makeTrackForFile (juce::File (job.path), "Analyzing");
        started.contentHash = hashOf (job.path.contains ("known") ? 'c' : 'd'); // different, or one would adopt the other
        const auto result = SolvaranLibrary::startScanJob (db, job.id, started);
        EXPECT_EQ (result.error, "") << job.path;
        EXPECT_EQ (result.count, 1) << job.path;
    }

    // The placeholder was rewritten under its job (job row first, or the cascade would have taken
    // it); the job keeps its id and creation time, and a known track keeps its analysis.
    EXPECT_EQ (rowsOf (db, "select id,created_time_ms from scan_jobs order by id"), createdBefore);
    // startScanJob stores the new content hash, but both rows still read Queued although the track
    // passed in says Analyzing. The tempo of known.wav survives because the start does not
    // overwrite the earlier analysis.
    EXPECT_EQ (rowsOf (db, "select path,status,content_hash,bpm from tracks order by path"),
               lines (juce::StringArray { "/music/known.wav|Queued|" + hashOf ('c') + "|124.0",
                                    "/music/new.wav|Queued|" + hashOf ('d') + "|<null>" }));

    // A job id paired with another path is refused with an error, which keeps a result from
    // landing on the wrong track.
    EXPECT_EQ (SolvaranLibrary::startScanJob (db, jobs[1].id, queued ("/music/other.wav")).error,
               "The analysis queue item no longer matches its track path");

    ASSERT_EQ (clearScanTables (db).count, 2);
    // A job that was cleared in the meantime is not an error. The count of 0 is what tells the
    // caller that there is nothing left to analyse.
    const auto gone = SolvaranLibrary::startScanJob (db, jobs[0].id, queued ("/music/known.wav"));
    EXPECT_EQ (gone.error, "");
    EXPECT_EQ (gone.count, 0);
}

TEST (ScanJobRows, AMovedFileTakesOverItsOldRecordWhenItsAnalysisStarts)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    const auto moved = folder.file ("new place.wav");
    moved.replaceWithText ("same content");
    // The hash comes from the file's content and is given to the old record below, so the two
    // match although their paths differ.
    const auto hash = makeTrackForFileWithHash (moved, "x").contentHash;

    auto old = makeLibraryTrack (folder.file ("old place.wav").getFullPathName(), hash); // its file is gone
    // A recognisable id, so that the final check can tell the old record's identity from a newly
    // made one.
    old.portableId = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, { old }).succeeded());

    const auto jobs = SolvaranLibrary::writeScanJob (db, newRequest (db), { queued (moved.getFullPathName()) }).jobs;
    ASSERT_EQ (jobs.size(), 1u);
    EXPECT_EQ (SolvaranLibrary::startScanJob (db, jobs[0].id, makeTrackForFileWithHash (moved, "Analyzing")).count, 1);

    // A single row remains: the placeholder of the new path and the old path are both gone, and
    // the old portable id and tempo now stand under the new path.
    EXPECT_EQ (rowsOf (db, "select path,portable_id,bpm from tracks"),
               lines (juce::StringArray { moved.getFullPathName() + "|" + old.portableId + "|124.0" }));
    // Canceling now gives the adopted record its earlier status back instead of deleting it.
    EXPECT_EQ (rowsOf (db, "select id,had_track,prior_status from scan_jobs"),
               lines (juce::StringArray { juce::String (jobs[0].id) + "|1|ok" }));
}

// Six files are stored as analysed, then all but same.wav are given one reason each to be left out
// of the listing.
TEST (ScanJobRows, OnlyUnchangedAnalysedFilesAreListed)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    std::vector<SolvaranLibrary::Track> tracks;

    for (auto* name : { "same.wav", "grown.wav", "failed.wav", "warned.wav", "gone.wav", "unasked.wav" })
    {
        const auto file = folder.file (name);
        file.replaceWithText ("audio");
        // Set after the text is written, since writing would change it, and before the track is
        // made from the file. The 456 ms matter: if the stored and the compared time differed in
        // precision, same.wav would look changed.
        file.setLastModificationTime (juce::Time (2024, 1, 1, 10, 0, 0, 456));
        auto track = makeTrackForFile (file, "ok");
        track.portableId = {};
        tracks.push_back (track);
    }

    // The indices follow the list of names above: 2 is failed.wav and 3 is warned.wav, whose
    // status stays ok but which carries an error text.
    tracks[2].status = "unsupported audio format";
    tracks[3].error = "warning";
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, tracks).succeeded());
    // Changed only after the tracks are stored, so the row still describes 5 bytes while the file
    // now has 9.
    folder.file ("grown.wav").appendText ("more");
    folder.file ("gone.wav").deleteFile();

    juce::StringArray asked;
    // Stops one short of the end to leave out unasked.wav. That file is unchanged and analysed, so
    // not being asked for is the one thing that keeps it out.
    for (size_t i = 0; i + 1 < tracks.size(); ++i)
        asked.add (tracks[i].path);

    const auto listing = SolvaranLibrary::unchangedAnalysedPaths (db, asked);
    EXPECT_EQ (listing.error, "");
    EXPECT_EQ (listing.paths, juce::StringArray { folder.file ("same.wav").getFullPathName() });
    // Asking a database that does not exist gives an empty list and must not create the file.
    EXPECT_TRUE (SolvaranLibrary::unchangedAnalysedPaths (folder.file ("none.sqlite"), asked).paths.isEmpty());
    EXPECT_FALSE (folder.file ("none.sqlite").exists());
}
