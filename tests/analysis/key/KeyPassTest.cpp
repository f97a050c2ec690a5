/*
 * Runs the complete key pass over synthesised audio and checks the keys, the evidence, the blocks
 * read and how the pass ends early. Chords, silence and joined pieces are built as buffers, a
 * reader serves them and counts its reads, and analyzeKey fills a PassResult. Many expected
 * numbers follow from the block length: blocks count whole, even a padded last one, and the track
 * is split between blocks, so durations are multiples of a block rather than the exact length of
 * the audio.
 */
#include <gtest/gtest.h>

#include "analysis/key/ChromaFilterBank.h"
#include "analysis/key/KeyEvidence.h"
#include "support/TestSupport.h"

namespace
{
    constexpr double rate = 44100.0;
    // 8192 samples last 0.1858 s, the block length the tests with default options count on.
    constexpr double blockSeconds = 8192.0 / rate;

    struct BufferReader : solvaran::test::BufferAudioReader
    {
        explicit BufferReader (const juce::AudioBuffer<float>& audio, juce::int64 failFrom = -1)
            : BufferAudioReader (audio, rate, failFrom) {}
    };

    // analyzeKey is handed this local struct directly, so the member names must stay those that
    // the pass fills in.
    struct PassResult
    {
        KeyResult keyResult, keyStartResult, keyEndResult;
        KeyProfile activeKeyProfile;
        std::vector<KeyProfileResult> keyProfiles;
        SolvaranDetector::KeyAnalysis keyAnalysis;
    };

    PassResult runPass (const juce::AudioBuffer<float>& audio, const SolvaranDetector::Options& options,
                        const SolvaranDetector::BlockFeed& feed = {})
    {
        BufferReader reader (audio);
        PassResult result;
        SolvaranDetector::analyzeKey (reader, options, result, feed);
        return result;
    }

    // The row is the mode number, in the order ionian, aeolian, lydian, mixolydian, dorian,
    // phrygian. It has to agree with the numbering in Kv7Key, because expected names are made from
    // the same number.
    const int scales[6][7] = {
        { 0, 2, 4, 5, 7, 9, 11 }, { 0, 2, 3, 5, 7, 8, 10 }, { 0, 2, 4, 6, 7, 9, 11 },
        { 0, 2, 4, 5, 7, 9, 10 }, { 0, 2, 3, 5, 7, 9, 10 }, { 0, 1, 3, 5, 7, 8, 10 },
    };

    /** The seven tones of a mode as sine partials: tonic loudest, third and fifth next. */
    juce::AudioBuffer<float> modeChord (int root, int mode, double seconds)
    {
        std::vector<std::pair<double, float>> partials;
        for (int i = 0; i < 7; ++i)
        {
            // Folding the tones into the octave from 220 Hz means the tonic need not be the
            // lowest: for root 8 a step of 11 becomes 19 % 12 = 7, or 329.6 Hz. The tonic is
            // marked by loudness alone.
            const int pitchClass = (root + scales[mode][i]) % 12;
            // The seven amplitudes add up to 0.15 + 2 * 0.1 + 4 * 0.05 = 0.55, so the sum stays
            // below full scale.
            const float amplitude = i == 0 ? 0.15f : (i == 2 || i == 4) ? 0.1f : 0.05f;
            partials.push_back ({ 220.0 * std::pow (2.0, pitchClass / 12.0), amplitude });
        }
        return solvaran::test::makePartials (partials, rate, seconds, 2);
    }

    juce::AudioBuffer<float> concat (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        juce::AudioBuffer<float> out (a.getNumChannels(), a.getNumSamples() + b.getNumSamples());
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            out.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
            out.copyFrom (ch, a.getNumSamples(), b, ch, 0, b.getNumSamples());
        }
        return out;
    }

    juce::AudioBuffer<float> silence (double seconds)
    {
        juce::AudioBuffer<float> out (2, (int) (seconds * rate));
        // A new AudioBuffer has undefined contents, so it is silent only after being cleared.
        out.clear();
        return out;
    }
}

