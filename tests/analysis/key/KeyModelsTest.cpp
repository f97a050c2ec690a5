/*
 * Checks how stored evidence becomes a key under the different key models. Evidence is weighted
 * into a twelve-bin chroma for the whole track or one half, the head decides a tonic with major or
 * minor from it, and the guided model then lets mode templates choose within that family. Track
 * fields are refreshed from the same results. The earlier tests build evidence from chosen
 * pitch-class weights, while the last two get it by analysing synthesised audio. Roots and chroma
 * bins count semitones up from A.
 */
#include <gtest/gtest.h>

#include "analysis/key/SolvaranKeyModels.h"
#include "fixtures/ModalFixtures.h"
#include "support/TestSupport.h"

namespace
{
    using Evidence = SolvaranDetector::KeyAnalysis;

    constexpr int A = 0, Bb = 1, C = 3;

    Evidence makeEvidence (const std::array<double, 12>& first, const std::array<double, 12>& second,
                           int octaves = 8, double firstSeconds = 10.0, double secondSeconds = 10.0)
    {
        return solvaran::test::makeChromaEvidence (first, second, octaves, firstSeconds, secondSeconds);
    }

    /** Pitch-class weights of a root and mode: tonic 3, third and fifth 2, other scale tones 1. */
    std::array<double, 12> modalChroma (int root, int mode)
    {
        std::array<double, 12> chroma {};
        const auto* scale = solvaran::test::modalScale (mode);

        // Tones past the twelfth bin wrap round: a scale step of 11 above root 3 lands on 14 % 12
        // = 2.
        for (int i = 0; i < 7; ++i)
            chroma[(size_t) ((root + scale[i]) % 12)] = i == 0 ? 3.0 : (i == 2 || i == 4 ? 2.0 : 1.0);

        return chroma;
    }

    // Runs the key pass on the buffer and keeps its evidence, so one profile is enough here; the
    // models apply their own profile later. A failed pass is reported but still returns, which is
    // why callers assert complete evidence before using it.
    Evidence evidenceOfBuffer (const juce::AudioBuffer<float>& buffer)
    {
        SolvaranDetector::Options options;
        options.keyProfiles = { KeyProfile {} };
        solvaran::test::KeyPassOutcome outcome;
        EXPECT_TRUE (solvaran::test::analyseKeyOfBuffer (buffer, 44100.0, options, outcome));
        return outcome.keyAnalysis;
    }

    Evidence evidenceOfPiece (int root, int mode, unsigned seed)
    {
        return evidenceOfBuffer (solvaran::test::makeModalPiece (root, mode, 44100.0, 8.0, seed));
    }
}

TEST (KeyModels, WeightedChromaNeedsAUsableScopeAndSumsToOne)
{
    auto evidence = makeEvidence (modalChroma (A, 1), modalChroma (A, 1));
    const auto chroma = weightedEvidenceChroma (evidence, evidence.firstHalf, KeyProfile {});
    double sum = 0.0;
    for (auto v : chroma)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-12);

    // Each broken copy has one fault and is restored from evidence before the next, so an earlier
    // fault cannot hide a later one. The last case leaves 95 values where 8 octaves need 96.
    auto broken = evidence;
    broken.version = 2;
    EXPECT_EQ (weightedEvidenceChroma (broken, broken.firstHalf, KeyProfile {}), Chroma {});
    broken = evidence;
    broken.firstHalf.analyzedSeconds = 0.0;
    EXPECT_EQ (weightedEvidenceChroma (broken, broken.firstHalf, KeyProfile {}), Chroma {});
    broken = evidence;
    broken.firstHalf.octaveNoteValues.edit().pop_back();
    EXPECT_EQ (weightedEvidenceChroma (broken, broken.firstHalf, KeyProfile {}), Chroma {});
}

