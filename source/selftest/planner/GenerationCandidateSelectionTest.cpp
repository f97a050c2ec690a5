/*
 * Checks which tracks generation picks and where it puts them: how locked runs move, how ties and
 * ratings are settled, and how duplicates, exclusions, intro and closer markers and library groups
 * limit the choice. Most blocks build near-identical tracks so that a single factor can decide the
 * result, and then compare the paths in the returned slots. The list of 24 tied tracks is shared
 * by several blocks and gets its group ids only near the end, after the checks that expect its
 * tracks to be interchangeable.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Result;

void SolvaranTest::runGenerationCandidateSelectionTest()
{
    const auto profile = unitTestTransitionProfile();
    const auto steadyHarmony = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);

    // Several locked sequences move together.
    {
        // Each track's second key shares its tonic with the next track's first key: Gm leads to G,
        // Am to A, Cm to C, Em to E and F#m to F#. Only one order links all six that way.
        const auto first = makeTestTrackVariant ("multi-first.wav", "B ionian", "Gm aeolian");
        const auto second = makeTestTrackVariant ("multi-second.wav", "G ionian", "Am aeolian");
        const auto third = makeTestTrackVariant ("multi-third.wav", "A ionian", "Cm aeolian");
        const auto fourth = makeTestTrackVariant ("multi-fourth.wav", "C ionian", "Em aeolian");
        const auto fifth = makeTestTrackVariant ("multi-fifth.wav", "E ionian", "F#m aeolian");
        const auto last = makeTestTrackVariant ("multi-last.wav", "F# ionian", "Bbm aeolian");

        // The library order is shuffled so that simply following it cannot produce the expected
        // route.
        const std::vector<SolvaranLibrary::Track> tracks { fifth, second, last, third, first, fourth };
        auto request = makeTestPlannerRequest (tracks, 6, profile);
        // Two locked runs, second and third at 0 to 1 and fifth at 3, with an empty slot between
        // them. As placed they leave no room for the first track in front, so the runs have to
        // shift.
        request.slots = { makeLockedSlot (second.path), makeLockedSlot (third.path), {}, makeLockedSlot (fifth.path) };
        request.lockedSequencesMayMove = true;
        const auto r1 = SolvaranMixPlanner::generate (request);

        const std::vector<const SolvaranLibrary::Track*> expected { &first, &second, &third, &fourth, &fifth, &last };
        auto inOrder = Result::succeeded (r1) && r1.slots.size() == expected.size();
        // The size is checked before the loop and a mismatch ends it, so no slot is read beyond
        // the end of a failed or short result.
        for (size_t i = 0; inOrder && i < expected.size(); ++i)
            inOrder = holdsPath (r1, (int) i, *expected[i]);
        PluginTests::expect (inOrder, "expected full generation to relocate multiple ordered locked sequences into one complete route: " + r1.message);

        const auto& moves = r1.movedLockedSequences;
        // End positions are exclusive. The pair moves from [0, 2) to [1, 3) and the single track
        // from [3, 4) to [4, 5), one position each.
        PluginTests::expect (moves.size() == 2 && moves[0].oldFirst == 0 && moves[0].oldEnd == 2 && moves[0].newFirst == 1 && moves[0].newEnd == 3
                                 && moves[1].oldFirst == 3 && moves[1].oldEnd == 4 && moves[1].newFirst == 4 && moves[1].newEnd == 5,
                             "expected multiple locked sequences to retain their relative order and use the least total track displacement");
    }

    std::vector<SolvaranLibrary::Track> ties;
    for (int i = 0; i < 24; ++i)
        ties.push_back (makeTestTrackVariant ("tie-" + juce::String (i) + ".wav", "C ionian", "C ionian"));
    // Extreme durations on the two tracks expected to win: if length affected the choice, they
    // would be the first to drop out.
    ties[0].durationSeconds = 0.0;
    ties[1].durationSeconds = 100000.0;

    {
        auto request = makeTestPlannerRequestForProfile (ties, steadyHarmony);
        // A width of 16 is less than the 24 tied tracks, so some must be cut. The cut has to keep
        // library order for tracks 0 and 1 to survive and be chosen.
        request.beamWidth = 16;
        const auto r2 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r2) && r2.slots.size() == 2,
                             "expected track-count planning to ignore source durations when compatible candidates exceed the beam width");
        PluginTests::expect (holdsPath (r2, 0, ties[0]) && holdsPath (r2, 1, ties[1]),
                             "expected beam truncation to preserve library order for exactly tied candidates");
    }

    {
        auto low = makeTestTrackVariant ("rating-low.wav", "C ionian", "C ionian");
        low.personalRating = 1;
        const auto neutral = makeTestTrackVariant ("rating-neutral.wav", "C ionian", "C ionian");
        auto favorite = makeTestTrackVariant ("rating-favorite.wav", "C ionian", "C ionian");
        favorite.personalRating = 5;

        // The favourite comes last, so library order alone would pick the one-star track and the
        // rating has to make the difference.
        const std::vector<SolvaranLibrary::Track> tracks { low, neutral, favorite };
        auto request = makeTestPlannerRequest (tracks, 1, steadyHarmony);
        const auto r3 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r3) && r3.slots.size() == 1 && holdsPath (r3, 0, favorite),
                             "expected a five-star track to win an otherwise-equal one-track planning choice");
        request.excludedPaths.add (favorite.path);
        const auto r4 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r4) && ! holdsPath (r4, 0, favorite), "expected a personal rating never to override a Mix exclusion");
    }

    {
        const auto source = makeTestTrackVariant ("rating-priority-source.wav", "C ionian", "C ionian");
        auto rule = makeTestTrackVariant ("rating-priority-rule.wav", "C dorian", "C dorian");
        rule.personalRating = 1;
        auto favorite = makeTestTrackVariant ("rating-priority-favorite.wav", "C ionian", "C ionian");
        favorite.personalRating = 5;

        // Covers a same-key ionian pair, which makes the favourite a legal successor to the
        // source. Appended at the end, it ranks below the rules already in the profile.
        SolvaranTransitionProfile::Clause ionianOnly;
        ionianOnly.sourceMode = makeAllowedModes ({ 0 });
        ionianOnly.destinationMode = makeAllowedModes ({ 0 });
        ionianOnly.tonicRelation = SolvaranTransitionProfile::sameTonic;
        auto priority = profile;
        priority.rules.emplace_back ("unit-test-lower-priority-same-mode", "Unit-test lower-priority same-mode",
                                     std::vector<SolvaranTransitionProfile::Clause> { ionianOnly });
        // The rules were edited directly, so the table derived from them has to be rebuilt before
        // the profile is used.
        priority.rebuildPairTable();

        // The favourite leads in both rating and library order, so the dorian track can win only
        // through the stronger rule.
        const std::vector<SolvaranLibrary::Track> tracks { source, favorite, rule };
        auto request = makeTestPlannerRequestForProfile (tracks, priority);
        request.slots = { makeLockedSlot (source.path) };
        const auto r5 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r5) && r5.slots.size() == 2 && holdsPath (r5, 1, rule),
                             "expected the bounded personal-rating bonus never to overtake a stronger transition-rule rank");
    }

    {
        // Only the file name differs. The path is the same, and the path is what identifies a
        // track, so the library has three rows but two distinct tracks.
        auto duplicate = ties[0];
        duplicate.fileName = "duplicate-library-row.wav";
        const std::vector<SolvaranLibrary::Track> library { ties[0], duplicate, ties[1] };

        auto request = makeTestPlannerRequestForProfile (library, steadyHarmony);
        const auto r6 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r6) && r6.slots.size() == 2 && ! isSamePathKey (r6.slots[0].path, r6.slots[1].path),
                             "expected duplicate library references to produce only one automatic candidate");
        // Three positions cannot be filled from two distinct paths, so generation has to fail and
        // not repeat one.
        request.targetTrackCount = 3;
        PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (request)),
                             "expected automatic generation never to fill extra positions by repeating a duplicate library reference");

        auto locked = makeTestPlannerRequest (library, 3, steadyHarmony);
        locked.slots = { makeLockedSlot (ties[0].path), makeLockedSlot (ties[0].path), makeLockedSlot (ties[1].path) };
        const auto r8 = SolvaranMixPlanner::generate (locked);
        PluginTests::expect (Result::succeeded (r8) && r8.slots.size() == 3 && isSamePathKey (r8.slots[0].path, r8.slots[1].path),
                             "expected explicit locked positions to preserve a manually added duplicate");
    }

    {
        // The closer starts at index 1 and the target is 4 tracks, so two tracks must go in
        // between and push it to index 3.
        auto request = makeTestPlannerRequest (ties, 4, steadyHarmony);
        auto intro = makeLockedSlot (ties[0].path);
        intro.intro = true;
        auto closer = makeLockedSlot (ties[3].path);
        closer.closer = true;
        request.slots = { intro, closer };
        request.lockedSequencesMayMove = true;
        const auto r9 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r9) && r9.slots.size() == 4 && r9.slots[0].intro && holdsPath (r9, 0, ties[0])
                                 && r9.slots[3].closer && holdsPath (r9, 3, ties[3]),
                             "expected automatic generation to grow the route only between its persisted intro and closer");
    }

    // Changes the shared list for the remaining checks: only tracks 0 and 1 belong to the selected
    // group, just enough for a two-track mix.
    for (size_t i = 0; i < ties.size(); ++i)
        ties[i].groupId = i < 2 ? "house-group" : "trance-group";

    auto grouped = makeTestPlannerRequestForProfile (ties, steadyHarmony);
    grouped.groupIds = { "house-group" };
    const auto r10 = SolvaranMixPlanner::generate (grouped);
    PluginTests::expect (Result::succeeded (r10) && r10.slots.size() == 2, "expected a selected library group to provide a complete candidate pool");
    PluginTests::expect (holdsPath (r10, 0, ties[0]) && holdsPath (r10, 1, ties[1]), "expected mix generation to exclude tracks outside the selected groups");

    // The group filter stays in place. The locked track comes from the other group, so it must be
    // accepted because it is locked, while slot 0 is left open for generation to fill.
    grouped.slots.resize (2);
    grouped.slots[1] = makeLockedSlot (ties[2].path);
    const auto r11 = SolvaranMixPlanner::generate (grouped);
    PluginTests::expect (Result::succeeded (r11) && r11.slots.size() == 2 && holdsPath (r11, 1, ties[2]),
                         "expected a locked anchor to remain available when its group is outside the candidate selection");
}
