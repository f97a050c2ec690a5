/*
 * Checks how a chroma, a set of twelve pitch-class weights, is scored against mode templates and
 * turned into a key. The common path builds a synthetic chroma, calls buildModeTemplates on a
 * ChromaSegment, adds the chroma with a weight and reads the result through decideKey. Other tests
 * write template scores by hand to pin down ties, or ask the segment for candidates, a
 * distribution or the mode within a major or minor family. The last two cover the per-profile
 * states made from a filter bank and the decision taken from such a state.
 */
#include <gtest/gtest.h>

#include "analysis/key/ChromaFilterBank.h"
#include "analysis/key/KeyScoring.h"

namespace
{
    /** A chroma on a mode's seven tones: tonic 3, third and fifth 2, the other four 1. */
    Chroma modeChroma (int root, std::initializer_list<int> scale, int third, int fifth)
    {
        Chroma c {};
        // This loop must run first: it also writes 1.0 to the tonic, third and fifth, and would
        // wipe their higher weights if it came last. For root 0, third 4 and fifth 7 the major
        // scale gives 3 at index 0, 2 at 4 and 7, and 1 at 2, 5, 9 and 11.
        for (int interval : scale)
            c[(size_t) ((root + interval) % 12)] = 1.0;
        c[(size_t) root] = 3.0;
        c[(size_t) ((root + third) % 12)] = 2.0;
        c[(size_t) ((root + fifth) % 12)] = 2.0;
        return c;
    }

    // Starts from a fresh segment on each call, so no evidence carries over. The weight 1.0 is
    // above the 0.1 a segment must exceed before it scores, so one add is enough.
    KeyDecision decide (const Chroma& chroma, bool modal = true)
    {
        ChromaSegment segment;
        buildModeTemplates (segment);
        segment.add (chroma, 1.0);
        return decideKey (segment, modal);
    }

    // Pitch classes count semitones up from A; the same number serves as chroma index, score
    // rotation and key root.
    constexpr int A = 0, C = 3, D = 5;
}

TEST (KeyScoring, AMajorChromaDecidesAIonianWithConfidenceAboutHalf)
{
    auto chroma = modeChroma (A, { 0, 2, 4, 5, 7, 9, 11 }, 4, 7);
    auto modal = decide (chroma, true);
    // A Kv7Key is root, then mode: 0 ionian, 1 aeolian, 2 lydian, 3 mixolydian, 4 dorian, 5
    // phrygian.
    EXPECT_EQ (modal.startKey, (Kv7Key { A, 0 }));
    EXPECT_TRUE (modal.endKey.isNoKey());
    EXPECT_NEAR (modal.confidence, 0.54, 0.01);

    auto plain = decide (chroma, false);
    EXPECT_EQ (plain.startKey, (Kv7Key { A, 0 }));
    EXPECT_NEAR (plain.confidence, modal.confidence, 1e-12);
}

TEST (KeyScoring, MinorModesWithTwoTemplatesAreNotDilutedAgainstSingleTemplateModes)
{
    // Natural minor on A: A 3, C and E 2, B D F G 1.
    EXPECT_EQ (decide (modeChroma (A, { 0, 2, 3, 5, 7, 8, 10 }, 3, 7)).startKey, (Kv7Key { A, 1 }));
    // The same shape on D dorian: D 3, F and A 2, E G B C 1.
    EXPECT_EQ (decide (modeChroma (D, { 0, 2, 3, 5, 7, 9, 10 }, 3, 7)).startKey, (Kv7Key { D, 4 }));
    // Without modes the natural minor chroma is A minor.
    EXPECT_EQ (decide (modeChroma (A, { 0, 2, 3, 5, 7, 8, 10 }, 3, 7), false).startKey, (Kv7Key { A, 1 }));
}

// Relative modes share all seven tones: A ionian and the aeolian on 9 both use 0, 2, 4, 5, 7, 9
// and 11. Only the extra weight on tonic, third and fifth tells them apart, so this fails if the
// templates ignore those weights.
TEST (KeyScoring, EveryDetectorModeIsDecidedFromItsOwnChromaAtEveryRoot)
{
    struct ModeShape { int mode; std::initializer_list<int> scale; int third; };
    const ModeShape shapes[] = {
        { 0, { 0, 2, 4, 5, 7, 9, 11 }, 4 },  { 1, { 0, 2, 3, 5, 7, 8, 10 }, 3 },
        { 2, { 0, 2, 4, 6, 7, 9, 11 }, 4 },  { 3, { 0, 2, 4, 5, 7, 9, 10 }, 4 },
        { 4, { 0, 2, 3, 5, 7, 9, 10 }, 3 },  { 5, { 0, 1, 3, 5, 7, 8, 10 }, 3 },
    };
    for (auto& shape : shapes)
        for (int root = 0; root < 12; ++root)
            EXPECT_EQ (decide (modeChroma (root, shape.scale, shape.third, 7)).startKey, (Kv7Key { root, shape.mode }))
                << "mode " << shape.mode << " root " << root;
}

