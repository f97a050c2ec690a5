/*
 * Checks that one detection pass keeps separate key evidence for the start and end of a track, and
 * that key results can be derived from it afterwards for any stored contour profile. A synthetic
 * file plays one tone in its first half and another in its second, and detection runs on it once.
 * The checks then work from the returned evidence alone: first the chroma of each half, then a
 * flat-weighted benchmark key per scope, then a loop over the stored profiles. Inside that loop
 * the file-local helpers compare guided modal results with the benchmark results they are built
 * on.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/playback/SolvaranTestAudioFiles.h"

#include "analysis/key/ChromaFilterBank.h"
#include "analysis/key/SolvaranKeyModels.h"

namespace
{
    bool hasKey (const KeyResult& result) { return result.key.isNotEmpty() || result.keycode.isNotEmpty(); }

    /** The guided modal result of one scope keeps the benchmark head's root, family and confidence
        and reports its mode's share of the family. */
    void expectGuidedModalKeepsFamily (const KeyResult& guided, const KeyResult& benchmark, int conditionalPercent)
    {
        // The lookup can yield null, which the next line counts as not minor. An unrecognised mode
        // therefore passes the family check only against a benchmark that is not minor.
        const auto* guidedMode = keyModeInfo (parseModeName (guided.mode));
        const auto guidedMinor = guidedMode != nullptr && guidedMode->minorType;
        PluginTests::expect (guided.rootValue == benchmark.rootValue && guidedMinor == (benchmark.mode == "minor"),
                             "expected each guided modal scope to preserve the benchmark head's root and family");
        PluginTests::expect (guided.accuracyPercent == benchmark.accuracyPercent,
                             "expected guided modal results to retain benchmark root/family confidence");
        PluginTests::expect (conditionalPercent >= 1 && conditionalPercent <= 100,
                             "expected each guided modal scope to report its conditional mode share");
    }

    // Both the key and its confidence must match, so a contour that keeps the key but shifts the
    // percentage still counts as altered.
    bool sameBenchmarkOutcome (const KeyResult& a, const KeyResult& b)
    {
        return a.key == b.key && a.accuracyPercent == b.accuracyPercent;
    }
}

