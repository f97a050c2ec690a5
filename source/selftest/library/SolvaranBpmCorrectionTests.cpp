/*
 * Exercises manual tempo corrections, singly and in batches, and the octave fitting of a tempo
 * into a range. Corrections are stored by content hash, apart from the detected BPM, and the tests
 * follow that rule through rescans, changed audio, removal, reimport and reset. Each database test
 * builds its own file from synthetic tracks, writes through the library calls and reads the
 * outcome back with a query. The steps within a test build on each other, so their order matters.
 * Range fitting needs no database and is checked on plain numbers.
 */
#include "selftest/SolvaranTest.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/search/SolvaranBpmRangeFit.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "mix/planner/SolvaranTrackAdmission.h"
#include "model/mix/SolvaranMixTrackKeys.h"

namespace
{
    // Gives a hash-shaped string of 64 equal characters, such as 64 ones for 1. The digit must be
    // from 0 to 9, since a two-digit number would double the length.
    juce::String contentHashOfDigit (int digit)
    {
        return juce::String::repeatedString (juce::String (digit), 64);
    }
}

void SolvaranTest::runManualBPMCorrectionsTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-solvaran-library-bpm-overrides.sqlite");
    // h1 and h3 belong to the two starting tracks, while h2 is kept back to stand for changed
    // audio later on.
    const auto h1 = contentHashOfDigit (1), h2 = contentHashOfDigit (2), h3 = contentHashOfDigit (3);
    deleteTestDatabase (database);

    auto corrected = makeSyntheticTrack (folder.getChildFile ("bpm-corrected.wav"), 64.0);
    corrected.contentHash = h1;
    auto other = makeSyntheticTrack (folder.getChildFile ("bpm-other.wav"), 100.0);
    other.contentHash = h3;

    auto write = SolvaranLibrary::upsertTracks (database, { corrected, other });
    PluginTests::expect (write.succeeded(), "manual BPM correction setup failed: " + write.error);

    // A library of the first schema version, before corrections had a table.
    juce::String error;
    // The index goes before its table because SQLite removes a table's indexes with it, and
    // dropping the index afterwards would fail.
    PluginTests::expect (execOnDatabase (database, { "drop index track_bpm_overrides_bpm_index", "drop table track_bpm_overrides",
                                                     "pragma user_version = 1" }, error),
                         "expected a schema-version-one BPM migration fixture: " + error);

    auto query = makeLibraryTestQuery (database);
    // The corrections table does not exist at this point, so the query has to list both tracks
    // without it.
    auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 2, "schema-version-one BPM migration failed: " + listing.error);

    // Listings never change a file: the upgrade waits for the first write.
    PluginTests::expect (readDatabaseInteger (database, "pragma user_version", error) == 1,
                         "expected listing a schema-version-one Library to leave it as it was: " + error);

    // The first write to the old database, so it has to upgrade the schema as well as store the
    // correction.
    const auto accepted = SolvaranLibrary::setBpmOverride (database, h1, 128.0);
    PluginTests::expect (readDatabaseInteger (database, "pragma user_version", error) == 2,
                         "expected the existing Library to migrate to schema version 2: " + error);
    // A tempo of 20 is out of range, whereas 0 is accepted further down as the request to clear a
    // correction.
    const auto tooSlow = SolvaranLibrary::setBpmOverride (database, h1, 20.0);
    const auto notAHash = SolvaranLibrary::setBpmOverride (database, "not-a-content-hash", 128.0);
    PluginTests::expect (accepted.succeeded(), "manual BPM correction failed: " + accepted.error);
    PluginTests::expect (! tooSlow.succeeded() && ! notAHash.succeeded(),
                         "expected invalid manual BPM corrections and content identities to be rejected");

    query.sortKey = SolvaranLibrary::SortKey::bpm;

    // The corrected track is found by its exact path.
    auto listCorrected = [&]
    {
        // Refills the shared listing, and the returned pointer points into it. Each call therefore
        // invalidates the pointer from the call before, so found must be reassigned every time.
        listing = SolvaranLibrary::queryTracks (query);

        for (const auto& track : listing.tracks)
            if (track.path == corrected.path)
                return &track;

        // The cast is needed because a lambda with a deduced return type must return the same type
        // from each return statement.
        return static_cast<const SolvaranLibrary::Track*> (nullptr);
    };

    auto* found = listCorrected();
    // The order tells the two values apart: by detected BPM the corrected track (64) would come
    // before the other (100), but by its correction (128) it comes after.
    PluginTests::expect (librarySucceeded (listing) && listing.tracks.size() == 2 && listing.tracks.front().path == other.path,
                         "expected BPM sorting to use the manually corrected value");
    PluginTests::expect (found != nullptr && found->bpm == 64.0 && found->hasBpmOverride() && *found->bpmOverride == 128.0,
                         "expected detected BPM evidence to remain separate from the used BPM");

    if (found != nullptr)
    {
        // With no BPM adjustment and no half or double time, only the corrected 128 is admitted at 128.
        SolvaranMixPlanner::Strategy strategy;
        strategy.transitionProfile = SolvaranTransitionProfile::makeGeneralPurpose();
        // The pitch shift that results from this fit is handed on to the key filter below, so
        // tempo has to be admitted first.
        const auto fit = admitTrackBpm (strategy, found->effectiveBpm(), 128.0);
        PluginTests::expect (found->isEligible (SolvaranLibrary::Track::Availability::available, true) && fit.fitted
                                 && SolvaranMixPlanner::matchesKeyFilter (*found, strategy, fit.pitchShiftSemitones),
                             "expected Mix planning to use the corrected BPM");
    }

    // Same path and same hash with a new detected value, as when unchanged audio is analysed
    // again. The correction stays because it hangs on the hash.
    corrected.bpm = 65.0;
    write = SolvaranLibrary::upsertTracks (database, { corrected });
    found = listCorrected();
    PluginTests::expect (write.succeeded() && found != nullptr && found->bpm == 65.0 && found->hasBpmOverride() && *found->bpmOverride == 128.0,
                         "expected a rescan of unchanged content to retain the manual BPM correction while refreshing detection evidence");

    // The path stays but the hash becomes h2, which has no correction, so the detected 66 applies.
    // The entry for h1 remains stored.
    corrected.bpm = 66.0;
    corrected.contentHash = h2;
    write = SolvaranLibrary::upsertTracks (database, { corrected });
    found = listCorrected();
    PluginTests::expect (write.succeeded() && found != nullptr && ! found->hasBpmOverride() && found->bpm == 66.0,
                         "expected changed file content to stop applying a stale BPM correction");

    // The track returns with hash h1 and picks up the 128 stored at the start. That entry has now
    // outlived both a change of content and the deletion of the track row.
    const auto removed = SolvaranLibrary::deleteTrack (database, { corrected.path });
    corrected.bpm = 70.0;
    corrected.contentHash = h1;
    write = SolvaranLibrary::upsertTracks (database, { corrected });
    found = listCorrected();
    PluginTests::expect (removed.succeeded() && write.succeeded() && found != nullptr && found->effectiveBpm() == 128.0,
                         "expected a content-addressed BPM correction to survive removal and reimport of unchanged audio");

    // Zero clears the correction. The value that comes back is 70, from the latest import, not the
    // 64 detected first.
    write = SolvaranLibrary::setBpmOverride (database, h1, 0.0);
    found = listCorrected();
    PluginTests::expect (write.succeeded() && found != nullptr && ! found->hasBpmOverride() && found->bpm == 70.0,
                         "expected resetting a correction to restore the latest detected BPM");

    deleteTestDatabase (database);
}

