/*
 * Checks how a row of the catalog query becomes a Track through readTrackRow. RowFixture keeps a
 * table with the query's column layout; tests fill chosen columns by number, and readAll turns the
 * rows back into tracks in the order they were inserted. The tests cover the mapping of columns to
 * fields, the defaults used for damaged or missing values, and the ways of reading stored JSON: at
 * once, without key evidence, or kept for later. Kept JSON has to go through
 * resolveDeferredTrackFields before the fields it fills are compared.
 */
#include <gtest/gtest.h>

#include "analysis/key/KeyEvidence.h"
#include "model/records/WeightedLevelAnalysis.h"
#include "library/database/SolvaranTrackRow.h"
#include "fixtures/ModalFixtures.h"
#include "support/TestSupport.h"

namespace
{
    /** A table with the 34 columns of the catalog query, in its order. */
    struct RowFixture
    {
        // Declared before db so that it is destroyed after it: the connection closes before the
        // folder goes away.
        solvaran::test::TempFolder folder;
        PluginSQLiteDatabase db;
        juce::String error;

        // Uses EXPECT because a constructor cannot hold gtest's ASSERT macros, which return from
        // the function.
        RowFixture()
        {
            EXPECT_TRUE (db.open (folder.file ("rows.sqlite"), error)) << error;
            juce::StringArray columns;
            // The columns have no declared type, so SQLite applies no conversion and a bound value
            // keeps the type it was bound with. Column cN stands at index N, the number the tests
            // pass to insert.
            for (int i = 0; i < 34; ++i)
                columns.add ("c" + juce::String (i));
            EXPECT_TRUE (db.exec ("create table rows (" + columns.joinIntoString (",") + ")", error)) << error;
        }

        /** Inserts a row: every column NULL except the given (column, value) pairs. */
        void insert (const std::vector<std::pair<int, juce::var>>& values)
        {
            // 33 times "?," and a last "?" make the 34 parameters. SQLite treats a parameter that
            // was not bound as NULL, which is how the columns left out of values become NULL.
            PluginSQLiteStatement statement (db, "insert into rows values (" + juce::String::repeatedString ("?,", 33) + "?)", error);
            ASSERT_NE (statement.statement, nullptr) << error;

            // The type of the var picks the SQL type, so 44100.0 is stored as a real and 2 as an
            // integer. SQLite numbers parameters from 1, hence column + 1: column 0 binds to
            // parameter 1.
            for (const auto& [column, value] : values)
            {
                if (value.isString())
                    statement.bindText (column + 1, value.toString(), error);
                else if (value.isDouble())
                    statement.bindDouble (column + 1, (double) value, error);
                else
                    statement.bindInt64 (column + 1, (juce::int64) value, error);
            }

            ASSERT_TRUE (statement.execute (error)) << error;
        }

        // Leaving texts null reads each row without sharing; passing one lets the rows of this
        // read share their repeated texts and kept JSON. Ordering by rowid gives insertion order,
        // so a test can address its rows by index.
        std::vector<SolvaranLibrary::Track> readAll (const KeyProfile& profile, StoredJsonReading reading = StoredJsonReading::read,
                                                     SolvaranLibrary::ListingTexts* texts = nullptr)
        {
            std::vector<SolvaranLibrary::Track> tracks;
            PluginSQLiteStatement statement (db, "select * from rows order by rowid", error);
            EXPECT_NE (statement.statement, nullptr) << error;

            // 100 is SQLite's SQLITE_ROW. Any other result ends the loop, so a read that stopped
            // early shows up in the track count.
            while (statement.step() == 100)
            {
                // A new Track for each row keeps values of the row before from showing through
                // where a column is NULL.
                SolvaranLibrary::Track track;
                readTrackRow (track, statement, profile, reading, texts);
                tracks.push_back (std::move (track));
            }

            return tracks;
        }
    };

