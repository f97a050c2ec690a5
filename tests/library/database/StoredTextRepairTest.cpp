#include "library/coordinator/CoordinatorTestSupport.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/database/SolvaranStoredTextRepair.h"
#include "library/scan/ScanTestSupport.h"
#include "library/scan/SolvaranBatchScanner.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRatings.h"

using namespace solvaran::test;

namespace
{
    constexpr int idleTimeoutMs = 20000;

    const char* const halvesBytes = headphonesHalvesBytes;

    juce::String emoji() { return juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa7")); }

    void storeHalfByHalf (const juce::File& database) { storeHeadphonesHalfByHalf (database); }

    juce::String countOf (const juce::File& database, const juce::String& table, const juce::String& where = "1")
    {
        return queryValue (database, "select count(*) from " + table + " where " + where);
    }

    juce::String withHalves (const char* column)
    {
        return "instr(cast(" + juce::String (column) + " as blob),x'" + halvesBytes + "')>0";
    }

    /**
        A library under a folder named "<emoji> Crate", made by this program and then stored half
        by half: one track whose file name holds the emoji too, in the group "<emoji> Sets", rated
        4, with an earlier path and a Gem to the second track.
    */
    struct HalvedLibrary
    {
        TempFolder folder;
        juce::File database = folder.file ("library.sqlite");
        juce::File crate = folder.file (emoji() + " Crate");
        juce::String first = crate.getChildFile ("First " + emoji() + ".wav").getFullPathName();
        juce::String second = crate.getChildFile ("Second.wav").getFullPathName();
        juce::String earlier = folder.file ("old " + emoji() + ".wav").getFullPathName();

        HalvedLibrary()
        {
            touchFile (juce::File (first), "first");
            touchFile (juce::File (second), "second");
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack (first), makeLibraryTrack (second) }).succeeded());

            std::vector<SolvaranLibrary::Group> groups;
            juce::String error;
            EXPECT_TRUE (SolvaranLibrary::ensureNamedGroups (database, { emoji() + " Sets" }, groups, error)) << error;
            EXPECT_TRUE (SolvaranLibrary::setGroupMembership (database, { first }, groups.at (0).id).succeeded());
            EXPECT_TRUE (SolvaranLibrary::setRatings (database, { first }, 4).succeeded());

            SolvaranLibrary::SavedGem gem;
            gem.sourcePath = first;
            gem.destinationPath = second;
            gem.sourceFileName = juce::File (first).getFileName();
            gem.destinationFileName = "Second.wav";
            EXPECT_TRUE (SolvaranLibrary::saveGem (database, gem).succeeded());

            execSql (database, "insert into track_path_aliases (path_key,path,portable_id,created_time_ms) select '" + earlier + "','"
                                   + earlier + "',portable_id,1 from tracks where file_name like 'First%'");
            storeHalfByHalf (database);
        }

        /** The window's listing, with an optional search. */
        SolvaranLibrary::QueryResult listing (const juce::String& search = {}) const
        {
            SolvaranLibrary::Query query;
            query.databasePath = database.getFullPathName();
            query.searchText = search;
            return SolvaranLibrary::queryCatalog (query);
        }
    };
}

// A library that an earlier version's import stored half by half lists right (every reader
// repairs the text) but could not be edited: every statement compared the stored bytes. Seen: a
// rescan of the folder made a second row for each emoji path, a rating set in the window a second
// rating row, a removal removed nothing, a search for the folder found nothing. The application
// now repairs the stored text when it opens the library, keeping the group, rating, earlier path
// and Gem, and every path meets one track.
TEST (StoredTextRepair, ALibraryStoredHalfByHalfIsOneTrackPerFileForRescanRatingSearchAndRemoval)
{
    HalvedLibrary library;
    ASSERT_EQ (countOf (library.database, "tracks", withHalves ("path")), "2");
    ASSERT_EQ (countOf (library.database, "track_ratings", withHalves ("reference_key")), "1");

    // The application opens its library: its scan queue first, then the window's coordinator.
    SteeredAnalysis analysis;
    auto queue = std::make_unique<SolvaranScanQueue> (queueOptions (library.database, 1, analysis));
    Coordinator coordinator (queue.get());
    ASSERT_TRUE (queue->waitUntilIdle (idleTimeoutMs));   // the queue's start repairs the library

    EXPECT_EQ (countOf (library.database, "tracks", withHalves ("path") + " or " + withHalves ("file_name") + " or " + withHalves ("parent_path")), "0");
    EXPECT_EQ (rowsOf (library.database, "select t.file_name,g.name,r.rating,(select count(*) from track_key_profiles k where k.path=t.path)"
                                         " from tracks t join track_group_membership m on m.path=t.path join library_groups g on g.id=m.group_id"
                                         " join track_ratings r on r.reference_key=t.path"),
               ("First " + emoji() + ".wav|" + emoji() + " Sets|4|1").toStdString());
    EXPECT_EQ (countOf (library.database, "track_path_aliases a join tracks t on t.portable_id=a.portable_id",
                        "a.path='" + library.earlier + "' and t.path='" + library.first + "'"), "1");
    EXPECT_EQ (countOf (library.database, "gem_transitions", "source_path_key='" + library.first + "'"), "1");

    // Rescan from the window: the same two tracks, analysed again.
    ASSERT_TRUE (queue->enqueue ({ library.crate.getFullPathName() }).wasOk());
    ASSERT_TRUE (queue->waitUntilIdle (idleTimeoutMs));
    EXPECT_EQ (countOf (library.database, "tracks"), "2");
    EXPECT_EQ (countOf (library.database, "tracks", "bpm=120.0"), "2");

    // Two stars from the window replace the four: one rating row, and the listing shows it.
    Coordinator::OperationRequest rate;
    rate.type = LibraryOperationType::setRatings;
    rate.references = texts ({ library.first });
    rate.rating = 2;
    ASSERT_TRUE (coordinator.startOperation (rate));
    ASSERT_TRUE (waitForOperation (coordinator).has_value());
    EXPECT_EQ (rowsOf (library.database, "select reference,rating from track_ratings"), (library.first + "|2").toStdString());

    auto listed = library.listing();
    ASSERT_EQ (listed.tracks.size(), 2u) << listed.error;
    EXPECT_EQ (listed.tracks[0].path, library.first);
    EXPECT_EQ (listed.tracks[0].personalRating, 2);
    EXPECT_EQ (listed.tracks[0].group, emoji() + " Sets");

    // The search for the folder finds both.
    EXPECT_EQ (fileNamesOf (library.listing (emoji() + " Crate").tracks).joinIntoString ("\n"),
               "First " + emoji() + ".wav\nSecond.wav");

    // Remove, as the window asks for it: the track goes.
    Coordinator::OperationRequest remove;
    remove.type = LibraryOperationType::removeTracks;
    remove.paths = texts ({ listed.tracks[0].path });
    ASSERT_TRUE (coordinator.startOperation (remove));
    const auto removed = waitForOperation (coordinator);
    ASSERT_TRUE (removed.has_value());
    EXPECT_EQ (removed->count, 1) << removed->error;
    EXPECT_EQ (fileNamesOf (library.listing().tracks).joinIntoString ("\n"), "Second.wav");
}

