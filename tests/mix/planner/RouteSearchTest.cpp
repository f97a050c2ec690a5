#include <gtest/gtest.h>

#include "PlannerFixtures.h"

#include <functional>

namespace
{
    using namespace SolvaranMixPlanner;
    using plannerFixtures::TrackSpec;

    struct Best
    {
        bool found = false;
        std::vector<double> strengths;
        double secondary = 0.0;
    };

    // Every ordered choice of one row per position, scored exactly as the search scores it.
    Best bruteForce (SearchContext& context)
    {
        const auto& request = context.request;
        Best best;
        std::vector<bool> used (context.rows.size(), false);
        std::vector<int> route;

        std::function<void (int, double, std::vector<double>, double)> visit = [&] (int position, double mixBpm,
                                                                                      std::vector<double> strengths, double secondary)
        {
            if (position == context.positionCount)
            {
                if (! best.found || isBetterRoute (strengths, secondary, best.strengths, best.secondary))
                    best = { true, strengths, secondary };

                return;
            }

            for (auto row : context.positionRows[(size_t) position])
            {
                if (! isCandidateAllowedAt (context, used, position, row))
                    continue;

                const auto m = request.hasMixBpm ? request.mixBpm : (position == 0 ? roundedBpm (context.rows[(size_t) row].bpm) : mixBpm);

                if (! context.rows[(size_t) row].fitsMixBpm (request.strategy, m))
                    continue;

                auto nextStrengths = strengths;
                auto nextSecondary = secondary + candidateScore (context, position, row);

                if (position > 0)
                {
                    const auto score = transitionScore (context, position, route.back(), row, m);

                    if (! score.compatible)
                        continue;

                    insertStrength (nextStrengths, score.strength);
                    nextSecondary += score.jitter;
                }

                const bool wasUsed = used[(size_t) row];
                used[(size_t) row] = true;
                route.push_back (row);
                visit (position + 1, m, nextStrengths, nextSecondary);
                route.pop_back();
                used[(size_t) row] = wasUsed;
            }
        };

        visit (0, 0.0, {}, 0.0);
        return best;
    }

    const char* const keys[] = { "C ionian", "F ionian", "C aeolian", "F dorian", "Bb ionian", "G aeolian", "Gb ionian", "C dorian" };
    const double tempos[] = { 120.0, 120.4, 121.0, 124.0, 128.0 };

    struct Generated
    {
        Request request { nullptr };
        int positions = 0;
    };

    Generated randomProblem (juce::Random& random)
    {
        Generated problem;
        const auto trackCount = 4 + random.nextInt (5);
        static std::vector<std::string> paths;
        std::vector<TrackSpec> specs;
        paths.resize (8);

        for (int i = 0; i < trackCount; ++i)
        {
            paths[(size_t) i] = "/lib/t" + std::to_string (i) + ".wav";
            specs.push_back ({ paths[(size_t) i].c_str(), keys[random.nextInt (8)], keys[random.nextInt (8)], tempos[random.nextInt (5)], random.nextInt (6) });
        }

        auto& request = problem.request;
        request.library = plannerFixtures::makeLibrary (specs);
        request.searchMode = SearchMode::optimal;
        request.strategy.bpmStrategy = random.nextBool() ? BpmStrategy::none : BpmStrategy::roundedMatch;
        request.strategy.maximumBpmAdjustment = random.nextInt (6);
        request.strategy.maximumBpmDifference = random.nextInt (6);
        request.hasMixBpm = random.nextBool();
        request.mixBpm = 122.0;
        request.keyChangePolicy = (KeyChangePolicy) random.nextInt (5);
        request.variationSeed = random.nextInt (3) == 0 ? (juce::uint64) random.nextInt64() : 0;
        problem.positions = 3 + random.nextInt (3);

        for (int g = random.nextInt (3); g > 0; --g)
        {
            SolvaranLibrary::SavedGem gem;
            gem.sourcePath = paths[(size_t) random.nextInt (trackCount)];
            gem.destinationPath = paths[(size_t) random.nextInt (trackCount)];
            gem.rank = random.nextInt (6) - 1;
            request.savedGems.push_back (gem);
        }

        if (random.nextInt (3) == 0)
        {
            request.slots.resize ((size_t) problem.positions);
            request.slots[(size_t) random.nextInt (problem.positions)] = plannerFixtures::lockedSlot (paths[(size_t) random.nextInt (trackCount)].c_str());
        }

        if (random.nextInt (4) == 0)
        {
            request.slots.resize ((size_t) problem.positions);
            request.slots[1].excludedPaths.add (paths[0]);
        }

        return problem;
    }
}

