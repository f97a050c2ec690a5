/*
 * Tests the search under pressure and the effect of the variation seed. The search part uses a
 * beam narrower than the number of tempting dead ends, then a large library of equal tracks, to
 * check that results repeat and that a run can be cancelled midway. The variation part feeds
 * earlier results back in as the current tracklist and compares seeds. A nonzero seed may choose
 * among equally ranked routes, but must not weaken rules or ratings, or break roles, exclusions
 * and saved Gems.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;

namespace
{
    /** Steady Harmony, then the same-root major/minor rule. */
    SolvaranTransitionProfile steadyHarmonyThenMajorMinor()
    {
        // The order of the rules sets their priority, so the added rule must come after the
        // existing one. The pair table is rebuilt once the list has changed.
        auto profile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        profile.rules.push_back (SolvaranTest::unitTestTransitionProfile().rules.front());
        profile.rebuildPairTable();
        return profile;
    }

    // Each track starts and ends in the same key, so the tracks fit together in any order and key
    // strength cannot tell them apart. The number in the name equals the index in the returned
    // list.
    std::vector<SolvaranLibrary::Track> numberedTracks (const juce::String& prefix, int count, const char* key)
    {
        std::vector<SolvaranLibrary::Track> tracks;
        tracks.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
            tracks.push_back (SolvaranTest::makeTestTrackVariant (prefix + juce::String (i) + ".wav", key, key));

        return tracks;
    }

    bool isValid (const Result& result, size_t slotCount)
    {
        return Result::succeeded (result) && result.slots.size() == slotCount;
    }

    // Only the path is set and the slot is not locked, so it tells the planner what stands there
    // now without forcing it to stay.
    SolvaranMixPlanner::Slot currentSlot (const juce::String& path)
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = path;
        return slot;
    }

    // Rule index 0 is the strongest rule, so any other index counts as a weaker step. A route of
    // three C ionian tracks followed by two C aeolian ones has one such step.
    int lowerPriorityTransitions (const Result& result)
    {
        return (int) std::count_if (result.transitions.begin(), result.transitions.end(), [] (const auto& t) { return t.ruleIndex != 0; });
    }
}

void SolvaranTest::runMixGenerationSearchTest()
{
    {
        // The source ends on C ionian. The 20 dead ends start there and match the first rule, but
        // end on Db lydian, away from the destination. The bridge starts on C aeolian, needs the
        // second rule and ends on G ionian, where the destination starts.
        std::vector<SolvaranLibrary::Track> tracks { makeTestTrackVariant ("diversity-source.wav", "A ionian", "C ionian") };
        for (int i = 0; i < 20; ++i)
            tracks.push_back (makeTestTrackVariant ("diversity-dead-end-" + juce::String (i) + ".wav", "C ionian", "Db lydian"));
        const auto bridge = makeTestTrackVariant ("diversity-bridge.wav", "C aeolian", "G ionian");
        const auto destination = makeTestTrackVariant ("diversity-destination.wav", "G ionian", "G ionian");
        tracks.push_back (bridge);
        tracks.push_back (destination);

        auto q1 = makeTestPlannerRequest (tracks, 3, steadyHarmonyThenMajorMinor());
        // Sixteen places are fewer than the 20 dead ends, so a beam filled by local rank alone
        // would drop the bridge before its value shows in the next slot.
        q1.beamWidth = 16;
        q1.slots = { makeLockedSlot (tracks.front().path), {}, makeLockedSlot (destination.path) };
        const auto r1 = SolvaranMixPlanner::generate (q1);
        PluginTests::expect (isValid (r1, 3), "expected future-state beam diversity to retain the lower-ranked viable bridge: " + r1.message);
        PluginTests::expect (holdsPath (r1, 1, bridge),
                             "expected the viable solvaran branch to survive more than one beam width of locally stronger dead ends");
    }

    // With 2000 tracks in one key, a great many routes tie, so the outcome depends on how ties are
    // settled. That makes an unstable choice likely to show up.
    const auto largeLibrary = numberedTracks ("parallel-search-", 2000, "C ionian");
    auto q2 = makeTestPlannerRequest (largeLibrary, 12,
                                      SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony));
    q2.beamWidth = 32;

    std::vector<double> progress;
    q2.onProgress = [&progress] (double value) { progress.push_back (value); };
    // The first run reports progress and the second does not, so the comparison also shows that
    // listening to progress leaves the route unchanged.
    const auto a = SolvaranMixPlanner::generate (q2);
    q2.onProgress = nullptr;
    const auto b = SolvaranMixPlanner::generate (q2);
    PluginTests::expect (isValid (a, 12) && variationSeedHelper (a) == variationSeedHelper (b)
                             && std::abs (a.weakestTransitionStrength - b.weakestTransitionStrength) <= 0.001,
                         "expected exact track-count generation to remain deterministic for a large library");
    PluginTests::expect (std::is_sorted (progress.begin(), progress.end()), "expected exact track-count generation progress to remain monotonic");

    // The flag is raised from the progress callback once 5 percent is reached, so the search is
    // already under way when it is asked to stop. Both callbacks refer to this local flag, which
    // must outlive the call.
    bool stop = false;
    q2.onProgress = [&stop] (double value) { if (value >= 0.05) stop = true; };
    q2.isCancelled = [&stop] { return stop; };
    PluginTests::expect (SolvaranMixPlanner::generate (q2).cancelled, "expected cancellation to stop an exact track-count search");
}

