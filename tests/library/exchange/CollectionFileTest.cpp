/*
 * Exports a small made-up collection to JSON text, parses it again and reads it as a recipient
 * would. The exporter's side is checked for data that must not leave the sender's machine, the
 * reader's side for the fields it restores and the documents it refuses. Most refusal tests start
 * from the valid document and change one detail, so the error message points to a single rule.
 * Header, groups and tracks repeat each other's counts, which is why a small edit to one of them
 * is enough to break the document. The closing tests cover file names, group filters and ratings
 * without a full document.
 */
#include <gtest/gtest.h>

#include "library/exchange/ExchangeFixtures.h"
#include "library/exchange/SolvaranCollectionFile.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "model/text/SolvaranVersionedJson.h"

using namespace solvaran::test;
using SolvaranLibrary::CollectionTrack;
using SolvaranLibrary::Track;

namespace
{
    /** Three tracks: two in sender groups, one without; one with a manual tempo correction. */
    std::vector<CollectionTrack> senderTracks()
    {
        // This track is loaded with values that must not be exported: a private folder, rating,
        // hash, size, status and Finder tag. The export test searches the text for them.
        auto a = makeAnalysedTrack ("/home/dj/music/Private Folder/a.flac", "p1", 123.5);
        a.groupId = "g-house";
        a.personalRating = 5;
        a.contentHash = juce::String::repeatedString ("ab", 32);
        // Differs from the detected 123.5 on purpose, so a test can see which of the two tempos
        // was exported.
        a.bpmOverride = 124.0;
        a.fileSize = 42;
        a.status = "analyzed";
        a.finderTags.push_back ({ "Red", 6 });

        auto b = makeAnalysedTrack ("C:\\music\\A.wav", "p2");
        // With name and parent empty, the exporter has to take "A.wav" from the path, and from a
        // Windows path whatever system the test runs on. The track also has no group and is the
        // one ungrouped track.
        b.fileName = {};
        b.parentPath = {};

        auto c = makeAnalysedTrack ("/home/dj/music/c.mp3", "p3");
        c.groupId = "g-techno";
        return { { "p1", a }, { "p2", b }, { "p3", c } };
    }

    SolvaranLibrary::RemoteCollection senderHeader()
    {
        // The counts have to add up for the file to be accepted: 1 in House, 1 in Techno and 1
        // ungrouped make 3.
        return makeCollectionHeader ("c0ffee", "Friday Set", 3,
                                     { makeGroup ("g-house", "House", 0, 1), makeGroup ("g-techno", "Techno", 1, 1) }, 1);
    }

    juce::String writtenText()
    {
        juce::var document;
        EXPECT_TRUE (SolvaranLibrary::collectionToJson (senderHeader(), senderTracks(), document, {}));
        return jsonFileText (document);
    }

    // Builds and parses a new document on each call, so an edit in one case cannot reach the next.
    // Going through text gives the reader parsed values and not the exporter's own objects.
    juce::var editedDocument (const std::function<void (juce::DynamicObject&)>& edit = {})
    {
        juce::var document;
        EXPECT_TRUE (parseJsonText (writtenText(), document).wasOk());
        if (edit)
            edit (*document.getDynamicObject());
        return document;
    }

    // The reference points into the document and lives as long as the document holds that track.
    // The index counts from 0, while error messages count from 1.
    juce::DynamicObject& trackOf (juce::DynamicObject& document, int index)
    {
        return *document.getProperty ("tracks")[index].getDynamicObject();
    }

    juce::DynamicObject& groupOf (juce::DynamicObject& document, int index)
    {
        return *document.getProperty ("groups")[index].getDynamicObject();
    }

    juce::String readError (const juce::var& document)
    {
        SolvaranLibrary::RemoteCollection collection;
        std::vector<CollectionTrack> tracks;
        juce::String error;
        const auto ok = SolvaranLibrary::readCollectionFile (document, collection, tracks, error, {});
        // Result and message have to agree: success leaves the error empty and a refusal fills it.
        // The next line adds that a refused file hands over no tracks, not even those read before
        // the fault.
        EXPECT_EQ (ok, error.isEmpty()) << error;
        EXPECT_TRUE (ok || tracks.empty());
        return error;
    }
}

