/*
 * Runs the track writer against a real SQLite file in a temporary folder and reads the stored rows
 * back with plain SQL, so a test sees what is on disk and not what the writer reports. The column
 * tests come first and compare generated SQL text, because inserts, copies and the listing reader
 * match columns by position. The writer tests then write a track, change one field and write the
 * same path again, which shows what an upsert keeps, replaces or deletes. Failure tests dump the
 * whole library before and after a write and expect equal dumps.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;

namespace
{
    // Constructing this creates no database. The first successful write does that, so a test must
    // write a track before it uses execSql on the tables.
    struct LibraryFile
    {
        TempFolder folder;
        // Must stay below folder: members are initialised in declaration order and this
        // initialiser calls folder.file().
        juce::File file = folder.file ("solvaran-dj.sqlite");

        // The default operation carries neither a cancel check nor a progress callback, so such a
        // write runs to its end.
        SolvaranLibrary::MutationResult write (const std::vector<SolvaranLibrary::Track>& tracks,
                                               const SolvaranLibrary::Operation& operation = {})
        {
            return SolvaranLibrary::upsertTracks (file, tracks, operation);
        }

        juce::String value (const juce::String& sql) const { return queryValue (file, sql); }
        juce::StringArray rows (const juce::String& sql) const { return queryRows (file, sql); }
    };

    // Rows from here differ in contour, level and keycode alone, so tests tell them apart by
    // keycode. Contour and level decide the stored profile id: ecma418 at 83.0 becomes "ecma418",
    // iso226_2023 at 83.0 becomes "iso226-2023@83".
    KeyProfileResult profileRow (KeyContourType contour, double level, const juce::String& keycode)
    {
        KeyProfileResult row;
        row.profile = { contour, level };
        row.keyResult.key = "Am aeolian";
        row.keyResult.keycode = keycode;
        row.keyResult.rootValue = 0;
        return row;
    }
}

TEST (TrackColumns, UpsertClauseKeepsPathIdAndAStoredHash)
{
    const auto clause = SolvaranLibrary::trackColumnClause (SolvaranLibrary::TrackColumnClause::upsertAssignments);
    int assignments = 0;
    // Each search restarts one character after the last hit, so no hit counts twice. The hash is
    // assigned as "=coalesce(excluded.", which this pattern does not match: 18 updated columns
    // give 17 hits.
    for (auto at = clause.indexOf ("=excluded."); at >= 0; at = clause.indexOf (at + 1, "=excluded."))
        ++assignments;
    EXPECT_EQ (assignments, 17); // and the content hash's coalesce
    EXPECT_TRUE (clause.startsWith ("file_name=excluded.file_name,parent_path=excluded.parent_path,"));
    EXPECT_TRUE (clause.contains (",content_hash=coalesce(excluded.content_hash,content_hash),scanned_time_ms="));
    // An update that assigned portable_id would give a track a new identity on each rescan of its
    // path.
    EXPECT_FALSE (clause.contains ("portable_id"));
    // Insert-select pairs columns by position, so the select list has to keep the order of
    // trackColumnList(). The two leading placeholders supply the values that are not copied from
    // the source row; the last one picks that row by its path.
    EXPECT_EQ (SolvaranLibrary::copyTrackRow(),
               "insert into tracks (" + SolvaranLibrary::trackColumnList()
                   + ") select ?,?,file_name,parent_path,extension,file_size,modified_time_ms,content_hash,scanned_time_ms,"
                     "status,error,sample_rate,num_channels,length_in_samples,duration_seconds,identity_json,key_analysis,"
                     "level_analysis,bpm,bpm_accuracy_percent from tracks where path=?");
}

TEST (TrackColumns, KeyProfileStatementsAndTheListingRowComeFromTheTables)
{
    // Libraries made before the table was built from its column list hold this very statement.
    EXPECT_EQ (SolvaranLibrary::keyProfileTableStatement(),
               "create table if not exists track_key_profiles (path text not null,profile_id text not null,contour_type "
               "integer not null,reference_spl real not null,key text,keycode text,key_root text,key_mode text,key_root_value "
               "integer,key_accuracy_percent integer,key_start text,keycode_start text,key_end text,keycode_end text,primary "
               "key(path,profile_id),foreign key(path) references tracks(path) on delete cascade)");
    // Profile ids are copied unchanged and the path is the one replaced value, so the copies keep
    // the (path, profile_id) key unique under the new path.
    EXPECT_EQ (SolvaranLibrary::copyKeyProfileRows(),
               "insert into track_key_profiles (path,profile_id,contour_type,reference_spl,key,keycode,key_root,key_mode,"
               "key_root_value,key_accuracy_percent,key_start,keycode_start,key_end,keycode_end) select ?,profile_id,"
               "contour_type,reference_spl,key,keycode,key_root,key_mode,key_root_value,key_accuracy_percent,key_start,"
               "keycode_start,key_end,keycode_end from track_key_profiles where path=?");

    // The reader finds the listing's columns where the select list puts them.
    const auto columns = juce::StringArray::fromTokens (SolvaranLibrary::listingColumnList (true), ",", "");
    // Splitting at commas works as long as no select expression contains one itself. A
    // two-argument function call in the list would become two entries and shift the positions
    // after it.
    ASSERT_EQ (columns.size(), SolvaranLibrary::listingColumnCount);
    // Most names equal the column behind them, but group_name reads g.name and tempo_correction
    // reads b.bpm. Those two show that lookup goes by the listing's own name and not by the SQL
    // expression.
    const std::pair<const char*, const char*> placed[] = {
        { "path", "t.path" }, { "identity_json", "t.identity_json" }, { "bpm_accuracy_percent", "t.bpm_accuracy_percent" },
        { "key", "k.key" }, { "keycode_end", "k.keycode_end" }, { "group_id", "m.group_id" }, { "group_name", "g.name" },
        { "rating", "r.rating" }, { "tempo_correction", "b.bpm" },
    };

    for (const auto& [name, expression] : placed)
        EXPECT_EQ (columns[SolvaranLibrary::listingColumn (name)], expression) << name;

    // Without the evidence its place holds NULL.
    EXPECT_EQ (juce::StringArray::fromTokens (SolvaranLibrary::listingColumnList (false), ",", "")[SolvaranLibrary::listingColumn ("key_analysis")],
               "null");
}

TEST (TrackWriter, PortableIdIsMadeOnceAndAStoredHashSurvivesAnEmptyOne)
{
    // Three writes to one path: the first inserts, the second updates without a hash, the third
    // updates with a new one.
    LibraryFile library;
    auto track = makeLibraryTrack ("/music/a.wav", hashOf ('A'));
    ASSERT_TRUE (library.write ({ track }).succeeded());

    const auto id = library.value ("select portable_id from tracks");
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (library.value ("select content_hash from tracks"), hashOf ('A'));

    // The cleared hash has to reach SQL as null, or coalesce would pick the empty text over the
    // stored hash. The new bpm proves that the row was really updated and not skipped.
    track.contentHash.clear();
    track.bpm = 126.0;
    ASSERT_TRUE (library.write ({ track }).succeeded());
    // Columns are joined with "|" and each row is one string, so equality with a one-element array
    // also proves that no second row was added.
    EXPECT_EQ (library.rows ("select portable_id,content_hash,bpm from tracks"),
               juce::StringArray (id + "|" + hashOf ('A') + "|126.0"));

    track.contentHash = hashOf ('b');
    ASSERT_TRUE (library.write ({ track }).succeeded());
    EXPECT_EQ (library.value ("select content_hash from tracks"), hashOf ('b'));
}

TEST (TrackWriter, AbsentValuesAreStoredAsNull)
{
    LibraryFile library;
    // Zero marks an absent sample rate, duration or bpm, while accuracy uses -1. A channel count
    // of 0 is different: it is stored as the number 0.
    auto track = makeLibraryTrack ("/music/a.wav");
    track.sampleRate = 0.0;
    track.durationSeconds = 0.0;
    track.bpm = 0.0;
    track.bpmAccuracyPercent = -1;
    track.numChannels = 0;
    track.error.clear();
    ASSERT_TRUE (library.write ({ track }).succeeded());

    EXPECT_EQ (library.rows ("select sample_rate,duration_seconds,bpm,bpm_accuracy_percent,key_analysis,level_analysis,"
                             "num_channels,error,content_hash from tracks"),
               juce::StringArray ("<null>|<null>|<null>|<null>|<null>|<null>|0|<null>|<null>"));
    EXPECT_TRUE (library.value ("select identity_json from tracks").contains ("\"title\""));
}

TEST (TrackWriter, KeyProfileRowsFollowTheLatestWrite)
{
    LibraryFile library;
    auto track = makeLibraryTrack ("/music/a.wav");
    ASSERT_TRUE (library.write ({ track }).succeeded());
    EXPECT_EQ (library.rows ("select profile_id,contour_type,reference_spl,keycode from track_key_profiles"),
               juce::StringArray ("ecma418|2|83.0|8A"));

    // Changing the track's own keycode is enough to change the profile row, so a track without
    // explicit profiles gets its row from its own key fields.
    track.keycode = "9A";
    ASSERT_TRUE (library.write ({ track }).succeeded());
    EXPECT_EQ (library.rows ("select profile_id,keycode from track_key_profiles"), juce::StringArray ("ecma418|9A"));

    // Once explicit profiles are present they decide the rows: the ecma418 row reads 1A although
    // track.keycode is still 9A.
    track.keyProfiles = { profileRow (KeyContourType::ecma418, 83.0, "1A"),
                          profileRow (KeyContourType::iso226_2023, 83.0, "2A") };
    ASSERT_TRUE (library.write ({ track }).succeeded());
    EXPECT_EQ (library.rows ("select profile_id,contour_type,keycode from track_key_profiles order by profile_id"),
               juce::StringArray ({ "ecma418|2|1A", "iso226-2023@83|4|2A" }));

    // Inserting or updating the remaining profile alone would leave the iso226 row behind. A write
    // therefore also has to remove rows that the track no longer lists.
    track.keyProfiles.pop_back();
    ASSERT_TRUE (library.write ({ track }).succeeded());
    EXPECT_EQ (library.rows ("select profile_id,keycode from track_key_profiles"), juce::StringArray ("ecma418|1A"));
}

TEST (TrackWriter, UngroupedRemovesTheMembershipAndEmptyKeepsIt)
{
    LibraryFile library;
    auto track = makeLibraryTrack ("/music/a.wav");
    ASSERT_TRUE (library.write ({ track }).succeeded()); // creates the library
    // The group has to exist before a track names it, since a foreign key ties the membership to
    // it.
    execSql (library.file, "insert into library_groups (id,name,sort_order) values ('g','Warm-up',0)");

    track.groupId = "g";
    ASSERT_TRUE (library.write ({ track }).succeeded());
    // An empty groupId means "leave the membership alone", so a rescan that knows nothing of
    // groups does not undo the user's sorting. Removal needs the explicit ungrouped key used
    // below.
    track.groupId.clear();
    ASSERT_TRUE (library.write ({ track }).succeeded());
    EXPECT_EQ (library.rows ("select path,group_id from track_group_membership"), juce::StringArray ("/music/a.wav|g"));

    track.groupId = SolvaranLibrary::ungroupedGroupKey;
    ASSERT_TRUE (library.write ({ track }).succeeded());
    EXPECT_EQ (library.value ("select count(*) from track_group_membership"), "0");
}

TEST (TrackWriter, AFailureOrCancelMidBatchLeavesEveryRowAsBefore)
{
    struct Case
    {
        const char* name;
        // The spoilers change index 2, so two tracks have already been written when the failure
        // comes and there is something to roll back.
        std::function<void (std::vector<SolvaranLibrary::Track>&)> spoil;
        // Number of checks that still answer "go on". The values fit one check up front, one per
        // track and one before the commit: with four tracks, the 4th check belongs to the third
        // track and the 6th comes before the commit.
        int cancelAfterChecks; // -1 never
        bool expectCanceled;
        juce::String expectedError;
    };

    const std::vector<Case> cases = {
        { "a group that does not exist", [] (auto& t) { t[2].groupId = "missing"; }, -1, false,
          "FOREIGN KEY constraint failed" },
        { "two key profiles with one id", [] (auto& t) {
              t[2].keyProfiles = { profileRow (KeyContourType::ecma418, 83.0, "1A"), profileRow (KeyContourType::ecma418, 83.0, "2A") };
          }, -1, false, "UNIQUE constraint failed: track_key_profiles.path, track_key_profiles.profile_id" },
        { "cancelled at the third track", [] (auto&) {}, 3, true, "" },
        { "cancelled before the commit", [] (auto&) {}, 5, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LibraryFile library;
        ASSERT_TRUE (library.write ({ makeLibraryTrack ("/music/a.wav", hashOf ('a')),
                                      makeLibraryTrack ("/music/b.wav", hashOf ('b')) }).succeeded());
        execSql (library.file, "insert into library_groups (id,name,sort_order) values ('g','G',0);"
                               "insert into track_group_membership values ('/music/a.wav','g')");
        const auto before = dumpLibrary (library.file);

        // The first batch entry changes hash, bpm and membership of a stored track, so a rollback
        // has to restore more than one table.
        auto changedA = makeLibraryTrack ("/music/a.wav", hashOf ('c'));
        changedA.groupId = SolvaranLibrary::ungroupedGroupKey;
        changedA.bpm = 90.0;
        std::vector<SolvaranLibrary::Track> batch { changedA, makeLibraryTrack ("/music/new.wav"),
                                                    makeLibraryTrack ("/music/b.wav"), makeLibraryTrack ("/music/d.wav") };
        c.spoil (batch);

        int checks = 0;
        SolvaranLibrary::Operation operation;
        // With -1 the left side is false, so the counter stays at 0 and the write is not
        // cancelled.
        operation.shouldCancel = [&] { return c.cancelAfterChecks >= 0 && ++checks > c.cancelAfterChecks; };

        const auto result = library.write (batch, operation);
        EXPECT_EQ (result.canceled, c.expectCanceled);
        // A cancel is reported by its flag with an empty error; a failed constraint passes on
        // SQLite's own message. The count is 0 in both cases, even though rows had been written
        // before the rollback.
        EXPECT_EQ (result.error, c.expectedError);
        EXPECT_EQ (result.count, 0);
        EXPECT_EQ (dumpLibrary (library.file), before);
    }
}

TEST (TrackWriter, AnalysedTrackCompletesItsScanJobOrIsDiscarded)
{
    LibraryFile library;
    auto placeholder = makeLibraryTrack ("/music/a.wav");
    placeholder.status = "Queued";
    ASSERT_TRUE (library.write ({ placeholder }).succeeded());
    execSql (library.file, "insert into scan_jobs (id,path_key,path,state,had_track,created_time_ms) "
                           "values (5,'/music/a.wav','/music/a.wav','running',0,0)");
    const auto before = dumpLibrary (library.file);

    auto analysed = makeLibraryTrack ("/music/a.wav", hashOf ('a'));
    // Job 6 does not exist, while job 5 is running for the same path. The id decides, not the
    // path, so a late result from a removed job cannot overwrite the track.
    const auto stale = SolvaranLibrary::writeAnalysedTrack (library.file, 6, analysed);
    EXPECT_EQ (stale.error, "The analysis queue item no longer exists");
    EXPECT_EQ (dumpLibrary (library.file), before);

    // Storing the track and deleting its job belong together: the status moves from "Queued" to
    // "ok" and the job table ends up empty.
    const auto done = SolvaranLibrary::writeAnalysedTrack (library.file, 5, analysed);
    EXPECT_TRUE (done.succeeded()) << done.error;
    EXPECT_EQ (done.count, 1);
    EXPECT_EQ (library.value ("select count(*) from scan_jobs"), "0");
    EXPECT_EQ (library.rows ("select status,content_hash from tracks"), juce::StringArray ("ok|" + hashOf ('a')));
}

TEST (TrackWriter, EmptyOrCancelledWritesOpenNothing)
{
    LibraryFile library;
    EXPECT_TRUE (library.write ({}).succeeded());

    SolvaranLibrary::Operation cancelled;
    cancelled.shouldCancel = [] { return true; };
    std::vector<std::pair<int, int>> progress;
    cancelled.progress = [&] (int done, int total) { progress.emplace_back (done, total); };
    const auto result = library.write ({ makeLibraryTrack ("/music/a.wav") }, cancelled);

    EXPECT_TRUE (result.canceled);
    EXPECT_EQ (result.error, "");
    // Progress is announced once as 0 of 1 before the cancel takes effect, so a caller must expect
    // a callback even from a write that does nothing.
    EXPECT_EQ (progress, (std::vector<std::pair<int, int>> { { 0, 1 } }));
    // Covers both writes above: neither the empty batch nor the cancelled one may leave a new
    // database behind.
    EXPECT_FALSE (library.file.exists());
}

TEST (TrackWriter, SharedIdentityHasTheVersionInItsTitle)
{
    auto track = makeLibraryTrack ("/music/Artist - Song (Club Mix).wav");
    const auto identity = SolvaranLibrary::identityOf (track);
    EXPECT_EQ (identity.artist, "Artist");
    // The bracketed version stays part of the title, and trackVersion is left empty so that the
    // text does not appear twice.
    EXPECT_EQ (identity.title, "Song (Club Mix)");
    EXPECT_EQ (identity.trackVersion, "");
}