TEST (KeyModels, WholeTrackWeightsHalvesByDuration)
{
    std::array<double, 12> onlyA {}, onlyC {};
    onlyA[A] = 1.0;
    onlyC[C] = 1.0;
    // The halves last 1 s and 3 s, so the whole track gives A 1 / 4 and C 3 / 4. Selector 0 means
    // the whole track, 1 the first half and 2 the second; 3 is unknown and yields an all-zero
    // chroma.
    const auto evidence = makeEvidence (onlyA, onlyC, 8, 1.0, 3.0);
    const KeyProfile flat { KeyContourType::none, 83.0 };

    const auto whole = scopeEvidenceChroma (evidence, 0, flat);
    EXPECT_NEAR (whole[A], 0.25, 1e-12);
    EXPECT_NEAR (whole[C], 0.75, 1e-12);
    EXPECT_NEAR (scopeEvidenceChroma (evidence, 1, flat)[A], 1.0, 1e-12);
    EXPECT_NEAR (scopeEvidenceChroma (evidence, 2, flat)[C], 1.0, 1e-12);
    EXPECT_EQ (scopeEvidenceChroma (evidence, 3, flat), Chroma {});
}

TEST (KeyModels, HeadNeedsEightOctavesAndAKnownSelector)
{
    const auto seven = makeEvidence (modalChroma (A, 1), modalChroma (A, 1), 7);
    // Seven octaves form complete evidence in their own right, so the -1 below comes from the
    // head's need for eight and not from a damaged record.
    ASSERT_TRUE (Evidence::hasCompleteEvidence (seven));

    for (int selector : { 0, 1, 2 })
        EXPECT_EQ (benchmarkHeadKeyResult (seven, selector, KeyProfile {}, true, true).rootValue, -1);

    const auto eight = makeEvidence (modalChroma (A, 1), modalChroma (A, 1));
    EXPECT_GE (benchmarkHeadKeyResult (eight, 0, KeyProfile {}, true, true).rootValue, 0);
    const auto none = benchmarkHeadKeyResult (eight, 3, KeyProfile {}, true, true);
    EXPECT_TRUE (none.key.isEmpty());
    EXPECT_EQ (none.accuracyPercent, -1);

    // Models 0 and 1 leave every scope of a seven-octave track empty, whatever it showed before.
    SolvaranLibrary::Track track;
    track.keyAnalysis = seven;
    track.key = "Cm aeolian";
    track.keyRootValue = C;
    for (auto model : { KeyModel::benchmarkGuidedModal, KeyModel::benchmarkMajorMinor })
    {
        auto copy = track;
        // The evidence is complete, so the refresh overwrites the old key with an empty result. A
        // track without evidence keeps its fields instead, as a later test shows.
        refreshTrackKeyFields (copy, model);
        EXPECT_EQ (copy.keyModel, model);
        EXPECT_TRUE (copy.key.isEmpty());
        EXPECT_TRUE (copy.startKey.isEmpty());
        EXPECT_TRUE (copy.endKey.isEmpty());
        EXPECT_EQ (copy.keyRootValue, -1);
    }
}

TEST (KeyModels, EqualHeadScoresPickTheFirstTonicFromC)
{
    std::array<double, 12> even {};
    even.fill (1.0);
    // An even chroma favours no tonic, which leaves the order of the search to decide. It starts
    // at C, root 3; a search from A would return 0.
    const auto result = benchmarkHeadFlatResult (makeEvidence (even, even), 0, true, false);

    // Every tonic scores alike for a class, so C wins; its class is the one with the larger score,
    // and at most two of the 24 candidates can tie with it per tonic.
    EXPECT_EQ (result.rootValue, C);
    EXPECT_TRUE (result.mode == "major" || result.mode == "minor");
    // The winning class is shared by twelve equal tonics, so its share is at most 1 / 12, or 8.3
    // percent. Being the larger of two classes it has at least 1 / 24, or 4.2 percent. The bounds
    // 4 and 9 hold whichever way the percentage is rounded.
    EXPECT_LE (result.accuracyPercent, 9);
    EXPECT_GE (result.accuracyPercent, 4);
}

