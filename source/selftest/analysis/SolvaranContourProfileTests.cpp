/*
 * Exercises contour-weighted key detection from the profile list to the displayed key text, using
 * generated tones and hand-built evidence instead of audio files. Helpers in the anonymous
 * namespace build two evidence sets: a tiny one whose weighted chroma can be predicted by hand,
 * and a full-size one that drives the benchmark and modal models. A single test method then works
 * upward through identifiers, filter bank, contour gains, reweighting, models, mode choice and
 * JSON. The filter bank is shared state: it has to be designed before the contour checks read its
 * frequencies and before the second evidence set copies them.
 */
#include "selftest/SolvaranTest.h"

#include "analysis/key/ChromaFilterBank.h"
#include "analysis/key/KeyEvidence.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "analysis/loudness/LoudnessContourIIR.h"
#include "model/levels/LoudnessContours.h"

namespace
{
    // Either text is enough to count as a result, so a key with an empty keycode still passes.
    // This suits the checks below that ask whether a scope produced something at all, not which
    // key it was.
    bool hasKey (const KeyResult& result) { return result.key.isNotEmpty() || result.keycode.isNotEmpty(); }

    // Supplies the provenance both evidence builders start from. The extractor text is the
    // spelling parseKeyFeatureExtractor accepts for the calibrated extractor. Octave count, bin
    // frequencies and the two halves are left for the caller to fill in.
    SolvaranDetector::KeyAnalysis evidenceWithTexts()
    {
        SolvaranDetector::KeyAnalysis evidence;
        evidence.algorithm = "unit-test";
        evidence.featureExtractor = "calibrated-quadrature";
        evidence.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        evidence.version = 1;
        evidence.algorithmVersion = 1;
        return evidence;
    }

    /** One 50 Hz bin and eleven 1 kHz bins, the first two holding all the energy. */
    SolvaranDetector::KeyAnalysis makeEvidenceA()
    {
        auto evidence = evidenceWithTexts();
        evidence.octaveCount = 1;
        // One octave means twelve bins, so frequencies and values must both have twelve entries.
        // Bin 0 is then moved to 50 Hz while bin 1 stays at 1 kHz: with equal energy in the two, a
        // difference in their weighted chroma can come from the contour alone.
        evidence.binFrequencies.assign (12, 1000.0);
        evidence.binFrequencies.edit()[0] = 50.0;
        std::vector<double> values (12, 0.0);
        values[0] = values[1] = 0.5;
        evidence.firstHalf = { values, 30.0 };
        evidence.secondHalf = { values, 30.0 };
        // Built last because the braces copy the halves as they are at this moment; moving this
        // line above the two assignments would store empty segments.
        evidence.temporalSegments = { evidence.firstHalf, evidence.secondHalf };
        return evidence;
    }

    /** Eight octaves on the filter bank's bins with fixed pseudo-random values. */
    SolvaranDetector::KeyAnalysis makeEvidenceB (const ChromaFilterBank& bank)
    {
        auto evidence = evidenceWithTexts();
        evidence.octaveCount = 8;
        evidence.binFrequencies = bank.binFrequencies();
        evidence.firstHalf.analyzedSeconds = 30.0;
        evidence.secondHalf.analyzedSeconds = 40.0;

        for (int k = 0; k < 96; ++k)
        {
            // Simple modular sequences keep the values reproducible on any platform. The first
            // half starts 1, 38, 75, 11 and the second 8, 61, 17. The added 1 keeps them above
            // zero, and as 101 and 97 are primes larger than 95, no value repeats within a half.
            // Changing a constant changes the expected "B minor" at 7 percent further down.
            evidence.firstHalf.octaveNoteValues.push_back ((37 * k) % 101 + 1);
            evidence.secondHalf.octaveNoteValues.push_back ((53 * k + 7) % 97 + 1);
        }

        return evidence;
    }

    // Compares key text and the whole-number percentage. Two results that differ merely in
    // keycode, or in a confidence change lost in rounding, count as the same here.
    bool sameOutcome (const KeyResult& a, const KeyResult& b)
    {
        return a.key == b.key && a.accuracyPercent == b.accuracyPercent;
    }
}