TEST (KeyPass, SynthesisedChordsOfEveryModeAreDecidedAtSeveralRoots)
{
    SolvaranDetector::Options options;
    for (int mode = 0; mode < 6; ++mode)
    {
        for (int root : { 0, 3, 8 })
        {
            auto result = runPass (modeChord (root, mode, 3.0), options);
            const Kv7Key expected { root, mode };
            ASSERT_EQ (result.keyProfiles.size(), 14u);
            for (auto& profile : result.keyProfiles)
                EXPECT_EQ (profile.keyResult.key, modalKeyText (expected, true)) << keyProfileId (profile.profile);
            EXPECT_EQ (result.keyResult.key, modalKeyText (expected, true));
            EXPECT_EQ (result.keyResult.rootValue, root);
            EXPECT_EQ (result.keyResult.mode, keyModeName (expected));
            EXPECT_GE (result.keyResult.accuracyPercent, 0);
            // Both halves hear the same chord, so no separate end key is reported.
            EXPECT_TRUE (result.keyEndResult.key.isEmpty());
            EXPECT_EQ (keyProfileId (result.activeKeyProfile), "ecma418");
        }
    }
}

TEST (KeyPass, CompatibilityExtractorDecidesOnlyTheActiveProfileFromTheSameEvidence)
{
    SolvaranDetector::Options options;
    auto audio = modeChord (5, 4, 3.0);
    auto calibrated = runPass (audio, options);
    options.keyFeatureExtractor = KeyFeatureExtractor::legacyKv7;
    auto legacy = runPass (audio, options);

    EXPECT_TRUE (legacy.keyProfiles.empty());
    EXPECT_EQ (legacy.keyResult.key, "Dm dorian");
    EXPECT_EQ (legacy.keyAnalysis.featureExtractor, "legacy-kv7");
    EXPECT_EQ (calibrated.keyAnalysis.featureExtractor, "calibrated-quadrature");
    // Compared for exact equality: the extractor option changes how the key is decided and must
    // not change the evidence.
    EXPECT_EQ (legacy.keyAnalysis.firstHalf.octaveNoteValues, calibrated.keyAnalysis.firstHalf.octaveNoteValues);
    EXPECT_EQ (legacy.keyAnalysis.secondHalf.octaveNoteValues, calibrated.keyAnalysis.secondHalf.octaveNoteValues);
}

TEST (KeyPass, HalvesSplitAfterTheFirstBlockEndingPastTheMidpoint)
{
    // 10 s: the boundary is 10 whole seconds; block 27 ends at 5.016 s, so each half holds 27 blocks
    // (the last one padded, still counted whole).
    SolvaranDetector::Options options;
    auto result = runPass (modeChord (3, 0, 10.0), options);
    auto& evidence = result.keyAnalysis;
    // 441000 samples fill 53.8 blocks, so 54 are analysed. Block 26 ends at 4.83 s, before the
    // midpoint, and block 27 is the first to pass it. The halves together last 10.03 s, slightly
    // more than the audio.
    EXPECT_NEAR (evidence.firstHalf.analyzedSeconds, 27 * blockSeconds, 1e-9);
    EXPECT_NEAR (evidence.secondHalf.analyzedSeconds, 27 * blockSeconds, 1e-9);
    EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (evidence));
    EXPECT_EQ (evidence.octaveCount, 8);

    double sum = 0.0;
    for (auto v : evidence.firstHalf.octaveNoteValues)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-12);
    EXPECT_TRUE (evidence.temporalSegments.empty());
}

