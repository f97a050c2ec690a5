#include <gtest/gtest.h>

#include "PlannerFixtures.h"
#include "mix/planner/SolvaranMixGenerator.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
    using namespace SolvaranMixPlanner;
    using plannerFixtures::lockedSlot;
    using plannerFixtures::makeLibrary;
    using plannerFixtures::pathsOf;

    // Five tracks whose only compatible order under Steady Harmony is a, b, c, d, e (each ends in
    // the key the next starts with), plus x, which fits nowhere.
    LibrarySnapshot chainLibrary()
    {
        return makeLibrary ({ { "/m/c.wav", "Db ionian", "D ionian", 128 }, { "/m/a.wav", "A ionian", "Bb ionian", 128 },
                              { "/m/e.wav", "Eb ionian", "E ionian", 128 }, { "/m/b.wav", "Bb ionian", "Db ionian", 128 },
                              { "/m/d.wav", "D ionian", "Eb ionian", 128 }, { "/m/x.wav", "Gb dorian", "G dorian", 128 } });
    }

    Request chainRequest (int count)
    {
        Request request (chainLibrary());
        request.targetTrackCount = count;
        request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        request.keyChangePolicy = KeyChangePolicy::allowEqually;
        return request;
    }

    template <typename Predicate>
    bool waitFor (Predicate done)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (done())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return false;
    }

    /** A library large enough that a generation runs for a while: twelve tracks in C ionian that
        chain in any order, and chains between other keys that can never join them. */
    LibrarySnapshot busyLibrary (int size)
    {
        static const char* const names[] = { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };
        static const char* const modes[] = { "ionian", "dorian", "phrygian", "lydian", "mixolydian", "aeolian" };
        auto tracks = std::make_shared<std::vector<SolvaranLibrary::Track>>();

        for (int i = 0; i < size; ++i)
        {
            const auto start = i < 12 ? juce::String ("C ionian") : juce::String (names[i % 12]) + " " + modes[i % 6];
            const auto end = i < 12 ? juce::String ("C ionian") : juce::String (names[(i + 3) % 12]) + " " + modes[(i + 1) % 6];
            const auto path = "/busy/t" + juce::String (i) + ".wav";
            tracks->push_back (plannerFixtures::makeTrack ({ path.toRawUTF8(), start.toRawUTF8(), end.toRawUTF8(), 128 }));
        }

        return tracks;
    }
}

