/*
 * Checks how a stored track follows its audio file to a new path. The adoption tests go through
 * upsertTracks, which moves an existing row when its file is gone and a newly written track has
 * the same content hash; other tests call relocateTrack directly inside a transaction. MovedFiles
 * supplies the library, and the results are read back by SQL. Order matters throughout: which
 * files exist on disk at the moment of a write decides whether an old row moves or a new one is
 * added beside it.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackRelocation.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;

namespace
{
    /** A library whose tracks live in a temporary folder; files exist only where a test makes them. */
    struct MovedFiles
    {
        // Declared before database, whose initializer calls folder.file; members are initialized
        // in declaration order.
        TempFolder folder;
        juce::File database = folder.file ("solvaran-dj.sqlite");

        juce::String path (const juce::String& name) const { return folder.file (name).getFullPathName(); }

        void makeFile (const juce::String& name) const
        {
            // Names such as "old/a.wav" lie in a subfolder, which has to exist before the text can
            // be written. The bytes are the same for each file: what counts as the same content is
            // decided by the hash given to track(), not by what is on disk.
            folder.file (name).getParentDirectory().createDirectory();
            folder.file (name).replaceWithText ("audio");
        }

        // Two tracks made with the same hash character count as the same content, whatever their
        // names. No file is created here, so a track is missing on disk until makeFile is called
        // for its name.
        SolvaranLibrary::Track track (const juce::String& name, char hash) const
        {
            return makeLibraryTrack (path (name), hashOf (hash));
        }

        // Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper but
        // not the calling test, which runs on with the failure recorded.
        void write (const std::vector<SolvaranLibrary::Track>& tracks) const
        {
            const auto result = SolvaranLibrary::upsertTracks (database, tracks);
            ASSERT_TRUE (result.succeeded()) << result.error;
        }

        juce::StringArray rows (const juce::String& sql) const { return queryRows (database, sql); }
        juce::String value (const juce::String& sql) const { return queryValue (database, sql); }

        /** A track with a group, a rating and a Gem to another track, its file then removed. */
        juce::String storeHistoryOf (const juce::String& name, char hash) const
        {
            // No file is made for this name, so the track counts as missing at the next write and
            // can be adopted without a delete first.
            auto t = track (name, hash);
            t.keyProfiles = { activeProfileKeyResult (t) };
            write ({ t });
            // The rows go in by plain SQL under the track's path, the same text the relocation
            // later has to rewrite. The group comes before the membership that refers to it.
            // Values without a column list depend on the column order of the schema.
            execSql (database,
                     "insert into library_groups (id,name,sort_order) values ('g','Warm-up',0);"
                     "insert into track_group_membership values ('" + path (name) + "','g');"
                     "insert into track_ratings values ('" + path (name) + "','" + path (name) + "',5,10);"
                     "insert into gem_transitions (source_path_key,destination_path_key,source_path,destination_path,"
                     "source_file_name,destination_file_name,rank,created_time_ms,updated_time_ms) values ('"
                     + path (name) + "','/other.wav','" + path (name) + "','/other.wav','" + name + "','other.wav',2,10,10)");
            // The portable id was assigned by the write above. Callers keep it to prove that a
            // later row is the same track and not a new one with equal content.
            return value ("select portable_id from tracks where path='" + path (name) + "'");
        }
    };
}

TEST (TrackAdoption, OneMissingTrackWithTheSameContentMovesToTheNewFile)
{
    // The old row has no file, the new file exists and both carry hash 'a', so the write finds
    // exactly one candidate and moves it.
    MovedFiles files;
    const auto id = files.storeHistoryOf ("old/a.wav", 'a');
    files.makeFile ("new/a.wav");

    auto found = files.track ("new/a.wav", 'a');
    found.bpm = 0.0;  // a fresh scan's facts do not replace the stored analysis
    found.fileSize = 2222;
    files.write ({ found });

    const auto newPath = files.path ("new/a.wav"), oldPath = files.path ("old/a.wav");
    // Comparing the whole result also proves the row count: a second track would add a string. The
    // id is the old one, while the size 2222 comes from the new scan.
    EXPECT_EQ (files.rows ("select path,portable_id,file_size from tracks"), juce::StringArray (newPath + "|" + id + "|2222"));
    EXPECT_EQ (files.rows ("select path,keycode from track_key_profiles"), juce::StringArray (newPath + "|8A"));
    EXPECT_EQ (files.rows ("select path,group_id from track_group_membership"), juce::StringArray (newPath + "|g"));
    // Both the key and the displayed reference have to change; a rating left under the old path
    // would no longer join to the track.
    EXPECT_EQ (files.rows ("select reference_key,reference,rating from track_ratings"),
               juce::StringArray (newPath + "|" + newPath + "|5"));
    // The file name stays a.wav because only the folder changed, and rank 2 shows that the Gem was
    // moved rather than made anew.
    EXPECT_EQ (files.rows ("select source_path_key,source_path,source_file_name,rank from gem_transitions"),
               juce::StringArray (newPath + "|" + newPath + "|a.wav|2"));
    // The old path stays known as an alias tied to the same portable id.
    EXPECT_EQ (files.rows ("select path_key,path,portable_id from track_path_aliases"),
               juce::StringArray (oldPath + "|" + oldPath + "|" + id));
}

