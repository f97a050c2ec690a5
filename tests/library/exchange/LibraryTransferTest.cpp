/*
 * Runs whole exports and imports between SQLite databases in temporary folders: metadata backups,
 * which restore a user's own library, and collections, which carry tracks to someone else without
 * private data. SenderLibrary fills the source database, the tests write a file from it, sometimes
 * edit the JSON, and import it into a second database. Results are checked through the returned
 * structs, direct SQL and full dumps. Refused and cancelled runs are checked to leave the database
 * or the destination file unchanged.
 */
#include <gtest/gtest.h>

#include "library/exchange/ExchangeFixtures.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "model/text/SolvaranVersionedJson.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;
using SolvaranLibrary::Track;

namespace
{
    // Content hashes for the first two sender tracks. The tempo correction is stored under hashA,
    // not under a path.
    const juce::String hashA = hashOf ('a');
    const juce::String hashB = hashOf ('b');

    /** A library of three tracks: two in "House" (one rated 4 with a tempo correction), one
        ungrouped; the groups "House" and the empty "Later". */
    struct SenderLibrary
    {
        // Declared before database, whose initial value is built from it. Tests also place their
        // own files here, and the folder lasts as long as the struct.
        TempFolder folder;
        juce::File database = folder.file ("sender.sqlite");

        SenderLibrary()
        {
            std::vector<SolvaranLibrary::Group> groups;
            juce::String error;
            // The groups come first because the tracks need their ids. The result is taken to be
            // in the order of the names, so groups[0] is House.
            EXPECT_TRUE (SolvaranLibrary::ensureNamedGroups (database, texts ({ "House", "Later" }), groups, error)) << error;
            houseId = groups[0].id;

            auto a = makeAnalysedTrack ("/music/house/a.flac", "0000000000000000000000000000000a");
            a.contentHash = hashA;
            a.groupId = houseId;
            a.personalRating = 4;
            auto b = makeAnalysedTrack ("/music/house/b.wav", "0000000000000000000000000000000b", 120.0);
            b.contentHash = hashB;
            b.groupId = houseId;
            auto c = makeAnalysedTrack ("/music/c.mp3", "0000000000000000000000000000000c", 98.0);
            // A track outside the groups carries this key as its group id.
            c.groupId = SolvaranLibrary::ungroupedGroupKey;
            tracks = { a, b, c };

            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, tracks, {}).succeeded());
            // Gets the three tracks with ratings 4, 0 and 0. A rating of 0 leaves no row, so the
            // backup test counts one rating.
            EXPECT_TRUE (SolvaranLibrary::setRating (database, tracks, {}).succeeded());
            // Changes the database but not the tracks vector, where the first track keeps its
            // measured 124.5.
            EXPECT_TRUE (SolvaranLibrary::setBpmOverride (database, hashA, 126.0).succeeded());
        }

        juce::String houseId;
        // In the order of insertion, which the collection test relies on when it compares sent and
        // loaded tracks by index.
        std::vector<Track> tracks;
    };

    // Exports to the file and returns its content for comparison. The file on disk stays complete;
    // the member is removed from the returned document alone.
    juce::var exportedDocument (const juce::File& database, const juce::File& file)
    {
        const auto exported = SolvaranLibrary::exportMetadata (database, file, {});
        EXPECT_EQ (exported.error, "");
        juce::var document;
        EXPECT_TRUE (parseJsonText (file.loadFileAsString(), document).wasOk());
        // The export time differs from one run to the next, and with it two exports of equal
        // libraries would not compare equal.
        document.getDynamicObject()->removeProperty ("exportedTimeMs");
        return document;
    }
}

