/*
 * Checks the route search against a brute force over small random libraries and against routes
 * scored by hand, then pins the helpers that order, score, round and place on fixed inputs. Search
 * tests prepare a problem in one order: candidate rows from the request, Saved Gem tables from the
 * rows, a SearchContext over them, then the candidates per position, the tempo options and the
 * strength bounds. The brute force and the replay of a reported route share one scoring step. The
 * context sees later edits to its request, so the request has to outlive it.
 */
#include <gtest/gtest.h>

#include "PlannerFixtures.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace
{
    using namespace SolvaranMixPlanner;
    using plannerFixtures::TrackSpec;

    // Holds a score and no route: routes may tie, so the tests compare scores rather than the rows
    // chosen.
    struct Best
    {
        // Needed beside the strengths, because a one-position route has no transitions and its
        // strengths are rightly empty.
        bool found = false;
        // Ascending, one entry per transition, so the weakest transition is compared first.
        std::vector<double> strengths;
        double secondary = 0.0;
    };

    // A route under construction. Once it has a row, strengths holds one entry fewer than route.
    struct Partial
    {
        std::vector<int> route;
        // Indexed by candidate row, not by position.
        std::vector<bool> used;
        // Stays 0 until the first row is placed, and is then the same for the rest of the route.
        double mixBpm = 0.0;
        std::vector<double> strengths;
        // Sum of the candidate scores and transition jitters; it decides between routes whose
        // strengths are equal.
        double secondary = 0.0;
    };

    // Places the row at the next position, scored exactly as the search scores it; false when the
    // row may not stand there.
    bool extend (const SearchContext& context, Partial& partial, int row)
    {
        const auto& request = context.request;
        // The length before the row is added is the zero-based position that the row would take.
        const auto position = (int) partial.route.size();

        if (! isCandidateAllowedAt (context, partial.used, position, row))
            return false;

        // Without a fixed Mix BPM the first row sets it for the whole route: a first track at
        // 120.4 gives 120, and later rows are judged against 120 whatever their own tempo.
        const auto m = request.hasMixBpm ? request.mixBpm : (position == 0 ? roundedBpm (context.rows[(size_t) row].bpm) : partial.mixBpm);

        // The first row is tested too, since a Mix BPM fixed by the request may not suit it.
        if (! context.rows[(size_t) row].fitsMixBpm (request.strategy, m))
            return false;

        // Added before the transition is judged, so a refused row can leave partial changed.
        // Callers must drop the partial after false: bruteForce extends a copy and rescore gives
        // up.
        partial.secondary += candidateScore (context, position, row);

        if (position > 0)
        {
            // Scores the step from the last placed row into this one; the first position has no
            // such step.
            const auto score = transitionScore (context, position, partial.route.back(), row, m);

            if (! score.compatible)
                return false;

            // Inserted in sorted place, not appended, because the route comparison expects
            // ascending strengths.
            insertStrength (partial.strengths, score.strength);
            partial.secondary += score.jitter;
        }

        partial.mixBpm = m;
        partial.used[(size_t) row] = true;
        partial.route.push_back (row);
        return true;
    }

    // Sizes the used flags to the row count up front, since extend writes them by index without
    // growing the vector.
    Partial emptyRoute (const SearchContext& context)
    {
        Partial partial;
        partial.used.assign (context.rows.size(), false);
        return partial;
    }

    // Every ordered choice of one row per position.
    Best bruteForce (const SearchContext& context)
    {
        Best best;

        // A std::function rather than a plain lambda, because the body has to call itself by name.
        std::function<void (const Partial&)> visit = [&] (const Partial& partial)
        {
            if ((int) partial.route.size() == context.positionCount)
            {
                // The comparison is strict, so among equally scored routes the first one visited
                // stays.
                if (! best.found || isBetterRoute (partial.strengths, partial.secondary, best.strengths, best.secondary))
                    best = { true, partial.strengths, partial.secondary };

                return;
            }

            // An empty candidate list ends this branch with no route; if no branch reaches full
            // length, best.found stays false.
            for (auto row : context.positionRows[partial.route.size()])
            {
                // Each candidate gets its own copy, so neither an accepted row nor a refused one
                // leaks into its siblings.
                auto next = partial;

                if (extend (context, next, row))
                    visit (next);
            }
        };

        visit (emptyRoute (context));
        return best;
    }

    // The score of a given complete route; nothing when some row may not stand where it is.
    std::optional<Partial> rescore (const SearchContext& context, const std::vector<int>& route)
    {
        // Replays the route from the start through extend, so the result owes nothing to the
        // totals the search reported.
        auto partial = emptyRoute (context);

        for (auto row : route)
        {
            // Membership in the position's list is tested here because bruteForce gets it by
            // drawing its rows from that list, while extend takes whatever row it is given.
            const auto& allowed = context.positionRows[partial.route.size()];

            if (std::find (allowed.begin(), allowed.end(), row) == allowed.end() || ! extend (context, partial, row))
                return std::nullopt;
        }

        return partial;
    }

    // Enough room for every partial route of the problem: a pass this wide drops nothing.
    int exhaustiveWidth (const SearchContext& context)
    {
        // Starts from the number of tempo options, as the same rows may be held once per Mix BPM;
        // the floor of 1 keeps the product from becoming zero when there are no options. With four
        // options and eight rows at each of five positions the width is 4 x 32768 = 131072.
        juce::int64 width = std::max<juce::int64> (1, (juce::int64) context.bpmOptions.size());
        for (const auto& rows : context.positionRows)
            width *= (juce::int64) rows.size();

        // The product is kept in 64 bits and capped at 1048576 before it is narrowed to int.
        return (int) std::min<juce::int64> (width, 1 << 20);
    }

    // Eight entries, matching the nextInt (8) draws in randomProblem; change both together.
    const char* const keys[] = { "C ionian", "F ionian", "C aeolian", "F dorian", "Bb ionian", "G aeolian", "Gb ionian", "C dorian" };
    // Five entries, matching nextInt (5). 120.0 and 120.4 round to the same Mix BPM, so merged
    // tempo options occur too.
    const double tempos[] = { 120.0, 120.4, 121.0, 124.0, 128.0 };

    // Carries the position count beside the request, because the tests pass it to the search as a
    // separate argument.
    struct Generated
    {
        // Starts with a null library; randomProblem replaces it before the request is used.
        Request request { nullptr };
        int positions = 0;
    };

    // Draws from the caller's generator, so one seed fixes the whole series of problems. Adding,
    // removing or reordering a draw changes this problem and all those after it.
    Generated randomProblem (juce::Random& random)
    {
        Generated problem;
        // Gives 4 to 8 tracks, few enough to enumerate.
        const auto trackCount = 4 + random.nextInt (5);
        // Static so that the strings outlive the call, since the specs are given raw pointers into
        // them.
        static std::vector<std::string> paths;
        std::vector<TrackSpec> specs;
        // Sized once for the largest track count, so no string moves after its c_str() has been
        // handed out.
        paths.resize (8);

        for (int i = 0; i < trackCount; ++i)
        {
            paths[(size_t) i] = "/lib/t" + std::to_string (i) + ".wav";
            // The last draw is the rating, 0 to 5.
            specs.push_back ({ paths[(size_t) i].c_str(), keys[random.nextInt (8)], keys[random.nextInt (8)], tempos[random.nextInt (5)], random.nextInt (6) });
        }

        auto& request = problem.request;
        request.library = plannerFixtures::makeLibrary (specs);
        request.searchMode = SearchMode::optimal;
        request.strategy.bpmStrategy = random.nextBool() ? BpmStrategy::none : BpmStrategy::roundedMatch;
        // Allowances of 0 to 5 BPM, so some problems demand exact tempos and others are loose.
        request.strategy.maximumBpmAdjustment = random.nextInt (6);
        request.strategy.maximumBpmDifference = random.nextInt (6);
        request.hasMixBpm = random.nextBool();
        // Equal to none of the listed tempos: the nearest, 121, is 1 BPM away. It is set even when
        // hasMixBpm is false, where extend ignores it.
        request.mixBpm = 122.0;
        request.keyChangePolicy = (KeyChangePolicy) random.nextInt (5);
        // About two problems in three keep seed 0, which the test below takes as no variation.
        request.variationSeed = random.nextInt (3) == 0 ? (juce::uint64) random.nextInt64() : 0;
        // 3 to 5 positions, which can be more than the number of tracks, so problems without a
        // route arise as well.
        problem.positions = 3 + random.nextInt (3);

        for (int g = random.nextInt (3); g > 0; --g)
        {
            SolvaranLibrary::SavedGem gem;
            // Source and destination are drawn independently, so a Gem may join a track to itself
            // and two Gems may name the same pair.
            gem.sourcePath = paths[(size_t) random.nextInt (trackCount)];
            gem.destinationPath = paths[(size_t) random.nextInt (trackCount)];
            // Ranks run from -1 to 4, so a negative rank is covered.
            gem.rank = random.nextInt (6) - 1;
            request.savedGems.push_back (gem);
        }

        if (random.nextInt (3) == 0)
        {
            // One slot per position must exist before one is picked by index; the others keep
            // their defaults.
            request.slots.resize ((size_t) problem.positions);
            request.slots[(size_t) random.nextInt (problem.positions)] = plannerFixtures::lockedSlot (paths[(size_t) random.nextInt (trackCount)].c_str());
        }

        if (random.nextInt (4) == 0)
        {
            // Changes nothing when the slots were already made above, so a locked slot survives
            // and may even meet the exclusion at the same position.
            request.slots.resize ((size_t) problem.positions);
            // Slot 1 exists because there are at least three positions, and paths[0] is in every
            // generated library.
            request.slots[1].excludedPaths.add (paths[0]);
        }

        return problem;
    }
}