TEST (TrackAdoption, NoneOrSeveralCandidatesOrALiveCopyMakeANewTrack)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, char>> stored;   // tracks written first
        juce::StringArray existingFiles;               // of those, the files still there
        // Content of the newly found file; 'a' matches the stored tracks and 'f' matches none.
        char newHash;
    };

    const std::vector<Case> cases = {
        { "no track with that content", { { "old/a.wav", 'a' } }, {}, 'f' },
        { "two missing tracks with that content", { { "old/a.wav", 'a' }, { "older/a.wav", 'a' } }, {}, 'a' },
        { "a copy whose file is still there", { { "old/a.wav", 'a' } }, { "old/a.wav" }, 'a' },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovedFiles files;
        std::vector<SolvaranLibrary::Track> stored;

        // Written while their files exist (else the second would adopt the first), then removed.
        for (const auto& [name, hash] : c.stored)
        {
            stored.push_back (files.track (name, hash));
            files.makeFile (name);
        }

        files.write (stored);

        // Deletion comes after the write, so by now the rows are stored separately and the files
        // not listed in existingFiles turn into missing ones.
        for (const auto& [name, hash] : c.stored)
            if (! c.existingFiles.contains (name))
                juce::File (files.path (name)).deleteFile();

        const auto before = files.rows ("select path,portable_id from tracks order by path");
        files.makeFile ("new/a.wav");
        files.write ({ files.track ("new/a.wav", c.newHash) });

        const auto after = files.rows ("select path,portable_id from tracks order by path");
        EXPECT_EQ (after.size(), before.size() + 1);

        // Path and portable id are compared together, so a row that had moved or received another
        // id would not be found. With two missing candidates, for example, both old rows remain
        // and the count goes from 2 to 3.
        for (const auto& row : before)
            EXPECT_TRUE (after.contains (row)) << row;

        EXPECT_EQ (files.value ("select count(*) from track_path_aliases"), "0");
    }
}

TEST (TrackRelocation, MovingTwiceKeepsBothEarlierPathsAsAliases)
{
    MovedFiles files;
    const auto id = files.storeHistoryOf ("a.wav", 'a');
    files.makeFile ("b.wav");
    files.write ({ files.track ("b.wav", 'a') });
    // Without this delete b.wav would be a live copy, and the write of c.wav would add a second
    // track instead of moving the first.
    juce::File (files.path ("b.wav")).deleteFile();
    files.makeFile ("c.wav");
    files.write ({ files.track ("c.wav", 'a') });

    EXPECT_EQ (files.rows ("select path,portable_id from tracks"), juce::StringArray (files.path ("c.wav") + "|" + id));
    EXPECT_EQ (files.rows ("select path,portable_id from track_path_aliases order by path"),
               texts ({ files.path ("a.wav") + "|" + id, files.path ("b.wav") + "|" + id }));

    // Returning to an earlier path ends that path's alias.
    juce::File (files.path ("c.wav")).deleteFile();
    // The track now returns to where it began: a.wav is its current path again and drops out of
    // the aliases, while c.wav, the path it just left, joins b.wav there.
    files.makeFile ("a.wav");
    files.write ({ files.track ("a.wav", 'a') });
    EXPECT_EQ (files.rows ("select path from track_path_aliases order by path"),
               texts ({ files.path ("b.wav"), files.path ("c.wav") }));
}