void SolvaranTest::runBatchBpmOverrideTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-solvaran-library-bpm-batch.sqlite");
    deleteTestDatabase (database);

    std::vector<SolvaranLibrary::Track> tracks;

    for (int i = 0; i < 3; ++i)
    {
        // The tracks get 128, 128 and 100 BPM, so a search for 128 selects the first two and
        // leaves the third as an untouched control.
        tracks.push_back (makeSyntheticTrack (folder.getChildFile ("batch-bpm-" + juce::String (i) + ".wav"), i < 2 ? 128.0 : 100.0));
        tracks.back().contentHash = contentHashOfDigit (i + 1);
    }

    auto write = SolvaranLibrary::upsertTracks (database, tracks);
    PluginTests::expect (write.succeeded(), "expected batch BPM fixtures to save");

    auto query = makeLibraryTestQuery (database);
    query.searchText = "bpm:128";
    auto listing = SolvaranLibrary::queryCatalog (query);

    std::vector<SolvaranLibrary::BpmCorrection> batch;

    // Takes hashes and tempos from the search result, as an edit of selected rows would, and asks
    // for 64 on each.
    for (const auto& track : listing.tracks)
        batch.push_back ({ track.contentHash, track.effectiveBpm() / 2.0 });

    write = SolvaranLibrary::setBpmOverrides (database, batch);
    PluginTests::expect (write.succeeded() && write.count == 2, "expected one batch to halve all selected BPMs");

    // The search goes by the corrected tempo, so tracks now at 64 no longer match 128 although
    // that is still their detected value.
    listing = SolvaranLibrary::queryCatalog (query);
    PluginTests::expect (listing.tracks.empty(), "expected corrected tracks to leave the original BPM search");

    query.searchText = "bpm:64";
    // Runs the search for 64 afresh on each call. After a refused batch it must still find two
    // tracks; a partly applied batch would leave fewer.
    auto halvedTrackCount = [&]
    {
        return (int) SolvaranLibrary::queryTracks (query).tracks.size();
    };

    listing = SolvaranLibrary::queryTracks (query);
    bool evidenceKept = listing.tracks.size() == 2;

    for (const auto& track : listing.tracks)
        evidenceKept = evidenceKept && track.bpm == 128.0 && track.hasBpmOverride() && *track.bpmOverride == 64.0;

    PluginTests::expect (evidenceKept, "expected the batch to preserve detector evidence");

    // Different values per track show that a batch is not limited to one shared tempo. The next
    // write puts both back to 64, the baseline for the refusals that follow.
    batch[0].bpm = 75.0;
    batch[1].bpm = 90.0;
    PluginTests::expect (SolvaranLibrary::setBpmOverrides (database, batch).succeeded(), "expected a batch to support different corrected tempos");

    batch[0].bpm = batch[1].bpm = 64.0;
    PluginTests::expect (SolvaranLibrary::setBpmOverrides (database, batch).succeeded(), "expected a fixed BPM batch to replace existing corrections");

    // Each refused batch must leave the two corrections of 64 in place.
    batch[0].bpm = 128.0;
    // The first entry is valid and only this one is out of range. If the first were kept, the
    // search for 64 would find one track instead of two.
    batch[1].bpm = 301.0;
    write = SolvaranLibrary::setBpmOverrides (database, batch);
    PluginTests::expect (! write.succeeded() && write.count == 0 && halvedTrackCount() == 2,
                         "expected an invalid batch to roll back every correction");

    // Saved because the next line replaces the whole entry, hash included.
    const auto h2 = batch[1].contentHash;
    batch[1] = { {}, 128.0 };
    write = SolvaranLibrary::setBpmOverrides (database, batch);
    PluginTests::expect (! write.succeeded() && halvedTrackCount() == 2, "expected a missing content identity to roll back the batch");

    // With the hash restored both entries are valid again, so cancellation is the only reason left
    // for the next batch to stop.
    batch[1].contentHash = h2;
    int done = 0;
    SolvaranLibrary::Operation cancelAfterFirst;
    // The two callbacks share done by reference. Progress sets it once an item has been written,
    // and only then does the cancel check return true, so the stop comes in the middle of the
    // batch.
    cancelAfterFirst.progress = [&done] (int itemsDone, int) { done = itemsDone; };
    cancelAfterFirst.shouldCancel = [&done] { return done > 0; };
    write = SolvaranLibrary::setBpmOverrides (database, batch, cancelAfterFirst);
    PluginTests::expect (write.canceled && write.count == 0 && halvedTrackCount() == 2,
                         "expected cancellation after the first write to roll back the batch");

    const auto h1 = batch[0].contentHash;
    // One hash with two different tempos has no single right answer, so the batch must fail as a
    // whole. The same hash given twice with equal tempos, as below, is accepted.
    write = SolvaranLibrary::setBpmOverrides (database, { { h1, 128.0 }, { h1, 64.0 } });
    PluginTests::expect (! write.succeeded() && halvedTrackCount() == 2,
                         "expected conflicting edits to identical audio to roll back instead of choosing a value by row order");

    write = SolvaranLibrary::setBpmOverrides (database, { { h1, 64.0 }, { h1, 64.0 } });
    PluginTests::expect (write.succeeded(), "expected identical audio copies to accept a shared correction");

    // Zero for both hashes clears their corrections in a single batch.
    batch[0].bpm = batch[1].bpm = 0.0;
    PluginTests::expect (SolvaranLibrary::setBpmOverrides (database, batch).succeeded(), "expected reset to remove all selected corrections");

    query.searchText.clear();
    listing = SolvaranLibrary::queryTracks (query);
    bool restored = listing.tracks.size() == 3;
    // Compared by position, so the query must return the tracks in the order they were created.
    const double detected[] { 128.0, 128.0, 100.0 };

    // Testing restored in the loop condition prevents indexing into a listing that does not hold
    // three tracks, and ends the loop at the first mismatch.
    for (size_t i = 0; restored && i < 3; ++i)
        restored = listing.tracks[i].effectiveBpm() == detected[i] && ! listing.tracks[i].hasBpmOverride();

    PluginTests::expect (restored, "expected reset to restore detector BPMs and leave unselected tracks untouched");

    deleteTestDatabase (database);
}

