#pragma once

#include "analysis/loudness/EbuR128Meter.h"
#include "analysis/loudness/PeakHoldWindow.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

/**
    Level metrics of a multichannel signal that arrives one channel at a time, block by block:
    momentary, short-term and integrated loudness, unweighted RMS level, true peak and sample peak,
    each per channel or for the whole signal (metric ids 0 .. 11, 12 for all), with running
    averages, maxima and peak-hold windows. Every channel has a weighted and an unweighted loudness
    meter, and so has the whole signal.

    Feed the channels of a block in order with processChannel(); whole-signal readings change
    when the last channel of a block arrives. The integrated loudness is recomputed only when the
    meter stored or dropped a gating block.

    Threads: a bank belongs to its owner's thread. After prepare() with a block-size hint,
    processing blocks up to that size allocates nothing (histogram-mode meters, reused scratch).
*/
class LevelMeterBank
{
public:
    static constexpr int numSlots = 6;
    static constexpr int allMetrics = 12;

    struct ChannelMeters
    {
        std::unique_ptr<EbuR128Meter> weighted, unweighted;
        std::array<float, numSlots> value, sum, maximum, count, blockLevel;
        std::array<PeakHoldWindow, numSlots> hold;
        std::array<std::uint8_t, numSlots> gateState {};
        std::array<int, numSlots> fillCount {}, readingSpan {};

        const EbuR128Meter* cacheMeter = nullptr;
        float cacheValue;
        std::uint64_t cacheChangeCount = 0;
        bool cacheValid = false;

        ChannelMeters();
    };

    LevelMeterBank();

    void prepare (int channels, int metricId, int blockSizeHint, const juce::AudioChannelSet* channelLayout,
                  const juce::Array<juce::AudioChannelSet::ChannelType>* channelTypes, double sampleRate);
    void reset();

    /** Channel index 0 .. channels - 1 (not checked); null samples read as silence. */
    void processChannel (int channel, const float* samples, int count);
    void processChannelDouble (int channel, const double* samples, int count);

    /** The latest reading of a metric, or with aggregate the maximum (peaks) or the average of
        all finite readings (others); minus infinity when there is none. Throws std::out_of_range
        for a per-channel metric of a channel the bank does not have. */
    float value (int channel, int metricId, bool aggregate) const;

    void enableMetric (int metricId, int peakKind);
    void addMetric (int metricId);
    void clearMetrics();
    bool hasMetric (int metricId) const noexcept { return (metricMask & (1 << metricId)) != 0; }

    void setActiveFilter (int index);
    void applyActiveFilter();
    void setLevelScale (int scale);
    void setLoudnessRangeEnabled (bool enabled) noexcept { loudnessRangeEnabled = enabled; }
    void updateLoudnessRange();

    void setMomentaryWindowMs (float ms);
    void setRmsWindowMs (float ms);
    void setShortTermWindowMs (float ms);

    void setReadingSpan (ChannelMeters& record, int slot, int n);
    int readingSpan (const ChannelMeters& record, int slot) const noexcept;
    float heldValue (int channel, int metricId, int kind) const;
    float blockLevel (int channel, int metricId) const;
    float readingCount (int channel, int metricId) const;
    void pushHeld (ChannelMeters& record, int slot, int blockLength, float value);
    static void resetHoldMaxima (ChannelMeters& record);
    static void invalidateIntegratedCache (ChannelMeters& record);
    void invalidateIntegratedCaches();
    void setGateState (std::uint8_t state);
    bool isChannelMeasured (int channel) const;
    int slotUsesDecibels (int slot) const noexcept;
    EbuR128Meter* slotMeter (ChannelMeters& record, int slot) const noexcept;

    int channelTypeAt (int index) const;
    bool hasChannelType (int type) const;
    bool hasChannelTypes (std::initializer_list<int> types) const;
    int meterPositionForType (int type) const;
    static int channelPosition (const EbuR128Meter* meter, unsigned index);
    static void assignChannelPosition (EbuR128Meter& meter, unsigned index, int type, bool dualMono, const LevelMeterBank& bank);
    float* ensureSilence (int n);

    float readingFromLinear (bool failed, bool lufs, bool convert);
    float decibelReading (bool failed, int channels);
    float slotReading (int slot, bool failed, int channels);

    int getMetricMask() const noexcept      { return metricMask; }
    float getLoudnessRange() const noexcept { return loudnessRange; }
    int getNumChannels() const noexcept     { return (int) channelRecords.size(); }
    const ChannelMeters& getWholeRecord() const noexcept { return wholeRecord; }
    int momentaryWindow = 0, rmsWindow = 0, shortTermWindow = 0;

private:
    const ChannelMeters& recordFor (int channel, int metricId) const;
    void feed (ChannelMeters& record, const float* samples, int frames, bool whole);
    void takeReadings (ChannelMeters& record, int count, int channelsInRecord, bool whole);
    void addReading (ChannelMeters& record, int slot, float reading);
    float integratedReading (ChannelMeters& record, EbuR128Meter* meter, int channelsInRecord);
    void applyHoldWindows();
    bool anyPerChannelMetric() const noexcept;
    bool anyWholeSignalMetric() const noexcept;

    std::vector<ChannelMeters> channelRecords;
    ChannelMeters wholeRecord;
    std::vector<float> silence, interleaved, converted;
    int activeFilter = 0;
    bool filterPending = true;
    double sampleRate = 0.0;
    int metricMask = 4095;
    float loudnessRange;
    float loudnessRangeCount = 0.0f;
    bool dirty = false;
    bool loudnessRangeEnabled = true;
    double rawResult = 0.0;
    int levelScale = 0;
    std::optional<juce::AudioChannelSet> channelLayout;
    const juce::Array<juce::AudioChannelSet::ChannelType>* channelTypes = nullptr;
};