TEST (KeyPass, HalvesDecideTheirOwnKeys)
{
    // The change at 5.0 s falls inside block 27, so the first half also holds about 0.016 s of the
    // second chord and must still decide for C.
    auto audio = concat (modeChord (3, 0, 5.0), modeChord (5, 4, 5.0));
    SolvaranDetector::Options options;
    auto separate = runPass (audio, options);
    EXPECT_EQ (separate.keyResult.key, "C ionian->Dm dorian");
    EXPECT_EQ (separate.keyResult.keycode, "08B->08D");
    EXPECT_EQ (separate.keyStartResult.key, "C ionian");
    EXPECT_EQ (separate.keyEndResult.key, "Dm dorian");

    // Without a separate end key there is one name and no arrow; for this audio it is the key of
    // the second half.
    options.separateEndKey = false;
    auto joined = runPass (audio, options);
    EXPECT_EQ (joined.keyResult.key, "Dm dorian");
    EXPECT_TRUE (joined.keyEndResult.key.isEmpty());
}

TEST (KeyPass, SilenceGivesNoKeyAndAddsNoEvidence)
{
    SolvaranDetector::Options options;

    // A silent second half leaves every profile without a key, whatever the first half decided.
    auto silentEnd = runPass (concat (modeChord (3, 0, 5.0), silence (5.0)), options);
    ASSERT_EQ (silentEnd.keyProfiles.size(), 14u);
    for (auto& profile : silentEnd.keyProfiles)
    {
        EXPECT_TRUE (profile.keyResult.key.isEmpty());
        EXPECT_EQ (profile.keyResult.rootValue, -1);
    }
    EXPECT_EQ (silentEnd.keyAnalysis.secondHalf.analyzedSeconds, 0.0);
    EXPECT_GT (silentEnd.keyAnalysis.firstHalf.analyzedSeconds, 0.0);

    // A file shorter than one block: one padded block, all in the first half, and no key.
    auto shortFile = runPass (modeChord (3, 0, 0.05), options);
    EXPECT_NEAR (shortFile.keyAnalysis.firstHalf.analyzedSeconds, blockSeconds, 1e-12);
    EXPECT_EQ (shortFile.keyAnalysis.secondHalf.analyzedSeconds, 0.0);
    EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (shortFile.keyAnalysis));
    EXPECT_EQ (shortFile.keyResult.rootValue, -1);
}

TEST (KeyPass, SegmentsHoldWholeBlocksAndSilentSegmentsAreDropped)
{
    SolvaranDetector::Options options;
    options.keySegmentSeconds = 1.0;
    // 6 blocks (1.11 s) per segment; 54 blocks give 9 segments, of which the silent middle ones go.
    auto audio = concat (concat (modeChord (3, 0, 3.5), silence (3.0)), modeChord (3, 0, 3.5));
    auto result = runPass (audio, options);
    auto& segments = result.keyAnalysis.temporalSegments;

    auto full = runPass (modeChord (3, 0, 10.0), options);
    ASSERT_EQ (full.keyAnalysis.temporalSegments.size(), 9u);
    for (auto& segment : full.keyAnalysis.temporalSegments)
        EXPECT_NEAR (segment.analyzedSeconds, 6 * blockSeconds, 1e-9);

    EXPECT_LT (segments.size(), 9u);
    EXPECT_GE (segments.size(), 5u);
    for (auto& segment : segments)
        EXPECT_GT (segment.analyzedSeconds, 0.0);
    EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (result.keyAnalysis));
}