TEST (CollectionFile, NothingPrivateLeavesTheSendersMachine)
{
    const auto text = writtenText();

    // JSON escapes a backslash by doubling it, so "music\\\\" in this source looks for music
    // followed by two backslashes in the text. The quotes around path limit the search to a member
    // of exactly that name.
    for (const auto* secret : { "Private Folder", "/home/dj", "C:", "music\\\\", "abababab", "personalRating", "contentHash",
                                "fileSize", "status", "Red", "bpmOverride", "parentPath", "\"path\"" })
        EXPECT_FALSE (text.contains (secret)) << secret;

    juce::var document;
    ASSERT_TRUE (parseJsonText (text, document).wasOk());
    juce::StringArray names;
    for (const auto& property : document.getDynamicObject()->getProperties())
        names.add (property.name.toString());
    // Comparing the complete list, order included, makes the test fail as soon as a member is
    // added, so new data cannot slip into the file unnoticed.
    EXPECT_EQ (names.joinIntoString (","), "format,version,collectionId,name,exportedTimeMs,trackCount,groups,ungroupedTrackCount,tracks");

    // The manual tempo goes out as the plain bpm. The accuracy is left out with it, because it
    // described the detected 123.5 and not the 124.0 the user entered; the uncorrected second
    // track keeps its 91.
    const auto corrected = document["tracks"][0];
    EXPECT_EQ ((double) corrected["bpm"], 124.0);
    EXPECT_FALSE (corrected.getDynamicObject()->hasProperty ("bpmAccuracyPercent"));
    EXPECT_EQ ((int) document["tracks"][1]["bpmAccuracyPercent"], 91);
    EXPECT_EQ (document["tracks"][1]["fileName"].toString(), "A.wav");
    EXPECT_EQ (document["tracks"][1]["extension"].toString(), ".wav");
    EXPECT_FALSE (document["tracks"][1].getDynamicObject()->hasProperty ("groupId"));
    EXPECT_EQ (document["tracks"][0]["activeKeyProfile"].toString(), "ecma418");
}

TEST (CollectionFile, ARecipientReadsTheSameTracksGroupsAndCounts)
{
    SolvaranLibrary::RemoteCollection collection;
    std::vector<CollectionTrack> tracks;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::readCollectionFile (editedDocument(), collection, tracks, error, {})) << error;

    EXPECT_EQ (collection.id, "c0ffee");
    EXPECT_EQ (collection.name, "Friday Set");
    EXPECT_EQ (collection.formatVersion, 1);
    EXPECT_EQ (collection.exportedTimeMs, 1700000000000);
    // The import time is taken on reading, so it has to be later than the fixed export time of the
    // fixture.
    EXPECT_GT (collection.importedTimeMs, collection.exportedTimeMs);
    EXPECT_EQ (collection.trackCount, 3);
    EXPECT_EQ (collection.ungroupedTrackCount, 1);
    ASSERT_EQ (collection.groups.size(), 2u);
    EXPECT_EQ (collection.groups[1].name, "Techno");
    EXPECT_EQ (collection.groups[1].trackCount, 1);

    ASSERT_EQ (tracks.size(), 3u);
    const auto sent = senderTracks();

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        // Local fields come back at their defaults, so a recipient cannot mistake the sender's
        // path, rating or hash for their own.
        const auto& t = tracks[i].track;
        EXPECT_EQ (tracks[i].id, sent[i].id);
        EXPECT_EQ (t.portableId, sent[i].id);
        EXPECT_EQ (t.groupId, sent[i].track.groupId);
        EXPECT_EQ (t.path, "");
        EXPECT_EQ (t.parentPath, "");
        EXPECT_EQ (t.personalRating, 0);
        EXPECT_EQ (t.contentHash, "");
        EXPECT_EQ (t.fileSize, 0);
        EXPECT_FALSE (t.bpmOverride.has_value());
        EXPECT_EQ (t.keycode, "08A");
        EXPECT_EQ (t.keyProfiles.size(), 2u);
    }

    EXPECT_EQ (tracks[0].track.fileName, "a.flac");
    // Tracks carry only a group id in the file. The reader looks up the name in the groups array,
    // and an ungrouped track gets an empty name.
    EXPECT_EQ (tracks[0].track.group, "House");
    EXPECT_EQ (tracks[0].track.bpm, 124.0);
    // -1 stands for an absent accuracy, as the member was not exported for the corrected tempo.
    EXPECT_EQ (tracks[0].track.bpmAccuracyPercent, -1);
    EXPECT_EQ (tracks[1].track.fileName, "A.wav");
    EXPECT_EQ (tracks[1].track.group, "");
    EXPECT_EQ (tracks[2].track.extension, ".mp3");
}

