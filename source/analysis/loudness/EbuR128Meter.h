#pragma once

#include "analysis/loudness/LoudnessWeightingFilter.h"
#include "analysis/loudness/TruePeakInterpolator.h"

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

/** Mode bits of a loudness meter; a mode is on when all its bits are set. */
enum EbuR128Mode : int
{
    modeMomentary = 0x01,
    modeShortTerm = 0x03,
    modeIntegrated = 0x05,
    modeLoudnessRange = 0x0B,
    modeSamplePeak = 0x11,
    modeTruePeak = 0x31,
    modeHistogram = 0x40
};

/** Result codes of the meter's operations. */
enum EbuR128Error : int
{
    ebuR128Success = 0,
    ebuR128OutOfMemory = 1,
    ebuR128InvalidMode = 2,
    ebuR128InvalidChannelIndex = 3,
    ebuR128NoChange = 4
};

/** Loudspeaker positions of ITU-R BS.2051; 0 means the channel is not measured. */
enum EbuR128Channel : int
{
    channelUnused = 0, channelLeft = 1, channelRight = 2, channelCentre = 3, channelLeftSurround = 4,
    channelRightSurround = 5, channelDualMono = 6, channelMpSC = 7, channelMmSC = 8, channelMp060 = 9,
    channelMm060 = 10, channelMp090 = 11, channelMm090 = 12, channelMp135 = 13, channelMm135 = 14,
    channelMp180 = 15, channelUp000 = 16, channelUp030 = 17, channelUm030 = 18, channelUp045 = 19,
    channelUm045 = 20, channelUp090 = 21, channelUm090 = 22, channelUp110 = 23, channelUm110 = 24,
    channelUp135 = 25, channelUm135 = 26, channelUp180 = 27, channelTp000 = 28, channelBp000 = 29,
    channelBp045 = 30, channelBm045 = 31
};

/**
    Loudness of interleaved audio after ITU-R BS.1770-4 and EBU R128: momentary (400 ms) and
    short-term (3 s) loudness, gated integrated loudness, loudness range after EBU Tech 3342,
    sample peak and true peak.

    Weighting: the meter owns five weighting-filter holders, one per LevelContourType, and an
    active index (default 0, K-weighting) selects the one that filters; bypass replaces the
    weighting by plain scaling. Short-term blocks for the loudness range are taken every 100 ms.
    A gating-block change counter lets callers cache the integrated loudness.

    Lifecycle: create() -> addFramesFloat() any number of times, queries in between -> destroy()
    (or let the owning pointer go). The mode may be changed between calls; the window, ring,
    histograms and interpolator keep what creation chose.

    Threads: a meter belongs to one thread at a time; meters share only constant tables. In
    histogram mode adding frames allocates nothing; in list mode a stored block may allocate a
    node until the list reaches its maximum.
*/
class EbuR128Meter
{
public:
    enum class RecentSource
    {
        momentarySums,
        shortTermSums,
        ring
    };

    /** A meter, or none for channels outside 1..64, a rate outside 16..2,822,400 Hz, a mode
        without modeMomentary or an allocation failure. runningSumHistory 0 means no running
        sums. */
    static std::unique_ptr<EbuR128Meter> create (unsigned channels, std::uint64_t sampleRate, int mode,
                                                 unsigned runningSumHistory = 0);
    /** The one-channel form: create() with one channel. */
    static std::unique_ptr<EbuR128Meter> createMono (std::uint64_t sampleRate, int mode, unsigned runningSumHistory = 0);
    static void destroy (std::unique_ptr<EbuR128Meter>& meter) noexcept { meter.reset(); }

    static void version (int& major, int& minor, int& patch) noexcept { major = 1; minor = 2; patch = 6; }

    /** Adds frames of interleaved float samples, each divided by scale. 0, or 1 when a list
        node could not be allocated. */
    int addFramesFloat (const float* source, std::size_t frames, double scale = 1.0);

    int setChannel (unsigned index, int position);
    int channel (unsigned index, int& position) const;
    int changeParameters (unsigned channels, std::uint64_t sampleRate);
    int setMaxHistory (std::uint64_t ms);
    /** Chooses the weighting holder (0 to 4, clamped) and designs it when it has not been yet,
        so adding frames never designs or allocates. */
    int setActiveFilter (int index);
    int setBypassWeighting (bool bypass) noexcept              { bypassWeighting = bypass ? 1 : 0; return ebuR128Success; }
    void resetRunningSums();

    std::uint64_t gatingBlockChangeCount() const noexcept     { return gatingBlockChanges; }
    static std::uint64_t gatingBlockChangeCount (const EbuR128Meter* meter) noexcept
    {
        return meter != nullptr ? meter->gatingBlockChanges : 0;
    }

