/*
 * Pins down how command-line arguments turn into detector options, and which ids the profile,
 * extractor and mode helpers give. The option tests build their arguments through one local
 * helper, which parses them from scratch, so nothing carries over from one call to the next. Input
 * that cannot be used is expected to leave the default in place rather than to fail, so the
 * expected values often repeat those of the defaults test.
 */
#include <gtest/gtest.h>

#include "analysis/detect/SolvaranDetector.h"

namespace
{
    // ArgumentList takes the program name apart from the arguments, so args holds only what
    // follows it. The prefix decides which options are recognised.
    SolvaranDetector::Options parse (juce::StringArray args, const juce::String& prefix = "--solvaran-detect")
    {
        return parseAnalysisOptions (juce::ArgumentList ("solvaran", args), prefix);
    }
}

TEST (DetectorOptions, DefaultsEvaluateAllFourteenProfilesWithEcmaActive)
{
    auto options = parse ({});
    EXPECT_TRUE (options.keyAnalysisEnabled);
    EXPECT_TRUE (options.bpmAnalysisEnabled);
    EXPECT_TRUE (options.levelAnalysisEnabled);
    EXPECT_FALSE (options.cancelRequested);
    EXPECT_EQ (options.keyFeatureExtractor, KeyFeatureExtractor::calibratedQuadrature);
    EXPECT_EQ (keyProfileId (options.activeKeyProfile), "ecma418");
    EXPECT_EQ (options.keyBlockSize, 8192);
    EXPECT_EQ (options.keyOctaveCount, 8);
    EXPECT_EQ (options.keyCoveragePercent, 100);
    EXPECT_DOUBLE_EQ (options.keyFrequencyScale, 0.25);
    EXPECT_DOUBLE_EQ (options.keySegmentSeconds, 0.0);
    EXPECT_FALSE (options.scaledKeyInput);
    EXPECT_FALSE (options.keepBpmAnalysis);

    juce::StringArray ids;
    for (auto& p : options.keyProfiles)
        ids.add (keyProfileId (p));
    // Comparing one joined string checks order as well as content: 2 plain ids and 6 levels for
    // each of 2 contours make 14.
    EXPECT_EQ (ids.joinIntoString (","),
               "none,ecma418,"
               "iso226-2003@68,iso226-2003@73,iso226-2003@79,iso226-2003@83,iso226-2003@85,iso226-2003@92,"
               "iso226-2023@68,iso226-2023@73,iso226-2023@79,iso226-2023@83,iso226-2023@85,iso226-2023@92");
}

TEST (DetectorOptions, FeatureExtractorValueIsReadLeniently)
{
    // Case and the choice of hyphen or underscore do not matter, but the whole name does: "legacy"
    // alone falls back to the calibrated extractor, as an absent value does.
    struct Case { const char* argument; KeyFeatureExtractor expected; };
    const Case cases[] = {
        { "--solvaran-detect-key-feature-extractor=legacy-kv7", KeyFeatureExtractor::legacyKv7 },
        { "--solvaran-detect-key-feature-extractor=LEGACY_KV7", KeyFeatureExtractor::legacyKv7 },
        { "--solvaran-detect-key-feature-extractor=legacy", KeyFeatureExtractor::calibratedQuadrature },
        { "--solvaran-detect-key-feature-extractor=calibrated", KeyFeatureExtractor::calibratedQuadrature },
        { "--solvaran-detect-key-feature-extractor", KeyFeatureExtractor::calibratedQuadrature },
    };
    for (auto& c : cases)
        EXPECT_EQ (parse ({ c.argument }).keyFeatureExtractor, c.expected) << c.argument;

    // A value in the following argument is not read.
    EXPECT_EQ (parse ({ "--solvaran-detect-key-feature-extractor", "legacy-kv7" }).keyFeatureExtractor,
               KeyFeatureExtractor::calibratedQuadrature);

    EXPECT_EQ (keyFeatureExtractorId (KeyFeatureExtractor::legacyKv7), "legacy-kv7");
    // A value outside the enumeration gives an empty id.
    EXPECT_EQ (keyFeatureExtractorId ((KeyFeatureExtractor) 5), "");
}