    // Builds a level analysis with its levels in rising order, -25, -20 and -15 dB, and checks
    // that it is valid before writing it. A test that reads it back as invalid then points to the
    // reading and not to this input. The measurement count of 10 differs from the 0 of an empty
    // analysis.
    juce::String levelJson()
    {
        WeightedLevelAnalysis level;
        level.windowSeconds = 0.4;
        level.hopSeconds = 0.1;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        level.lowerPercentileLevelDb = -25.0;
        level.distributionLevelDb = -20.0;
        level.upperPercentileLevelDb = -15.0;
        level.integratedLufs = -18.0;
        level.momentaryMeasurementCount = 10;
        EXPECT_TRUE (isValidLevelAnalysis (level));
        return juce::JSON::toString (levelAnalysisToJson (level));
    }

    juce::String completeEvidenceJson()
    {
        // Twelve equal values of 1/96 give a flat profile that sums to 0.125. The tests need
        // evidence that counts as complete, not one that points to a certain key.
        std::array<double, 12> even {};
        even.fill (1.0 / 96);
        return juce::JSON::toString (keyAnalysisToJson (solvaran::test::makeChromaEvidence (even, even, 8, 4.0, 4.0)));
    }
}

TEST (TrackRow, ColumnsLandInTheirFieldsWithTheListingProfile)
{
    RowFixture fixture;
    // Neighbouring columns of the same type hold different values, such as 90 and 87 for the two
    // accuracies, so swapped columns would be noticed. The 64-bit casts are there because the
    // times in milliseconds exceed the range of an int.
    fixture.insert ({
        { 0, "/m/a.wav" }, { 1, "pid-1" }, { 2, "a.wav" }, { 3, "/m" }, { 4, ".wav" }, { 5, 1234 },
        { 6, (juce::int64) 1700000000000 }, { 7, "abc" }, { 8, (juce::int64) 1700000001000 }, { 9, "ok" }, { 10, "" }, { 11, 44100.0 },
        { 12, 2 }, { 13, 441000 }, { 14, 10.0 },
        { 15, "{\"version\": 1, \"artist\": \"  Some   One \", \"title\": \"Song\", \"providerIds\": {\"beatport\": \"42\"}}" },
        { 16, completeEvidenceJson() }, { 17, levelJson() }, { 18, 128.0 }, { 19, 90 },
        { 20, "Am aeolian->C ionian" }, { 21, "08A->08B" }, { 22, "A" }, { 23, "aeolian" }, { 24, 0 }, { 25, 87 },
        { 26, "Am aeolian" }, { 27, "08A" }, { 28, "C ionian" }, { 29, "08B" },
        { 30, "g1" }, { 31, "Warm-up" }, { 32, 4 }, { 33, 126.5 },
    });

    // The profile is an argument of the read, not a column: the id "iso226-2023@83" expected below
    // is built from these two values.
    const KeyProfile listing { KeyContourType::iso226_2023, 83.0 };
    const auto tracks = fixture.readAll (listing);
    ASSERT_EQ (tracks.size(), 1u);
    const auto& t = tracks[0];

    EXPECT_EQ (t.path, "/m/a.wav");
    EXPECT_EQ (t.portableId, "pid-1");
    EXPECT_EQ (t.fileName, "a.wav");
    EXPECT_EQ (t.parentPath, "/m");
    EXPECT_EQ (t.extension, ".wav");
    EXPECT_EQ (t.fileSize, 1234);
    EXPECT_EQ (t.modifiedTimeMs, 1700000000000);
    EXPECT_EQ (t.contentHash, "abc");
    EXPECT_EQ (t.scannedTimeMs, 1700000001000);
    EXPECT_EQ (t.status, "ok");
    EXPECT_EQ (t.sampleRate, 44100.0);
    EXPECT_EQ (t.numChannels, 2);
    EXPECT_EQ (t.lengthInSamples, 441000);
    EXPECT_EQ (t.durationSeconds, 10.0);
    // The stored artist has spaces at both ends and three in the middle; reading the identity
    // trims the ends and reduces the run to one.
    EXPECT_EQ (t.identity.artist, "Some One");
    EXPECT_EQ (t.identity.providerId ("beatport"), "42");
    EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (t.keyAnalysis));
    EXPECT_TRUE (isValidLevelAnalysis (t.levelAnalysis));
    // The 10 written by levelJson proves that the stored analysis arrived, not merely a valid one.
    EXPECT_EQ (t.levelAnalysis.momentaryMeasurementCount, 10);
    EXPECT_EQ (t.bpm, 128.0);
    EXPECT_EQ (t.bpmAccuracyPercent, 90);
    EXPECT_EQ (t.key, "Am aeolian->C ionian");
    EXPECT_EQ (t.keycode, "08A->08B");
    EXPECT_EQ (t.keyRoot, "A");
    EXPECT_EQ (t.keyMode, "aeolian");
    // 0 is a real root here, that of A, which is why a missing root has to read as -1 and not as
    // 0.
    EXPECT_EQ (t.keyRootValue, 0);
    EXPECT_EQ (t.keyAccuracyPercent, 87);
    EXPECT_EQ (t.startKey, "Am aeolian");
    EXPECT_EQ (t.endKeycode, "08B");
    EXPECT_EQ (keyProfileId (t.activeKeyProfile), "iso226-2023@83");
    EXPECT_EQ (t.groupId, "g1");
    EXPECT_EQ (t.group, "Warm-up");
    EXPECT_EQ (t.personalRating, 4);
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE (t.bpmOverride.has_value());
    EXPECT_EQ (*t.bpmOverride, 126.5);
}