TEST (Generation, PlacesLocksRolesExclusionsSourcesAndGems)
{
    struct Case
    {
        const char* what;
        int count;
        std::function<void (Request&)> edit;
        const char* route;                  // file names in Mix order; empty: expect the message
        const char* message;
    };

    const Case cases[] = {
        { "the only chain", 5, {}, "a,b,c,d,e", "" },
        { "a locked Intro and Closer stay at the ends", 3, [] (Request& r) { r.slots = { lockedSlot ("/m/b.wav", true), {}, lockedSlot ("/m/d.wav", false, true) }; }, "b,c,d", "" },
        { "a Closer in the middle moves to the last position", 3, [] (Request& r) { r.slots = { {}, lockedSlot ("/m/d.wav", false, true) }; }, "b,c,d", "" },
        { "excluded tracks are never used", 3, [] (Request& r) { r.excludedPaths = { "/m/a.wav", "/m/e.wav" }; }, "b,c,d", "" },
        { "a position exclusion moves the route", 3, [] (Request& r) { r.slots.resize (3); r.slots[0].excludedPaths = { "/m/a.wav", "/m/b.wav" }; }, "c,d,e", "" },
        { "the source playlist limits the candidates", 2, [] (Request& r) { r.sourcePlaylistPaths = { "/m/d.wav", "/m/e.wav" }; }, "d,e", "" },
        { "a locked track outside the playlist stays", 2, [] (Request& r) { r.sourcePlaylistPaths = { "/m/e.wav" }; r.slots = { lockedSlot ("/m/d.wav") }; }, "d,e", "" },
        { "a saved Gem joins keys the rules refuse", 2, [] (Request& r)
            {
                r.sourcePlaylistPaths = { "/m/x.wav", "/m/a.wav" };
                SolvaranLibrary::SavedGem gem;
                gem.sourcePath = "/m/x.wav";
                gem.destinationPath = "/m/a.wav";
                r.savedGems = { gem };
            }, "x,a", "" },
        { "without the Gem there is no route", 2, [] (Request& r) { r.sourcePlaylistPaths = { "/m/x.wav", "/m/a.wav" }; }, "",
          "No compatible route satisfies the current locks, exclusions, and transition rules" },
        { "a fixed lock that breaks the chain", 3, [] (Request& r) { r.slots = { lockedSlot ("/m/d.wav") }; }, "",
          "No compatible route satisfies the current locks, exclusions, and transition rules" },
        { "a movable lock slides as little as the chain allows", 3, [] (Request& r) { r.slots = { lockedSlot ("/m/d.wav") }; r.lockedSequencesMayMove = true; }, "c,d,e", "" },
        { "a shorter route when asked", 8, [] (Request& r) { r.keepShorterRoute = true; }, "a,b,c,d,e", "" },
        { "require-changing drops nothing here", 2, [] (Request& r) { r.keyChangePolicy = KeyChangePolicy::requireChanging; r.sourcePlaylistPaths = { "/m/a.wav", "/m/b.wav" }; }, "a,b", "" },
        { "require-stable drops every chain track", 2, [] (Request& r) { r.keyChangePolicy = KeyChangePolicy::requireStable; }, "",
          "No analyzed tracks with key and BPM satisfy the selected source and Mix filters" },
    };

    for (const auto& c : cases)
    {
        auto request = chainRequest (c.count);
        if (c.edit)
            c.edit (request);

        const auto result = generate (request);
        EXPECT_EQ (result.message, c.message) << c.what;
        EXPECT_EQ (pathsOf (result), c.route) << c.what;

        if (juce::String (c.route).isNotEmpty())
        {
            EXPECT_TRUE (Result::succeeded (result)) << c.what;
            EXPECT_EQ (result.provenOptimal, ! result.shortened) << c.what;
            EXPECT_EQ (result.mixBpm, 128.0) << c.what;
        }
    }
}

TEST (Generation, ResultDetailsOfMovesRolesGemsAndShortRoutes)
{
    auto moved = chainRequest (3);
    moved.slots = { lockedSlot ("/m/d.wav") };
    moved.lockedSequencesMayMove = true;
    const auto movedResult = generate (moved);
    ASSERT_EQ (movedResult.movedLockedSequences.size(), 1u);
    const auto& move = movedResult.movedLockedSequences[0];
    EXPECT_EQ (move.oldFirst, 0);
    EXPECT_EQ (move.oldEnd, 1);
    EXPECT_EQ (move.newFirst, 1);
    EXPECT_EQ (move.newEnd, 2);
    EXPECT_TRUE (movedResult.slots[1].locked);
    EXPECT_FALSE (movedResult.slots[0].locked);

    auto shorter = chainRequest (8);
    shorter.keepShorterRoute = true;
    const auto shortResult = generate (shorter);
    EXPECT_TRUE (shortResult.shortened);
    EXPECT_EQ (shortResult.requestedTrackCount, 8);
    EXPECT_EQ (shortResult.transitions.size(), 4u);

    auto gem = chainRequest (2);
    gem.sourcePlaylistPaths = { "/m/x.wav", "/m/a.wav" };
    SolvaranLibrary::SavedGem pair;
    pair.sourcePath = "/m/x.wav";
    pair.destinationPath = "/m/a.wav";
    pair.rank = 3;
    gem.savedGems = { pair };
    const auto gemResult = generate (gem);
    ASSERT_EQ (gemResult.transitions.size(), 1u);
    EXPECT_EQ (gemResult.transitions[0].kind, TransitionKind::savedGem);
    EXPECT_EQ (gemResult.transitions[0].explanation, "Saved gem 3 | 128 BPM");

    // An approval survives when its pair is planned again, and is dropped when the predecessor changes.
    auto kept = chainRequest (3);
    kept.slots.resize (3);
    kept.slots[1].path = "/m/b.wav";
    kept.slots[1].approvedIncomingPath = "/m/a.wav";
    kept.slots[1].approval = SlotApproval::guidedHarmony;
    kept.slots[2].path = "/m/c.wav";
    kept.slots[2].approvedIncomingPath = "/m/x.wav";
    kept.slots[2].approval = SlotApproval::guidedHarmony;
    const auto keptResult = generate (kept);
    ASSERT_EQ (pathsOf (keptResult), "a,b,c");
    EXPECT_EQ (keptResult.slots[1].approval, SlotApproval::guidedHarmony);
    EXPECT_EQ (keptResult.transitions[0].kind, TransitionKind::guidedHarmony);
    EXPECT_EQ (keptResult.slots[2].approval, SlotApproval::none);
    EXPECT_TRUE (keptResult.slots[2].approvedIncomingPath.isEmpty());

    Result empty;
    EXPECT_FALSE (Result::isFullyCompatible (empty));
    empty.slots.resize (1);
    EXPECT_TRUE (Result::succeeded (empty));
    empty.cancelled = true;
    EXPECT_FALSE (Result::succeeded (empty));
}