TEST (RouteSearch, ExactSearchFindsTheBruteForceBestInBothDirections)
{
    juce::Random random (7);
    int withRoute = 0;

    for (int trial = 0; trial < 150; ++trial)
    {
        auto problem = randomProblem (random);
        auto& request = problem.request;

        std::vector<CandidateRow> rows;
        ASSERT_TRUE (buildCandidateRows (request, rows));

        if (request.variationSeed != 0)
            prepareVariation (request, rows);

        const auto tables = buildSavedGemTables (request, rows);
        const auto bias = (request.keyChangePolicy == KeyChangePolicy::preferStable || request.keyChangePolicy == KeyChangePolicy::preferChanging)
                            ? (int) request.keyChangePolicy : 2;
        SearchContext context (request, rows, tables, problem.positions, bias);
        RouteResult pools;

        if (! buildPositionCandidates (context, pools))
            continue;

        collectBpmOptions (context);
        computeStrengthBounds (context);
        const auto best = bruteForce (context);
        withRoute += best.found ? 1 : 0;

        for (int backward = 0; backward < 2; ++backward)
        {
            RouteResult incumbent;
            SearchControl control;
            ASSERT_TRUE (runExactSearch (context, { &context, backward }, incumbent, control)) << trial;
            ASSERT_EQ (incumbent.complete, best.found) << "trial " << trial << " backward " << backward;

            if (best.found)
            {
                EXPECT_EQ (incumbent.strengths, best.strengths) << "trial " << trial << " backward " << backward;
                EXPECT_NEAR (incumbent.secondary, best.secondary, 1e-9) << "trial " << trial << " backward " << backward;
                EXPECT_EQ ((int) incumbent.route.size(), problem.positions);
            }
        }

        // The whole driver, in both modes: a route reported as proven is the best.
        for (auto mode : { SearchMode::optimal, SearchMode::automatic })
        {
            request.searchMode = mode;
            SearchControl control;
            const auto found = searchRoute (request, rows, tables, problem.positions, bias, control);
            ASSERT_EQ (found.complete, best.found) << trial;

            if (found.exhausted && best.found)
            {
                EXPECT_EQ (found.strengths, best.strengths) << trial;
                EXPECT_NEAR (found.secondary, best.secondary, 1e-9) << trial;
            }

            EXPECT_EQ (found.exhausted, true) << "small problems are always proved, trial " << trial;
        }
    }

    EXPECT_GT (withRoute, 40);   // the generator must give the search real work
}