void SolvaranTest::runGenerationVariationTest()
{
    const auto steadyHarmony = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    const auto libraryA = numberedTracks ("variation-", 24, "C ionian");
    // The request is taken by value, so a seed set here does not stay on the caller's request.
    const auto generateWith = [] (Request request, juce::uint64 seed)
    {
        request.variationSeed = seed;
        return SolvaranMixPlanner::generate (request);
    };

    // Seed 0 means no variation and gives the plain result. Seed 1 is run twice to show that a
    // seed fixes the outcome.
    auto q1 = makeTestPlannerRequest (libraryA, 4, steadyHarmony);
    const auto r0 = generateWith (q1, 0);
    const auto r1 = generateWith (q1, 1);
    const auto r2 = generateWith (q1, 1);
    PluginTests::expect (Result::succeeded (r0) && isValid (r1, 4), "expected a variation seed to produce a complete tracklist: " + r1.message);
    PluginTests::expect (variationSeedHelper (r2) == variationSeedHelper (r1), "expected one variation seed to reproduce the same tracklist");

    // Joining the paths turns each tracklist into one string that a set can compare, order
    // included. The plain run and four seeds give five entries, and more than three must differ,
    // so one coincidence is tolerated.
    std::set<juce::String> distinct { variationSeedHelper (r0).joinIntoString ("\n") };
    for (juce::uint64 seed = 1; seed <= 4; ++seed)
        distinct.insert (variationSeedHelper (generateWith (q1, seed)).joinIntoString ("\n"));
    PluginTests::expect (distinct.size() > 3, "expected different variation seeds to choose different equally ranked tracklists");

    // The tracklist from seed 1 becomes the current one. Seed 0 must then keep it, although a
    // fresh request has many equal alternatives, while seed 2 must leave it.
    auto q2 = q1;
    q2.slots = r1.slots;
    PluginTests::expect (variationSeedHelper (generateWith (q2, 0)) == variationSeedHelper (r1),
                         "expected regeneration without a variation seed to keep an equally ranked current tracklist");
    const auto r3 = generateWith (q2, 2);
    PluginTests::expect (isValid (r3, 4) && variationSeedHelper (r3) != variationSeedHelper (r1),
                         "expected a variation to move away from the current tracklist when an equally ranked alternative exists");

    // Four tracks for four slots leave no choice of members, so a variation can only change their
    // order.
    const std::vector<SolvaranLibrary::Track> poolB (libraryA.begin(), libraryA.begin() + 4);
    auto q3 = makeTestPlannerRequest (poolB, 4, steadyHarmony);
    const auto r4 = generateWith (q3, 0);
    q3.slots = r4.slots;
    const auto r5 = generateWith (q3, 3);
    PluginTests::expect (isValid (r5, 4) && variationSeedHelper (r5) != variationSeedHelper (r4),
                         "expected a variation of a fixed candidate pool to change its order");

    // One slot has no transitions, so here the variation rests on the choice of track alone. The
    // other 23 tracks are its equals.
    auto q4 = makeTestPlannerRequest (libraryA, 1, steadyHarmony);
    q4.slots = { currentSlot (libraryA[0].path) };
    const auto single = generateWith (q4, 4);
    PluginTests::expect (isValid (single, 1) && ! holdsPath (single, 0, libraryA[0]),
                         "expected a one-track variation to choose another equally ranked track");

    // Rule strength is never traded for novelty.
    std::vector<SolvaranLibrary::Track> libraryC;
    // A route of five needs both keys, since each has only three tracks. It must cross between
    // them at least once, and three of one followed by two of the other crosses exactly once.
    for (int i = 0; i < 3; ++i)
    {
        libraryC.push_back (makeTestTrackVariant ("variation-major-" + juce::String (i) + ".wav", "C ionian", "C ionian"));
        libraryC.push_back (makeTestTrackVariant ("variation-minor-" + juce::String (i) + ".wav", "C aeolian", "C aeolian"));
    }
    auto q5 = makeTestPlannerRequest (libraryC, 5, steadyHarmonyThenMajorMinor());
    // Optimal search is chosen so that each seeded run below can also be required to prove its
    // result.
    q5.searchMode = SearchMode::optimal;
    const auto strongest = generateWith (q5, 0);
    PluginTests::expect (Result::succeeded (strongest) && ! strongest.transitions.empty() && lowerPriorityTransitions (strongest) == 1,
                         "expected the strongest five-track route to need exactly one lower-priority transition: " + strongest.message);

    // The flag gathers the outcome of all six seeds without leaving the loop, so the set of
    // distinct tracklists is complete when it is counted.
    bool allStrongest = true;
    std::set<juce::String> strongVariations;
    for (juce::uint64 seed = 1; seed <= 6; ++seed)
    {
        const auto r = generateWith (q5, seed);
        allStrongest = allStrongest && isValid (r, 5) && r.provenOptimal && lowerPriorityTransitions (r) == 1;
        strongVariations.insert (variationSeedHelper (r).joinIntoString ("\n"));
    }
    PluginTests::expect (allStrongest, "expected every variation to keep the strongest route's relation-rule strength instead of adding weaker transitions");
    PluginTests::expect (strongVariations.size() > 2, "expected variations to differ while keeping the strongest route's relation-rule strength");

    // Roles, exclusions and saved Gems hold under every seed.
    {
        auto q6 = makeTestPlannerRequest (libraryA, 5, steadyHarmony);
        auto intro = makeLockedSlot (libraryA[0].path);
        intro.intro = true;
        auto closer = makeLockedSlot (libraryA[1].path);
        closer.closer = true;
        // Tracks 0 and 1 hold the ends, track 5 is barred, and the Gem pair 6 and 7 has to fit
        // side by side in the three open slots. Locked runs are allowed to move, so it is the
        // roles that must keep the ends in place.
        q6.slots = { intro, {}, {}, {}, closer };
        q6.excludedPaths.add (libraryA[5].path);
        SolvaranLibrary::SavedGem gem;
        gem.sourcePath = libraryA[6].path;
        gem.destinationPath = libraryA[7].path;
        gem.rank = 3;
        q6.savedGems = { gem };
        q6.lockedSequencesMayMove = true;

        bool kept = true;
        // The loop stops at the first seed that breaks a rule, because later seeds could not
        // change the verdict.
        for (juce::uint64 seed = 1; kept && seed <= 3; ++seed)
        {
            const auto r = generateWith (q6, seed);
            const auto paths = variationSeedHelper (r);
            // The index is negative if the Gem's source is absent. The condition below therefore
            // tests it, and then the following index, before reading the neighbour.
            const auto gemAt = paths.indexOf (libraryA[6].path);
            kept = isValid (r, 5) && r.slots.front().intro && holdsPath (r, 0, libraryA[0]) && r.slots.back().closer
                && holdsPath (r, 4, libraryA[1]) && ! paths.contains (libraryA[5].path)
                && gemAt >= 0 && gemAt + 1 < paths.size() && paths[gemAt + 1] == libraryA[7].path;
        }
        PluginTests::expect (kept, "expected variations to keep the Intro, Closer, exclusions, and saved Gems");
    }

    {
        // The three tracks match in key and differ in rating: one, unset and five. The favourite
        // is the current track, which a variation would normally replace, as in the one-track case
        // above, so only its rating can keep it there.
        auto low = makeTestTrackVariant ("variation-rating-low.wav", "C ionian", "C ionian");
        low.personalRating = 1;
        auto favorite = makeTestTrackVariant ("variation-rating-favorite.wav", "C ionian", "C ionian");
        favorite.personalRating = 5;
        const std::vector<SolvaranLibrary::Track> libraryD { low, makeTestTrackVariant ("variation-rating-neutral.wav", "C ionian", "C ionian"), favorite };
        auto q7 = makeTestPlannerRequest (libraryD, 1, steadyHarmony);
        q7.slots = { currentSlot (favorite.path) };

        bool keptFavorite = true;
        for (juce::uint64 seed = 1; keptFavorite && seed <= 4; ++seed)
        {
            const auto r = generateWith (q7, seed);
            keptFavorite = isValid (r, 1) && holdsPath (r, 0, favorite);
        }
        PluginTests::expect (keptFavorite, "expected a variation never to trade a personal rating for novelty");
    }
}