// Kept shorter, a route the backward search found without reaching the first position holds at
// the Mix BPM it was found at (120, guessed from p), though its first track plays at 118: the
// final tracklist keeps that Mix BPM rather than refusing b, 4 BPM above 118.
TEST (Generation, AShorterRouteKeepsTheMixBpmItWasFoundAt)
{
    Request request (makeLibrary ({ { "/s/p.wav", "Gb ionian", "", 120 }, { "/s/a.wav", "C ionian", "", 118 }, { "/s/b.wav", "C ionian", "", 122 } }));
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    request.strategy.maximumBpmAdjustment = 2;
    request.strategy.maximumBpmDifference = 4;
    request.keepShorterRoute = true;
    request.targetTrackCount = 3;
    request.keyChangePolicy = KeyChangePolicy::allowEqually;
    request.slots = { {}, {}, lockedSlot ("/s/b.wav") };

    const auto result = generate (request);
    ASSERT_TRUE (Result::succeeded (result)) << result.message;
    EXPECT_EQ (pathsOf (result), "a,b");
    EXPECT_TRUE (result.shortened);
    EXPECT_EQ (result.mixBpm, 120.0);
}

// A Mix BPM entered with decimals is planned and reported at its rounded value under the tempo
// policies, and as entered when BPM is ignored.
TEST (Generation, AnEnteredMixBpmIsReportedAsPlanned)
{
    const struct { BpmStrategy strategy; double entered; double reported; } cases[] {
        { BpmStrategy::roundedMatch, 128.4, 128.0 },
        { BpmStrategy::pitchShift, 127.5, 128.0 },
        { BpmStrategy::keylock, 128.4, 128.0 },
        { BpmStrategy::none, 128.4, 128.4 },
    };

    for (const auto& c : cases)
    {
        Request request (makeLibrary ({ { "/t/a.wav", "C ionian", "", 128 }, { "/t/b.wav", "C ionian", "", 128 } }));
        request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        request.strategy.bpmStrategy = c.strategy;
        request.targetTrackCount = 2;
        request.mixBpm = c.entered;
        request.hasMixBpm = true;

        const auto result = generate (request);
        ASSERT_TRUE (Result::succeeded (result)) << result.message;
        EXPECT_EQ (result.mixBpm, c.reported) << c.entered;
    }
}

TEST (Generation, AutoModeStopsAtItsAllowanceAndSaysSo)
{
    for (juce::uint64 allowance : { 0ull, 500ull, 5000ull })
    {
        Request request (busyLibrary (3000));
        request.targetTrackCount = 12;
        request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        request.nodeAllowance = allowance;
        request.autoBudgetMilliseconds = 0;

        const auto result = generate (request);
        EXPECT_TRUE (result.message.isEmpty()) << result.message;
        EXPECT_EQ (result.slots.size(), 12u);
        EXPECT_TRUE (result.stoppedBySearchBudget) << allowance;
        EXPECT_FALSE (result.provenOptimal) << allowance;
        // The node that starts the zero budget is the last one.
        EXPECT_EQ (result.searchNodes, allowance + 1) << allowance;
    }
}