TEST (KeyPass, CoverageAnalysesTheFirstBlocksOfEveryHundred)
{
    SolvaranDetector::Options options;
    options.keyBlockSize = 1024;
    options.keyProfiles = { {} };
    auto audio = modeChord (3, 0, 300 * 1024 / rate);   // exactly 300 blocks
    const double seconds = 1024 / rate;

    struct Case { int coverage; int analysedBlocks; };
    // The 300 blocks are three full hundreds, so 50 percent takes the first 50 of each, 150 in
    // all. With 0 nothing is read and no key can be decided.
    for (auto c : { Case { 100, 300 }, Case { 50, 150 }, Case { 0, 0 } })
    {
        options.keyCoveragePercent = c.coverage;
        BufferReader reader (audio);
        PassResult result;
        SolvaranDetector::analyzeKey (reader, options, result);
        auto& evidence = result.keyAnalysis;
        EXPECT_NEAR (evidence.firstHalf.analyzedSeconds + evidence.secondHalf.analyzedSeconds,
                     c.analysedBlocks * seconds, 1e-9) << c.coverage;
        EXPECT_EQ (reader.reads, c.analysedBlocks) << "blocks outside the share are not read";
        EXPECT_EQ (result.keyResult.rootValue == -1, c.coverage == 0) << c.coverage;
    }

    // The level analysis still receives every block, in order.
    options.keyCoveragePercent = 50;
    juce::int64 fed = 0;
    int blocks = 0;
    // fed is the position where the next block should start, so comparing the first sample shows
    // that no block is skipped, repeated or out of order. With a feed, the blocks outside the
    // share are delivered too.
    runPass (audio, options, [&] (const juce::AudioBuffer<float>& buffer, int count)
    {
        EXPECT_EQ (buffer.getSample (0, 0), audio.getSample (0, (int) fed));
        fed += count;
        ++blocks;
    });
    EXPECT_EQ (fed, audio.getNumSamples());
    EXPECT_EQ (blocks, 300);
}

TEST (KeyPass, DegenerateBankSizesGiveNoKeyInsteadOfFailing)
{
    auto audio = modeChord (3, 0, 1.0);
    // Each pair spoils one size, with zero and with a negative number, and keeps the other usable.
    // The pass must return normally with incomplete evidence.
    for (auto [octaves, positions] : { std::pair { 0, 1 }, std::pair { -3, 1 }, std::pair { 8, 0 }, std::pair { 8, -2 } })
    {
        SolvaranDetector::Options options;
        options.keyOctaveCount = octaves;
        options.keyKernelPositions = positions;
        auto result = runPass (audio, options);
        EXPECT_EQ (result.keyResult.rootValue, -1) << octaves << " " << positions;
        EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (result.keyAnalysis));
    }
}

TEST (KeyPass, CancellationOrReadFailureEndsThePassWithoutResults)
{
    auto audio = modeChord (3, 0, 4.0);
    // Marks the caller's result, so that a pass which ends early and still writes a key is
    // noticed.
    KeyResult sentinel;
    sentinel.key = "unchanged";

    for (int cancelAt : { 1, 2, 3, 4, 30, 200, 800 })
    {
        SolvaranDetector::Options options;
        int calls = 0;
        // Answers true from poll number cancelAt onwards, so one more poll after that would push
        // calls past it. The pass must also poll at least 800 times on this audio of 22 blocks,
        // far more than once per block; polling less often would make the last case fail.
        options.cancelRequested = [&] { return ++calls >= cancelAt; };
        BufferReader reader (audio);
        PassResult result;
        result.keyResult = sentinel;
        SolvaranDetector::analyzeKey (reader, options, result);
        EXPECT_EQ (result.keyResult.key, "unchanged") << cancelAt;
        EXPECT_TRUE (result.keyProfiles.empty()) << cancelAt;
        EXPECT_EQ (calls, cancelAt) << "the pass stops at the first poll that reports cancellation";
    }

    SolvaranDetector::Options options;
    // Reads fail from sample 40960, the start of the sixth block. The midpoint lies at 2 s, so the
    // five good blocks, 0.93 s, all belong to the first half.
    BufferReader failing (audio, 5 * 8192);
    PassResult result;
    result.keyResult = sentinel;
    SolvaranDetector::analyzeKey (failing, options, result);
    EXPECT_EQ (result.keyResult.key, "unchanged");
    EXPECT_TRUE (result.keyProfiles.empty());
    // The blocks read before the failure stay in the evidence, unnormalised.
    EXPECT_NEAR (result.keyAnalysis.firstHalf.analyzedSeconds, 5 * blockSeconds, 1e-9);
}
