#pragma once

#include <vector>

/**
    A one-channel streaming sample-rate converter in double precision, on libsoxr, with a
    linear-phase filter whose output is time-aligned with its input (output sample 0 stands for
    input sample 0; the filter delay is not seen by callers).

    Order of use: construct with the two rates and the longest input block, check isValid(), then
    call process() with consecutive blocks of one stream; clear() starts a new stream. One thread
    at a time per object.

    The converter works in blocks: output appears in chunks once enough input has arrived, so one
    process() call may return nothing and a later one several thousand samples.
    getInLenBeforeOutPos() tells how much input of a stream must have been given before a
    particular output position is available.
*/
class PluginResampler
{
public:
    /** transitionBandPercent: the width of the transition band in per cent of the spectrum below
        the lower Nyquist frequency; stopBandAttenuation in dB (above 180 asks for the library's
        highest precision). */
    PluginResampler (double sourceRate, double destinationRate, int maxInputLength,
                     double transitionBandPercent = 2.0, double stopBandAttenuation = 180.15);
    ~PluginResampler();

    PluginResampler (const PluginResampler&) = delete;
    PluginResampler& operator= (const PluginResampler&) = delete;

    bool isValid() const noexcept  { return converter != nullptr; }

    /** Converts `length` input samples; `output` points at the samples produced (the count is
        returned), owned by this object and valid until the next call of process() or clear().
        Allocates only when a block exceeds the length given at construction. */
    int process (const double* input, int length, double*& output);

    /** The number of input samples of a stream after which output sample `outputPosition` has
        been produced. An upper bound: it may exceed the least input by up to one of the
        converter's chunks, never fall short of it. */
    int getInLenBeforeOutPos (int outputPosition) const noexcept;

    /** Drops all history and pending output: the next process() starts a new stream. */
    void clear();

private:
    void measureChunking();

    void* converter = nullptr; // soxr_t; kept opaque so the header needs no soxr include
    double ratio = 1.0;        // source samples per output sample
    std::vector<double> outputBuffer;

    // How the converter releases output, measured on a silent stream at construction: the first
    // chunk arrives after firstChunkInput samples with firstChunkOutput samples, every later one
    // after a further chunkInput samples.
    long long firstChunkInput = 0;
    long long firstChunkOutput = 0;
    long long chunkInput = 0;
};