// For each seeded problem the brute force gives the reference, then the beam, the exact search and
// the full driver are held to it in turn, so a failure shows which layer went wrong.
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

        // Works on the rows, so it comes before the tables and the context are built from them.
        if (request.variationSeed != 0)
            prepareVariation (request, rows);

        const auto tables = buildSavedGemTables (request, rows);
        // The two preferring policies pass their own value as the bias; the rest run with 2, as
        // the hand-scored cases do.
        const auto bias = (request.keyChangePolicy == KeyChangePolicy::preferStable || request.keyChangePolicy == KeyChangePolicy::preferChanging)
                            ? (int) request.keyChangePolicy : 2;
        SearchContext context (request, rows, tables, problem.positions, bias);
        RouteResult pools;

        // Some position has no candidate at all, so there is nothing to compare; the count checked
        // at the end keeps such skips from hollowing out the test.
        if (! buildPositionCandidates (context, pools))
            continue;

        // The tempo options have to be there before exhaustiveWidth reads them.
        collectBpmOptions (context);
        computeStrengthBounds (context);
        const auto best = bruteForce (context);
        withRoute += best.found ? 1 : 0;

        // Each beam pass alone, before any exact search can repair it. A pass with room for every
        // partial route is exhaustive and must find the best; a narrow one may miss it, but the
        // route it reports is a valid one scored as reported, and never better than the best.
        for (int backward = 0; backward < 2; ++backward)
            for (const auto width : { 16, exhaustiveWidth (context) })
            {
                SCOPED_TRACE ("trial " + juce::String (trial) + " backward " + juce::String (backward) + " width " + juce::String (width));
                const auto beam = runBeam ({ &context, backward }, 0.0, 1.0, width);
                ASSERT_FALSE (beam.cancelled);

                // An exhaustive width of 16 or less falls under the looser checks below, like the
                // narrow pass.
                if (width > 16)
                {
                    ASSERT_EQ (beam.complete, best.found);

                    if (best.found)
                    {
                        // Strengths must match exactly, while secondary gets a tolerance because a
                        // forward and a backward pass may add the same terms in a different order.
                        EXPECT_EQ (beam.strengths, best.strengths);
                        EXPECT_NEAR (beam.secondary, best.secondary, 1e-9);
                    }
                }

                if (! beam.complete)
                {
                    // A pass that drops partial routes may end without one, but it still has to
                    // say so in its message.
                    EXPECT_TRUE (beam.message.startsWith ("No compatible route reaches position ")) << beam.message;
                    continue;
                }

                ASSERT_TRUE (best.found) << "a pass found a route the brute force did not";
                const auto scored = rescore (context, beam.route);
                ASSERT_TRUE (scored.has_value()) << "the pass reported a route the rules refuse";
                EXPECT_EQ (beam.strengths, scored->strengths);
                EXPECT_NEAR (beam.secondary, scored->secondary, 1e-9);
                EXPECT_EQ (beam.mixBpm, scored->mixBpm);
                EXPECT_EQ (beam.start, 0);
                // The tiny deduction absorbs rounding: with equal strengths, a secondary that is
                // 1e-10 too high does not count as beating the best.
                EXPECT_FALSE (isBetterRoute (beam.strengths, beam.secondary - 1e-9, best.strengths, best.secondary));
            }

        for (int backward = 0; backward < 2; ++backward)
        {
            // Fresh for each direction, so the backward run cannot inherit the route found by the
            // forward run.
            RouteResult incumbent;
            SearchControl control;
            ASSERT_TRUE (runExactSearch (context, { &context, backward }, incumbent, control)) << trial;
            ASSERT_EQ (incumbent.complete, best.found) << "trial " << trial << " backward " << backward;

            if (best.found)
            {
                EXPECT_EQ (incumbent.strengths, best.strengths) << "trial " << trial << " backward " << backward;
                EXPECT_NEAR (incumbent.secondary, best.secondary, 1e-9) << "trial " << trial << " backward " << backward;
                // Only the length of the route is checked, as a different route with the same
                // score is equally right.
                EXPECT_EQ ((int) incumbent.route.size(), problem.positions);
            }
        }

        // The whole driver, in both modes: a route reported as proven is the best.
        for (auto mode : { SearchMode::optimal, SearchMode::automatic })
        {
            request.searchMode = mode;
            SearchControl control;
            // Takes the rows and tables instead of the prepared context, so this also covers the
            // driver's own preparation.
            const auto found = searchRoute (request, rows, tables, problem.positions, bias, control);
            ASSERT_EQ (found.complete, best.found) << trial;

            if (found.exhausted && best.found)
            {
                EXPECT_EQ (found.strengths, best.strengths) << trial;
                EXPECT_NEAR (found.secondary, best.secondary, 1e-9) << trial;
            }

            // Proof is required even where no route exists: the search must then have shown that
            // there is none.
            EXPECT_EQ (found.exhausted, true) << "small problems are always proved, trial " << trial;
        }
    }

    EXPECT_GT (withRoute, 40);   // the generator must give the search real work
}

