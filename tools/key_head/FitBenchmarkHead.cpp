/*
    Fits the free weights of the key models' benchmark head and writes them as a C++ table.

    The head scores each of 24 candidates (tonic C..B, major or minor) as bias[k] plus a linear
    function of the track's two halves of key evidence, rotated to the candidate tonic. Its two
    biases and the first-half, lowest-octave weight rows of both classes are fixed values; this
    tool fits every other weight:

      1. Synthesises labelled pieces (every root in every detector mode, in turn) with the shared
         modal fixtures and runs the detector's own key pass over each to get its key evidence.
         A second set of pieces an octave lower puts the chords from A2 up: without it the bins
         below A3 only ever hold bass notes, the head learns nothing of thirds there, and songs
         that keep their chords in that register get major and minor by chance. Held major and
         minor triads (root, third, fifth and the root an octave up, as a tone generator makes
         them, in three registers from A1 to G#4, bare sines and with harmonics) teach it the
         plainest chord of each family too.
      2. Turns the evidence into the head's features under the default key profile: per bin
         (max(value x gain, 0))^0.375, each half divided by its own sum. Each piece gives three
         examples: both halves, the first half twice, the second half twice.
      3. Minimises the mean cross-entropy of the 24-way softmax over the candidates, plus a small
         L2 penalty on the free weights, by full-batch Adam from zero, with the fixed values held
         and every value clamped into [-66.56, 119.24] after each step. The major-type modes count
         as major, the minor-type modes as minor.

    Everything is deterministic (fixed seeds, fixed iteration count), so a rerun reproduces the
    table. Usage: tool_fit_benchmark_head <output header> [pieces per mode and root]
*/

