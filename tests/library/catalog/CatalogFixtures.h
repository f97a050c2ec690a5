/*
 * Builds track records with chosen keys, tempos and lengths, and stores them in a database in a
 * temporary folder for tests to query. VariedLibrary does this in its constructor, so a test gets
 * a filled file and a query aimed at it. Tracks without a local path, as a sender would share
 * them, are made separately and stored as a collection. The path helpers at the end reduce track
 * lists to strings, so that an order computed in memory can be compared with another listing.
 */
#pragma once

#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "model/records/SolvaranLibraryQuery.h"
#include "support/LibraryFixtures.h"

#include <algorithm>

/** A small library whose tracks differ in every listed order, stored through the library's own
    writers, for the catalog tests. */
namespace solvaran::test
{
    // A negative root value means no key was found: the root text then stays empty instead of
    // reading "-1".
    inline SolvaranLibrary::Track keyedTrack (const juce::String& path, int rootValue, const juce::String& mode,
                                              const juce::String& keycode, double bpm, double duration)
    {
        auto track = makeLibraryTrack (path);
        track.keyRootValue = rootValue;
        track.keyMode = mode;
        track.keyRoot = rootValue < 0 ? juce::String() : juce::String (rootValue);
        // The key text is empty only when both the root and the keycode are missing; root 3 with
        // "Aeolian" gives "root 3 Aeolian".
        track.key = rootValue < 0 && keycode.isEmpty() ? juce::String() : "root " + juce::String (rootValue) + " " + mode;
        track.keycode = keycode;
        track.bpm = bpm;
        track.durationSeconds = duration;
        // The scan time follows the tempo, so 124.0 BPM gives 1700000124000. Tracks of equal tempo
        // therefore tie on scan time too, as Gamma.wav and iota.wav do.
        track.scannedTimeMs = 1700000000000 + (juce::int64) (bpm * 1000.0);
        return track;
    }

    struct VariedLibrary
    {
        // Must stay declared before the file, whose initialiser uses it.
        TempFolder folder;
        juce::File file = folder.file ("library.sqlite");
        // The records as passed to the writer. The ratings and the tempo correction are written to
        // the database afterwards and are not set here.
        std::vector<SolvaranLibrary::Track> tracks;

        VariedLibrary()
        {
            // Same roots with mode texts of both naming schemes and unknown ones, missing keys,
            // equal file names in two folders, letter case in names, ratings and a tempo correction.
            tracks = {
                keyedTrack ("/music/a/Gamma.wav", 0, "minor", "8A", 124.0, 300.0),
                keyedTrack ("/music/a/alpha.wav", 0, "major", "11B", 128.0, 200.0),
                keyedTrack ("/music/b/alpha.wav", 0, "dorian", "10A", 122.0, 200.0),
                keyedTrack ("/music/a/Delta.wav", 0, "weird", "", 118.0, 410.0),
                keyedTrack ("/music/a/beta.wav", 3, "Aeolian", "5A", 140.0, 180.5),
                keyedTrack ("/music/b/epsilon.wav", 3, "locrian", "2A", 90.0, 250.0),
                keyedTrack ("/music/b/Zeta.wav", 7, "Major", "9B", 100.0, 260.0),
                keyedTrack ("/music/a/eta.wav", -1, "", "", 0.0, 0.0),
                keyedTrack ("/music/c/theta.wav", -1, "", "", 126.0, 320.0),
                keyedTrack ("/music/c/iota.wav", 11, "ionian", "1B", 124.0, 300.0),
            };

            // Set before the tracks are stored; the tempo correction below finds its track by this
            // hash, not by path.
            tracks[2].contentHash = hashOf ('2');
            tracks[6].contentHash = hashOf ('6');
            tracks[0].identity.artist = "Night Driver";
            tracks[0].identity.title = "Deep Cut";
            // The percent sign here and the underscore in "a_b" are wildcards in SQL LIKE. Taken
            // as a pattern, "a_b" would match "axb" as well, so the two titles tell a literal
            // search from a wildcard one.
            tracks[1].identity.title = "50% More";
            tracks[4].identity.title = "a_b";
            tracks[5].identity.title = "axb";
            tracks[9].identity.setProviderId ("beatport", "12345");

            SolvaranLibrary::Group group;
            group.id = "g1";
            group.name = "Warm up";
            // EXPECT_TRUE records a failure without leaving the constructor, so the later steps
            // still run after a failed one.
            EXPECT_TRUE (SolvaranLibrary::replaceGroups (file, { group }).succeeded());
            tracks[3].groupId = "g1";
            tracks[8].groupId = "g1";

            EXPECT_TRUE (SolvaranLibrary::upsertTracks (file, tracks).succeeded());
            EXPECT_TRUE (SolvaranLibrary::setRatings (file, { tracks[0].path, tracks[3].path }, 4).succeeded());
            EXPECT_TRUE (SolvaranLibrary::setRatings (file, { tracks[6].path }, 2).succeeded());
            // Differs from the track's own 122.0 BPM, so a listing by tempo moves depending on
            // which value it uses.
            EXPECT_TRUE (SolvaranLibrary::setBpmOverride (file, tracks[2].contentHash, 141.0).succeeded());
        }