// The command-line listing only reads: on a library no program has repaired yet, its search for
// the folder or the file name finds what it shows (the search reads the text as the listing shows
// it, not the stored halves), and the library is left as it was.
TEST (StoredTextRepair, ASearchOfALibraryNotYetRepairedFindsWhatTheListingShows)
{
    HalvedLibrary library;

    for (const auto& search : { emoji() + " Crate", "first " + emoji(), emoji() + " sets" })
    {
        SCOPED_TRACE (search);
        const auto found = library.listing (search);
        ASSERT_TRUE (found.error.isEmpty()) << found.error;
        EXPECT_EQ (fileNamesOf (found.tracks).joinIntoString ("\n"),
                   search.endsWith ("Crate") ? "First " + emoji() + ".wav\nSecond.wav" : "First " + emoji() + ".wav");
    }

    EXPECT_EQ (countOf (library.database, "tracks", withHalves ("path")), "2");
}

// A rescan made before the repair (or a rating set in the window) left two rows for one file: the
// old one spelled half by half with the group, rating and earlier path, the new one spelled
// properly with the fresh analysis. The repair makes them one: the new row stays with its
// analysis and rating, and takes the old one's group and earlier path. The command-line scan
// repairs in its own store, with the same result.
TEST (StoredTextRepair, TwoSpellingsOfOneFileBecomeOneTrackKeepingWhatEachHeld)
{
    for (const bool commandLine : { false, true })
    {
        HalvedLibrary library;
        auto fresh = makeLibraryTrack (library.first);
        fresh.bpm = 128.0;
        fresh.keyProfiles.push_back ({});
        fresh.keyProfiles.back().keyResult.key = "C ionian";
        ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.database, { fresh }).succeeded());
        ASSERT_TRUE (SolvaranLibrary::setRatings (library.database, { library.first }, 2).succeeded());
        ASSERT_EQ (countOf (library.database, "tracks"), "3");
        ASSERT_EQ (countOf (library.database, "track_ratings"), "2");

        if (commandLine)
        {
            SolvaranScanner::Options options;
            options.databasePath = library.database.getFullPathName();
            options.inputPaths = texts ({ library.second });
            const auto scanned = SolvaranScanner::scan (options);
            ASSERT_TRUE (scanned.error.isEmpty()) << scanned.error;
        }
        else
        {
            const auto repaired = SolvaranLibrary::repairSplitSurrogateTexts (SolvaranLibrary::WriteTarget::file (library.database));
            ASSERT_TRUE (repaired.succeeded()) << repaired.error;
        }

        const auto name = commandLine ? "command line" : "application";
        EXPECT_EQ (countOf (library.database, "tracks"), "2") << name;
        EXPECT_EQ (rowsOf (library.database, "select t.bpm,k.key,r.rating,g.name from tracks t join track_key_profiles k on k.path=t.path"
                                             " join track_ratings r on r.reference_key=t.path join track_group_membership m on m.path=t.path"
                                             " join library_groups g on g.id=m.group_id where t.path='" + library.first + "'"),
                   ("128.0|C ionian|2|" + emoji() + " Sets").toStdString()) << name;
        EXPECT_EQ (countOf (library.database, "track_ratings"), "1") << name;
        EXPECT_EQ (countOf (library.database, "track_path_aliases a join tracks t on t.portable_id=a.portable_id",
                            "t.path='" + library.first + "'"), "1") << name;
        EXPECT_EQ (countOf (library.database, "gem_transitions", "source_path_key='" + library.first + "'"), "1") << name;
        EXPECT_EQ (queryValue (library.database, "pragma foreign_key_check"), "") << name;
    }
}