TEST (TrackRow, ListingWithoutKeyEvidenceReadsEverythingElse)
{
    RowFixture fixture;
    fixture.insert ({ { 0, "/m/a.wav" }, { 15, "{\"version\": 1, \"artist\": \"One\"}" }, { 16, completeEvidenceJson() },
                      { 17, levelJson() }, { 18, 128.0 }, { 20, "Am aeolian" }, { 21, "08A" } });

    // The same stored row is read in both modes. The first read proves that the evidence in it is
    // complete, so its absence from the second is due to the mode alone.
    const auto with = fixture.readAll (KeyProfile {});
    const auto without = fixture.readAll (KeyProfile {}, StoredJsonReading::readWithoutEvidence);
    ASSERT_EQ (without.size(), 1u);
    EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (with[0].keyAnalysis));
    EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (without[0].keyAnalysis));
    EXPECT_EQ (without[0].identity.artist, "One");
    EXPECT_TRUE (isValidLevelAnalysis (without[0].levelAnalysis));
    EXPECT_EQ (without[0].key, "Am aeolian");
    EXPECT_EQ (without[0].bpm, 128.0);
}

TEST (TrackRow, BadJsonMissingJoinsAndOutOfRangeValuesFallBackToDefaults)
{
    RowFixture fixture;
    // Identity of an unsupported version, evidence that is not JSON, no key row, no rating.
    fixture.insert ({ { 0, "/m/a.wav" }, { 15, "{}" }, { 16, "not json" }, { 17, "[1" }, { 18, 120.0 } });
    // Ratings and tempo corrections are handled differently outside their range: a rating moves to
    // the nearest bound, a correction is dropped. Rows b and c lie just outside 40 to 300 BPM,
    // rows d and e exactly on the bounds.
    fixture.insert ({ { 0, "/m/b.wav" }, { 32, 7 }, { 33, 39.9 } });
    fixture.insert ({ { 0, "/m/c.wav" }, { 32, -3 }, { 33, 300.1 } });
    fixture.insert ({ { 0, "/m/d.wav" }, { 33, 40.0 } });
    fixture.insert ({ { 0, "/m/e.wav" }, { 33, 300.0 }, { 24, 5 }, { 25, 60 } });  // numbers without texts
    // A foreign or damaged library: nesting that overflowed the parser's stack.
    fixture.insert ({ { 0, "/m/f.wav" }, { 15, juce::String::repeatedString ("[", 1000000) }, { 16, juce::String::repeatedString ("{\"a\":", 1000000) } });
    // Digit runs that overflowed the framework's number reader, and a member flood.
    fixture.insert ({ { 0, "/m/g.wav" }, { 15, "{\"version\":1,\"artist\":\"A\",\"n\":1234567890123456789012}" },
                      { 16, "{\"format\":\"zov-solvaran-key-analysis\",\"version\":1e999999999}" },
                      { 17, "{\"status\":1" + juce::String::repeatedString (",\"k\":0", 20000) + "}" } });

    // Seven rows went in, a to g, and seven have to come out: bad content costs a row its fields,
    // not its place in the listing.
    const auto tracks = fixture.readAll (KeyProfile {});
    ASSERT_EQ (tracks.size(), 7u);

    // Kept unparsed and read later, the same rows come out the same.
    auto deferred = fixture.readAll (KeyProfile {}, StoredJsonReading::deferred);
    ASSERT_EQ (deferred.size(), tracks.size());

    for (size_t i = 0; i < deferred.size(); ++i)
    {
        // Parses the JSON kept with the row and clears the deferred state, which the next check
        // confirms. Only after this can the fields be compared with those of the direct read.
        resolveDeferredTrackFields (deferred[i]);
        EXPECT_FALSE (deferred[i].hasDeferredFields());
        EXPECT_EQ (deferred[i].identity.artist, tracks[i].identity.artist) << tracks[i].path;
        EXPECT_EQ (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (deferred[i].keyAnalysis),
                   SolvaranDetector::KeyAnalysis::hasCompleteEvidence (tracks[i].keyAnalysis)) << tracks[i].path;
        EXPECT_EQ (deferred[i].levelAnalysis.momentaryMeasurementCount, tracks[i].levelAnalysis.momentaryMeasurementCount);
        EXPECT_EQ (deferred[i].key, tracks[i].key) << tracks[i].path;
    }

    // Indexes 5 and 6 are rows f and g. Row g's identity holds a usable artist "A" before the long
    // number, yet the expected artist is empty: a JSON text that is refused is refused as a whole.
    for (const auto* hostile : { &tracks[5], &tracks[6] })
    {
        EXPECT_TRUE (hostile->identity.artist.isEmpty()) << hostile->path;
        EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (hostile->keyAnalysis)) << hostile->path;
        EXPECT_EQ (hostile->levelAnalysis.momentaryMeasurementCount, 0) << hostile->path;
    }

    const auto& a = tracks[0];
    EXPECT_EQ (a.path, "/m/a.wav");
    EXPECT_EQ (a.bpm, 120.0);
    EXPECT_TRUE (a.identity.artist.isEmpty());
    EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (a.keyAnalysis));
    EXPECT_EQ (a.levelAnalysis.momentaryMeasurementCount, 0);
    EXPECT_TRUE (a.key.isEmpty());
    // The key columns are NULL, so the number fields read as -1, which cannot be mistaken for a
    // root of 0 or an accuracy of 0 percent.
    EXPECT_EQ (a.keyRootValue, -1);
    EXPECT_EQ (a.keyAccuracyPercent, -1);
    EXPECT_EQ (a.personalRating, 0);            // NULL rating
    EXPECT_FALSE (a.bpmOverride.has_value());   // NULL correction
    EXPECT_EQ (a.bpmAccuracyPercent, -1);

    // 7 is limited to 5, and in the row after it -3 is raised to 0, the same value an unrated
    // track has.
    EXPECT_EQ (tracks[1].personalRating, 5);
    EXPECT_FALSE (tracks[1].bpmOverride.has_value());
    EXPECT_EQ (tracks[2].personalRating, 0);
    EXPECT_FALSE (tracks[2].bpmOverride.has_value());
    // Both bounds are accepted. The fallback 0.0 makes a missing correction fail the comparison
    // instead of reading an empty optional.
    EXPECT_EQ (tracks[3].bpmOverride.value_or (0.0), 40.0);
    EXPECT_EQ (tracks[4].bpmOverride.value_or (0.0), 300.0);
    // The row stored 5 and 60, but without key texts the numbers have no key to describe and are
    // ignored.
    EXPECT_EQ (tracks[4].keyRootValue, -1);
    EXPECT_EQ (tracks[4].keyAccuracyPercent, -1);
}

