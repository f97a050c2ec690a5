#include <gtest/gtest.h>

#include "PlannerFixtures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// One beam pass at a time, without the exact search that follows it in a route search: on the
// small problems of the tests the exact search would repair whatever the beam got wrong.
namespace
{
    using namespace SolvaranMixPlanner;
    using plannerFixtures::TrackSpec;
    using plannerFixtures::lockedSlot;

    /** A request with its candidate table, Gem tables and search context, ready for a pass. */
    struct BeamProblem
    {
        Request request;
        std::vector<CandidateRow> rows;
        SavedGemTables tables;
        std::unique_ptr<SearchContext> context;

        BeamProblem (Request r, int positions) : request (std::move (r))
        {
            EXPECT_TRUE (buildCandidateRows (request, rows));
            tables = buildSavedGemTables (request, rows);
            context = std::make_unique<SearchContext> (request, rows, tables, positions, 2);
            RouteResult pools;
            EXPECT_TRUE (buildPositionCandidates (*context, pools)) << pools.message;
            collectBpmOptions (*context);
            computeStrengthBounds (*context);
        }

        RouteResult run (int backward, int width) { return runBeam ({ context.get(), backward }, 0.0, 1.0, width); }

        juce::String namesOf (const RouteResult& result) const
        {
            juce::StringArray names;
            for (auto row : result.route)
                names.add (juce::File ((*request.library)[(size_t) rows[(size_t) row].trackIndex].path).getFileNameWithoutExtension());
            return names.joinIntoString (",");
        }
    };

    Request steadyHarmonyRequest (const std::vector<TrackSpec>& specs)
    {
        Request request (plannerFixtures::makeLibrary (specs));
        request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        request.strategy.bpmStrategy = BpmStrategy::none;
        return request;
    }

    const juce::String deadEndAtSecond = "No compatible route reaches position 2; try another lock, exclusion, or transition rule";
}

