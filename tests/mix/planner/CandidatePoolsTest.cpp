/*
 * Checks which library tracks the planner lets into its candidate table, and which of those it
 * then offers at each position. The first test runs one small library through a series of edited
 * requests and compares the surviving rows as a string of file names. The second builds the rows
 * once and passes them with the same request to the count and per-position queries, so those
 * answers depend on the slots and exclusions set beforehand. It ends with the helpers that keep
 * path lists free of duplicates.
 */
#include <gtest/gtest.h>

#include "PlannerFixtures.h"

#include <functional>

namespace
{
    using namespace SolvaranMixPlanner;
    using plannerFixtures::lockedSlot;

    // Rows hold an index into the request's tracks rather than a path, so they must be read with
    // the request they were built from. Row order is kept, so a comparison also checks the order.
    juce::String rowNames (const Request& request, const std::vector<CandidateRow>& rows)
    {
        juce::StringArray names;
        for (const auto& row : rows)
            names.add (juce::File (request.tracks()[(size_t) row.trackIndex].path).getFileNameWithoutExtension());

        return names.joinIntoString (",");
    }
}

TEST (CandidatePools, TheCandidateTableAppliesFiltersInOrder)
{
    auto tracks = std::make_shared<std::vector<SolvaranLibrary::Track>>();
    // The third entry repeats the first path in another key, so a may appear only once. The last
    // has tempo 0, which counts as missing.
    for (const auto& spec : std::vector<plannerFixtures::TrackSpec> {
             { "/m/a.wav", "C ionian", "", 128 }, { "/m/b.wav", "C ionian", "F ionian", 128 }, { "/m/a.wav", "G ionian", "", 128 },
             { "/m/c.wav", "Db ionian", "", 121 }, { "/m/d.wav", "C locrian", "", 128 }, { "/m/e.wav", "C ionian", "", 0 } })
        tracks->push_back (plannerFixtures::makeTrack (spec));

    (*tracks)[0].groupId = "g1";
    (*tracks)[1].groupId = "g2";

    // An empty edit leaves the request at its defaults; calling an empty std::function would
    // throw, so the loop tests it first.
    struct Case { const char* what; std::function<void (Request&)> edit; const char* rows; };
    // With only bit 3 allowed, a stays but b goes, though both start in C, because b ends in F.
    const Case cases[] = {
        { "duplicates, locrian and a missing tempo are dropped", {}, "a,b,c" },
        { "tempo ignored keeps the track without one", [] (Request& r) { r.strategy.bpmStrategy = BpmStrategy::none; }, "a,b,c,e" },
        { "the group filter", [] (Request& r) { r.groupIds = { "g2" }; }, "b" },
        { "a locked track passes the group filter", [] (Request& r) { r.groupIds = { "g2" }; r.slots = { lockedSlot ("/m/a.wav") }; }, "a,b" },
        { "the source playlist", [] (Request& r) { r.sourcePlaylistPaths = { "/m/c.wav" }; }, "c" },
        { "require-stable", [] (Request& r) { r.keyChangePolicy = KeyChangePolicy::requireStable; }, "a,c" },
        { "require-stable spares a locked track", [] (Request& r) { r.keyChangePolicy = KeyChangePolicy::requireStable; r.slots = { lockedSlot ("/m/b.wav") }; }, "a,b,c" },
        { "require-changing", [] (Request& r) { r.keyChangePolicy = KeyChangePolicy::requireChanging; }, "b" },
        { "disallowed roots", [] (Request& r) { r.strategy.allowedRoots = 1 << 3; }, "a" },
        { "pitch shift without a Mix BPM keeps unshifted keys for later", [] (Request& r)
            { r.strategy.bpmStrategy = BpmStrategy::pitchShift; r.strategy.allowedRoots = 1 << 3; }, "a,b,c" },
        { "a Mix BPM admits by the fitted tempo", [] (Request& r) { r.hasMixBpm = true; r.mixBpm = 121; }, "c" },
    };

    for (const auto& c : cases)
    {
        // A fresh request per case keeps one edit from leaking into the next; the tracks are
        // shared.
        Request request (tracks);
        if (c.edit)
            c.edit (request);

        std::vector<CandidateRow> rows;
        ASSERT_TRUE (buildCandidateRows (request, rows));
        EXPECT_EQ (rowNames (request, rows), c.rows) << c.what;
    }
}

TEST (CandidatePools, PoolsCountsAndReferenceLists)
{
    Request request (plannerFixtures::makeLibrary ({ { "/m/a.wav", "C ionian", "", 128 }, { "/m/b.wav", "C ionian", "", 128 },
                                                      { "/m/c.wav", "C ionian", "", 128 } }));
    request.slots = { lockedSlot ("/m/a.wav"), {}, lockedSlot ("/m/a.wav") };
    request.slots[2].excludedPaths = { "/m/a.wav" };
    request.slots[1].excludedPaths = { "/m/b.wav" };
    request.excludedPaths = { "/m/zzz.wav" };

    std::vector<CandidateRow> rows;
    ASSERT_TRUE (buildCandidateRows (request, rows));
    // Three rows plus one for the second lock on a; b still counts, although slot 1 excludes it.
    EXPECT_EQ (countAvailableTracks (request, rows), 4);              // a track locked twice fills both
    EXPECT_EQ (candidatesForPosition (request, rows, 0), std::vector<int> { 0 });
    EXPECT_EQ (candidatesForPosition (request, rows, 1), std::vector<int> { 2 });   // a is locked elsewhere, b excluded here
    EXPECT_EQ (candidatesForPosition (request, rows, 2), std::vector<int> { 0 });   // its own exclusion does not count
    // No slot exists here, so b is back, while a stays reserved by its locks.
    EXPECT_EQ (candidatesForPosition (request, rows, 5), (std::vector<int> { 1, 2 }));

    const auto others = otherSlotPathKeys (request, 1, 3);
    EXPECT_TRUE (others.contains ("/m/a.wav"));
    EXPECT_FALSE (others.contains (""));

    juce::StringArray list;
    EXPECT_TRUE (addUniqueTrackReference (list, "/m/a.wav"));
    EXPECT_FALSE (addUniqueTrackReference (list, "/m/a.wav"));
    EXPECT_FALSE (addUniqueTrackReference (list, ""));
    // Linux file names keep their case, so another spelling is another track.
    EXPECT_TRUE (addUniqueTrackReference (list, "/m/A.wav"));
    // Adding directly bypasses the uniqueness check, so the removal below must take out both
    // copies.
    list.add ("/m/a.wav");
    EXPECT_TRUE (removeTrackReference (list, "/m/a.wav"));
    EXPECT_EQ (list, juce::StringArray { "/m/A.wav" });
    EXPECT_FALSE (removeTrackReference (list, "/m/a.wav"));
    EXPECT_FALSE (removeTrackReference (list, ""));
}
