/*
 * Checks the two ways of finding tracks for a slot: findGuidedCandidates, which ranks followers of
 * a slot's track by a guide chord, and sameKeyAlternatives, which lists tracks that could replace
 * a slot's track without changing its keys. Both return indices into the request's library, which
 * the helpers turn into comma-joined names so that membership and order are compared at once. The
 * last test repeats the second search on a large library, where order and duplicates are harder to
 * keep.
 */
#include <gtest/gtest.h>

#include "PlannerFixtures.h"
#include "mix/planner/SolvaranRevAzodev.h"

namespace
{
    using namespace SolvaranMixPlanner;
    using plannerFixtures::makeLibrary;

    constexpr Kv7Key fIonian { 8, 0 };

    // Reduces the chord in place by calling fewer until it reports that nothing more can be taken
    // away; the empty loop body is intended.
    KeyChord rootOnly (Kv7Key key)
    {
        auto guide = KeyChord::forKey (key);
        while (KeyChord::fewer (guide)) {}
        return guide;
    }

    // The indices refer to request.tracks(), so they must come from a search on the same request.
    juce::String namesOf (const Request& request, const std::vector<juce::int64>& indices)
    {
        juce::StringArray names;
        for (auto index : indices)
            names.add (juce::File (request.tracks()[(size_t) index].path).getFileNameWithoutExtension());

        return names.joinIntoString (",");
    }

    juce::String namesOf (const Request& request, const std::vector<GuidedCandidate>& candidates)
    {
        std::vector<juce::int64> indices;
        for (const auto& c : candidates)
            indices.push_back (c.trackIndex);

        return namesOf (request, indices);
    }
}

TEST (RevAzodev, RanksTheGuideKeyAndHighRulesFirst)
{
    Request request (makeLibrary ({ { "/m/o.wav", "C ionian", "", 128 }, { "/m/f1.wav", "F ionian", "", 128 },
                                    { "/m/f2.wav", "F dorian", "", 128 }, { "/m/f3.wav", "F ionian", "", 128 },
                                    { "/m/f4.wav", "F ionian", "", 128 }, { "/m/g.wav", "G ionian", "", 128 },
                                    { "/m/f5.wav", "F ionian", "", 100 } }));
    // The search starts from slot 0. f3 stands in the slot being filled and is still offered,
    // whereas f4 stands further on and is left out.
    request.slots.resize (3);
    request.slots[0].path = "/m/o.wav";
    request.slots[1].path = "/m/f3.wav";
    request.slots[2].path = "/m/f4.wav";
    request.excludedPaths = { "/m/f1.wav" };          // the Rev Azodev ignores exclusions and groups
    request.groupIds = { "elsewhere" };

    // The last argument limits the number of results, and 0 means no limit; the call with 2 below
    // returns the first two of the same ranking.
    const auto all = findGuidedCandidates (request, 0, rootOnly (fIonian), 0);
    EXPECT_EQ (namesOf (request, all), "f1,f3,f2");     // f4 stands at another slot, g is off the guide, f5 off the tempo
    // Fatal on purpose: the lines below index the list and would read out of bounds if it were
    // shorter.
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].key, fIonian);
    EXPECT_EQ (all[0].relationRank, 0);
    EXPECT_EQ (all[2].relationRank, 2);
    // 1000 for the guide's own key, then 20 * (8 - rank), then 4.85 that both scores share. F
    // ionian at rank 0 gives 1164.85; F dorian at rank 2 misses the 1000 and gives 124.85.
    EXPECT_NEAR (all[0].score, 1000.0 + 20.0 * 8 + 0.85 + 4.0, 1e-9);
    EXPECT_NEAR (all[2].score, 20.0 * 6 + 0.85 + 4.0, 1e-9);
    EXPECT_EQ (all[0].evaluation.kind, TransitionKind::guidedHarmony);
    EXPECT_EQ (all[0].evaluation.explanation, "Rev Azodev | Parallel Intervals | 128 BPM");

    EXPECT_EQ (namesOf (request, findGuidedCandidates (request, 0, rootOnly (fIonian), 2)), "f1,f3");

    // A chord without tones and a slot index past the end both yield an empty list.
    auto invalid = rootOnly (fIonian);
    invalid.tones = {};
    EXPECT_TRUE (findGuidedCandidates (request, 0, invalid, 0).empty());
    EXPECT_TRUE (findGuidedCandidates (request, 3, rootOnly (fIonian), 0).empty());
}