void SolvaranTest::runFirstAndSecondHalfEvidenceTest()
{
    SolvaranDetector::Options options;
    options.bpmAnalysisEnabled = false;
    options.activeKeyProfile = KeyProfile { KeyContourType::iso226_2023, 79.0 };
    options.keySegmentSeconds = 0.75;

    ChromaFilterBank bank;
    bank.design (options, 48000.0);
    // Bins run twelve to the octave, so indexes 48 and 55 lie in the same octave at chroma
    // positions 0 and 7, the two positions compared further down. Taking the frequencies from the
    // bank puts each tone exactly on a bin, and the bank must be designed at the fixture's 48 kHz
    // first.
    const auto firstTone = bank.binFrequencies()[4 * 12 + 0];
    const auto secondTone = bank.binFrequencies()[4 * 12 + 7];

    // 196608 samples are 4.096 s at 48 kHz, or 24 blocks of 8192, so the tone changes after
    // exactly 12 blocks, at 2.048 s.
    constexpr int length = 196608;
    juce::AudioBuffer<float> samples (1, length);

    for (int n = 0; n < length; ++n)
    {
        const auto f = n < length / 2 ? firstTone : secondTone;
        samples.setSample (0, n, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * f * n / 48000.0)));
    }

    const auto fixture = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-solvaran-key-halves.wav");
    SolvaranTestAudio::writeFloatWav (fixture, 48000.0, samples, "expected the half-scope fixture writer to open",
                                      "expected the half-scope fixture to be written");
    const auto result = SolvaranDetector::detect (fixture, options);
    // The checks below read only the returned result, so the file can go before the first of them
    // runs.
    fixture.deleteFile();

    const auto& evidence = result.keyAnalysis;
    PluginTests::expect (result.status == DetectionStatus::ok, "expected half-scope fixture detection to succeed");
    PluginTests::expect (SolvaranKeyAnalysis::hasCompleteEvidence (evidence), "expected half-scope fixture detection to retain valid evidence");
    const auto profileCount = allKeyProfiles().size();
    PluginTests::expect (result.keyProfiles.size() == profileCount, "expected one audio pass to produce every library contour profile");
    PluginTests::expect (findProfileResult (result.keyProfiles, options.activeKeyProfile).has_value()
                             && keyProfilesEqual (result.activeKeyProfile, options.activeKeyProfile),
                         "expected the primary result to select the requested key profile");

    const KeyProfile flat { KeyContourType::none, 83.0 };
    const auto firstHalf = weightedEvidenceChroma (evidence, evidence.firstHalf, flat);
    const auto secondHalf = weightedEvidenceChroma (evidence, evidence.secondHalf, flat);

    PluginTests::expect (evidence.scopeModel == "kv7-first-second-half", "expected evidence provenance to identify the legacy half-track scope");
    // The tolerance is one run of 8192 samples, about 0.17 s, against halves of about 2 s.
    PluginTests::expect (std::abs (evidence.firstHalf.analyzedSeconds - evidence.secondHalf.analyzedSeconds) < 8192.0 / 48000.0,
                         "expected the full track to be divided into comparable analyzed halves");
    // 4.096 s divided by 0.75 s is 5.46, so five full windows are expected and the last 0.35 s
    // adds no segment.
    PluginTests::expect (evidence.temporalSegments.size() == 5, "expected temporal key evidence to use the requested fixed-duration windows");
    PluginTests::expect (firstHalf[0] > firstHalf[7], "expected first-half evidence to retain the first tone");
    PluginTests::expect (secondHalf[7] > secondHalf[0], "expected second-half evidence to retain the second tone");

    // The order whole, first half, second half must match the scopes array in the loop, because
    // the two are compared index by index.
    const KeyResult head[] = { benchmarkHeadKeyResult (evidence, wholeTrackScope, flat, true, true),
                               benchmarkHeadKeyResult (evidence, firstHalfScope, flat, true, true),
                               benchmarkHeadKeyResult (evidence, secondHalfScope, flat, true, true) };
    PluginTests::expect (hasKey (head[0]) && hasKey (head[1]) && hasKey (head[2]),
                         "expected the half-scope fixture to produce whole, start, and end benchmark keys");

    size_t seen = 0;
    int altered = 0;

    for (const auto& stored : result.keyProfiles)
    {
        // Both results are computed here from the shared evidence and the stored profile, with no
        // second pass over the audio.
        const auto guided = guidedModalProfileResult (evidence, stored, true, true);
        const auto benchmark = benchmarkModelResult (evidence, stored);
        PluginTests::expect (hasKey (guided.keyResult), "expected benchmark-guided modes for every key contour");
        // A negative percentage marks a share that was not computed; the guided results must
        // instead report 1 to 100.
        PluginTests::expect (stored.conditionalModePercent < 0 && stored.startConditionalModePercent < 0 && stored.endConditionalModePercent < 0,
                             "expected scans to retain canonical profile results without cached benchmark projections");

        const KeyResult* scopes[] = { &benchmark.keyResult, &benchmark.keyStartResult, &benchmark.keyEndResult };

        // The flat contour must reproduce the reference keys. Any other contour is counted once if
        // at least one of its three scopes differs in key or confidence.
        if (stored.profile.contour == KeyContourType::none)
            PluginTests::expect (scopes[0]->key == head[0].key && scopes[1]->key == head[1].key && scopes[2]->key == head[2].key,
                                 "expected the Flat profile to preserve the public-benchmark result for every scope");
        else if (! sameBenchmarkOutcome (*scopes[0], head[0]) || ! sameBenchmarkOutcome (*scopes[1], head[1])
                 || ! sameBenchmarkOutcome (*scopes[2], head[2]))
            ++altered;

        ++seen;
        expectGuidedModalKeepsFamily (guided.keyResult, benchmark.keyResult, guided.conditionalModePercent);
        expectGuidedModalKeepsFamily (guided.keyStartResult, benchmark.keyStartResult, guided.startConditionalModePercent);
        expectGuidedModalKeepsFamily (guided.keyEndResult, benchmark.keyEndResult, guided.endConditionalModePercent);
    }

    // One flat, one ECMA-418 and twelve ISO 226 profiles make 14. Adding a profile to the library
    // means updating this number.
    PluginTests::expect (seen == 14 && seen == profileCount, "expected None, ECMA-418, and twelve ISO 226 listening-level profiles");
    PluginTests::expect (altered > 0, "expected at least one perceptual contour to alter the benchmark class or confidence on octave-distributed evidence");
}