TEST (KeyModels, GuidedModalPicksTheModeWithinTheHeadsFamily)
{
    // A dorian: the head decides A minor, the templates pick dorian among aeolian, dorian, phrygian.
    const auto evidence = makeEvidence (modalChroma (A, 4), modalChroma (A, 4));
    const auto head = benchmarkHeadKeyResult (evidence, 0, KeyProfile {}, true, false);
    ASSERT_EQ (head.key, "A minor");

    KeyResult result;
    std::int32_t conditional = -1;
    // The mode comes from the templates but the accuracy stays the head's. How sure the mode is
    // within its family goes into conditional, a separate number.
    evaluateKeyModel (evidence, KeyProfile {}, KeyModel::benchmarkGuidedModal, true, false, 0, result, conditional);
    EXPECT_EQ (result.key, "Am dorian");
    EXPECT_EQ (result.keycode, "9D");
    EXPECT_EQ (result.root, "A");
    EXPECT_EQ (result.mode, "dorian");
    EXPECT_EQ (result.rootValue, A);
    EXPECT_EQ (result.accuracyPercent, head.accuracyPercent);

    // Repeats the template step by hand: the templates are built into the segment, the whole-track
    // chroma is added, and the distribution over roots and modes is read.
    ChromaSegment segment;
    buildModeTemplates (segment);
    segment.add (scopeEvidenceChroma (evidence, 0, KeyProfile {}), 1.0);
    const auto distribution = rootModeDistribution (segment);
    // The distribution is indexed as mode * 12 + root. Modes 1, 4 and 5 are the minor family, and
    // the expected percentage is dorian's share of those three alone: 0.1, 0.3 and 0.1 would give
    // 60.
    const auto aeolian = distribution[1 * 12 + A], dorian = distribution[4 * 12 + A], phrygian = distribution[5 * 12 + A];
    EXPECT_EQ (conditional, (int) std::round (100.0 * dorian / (aeolian + dorian + phrygian)));

    KeyResult majorMinor;
    // This model chooses no mode, so it must leave the caller's value as it was.
    std::int32_t untouched = 77;
    evaluateKeyModel (evidence, KeyProfile {}, KeyModel::benchmarkMajorMinor, true, false, 0, majorMinor, untouched);
    EXPECT_EQ (majorMinor.key, "A minor");
    EXPECT_EQ (majorMinor.keycode, "8A");
    EXPECT_EQ (untouched, 77);
}

TEST (KeyModels, MajorMinorModelNamesFlatsAndPadsKeycodes)
{
    const auto evidence = makeEvidence (modalChroma (Bb, 0), modalChroma (Bb, 0));
    KeyProfileResult stored;
    const auto result = benchmarkModelResult (evidence, stored);

    EXPECT_EQ (result.keyResult.key, "Bb major");
    EXPECT_EQ (result.keyResult.mode, "major");
    EXPECT_EQ (result.keyResult.keycode, "06B");
    EXPECT_EQ (result.keyStartResult.key, "Bb major");
    EXPECT_EQ (result.conditionalModePercent, -1);
    // This text capitalises the class, unlike the key in the result above, so the two strings do
    // not compare equal.
    EXPECT_EQ (keyTextForModel (KeyModel::benchmarkMajorMinor, Bb, 0, true), "Bb Major");
}

TEST (KeyModels, ZovModalKeepsTheStoredResult)
{
    // The stored Dm dorian disagrees with evidence built for A aeolian, so any recomputation under
    // this model would show up as a changed key.
    KeyProfileResult stored;
    stored.keyResult.key = "Dm dorian";
    stored.keyStartResult.key = "Dm dorian";
    stored.conditionalModePercent = 12;
    const auto evidence = makeEvidence (modalChroma (A, 1), modalChroma (A, 1));
    const auto result = keyModelResult (evidence, stored, KeyModel::zovModal, true, true);
    EXPECT_EQ (result.keyResult.key, "Dm dorian");
    EXPECT_EQ (result.conditionalModePercent, 12);

    SolvaranLibrary::Track track;
    track.keyAnalysis = evidence;
    track.key = "Dm dorian";
    track.keycode = "08D";
    track.keyRootValue = 5;
    track.endKey = "F ionian";
    refreshTrackKeyFields (track, KeyModel::zovModal);
    EXPECT_EQ (track.key, "Dm dorian");
    EXPECT_EQ (track.keycode, "08D");
    EXPECT_EQ (track.keyRootValue, 5);
    EXPECT_EQ (track.endKey, "F ionian");
    EXPECT_EQ (track.keyModel, KeyModel::zovModal);
}