// Scores are written straight into two sets without add, so the decision rests on these numbers
// alone. Both sets hold one 1.0 and eleven 0.25, which makes their peaks an exact tie, and set 5
// beats set 0.
TEST (KeyScoring, EqualSharesGoToTheLaterSetThenTheHigherRotation)
{
    ChromaSegment segment;
    buildModeTemplates (segment);
    auto& ionian = segment.templateSets[0];
    auto& phrygian = segment.templateSets[5];
    ionian.scores.fill (0.25);
    phrygian.scores.fill (0.25);
    ionian.scores[C] = 1.0;
    phrygian.scores[7] = 1.0;   // E phrygian, same pitch collection as C ionian
    EXPECT_EQ (decideKey (segment, true).startKey, (Kv7Key { 7, 5 }));

    // Within one set the higher rotation wins.
    phrygian.scores[2] = 1.0;
    phrygian.scores[7] = 0.25;
    // Ionian now peaks at both C and 9, phrygian at 2 alone, and phrygian is still chosen.
    ionian.scores[9] = 1.0;
    EXPECT_EQ (decideKey (segment, true).startKey, (Kv7Key { 2, 5 }));
    ionian.scores[C] = 0.25;
    phrygian.scores.fill (0.0);
    // With phrygian cleared and C lowered, ionian has equal peaks at 9 and 11, and 11 is returned.
    ionian.scores[11] = 1.0;
    EXPECT_EQ (decideKey (segment, true).startKey, (Kv7Key { 11, 0 }));
}

TEST (KeyScoring, CandidatesCarryModalOrMajorMinorKeysWithOwnOrComparableShares)
{
    ChromaSegment segment;
    buildModeTemplates (segment);
    segment.add (modeChroma (A, { 0, 2, 3, 5, 7, 8, 10 }, 3, 7), 1.0);
    auto& dorian = segment.templateSets[4];

    // appendCandidates adds to the end of its vector, so each call gets its own; that keeps the
    // index equal to the root.
    std::vector<KeyCandidate> own, plain, comparable;
    dorian.appendCandidates (own, true);
    dorian.appendCandidates (plain, false);
    dorian.appendCandidates (comparable, true, segment.comparableShareScale());
    ASSERT_EQ (own.size(), 12u);
    EXPECT_EQ (own[5].key, (Kv7Key { 5, 4 }));
    // Without modes the dorian set reports its keys as plain minor, mode 1.
    EXPECT_EQ (plain[5].key, (Kv7Key { 5, 1 }));

    double ownSum = 0.0, comparableSum = 0.0;
    for (int r = 0; r < 12; ++r)
    {
        ownSum += own[(size_t) r].share;
        comparableSum += comparable[(size_t) r].share;
    }
    EXPECT_NEAR (ownSum, 1.0, 1e-12);
    // The two-template sets score more in total than the mean set, so their comparable shares add up to more.
    EXPECT_GT (comparableSum, 1.0);
    // The scale passed above touches only the appended candidates, not the set's own shares.
    EXPECT_DOUBLE_EQ (dorian.shareSum(), 1.0);
}

TEST (KeyScoring, SegmentsScoreOnlyAfterMoreThanATenthAndFreshSegmentsHaveNoKey)
{
    ChromaSegment segment;
    buildModeTemplates (segment);
    EXPECT_TRUE (segment.hasNoEvidence());
    auto none = decideKey (segment, true);
    EXPECT_TRUE (none.startKey.isNoKey());
    EXPECT_EQ (none.confidence, 0.0);

    Chroma c = modeChroma (C, { 0, 2, 4, 5, 7, 9, 11 }, 4, 7);
    segment.add (c, 0.05);
    segment.add (c, 0.05);   // exactly 0.1 is not more than 0.1
    EXPECT_TRUE (segment.hasNoEvidence());
    segment.add (c, 0.001);
    EXPECT_FALSE (segment.hasNoEvidence());
    // Scoring uses up the pending weight, so it is back to zero once the sum has passed 0.1.
    EXPECT_EQ (segment.weight, 0.0);

    // A leftover below the threshold is scored by flushIfPending.
    segment.reset();
    // The templates survive reset(): the key below is found without building them again.
    segment.add (c, 0.05);
    segment.flushIfPending();
    EXPECT_EQ (decideKey (segment, true).startKey, (Kv7Key { C, 0 }));
}

