/*
 * Turns frames of real samples into one-sided magnitude spectra and offers the bin arithmetic
 * around them. setup() allocates the transform and its buffers and fixes the sizes the other
 * methods loop over. transform() then writes bins in FFTW's order, orderSpectrum() rearranges
 * them, and magnitudes() expects that rearranged layout. windowSum links the window to the result:
 * it is recomputed when a table is built, and magnitudes() divides by it.
 */
#include <juce_dsp/juce_dsp.h>

namespace
{
    constexpr int transformAlignment = 32;
    constexpr double smallestWindowSum = 1.0e-9;
    constexpr float floorThreshold = 1.0e-6f;
    constexpr float minusOneDecibel = 0.8912509f;

    bool windowIsNormalised (int kind)
    {
        return kind != PluginFftAnalyzer::kaiserWindow;
    }

    juce::dsp::WindowingFunction<double>::WindowingMethod windowMethod (int kind)
    {
        using Method = juce::dsp::WindowingFunction<double>::WindowingMethod;

        switch (kind)
        {
            case PluginFftAnalyzer::hammingWindow:  return Method::hamming;
            case PluginFftAnalyzer::blackmanWindow: return Method::blackman;
            case PluginFftAnalyzer::kaiserWindow:   return Method::kaiser;
            // Unknown kinds fall back to Hann.
            default:                                return Method::hann;
        }
    }
}

bool PluginFftAnalyzer::setup (int size, int windowKind, double newWindowParameter)
{
    destroy();

    fftSize = size;
    alignedSize = (size + transformAlignment - 1) / transformAlignment * transformAlignment;
    binCount = size / 2 + 1;
    windowParameter = newWindowParameter;
    // The sum of an implied window of ones, which stays in force when no table is built.
    windowSum = (double) size;

    auto transform = std::make_unique<PluginRealFft> (size);

    if (! transform->isValid())
        return false;

    fftSetup = std::move (transform);
    workBuffer = PluginRealFft::allocate ((std::size_t) alignedSize);
    scratchBuffer = PluginRealFft::allocate ((std::size_t) alignedSize);

    if (workBuffer == nullptr || scratchBuffer == nullptr)
    {
        destroy();
        return false;
    }

    selectWindow (windowKind);
    return true;
}

void PluginFftAnalyzer::selectWindow (int windowKind)
{
    if (windowKind == noWindow || fftSize <= 0)
        return;

    // A table from an earlier call is reused. Its length still fits, because setup() frees it
    // before changing the size.
    if (window == nullptr)
        window = PluginRealFft::allocate ((std::size_t) fftSize);

    if (window == nullptr)
        return;

    juce::dsp::WindowingFunction<double>::fillWindowingTables (window, (size_t) fftSize, windowMethod (windowKind),
                                                               windowIsNormalised (windowKind), windowParameter);
    // Summed from the table itself, since the Kaiser table is not normalised and its sum depends
    // on windowParameter.
    windowSum = 0.0;

    for (int i = 0; i < fftSize; ++i)
        windowSum += window[i];
}

void PluginFftAnalyzer::destroy()
{
    PluginRealFft::release (window);
    PluginRealFft::release (workBuffer);
    PluginRealFft::release (scratchBuffer);
    // Nulling the pointers makes a repeated call harmless. The sizes and windowSum keep their
    // values.
    window = workBuffer = scratchBuffer = nullptr;
    fftSetup.reset();
}

void PluginFftAnalyzer::transform (const double* input, double* output)
{
    if (fftSetup != nullptr)
        fftSetup->transform (input, output, scratchBuffer);
}

void PluginFftAnalyzer::orderSpectrum (const double* internalOrder, double* output) const
{
    if (fftSetup != nullptr)
        fftSetup->reorder (internalOrder, output);
}

void PluginFftAnalyzer::magnitudes (const double* canonical, float* output, bool normalise) const
{
    if (fftSize < 2 || canonical == nullptr || output == nullptr)
        return;

    // A real tone is split between a bin and its mirrored negative bin, so the inner bins get
    // twice the scale; DC and Nyquist have no mirror. For 1024 points without a window, a unit
    // sine centred on a bin has magnitude 512, and 512 * 2 / 1024 gives 1.
    auto edgeScale = 1.0, binScale = 1.0;

    if (normalise && windowSum > smallestWindowSum)
    {
        edgeScale = 1.0 / windowSum;
        binScale = 2.0 / windowSum;
    }

    const auto half = fftSize / 2;
    output[0] = (float) (std::abs (canonical[0]) * edgeScale);

    for (int k = 1; k < half; ++k)
        output[k] = (float) (std::sqrt (canonical[2 * k] * canonical[2 * k] + canonical[2 * k + 1] * canonical[2 * k + 1]) * binScale);

    // The canonical layout keeps the purely real Nyquist value in slot 1, next to DC.
    output[half] = (float) (std::abs (canonical[1]) * edgeScale);
}

float PluginFftAnalyzer::binForFrequency (float frequency, double sampleRate) const
{
    return binForFrequency (frequency, sampleRate, fftSize, binCount);
}

float PluginFftAnalyzer::binForFrequency (float frequency, double sampleRate, int size, int bins)
{
    if (sampleRate <= 0.0 || bins < 1)
        return 0.0f;

    // With 1024 points at 48000 Hz, 1000 Hz gives 21.33, not rounded; 30000 Hz would give 640 and
    // is held at 512.
    return juce::jlimit (0.0f, (float) (bins - 1), (float) (frequency * size / sampleRate));
}

float PluginFftAnalyzer::frequencyForBin (float bin, double sampleRate) const
{
    return frequencyForBin (bin, sampleRate, fftSize);
}

float PluginFftAnalyzer::frequencyForBin (float bin, double sampleRate, int size)
{
    return size > 0 ? (float) (bin * sampleRate / size) : 0.0f;
}

void PluginFftAnalyzer::accumulate (float* destination, const float* source) const
{
    for (int i = 0; i < binCount; ++i)
        destination[i] += source[i];
}

void PluginFftAnalyzer::subtractFloor (float* values, const float* floor) const
{
    for (int i = 0; i < binCount; ++i)
    {
        auto v = values[i] - floor[i];

        // Negative differences also land here and end at 0, while a small positive rest such as
        // 8e-7 shrinks to about 7.1e-7.
        if (v < floorThreshold)
            v = std::max (0.0f, v * minusOneDecibel);

        values[i] = v;
    }
}