TEST (DetectorOptions, ContourOptionSelectsTheProfileAndTheCalibratedExtractor)
{
    // The contour "none" needs no reference level, and it overrides the extractor asked for
    // explicitly.
    auto options = parse ({ "--solvaran-detect-key-feature-extractor=legacy-kv7", "--solvaran-detect-key-contour=none" });
    EXPECT_EQ (options.keyFeatureExtractor, KeyFeatureExtractor::calibratedQuadrature);
    EXPECT_EQ (keyProfileId (options.activeKeyProfile), "none");

    // 80 is not among the levels 68, 73, 79, 83, 85 and 92, so the contour has no effect at all:
    // the profile stays at its default and the legacy extractor is kept.
    options = parse ({ "--solvaran-detect-key-feature-extractor=legacy-kv7", "--solvaran-detect-key-contour=iso226-2023",
                       "--solvaran-detect-key-reference-spl=80" });
    EXPECT_EQ (options.keyFeatureExtractor, KeyFeatureExtractor::legacyKv7);
    EXPECT_EQ (keyProfileId (options.activeKeyProfile), "ecma418");

    options = parse ({ "--solvaran-detect-key-contour=iso226-2023", "--solvaran-detect-key-reference-spl=79" });
    EXPECT_EQ (keyProfileId (options.activeKeyProfile), "iso226-2023@79");

    // A reference level without a contour selects nothing.
    options = parse ({ "--solvaran-detect-key-reference-spl=79" });
    EXPECT_EQ (keyProfileId (options.activeKeyProfile), "ecma418");
}

TEST (DetectorOptions, SegmentSecondsAcceptOnlyPositiveNumbers)
{
    EXPECT_DOUBLE_EQ (parse ({ "--solvaran-detect-key-analysis-segment-seconds=30" }).keySegmentSeconds, 30.0);
    // Zero, negative, non-numeric and missing values all end at 0.0, which is also the default.
    for (auto* argument : { "--solvaran-detect-key-analysis-segment-seconds=0", "--solvaran-detect-key-analysis-segment-seconds=-5",
                            "--solvaran-detect-key-analysis-segment-seconds=abc", "--solvaran-detect-key-analysis-segment-seconds" })
        EXPECT_DOUBLE_EQ (parse ({ argument }).keySegmentSeconds, 0.0) << argument;
}

TEST (DetectorOptions, FlagsFollowTheirPrefix)
{
    EXPECT_FALSE (parse ({ "--solvaran-detect-key-only" }).bpmAnalysisEnabled);
    EXPECT_TRUE (parse ({ "--solvaran-detect-key-only" }).keyAnalysisEnabled);
    EXPECT_FALSE (parse ({ "--solvaran-detect-bpm-only" }).keyAnalysisEnabled);

    // Each "only" flag switches off the other analysis when alone; given together they leave both
    // on.
    auto both = parse ({ "--solvaran-detect-key-only", "--solvaran-detect-bpm-only" });
    EXPECT_TRUE (both.keyAnalysisEnabled);
    EXPECT_TRUE (both.bpmAnalysisEnabled);

    EXPECT_FALSE (parse ({ "--solvaran-detect-no-level" }).levelAnalysisEnabled);
    // The same flag is ignored under the default prefix and obeyed once its own prefix is passed.
    EXPECT_TRUE (parse ({ "--solvaran-scan-no-level" }).levelAnalysisEnabled);
    EXPECT_FALSE (parse ({ "--solvaran-scan-no-level" }, "--solvaran-scan").levelAnalysisEnabled);

    EXPECT_TRUE (parse ({ "--solvaran-detect-kv7-scaled-input" }).scaledKeyInput);
    EXPECT_TRUE (parse ({ "--solvaran-detect-bpm-analysis" }).keepBpmAnalysis);
}

TEST (DetectorOptions, DetectorModesAreTheSixNonLocrianModesInDegreeOrder)
{
    // The vector comparison fixes the order too. Index 6 is the one left out, so 5 is the highest
    // valid mode.
    EXPECT_EQ (detectorModes(), (std::vector<int> { 0, 4, 5, 2, 3, 1 }));
    EXPECT_TRUE (isDetectorMode (5));
    EXPECT_FALSE (isDetectorMode (6));
    EXPECT_FALSE (isDetectorMode (-1));
}