// Routes scored by hand from the scoring rules, so that the search and the brute force above are
// checked against more than each other. Every track has key accuracy 80 and BPM accuracy 90, so
// its base score is (80 + 90) x 0.005 = 0.85 under a tempo policy and 80 x 0.01 = 0.8 without one,
// plus its rating term (rating - 3) x 4. A transition scores its rule, the tempo term (20 under
// rounded-match) and half of both rating terms; General Purpose has eight enabled rules, so
// Parallel Intervals (C to F) gives 820 and Steady Harmony (C to C) 720.
TEST (RouteSearch, HandScoredLibrariesGiveTheirGoldenRoutes)
{
    // One library with its expected result. The strengths are listed in ascending order, not in
    // route order.
    struct Case
    {
        const char* name;
        std::vector<TrackSpec> tracks;
        // May be empty, which leaves the request at its defaults.
        std::function<void (Request&)> edit;
        int positions;
        std::vector<double> strengths;
        double secondary;
        const char* route;      // "?" stands for any of equally scored tracks
    };

    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = "/g/a.wav";
    gem.destinationPath = "/g/g.wav";
    gem.rank = 2;

    const Case cases[] = {
        // One position has no transition: the five-star track, 0.85 + 8.
        { "one position", { { "/g/u.wav", "C ionian", "", 128 }, { "/g/t.wav", "C ionian", "", 128, 3 }, { "/g/f.wav", "C ionian", "", 128, 5 } },
          {}, 1, {}, 8.85, "f" },
        // a (five stars) to b (one star) is the strongest transition, 820 + (8 - 8) / 2 = 820, but
        // b leads nowhere (F to C is no rule) and nothing leads into a but c (720 + 8 / 2 = 724):
        // c, a, b scores {724, 820} and beats a, c, b with {724, 816}; 0.85 + 8.85 - 7.15 = 2.55.
        { "weakest transition first", { { "/g/a.wav", "C ionian", "", 128, 5 }, { "/g/b.wav", "F ionian", "", 128, 1 }, { "/g/c.wav", "C ionian", "", 128 } },
          {}, 3, { 724, 820 }, 2.55, "c,a,b" },
        // A saved Gem of rank 2 outside the profile (C to Gb): 900 + 40 + 2 x 20 + 20 = 1000,
        // above Parallel Intervals' 820; 2 x 0.85.
        { "saved gem", { { "/g/a.wav", "C ionian", "", 128 }, { "/g/b.wav", "F ionian", "", 128 }, { "/g/g.wav", "Gb ionian", "", 128 } },
          [gem] (Request& r) { r.savedGems = { gem }; }, 2, { 1000 }, 1.7, "a,g" },
        // Steady Harmony alone with the tempo ignored: 100 per transition; the track already at
        // position 2 keeps it (+8): 0.8 + 0.8 + 8.
        { "current track", { { "/g/x.wav", "A aeolian", "", 120 }, { "/g/y.wav", "A aeolian", "", 126 }, { "/g/z.wav", "A aeolian", "", 128 } },
          [] (Request& r)
            {
                // With one enabled rule a match scores 1 x 100, and ignoring the tempo removes the
                // 20 points otherwise added.
                r.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
                r.strategy.bpmStrategy = BpmStrategy::none;
                r.slots.resize (2);
                // The path is set without locking the slot, so z wins by its bonus and not by
                // force; x and y tie for the first position.
                r.slots[1].path = "/g/z.wav";
            }, 2, { 100 }, 9.6, "?,z" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Request request (plannerFixtures::makeLibrary (c.tracks));
        request.keyChangePolicy = KeyChangePolicy::allowEqually;
        // Runs before the rows are built, so that rows, tables and context all see the edited
        // request.
        if (c.edit)
            c.edit (request);

        std::vector<CandidateRow> rows;
        ASSERT_TRUE (buildCandidateRows (request, rows));
        const auto tables = buildSavedGemTables (request, rows);
        SearchContext context (request, rows, tables, c.positions, 2);
        RouteResult pools;
        ASSERT_TRUE (buildPositionCandidates (context, pools));
        collectBpmOptions (context);
        computeStrengthBounds (context);

        const auto best = bruteForce (context);
        ASSERT_TRUE (best.found);
        // Holds the brute force itself to the hand-made figures, which also vouches for extend in
        // the random test.
        EXPECT_EQ (best.strengths, c.strengths);
        EXPECT_NEAR (best.secondary, c.secondary, 1e-9);

        // Returns void, as ASSERT macros require; a failed one leaves just this lambda, so the
        // remaining searches still run.
        const auto expectRoute = [&] (const RouteResult& found, const char* what)
        {
            ASSERT_TRUE (found.complete) << what;
            EXPECT_EQ (found.strengths, c.strengths) << what;
            EXPECT_NEAR (found.secondary, c.secondary, 1e-9) << what;
            // Each token is a file name without its extension, so the row at that position must
            // lead through trackIndex to /g/a.wav for "a".
            const auto expected = juce::StringArray::fromTokens (c.route, ",", "");
            ASSERT_EQ ((int) found.route.size(), expected.size()) << what;

            for (int i = 0; i < expected.size(); ++i)
                if (expected[i] != "?")
                    EXPECT_EQ (juce::File (request.tracks()[(size_t) rows[(size_t) found.route[(size_t) i]].trackIndex].path).getFileNameWithoutExtension(),
                               expected[i]) << what << ", position " << i + 1;
        };

        SearchControl control;
        expectRoute (searchRoute (request, rows, tables, c.positions, 2, control), "route search");
        // Three tracks allow at most 3 x 2 x 1 = 6 orders, so even the narrow width of 16 must
        // find the best route.
        expectRoute (runBeam ({ &context, 0 }, 0.0, 1.0, 16), "forward pass");
        expectRoute (runBeam ({ &context, 1 }, 0.0, 1.0, 16), "backward pass");
    }
}

TEST (RouteSearch, RouteOrderPutsTheWeakestTransitionFirst)
{
    // order is the sign of the comparison: negative when a is the weaker route.
    struct Case { std::vector<double> a; std::vector<double> b; int order; };
    // {20} beats {10, 90} because 20 exceeds 10 at the weakest transition and the 90 is never
    // weighed. A vector that is a prefix of the other loses to it.
    const Case cases[] = {
        { { 10, 30 }, { 10, 30, 40 }, -1 },
        { { 20 }, { 10, 90 }, 1 },
        { { 10, 30 }, { 10, 30 }, 0 },
        { {}, {}, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (compareScoreVectors (c.a, c.b), c.order);

    // A full tie is not better, which is what lets the brute force keep its first find.
    EXPECT_FALSE (isBetterRoute ({ 10.0 }, 5.0, { 10.0 }, 5.0));
    EXPECT_TRUE (isBetterRoute ({ 10.0 }, 5.5, { 10.0 }, 5.0));

    std::vector<double> strengths { 10, 20 };
    insertStrength (strengths, 15);
    // A repeated strength is kept, since each transition needs its own entry.
    insertStrength (strengths, 20);
    EXPECT_EQ (strengths, (std::vector<double> { 10, 15, 20, 20 }));
}

TEST (RouteSearch, ScoringTermsAndVariation)
{
    // A default track scores 0.5. Five stars add (5 - 3) x 4 = 8, one star takes 8 away, and a
    // rating of 6 lies outside the scale and adds nothing.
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
    // 0.6 equals (70 + 50) x 0.005. The stored BPM accuracy of 10 would give 0.4, so it does not
    // count once an override is set.
    EXPECT_DOUBLE_EQ (trackBaseScore (track, true), 0.6);

    // Pins the exact output, because a changed mixing step would give the same seed different
    // routes.
    EXPECT_EQ (splitmix64 (0), 0xE220A8397B1DCDAFull);
    for (juce::uint64 x : { 1ull, 99ull, 0xffffffffffffffffull })
    {
        // The flag picks the side of zero: without it jitter lies in [0, 0.5), with it in [-0.5,
        // 0), so the two ranges never overlap.
        EXPECT_GE (variationJitter (x, false), 0.0);
        EXPECT_LT (variationJitter (x, false), 0.5);
        EXPECT_LT (variationJitter (x, true), 0.0);
        EXPECT_GE (variationJitter (x, true), -0.5);
    }

    // The two zeros compare equal but differ in their bits, so hashing the raw bits would tell
    // them apart.
    EXPECT_EQ (hashDouble (0.0), hashDouble (-0.0));
    EXPECT_EQ (hashDouble (0.0), 0u);
    // Halves round up, and a negative tempo becomes 0.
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
    // The same pair twice, with ranks 2 and 5: the tables must merge them into one entry that
    // keeps the higher rank.
    request.savedGems = { gem, gem };
    request.savedGems[1].rank = 5;

    std::vector<CandidateRow> rows;
    ASSERT_TRUE (buildCandidateRows (request, rows));
    prepareVariation (request, rows);
    const auto tables = buildSavedGemTables (request, rows);
    EXPECT_EQ (tables.pairCounts.size(), 1u);
    EXPECT_EQ (tables.pairCounts.begin()->second, 5);
    // Keys and values are row indices, a = 0 and c = 2, and the doubled Gem lists c once.
    EXPECT_EQ (tables.successorsBySource.at (0), std::vector<int> { 2 });

    SearchContext context (request, rows, tables, 2, 2);
    const auto ordinary = transitionScore (context, 1, 0, 1, 128.0);
    // 820 / 25 = 32.8 is cut down to 32 bands, 32 x 25 = 800; the jitter then separates
    // transitions within a band.
    EXPECT_EQ (ordinary.strength, 800.0);            // 820 banded to 25 points
    EXPECT_NE (ordinary.jitter, 0.0);
    const auto gemmed = transitionScore (context, 1, 0, 2, 128.0);
    // The sum is 1060. Banding would have made it 1050, so Gems keep their exact strength and get
    // no jitter.
    EXPECT_EQ (gemmed.strength, 900.0 + 40.0 + 100.0 + 20.0);
    EXPECT_EQ (gemmed.jitter, 0.0);
}

TEST (RouteSearch, LockedSequencePlacements)
{
    // first and end form a half-open range: the Intro fills position 0, and the second sequence
    // fills 4 to 6, three tracks long.
    std::vector<LockedSequence> sequences (2);
    sequences[0].first = 0;
    sequences[0].end = 1;
    sequences[0].hasIntro = true;
    sequences[1].first = 4;
    sequences[1].end = 7;

    EXPECT_TRUE (validPlacement (sequences, { 0, 4 }, 10));
    EXPECT_FALSE (validPlacement (sequences, { 1, 4 }, 10));       // the Intro stays at 0
    EXPECT_FALSE (validPlacement (sequences, { 0, 8 }, 10));       // past the end
    // A placement needs one start for each sequence.
    EXPECT_FALSE (validPlacement (sequences, { 0 }, 10));
    EXPECT_EQ (placementCost (sequences, { 0, 4 }), 0);
    // Three tracks moved by two positions cost 3 x 2 = 6, while staying put costs nothing.
    EXPECT_EQ (placementCost (sequences, { 0, 6 }), 6);

    sequences[1].hasCloser = true;
    sequences[1].first = 7;
    sequences[1].end = 9;
    // A closing sequence must end the Mix. Two tracks in ten positions have to start at 8, so even
    // their present start of 7 is refused.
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
    // 119.6 and 120.4 both round to 120 and are merged.
    EXPECT_EQ (context.bpmOptions, (std::vector<double> { 120.0, 128.0 }));

    // Edited after the context was built: the context must see the change, and the second
    // collection must replace the old options rather than add to them.
    request.hasMixBpm = true;
    request.mixBpm = 126.0;
    collectBpmOptions (context);
    EXPECT_EQ (context.bpmOptions, std::vector<double> { 126.0 });

    // Beam widths outside 16..2048 are clamped: a width of 1 still finds the route.
    request.hasMixBpm = false;
    request.beamWidth = 1;
    request.targetTrackCount = 3;
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    // The tempos span 128.0 - 119.6 = 8.4 BPM, so allowances of 9 let all three tracks share a
    // Mix, as a target of three needs.
    request.strategy.maximumBpmAdjustment = 9;
    request.strategy.maximumBpmDifference = 9;
    const auto planned = generate (request);
    EXPECT_TRUE (Result::succeeded (planned)) << planned.message;
}