        SolvaranLibrary::Query query() const
        {
            SolvaranLibrary::Query query;
            query.databasePath = file.getFullPathName();
            return query;
        }
    };

    /** A shared-collection track as a sender would export it. */
    inline SolvaranLibrary::Track sharedTrack (const juce::String& fileName, double bpm, const juce::String& senderGroup)
    {
        // The folder only serves to build the record; both path fields are cleared next, since a
        // shared track has no local file.
        auto track = keyedTrack ("/sender/" + fileName, 5, "minor", "3A", bpm, 200.0);
        track.path.clear();
        track.parentPath.clear();
        track.fileName = fileName;
        track.groupId = senderGroup;
        // Computed from the finished record, so the key fields must be set before this.
        track.keyProfiles = { activeProfileKeyResult (track) };
        return track;
    }

    /** Stores a collection through the import's store, with sender group "sg" ("Openers") when a
        track names it; track ids are the collection id, "-t" and the position. */
    inline void storeCollection (const juce::File& file, const juce::String& id, const juce::String& name,
                                 const std::vector<SolvaranLibrary::Track>& tracks)
    {
        SolvaranLibrary::RemoteCollection collection;
        collection.id = id;
        collection.name = name;
        collection.formatVersion = 1;
        collection.exportedTimeMs = 10;
        collection.trackCount = (int) tracks.size();

        std::vector<SolvaranLibrary::CollectionTrack> entries;
        int grouped = 0;

        for (size_t i = 0; i < tracks.size(); ++i)
        {
            // Any group id that isn't empty counts towards "sg", so callers should pass "sg" or
            // nothing.
            grouped += tracks[i].groupId.isNotEmpty() ? 1 : 0;
            entries.push_back ({ id + "-t" + juce::String ((int) i), tracks[i] });
        }

        if (grouped > 0)
            collection.groups.push_back ({ "sg", "Openers", 0, grouped, {}, {} });

        // Five tracks with two grouped leave three here, so both counts add up to the track count.
        collection.ungroupedTrackCount = (int) tracks.size() - grouped;
        const auto stored = SolvaranLibrary::storeRemoteCollection (file, collection, entries, {});
        EXPECT_TRUE (stored.error.isEmpty() && stored.count == 1) << stored.error;
    }

    inline juce::StringArray pathsOf (const std::vector<SolvaranLibrary::Track>& tracks)
    {
        juce::StringArray paths;

        // Tracks without a path, such as those from sharedTrack, are listed by their reference key
        // instead.
        for (const auto& track : tracks)
            paths.add (track.path.isNotEmpty() ? track.path : track.referenceKey());

        return paths;
    }

    /** The tracks in the in-memory listing order. */
    inline juce::StringArray sortedPaths (std::vector<SolvaranLibrary::Track> tracks, SolvaranLibrary::SortKey key,
                                          bool descending)
    {
        // Sorts its own copy, and stably: tracks that compare equal keep the order they were
        // passed in.
        std::stable_sort (tracks.begin(), tracks.end(), [&] (const SolvaranLibrary::Track& a, const SolvaranLibrary::Track& b)
                          { return a.sortsBefore (b, key, descending); });
        return pathsOf (tracks);
    }

    // For tests that loop over the sort orders; a new sort key is covered by them only once it is
    // added here.
    constexpr SolvaranLibrary::SortKey allSortKeys[] = {
        SolvaranLibrary::SortKey::name, SolvaranLibrary::SortKey::location, SolvaranLibrary::SortKey::key,
        SolvaranLibrary::SortKey::keycode, SolvaranLibrary::SortKey::bpm, SolvaranLibrary::SortKey::rating,
        SolvaranLibrary::SortKey::duration, SolvaranLibrary::SortKey::scanned
    };
}
