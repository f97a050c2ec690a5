/*
 * Compares readLocalTracks run with one range against the same query run with several, on a
 * library whose rows differ in evidence, errors and artist. Each record is flattened to one text
 * and the texts are sorted, so field values count and order does not. The two later tests use the
 * query's shouldCancel callback as a way into the running reading: one lets it answer true from a
 * chosen poll on, the other commits a write from inside it. The callback can run on several
 * threads, hence the atomics.
 */
#include <gtest/gtest.h>

#include "library/catalog/CatalogFixtures.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackRow.h"
#include "analysis/key/KeyEvidence.h"
#include "fixtures/ModalFixtures.h"
#include "library/exchange/ExchangeFixtures.h"
#include "model/keys/Kv7Key.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

using namespace solvaran::test;

// A large library is read in rowid ranges on several connections at once. Whatever the number of
// ranges, the listing must hold the same records as one connection reads.
namespace
{
    /** Every field a listing fills, as one text, so two records compare whole. */
    juce::String describe (SolvaranLibrary::Track track)
    {
        // The track came in by value, so filling in the deferred fields changes this copy and
        // leaves the query result as it was read.
        resolveDeferredTrackFields (track);
        // A missing BPM override is written as -1, which keeps it apart from a stored 0. Of the
        // key profiles the number goes in, not their content.
        juce::StringArray fields { track.path, track.portableId, track.fileName, track.parentPath, track.extension,
                                   track.groupId, track.group, track.contentHash, track.status, track.error,
                                   juce::String (track.fileSize), juce::String (track.modifiedTimeMs),
                                   juce::String (track.scannedTimeMs), juce::String (track.sampleRate),
                                   juce::String (track.numChannels), juce::String (track.lengthInSamples),
                                   juce::String (track.durationSeconds), juce::JSON::toString (track.identity.toJson(), true),
                                   track.key, track.keycode, track.keyRoot, track.keyMode, juce::String (track.keyRootValue),
                                   juce::String (track.keyAccuracyPercent), track.startKey, track.startKeycode, track.endKey,
                                   track.endKeycode, keyModelId (track.keyModel), keyProfileId (track.activeKeyProfile),
                                   juce::String (track.bpm), juce::String (track.bpmAccuracyPercent),
                                   juce::String (track.bpmOverride.value_or (-1.0)), juce::String (track.personalRating),
                                   juce::String ((int) track.keyProfiles.size()), track.pathAliases.joinIntoString ("|") };

        if (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (track.keyAnalysis))
            fields.add (juce::JSON::toString (keyAnalysisToJson (track.keyAnalysis), true));

        if (isValidLevelAnalysis (track.levelAnalysis))
            fields.add (juce::JSON::toString (levelAnalysisToJson (track.levelAnalysis), true));

        return fields.joinIntoString ("\n");
    }

    // Sorted texts compare as multisets: a record returned by two ranges appears twice and makes
    // the lists differ, as does a record that fell between two ranges.
    juce::StringArray describeAll (const SolvaranLibrary::QueryResult& result)
    {
        juce::StringArray rows;

        for (const auto& track : result.tracks)
            rows.add (describe (track));

        rows.sort (false);   // the ranges come in no particular order
        return rows;
    }

    /** The varied library with evidence on some tracks, a failed analysis, a track without
        identity, and gaps in the rowids from removed tracks. */
    struct SlicedLibrary : VariedLibrary
    {
        SlicedLibrary()
        {
            std::vector<SolvaranLibrary::Track> more;

            for (int i = 0; i < 40; ++i)
            {
                // The remainders run on different cycles, so the features meet in changing mixes.
                // Track 26, for example, gets 2, minor, 3A, 126 and 226, then no evidence, no
                // error and the artist "Artist 2".
                auto track = keyedTrack ("/music/d/track " + juce::String (i) + ".wav", i % 12, i % 2 == 0 ? "minor" : "dorian",
                                         juce::String (1 + i % 12) + "A", 100.0 + i, 200.0 + i);

                if (i % 3 == 0)
                {
                    std::array<double, 12> chroma {};
                    chroma.fill (0.01);
                    // Three raised bins, wrapped at twelve: track 9 raises bins 9, 1 and 4 to 0.3
                    // and leaves the other nine at 0.01.
                    chroma[(size_t) (i % 12)] = chroma[(size_t) ((i + 4) % 12)] = chroma[(size_t) ((i + 7) % 12)] = 0.3;
                    track.keyAnalysis = makeChromaEvidence (chroma, chroma);
                    track.levelAnalysis = makeLevelAnalysis (-14.0 - i % 5);
                }

                // Tracks 0 and 21 meet this rule and the one above, so they carry an error
                // together with evidence.
                if (i % 7 == 0)
                {
                    track.status = "error";
                    track.error = "Could not decode";
                }

                if (i % 5 != 0)
                    track.identity.artist = "Artist " + juce::String (i % 4);

                more.push_back (std::move (track));
            }

            EXPECT_TRUE (SolvaranLibrary::upsertTracks (file, more).succeeded());

            PluginSQLiteDatabase db;
            juce::String error;
            EXPECT_TRUE (db.open (file, error)) << error;
            // The pattern matches track 1 and tracks 10 to 19, eleven of the forty. They go after
            // the upsert, since a gap can appear only once the rows have their rowids.
            EXPECT_TRUE (db.exec ("delete from tracks where path like '/music/d/track 1%'", error)) << error;
        }
    };
}