TEST (Generation, OptimalModeStopsAtTheNextPollWhenCancelled)
{
    Request request (busyLibrary (3000));
    request.targetTrackCount = 12;
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    request.searchMode = SearchMode::optimal;

    int polls = 0, pollsAfterCancel = 0;
    request.isCancelled = [&]
    {
        ++polls;
        if (polls > 200000)
            ++pollsAfterCancel;

        return polls > 200000;
    };

    const auto result = generate (request);
    EXPECT_TRUE (result.cancelled);
    EXPECT_TRUE (result.slots.empty());
    EXPECT_TRUE (result.message.isEmpty());
    EXPECT_EQ (pollsAfterCancel, 1);

    std::vector<double> reports;
    auto watched = chainRequest (5);
    watched.onProgress = [&] (double value) { reports.push_back (value); };
    ASSERT_TRUE (Result::succeeded (generate (watched)));
    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.front(), 0.0);
    EXPECT_EQ (reports.back(), 1.0);
    EXPECT_TRUE (std::all_of (reports.begin(), reports.end(), [] (double v) { return v >= 0.0 && v <= 1.0; }));
}

TEST (Generation, ACancelAtAnyStageEndsTheRunAtItsNextPoll)
{
    // Auto runs with a small allowance and no time budget take a fixed path through every stage:
    // candidate rows, both beams, the exact searches, the placements of a movable locked run and
    // the final tracklist. The cancel comes at points spread over an uncancelled run's polls, and
    // over its progress reports: a search that stopped polling would go on reporting.
    struct Case
    {
        const char* what;
        std::function<void (Request&)> edit;
    };

    const std::vector<Case> cases {
        { "fixed locks", [] (Request&) {} },
        { "movable locked run", [] (Request& r)
          {
              r.slots.resize (6);
              r.slots[5] = lockedSlot ("/busy/t3.wav");
              r.lockedSequencesMayMove = true;
          } },
    };

    for (const auto& c : cases)
    {
        Request request (busyLibrary (2000));
        request.targetTrackCount = 12;
        request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        request.nodeAllowance = 20000;
        request.autoBudgetMilliseconds = 0;
        c.edit (request);

        juce::int64 totalPolls = 0, totalReports = 0;
        request.isCancelled = [&] { ++totalPolls; return false; };
        request.onProgress = [&] (double) { ++totalReports; };
        const auto full = generate (request);
        ASSERT_TRUE (Result::succeeded (full)) << c.what << ": " << full.message;

        for (const auto byReport : { false, true })
        {
            // The last report follows the finished tracklist: a cancel there comes too late.
            const auto total = byReport ? totalReports - 1 : totalPolls;

            for (const auto share : { 0.0, 0.001, 0.01, 0.05, 0.1, 0.2, 0.4, 0.6, 0.8, 0.95, 0.999, 1.0 })
            {
                const auto at = juce::jlimit ((juce::int64) 1, total, (juce::int64) (share * (double) total));
                juce::int64 polls = 0, reports = 0, pollsAfterCancel = 0, reportsAfterCancel = 0;
                bool cancelled = false;

                request.isCancelled = [&]
                {
                    cancelled = cancelled || (! byReport && ++polls >= at);
                    pollsAfterCancel += cancelled ? 1 : 0;
                    return cancelled;
                };
                request.onProgress = [&] (double)
                {
                    reportsAfterCancel += cancelled ? 1 : 0;
                    cancelled = cancelled || (byReport && ++reports >= at);
                };

                const auto result = generate (request);
                const auto where = juce::String (c.what) + (byReport ? ", report " : ", poll ") + juce::String (at) + " of " + juce::String (total);
                EXPECT_TRUE (result.cancelled) << where;
                EXPECT_TRUE (result.slots.empty()) << where;
                EXPECT_TRUE (result.message.isEmpty()) << where << ": " << result.message;
                // A pool that stops early is looked at once more by its caller; the exact searches
                // report the step the cancel ended.
                EXPECT_LE (pollsAfterCancel, 2) << where;
                EXPECT_LE (reportsAfterCancel, 1) << where;
            }
        }
    }
}