// Evidence values below 0.001 are written with long fractions ("0.00009052854655650392"); the
// listing refused them as outside JSON and lost the whole evidence, so no key model but the
// stored one could be shown for a scanned track.
TEST (TrackRow, EvidenceWithSmallValuesIsReadBackComplete)
{
    std::array<double, 12> faint {};
    faint.fill (9.052854655650392e-05);
    // One strong value among eleven faint ones, so the evidence mixes a short fraction with long
    // ones.
    faint[0] = 0.25;
    const auto json = juce::JSON::toString (keyAnalysisToJson (solvaran::test::makeChromaEvidence (faint, faint, 8, 4.0, 4.0)));
    // Makes sure the writer really produced the long plain fraction; in another notation the test
    // would pass without touching the case it is for. The last digit is left out of the text
    // searched for.
    ASSERT_TRUE (json.contains ("0.0000905285465565039")) << json.substring (0, 400);

    RowFixture fixture;
    fixture.insert ({ { 0, "/m/a.wav" }, { 16, json } });
    const auto tracks = fixture.readAll ({});
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (tracks[0].keyAnalysis));
}

// A listing shares the texts that repeat across its rows and keeps unread JSON in blocks its rows
// share. Read that way, every row must come out as it does read alone, bytes that are not UTF-8,
// texts larger than a block, and rows resolved after the listing that read them is gone included.
TEST (TrackRow, SharedTextsAndKeptJsonReadAsEachRowAlone)
{
    RowFixture fixture;
    const auto evidence = completeEvidenceJson();

    // First a text larger than the first blocks, last stored bytes that are not UTF-8 (one with a
    // NUL inside).
    fixture.insert ({ { 0, "/m/big.wav" }, { 15, "{\"version\": 1, \"artist\": \"" + juce::String::repeatedString ("x", 100000) + "\"}" },
                      { 16, evidence } });

    // The remainders by 5, 3 and 4 repeat together after 60 rows, so 120 rows pass through each
    // combination of status, artist and group twice. Texts therefore recur both in neighbouring
    // rows and far apart.
    for (int i = 0; i < 120; ++i)
        fixture.insert ({ { 0, "/m/" + juce::String (i) + ".wav" }, { 3, "/m" }, { 4, ".wav" }, { 9, i % 5 == 0 ? "error" : "ok" },
                          { 15, "{\"version\": 1, \"artist\": \"A" + juce::String (i % 3) + "\"}" }, { 16, evidence },
                          { 17, levelJson() }, { 20, "Am aeolian" }, { 21, "08A" }, { 22, "A" }, { 23, "aeolian" },
                          { 30, "g" + juce::String (i % 4) }, { 31, "Group " + juce::String (i % 4) } });

    juce::String error;
    // insert binds text from a juce::String, so raw bytes go in as blob literals cast to text,
    // which SQLite stores without checking the encoding.
    ASSERT_TRUE (fixture.db.exec ("insert into rows (c0,c3,c4,c9,c15,c20,c31) values ('/m/bytes.wav',cast(x'2f6dff2f' as text),"
                                  "cast(x'2e77c3' as text),cast(x'6f6b006f6b' as text),cast(x'7b2276657273696f6e223a312c22617274697374223a2241ff227d' as text),"
                                  "cast(x'41ff' as text),cast(x'ff' as text))", error)) << error;

    const KeyProfile profile;

    for (const auto reading : { StoredJsonReading::read, StoredJsonReading::deferred, StoredJsonReading::deferredWithoutEvidence })
    {
        // The read without sharing is the reference for each mode.
        const auto alone = fixture.readAll (profile, reading);
        std::vector<SolvaranLibrary::Track> shared;

        {
            // This scope ends before a row is resolved, so the kept JSON has to stay valid after
            // the ListingTexts that the rows were read with is gone.
            SolvaranLibrary::ListingTexts texts;
            shared = fixture.readAll (profile, reading, &texts);
        }

        ASSERT_EQ (shared.size(), alone.size());
        // One large row, 120 repeating rows and the row of raw bytes.
        ASSERT_EQ (shared.size(), 122u);

        for (size_t i = 0; i < shared.size(); ++i)
        {
            // Copies are resolved, so the rows in shared stay unresolved for the check after the
            // loop.
            auto a = alone[i];
            auto s = shared[i];
            // Compared before resolving, which clears the state. The next line tells whether
            // evidence was kept, which the mode without evidence makes differ from the other JSON.
            EXPECT_EQ (s.hasDeferredFields(), a.hasDeferredFields()) << a.path;
            EXPECT_EQ (s.deferredKeyEvidenceJson.isNotEmpty(), a.deferredKeyEvidenceJson.isNotEmpty()) << a.path;
            resolveDeferredTrackFields (a);
            resolveDeferredTrackFields (s);

            for (const auto& [x, y] : { std::pair { &s.parentPath, &a.parentPath }, { &s.extension, &a.extension },
                                        { &s.status, &a.status }, { &s.groupId, &a.groupId }, { &s.group, &a.group },
                                        { &s.key, &a.key }, { &s.keycode, &a.keycode }, { &s.keyRoot, &a.keyRoot },
                                        { &s.keyMode, &a.keyMode }, { &s.identity.artist, &a.identity.artist } })
                EXPECT_EQ (*x, *y) << a.path;

            // Comparing the JSON written from both analyses covers each value the writer puts out,
            // without listing the fields here.
            EXPECT_EQ (juce::JSON::toString (keyAnalysisToJson (s.keyAnalysis)), juce::JSON::toString (keyAnalysisToJson (a.keyAnalysis)));
            EXPECT_EQ (s.levelAnalysis.momentaryMeasurementCount, a.levelAnalysis.momentaryMeasurementCount) << a.path;
        }

        // Index 0 is the large row, so index 1 is the loop's i = 0 with artist "A0", and index 121
        // is the row of raw bytes.
        auto first = shared[1];
        resolveDeferredTrackFields (first);
        EXPECT_EQ (first.identity.artist, "A0");
        EXPECT_EQ (shared[121].status, "ok");
        // The byte that is not valid UTF-8 is expected as the replacement character U+FFFD.
        EXPECT_EQ (shared[121].parentPath, juce::String (juce::CharPointer_UTF8 ("/m\xef\xbf\xbd/")));
    }

    // A move leaves the source without kept JSON; a copy shares it.
    auto kept = fixture.readAll (profile, StoredJsonReading::deferred);
    // The copy has to be taken before the move empties kept[2]. That row is the loop's i = 1,
    // hence the artist "A1".
    auto copy = kept[2];
    auto moved = std::move (kept[2]);
    // Looks at the moved-from track on purpose: it has to report nothing left to resolve, while
    // the copy still holds its JSON.
    EXPECT_FALSE (kept[2].hasDeferredFields());
    EXPECT_TRUE (copy.hasDeferredFields());
    // The moved track is resolved first; the copy must still read its artist afterwards, so
    // resolving one may not use up the text they share.
    resolveDeferredTrackFields (moved);
    resolveDeferredTrackFields (copy);
    EXPECT_EQ (moved.identity.artist, "A1");
    EXPECT_EQ (copy.identity.artist, "A1");
}