TEST (KeyScoring, DistributionUsesComparableSharesAndSumsToOne)
{
    ChromaSegment segment;
    buildModeTemplates (segment);
    // This call also leaves the chroma's evidence in the segment, which the modeWithinFamily calls
    // below rely on. States are indexed by mode * 12 + root.
    auto d = keyStateDistribution (modeChroma (A, { 0, 2, 3, 5, 7, 8, 10 }, 3, 7), segment);
    double sum = 0.0;
    size_t best = 0;
    for (size_t i = 0; i < d.size(); ++i)
    {
        sum += d[i];
        if (d[i] > d[best])
            best = i;
    }
    EXPECT_NEAR (sum, 1.0, 1e-12);
    EXPECT_EQ (best, (size_t) (1 * 12 + A));   // A aeolian

    auto minor = modeWithinFamily (segment, A, true, true);
    EXPECT_EQ (minor.key, (Kv7Key { A, 1 }));
    // The minor family has three modes, aeolian, dorian and phrygian, so the winner must beat an
    // even split.
    EXPECT_GT (minor.confidence, 1.0 / 3.0);
    EXPECT_EQ (modeWithinFamily (segment, A, true, false).key, (Kv7Key { A, 1 }));
    EXPECT_EQ (modeWithinFamily (segment, A, true, false).confidence, 1.0);
    // Roots run from 0 to 11; 12 yields no key.
    EXPECT_TRUE (modeWithinFamily (segment, 12, true, true).key.isNoKey());

    ChromaSegment empty;
    buildModeTemplates (empty);
    EXPECT_TRUE (modeWithinFamily (empty, A, false, true).key.isNoKey());
}

TEST (KeyScoring, ProfileStatesAreDistinctWithTheActiveProfileLast)
{
    SolvaranDetector::Options options;
    options.keyBlockSize = 256;
    options.keyProfiles = { { KeyContourType::iso226_2003, 70 }, { KeyContourType::iso226_2003, 68 } };
    ChromaFilterBank bank;
    bank.design (options, 44100.0);

    auto states = createKeyModelState (bank, options);
    ASSERT_EQ (states.size(), 2u);
    // The two listed profiles end up in a single state, and the active one follows although the
    // options do not list it.
    EXPECT_EQ (keyProfileId (states[0].profile), "iso226-2003@68");
    EXPECT_EQ (keyProfileId (states[1].profile), "ecma418");
    EXPECT_EQ (states[0].contourWeights.size(), 96u);
    EXPECT_EQ (states[0].segment.templateSets.size(), 6u);

    // Each bin is weighted by the profile's loudness contour at the bin's frequency.
    auto& f = bank.binFrequencies();
    EXPECT_EQ (states[0].contourWeights[48], (double) contourGainAt (LoudnessContourType::iso226_2003, false, (float) f[48], 68.0f));
    EXPECT_EQ (states[1].contourWeights[0], (double) contourGainAt (LoudnessContourType::ecma418, false, (float) f[0], 83.0f));
    EXPECT_LT (states[1].contourWeights[0], states[1].contourWeights[60]);

    options.keyProfiles = allKeyProfiles();
    states = createKeyModelState (bank, options);
    ASSERT_EQ (states.size(), 14u);
    for (auto w : states[0].contourWeights)
        EXPECT_EQ (w, 1.0) << "no weighting";

    options.keyFeatureExtractor = KeyFeatureExtractor::legacyKv7;
    states = createKeyModelState (bank, options);
    // The legacy extractor gives one unweighted state even though keyProfiles still holds the full
    // list.
    ASSERT_EQ (states.size(), 1u);
    EXPECT_TRUE (states[0].contourWeights.empty());
}

TEST (KeyScoring, FinalDecisionOfAnEmptySegmentIsNoKeyWhateverTheStateHeld)
{
    SolvaranDetector::Options options;
    KeyProfileState state;
    buildModeTemplates (state.segment);
    // A stale start key and confidence are planted to show that an empty segment overrides both.
    state.startKey = { 3, 0 };
    state.confidence = 0.7;
    auto d = decideHalfKey (state, options);
    EXPECT_TRUE (d.startKey.isNoKey());
    EXPECT_TRUE (d.endKey.isNoKey());
    EXPECT_DOUBLE_EQ (d.confidence, 0.01);

    // With evidence, a known start key keeps its place and the segment gives the end key.
    state.segment.add (modeChroma (A, { 0, 2, 3, 5, 7, 8, 10 }, 3, 7), 1.0);
    d = decideHalfKey (state, options);
    EXPECT_EQ (d.startKey, (Kv7Key { 3, 0 }));
    EXPECT_EQ (d.endKey, (Kv7Key { A, 1 }));
    EXPECT_LE (d.confidence, 0.7);

    options.separateEndKey = false;
    EXPECT_TRUE (decideHalfKey (state, options).endKey.isNoKey());
}