TEST (KeyModels, RefreshReplacesKeysFromEvidenceUnderHeadModels)
{
    SolvaranLibrary::Track track;
    // The halves hold different keys, so start and end can be checked by name. For the mixed whole
    // track the test asks no more than that the old key is gone.
    track.keyAnalysis = makeEvidence (modalChroma (A, 4), modalChroma (C, 0));
    track.key = "E ionian";
    track.keyModel = KeyModel::zovModal;

    refreshTrackKeyFields (track, KeyModel::benchmarkGuidedModal);
    EXPECT_EQ (track.keyModel, KeyModel::benchmarkGuidedModal);
    EXPECT_EQ (track.startKey, "Am dorian");
    EXPECT_EQ (track.startKeycode, "09D");
    EXPECT_EQ (track.endKey, "C ionian");
    EXPECT_EQ (track.endKeycode, "08B");
    EXPECT_NE (track.key, "E ionian");

    // Without complete evidence the stored fields stay.
    SolvaranLibrary::Track bare;
    bare.key = "E ionian";
    refreshTrackKeyFields (bare, KeyModel::benchmarkMajorMinor);
    EXPECT_EQ (bare.key, "E ionian");
}

TEST (KeyModels, ProjectionGivesHalvesOrTheWholeTrack)
{
    SolvaranLibrary::Track track;
    ChromaSegment templates;
    buildModeTemplates (templates);
    EXPECT_FALSE (projectEvidence (track, 0, templates).valid);

    track.keyAnalysis = makeEvidence (modalChroma (A, 1), modalChroma (C, 0));
    // Argument 0 projects the two halves separately; argument 1, below, gives the whole track in
    // both places.
    const auto halves = projectEvidence (track, 0, templates);
    ASSERT_TRUE (halves.valid);
    EXPECT_NE (halves.first, halves.second);
    double sum = 0.0;
    for (auto v : halves.first)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-9);

    const auto whole = projectEvidence (track, 1, templates);
    ASSERT_TRUE (whole.valid);
    EXPECT_EQ (whole.first, whole.second);
}

TEST (KeyModels, HeadFindsRootAndFamilyOfASynthesisedPiece)
{
    // Seeds away from the ones the head was fitted on.
    const auto evidence = evidenceOfPiece (Bb, 4, 7);
    ASSERT_TRUE (Evidence::hasCompleteEvidence (evidence));
    const auto result = benchmarkHeadKeyResult (evidence, 0, KeyProfile {}, true, false);
    EXPECT_EQ (result.key, "Bb minor");
    EXPECT_GT (result.accuracyPercent, 0);
}

TEST (KeyModels, HeadTellsMajorFromMinorTriadsBelowA3)
{
    // Plain sine triads as a tone generator makes them: from C3 to E3 the third lies below A3,
    // where the head once saw only bass notes and called these chords major or minor by chance.
    const struct
    {
        double rootHz;
        int rootValue;
    } roots[] = { { 130.81, C }, { 138.59, C + 1 }, { 146.83, C + 2 }, { 155.56, C + 3 }, { 164.81, C + 4 } };

    // The same evidence is judged with the default contour and with none, so the answer may not
    // hinge on the loudness weighting.
    const KeyProfile profiles[] = { KeyProfile {}, KeyProfile { KeyContourType::none, 83.0 } };

    for (const auto& root : roots)
    {
        for (const auto minor : { false, true })
        {
            // Even the highest root, E3, has its major third at 164.81 * 2^(4/12) = 207.65 Hz,
            // still under A3 at 220 Hz.
            const auto evidence = evidenceOfBuffer (solvaran::test::makeHeldTriad (root.rootHz, minor, 44100.0, 8.0));
            ASSERT_TRUE (Evidence::hasCompleteEvidence (evidence));

            for (const auto& profile : profiles)
            {
                const auto head = benchmarkHeadKeyResult (evidence, 0, profile, true, true);
                SCOPED_TRACE (juce::String (root.rootHz) + " Hz " + (minor ? "minor" : "major") + " triad, contour "
                              + juce::String ((int) profile.contour));
                EXPECT_EQ (head.rootValue, root.rootValue);
                EXPECT_EQ (head.mode, juce::String (minor ? "minor" : "major"));
            }
        }
    }
}