TEST (LibraryTransfer, AMetadataBackupRestoresEveryFieldIntoAnEmptyLibrary)
{
    SenderLibrary sender;
    const auto backup = sender.folder.file ("Solvaran DJ Library.json");
    const auto original = exportedDocument (sender.database, backup);
    // A backup includes the empty group "Later", unlike a collection export.
    EXPECT_EQ (original["groups"].getArray()->size(), 2);
    EXPECT_EQ (original["tracks"].getArray()->size(), 3);

    // No database exists at this path yet; the import has to create it.
    const auto restored = sender.folder.file ("restored.sqlite");
    const auto imported = SolvaranLibrary::importMetadata (restored, backup, {});
    ASSERT_EQ (imported.error, "");
    EXPECT_EQ (imported.trackCount, 3);

    const auto again = exportedDocument (restored, sender.folder.file ("again.json"));
    // Comparing the text of a second export covers each exported field, and the order of members
    // and tracks, without listing them here.
    EXPECT_EQ (juce::JSON::toString (again), juce::JSON::toString (original));

    // Importing the same file twice leaves the library as after the first import (the rows'
    // update times aside).
    const auto counts = [&restored]
    {
        return queryRows (restored, "select (select count(*) from tracks),(select count(*) from library_groups),"
                                    "(select count(*) from track_ratings),(select count(*) from track_bpm_overrides),"
                                    "(select count(*) from track_key_profiles),(select count(*) from track_group_membership)");
    };
    const auto before = counts();
    // Three tracks, two groups, one rating and one tempo correction, then six key profiles, two
    // for each track, and two memberships, as the ungrouped track has no membership row.
    EXPECT_EQ (before, texts ({ "3|2|1|1|6|2" }));
    ASSERT_EQ (SolvaranLibrary::importMetadata (restored, backup, {}).error, "");
    EXPECT_EQ (counts(), before);
    EXPECT_EQ (juce::JSON::toString (exportedDocument (restored, sender.folder.file ("third.json"))), juce::JSON::toString (original));
}

TEST (LibraryTransfer, AnExportCanceledOrWithoutAPathWritesNothing)
{
    SenderLibrary sender;
    const auto file = sender.folder.file ("out.json");

    // Cancels at the first, second, third and sixth check, so that different stages of the export
    // are interrupted. No stage may leave a file.
    for (int checks : { 0, 1, 2, 5 })
    {
        const auto result = SolvaranLibrary::exportMetadata (sender.database, file, cancelAfter (checks));
        EXPECT_TRUE (result.canceled) << checks;
        EXPECT_EQ (result.error, "");
        EXPECT_FALSE (file.exists()) << checks;
    }

    EXPECT_EQ (SolvaranLibrary::exportMetadata (sender.database, {}, {}).error, "No Solvaran DJ metadata export path was provided.");

    // A library that does not exist yet exports as an empty one, and reading it must not create
    // the database.
    const auto empty = SolvaranLibrary::exportMetadata (sender.folder.file ("none.sqlite"), file, {});
    EXPECT_EQ (empty.error, "");
    EXPECT_EQ (empty.trackCount, 0);
    EXPECT_FALSE (sender.folder.file ("none.sqlite").exists());
}

TEST (LibraryTransfer, ARestoreFollowsATrackThatMovedSinceTheBackup)
{
    SenderLibrary sender;
    const auto backup = sender.folder.file ("backup.json");
    ASSERT_EQ (SolvaranLibrary::exportMetadata (sender.database, backup, {}).error, "");

    // The file was moved: its row now has another path, where the file is, under the same
    // portable id, unrated and ungrouped.
    const auto library = sender.folder.file ("moved.sqlite");
    const auto movedFile = sender.folder.file ("moved/a.flac");
    ASSERT_TRUE (movedFile.create().wasOk());
    const auto movedPath = movedFile.getFullPathName();
    // The copy keeps the portable id, which is what ties this row to the track in the backup
    // although the paths differ.
    auto moved = sender.tracks[0];
    moved.path = movedPath;
    // The parent folder is stored beside the path and has to move with it. The file name is a.flac
    // in both places.
    moved.parentPath = movedFile.getParentDirectory().getFullPathName();
    moved.groupId = SolvaranLibrary::ungroupedGroupKey;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library, { moved }, {}).succeeded());

    const auto imported = SolvaranLibrary::importMetadata (library, backup, {});
    ASSERT_EQ (imported.error, "");
    // The restore must keep the present path and not bring back /music/house/a.flac from the
    // backup.
    EXPECT_EQ (queryRows (library, "select path from tracks where portable_id='0000000000000000000000000000000a'"), texts ({ movedPath }));
    // Ratings are found through the path, so the restored one has to be filed under the new path.
    EXPECT_EQ (queryValue (library, "select rating from track_ratings where reference_key='" + movedPath + "'"), "4");
    EXPECT_EQ (queryValue (library, "select g.name from track_group_membership m join library_groups g on g.id=m.group_id "
                                    "where m.path='" + movedPath + "'"), "House");
    // The moved track is matched and the other two are added. A match by path would have made it
    // 4.
    EXPECT_EQ (queryValue (library, "select count(*) from tracks"), "3");
}