// "Progress 1.0 unless the result is cancelled": whatever a search ended in, the last report is
// the whole, also when the final tracklist of a moved-lock placement is refused.
TEST (Generation, EverySearchedOutcomeEndsAtFullProgress)
{
    struct Case { const char* name; std::function<void (Request&)> edit; const char* message; };
    const Case cases[] = {
        { "fixed locks, planned", [] (Request&) {}, "" },
        { "fixed locks, no route", [] (Request& r) { r.targetTrackCount = 5; r.slots = { lockedSlot ("/m/x.wav") }; },
          "No compatible route satisfies the current locks, exclusions, and transition rules" },
        { "movable locks, planned", [] (Request& r) { r.lockedSequencesMayMove = true; r.slots = { lockedSlot ("/m/c.wav") }; }, "" },
        { "movable locks, no route", [] (Request& r) { r.lockedSequencesMayMove = true; r.slots = { lockedSlot ("/m/x.wav") }; },
          "No compatible route satisfies the current locks, exclusions, and transition rules" },
        { "movable locks, final tracklist refused", [] (Request& r)
            {
                // The search takes a -> b at position 1 on the strength of slot 1's approval; the
                // final tracklist moves that slot (an unlocked Closer) to the end, and with it the
                // approval, so the pair is judged as an ordinary one and refused.
                r.lockedSequencesMayMove = true;
                r.slots.resize (3);
                r.slots[1].path = "/m/b.wav";
                r.slots[1].approvedIncomingPath = "/m/x.wav";
                r.slots[1].approval = SlotApproval::guidedHarmony;
                r.slots[1].closer = true;
                r.slots[2] = lockedSlot ("/m/c.wav");
                r.sourcePlaylistPaths = { "/m/x.wav", "/m/b.wav", "/m/c.wav" };
            }, "No complete tracklist satisfies the current transition rules" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto request = chainRequest (3);
        c.edit (request);
        std::vector<double> reports;
        request.onProgress = [&] (double value) { reports.push_back (value); };

        const auto result = generate (request);
        EXPECT_EQ (result.message, c.message);
        EXPECT_FALSE (result.cancelled);
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.back(), 1.0);
    }
}

TEST (Generation, LockSegmentsAndRuns)
{
    const bool pattern[] = { true, false, false, true, true, false, false, true, false };
    std::vector<Slot> slots;
    for (auto locked : pattern)
    {
        slots.emplace_back();
        slots.back().locked = locked;
    }

    struct Case { int position; int first, end, number; bool locked; };
    const Case cases[] = {
        { 0, 0, 1, 1, true }, { 1, 1, 3, 2, false }, { 2, 1, 3, 2, false }, { 3, 3, 5, 3, true }, { 4, 3, 5, 3, true },
        { 5, 5, 7, 4, false }, { 7, 7, 8, 5, true }, { 8, 8, 9, 6, false },
    };

    for (const auto& c : cases)
    {
        const auto segment = lockedRunAt (slots, c.position);
        ASSERT_TRUE (segment.has_value());
        EXPECT_EQ (segment->first, c.first);
        EXPECT_EQ (segment->end, c.end);
        EXPECT_EQ (segment->number, c.number);
        EXPECT_EQ (segment->locked, c.locked);
    }

    EXPECT_FALSE (lockedRunAt (slots, -1).has_value());
    EXPECT_FALSE (lockedRunAt (slots, 9).has_value());
    EXPECT_EQ (countLockRuns (slots), 6);
    EXPECT_EQ (countLockRuns ({}), 0);

    Request request (nullptr);
    double reported = -1.0;
    request.onProgress = [&] (double value) { reported = value; };
    Request::reportProgress (request, 1.7);
    EXPECT_EQ (reported, 1.0);
    Request::reportProgress (request, -0.2);
    EXPECT_EQ (reported, 0.0);
}