TEST (CollectionFile, RefusedDocumentsSayWhy)
{
    using Edit = std::function<void (juce::DynamicObject&)>;
    // The returned edit runs after this helper has returned, so it captures by value. Member names
    // are string literals, which makes copying the pointer enough.
    const auto set = [] (const char* member, juce::var value) -> Edit { return [=] (juce::DynamicObject& d) { d.setProperty (member, value); }; };
    const auto remove = [] (const char* member) -> Edit { return [=] (juce::DynamicObject& d) { d.removeProperty (member); }; };
    const auto group = [] (int index, const char* member, juce::var value) -> Edit
    { return [=] (juce::DynamicObject& d) { groupOf (d, index).setProperty (member, value); }; };
    const auto badGroups = "Solvaran DJ collection contains invalid or duplicate group metadata.";

    // Counts are checked in two stages. An ungrouped count of 2 already fails on the declared sum,
    // 1 + 1 + 2 = 4 against 3 tracks. Moving track 3 to House keeps that sum at 3 and fails later,
    // when the tracks are tallied and House holds 2 instead of 1. Removing its group id upsets
    // both the ungrouped and the Techno tally, and the ungrouped one is reported.
    struct Case { const char* name; Edit edit; const char* expected; };
    // Ids and names are compared after trimming, so " p1 " repeats p1, and group names also ignore
    // case, so " HOUSE " repeats House. Names and ids that the program uses for its own group
    // entries are refused as well.
    const Case cases[] = {
        { "format", set ("format", "zov-solvaran-dj-library"), "This is not a Solvaran DJ portable collection file." },
        { "version", set ("version", 2), "This Solvaran DJ collection version is not supported." },
        { "no version", remove ("version"), "This Solvaran DJ collection version is not supported." },
        { "no id", set ("collectionId", "  "), "Solvaran DJ collection identity is incomplete." },
        { "no name", remove ("name"), "Solvaran DJ collection identity is incomplete." },
        { "no export time", set ("exportedTimeMs", 0), "Solvaran DJ collection identity is incomplete." },
        { "no tracks", set ("tracks", juce::var()), "Solvaran DJ collection must contain a tracks array." },
        { "no track count", remove ("trackCount"), "Solvaran DJ collection track count does not match its tracks array." },
        { "wrong track count", set ("trackCount", 4), "Solvaran DJ collection track count does not match its tracks array." },
        { "no groups", remove ("groups"), "Solvaran DJ collection grouping metadata is incomplete." },
        { "no ungrouped count", remove ("ungroupedTrackCount"), "Solvaran DJ collection grouping metadata is incomplete." },
        { "group text", [] (juce::DynamicObject& d) { d.getProperty ("groups").getArray()->set (1, "Techno"); },
          "Solvaran DJ collection group 2 must contain a JSON object." },
        { "group incomplete", [] (juce::DynamicObject& d) { groupOf (d, 0).removeProperty ("sortOrder"); },
          "Solvaran DJ collection group 1 is incomplete." },
        { "group null count", group (1, "trackCount", juce::var()), "Solvaran DJ collection group 2 is incomplete." },
        { "same sort order", group (1, "sortOrder", 0), badGroups },
        { "negative sort order", group (1, "sortOrder", -1), badGroups },
        { "named ungrouped", group (1, "name", "ungrouped"), badGroups },
        { "named all groups", group (1, "name", "All Groups"), badGroups },
        { "ungrouped id", group (1, "id", "__ungrouped__"), badGroups },
        { "same id", group (1, "id", "g-house"), badGroups },
        { "same name", group (1, "name", " HOUSE "), badGroups },
        { "negative count", group (1, "trackCount", -1), badGroups },
        { "counts disagree", set ("ungroupedTrackCount", 2), "Solvaran DJ collection group counts do not match its tracks array." },
        { "negative ungrouped", [] (juce::DynamicObject& d) { d.setProperty ("ungroupedTrackCount", -1); groupOf (d, 0).setProperty ("trackCount", 2); },
          "Solvaran DJ collection group counts do not match its tracks array." },
        { "duplicate track", [] (juce::DynamicObject& d) { trackOf (d, 2).setProperty ("id", " p1 "); },
          "Solvaran DJ collection contains a duplicate track identifier." },
        { "unknown group", [] (juce::DynamicObject& d) { trackOf (d, 2).setProperty ("groupId", "g-trance"); },
          "Solvaran DJ collection track 3 references an unknown group." },
        { "group id removed", [] (juce::DynamicObject& d) { trackOf (d, 2).removeProperty ("groupId"); },
          "Solvaran DJ collection ungrouped track count does not match its tracks array." },
        { "track moved", [] (juce::DynamicObject& d) { trackOf (d, 2).setProperty ("groupId", "g-house"); },
          "Solvaran DJ collection group track count does not match its tracks array." },
        { "bad track", [] (juce::DynamicObject& d) { trackOf (d, 1).setProperty ("keyProfiles", 3); },
          "Solvaran DJ analysis track 2 contains no key profiles array." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readError (editedDocument (c.edit)), c.expected) << c.name;

    EXPECT_EQ (readError (juce::var()), "Solvaran DJ collection must contain a JSON object.");
    // An array entry of the wrong type is refused with its position, counted from 1: index 1 is
    // reported as track 2.
    EXPECT_EQ (readError (editedDocument ([] (juce::DynamicObject& d) { d.getProperty ("tracks").getArray()->set (1, "p2"); })),
               "Solvaran DJ collection track 2 must contain a JSON object.");
}

TEST (CollectionFile, RefusedTracksNameTheirPosition)
{
    const juce::String p = "Solvaran DJ collection track 2";
    // Calls the single-track reader directly, without the collection checks around it. The edited
    // track and the index passed on are both 1, which the messages show as "track 2".
    const auto readTrack = [] (const std::function<void (juce::DynamicObject&)>& edit, CollectionTrack& track)
    {
        auto document = editedDocument ([&] (juce::DynamicObject& d) { edit (trackOf (d, 1)); });
        juce::String error;
        SolvaranLibrary::collectionTrackFromJson (document["tracks"][1], 1, track, error);
        return error;
    };

    // Paired with privateMembers by position, so a new entry has to go into both lists. Several
    // values are empty, 0 or null: the member's presence is what gets refused, not its content.
    const juce::var privateValues[] = { "/music", "/", juce::Array<juce::var>(), "House", 0, 1, 2, "", 3, "ok", "", juce::var() };
    const char* privateMembers[] = { "path", "parentPath", "finderTags", "group", "personalRating", "fileSize", "modifiedTimeMs",
                                     "contentHash", "scannedTimeMs", "status", "error", "bpmOverride" };

    for (size_t i = 0; i < std::size (privateMembers); ++i)
    {
        CollectionTrack track;
        EXPECT_EQ (readTrack ([&] (juce::DynamicObject& t) { t.setProperty (privateMembers[i], privateValues[i]); }, track),
                   p + " contains private local-library metadata.") << privateMembers[i];
    }

    // "music/" counts as no file name because nothing is left after the last slash. The last case
    // carries the prefix "Solvaran DJ analysis track 2", unlike the others, so p is not used for
    // it.
    struct Case { const char* name; std::function<void (juce::DynamicObject&)> edit; juce::String expected; };
    const Case cases[] = {
        { "no id", [] (juce::DynamicObject& t) { t.setProperty ("id", " "); }, p + " has no portable identifier." },
        { "no name", [] (juce::DynamicObject& t) { t.removeProperty ("fileName"); }, p + " has no display filename." },
        { "folder name", [] (juce::DynamicObject& t) { t.setProperty ("fileName", "music/"); }, p + " has no display filename." },
        { "identity", [] (juce::DynamicObject& t) { t.setProperty ("identity", 1); },
          p + " contains invalid identity metadata: Track identity version is not supported" },
        { "key profile", [] (juce::DynamicObject& t) { t.setProperty ("activeKeyProfile", "loudest"); }, p + " contains an invalid active key profile." },
        { "evidence", [] (juce::DynamicObject& t) { t.setProperty ("keyAnalysis", "strong"); },
          "Solvaran DJ analysis track 2 contains invalid key analysis: Key analysis evidence has an unsupported format" },
    };

    for (const auto& c : cases)
    {
        CollectionTrack track;
        EXPECT_EQ (readTrack (c.edit, track), c.expected) << c.name;
    }

    CollectionTrack track;
    // The name is cut after the slash but keeps its backslash, giving "b\c.FLAC". The extension is
    // then taken from that name in lower case, and the ".txt" in the file is ignored.
    EXPECT_EQ (readTrack ([] (juce::DynamicObject& t) { t.setProperty ("fileName", "a/b\\c.FLAC"); t.setProperty ("extension", ".txt"); }, track), "");
    EXPECT_EQ (track.track.fileName, "b\\c.FLAC");
    EXPECT_EQ (track.track.extension, ".flac");

    EXPECT_EQ (readTrack ([] (juce::DynamicObject& t) { t.setProperty ("activeKeyProfile", "ISO226-2023@83"); }, track), "");
    // Profile ids are matched without regard to case, so the upper-case ISO id still selects the
    // profile at 83.0.
    EXPECT_TRUE (keyProfilesEqual (track.track.activeKeyProfile, { KeyContourType::iso226_2023, 83.0 }));
    EXPECT_EQ (track.track.keycode, "08A"); // the active key fields as written, under the file's profile
}

TEST (CollectionFile, GroupsAreReadInSortOrder)
{
    auto document = editedDocument ([] (juce::DynamicObject& d)
    {
        auto* groups = d.getProperty ("groups").getArray();
        auto extra = std::make_unique<juce::DynamicObject>();
        extra->setProperty ("id", "g-empty");
        extra->setProperty ("name", "Empty");
        extra->setProperty ("sortOrder", 0);
        // A group without tracks is allowed, and its 0 keeps the declared sum at 3, so the
        // document stays valid.
        extra->setProperty ("trackCount", 0);
        // The var takes over the object released by the unique_ptr. Inserting at the front moves
        // House to index 1 and Techno to index 2, which the next two edits rely on.
        groups->insert (0, juce::var (extra.release()));
        groupOf (d, 1).setProperty ("sortOrder", 2);
        groupOf (d, 2).setProperty ("sortOrder", 1);
    });

    SolvaranLibrary::RemoteCollection collection;
    std::vector<CollectionTrack> tracks;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::readCollectionFile (document, collection, tracks, error, {})) << error;
    ASSERT_EQ (collection.groups.size(), 3u);
    // The array holds Empty, House, Techno with sort orders 0, 2, 1, so reading by sort order
    // gives Empty, Techno, House.
    EXPECT_EQ (collection.groups[0].name, "Empty");
    EXPECT_EQ (collection.groups[1].name, "Techno");
    EXPECT_EQ (collection.groups[2].name, "House");
}