TEST (LibraryTransfer, ARefusedBackupChangesNothing)
{
    SenderLibrary sender;
    const auto backup = sender.folder.file ("backup.json");
    auto document = exportedDocument (sender.database, backup);
    // Index 2 is the third track, and the messages count from 1. The two tracks before it are
    // valid, so the test also shows that they are not stored on their own.
    document["tracks"][2].getDynamicObject()->setProperty ("path", "sdjcollection:1:2:c1p1");
    ASSERT_TRUE (writeJsonFile (backup, document).wasOk());

    const auto library = sender.folder.file ("target.sqlite");
    // An unrelated track gives the library some content, so that a lost or altered row would show
    // in the dump.
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library, { makeAnalysedTrack ("/music/other.flac", "0000000000000000000000000000000f") }, {}).succeeded());
    const auto before = dumpLibrary (library);

    const auto imported = SolvaranLibrary::importMetadata (library, backup, {});
    EXPECT_EQ (imported.error, "Solvaran DJ metadata track 3 has a file path that is not an absolute local path.");
    EXPECT_EQ (dumpLibrary (library), before);

    // The file is still the invalid one, but the import stops at its second check and reports the
    // cancellation.
    const auto canceled = SolvaranLibrary::importMetadata (library, sender.folder.file ("backup.json"), cancelAfter (1));
    EXPECT_TRUE (canceled.canceled);
    EXPECT_EQ (dumpLibrary (library), before);
}

TEST (LibraryTransfer, ACollectionArrivesWithItsTracksGroupsAndCountsAndNothingPrivate)
{
    SenderLibrary sender;
    const auto file = sender.folder.file ("Friday.sdjcollection");
    // The spaces around the name are there to be trimmed. The empty arguments after it select the
    // whole library.
    const auto exported = SolvaranLibrary::exportCollection (sender.database, file, "  Friday ", {}, {}, {});
    ASSERT_EQ (exported.error, "");
    EXPECT_EQ (exported.collection.name, "Friday");
    EXPECT_EQ (exported.collection.trackCount, 3);
    EXPECT_EQ (exported.collection.ungroupedTrackCount, 1);
    ASSERT_EQ (exported.collection.groups.size(), 1u); // the empty group is not sent
    EXPECT_EQ (exported.collection.groups[0].trackCount, 2);

    const auto text = file.loadFileAsString();
    // Looks for each text in the raw file, so a private value is found under whatever member it
    // might appear. The list holds a folder, a content hash and member names.
    for (const auto* secret : { "/music", hashA.toRawUTF8(), "personalRating", "contentHash", "bpmOverride", "fileSize" })
        EXPECT_FALSE (text.contains (secret)) << secret;

    // Exporting the same name again, in another case, keeps the collection id.
    const auto again = SolvaranLibrary::exportCollection (sender.database, sender.folder.file ("again.sdjcollection"), "FRIDAY", {}, {}, {});
    // The id is looked up by name without regard to case, so that a recipient's later import
    // replaces the collection and does not add a second one.
    EXPECT_EQ (again.collection.id, exported.collection.id);

    TempFolder recipientFolder;
    // A database of its own, in another folder, so nothing can come from the sender's rows.
    const auto recipient = recipientFolder.file ("recipient.sqlite");
    const auto imported = SolvaranLibrary::importCollection (recipient, file, {});
    ASSERT_EQ (imported.error, "");

    const auto loaded = SolvaranLibrary::loadRemoteCollection (recipient, exported.collection.id, {}, {});
    ASSERT_EQ (loaded.error, "");
    EXPECT_EQ (loaded.collection.name, "Friday");
    EXPECT_EQ (loaded.collection.trackCount, 3);
    EXPECT_EQ (loaded.collection.ungroupedTrackCount, 1);
    ASSERT_EQ (loaded.collection.groups.size(), 1u);
    EXPECT_EQ (loaded.collection.groups[0].name, "House");
    ASSERT_EQ (loaded.tracks.size(), 3u);

    // The loaded order must equal the sender's order, since the tracks are compared by index. The
    // file name, key and title arrive; the path, rating and hash do not.
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& sent = sender.tracks[i];
        const auto& got = loaded.tracks[i].track;
        EXPECT_EQ (got.fileName, sent.fileName);
        EXPECT_EQ (got.path, "");
        EXPECT_EQ (got.personalRating, 0);
        EXPECT_EQ (got.contentHash, "");
        EXPECT_EQ (got.keycode, sent.keycode);
        EXPECT_EQ (got.identity.title, sent.identity.title);
        EXPECT_EQ (got.collectionName, "Friday");
        EXPECT_TRUE (got.referenceKey().startsWith ("sdjcollection:1:"));
    }

    // The measured value was 124.5. The recipient gets the corrected 126 as the plain tempo, with
    // no sign of a correction.
    EXPECT_EQ (loaded.tracks[0].track.bpm, 126.0); // the correction travels as the tempo
    EXPECT_EQ (loaded.tracks[0].track.group, "House");
    // Collection tracks have tables of their own and must not turn up among the recipient's local
    // tracks.
    EXPECT_EQ (queryValue (recipient, "select count(*) from tracks"), "0");
}