TEST (Generation, LockedSequencesAndPlacements)
{
    Request request (nullptr);
    request.slots = { lockedSlot ("/m/i.wav", true), lockedSlot ("/m/a.wav"), lockedSlot ("/m/b.wav"), lockedSlot ("/m/z.wav", false, true) };
    const auto sequences = lockedSequences (request);
    ASSERT_EQ (sequences.size(), 3u);
    EXPECT_EQ (sequences[0].end, 1);
    EXPECT_TRUE (sequences[0].hasIntro);
    EXPECT_EQ (sequences[1].first, 1);
    EXPECT_EQ (sequences[1].end, 3);
    EXPECT_TRUE (sequences[2].hasCloser);

    const auto placement = initialPlacement (sequences, 6);
    ASSERT_TRUE (placement.valid);
    EXPECT_EQ (placement.offsets, (std::vector<int> { 0, 1, 5 }));
    EXPECT_EQ (placement.cost, 2);

    const auto slots = placementSlots (request, sequences, { 0, 3, 5 }, 6);
    ASSERT_EQ (slots.size(), 6u);
    EXPECT_EQ (slots[3].path, "/m/a.wav");
    EXPECT_TRUE (slots[1].path.isEmpty());
    EXPECT_FALSE (slots[1].locked);
    EXPECT_EQ (slots[5].path, "/m/z.wav");

    auto closer = Request (nullptr);
    closer.slots = { {}, {}, lockedSlot ("/m/z.wav", false, true) };
    const auto working = workingSlots (closer, 6);
    ASSERT_EQ (working.size(), 6u);
    EXPECT_TRUE (working[5].closer);

    const auto slice = sliceSlots (working, 4, 3);
    EXPECT_TRUE (slice[1].closer);
    EXPECT_TRUE (slice[2].path.isEmpty());
}

TEST (MixGenerator, StartCancelDiscardAndCollect)
{
    SolvaranMixGenerator generator;
    EXPECT_FALSE (generator.cancel());
    EXPECT_FALSE (generator.takeResult().has_value());

    auto take = chainRequest (5);
    take.variationSeed = 99;
    ASSERT_TRUE (generator.start (take, true));
    EXPECT_TRUE (generator.getStatus().running);
    ASSERT_TRUE (waitFor ([&] { return generator.getStatus().progress >= 1.0; }));
    EXPECT_TRUE (generator.getStatus().running);            // until the outcome is taken

    std::optional<SolvaranMixGenerator::Outcome> outcome;
    ASSERT_TRUE (waitFor ([&] { outcome = generator.takeResult(); return outcome.has_value(); }));
    EXPECT_TRUE (outcome->segment);
    EXPECT_TRUE (outcome->anotherTake);
    EXPECT_TRUE (Result::succeeded (outcome->result));
    EXPECT_FALSE (generator.getStatus().running);

    // A long run: a second start is refused, cancel works once, the outcome says cancelled.
    Request slow (busyLibrary (3000));
    slow.targetTrackCount = 12;
    slow.searchMode = SearchMode::optimal;
    slow.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    ASSERT_TRUE (generator.start (slow, false));
    EXPECT_FALSE (generator.start (chainRequest (5), false));
    EXPECT_TRUE (generator.cancel());
    EXPECT_FALSE (generator.cancel());
    EXPECT_TRUE (generator.getStatus().cancelling);
    ASSERT_TRUE (waitFor ([&] { outcome = generator.takeResult(); return outcome.has_value(); }));
    EXPECT_TRUE (outcome->result.cancelled);

    // A discarded run never delivers, and a new start does not wait for it to be collected.
    ASSERT_TRUE (generator.start (slow, false));
    generator.discard();
    EXPECT_FALSE (generator.getStatus().running);
    ASSERT_TRUE (generator.start (chainRequest (5), false));
    ASSERT_TRUE (waitFor ([&] { outcome = generator.takeResult(); return outcome.has_value(); }));
    EXPECT_TRUE (Result::succeeded (outcome->result));
    EXPECT_FALSE (outcome->result.cancelled);
}