TEST (CollectionFile, PortableFileNamesDropEveryFolder)
{
    // A backslash is part of a name here; only a Windows path separates folders with it.
    const std::pair<const char*, const char*> cases[] = {
        { "/music/a/Track.flac", "Track.flac" }, { "C:\\music\\A.wav", "A.wav" }, { "D:/music/B.wav", "B.wav" },
        { "\\\\server\\share\\C.wav", "C.wav" }, { "a/b\\c.mp3", "b\\c.mp3" }, { "/music/a\\b.mp3", "a\\b.mp3" },
        { "a\\b.mp3", "a\\b.mp3" }, { "plain.ogg", "plain.ogg" }, { "folder/", "" }, { "", "" },
    };

    // The start of the path decides: a drive letter or a double backslash makes backslashes
    // separate folders. "/music/a\b.mp3" has neither, so its backslash belongs to the name.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (SolvaranLibrary::portableFileName (input), expected) << input;

    // Such a name goes out and comes back whole.
    auto track = makeAnalysedTrack ("/home/dj/music/a\\b.mp3", "p1");
    juce::var written, read;
    // The header declares one track, no groups and one ungrouped track, the smallest set of counts
    // that fits this list.
    ASSERT_TRUE (SolvaranLibrary::collectionToJson (makeCollectionHeader ("c0ffee", "One", 1, {}, 1), { { "p1", track } }, written, {}));
    ASSERT_TRUE (parseJsonText (jsonFileText (written), read).wasOk());
    SolvaranLibrary::RemoteCollection collection;
    std::vector<CollectionTrack> tracks;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::readCollectionFile (read, collection, tracks, error, {})) << error;
    ASSERT_EQ (tracks.size(), 1u);
    // The name passes through export, JSON escaping and import. A folder cut at the backslash in
    // any of these steps would leave only "b.mp3".
    EXPECT_EQ (tracks[0].track.fileName, "a\\b.mp3");
}

