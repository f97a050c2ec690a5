/*
    Accuracy and cost of the key models on labelled synthesised pieces that the head's fitting did
    not use (other seeds): the benchmark head's major/minor accuracy, and the modal accuracy of
    model 0 (head-guided modal) and model 2 (the detector's own modal decision); the head and
    model 0 again on pieces an octave lower (chords from A2 up).

    Usage: bench_keymodels [pieces per root and mode, default 2]
*/

#include "analysis/key/SolvaranKeyModels.h"
#include "analysis/key/SolvaranTrackKeys.h"
#include "fixtures/ModalFixtures.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdio>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double pieceSeconds = 8.0;
    constexpr unsigned benchmarkSeedBase = 700000;   // the fitting tool uses 100000 upwards

    bool isMinorType (int mode) { return mode == 1 || mode == 4 || mode == 5; }

    double percent (int count, int total) { return total > 0 ? 100.0 * count / total : 0.0; }
}

int main (int argc, char** argv)
{
    const int repeats = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 2;
    const int pieceCount = repeats * 72;

    SolvaranDetector::Options options;
    options.keyProfiles = { KeyProfile {} };

    int analysed = 0, headKey = 0, headFamily = 0, guidedModal = 0, zovStart = 0, zovWhole = 0;
    double refreshSeconds = 0.0;
    int refreshCount = 0;

    for (int i = 0; i < pieceCount; ++i)
    {
        const auto root = i % 12;
        const auto mode = (i / 12) % 6;
        const auto buffer = solvaran::test::makeModalPiece (root, mode, sampleRate, pieceSeconds, benchmarkSeedBase + (unsigned) i);
        solvaran::test::KeyPassOutcome outcome;

        if (! solvaran::test::analyseKeyOfBuffer (buffer, sampleRate, options, outcome)
            || ! SolvaranDetector::KeyAnalysis::hasCompleteEvidence (outcome.keyAnalysis))
            continue;

        ++analysed;
        const Kv7Key label { root, mode };
        const auto& evidence = outcome.keyAnalysis;

        const auto head = benchmarkHeadKeyResult (evidence, 0, KeyProfile {}, true, true);
        const auto headMinor = head.mode == "minor";
        headFamily += (head.rootValue >= 0 && headMinor == isMinorType (mode)) ? 1 : 0;
        headKey += (head.rootValue == root && headMinor == isMinorType (mode)) ? 1 : 0;

        KeyResult guided;
        std::int32_t conditional = -1;
        evaluateKeyModel (evidence, KeyProfile {}, KeyModel::benchmarkGuidedModal, true, true, 0, guided, conditional);
        guidedModal += (guided.rootValue == root && parseModeName (guided.mode) == mode) ? 1 : 0;

        // Model 2 as stored by the detector (its first-half decision), and as the planner sees a
        // track's whole-track key.
        const auto stored = findProfileResult (outcome.keyProfiles, KeyProfile {});
        if (stored.has_value())
            zovStart += parseKeyText (stored->keyStartResult.key) == label ? 1 : 0;

        SolvaranLibrary::Track track;
        track.keyAnalysis = evidence;
        track.keyModel = KeyModel::zovModal;
        zovWhole += effectiveTrackKey (track) == label ? 1 : 0;

        // What a listing pays per track to switch to a head model.
        const auto start = std::chrono::steady_clock::now();
        for (auto model : { KeyModel::benchmarkGuidedModal, KeyModel::benchmarkMajorMinor })
        {
            auto copy = track;
            refreshTrackKeyFields (copy, model);
            ++refreshCount;
        }
        refreshSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // The same kinds of pieces an octave lower, chords from A2 up, where many songs keep theirs.
    int lowAnalysed = 0, lowHeadKey = 0, lowGuidedModal = 0;

    for (int i = 0; i < pieceCount; ++i)
    {
        const auto root = i % 12;
        const auto mode = (i / 12) % 6;
        const auto buffer = solvaran::test::makeModalPiece (root, mode, sampleRate, pieceSeconds,
                                                            benchmarkSeedBase + (unsigned) (pieceCount + i), 1, -1);
        solvaran::test::KeyPassOutcome outcome;

        if (! solvaran::test::analyseKeyOfBuffer (buffer, sampleRate, options, outcome)
            || ! SolvaranDetector::KeyAnalysis::hasCompleteEvidence (outcome.keyAnalysis))
            continue;

        ++lowAnalysed;
        const auto head = benchmarkHeadKeyResult (outcome.keyAnalysis, 0, KeyProfile {}, true, true);
        lowHeadKey += (head.rootValue == root && (head.mode == "minor") == isMinorType (mode)) ? 1 : 0;

        KeyResult guided;
        std::int32_t conditional = -1;
        evaluateKeyModel (outcome.keyAnalysis, KeyProfile {}, KeyModel::benchmarkGuidedModal, true, true, 0, guided, conditional);
        lowGuidedModal += (guided.rootValue == root && parseModeName (guided.mode) == mode) ? 1 : 0;
    }

    std::printf ("pieces analysed: %d of %d (%d per root and mode, %.0f s each)\n", analysed, pieceCount, repeats, pieceSeconds);
    std::printf ("benchmark head, root and major/minor: %.1f %%\n", percent (headKey, analysed));
    std::printf ("benchmark head, major/minor family only: %.1f %%\n", percent (headFamily, analysed));
    std::printf ("model 0 (benchmark-guided-modal), root and mode: %.1f %%\n", percent (guidedModal, analysed));
    std::printf ("an octave lower (%d pieces): benchmark head, root and major/minor: %.1f %%\n", lowAnalysed,
                 percent (lowHeadKey, lowAnalysed));
    std::printf ("an octave lower: model 0 (benchmark-guided-modal), root and mode: %.1f %%\n", percent (lowGuidedModal, lowAnalysed));
    std::printf ("model 2 (zov-modal), stored first-half key, root and mode: %.1f %%\n", percent (zovStart, analysed));
    std::printf ("model 2 (zov-modal), whole-track key from evidence, root and mode: %.1f %%\n", percent (zovWhole, analysed));
    std::printf ("track refresh under a head model (copy included): %.1f us per track\n",
                 refreshCount > 0 ? 1.0e6 * refreshSeconds / refreshCount : 0.0);
    return 0;
}