#include "analysis/key/SolvaranKeyModels.h"
#include "fixtures/ModalFixtures.h"
#include "support/TestSupport.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
    constexpr int weightCount = 386;
    constexpr int perClass = 192;
    constexpr double lowerBound = -66.56;
    constexpr double upperBound = 119.24;
    constexpr double fixedBias[2] = { -0.23364665829373682, 0.23364668834994204 };
    constexpr double fixedRows[2][12] = {
        { 46.4046, -2.8371, -12.9306, -28.9234, 16.0572, -3.1567, -10.6739, 15.3277, -4.5552, -16.2974, -19.0699, 11.0072 },
        { 39.3303, 10.3879, -9.2151, 26.2479, -26.0530, -26.9450, -2.3129, 22.8341, -5.9768, -38.9665, -9.1954, 29.5120 },
    };

    constexpr double sampleRate = 44100.0;
    constexpr double pieceSeconds = 8.0;
    constexpr unsigned fittingSeedBase = 100000;  // the benchmark uses other seeds
    constexpr int iterations = 4000;
    constexpr double learningRate = 0.5;
    constexpr double l2 = 1.0e-5;

    int weightIndex (int k, int h, int o, int s) { return 2 + k * perClass + h * 96 + o * 12 + s; }

    bool isFixed (int index)
    {
        return index < 2 || (index >= weightIndex (0, 0, 0, 0) && index < weightIndex (0, 0, 1, 0))
            || (index >= weightIndex (1, 0, 0, 0) && index < weightIndex (1, 0, 1, 0));
    }

    using Half = std::array<double, 96>;

    struct Example
    {
        Half halves[2];
        int tonic = 0;       // pitch class counted from A
        int headClass = 0;   // 0 major, 1 minor
    };

    /** The 192 rotated features of a candidate tonic. */
    void rotated (const Example& e, int tonic, std::array<double, perClass>& r)
    {
        for (int h = 0; h < 2; ++h)
            for (int o = 0; o < 8; ++o)
                for (int s = 0; s < 12; ++s)
                    r[(size_t) (h * 96 + o * 12 + s)] = e.halves[h][(size_t) (o * 12 + (tonic + s) % 12)];
    }

    bool isMinorType (int mode) { return mode == 1 || mode == 4 || mode == 5; }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output header> [pieces per mode and root]\n", argv[0]);
        return 1;
    }

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const int repeats = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 6;
    const int piecesPerRegister = repeats * 72;
    constexpr int octaveShifts[] = { 0, -1 };
    const int modalPieceCount = piecesPerRegister * (int) std::size (octaveShifts);
    constexpr int triadRegisters[] = { -1, 0, 1 };   // roots from A1, A2 and A3
    constexpr int triadHarmonics[] = { 1, 4 };
    constexpr int triadPieceCount = 12 * 2 * (int) std::size (triadRegisters) * (int) std::size (triadHarmonics);
    const int pieceCount = modalPieceCount + triadPieceCount;

    SolvaranDetector::Options options;
    options.keyProfiles = { KeyProfile {} };

    // 1. Evidence of the synthesised pieces, on a few threads.
    std::vector<Example> examples;
    std::vector<std::vector<Example>> perPiece ((size_t) pieceCount);
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;

    for (int w = 0; w < 3; ++w)
        workers.emplace_back ([&]
        {
            for (int i = next++; i < pieceCount; i = next++)
            {
                int root = 0, headClass = 0;
                juce::AudioBuffer<float> buffer;

                if (i < modalPieceCount)
                {
                    root = i % 12;
                    const auto mode = (i / 12) % 6;
                    headClass = isMinorType (mode) ? 1 : 0;
                    buffer = solvaran::test::makeModalPiece (root, mode, sampleRate, pieceSeconds, fittingSeedBase + (unsigned) i,
                                                             1, octaveShifts[i / piecesPerRegister]);
                }
                else
                {
                    const auto t = i - modalPieceCount;
                    root = t % 12;
                    headClass = (t / 12) % 2;
                    const auto octave = triadRegisters[(t / 24) % (int) std::size (triadRegisters)];
                    const auto harmonics = triadHarmonics[t / (24 * (int) std::size (triadRegisters))];
                    // Roots from A2 up, moved by the register's octaves.
                    const auto rootHz = 110.0 * std::pow (2.0, (root + 12 * octave) / 12.0);
                    buffer = solvaran::test::makeHeldTriad (rootHz, headClass == 1, sampleRate, pieceSeconds, harmonics);
                }

                solvaran::test::KeyPassOutcome outcome;

                if (! solvaran::test::analyseKeyOfBuffer (buffer, sampleRate, options, outcome)
                    || ! SolvaranDetector::KeyAnalysis::hasCompleteEvidence (outcome.keyAnalysis)
                    || outcome.keyAnalysis.octaveCount != 8)
                    continue;

                const auto& evidence = outcome.keyAnalysis;
                Half first, second;

                if (! benchmarkHeadFeatures (evidence, evidence.firstHalf, KeyProfile {}, first)
                    || ! benchmarkHeadFeatures (evidence, evidence.secondHalf, KeyProfile {}, second))
                    continue;

                auto& list = perPiece[(size_t) i];
                list.push_back ({ { first, second }, root, headClass });
                list.push_back ({ { first, first }, root, headClass });
                list.push_back ({ { second, second }, root, headClass });
            }
        });

    for (auto& t : workers)
        t.join();

    for (auto& list : perPiece)
        for (auto& e : list)
            examples.push_back (e);

    std::fprintf (stderr, "%d pieces, %d examples\n", pieceCount, (int) examples.size());

    if (examples.empty())
        return 1;

    // 2. Precomputed rotations: 24 candidates per example.
    std::vector<std::array<double, perClass>> rotations (examples.size() * 12);
    for (size_t e = 0; e < examples.size(); ++e)
        for (int m = 0; m < 12; ++m)
            rotated (examples[e], (m + 3) % 12, rotations[e * 12 + (size_t) m]);

    // 3. Adam on the softmax cross-entropy.
    std::array<double, weightCount> w {}, g {}, first {}, second {};
    w[0] = fixedBias[0];
    w[1] = fixedBias[1];
    for (int k = 0; k < 2; ++k)
        for (int s = 0; s < 12; ++s)
            w[(size_t) weightIndex (k, 0, 0, s)] = fixedRows[k][s];

    const double beta1 = 0.9, beta2 = 0.999, epsilon = 1.0e-8;

    for (int iteration = 1; iteration <= iterations; ++iteration)
    {
        g.fill (0.0);
        double loss = 0.0;
        int correct = 0;

        for (size_t e = 0; e < examples.size(); ++e)
        {
            std::array<double, 24> scores {};
            int best = 0;

            for (int m = 0; m < 12; ++m)
                for (int k = 0; k < 2; ++k)
                {
                    double score = w[(size_t) k];
                    const auto& r = rotations[e * 12 + (size_t) m];
                    for (int i = 0; i < perClass; ++i)
                        score += w[(size_t) (2 + k * perClass + i)] * r[(size_t) i];
                    scores[(size_t) (m * 2 + k)] = score;
                    if (score > scores[(size_t) best])
                        best = m * 2 + k;
                }

            double sum = 0.0;
            for (auto s : scores)
                sum += std::exp (s - scores[(size_t) best]);

            const auto target = ((examples[e].tonic - 3 + 12) % 12) * 2 + examples[e].headClass;
            loss += -(scores[(size_t) target] - scores[(size_t) best] - std::log (sum));
            correct += best == target ? 1 : 0;

            for (int c = 0; c < 24; ++c)
            {
                const auto p = std::exp (scores[(size_t) c] - scores[(size_t) best]) / sum - (c == target ? 1.0 : 0.0);
                const auto k = c % 2;
                const auto& r = rotations[e * 12 + (size_t) (c / 2)];
                for (int i = 0; i < perClass; ++i)
                    g[(size_t) (2 + k * perClass + i)] += p * r[(size_t) i];
            }
        }

        const auto n = (double) examples.size();

        for (int i = 0; i < weightCount; ++i)
        {
            if (isFixed (i))
                continue;

            const auto grad = g[(size_t) i] / n + 2.0 * l2 * w[(size_t) i];
            first[(size_t) i] = beta1 * first[(size_t) i] + (1.0 - beta1) * grad;
            second[(size_t) i] = beta2 * second[(size_t) i] + (1.0 - beta2) * grad * grad;
            const auto mHat = first[(size_t) i] / (1.0 - std::pow (beta1, iteration));
            const auto vHat = second[(size_t) i] / (1.0 - std::pow (beta2, iteration));
            w[(size_t) i] = juce::jlimit (lowerBound, upperBound,
                                          w[(size_t) i] - learningRate * mHat / (std::sqrt (vHat) + epsilon));
        }

        if (iteration % 500 == 0 || iteration == 1)
            std::fprintf (stderr, "iteration %d: loss %.4f, training accuracy %.1f%%\n", iteration, loss / n,
                          100.0 * correct / n);
    }

    // 4. The table.
    std::ofstream out (output.getFullPathName().toStdString());
    out << "#pragma once\n\n"
        << "/*\n"
        << "    Weights of the key models' benchmark head (\"public-benchmark-balanced-linear-v1\"): 386 values,\n"
        << "    bias[0] (major), bias[1] (minor), then W[0] and W[1], each 192 weights indexed\n"
        << "    [half 0..1][octave 0..7][interval 0..11 above the candidate tonic].\n"
        << "\n"
        << "    The two biases and the first-half, lowest-octave rows of both classes are fixed values. Every\n"
        << "    other weight is generated by tools/key_head/FitBenchmarkHead.cpp (do not edit by hand): it\n"
        << "    synthesises " << modalPieceCount << " labelled pieces (every root in every detector mode, " << pieceSeconds
        << " s at 44.1 kHz,\n"
        << "    half of them an octave lower so that chords reach down to A2; seeds from " << fittingSeedBase << ") and\n"
        << "    " << triadPieceCount << " held major and minor triads (roots from A1 to G#4, sines and with harmonics),\n"
        << "    extracts their key evidence with the detector's key pass, and fits a\n"
        << "    24-way softmax over tonic and major/minor (major-type modes as major) by full-batch Adam from\n"
        << "    zero, " << iterations << " iterations, learning rate " << learningRate << ", L2 " << l2
        << ", with the fixed values held and every value\n"
        << "    clamped into [-66.56, 119.24]. Features use the default key profile's bin gains.\n"
        << "*/\n"
        << "inline constexpr double benchmarkHeadWeights[386] = {\n";

    char text[64];
    for (int i = 0; i < weightCount; ++i)
    {
        std::snprintf (text, sizeof (text), "%.17g", w[(size_t) i]);
        out << "    " << text << (i + 1 < weightCount ? ",\n" : "\n");
    }

    out << "};\n";
    return out.good() ? 0 : 1;
}