    /** Integrated loudness (LUFS) over the given meters (null entries skipped). */
    static int gatedLoudness (std::initializer_list<const EbuR128Meter*> meters, double& out);
    int gatedLoudness (double& out) const                       { return gatedLoudness ({ this }, out); }

    int relativeThreshold (double& out) const;

    /** The all-ones value of frames means the default length (400 ms resp. 3 s). */
    static constexpr std::size_t defaultFrames = ~std::size_t (0);
    int momentaryLoudness (double& out, std::size_t frames = defaultFrames);
    int shortTermLoudness (double& out, std::size_t frames = defaultFrames);
    int recentLoudness (std::size_t frames, RecentSource source, double& out) const;

    static int loudnessRange (std::initializer_list<const EbuR128Meter*> meters, double& out);
    int loudnessRange (double& out) const                       { return loudnessRange ({ this }, out); }

    int samplePeak (unsigned channel, double& out) const;
    int prevSamplePeak (unsigned channel, double& out) const;
    int truePeak (unsigned channel, double& out) const;
    int prevTruePeak (unsigned channel, double& out) const;
    int maxPrevSamplePeak (double& out) const;
    int maxPrevTruePeak (double& out) const;

    int mode = 0;
    unsigned channels = 0;
    std::uint64_t sampleRate = 0;

    int getActiveFilter() const noexcept { return activeFilter; }
    bool isWeightingBypassed() const noexcept { return bypassWeighting != 0; }
    std::size_t getAudioDataFrames() const noexcept { return audioDataFrames; }
    std::size_t getSamplesIn100ms() const noexcept { return samplesIn100ms; }
    std::uint64_t getMaxHistory() const noexcept { return history; }
    std::size_t getGatingBlockCount() const noexcept;
    std::size_t getShortTermBlockCount() const noexcept;
    const std::vector<std::uint64_t>& getBlockHistogram() const noexcept { return blockHistogram; }

    /** Loudness of a mean-square energy: 10 log10(e) - 0.691. */
    static double energyToLoudness (double energy) noexcept;

private:
    EbuR128Meter() = default;

    bool allocateStreamState();
    void initialiseChannelMap();
    void filterFrames (const float* source, std::size_t frames, double scale);
    double blockEnergy (std::size_t frames, const PluginRunningStatistics* sums) const;
    int windowedLoudness (double& out, std::size_t frames, PluginRunningStatistics* sums) const;
    void storeChunkSums (std::size_t chunks);
    double blockEnergyFromChunks (std::size_t chunks) const noexcept;
    bool storeBlock (double energy, std::vector<std::uint64_t>& histogram, std::deque<double>& list,
                     std::uint64_t listMax, bool& stored);
    bool storeGatingBlock (double energy);
    bool storeShortTermBlock (double energy);
    double channelWeight (unsigned c) const noexcept;
    bool hasMode (int bits) const noexcept { return (mode & bits) == bits; }
    int peakQuery (int requiredMode, unsigned channel, const std::vector<double>& peaks,
                   const std::vector<double>* floor, double& out) const;

    int activeFilter = 0;
    void designActiveFilter();
    int bypassWeighting = 0;

    std::vector<double> audioData;
    std::size_t audioDataFrames = 0, audioDataIndex = 0, neededFrames = 0;
    std::vector<int> channelMap;
    std::size_t samplesIn100ms = 0;
    std::array<LoudnessWeightingFilter, 5> filters;

    std::deque<double> blockList, shortTermList;
    std::uint64_t blockListMax = 0, shortTermListMax = 0;
    std::uint64_t gatingBlockChanges = 0;

    bool useHistogram = false;
    std::vector<std::uint64_t> blockHistogram, shortTermHistogram;
    std::size_t shortTermFrameCounter = 0;

    std::vector<double> samplePeaks, prevSamplePeaks, truePeaks, prevTruePeaks;
    std::unique_ptr<TruePeakInterpolator> interpolator;
    std::vector<float> interpolatorInput;

    std::uint64_t window = 0, history = 0;

    // Per-channel sums of squares of the newest 100 ms chunks of the ring (a ring of 30 per
    // channel): the 400 ms and 3 s blocks, which always end on a chunk boundary, add up 4 or 30 of
    // them instead of summing the ring again every 100 ms.
    static constexpr std::size_t maxChunks = 30;
    std::vector<double> chunkSums;
    std::size_t chunkWrite = 0, chunkCount = 0;
    std::size_t chunksInStep = 4;     // chunks completed when neededFrames reaches 0

    std::unique_ptr<PluginRunningStatistics> integratedSums, momentarySums, rangeSums, shortTermSums;
    unsigned runningSumHistory = 0;
};