TEST (MixGenerator, DiscardedRunKeepsItsSnapshotAfterTheCallerLetsGo)
{
    // The caller drops its only reference to the library while a discarded run still reads it;
    // the run's own share keeps the tracks alive (the address sanitizer build checks the reads).
    auto generator = std::make_unique<SolvaranMixGenerator>();
    std::atomic<bool> started { false };

    {
        auto snapshot = busyLibrary (4000);
        Request request (snapshot);
        request.targetTrackCount = 12;
        request.searchMode = SearchMode::optimal;
        request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        std::weak_ptr<const std::vector<SolvaranLibrary::Track>> watch = snapshot;

        ASSERT_TRUE (generator->start (std::move (request), false));
        snapshot.reset();
        ASSERT_TRUE (waitFor ([&] { return generator->getStatus().progress > 0.05; }));
        generator->discard();
        started = true;

        ASSERT_TRUE (generator->start (chainRequest (5), false));    // joins the discarded run first
        EXPECT_TRUE (watch.expired());          // released with the finished run
    }

    std::optional<SolvaranMixGenerator::Outcome> outcome;
    ASSERT_TRUE (waitFor ([&] { outcome = generator->takeResult(); return outcome.has_value(); }));
    EXPECT_TRUE (Result::succeeded (outcome->result));
    EXPECT_TRUE (started);

    // Destroying a generator in the middle of a run stops the planner and waits for the worker.
    Request slow (busyLibrary (3000));
    slow.targetTrackCount = 12;
    slow.searchMode = SearchMode::optimal;
    slow.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    ASSERT_TRUE (generator->start (std::move (slow), false));
    generator.reset();
}

// A library large enough that the beam is wide and its states are expanded on several threads,
// with tempos, ratings and key relations varied enough that many routes compete: the tracklists
// a full generation and an Another Take give on it are the ones the planner gave when it
// expanded every state on the planning thread alone (recorded then). No time budget, so the
// search is the same on any machine.
TEST (Generation, AWideSearchGivesTheTracklistsItGaveOnOneThread)
{
    static const char* const names[] = { "C", "G", "D", "A", "E", "B", "Gb", "Db", "Ab", "Eb", "Bb", "F" };
    auto tracks = std::make_shared<std::vector<SolvaranLibrary::Track>>();

    for (int i = 0; i < 3000; ++i)
    {
        const auto mode = i % 3 == 0 ? " aeolian" : " ionian";
        const auto start = juce::String (names[(i * 5) % 12]) + mode;
        const auto end = juce::String (names[(i * 5 + (i % 4 == 0 ? 1 : 0)) % 12]) + mode;
        const auto path = "/wide/t" + juce::String (i) + ".wav";
        tracks->push_back (plannerFixtures::makeTrack ({ path.toRawUTF8(), start.toRawUTF8(), end.toRawUTF8(),
                                                         120.0 + (double) (i % 9), i % 6 }));
    }

    const struct
    {
        const char* what;
        juce::uint64 variationSeed;
        const char* route;
    } cases[] = {
        { "generation", 0, "t4,t40,t76,t112,t148,t184,t220,t256,t292,t328" },
        { "another take", 0x5eed5eedu, "t2416,t2200,t652,t616,t2884,t2452,t1480,t148,t2956,t1192" },
    };

    for (const auto& c : cases)
    {
        Request request (tracks);
        request.targetTrackCount = 10;
        request.nodeAllowance = 20000;
        request.autoBudgetMilliseconds = 0;
        request.variationSeed = c.variationSeed;

        const auto result = generate (request);
        ASSERT_TRUE (Result::succeeded (result)) << c.what << ": " << result.message;
        EXPECT_EQ (plannerFixtures::pathsOf (result), c.route) << c.what;
    }
}