TEST (CollectionFile, GroupFiltersSelectCollectionsGroupsAndUngroupedTracks)
{
    auto header = senderHeader();
    auto allGrouped = header;
    // The group counts stay as they are, so a different answer from the two headers can come only
    // from the ungrouped count.
    allGrouped.ungroupedTrackCount = 0;

    struct Case { juce::StringArray filter; bool withUngrouped; bool allGroupedToo; };
    // An empty filter matches any collection, and otherwise one fitting key in the list is enough.
    // The ungrouped key matches only while the collection has ungrouped tracks, hence true and
    // false in the fourth case. Ids are compared with their case, so C0FFEE does not select
    // c0ffee, and a group key counts only together with its own collection id.
    const Case cases[] = {
        { {}, true, true },
        { { "sdj-shared-collection:c0ffee" }, true, true },
        { { "local-group", "sdj-shared-group:c0ffee:g-techno" }, true, true },
        { { "sdj-shared-group:c0ffee:__ungrouped__" }, true, false },
        { { "local-group" }, false, false },
        { { "sdj-shared-collection:C0FFEE", "sdj-shared-group:other:g-house" }, false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (header.matchesGroupFilter (c.filter), c.withUngrouped) << c.filter.joinIntoString (",");
        EXPECT_EQ (allGrouped.matchesGroupFilter (c.filter), c.allGroupedToo) << c.filter.joinIntoString (",");
    }
}

TEST (CollectionFile, RatingsApplyToLocalAndCollectionReferencesAlike)
{
    Track local;
    local.path = "/music/a.flac";
    Track shared;
    shared.collectionId = "c0ffee";
    shared.collectionTrackId = "p1";
    Track other;
    other.path = "/music/b.flac";
    // The last entry has neither a path nor a collection reference, so the function also has to
    // get past a track without any key.
    std::vector<Track> tracks { local, shared, other, Track() };

    SolvaranLibrary::PathKeySet selected;
    selected.add ("/music/a.flac");
    // A shared track has no path here, so it is selected by its reference key, while the local
    // track is found by its path in the same set.
    selected.add (shared.referenceKey());

    EXPECT_TRUE (SolvaranLibrary::applyPersonalRating (tracks, selected, 4));
    EXPECT_EQ (tracks[0].personalRating, 4);
    EXPECT_EQ (tracks[1].personalRating, 4);
    EXPECT_EQ (tracks[2].personalRating, 0);
    // The result tells whether a rating changed, not whether a track was found: both selected
    // tracks already hold 4, so the second call returns false.
    EXPECT_FALSE (SolvaranLibrary::applyPersonalRating (tracks, selected, 4));
}