TEST (RouteSearch, RouteOrderPutsTheWeakestTransitionFirst)
{
    struct Case { std::vector<double> a; std::vector<double> b; int order; };
    const Case cases[] = {
        { { 10, 30 }, { 10, 30, 40 }, -1 },
        { { 20 }, { 10, 90 }, 1 },
        { { 10, 30 }, { 10, 30 }, 0 },
        { {}, {}, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (compareScoreVectors (c.a, c.b), c.order);

    EXPECT_FALSE (isBetterRoute ({ 10.0 }, 5.0, { 10.0 }, 5.0));
    EXPECT_TRUE (isBetterRoute ({ 10.0 }, 5.5, { 10.0 }, 5.0));

    std::vector<double> strengths { 10, 20 };
    insertStrength (strengths, 15);
    insertStrength (strengths, 20);
    EXPECT_EQ (strengths, (std::vector<double> { 10, 15, 20, 20 }));
}

TEST (RouteSearch, ScoringTermsAndVariation)
{
    SolvaranLibrary::Track track;
    EXPECT_DOUBLE_EQ (trackBaseScore (track, true), 0.5);
    track.personalRating = 5;
    EXPECT_DOUBLE_EQ (trackBaseScore (track, true), 8.5);
    track.personalRating = 1;
    EXPECT_DOUBLE_EQ (trackBaseScore (track, false), -7.5);
    track.personalRating = 6;
    EXPECT_DOUBLE_EQ (trackBaseScore (track, true), 0.5);
    track.bpmOverride = 120.0;
    track.bpmAccuracyPercent = 10;
    track.keyAccuracyPercent = 70;
    EXPECT_DOUBLE_EQ (trackBaseScore (track, true), 0.6);

    EXPECT_EQ (splitmix64 (0), 0xE220A8397B1DCDAFull);
    for (juce::uint64 x : { 1ull, 99ull, 0xffffffffffffffffull })
    {
        EXPECT_GE (variationJitter (x, false), 0.0);
        EXPECT_LT (variationJitter (x, false), 0.5);
        EXPECT_LT (variationJitter (x, true), 0.0);
        EXPECT_GE (variationJitter (x, true), -0.5);
    }

    EXPECT_EQ (hashDouble (0.0), hashDouble (-0.0));
    EXPECT_EQ (hashDouble (0.0), 0u);
    EXPECT_EQ (roundedBpm (120.5), 121.0);
    EXPECT_EQ (roundedBpm (-3.0), 0.0);
}

TEST (RouteSearch, VariationBandsOrdinaryTransitionsOnly)
{
    Request request (plannerFixtures::makeLibrary ({ { "/m/a.wav", "C ionian", "", 128.0 }, { "/m/b.wav", "F ionian", "", 128.0 },
                                                      { "/m/c.wav", "Gb ionian", "", 128.0 } }));
    request.variationSeed = 5;
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = "/m/a.wav";
    gem.destinationPath = "/m/c.wav";
    gem.rank = 2;
    request.savedGems = { gem, gem };
    request.savedGems[1].rank = 5;

    std::vector<CandidateRow> rows;
    ASSERT_TRUE (buildCandidateRows (request, rows));
    prepareVariation (request, rows);
    const auto tables = buildSavedGemTables (request, rows);
    EXPECT_EQ (tables.pairCounts.size(), 1u);
    EXPECT_EQ (tables.pairCounts.begin()->second, 5);
    EXPECT_EQ (tables.successorsBySource.at (0), std::vector<int> { 2 });

    SearchContext context (request, rows, tables, 2, 2);
    const auto ordinary = transitionScore (context, 1, 0, 1, 128.0);
    EXPECT_EQ (ordinary.strength, 800.0);            // 820 banded to 25 points
    EXPECT_NE (ordinary.jitter, 0.0);
    const auto gemmed = transitionScore (context, 1, 0, 2, 128.0);
    EXPECT_EQ (gemmed.strength, 900.0 + 40.0 + 100.0 + 20.0);
    EXPECT_EQ (gemmed.jitter, 0.0);
}

TEST (RouteSearch, LockedSequencePlacements)
{
    std::vector<LockedSequence> sequences (2);
    sequences[0].first = 0;
    sequences[0].end = 1;
    sequences[0].hasIntro = true;
    sequences[1].first = 4;
    sequences[1].end = 7;

    EXPECT_TRUE (validPlacement (sequences, { 0, 4 }, 10));
    EXPECT_FALSE (validPlacement (sequences, { 1, 4 }, 10));       // the Intro stays at 0
    EXPECT_FALSE (validPlacement (sequences, { 0, 8 }, 10));       // past the end
    EXPECT_FALSE (validPlacement (sequences, { 0 }, 10));
    EXPECT_EQ (placementCost (sequences, { 0, 4 }), 0);
    EXPECT_EQ (placementCost (sequences, { 0, 6 }), 6);

    sequences[1].hasCloser = true;
    sequences[1].first = 7;
    sequences[1].end = 9;
    EXPECT_FALSE (validPlacement (sequences, { 0, 7 }, 10));
    EXPECT_TRUE (validPlacement (sequences, { 0, 8 }, 10));
}

TEST (RouteSearch, BpmOptionsAreTheRoundedTemposOfTheFirstPosition)
{
    Request request (plannerFixtures::makeLibrary ({ { "/m/a.wav", "C ionian", "", 119.6 }, { "/m/b.wav", "C ionian", "", 120.4 },
                                                      { "/m/c.wav", "C ionian", "", 128.0 } }));
    request.strategy.maximumBpmAdjustment = 1;
    std::vector<CandidateRow> rows;
    ASSERT_TRUE (buildCandidateRows (request, rows));
    const SavedGemTables tables;
    SearchContext context (request, rows, tables, 2, 2);
    RouteResult result;
    ASSERT_TRUE (buildPositionCandidates (context, result));
    collectBpmOptions (context);
    EXPECT_EQ (context.bpmOptions, (std::vector<double> { 120.0, 128.0 }));

    request.hasMixBpm = true;
    request.mixBpm = 126.0;
    collectBpmOptions (context);
    EXPECT_EQ (context.bpmOptions, std::vector<double> { 126.0 });

    // Beam widths outside 16..2048 are clamped: a width of 1 still finds the route.
    request.hasMixBpm = false;
    request.beamWidth = 1;
    request.targetTrackCount = 3;
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    request.strategy.maximumBpmAdjustment = 9;
    request.strategy.maximumBpmDifference = 9;
    const auto planned = generate (request);
    EXPECT_TRUE (Result::succeeded (planned)) << planned.message;
}