TEST (LibraryTransfer, ACollectionExportIsRefusedBeforeAnythingIsWritten)
{
    SenderLibrary sender;
    const auto file = sender.folder.file ("refused.sdjcollection");

    EXPECT_EQ (SolvaranLibrary::exportCollection (sender.database, {}, "Set", {}, {}, {}).error,
               "No Solvaran DJ collection export path was provided.");
    EXPECT_EQ (SolvaranLibrary::exportCollection (sender.database, file, "   ", {}, {}, {}).error,
               "A Solvaran DJ collection requires a name.");

    // Clears the id of the ungrouped track alone, so the House group can still be exported further
    // down.
    execSql (sender.database, "update tracks set portable_id='' where path='/music/c.mp3'");
    EXPECT_EQ (SolvaranLibrary::exportCollection (sender.database, file, "Set", {}, {}, {}).error,
               "A local track has no persistent portable identifier; rebuild the pre-release Solvaran DJ library.");
    // Checked after three refusals with no successful export in between; the next export does
    // create this file.
    EXPECT_FALSE (file.exists());

    // The tracks of one group only do not need the third track.
    const auto house = SolvaranLibrary::exportCollection (sender.database, file, "Set", {}, texts ({ sender.houseId }), {});
    ASSERT_EQ (house.error, "");
    EXPECT_EQ (house.collection.trackCount, 2);
    EXPECT_EQ (house.collection.ungroupedTrackCount, 0);
    ASSERT_EQ (house.collection.groups.size(), 1u);
    EXPECT_EQ (house.collection.groups[0].sortOrder, 0);

    // The whole library still holds the track without an id and would be refused. The empty error
    // shows that the cancellation ended the run instead.
    const auto canceled = SolvaranLibrary::exportCollection (sender.database, sender.folder.file ("never.sdjcollection"), "Set", {}, {},
                                                             cancelAfter (2));
    EXPECT_TRUE (canceled.canceled);
    EXPECT_EQ (canceled.error, "");
    EXPECT_FALSE (sender.folder.file ("never.sdjcollection").exists());
}

TEST (LibraryTransfer, ReimportReplacesAndFailedImportsKeepTheStoredCollection)
{
    SenderLibrary sender;
    const auto file = sender.folder.file ("set.sdjcollection");
    const auto exported = SolvaranLibrary::exportCollection (sender.database, file, "Set", {}, {}, {});
    ASSERT_EQ (exported.error, "");

    const auto recipient = sender.folder.file ("recipient.sqlite");
    ASSERT_EQ (SolvaranLibrary::importCollection (recipient, file, {}).error, "");
    // The second import finds the collection already stored and must replace its rows: still 1
    // collection and 3 tracks, not 2 and 6.
    ASSERT_EQ (SolvaranLibrary::importCollection (recipient, file, {}).error, "");
    EXPECT_EQ (queryValue (recipient, "select count(*) from remote_collections"), "1");
    EXPECT_EQ (queryValue (recipient, "select count(*) from remote_collection_tracks"), "3");
    // The state after two good imports, against which the cancelled and the refused import are
    // compared.
    const auto stored = dumpLibrary (recipient);

    // Three checks pass and the fourth cancels, and the stored version must survive whole.
    const auto canceled = SolvaranLibrary::importCollection (recipient, file, cancelAfter (3));
    EXPECT_TRUE (canceled.canceled);
    EXPECT_EQ (canceled.error, "");
    EXPECT_EQ (dumpLibrary (recipient), stored);

    juce::var document;
    ASSERT_TRUE (parseJsonText (file.loadFileAsString(), document).wasOk());
    // A local path inside a collection is private data. Index 1 is track 2 in the message.
    document["tracks"][1].getDynamicObject()->setProperty ("path", "/x.wav");
    const auto invalid = sender.folder.file ("invalid.sdjcollection");
    ASSERT_TRUE (writeJsonFile (invalid, document).wasOk());
    EXPECT_EQ (SolvaranLibrary::importCollection (recipient, invalid, {}).error,
               "Solvaran DJ collection track 2 contains private local-library metadata.");
    EXPECT_EQ (dumpLibrary (recipient), stored);

    // A changed version without its group: the group's row goes.
    ASSERT_TRUE (parseJsonText (file.loadFileAsString(), document).wasOk());
    document.getDynamicObject()->setProperty ("groups", juce::Array<juce::var>());
    // The counts have to match the tracks or the import would be refused: with no groups left, the
    // 3 tracks are ungrouped.
    document.getDynamicObject()->setProperty ("ungroupedTrackCount", 3);
    // A groupId left in place would point to a group that the document no longer has.
    for (auto& track : *document["tracks"].getArray())
        track.getDynamicObject()->removeProperty ("groupId");
    // The file keeps its name but now holds a valid collection with the same id as the stored one.
    ASSERT_TRUE (writeJsonFile (invalid, document).wasOk());
    ASSERT_EQ (SolvaranLibrary::importCollection (recipient, invalid, {}).error, "");
    EXPECT_EQ (queryValue (recipient, "select count(*) from remote_collection_groups"), "0");
}