// Runs as one sequence in which later blocks reuse earlier objects: the filter bank serves the
// tone test, the ECMA-418 comparison and evidence B, and the flat and ECMA profiles serve both
// evidence sets. Keep that order when moving blocks.
void SolvaranTest::runContourKeyProfilesTest()
{
    // Reference levels and the profiles every track is analysed for.
    const auto& presets = referenceSplPresets();
    PluginTests::expect (presets.size() == 6, "expected the generated Loudness reference-SPL presets to be available to Solvaran DJ");
    PluginTests::expect (presets.front().name == "Quiet (68 dB SPL)" && presets.front().spl == 68.0,
                         "expected Solvaran DJ to preserve the first generated reference-SPL preset mapping");
    PluginTests::expect (presets.back().name == "Loud (92 dB SPL)" && presets.back().spl == 92.0,
                         "expected Solvaran DJ to preserve the last generated reference-SPL preset mapping");

    const auto profiles = allKeyProfiles();
    // The count is one flat profile, one ECMA-418 profile and two ISO editions at six levels: 1 +
    // 1 + 2 * 6 = 14. Adding a preset level would add two profiles, and the level-dependent total
    // of 12 below would have to grow with it.
    PluginTests::expect (profiles.size() == 14, "expected None, ECMA-418, and both ISO 226 editions at six reference SPL values");
    juce::StringArray ids;
    int levelDependent = 0;

    for (const auto& profile : profiles)
    {
        // A listed profile must survive normalisation unchanged, with the contour identical and
        // the level within 0.001. If it did not, a profile taken from the list and the same
        // profile after normalising could be treated as two different ones.
        const auto normalised = normalizeKeyProfile (profile);
        PluginTests::expect ((int) profile.contour >= 0 && (int) profile.contour <= 3 && std::isfinite (profile.referenceSpl)
                                 && normalised.contour == profile.contour && std::abs (normalised.referenceSpl - profile.referenceSpl) <= 0.001,
                             "expected every library key profile to be canonical");
        // Identifiers of level-dependent contours carry the level, as in iso226-2023@79, which is
        // what keeps the six levels of one edition apart. A duplicate would make two profiles
        // impossible to tell apart when read back.
        const auto id = keyProfileId (profile);
        PluginTests::expect (! ids.contains (id), "expected every library key profile to have a unique stable identifier");
        ids.add (id);

        if (isSplDependentContour (keyContourLoudnessContour (profile.contour)))
            ++levelDependent;
    }

    PluginTests::expect (levelDependent == 12, "expected both ISO 226 editions to use all six discrete listening references");
    PluginTests::expect (profiles.front().contour == KeyContourType::none, "expected calibrated-flat key detection to be a selectable contour");

    // Starts as ECMA-418 so that parsing "none" has to overwrite the contour to pass. The
    // following ECMA check in turn starts from none, so a parser that returns true without writing
    // its output is caught both times.
    KeyProfile parsed { KeyContourType::ecma418, 83.0 };
    PluginTests::expect (parseKeyProfileId ("none", parsed) && parsed.contour == KeyContourType::none,
                         "expected none to identify calibrated flat response");
    PluginTests::expect (parseKeyProfileId ("ecma-418", parsed) && parsed.contour == KeyContourType::ecma418,
                         "expected the ECMA alias to retain its stable profile identifier");
    PluginTests::expect (parseKeyProfileId ("iso226-2023@79", parsed) && parsed.contour == KeyContourType::iso226_2023 && parsed.referenceSpl == 79.0,
                         "expected phon-dependent profile identifiers to preserve reference SPL");
    // Level 79 is accepted just above while 80 is refused, which shows that the parser does not
    // round to the nearest preset. The next line adds a second level after a valid one, so
    // trailing text must not be ignored either.
    PluginTests::expect (! parseKeyProfileId ("iso226-2023@80", parsed), "expected unsupported intermediate phon choices to be rejected");
    PluginTests::expect (! parseKeyProfileId ("iso226-2023@79@83", parsed), "expected malformed profile identifiers to be rejected");
    PluginTests::expect (! parseKeyProfileId ("fletcher-munson", parsed), "expected contours outside KeyContourType to be rejected");
    PluginTests::expect (! parseKeyProfileId ("unknown", parsed), "expected unknown contour identifiers to be rejected");

    // Feature extractors.
    auto extractor = KeyFeatureExtractor::legacyKv7;
    PluginTests::expect (parseKeyFeatureExtractor ("calibrated-quadrature", extractor) && extractor == KeyFeatureExtractor::calibratedQuadrature,
                         "expected calibrated extractor provenance to parse");
    // The cast to 7 makes a value that has no identifier. It must give empty text and not fall
    // back to one of the two real names, because stored evidence would then claim an extractor
    // that did not produce it.
    PluginTests::expect (keyFeatureExtractorId (KeyFeatureExtractor::calibratedQuadrature) == "calibrated-quadrature"
                             && keyFeatureExtractorId (KeyFeatureExtractor::legacyKv7) == "legacy-kv7"
                             && keyFeatureExtractorId (static_cast<KeyFeatureExtractor> (7)).isEmpty(),
                         "expected calibrated extractor provenance to use a stable identifier");
    PluginTests::expect (parseKeyFeatureExtractor ("legacy-kv7", extractor) && extractor == KeyFeatureExtractor::legacyKv7,
                         "expected the KV7 compatibility extractor to retain its stable provenance identifier");
    PluginTests::expect (! parseKeyFeatureExtractor ("legacy", extractor) && ! parseKeyFeatureExtractor ("calibrated", extractor),
                         "expected retired feature-extractor aliases to be rejected");
    const juce::ArgumentList arguments ("", juce::StringArray { "--solvaran-detect-key-feature-extractor=legacy-kv7" });
    PluginTests::expect (parseAnalysisOptions (arguments, "--solvaran-detect").keyFeatureExtractor == KeyFeatureExtractor::legacyKv7,
                         "expected the canonical detector CLI option to select the KV7 compatibility extractor");

    // The calibrated quadrature bins measure a tone's amplitude whatever its phase.
    const SolvaranDetector::Options defaults;
    ChromaFilterBank bank;
    // The rate must match the 48000 used to generate the tones below. With different rates the
    // tones would miss the bin centres and the expected amplitude of 1 would no longer hold.
    bank.design (defaults, 48000.0);
    // The quarter turns are the cases where a cosine or sine correlation taken alone can peak,
    // vanish or change sign. The last phase, 0.37, lies off those symmetric points, so an error
    // that cancels at quarter turns still shows.
    const double phases[] = { 0.0, juce::MathConstants<double>::halfPi, juce::MathConstants<double>::pi,
                              1.5 * juce::MathConstants<double>::pi, 0.37 };
    bool phaseInvariant = true;

    // The flag stays false once a bin fails, and the octave loop then ends early. The inner loops
    // still finish the current octave, which costs time but cannot turn the flag back to true.
    for (int octave = 0; octave < bank.getOctaveCount() && phaseInvariant; ++octave)
        for (int semitone = 0; semitone < 12; ++semitone)
            for (const auto phase : phases)
            {
                const auto f = bank.binFrequencies()[(size_t) (octave * 12 + semitone)];
                double w = 0.0, u = 0.0;

                for (int t = 0; t < bank.getBlockSize(); ++t)
                {
                    // A unit-amplitude tone placed exactly on the bin frequency. Its correlations
                    // with the cosine and sine kernels are summed over one block, and binAmplitude
                    // must turn the pair back into 1.0 within 1.0e-10, however the phase divides
                    // the energy between w and u.
                    const auto x = std::cos (juce::MathConstants<double>::twoPi * f * t / 48000.0 + phase);
                    w += bank.cosineKernel (octave, 0, t, semitone) * x;
                    u += bank.sineKernel (octave, 0, t, semitone) * x;
                }

                phaseInvariant = phaseInvariant && std::abs (bank.binAmplitude (octave, 0, semitone, w, u) - 1.0) < 1.0e-10;
            }

    PluginTests::expect (phaseInvariant, "expected every calibrated quadrature bin to be invariant to input phase");

    // The ECMA-418 table and its fitted filter; the shape of the contours.
    LoudnessContourIIR filter;
    filter.designForRate (1, 48000.0);
    const auto ecma = LoudnessContourType::ecma418;

    // Indexes follow octave * 12 + semitone, so these are octave 0 semitone 0, octave 5 semitone 2
    // and octave 7 semitone 2. The last two are the same note two octaves apart.
    for (const auto entry : { 0, 62, 86 })
    {
        const auto f = bank.binFrequencies()[(size_t) entry];
        // Filter and table are both divided by their own value at 1 kHz, so a constant gain
        // difference between them cancels and just the shape of the curves is compared.
        const auto fitted = filter.response (f) / filter.response (1000.0);
        const auto table = (double) contourGainAt (ecma, false, (float) f, 83.0f) / contourGainAt (ecma, false, 1000.0f, 83.0f);
        // The limit of 0.05 dB allows a ratio error of a little under 0.6 percent: a ratio of
        // 1.005 gives about 0.043 dB and passes, whereas 1.01 gives about 0.086 dB and fails.
        // Taking the absolute value treats a filter that is too high like one that is too low.
        const auto error = std::abs (20.0 * std::log10 (table / fitted));
        PluginTests::expect (error < 0.05, "expected the shared response table and fitted ECMA-418 IIR to agree at " + juce::String (f, 1)
                                               + " Hz: error=" + juce::String (error, 4) + " dB");
    }

    const auto gainAt = [&] (int entry) { return contourGainAt (ecma, false, (float) bank.binFrequencies()[(size_t) entry], 83.0f); };
    PluginTests::expect (gainAt (62) > gainAt (0), "expected ECMA-418 key features to attenuate bass relative to 1 kHz");
    PluginTests::expect (gainAt (86) > gainAt (62), "expected ECMA-418 key features to emphasize the upper midrange relative to 1 kHz");
    // The tolerance is smaller than the step from 1.0f to the next larger float, about 1.2e-7. In
    // effect the gain has to be 1.0f itself or the float directly below it.
    PluginTests::expect (std::abs (contourGainAt (LoudnessContourType::none, false, 50.0f, 83.0f) - 1.0f) < 1.0e-7f,
                         "expected None to be a true flat calibrated contour");
    // Compares linear gains at 50 Hz for the lowest and highest preset levels, where the level has
    // the widest range to act. Without a visible difference the six ISO profiles of an edition
    // would be duplicates in effect.
    PluginTests::expect (std::abs (contourResponseAt (LoudnessContourType::iso226_2023, 50.0f, 68.0f)
                                   - contourResponseAt (LoudnessContourType::iso226_2023, 50.0f, 92.0f)) > 0.1f,
                         "expected reference SPL to change phon-dependent contours");

    // Stored evidence weighted again under another contour, without audio.
    const KeyProfile flat { KeyContourType::none, 83.0 };
    const KeyProfile ecmaProfile { KeyContourType::ecma418, 83.0 };
    const auto evidenceA = makeEvidenceA();
    PluginTests::expect (SolvaranKeyAnalysis::hasCompleteEvidence (evidenceA), "expected complete transition evidence to be valid");
    // The same stored half is weighted twice, and the profile is the sole difference between the
    // calls. Bins 0 and 1 hold 0.5 each, so flat weighting must leave them equal, while ECMA-418
    // must favour bin 1 at 1 kHz over bin 0 at 50 Hz.
    const auto flatChroma = weightedEvidenceChroma (evidenceA, evidenceA.firstHalf, flat);
    const auto ecmaChroma = weightedEvidenceChroma (evidenceA, evidenceA.firstHalf, ecmaProfile);
    PluginTests::expect (std::abs (flatChroma[0] - flatChroma[1]) < 1.0e-10, "expected stored calibrated evidence to reproduce flat chroma");
    PluginTests::expect (ecmaChroma[1] > ecmaChroma[0], "expected stored calibrated evidence to support ECMA reweighting without audio");

    // The frozen benchmark head and the key models built on it.
    const auto evidenceB = makeEvidenceB (bank);
    // The array order is whole track, first half, second half. The comparison with flatModel
    // relies on it, matching entries 0, 1 and 2 to keyResult, keyStartResult and keyEndResult.
    const KeyResult head[] = { benchmarkHeadKeyResult (evidenceB, wholeTrackScope, flat, true, true),
                               benchmarkHeadKeyResult (evidenceB, firstHalfScope, flat, true, true),
                               benchmarkHeadKeyResult (evidenceB, secondHalfScope, flat, true, true) };
    // Sets nothing but the profile. The chroma and keys that the models return therefore have to
    // be worked out from the evidence and cannot be carried over from an earlier stored result.
    const auto storedFor = [] (const KeyProfile& profile)
    {
        KeyProfileResult stored;
        stored.profile = profile;
        return stored;
    };
    const auto flatModel = benchmarkModelResult (evidenceB, storedFor (flat));
    const auto ecmaModel = benchmarkModelResult (evidenceB, storedFor (ecmaProfile));
    const auto guided = guidedModalProfileResult (evidenceB, storedFor (ecmaProfile), true, true);

    PluginTests::expect (juce::String (benchmarkHeadModelId) == "public-benchmark-balanced-linear-v1",
                         "expected the benchmark compatibility head to retain a stable model identity");
    // The guided model's identifier is the head's identifier plus its own suffix. Renaming the
    // head alone breaks this check, a reminder that results of the guided model depend on the head
    // as well.
    PluginTests::expect (juce::String (benchmarkHeadModelId) + "+contour-profiled-zov-modal-v3" == guidedModalModelId,
                         "expected the contour-profiled modal projection to retain a stable model identity");
    // Evidence B holds no key: its 24 candidate scores lie close together, so which one wins, and
    // by how much, depends on every weight of the table. That makes it a fingerprint of the frozen
    // table (BenchmarkHeadWeights.h, fitted by tools/key_head) and of the head's features: a
    // changed weight, feature power, normalisation or candidate order shows here first.
    PluginTests::expect (head[0].key == "B minor" && head[0].root == "B" && head[0].mode == "minor" && head[0].rootValue == 2
                             && head[0].accuracyPercent == 7,
                         "expected the frozen compatibility coefficients to reproduce their Python reference prediction");
    PluginTests::expect (hasKey (head[1]) && hasKey (head[2]), "expected the frozen benchmark head to project the stored first and second halves independently");
    // Key text must match in all three scopes, so the model wrapper may not apply weighting of its
    // own under the flat profile. The fingerprint above pins the whole-track key, and this ties
    // the wrapper to it.
    PluginTests::expect (flatModel.keyResult.key == head[0].key && flatModel.keyStartResult.key == head[1].key && flatModel.keyEndResult.key == head[2].key,
                         "expected the Flat profile to preserve exact public-benchmark behavior");
    // The two models may disagree on the mode but must share the root number, as both are given
    // the same evidence and the same ECMA-418 profile.
    PluginTests::expect (hasKey (ecmaModel.keyResult) && hasKey (guided.keyResult) && ecmaModel.keyResult.rootValue == guided.keyResult.rootValue,
                         "expected both benchmark models to use the selected contour for their root decision");
    // A change in one scope is enough. Asking for a change in all three would be too strict, since
    // a contour can shift the scores without altering the winner or its rounded percentage.
    PluginTests::expect (! sameOutcome (ecmaModel.keyResult, flatModel.keyResult) || ! sameOutcome (ecmaModel.keyStartResult, flatModel.keyStartResult)
                             || ! sameOutcome (ecmaModel.keyEndResult, flatModel.keyEndResult),
                         "expected ECMA-418 to alter the benchmark head's class or confidence projection");

    for (const auto model : { KeyModel::benchmarkGuidedModal, KeyModel::benchmarkMajorMinor, KeyModel::zovModal })
    {
        // The starting value is chosen to differ from the model under test. With zovModal it
        // starts as benchmarkGuidedModal, otherwise as zovModal, so a parse that succeeds without
        // storing its result fails here.
        auto roundTrip = model == KeyModel::zovModal ? KeyModel::benchmarkGuidedModal : KeyModel::zovModal;
        PluginTests::expect (parseKeyModel (keyModelId (model), roundTrip) && roundTrip == model,
                             "expected every key model to retain a stable round-trip identity");
        PluginTests::expect (keyModelDisplayName (model).isNotEmpty() && keyModelDescription (model).isNotEmpty(),
                             "expected every key model to have customer-facing text");
    }

    PluginTests::expect (keyModelDisplayName (KeyModel::benchmarkMajorMinor) == "Benchmark Major/minor",
                         "expected the conventional model name to use the product's Major/minor casing");
    // Root 3 is C, as roots count semitones up from A, and modes 0 and 1 are ionian and aeolian.
    // This model shows them as plain Major and minor, whereas the guided modal model below shows
    // the same root and mode as "Cm aeolian".
    PluginTests::expect (keyTextForModel (KeyModel::benchmarkMajorMinor, 3, 0, true) == "C Major"
                             && keyTextForModel (KeyModel::benchmarkMajorMinor, 3, 1, true) == "C minor",
                         "expected Benchmark Major/minor presentation not to expose its internal Ionian and Aeolian family representation");
    PluginTests::expect (keyTextForModel (KeyModel::benchmarkGuidedModal, 3, 1, true) == "Cm aeolian",
                         "expected modal key models to retain detailed mode presentation");
    // Root 12 is one past the last valid root and must not wrap round to A. Out-of-range input
    // gives empty text, which callers can tell apart from a real key.
    PluginTests::expect (keyTextForModel (KeyModel::benchmarkMajorMinor, 12, 0, true).isEmpty()
                             && keyTextForModel (KeyModel::benchmarkMajorMinor, -1, 0, true).isEmpty()
                             && keyTextForModel (KeyModel::benchmarkMajorMinor, 3, -1, true).isEmpty(),
                         "expected invalid roots and modes not to produce a display key");

    // The mode choice inside the minor family at D, on the D dorian template.
    ChromaSegment segment;
    buildModeTemplates (segment);
    // Entries count semitones from A, so the non-zero ones are A, B, C, D, E, F and G, adding up
    // to 1. D at index 5 is strongest with 0.2, and its third F and fifth A follow with 0.16. B at
    // index 2 instead of B flat at index 1 is what separates D dorian from D aeolian.
    const Chroma dorian { 0.16, 0.0, 0.12, 0.12, 0.0, 0.2, 0.0, 0.12, 0.16, 0.0, 0.12, 0.0 };
    segment.add (dorian, 1.0);
    segment.flushIfPending();
    // Root and family are fixed by the arguments, so just the mode is still open. Root 5 with mode
    // 4 is D dorian. The confidence must lie strictly between 0 and 1 because it is a share among
    // competing modes of the family.
    const auto advanced = modeWithinFamily (segment, 5, true, true);
    PluginTests::expect (advanced.key == Kv7Key { 5, 4 }, "expected corrected root/family conditioning to preserve a Dorian modal preference");
    PluginTests::expect (advanced.confidence > 0.0 && advanced.confidence < 1.0,
                         "expected the advanced mode score to be conditional within the corrected family");
    // Same segment and same root as before, with the last flag turned off. Mode 1, aeolian, is now
    // the one possible answer even though the chroma favours dorian, and with no competitor its
    // confidence is exactly 1.
    const auto conventional = modeWithinFamily (segment, 5, true, false);
    PluginTests::expect (conventional.key == Kv7Key { 5, 1 } && conventional.confidence == 1.0,
                         "expected disabled advanced-key detection to collapse the conditioned result to conventional minor");

    // The key-analysis JSON.
    SolvaranDetector::KeyAnalysis readBack;
    juce::String error;
    PluginTests::expect (keyAnalysisFromJson (readBack, keyAnalysisToJson (evidenceA), error), "expected key analysis JSON to round trip: " + error);
    // Values can be compared exactly because 0.5 and 0.0 have exact binary and decimal forms, so
    // writing them as text loses nothing. For the temporal segments just the number is compared,
    // not their contents.
    PluginTests::expect (SolvaranKeyAnalysis::hasCompleteEvidence (readBack) && readBack.algorithm == evidenceA.algorithm
                             && readBack.scopeModel == evidenceA.scopeModel
                             && readBack.firstHalf.octaveNoteValues == evidenceA.firstHalf.octaveNoteValues
                             && readBack.temporalSegments.size() == evidenceA.temporalSegments.size(),
                         "expected key analysis JSON to preserve evidence and provenance");
}