TEST (RevAzodev, SameKeyAlternativesKeepKeysAndBothTransitions)
{
    // The slot's track is listed twice, the second time under another spelling of its path: the
    // first listing stands for it, and the second is never taken beside it.
    auto library = makeLibrary ({ { "/m/p.wav", "C ionian", "", 128 }, { "/m/s.wav", "F ionian", "", 128 },
                                  { "/m/n.wav", "Bb ionian", "", 128 }, { "/m/a.wav", "F ionian", "", 128, 5 },
                                  { "/m/b.wav", "F ionian", "", 128 }, { "/m/c.wav", "F dorian", "", 128 },
                                  { "/m/e.wav", "E ionian", "", 121 }, { "/m/./s.wav", "F ionian", "", 128, 5 } });

    struct Case { const char* what; std::function<void (Request&)> edit; const char* names; };
    // The slot's own track stays in the list even when exclusions, groups or a lock remove the
    // others. Ratings sort first, then library order: a has 5 stars, s and b have none. If the
    // second listing of s were used, its 5 stars would change that order. In the pitch shift row,
    // e goes from E at 121 BPM up a semitone to F at 128.
    const Case cases[] = {
        { "same keys, best rated first", {}, "a,s,b" },
        { "global and slot exclusions apply", [] (Request& r) { r.excludedPaths = { "/m/a.wav" }; r.slots[1].excludedPaths = { "/m/b.wav" }; }, "s" },
        { "the group filter applies", [] (Request& r) { r.groupIds = { "elsewhere" }; }, "s" },
        { "a locked slot keeps its track", [] (Request& r) { r.slots[1].locked = true; }, "s" },
        { "the slot named in another spelling", [] (Request& r) { r.slots[1].path = "/m//s.wav"; }, "a,s,b" },
        { "another slot holding an alternative", [] (Request& r) { r.slots[2].path = "/m/b.wav"; }, "a,s" },
        { "a neighbour that left the library", [] (Request& r) { r.slots[0].path = "/m/gone.wav"; }, "" },
        { "a pitch-shifted track with the same shifted keys", [] (Request& r)
            {
                r.strategy.bpmStrategy = BpmStrategy::pitchShift;
                r.hasMixBpm = true;
                r.mixBpm = 128;
            }, "a,s,b,e" },
    };

    for (const auto& c : cases)
    {
        Request request (library);
        request.slots.resize (3);
        request.slots[0].path = "/m/p.wav";
        request.slots[1].path = "/m/s.wav";
        request.slots[2].path = "/m/n.wav";

        if (c.edit)
            c.edit (request);

        EXPECT_EQ (namesOf (request, sameKeyAlternatives (request, 1)), c.names) << c.what;

        // The Mix page makes the library's path keys once for all its slots.
        const auto keys = trackPathKeys (request);
        EXPECT_EQ (namesOf (request, sameKeyAlternatives (request, 1, keys)), c.names) << c.what;
    }
}

// A library large enough to be judged on several threads: the list still follows the library's
// order among equally rated tracks, names each track once and keeps the exclusions.
TEST (RevAzodev, SameKeyAlternativesOfALargeLibraryKeepTheLibraryOrder)
{
    // Specs keep raw pointers into these strings, so the vector has to be complete before the
    // first c_str call: a later push_back could reallocate and leave them dangling. It must also
    // live until makeLibrary has copied the paths.
    std::vector<std::string> paths;
    std::vector<plannerFixtures::TrackSpec> specs;

    for (int i = 0; i < 20000; ++i)
        paths.push_back ("/m/t" + std::to_string (i) + ".wav");

    paths.push_back ("/m/t997.wav");    // listed a second time
    paths.push_back ("/m/p.wav");
    paths.push_back ("/m/n.wav");

    for (size_t i = 0; i < paths.size(); ++i)
    {
        // Multiples of 997 below 20000 give 21 alternatives, t0 to t19940. The second t997 sits at
        // index 20000 and gets 3 + 20 % 3 = 5 stars, against 4 for the first, so using the wrong
        // listing would move it into another group.
        const auto alternative = i < 20000 ? i % 997 == 0 : paths[i] == "/m/t997.wav";
        const char* key = paths[i] == "/m/p.wav" ? "C ionian" : paths[i] == "/m/n.wav" ? "Bb ionian" : alternative ? "F ionian" : "D ionian";
        specs.push_back ({ paths[i].c_str(), key, "", 128, alternative ? 3 + (int) (i / 997) % 3 : 0 });
    }

    Request request (makeLibrary (specs));
    request.slots.resize (3);
    request.slots[0].path = "/m/p.wav";
    request.slots[1].path = "/m/t0.wav";
    request.slots[2].path = "/m/n.wav";
    // t1994 has 5 stars and would lead the list, so a lost exclusion shows at once.
    request.excludedPaths = { "/m/t1994.wav" };

    // Five stars, then four, then three, each in library order.
    juce::StringArray expected;

    // Rebuilds the ranking independently of the planner by walking the library once per rating.
    // t0, the slot's own track, has 3 stars and therefore opens the last group.
    for (const auto rating : { 5, 4, 3 })
        for (int i = 0; i < 20000; i += 997)
            if (i != 1994 && 3 + (i / 997) % 3 == rating)
                expected.add ("t" + juce::String (i));

    EXPECT_EQ (namesOf (request, sameKeyAlternatives (request, 1)), expected.joinIntoString (","));
}
