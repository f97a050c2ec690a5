#pragma once

#include "analysis/detect/SolvaranDetector.h"
#include "analysis/key/KeyScoring.h"

#include <memory>
#include <utility>
#include <vector>

/**
    The key analysis' filter bank: for every octave, kernel position and semitone a Gaussian-windowed
    cosine and sine kernel of one block's length, and the inverse Gram matrix that turns the two
    projections into a least-squares amplitude.

    Built for one sample rate and one options record, then read-only (12.5 MB at the defaults).
    Passes take their bank from designed(), which shares one bank among every pass with the same
    design and keeps the two designs used last, so a scan of many files at one rate designs once.

    Kernels are stored per (octave, position) as one contiguous run of blockSize rows, each row the
    twelve cosine values followed by the twelve sine values of one sample, so that the projection
    streams them with full-width vector loads. cosineKernel() and sineKernel() read single values.
*/
class ChromaFilterBank
{
public:
    /** Twelve base frequencies in Hz, semitone 0 = A. */
    static constexpr double baseFrequencies[12] = { 55.0, 58.27046875, 61.73546875, 65.40640625, 69.295625, 73.41625,
                                                    77.78125, 82.406875, 87.3071875, 92.49875, 97.99875, 103.82625 };
    /** Values per kernel row: twelve cosine then twelve sine. */
    static constexpr int rowLength = 24;

    void design (const SolvaranDetector::Options& options, double sampleRate);

    /** A bank designed for the options and rate, shared (read-only) with every other caller that
        asks for the same design. Any thread. */
    static std::shared_ptr<const ChromaFilterBank> designed (const SolvaranDetector::Options& options, double sampleRate);

    int getBlockSize() const noexcept       { return blockSize; }
    int getOctaveCount() const noexcept     { return octaveCount; }
    int getPositionCount() const noexcept   { return positions; }
    int getBinCount() const noexcept        { return octaveCount * 12; }

    const std::vector<double>& binFrequencies() const noexcept { return frequencies; }

    double cosineKernel (int octave, int position, int sample, int semitone) const;
    double sineKernel (int octave, int position, int sample, int semitone) const;

    /** The least-squares amplitude of one bin from its cosine and sine projections. */
    double binAmplitude (int octave, int position, int semitone, double cosineProjection, double sineProjection) const;

    /** Measures the block values (octaveCount x 12, octave by octave) of several blocks at once,
        each kernel being read from memory once for all of them. For the compatibility extractor
        `chromas` receives each block's twelve sums of absolute cosine projections (may be null
        otherwise). Polls the cancel predicate before every octave and every 256 samples; returns
        false at once when it reports cancellation. */
    bool measureBlocks (const SolvaranDetector::Options& options, const double* const* inputs, int numBlocks,
                        std::vector<double>* blockValues, Chroma* chromas) const;

    /** One block: measures it and feeds the profile states. False when cancelled. */
    bool analyzeBlock (const SolvaranDetector::Options& options, std::vector<KeyProfileState>& states,
                       const std::vector<double>& input, std::vector<double>& blockValues, double sampleRate) const;

    /** Feeds one measured block into the profile states: the compatibility chroma into the first
        state, or each state's contour-weighted chroma (scored once more than 0.1 s gathered). */
    void feedProfileStates (const SolvaranDetector::Options& options, std::vector<KeyProfileState>& states,
                            const std::vector<double>& blockValues, const Chroma& compatibilityChroma,
                            double blockSeconds) const;

    /** Which projection code runs ("avx512", "avx2-fma" or "scalar"); the fastest the machine has
        unless useProjection chose another. All give the same sums up to the rounding of fused
        multiply-adds. */
    static const char* projectionKind();
    static std::vector<const char*> availableProjectionKinds();
    /** Selects the projection code for the whole process (for tests and benchmarks; call it while
        no analysis runs). False for a kind this machine cannot run. */
    static bool useProjection (const char* kind);

private:
    struct InverseGram { double g00 = 1, g01 = 0, g11 = 1; };

    int blockSize = 0, octaveCount = 0, positions = 0;
    std::unique_ptr<double[]> kernels; // (octave x P + position) x blockSize x rowLength
    std::vector<double> frequencies;   // octave x 12 + semitone
    std::vector<InverseGram> inverses; // (octave x P + position) x 12 + semitone
    // Per (octave x P + position): the rows from the first to the last one holding a value other
    // than zero. The high octaves' windows are narrow enough for their ends to be exactly zero.
    std::vector<std::pair<int, int>> nonZeroRows;

    const double* kernelRun (int octave, int position) const
    {
        return kernels.get() + (size_t) (octave * positions + position) * (size_t) blockSize * rowLength;
    }
};

/** The key input signal of a block: the first channel, by default on the 16-bit integer scale
    (clamped to +-32767, truncated toward zero in single precision), or unchanged when
    `scaledKeyInput` is set. */
void keyInputSamples (const juce::AudioBuffer<float>& buffer, const SolvaranDetector::Options& options, std::vector<double>& signal);

/** Polls, converts, polls again and analyses one block. False when cancelled. */
bool analyzeKeyBlock (const juce::AudioBuffer<float>& buffer, const ChromaFilterBank& bank, const SolvaranDetector::Options& options,
                      std::vector<KeyProfileState>& states, std::vector<double>& signal, double sampleRate,
                      std::vector<double>& blockValues);

/** Polls an optional cancel predicate. */
inline bool isCancelRequested (const SolvaranDetector::Options& options)
{
    return options.cancelRequested && options.cancelRequested();
}