void SolvaranTest::runBPMRangeFittingTest()
{
    // Exact comparison is fine here because doubling or halving these values loses nothing in
    // binary floating point.
    auto fitsTo = [] (double bpm, double lowest, double highest, double expected)
    {
        const auto fitted = fitBpmIntoRange (bpm, lowest, highest);
        return fitted.has_value() && *fitted == expected;
    };

    PluginTests::expect (fitsTo (85.0, 160.0, 200.0, 170.0), "expected a half-time detection to double into a hardcore range");
    // 50 goes to 100 and then to 200, which equals the upper limit and must still count as inside.
    PluginTests::expect (fitsTo (50.0, 150.0, 200.0, 200.0), "expected a quarter-time detection to double twice onto the inclusive maximum");
    PluginTests::expect (fitsTo (256.0, 120.0, 140.0, 128.0), "expected a double-time BPM to halve into the range");
    // 180 would also fit, but a tempo already in range needs no move.
    PluginTests::expect (fitsTo (90.0, 80.0, 180.0, 90.0), "expected BPMs already in range to stay put even when another octave also fits");
    // Both 80 and 160 lie in the range; 80 is one doubling away and 160 two, so 80 wins.
    PluginTests::expect (fitsTo (40.0, 70.0, 170.0, 80.0), "expected fitting to move by the fewest octaves when several fit");
    // The neighbours of 100 are 50 and 200, on either side of 110 to 120. A range whose top is
    // less than twice its bottom can be missed like this.
    PluginTests::expect (! fitBpmIntoRange (100.0, 110.0, 120.0).has_value(),
                         "expected a BPM with no octave inside a narrow range to report no fit");
    // Zero stays zero and a negative tempo stays negative however often it is doubled, so neither
    // can reach a positive range. A range with its limits swapped contains nothing.
    PluginTests::expect (! fitBpmIntoRange (0.0, 70.0, 140.0).has_value() && ! fitBpmIntoRange (-120.0, 70.0, 140.0).has_value()
                             && ! fitBpmIntoRange (120.0, 140.0, 100.0).has_value(),
                         "expected missing BPMs and inverted ranges to report no fit");
}