TEST (TrackRelocation, CollidingGemsMergeWithTheNewerOneKept)
{
    MovedFiles files;
    const auto a = files.path ("a.wav"), b = files.path ("b.wav");
    files.write ({ files.track ("a.wav", 'a') });
    // Builds one insert with a fixed created time of 1, so the updated time is what differs
    // between colliding Gems. The summary names the Gem, which lets the final query tell which one
    // survived.
    const auto gem = [] (const juce::String& from, const juce::String& to, const char* summary, int updated)
    {
        return "insert into gem_transitions (source_path_key,destination_path_key,source_path,destination_path,"
               "source_file_name,destination_file_name,created_time_ms,updated_time_ms,transition_summary) values ('"
               + from + "','" + to + "','" + from + "','" + to + "','f','f',1," + juce::String (updated) + ",'" + summary + "');";
    };
    // From a to x the moving Gem is newer; into a from y the staying one is; a to b joins the two.
    execSql (files.database, gem (a, "/x", "moving newer", 300) + gem (b, "/x", "staying older", 100)
                                 + gem ("/y", a, "moving older", 100) + gem ("/y", b, "staying newer", 300)
                                 + gem (a, b, "between", 200));

    PluginSQLiteDatabase db;
    juce::String error;
    // relocateTrack works on the connection this transaction holds open. The result is read back
    // through the database file, so the commit has to come first.
    SolvaranLibrary::Transaction transaction (db, files.database, error);
    ASSERT_TRUE (transaction.isActive()) << error;
    const auto id = files.value ("select portable_id from tracks");
    ASSERT_TRUE (SolvaranLibrary::relocateTrack (db, a, id, files.track ("b.wav", 'a'), error)) << error;
    ASSERT_TRUE (transaction.commit (error)) << error;

    // Five Gems become two. Moving a to b makes a-to-x collide with b-to-x, where 300 beats 100,
    // and y-to-a collide with y-to-b, where the staying 300 wins. The Gem from a to b would lead
    // from b to itself and is dropped.
    EXPECT_EQ (files.rows ("select source_path_key,destination_path_key,transition_summary from gem_transitions "
                           "order by source_path_key"),
               texts ({ b + "|/x|moving newer", "/y|" + b + "|staying newer" }));
}

TEST (TrackRelocation, AMissingOldRowFailsAndTheGuardUndoesEverything)
{
    MovedFiles files;
    files.write ({ files.track ("a.wav", 'a') });
    // An alias exists for gone.wav but no track row does, so the relocation has nothing to move.
    // The dump is taken after this insert and therefore includes the alias.
    execSql (files.database, "insert into track_path_aliases values ('" + files.path ("gone.wav") + "','x','"
                                 + files.value ("select portable_id from tracks") + "',0)");
    const auto before = dumpLibrary (files.database);

    {
        // Leaving this scope without a commit is what rolls the work back, so the block has to end
        // before the second dump. The transaction is declared after db and is destroyed first,
        // while the connection still exists.
        PluginSQLiteDatabase db;
        juce::String error;
        SolvaranLibrary::Transaction transaction (db, files.database, error);
        ASSERT_TRUE (transaction.isActive()) << error;
        EXPECT_FALSE (SolvaranLibrary::relocateTrack (db, files.path ("gone.wav"), "id", files.track ("b.wav", 'a'), error));
    }

    EXPECT_EQ (dumpLibrary (files.database), before);
}

TEST (TrackRelocation, AStaleAliasOfTheOldPathIsReplaced)
{
    MovedFiles files;
    // Different hashes keep the second track from adopting the first, since neither file exists.
    files.write ({ files.track ("a.wav", 'a'), files.track ("z.wav", 'z') });
    const auto zId = files.value ("select portable_id from tracks where path like '%z.wav'");
    // The alias claims a.wav for track z although a.wav is the current path of another track.
    // Moving that track away has to store an alias under the same key.
    execSql (files.database, "insert into track_path_aliases values ('" + files.path ("a.wav") + "','stale','" + zId + "',0)");
    const auto aId = files.value ("select portable_id from tracks where path like '%a.wav'");

    PluginSQLiteDatabase db;
    juce::String error;
    SolvaranLibrary::Transaction transaction (db, files.database, error);
    ASSERT_TRUE (SolvaranLibrary::relocateTrack (db, files.path ("a.wav"), aId, files.track ("b.wav", 'a'), error)) << error;
    ASSERT_TRUE (transaction.commit (error)) << error;

    // One row remains: the key now belongs to the moved track, and the path text 'stale' is gone.
    EXPECT_EQ (files.rows ("select path,portable_id from track_path_aliases"),
               juce::StringArray (files.path ("a.wav") + "|" + aId));
}