TEST (LibraryTransfer, StoringChecksTheCollectionBeforeWritingAnything)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");

    // Returns a fresh header for each case, so edits do not carry over. The spaces in the id and
    // name are for the trimming checks at the end.
    const auto valid = [] { return makeCollectionHeader (" c1 ", " Shared ", 2, { makeGroup ("g", "House", 0, 1) }, 1); };
    // Matches the header: 2 tracks, one in group g and one ungrouped. The fixture sets a path and
    // a folder, which are cleared because a stored collection may not have them.
    const auto tracks = []
    {
        auto a = makeAnalysedTrack ("/m/a.flac", "p1");
        auto b = makeAnalysedTrack ("/m/b.flac", "p2");
        a.path = b.path = a.parentPath = b.parentPath = {};
        a.groupId = "g";
        return std::vector<SolvaranLibrary::CollectionTrack> { { "p1", a }, { "p2", b } };
    };

    using Edit = std::function<void (SolvaranLibrary::RemoteCollection&, std::vector<SolvaranLibrary::CollectionTrack>&)>;
    struct Case { const char* name; Edit edit; const char* expected; };
    // Each edit breaks one rule of a valid collection. Group names differing only in case count as
    // equal. The group count case also sets the ungrouped count to 0: with both tracks in g that
    // count is right, and the check that fails is the group's 1 against 2.
    const Case cases[] = {
        { "no id", [] (auto& c, auto&) { c.id = "  "; }, "Solvaran DJ collection identity is incomplete." },
        { "no version", [] (auto& c, auto&) { c.formatVersion = 0; }, "Solvaran DJ collection identity is incomplete." },
        { "track count", [] (auto& c, auto&) { c.trackCount = 3; }, "Solvaran DJ collection track count is inconsistent." },
        { "ungrouped group", [] (auto& c, auto&) { c.groups[0].id = "__ungrouped__"; }, "Solvaran DJ collection groups must be valid and unique." },
        { "same names", [] (auto& c, auto&) { c.groups.push_back (makeGroup ("h", "HOUSE", 1, 0)); }, "Solvaran DJ collection groups must be valid and unique." },
        { "same track id", [] (auto&, auto& t) { t[1].id = "p1"; }, "Solvaran DJ collection track identifiers must be present and unique." },
        { "a path", [] (auto&, auto& t) { t[1].track.path = "/m/b.flac"; }, "Solvaran DJ remote collections cannot store local file paths." },
        { "a folder", [] (auto&, auto& t) { t[1].track.parentPath = "/m"; }, "Solvaran DJ remote collections cannot store local file paths." },
        { "unknown group", [] (auto&, auto& t) { t[1].track.groupId = "x"; }, "Solvaran DJ collection track references an unknown group." },
        { "ungrouped count", [] (auto& c, auto&) { c.ungroupedTrackCount = 0; }, "Solvaran DJ collection ungrouped track count is inconsistent." },
        { "group count", [] (auto& c, auto& t) { t[1].track.groupId = "g"; c.ungroupedTrackCount = 0; },
          "Solvaran DJ collection group track count is inconsistent." },
    };

    for (const auto& c : cases)
    {
        auto header = valid();
        auto entries = tracks();
        c.edit (header, entries);
        const auto result = SolvaranLibrary::storeRemoteCollection (database, header, entries, {});
        EXPECT_EQ (result.error, c.expected) << c.name;
        EXPECT_EQ (result.count, 0);
        // The cases share one path, so a database created by an earlier refusal would be noticed
        // here as well.
        EXPECT_FALSE (database.exists()) << c.name;
    }

    // Not const, because storing writes the trimmed name and the import time back into the header.
    auto header = valid();
    const auto stored = SolvaranLibrary::storeRemoteCollection (database, header, tracks(), {});
    ASSERT_EQ (stored.error, "");
    // Counts collections, not tracks: 2 tracks were stored.
    EXPECT_EQ (stored.count, 1);
    EXPECT_EQ (stored.collectionId, "c1");
    EXPECT_EQ (header.name, "Shared");
    EXPECT_GT (header.importedTimeMs, 0);
    // The track's JSON is kept in its formatted form, over several lines. The order column starts
    // at 0.
    EXPECT_TRUE (queryValue (database, "select metadata_json from remote_collection_tracks where track_order=0").contains ("\n"));
}