TEST (SlicedReading, AnyNumberOfRangesListsTheRecordsOfOneConnection)
{
    SlicedLibrary library;

    struct Case
    {
        StoredJsonReading reading;
        KeyModel model;
        juce::StringArray groups;
    };

    const Case cases[] = {
        { StoredJsonReading::read, KeyModel::benchmarkGuidedModal, {} },
        { StoredJsonReading::readWithoutEvidence, KeyModel::zovModal, {} },
        { StoredJsonReading::deferred, KeyModel::benchmarkGuidedModal, {} },
        { StoredJsonReading::deferredWithoutEvidence, KeyModel::zovModal, {} },
        { StoredJsonReading::deferred, KeyModel::benchmarkMajorMinor, { "g1", SolvaranLibrary::ungroupedGroupKey } },
        { StoredJsonReading::read, KeyModel::zovModal, { "g1" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.reading);
        auto query = library.query();
        query.keyModel = c.model;
        query.groupIds = c.groups;
        query.includeKeyProfiles = true;

        const auto one = SolvaranLibrary::readLocalTracks (query, c.reading, 1);
        ASSERT_TRUE (one.error.isEmpty()) << one.error;
        ASSERT_GT (one.trackCount, 0);
        const auto expected = describeAll (one);

        for (const int slices : { 2, 3, 8, 60 })
        {
            const auto sliced = SolvaranLibrary::readLocalTracks (query, c.reading, slices);
            ASSERT_TRUE (sliced.error.isEmpty()) << sliced.error;
            EXPECT_EQ (sliced.trackCount, one.trackCount) << slices;
            EXPECT_EQ (describeAll (sliced), expected) << slices;
        }
    }
}

TEST (SlicedReading, ACancelInAnyRangeCancelsTheWholeListing)
{
    SlicedLibrary library;
    auto query = library.query();
    std::atomic<int> calls { 0 };
    // A first run that is not cancelled counts how often four ranges poll between them. That total
    // bounds the loop below, where a run needs at least trueFrom polls for its cancel to happen.
    query.shouldCancel = [&calls] { ++calls; return false; };
    ASSERT_GT (SolvaranLibrary::readLocalTracks (query, StoredJsonReading::deferred, 4).trackCount, 0);
    const int total = calls.load();

    for (int trueFrom = 1; trueFrom <= total; trueFrom += 3)
    {
        SCOPED_TRACE (trueFrom);
        calls = 0;
        query.shouldCancel = [&calls, trueFrom] { return ++calls >= trueFrom; };
        const auto result = SolvaranLibrary::readLocalTracks (query, StoredJsonReading::deferred, 4);
        // A cancel is reported as such and not as an error, and rows that some ranges had already
        // read are not handed out.
        EXPECT_TRUE (result.cancelled);
        EXPECT_TRUE (result.error.isEmpty());
        EXPECT_TRUE (result.tracks.empty());
        EXPECT_EQ (result.trackCount, 0);
    }
}

TEST (SlicedReading, AWriteLandingWhileTheRangesAreReadIsListedWholeOrNotAtAll)
{
    SlicedLibrary library;
    auto query = library.query();
    const auto before = SolvaranLibrary::readLocalTracks (query, StoredJsonReading::deferred, 1);
    ASSERT_GT (before.trackCount, 0);
    std::map<juce::String, juce::int64> scannedBefore;

    for (const auto& track : before.tracks)
        scannedBefore[track.path] = track.scannedTimeMs;

    const auto listingThread = std::this_thread::get_id();
    int roundsWritten = 0;

    // One update of every row commits from another connection as soon as a range on a thread of
    // its own is under way; the ranges that start later would see it, the earlier ones not.
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        std::atomic<bool> written { false };
        query.shouldCancel = [&]
        {
            // The thread test comes first so that polls on the listing thread leave the flag
            // alone. exchange then returns false to a single caller per round, so one write is
            // made even when several ranges poll together.
            if (std::this_thread::get_id() != listingThread && ! written.exchange (true))
            {
                PluginSQLiteDatabase writer;
                juce::String error;
                EXPECT_TRUE (writer.open (library.file, error)) << error;
                EXPECT_TRUE (writer.exec ("update tracks set scanned_time_ms = scanned_time_ms + 1000000", error)) << error;
            }

            return false;
        };

        const auto result = SolvaranLibrary::readLocalTracks (query, StoredJsonReading::deferred, 8);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        ASSERT_EQ (result.trackCount, before.trackCount);
        int moved = 0;

        for (const auto& track : result.tracks)
            moved += track.scannedTimeMs != scannedBefore[track.path] ? 1 : 0;

        // Either no range saw the update or every range did. A count in between, say 20 of 60,
        // means that ranges read different states of the database.
        EXPECT_TRUE (moved == 0 || moved == result.trackCount) << moved << " of " << result.trackCount << " rows show the write";

        // The baseline follows what was listed, not what was written: an update this listing did
        // not show turns up in the next round, where every row then counts as moved.
        for (const auto& track : result.tracks)
            scannedBefore[track.path] = track.scannedTimeMs;

        roundsWritten += written ? 1 : 0;
    }

    EXPECT_GT (roundsWritten, 0) << "no range was read on a thread of its own";
}