// A pass keeps its best successors but reserves width / 2 places for distinct futures (tempo and
// open key) and width / 4 for distinct open keys. Here only a one-star track in Gb can lead into
// the locked Gb track at position 2, and eight five-star C tracks outscore it at position 1.
TEST (BeamSearch, WidthReservesPlacesForDistinctFuturesAndOpenKeys)
{
    struct Case
    {
        const char* name;
        bool favouritesShareOneFuture;  // else each favourite has a tempo of its own
        bool withSecondFuture;          // a two-star Db track that no route can use
        int width;
        const char* route;              // empty: the pass dies at position 2
    };

    const Case cases[] = {
        // Width 4: two future places, taken by the favourites' future and the Db track's.
        { "one future, width 4", true, true, 4, "" },
        // Width 8: four future places reach the Gb track's future, third in line.
        { "one future, width 8", true, true, 8, "low,locked" },
        // Nine futures of favourites fill every future place; the open-key places decide.
        { "many futures, width 4", false, false, 4, "" },
        { "many futures, width 8", false, false, 8, "low,locked" },
        { "many futures, width 8, Db ahead of Gb", false, true, 8, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::string> names;
        std::vector<TrackSpec> specs;

        for (int i = 0; i < 9; ++i)
            names.push_back ("/m/fav" + std::to_string (i) + ".wav");

        for (int i = 0; i < 9; ++i)
            specs.push_back ({ names[(size_t) i].c_str(), "C ionian", "", c.favouritesShareOneFuture ? 128.0 : 120.0 + i, 5 });

        if (c.withSecondFuture)
            specs.push_back ({ "/m/second.wav", "Db ionian", "", 128.0, 2 });

        specs.push_back ({ "/m/low.wav", "Gb ionian", "", 128.0, 1 });
        specs.push_back ({ "/m/locked.wav", "Gb ionian", "", 128.0, 0 });

        auto request = steadyHarmonyRequest (specs);
        request.slots = { {}, lockedSlot ("/m/locked.wav") };
        BeamProblem problem (std::move (request), 2);

        const auto result = problem.run (0, c.width);
        EXPECT_FALSE (result.cancelled);
        EXPECT_EQ (result.complete, juce::String (c.route).isNotEmpty());
        EXPECT_EQ (problem.namesOf (result), c.route);
        EXPECT_EQ (result.message, juce::String (c.route).isEmpty() ? deadEndAtSecond : juce::String());
    }
}

// Saved Gems, Rev Azodev approvals and locked pairs lead to their partner even where the profile
// has no rule for the two keys (C to Gb here), in both directions; the pair evaluation scores them.
TEST (BeamSearch, ForcedPartnersBypassTheProfileFilter)
{
    struct Case
    {
        const char* name;
        std::function<void (Request&)> edit;
        double strength;        // Steady Harmony alone, tempo ignored
    };

    const Case cases[] = {
        { "saved gem", [] (Request& r)
            {
                SolvaranLibrary::SavedGem gem;
                gem.sourcePath = "/m/a.wav";
                gem.destinationPath = "/m/g.wav";
                gem.rank = 2;
                r.savedGems = { gem };
            }, 200 + 40 + 2 * 20 },
        { "approval", [] (Request& r)
            {
                r.slots.resize (2);
                r.slots[1].path = "/m/g.wav";
                r.slots[1].approvedIncomingPath = "/m/a.wav";
                r.slots[1].approval = SlotApproval::guidedHarmony;
            }, 200 },
        { "locked pair", [] (Request& r) { r.slots = { lockedSlot ("/m/a.wav"), lockedSlot ("/m/g.wav") }; }, 0 },
    };

    for (const auto& c : cases)
        for (int backward = 0; backward < 2; ++backward)
        {
            SCOPED_TRACE (juce::String (c.name) + (backward != 0 ? ", backward" : ", forward"));
            auto request = steadyHarmonyRequest ({ { "/m/a.wav", "C ionian", "", 128.0 }, { "/m/g.wav", "Gb ionian", "", 128.0 } });
            c.edit (request);
            BeamProblem problem (std::move (request), 2);

            const auto result = problem.run (backward, 16);
            EXPECT_TRUE (result.complete) << result.message;
            EXPECT_EQ (problem.namesOf (result), "a,g");
            EXPECT_EQ (result.strengths, std::vector<double> { c.strength });
        }

    // Without any of them the pair is refused.
    BeamProblem plain (steadyHarmonyRequest ({ { "/m/a.wav", "C ionian", "", 128.0 }, { "/m/g.wav", "Gb ionian", "", 128.0 } }), 2);
    EXPECT_FALSE (plain.run (0, 16).complete);
    EXPECT_FALSE (plain.run (1, 16).complete);
}

// A position no route can reach ends the pass with its 1-based number; the result keeps the best
// partial route of the deepest step that spans every locked position, with its start.
TEST (BeamSearch, DeadEndNamesThePositionAndKeepsACoveringPartialRoute)
{
    struct Case
    {
        const char* name;
        int backward;
        bool lockLast;
        const char* message;
        const char* route;
        int start;
    };

    const juce::String tail = "; try another lock, exclusion, or transition rule";
    const Case cases[] = {
        { "forward", 0, false, "No compatible route reaches position 3", "b,a", 0 },
        { "backward", 1, false, "No compatible route reaches position 1", "a,b", 1 },
        { "forward, the last position locked", 0, true, "No compatible route reaches position 3", "", 0 },
        { "backward, the last position locked", 1, true, "No compatible route reaches position 2", "z", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // a and b follow each other (b has the better rating); z follows nothing and leads nowhere.
        auto request = steadyHarmonyRequest ({ { "/m/a.wav", "C ionian", "", 128.0, 3 }, { "/m/b.wav", "C ionian", "", 128.0, 4 },
                                               { "/m/z.wav", "Gb ionian", "", 128.0 } });
        if (c.lockLast)
            request.slots = { {}, {}, lockedSlot ("/m/z.wav") };

        BeamProblem problem (std::move (request), 3);
        const auto result = problem.run (c.backward, 16);
        EXPECT_FALSE (result.complete);
        EXPECT_EQ (result.message, c.message + tail);
        EXPECT_EQ (problem.namesOf (result), c.route);
        EXPECT_EQ (result.start, c.start);
    }
}

// A successor that can neither enter the full heap nor take its open key's place (a better one
// holds it) still keeps the place of its future. Here the one-star track alone sets a Mix BPM of
// 120, at which the locked second track fits; the five-star favourites set 128.
TEST (BeamSearch, ATrackBehindTheFavouritesKeepsThePlaceOfItsOwnTempo)
{
    std::vector<std::string> names;
    std::vector<TrackSpec> specs;

    for (int i = 0; i < 20; ++i)
        names.push_back ("/m/fav" + std::to_string (i) + ".wav");

    for (const auto& name : names)
        specs.push_back ({ name.c_str(), "C ionian", "", 128.0, 5 });

    specs.push_back ({ "/m/slow.wav", "C ionian", "", 120.0, 1 });
    specs.push_back ({ "/m/locked.wav", "C ionian", "", 120.0, 0 });

    Request request (plannerFixtures::makeLibrary (specs));
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    request.strategy.bpmStrategy = BpmStrategy::roundedMatch;
    request.slots = { {}, lockedSlot ("/m/locked.wav") };
    BeamProblem problem (std::move (request), 2);

    for (const auto width : { 4, 16 })
    {
        SCOPED_TRACE (width);
        const auto result = problem.run (0, width);
        EXPECT_TRUE (result.complete) << result.message;
        EXPECT_EQ (problem.namesOf (result), "slow,locked");
    }
}

// The states of a pass take a large library's rows block by block, so a state's successors from a
// later block are offered after those of states behind it in the beam. Equal scores are still
// settled by the beam order: here every pair scores the same, the first state ("first", in C)
// finds its C partners only past the first few hundred rows, behind which the D states have
// filled the heap, and its second successor is the only one that can reach the last position
// (whose one allowed track its first successor has used).
TEST (BeamSearch, ASuccessorOfferedLateStillTakesItsPlaceInTheBeamOrder)
{
    std::vector<std::string> names { "/m/first.wav" };

    for (int i = 1; i < 300; ++i)
        names.push_back ("/m/early" + std::to_string (i) + ".wav");

    for (int i = 0; i < 300; ++i)
        names.push_back ("/m/late" + std::to_string (i) + ".wav");

    std::vector<TrackSpec> specs;

    for (const auto& name : names)
        specs.push_back ({ name.c_str(), name.find ("early") != std::string::npos ? "D ionian" : "C ionian", "", 128.0 });

    auto request = steadyHarmonyRequest (specs);
    request.slots.resize (3);

    for (const auto& name : names)
        if (name != "/m/late0.wav")
            request.slots[2].excludedPaths.add (name);

    BeamProblem problem (std::move (request), 3);
    const auto result = problem.run (0, 16);
    EXPECT_TRUE (result.complete) << result.message;
    EXPECT_EQ (problem.namesOf (result), "first,late1,late0");
}

// A pass drafts each pair from tempo fits made once per row and Mix BPM and adds the chroma detail
// only where it can still matter; what it keeps must be scored exactly as the route scoring scores
// it. Tracks with two halves of chroma evidence, in many keys and tempos, under a pitch shift
// that moves keys and distributions, in both directions and with a variation.
TEST (BeamSearch, ARouteKeepsTheStrengthsTheRouteScoringGivesItsTransitions)
{
    const char* keys[] = { "C ionian", "A aeolian", "G ionian", "E aeolian", "F ionian", "D dorian", "C aeolian", "Bb ionian" };
    std::vector<std::string> names;

    for (int i = 0; i < 48; ++i)
        names.push_back ("/m/t" + std::to_string (i) + ".wav");

    auto tracks = std::make_shared<std::vector<SolvaranLibrary::Track>>();

    for (int i = 0; i < 48; ++i)
    {
        auto track = plannerFixtures::makeTrack ({ names[(size_t) i].c_str(), keys[i % 8], keys[(i * 3 + 1) % 8],
                                                   120.0 + (i % 7) * 1.7, i % 6 });
        auto& analysis = track.keyAnalysis;
        analysis.algorithm = "test";
        analysis.algorithmVersion = 1;
        analysis.version = 1;
        analysis.featureExtractor = "calibrated-quadrature";
        analysis.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        analysis.octaveCount = 1;

        for (int b = 0; b < 12; ++b)
        {
            analysis.binFrequencies.push_back (440.0 * std::pow (2.0, b / 12.0));
            analysis.firstHalf.octaveNoteValues.push_back (1.0 + ((i * 7 + b * 5) % 11) * (b % 2 == 0 ? 0.9 : 0.2));
            analysis.secondHalf.octaveNoteValues.push_back (1.0 + ((i * 3 + b * 7) % 13) * (b % 3 == 0 ? 0.8 : 0.1));
        }

        analysis.firstHalf.analyzedSeconds = 30.0;
        analysis.secondHalf.analyzedSeconds = 30.0;
        tracks->push_back (std::move (track));
    }

    for (const auto variation : { false, true })
    {
        Request request (tracks);
        request.strategy.transitionProfile = SolvaranTransitionProfile::generalPurpose();
        request.strategy.bpmStrategy = BpmStrategy::pitchShift;
        request.variationSeed = variation ? 0x5eedu : 0;
        BeamProblem problem (std::move (request), 4);

        if (variation)
            prepareVariation (problem.request, problem.rows);

        ASSERT_TRUE (std::any_of (problem.rows.begin(), problem.rows.end(), [] (const CandidateRow& row) { return row.keyDistributions != nullptr; }));

        for (const auto backward : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (variation ? "variation, " : "") + (backward != 0 ? "backward" : "forward"));
            const auto result = problem.run (backward, 16);
            ASSERT_TRUE (result.complete) << result.message;

            std::vector<double> strengths;
            bool shifted = false;

            for (size_t p = 1; p < result.route.size(); ++p)
            {
                const auto& from = problem.rows[(size_t) result.route[p - 1]];
                const auto& to = problem.rows[(size_t) result.route[p]];
                const auto score = transitionScore (*problem.context, (int) p, result.route[p - 1], result.route[p], result.mixBpm);
                ASSERT_TRUE (score.compatible);
                insertStrength (strengths, score.strength);

                // Without a variation, the pair's own judgement and both rating terms.
                if (! variation)
                {
                    EXPECT_EQ (score.strength, judgeKeyTransition (from.endKey, to.startKey, from.distributions(), to.distributions(),
                                                                   problem.request.strategy, from.bpm, to.bpm, result.mixBpm,
                                                                   TransitionKind::normal, {}).strength
                                                   + 0.5 * (from.ratingTerm + to.ratingTerm));
                }
                shifted = shifted || admitTrackBpm (problem.request.strategy, to.bpm, result.mixBpm).pitchShiftSemitones != 0;
            }

            EXPECT_EQ (strengths, result.strengths);
            EXPECT_TRUE (shifted);
        }
    }
}