TEST (LibraryTransfer, LoadingShowsTheRequestedKeyProfileOrNoKey)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");

    auto header = makeCollectionHeader ("c1", "Keys", 3, {}, 3);

    auto both = makeAnalysedTrack ("/m/a.flac", "p1");          // ECMA-418 and ISO 226:2023
    auto single = makeAnalysedTrack ("/m/b.flac", "p2");
    single.keyProfiles.resize (1);                              // ECMA-418 only, evidence complete
    // Copied after the resize, so it too has the single ECMA-418 row; clearing the evidence is the
    // only difference between the two.
    auto singleWithoutEvidence = single;
    singleWithoutEvidence.keyAnalysis = {};
    std::vector<SolvaranLibrary::CollectionTrack> tracks { { "p1", both }, { "p2", single }, { "p3", singleWithoutEvidence } };
    // Storing refuses tracks that have a path or folder, as the fixture's tracks do.
    for (auto& entry : tracks)
        entry.track.path = entry.track.parentPath = {};

    ASSERT_EQ (SolvaranLibrary::storeRemoteCollection (database, header, tracks, {}).error, "");

    // Asks for a profile other than the one active when the tracks were stored. The spaces around
    // the id must be ignored.
    const auto iso = SolvaranLibrary::loadRemoteCollection (database, " c1 ", { KeyContourType::iso226_2023, 83.0 }, {});
    ASSERT_EQ (iso.error, "");
    ASSERT_EQ (iso.tracks.size(), 3u);
    EXPECT_EQ (iso.tracks[0].track.keycode, "08B");   // its ISO result
    EXPECT_EQ (iso.tracks[1].track.keycode, "");      // no ISO result, and evidence to decide one from later
    EXPECT_EQ (iso.tracks[2].track.keycode, "08A");   // its only result, without evidence
    // The track keeps the identifier it had in the collection, so it can be found again without a
    // local path.
    EXPECT_EQ (iso.tracks[1].track.collectionTrackId, "p2");

    struct Case { juce::File database; const char* id; const char* expected; };
    // A blank id has its own message. An unknown id and a missing database share one, as the
    // collection cannot be found in either case.
    const Case failures[] = {
        { database, "  ", "No Solvaran DJ collection identifier was provided." },
        { database, "c2", "The Solvaran DJ collection no longer exists." },
        { folder.file ("missing.sqlite"), "c1", "The Solvaran DJ collection no longer exists." },
    };

    for (const auto& c : failures)
    {
        const auto loaded = SolvaranLibrary::loadRemoteCollection (c.database, c.id, {}, {});
        EXPECT_EQ (loaded.error, c.expected) << c.id;
        EXPECT_TRUE (loaded.tracks.empty());
    }

    // A lookup in a database that does not exist must not create it.
    EXPECT_FALSE (folder.file ("missing.sqlite").exists());

    // Leaves an unfinished JSON object in the middle one of three rows, with good rows before and
    // after it.
    execSql (database, "update remote_collection_tracks set metadata_json='{\"id\": ' where track_id='p2'");
    const auto damaged = SolvaranLibrary::loadRemoteCollection (database, "c1", {}, {});
    // The message gives the position, counted from 1, and then the parser's own text, so only the
    // start is compared.
    EXPECT_TRUE (damaged.error.startsWith ("Stored Solvaran DJ collection track 2 contains invalid JSON: ")) << damaged.error;
    // The first track could be read, but a partial list is not returned.
    EXPECT_TRUE (damaged.tracks.empty());
}
