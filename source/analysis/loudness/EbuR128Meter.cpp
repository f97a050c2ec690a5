/*
 * Measures loudness in the manner of EBU R128 from interleaved float audio. addFramesFloat() cuts
 * its input into 100 ms steps, and filterFrames() takes the peaks and writes weighted samples into
 * the ring audioData. When a step is complete, the mean energy of the last 400 ms, and of the last
 * 3 s for the loudness range, passes an absolute gate into a histogram or a list. Integrated
 * loudness and range are worked out later from those stored blocks, while momentary and short-term
 * queries read the ring or the running sums.
 */
#include "analysis/loudness/EbuR128Meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace
{
    constexpr unsigned maxChannels = 64;
    constexpr std::uint64_t minSampleRate = 16, maxSampleRate = 2822400;
    // Bins are 0.1 LU wide, so 1000 of them reach from -70 to +30 LUFS.
    constexpr int numBins = 1000;
    constexpr double relativeGateRatio = 0.1;    // -10 LU
    constexpr double rangeGateRatio = 0.01;      // -20 LU
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

    /** Constant tables shared by every meter, computed once before first use. */
    struct Tables
    {
        double absoluteGateEnergy;
        double binEnergies[numBins];
        double binEdges[numBins + 1];

        Tables()
        {
            absoluteGateEnergy = std::pow (10.0, (-70.0 + 0.691) / 10.0);
            // Bin centres, used as the energy of whatever was counted there: bin 0 spans -70.0 to
            // -69.9 LUFS and counts as -69.95. The + 0.691 undoes the offset that
            // energyToLoudness() subtracts.
            for (int i = 0; i < numBins; ++i)
                binEnergies[i] = std::pow (10.0, ((double) i / 10.0 - 69.95 + 0.691) / 10.0);
            // One more edge than bins, so that bin i lies between edges i and i + 1.
            for (int i = 0; i <= numBins; ++i)
                binEdges[i] = std::pow (10.0, ((double) i / 10.0 - 70.0 + 0.691) / 10.0);
        }
    };

    // The local static is built on the first call, and create() makes that call before it
    // constructs a meter, so the cost of the pow() loops does not fall into the adding of frames.
    const Tables& tables()
    {
        static const Tables t;
        return t;
    }

    // Binary search that keeps the energy between the edges lo and hi. The outermost edges are
    // never compared, so an energy below the range lands in bin 0 and one above it in bin 999.
    int histogramBin (double energy) noexcept
    {
        const auto& t = tables();
        int lo = 0, hi = numBins;
        while (hi - lo != 1)
        {
            const auto mid = (lo + hi) / 2;
            if (energy >= t.binEdges[mid])
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }

    /** First histogram bin at or above a gate, as the gated passes use it. */
    int gateStartBin (double gate) noexcept
    {
        const auto& t = tables();
        if (gate < t.binEdges[0])
            return 0;

        // A bin takes part when its centre reaches the gate. A gate of -30.02 LUFS falls into bin
        // 399 (-30.1 to -30.0, centre -30.05) and lies above that centre, so counting starts at
        // bin 400. The result can be numBins, in which case the callers' loops do not run.
        auto bin = histogramBin (gate);
        if (gate > t.binEnergies[bin])
            ++bin;
        return bin;
    }
}

// Takes a mean square summed over weighted channels: an energy of 1.0 gives -0.691 LUFS, and 0
// gives minus infinity.
double EbuR128Meter::energyToLoudness (double energy) noexcept
{
    return 10.0 * std::log10 (energy) - 0.691;
}

//==============================================================================
std::unique_ptr<EbuR128Meter> EbuR128Meter::createMono (std::uint64_t rate, int meterMode, unsigned sumHistory)
{
    return create (1, rate, meterMode, sumHistory);
}

// Returns null for a channel count or rate out of range, for a mode without the momentary bits and
// when memory runs out. Momentary is the minimum because the 400 ms block is the base of the
// measuring.
std::unique_ptr<EbuR128Meter> EbuR128Meter::create (unsigned numChannels, std::uint64_t rate, int meterMode, unsigned sumHistory)
{
    if (numChannels < 1 || numChannels > maxChannels || rate < minSampleRate || rate > maxSampleRate
        || (meterMode & modeMomentary) != modeMomentary)
        return {};

    try
    {
        (void) tables();
        std::unique_ptr<EbuR128Meter> m (new EbuR128Meter());
        m->channels = numChannels;
        m->sampleRate = rate;
        m->mode = meterMode;
        m->initialiseChannelMap();
        m->useHistogram = (meterMode & modeHistogram) == modeHistogram;
        m->history = std::numeric_limits<std::uint64_t>::max();
        // A gating block arrives every 100 ms, so milliseconds divided by 100 give the number of
        // blocks a history covers.
        m->blockListMax = m->history / 100;
        m->shortTermListMax = m->history / 3000;
        // Rounded to the nearest frame: 4410 at 44100 Hz, 1103 at 11025 Hz. Steps, chunks and
        // blocks are multiples of this count, so they stay aligned with each other even where it
        // is not exactly 100 ms.
        m->samplesIn100ms = (std::size_t) ((rate + 5) / 10);
        // Length of the ring in milliseconds.
        m->window = (meterMode & modeShortTerm) == modeShortTerm ? 3000 : 400;
        m->runningSumHistory = sumHistory;

        if (m->useHistogram)
        {
            m->blockHistogram.assign (numBins, 0);
            m->shortTermHistogram.assign (numBins, 0);
        }

        if (! m->allocateStreamState())
            return {};

        return m;
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    catch (const std::length_error&)
    {
        return {};
    }
}

// Builds what depends on channel count and rate, and so resets peaks, ring, filters and step
// counters. Needs channels, sampleRate, samplesIn100ms, window and activeFilter to be set before.
// Stored blocks are left alone.
bool EbuR128Meter::allocateStreamState()
{
    samplePeaks.assign (channels, 0.0);
    prevSamplePeaks.assign (channels, 0.0);
    truePeaks.assign (channels, 0.0);
    prevTruePeaks.assign (channels, 0.0);

    if (runningSumHistory != 0)
    {
        auto make = [this] (std::size_t capacity)
        {
            auto s = std::make_unique<PluginRunningStatistics>();
            s->prepare (capacity, (int) channels);
            return s;
        };
        // Four steps make the 400 ms windows, thirty the 3 s windows.
        integratedSums = make (4 * samplesIn100ms);
        momentarySums = make (4 * samplesIn100ms);
        rangeSums = make (30 * samplesIn100ms);
        shortTermSums = make (30 * samplesIn100ms);
    }

    // Rounded up to whole 100 ms steps, because addFramesFloat() wraps only when the index meets
    // the end exactly. At 11025 Hz, 400 ms are 4410 frames, which become 4412, four steps of 1103.
    audioDataFrames = (std::size_t) (sampleRate * window / 1000);
    if (audioDataFrames % samplesIn100ms != 0)
        audioDataFrames = (audioDataFrames + samplesIn100ms) - (audioDataFrames % samplesIn100ms);

    // At very low rates the rounded 400 ms ring can be shorter than one momentary block, which
    // the first call fills whole.
    audioDataFrames = std::max (audioDataFrames, 4 * samplesIn100ms);
    audioData.assign (audioDataFrames * channels, 0.0);

    // Only the active holder is designed now (K-weighting by default); the others are designed
    // when setActiveFilter() selects them, never while frames are added (some designs fit
    // coefficients for rates without a table).
    for (auto& f : filters)
        f.clear();
    designActiveFilter();

    interpolator.reset();
    interpolatorInput.clear();
    // Oversamples four times below 96 kHz and twice below 192 kHz. From there on no interpolator
    // exists, truePeaks stay 0 and truePeak() rests on the sample peaks.
    if (sampleRate < 192000)
    {
        interpolator = std::make_unique<TruePeakInterpolator> (sampleRate < 96000 ? 4 : 2, (int) channels);
        interpolatorInput.assign (4 * samplesIn100ms * channels, 0.0f);
    }

    chunkSums.assign (maxChunks * channels, 0.0);
    chunkWrite = chunkCount = 0;

    // The first block needs a full 400 ms. After it addFramesFloat() lowers the step to 100 ms,
    // which makes successive blocks overlap by three quarters.
    neededFrames = 4 * samplesIn100ms;
    chunksInStep = 4;
    audioDataIndex = 0;
    shortTermFrameCounter = 0;
    return true;
}

// Gives channels their default positions. Layouts of four and five channels have their own order;
// otherwise the fourth channel is unused and does not count towards loudness, and neither do
// channels beyond the sixth.
void EbuR128Meter::initialiseChannelMap()
{
    channelMap.assign (channels, channelUnused);

    if (channels == 4)
    {
        channelMap = { channelLeft, channelRight, channelLeftSurround, channelRightSurround };
        return;
    }
    if (channels == 5)
    {
        channelMap = { channelLeft, channelRight, channelCentre, channelLeftSurround, channelRightSurround };
        return;
    }

    const int defaults[] = { channelLeft, channelRight, channelCentre, channelUnused, channelLeftSurround, channelRightSurround };
    for (unsigned c = 0; c < channels && c < 6; ++c)
        channelMap[c] = defaults[c];
}

//==============================================================================
int EbuR128Meter::setChannel (unsigned index, int position)
{
    if (index >= channels)
        return ebuR128InvalidChannelIndex;

    // Dual mono counts a single channel twice (weight 2.0, about 3 LU more), which has a meaning
    // only when there is no second channel.
    if (position == channelDualMono && channels != 1)
    {
        std::fprintf (stderr, "EBUR128_DUAL_MONO only works with mono files!\n");
        return ebuR128InvalidChannelIndex;
    }

    // A position that channelWeight() does not list counts with weight 1.0. Blocks already stored
    // keep the weights they were computed with.
    channelMap[index] = position;
    return ebuR128Success;
}

int EbuR128Meter::channel (unsigned index, int& position) const
{
    if (index >= channels)
        return ebuR128InvalidChannelIndex;

    position = channelMap[index];
    return ebuR128Success;
}

// Switches the stream to another format. Stored blocks survive, since they are plain energies that
// depend on neither rate nor channel count, so integrated loudness runs on across the change;
// peaks and the unfinished step start afresh. Values out of range are reported as
// ebuR128OutOfMemory.
int EbuR128Meter::changeParameters (unsigned numChannels, std::uint64_t rate)
{
    if (numChannels < 1 || numChannels > maxChannels || rate < minSampleRate || rate > maxSampleRate)
        return ebuR128OutOfMemory;

    if (numChannels == channels && rate == sampleRate)
        return ebuR128NoChange;

    try
    {
        audioData.clear();

        // Only a new channel count resets the map; positions set with setChannel() outlive a mere
        // change of rate.
        if (numChannels != channels)
        {
            channels = numChannels;
            initialiseChannelMap();
        }

        if (rate != sampleRate)
        {
            sampleRate = rate;
            samplesIn100ms = (std::size_t) ((rate + 5) / 10);
        }

        allocateStreamState();
        return ebuR128Success;
    }
    catch (const std::bad_alloc&)
    {
        return ebuR128OutOfMemory;
    }
}

// Raises the limit to at least one full block, 3000 ms with the loudness range and otherwise 400
// ms, then drops the oldest entries. Histograms keep no order in time, so the limit has no effect
// on a histogram meter.
int EbuR128Meter::setMaxHistory (std::uint64_t ms)
{
    if (hasMode (modeLoudnessRange) && ms < 3000)
        ms = 3000;
    else if (hasMode (modeMomentary) && ms < 400)
        ms = 400;

    if (ms == history)
        return ebuR128NoChange;

    history = ms;
    blockListMax = history / 100;
    shortTermListMax = history / 3000;

    bool dropped = false;
    while (blockList.size() > blockListMax)
    {
        blockList.pop_front();
        dropped = true;
    }
    while (shortTermList.size() > shortTermListMax)
        shortTermList.pop_front();

    // Counted once however many blocks went, as the counter marks that the stored set changed and
    // not by how much.
    if (dropped)
        ++gatingBlockChanges;

    return ebuR128Success;
}

// Does nothing on a meter created with a sumHistory of 0, which has no running sums.
void EbuR128Meter::resetRunningSums()
{
    for (auto* sums : { integratedSums.get(), momentarySums.get(), rangeSums.get(), shortTermSums.get() })
        if (sums != nullptr)
            sums->limitWindows (runningSumHistory);
}

//==============================================================================
double EbuR128Meter::channelWeight (unsigned c) const noexcept
{
    // Weight of a channel's energy in the sum over channels. Surround positions count 1.41 times,
    // about 1.5 dB more.
    switch (channelMap[c])
    {
        case channelUnused:        return 0.0;
        case channelLeftSurround:
        case channelRightSurround:
        case channelMp060:
        case channelMm060:
        case channelMp090:
        case channelMm090:         return 1.41;
        case channelDualMono:      return 2.0;
        default:                   return 1.0;
    }
}

// Takes peaks from the unweighted input, then writes the weighted samples, divided by scale, into
// the ring at audioDataIndex. It does not advance the index; the caller does that afterwards.
void EbuR128Meter::filterFrames (const float* source, std::size_t frames, double scale)
{
    if (hasMode (modeSamplePeak))
    {
        for (unsigned c = 0; c < channels; ++c)
        {
            double peak = 0.0;
            // A NaN sample loses the comparison inside std::max and leaves the peak as it was.
            for (std::size_t i = 0; i < frames; ++i)
                peak = std::max (peak, (double) std::abs (source[i * channels + c]));
            prevSamplePeaks[c] = std::max (prevSamplePeaks[c], peak / scale);
        }
    }

    if (hasMode (modeTruePeak) && interpolator != nullptr)
    {
        // The interpolator sees the frames already divided by the scale, in chunks that fit its
        // input buffer.
        const auto chunk = interpolatorInput.size() / channels;
        for (std::size_t done = 0; done < frames;)
        {
            const auto n = std::min (chunk, frames - done);
            for (std::size_t i = 0; i < n * channels; ++i)
                interpolatorInput[i] = (float) (source[done * channels + i] / scale);
            interpolator->process (interpolatorInput.data(), n, prevTruePeaks.data());
            done += n;
        }
    }

    // audioDataIndex counts single samples, not frames. The caller passes at most neededFrames
    // frames, so the write ends at or before the end of the ring and needs no wrap.
    auto* ring = audioData.data() + audioDataIndex;

    if (bypassWeighting != 0)
    {
        for (std::size_t i = 0; i < frames * channels; ++i)
            ring[i] = source[i] / scale;
    }
    else
    {
        filters[(std::size_t) activeFilter].processInterleaved (source, ring, (int) frames, scale);
    }

    if (integratedSums != nullptr)
    {
        // A running sum is fed only while its mode is on; a null entry is skipped in the loop
        // below.
        PluginRunningStatistics* active[4] = {
            hasMode (modeMomentary) ? momentarySums.get() : nullptr,
            hasMode (modeShortTerm) ? shortTermSums.get() : nullptr,
            hasMode (modeIntegrated) ? integratedSums.get() : nullptr,
            hasMode (modeLoudnessRange) ? rangeSums.get() : nullptr
        };

        for (unsigned c = 0; c < channels; ++c)
        {
            if (channelMap[c] == channelUnused)
                continue;

            for (std::size_t i = 0; i < frames; ++i)
            {
                // Read back from the ring, so that the sums take the weighted signal and not the
                // source.
                const auto y = ring[i * channels + c];
                for (auto* sums : active)
                    if (sums != nullptr)
                        sums->push ((int) c, y * y);
            }
        }
    }
}

// Mean weighted energy of the last `frames` frames before audioDataIndex. Given running sums,
// their window must already be `frames` long, because the total is divided by that count. Parts of
// the ring not yet written hold zeros and count as silence.
double EbuR128Meter::blockEnergy (std::size_t frames, const PluginRunningStatistics* sums) const
{
    double sum = 0.0;
    const auto indexFrames = audioDataIndex / channels;

    for (unsigned c = 0; c < channels; ++c)
    {
        if (channelMap[c] == channelUnused)
            continue;

        double channelSum = 0.0;

        if (sums != nullptr)
        {
            channelSum = sums->windowSum ((int) c);
        }
        else if (indexFrames < frames)
        {
            // The span runs back over the start of the ring, so it is read in two pieces. With a
            // ring of 19200 frames, index 4800 and 9600 frames wanted, these are 0 to 4799 and
            // 14400 to 19199.
            for (std::size_t i = 0; i < indexFrames; ++i)
                channelSum += audioData[i * channels + c] * audioData[i * channels + c];
            for (std::size_t i = audioDataFrames - (frames - indexFrames); i < audioDataFrames; ++i)
                channelSum += audioData[i * channels + c] * audioData[i * channels + c];
        }
        else
        {
            for (std::size_t i = indexFrames - frames; i < indexFrames; ++i)
                channelSum += audioData[i * channels + c] * audioData[i * channels + c];
        }

        sum += channelSum * channelWeight (c);
    }

    return sum / (double) frames;
}

// Keeps the sum of squares of each finished 100 ms chunk per channel, so that overlapping blocks
// need not read the ring again. Must run after audioDataIndex has advanced and before it wraps to
// 0, or the chunk positions would lie before the ring.
void EbuR128Meter::storeChunkSums (std::size_t chunks)
{
    // The chunks end at audioDataIndex, which never lies inside a chunk.
    const auto endFrame = audioDataIndex / channels;

    // Oldest chunk first, so that chunkWrite - 1 ends up as the newest, the order
    // blockEnergyFromChunks() reads back.
    for (std::size_t k = chunks; k > 0; --k)
    {
        const auto last = endFrame - (k - 1) * samplesIn100ms;
        const auto first = last - samplesIn100ms;
        auto* sums = chunkSums.data() + chunkWrite * channels;

        if (channels == 2)
        {
            // The common case with both sums in registers; the same additions in the same order.
            double left = 0.0, right = 0.0;

            for (auto i = first; i < last; ++i)
            {
                const auto* frame = audioData.data() + i * 2;
                left += frame[0] * frame[0];
                right += frame[1] * frame[1];
            }

            sums[0] = left;
            sums[1] = right;
        }
        else
        {
            for (unsigned c = 0; c < channels; ++c)
                sums[c] = 0.0;

            for (auto i = first; i < last; ++i)
            {
                const auto* frame = audioData.data() + i * channels;
                for (unsigned c = 0; c < channels; ++c)
                    sums[c] += frame[c] * frame[c];
            }
        }

        chunkWrite = (chunkWrite + 1) % maxChunks;
        chunkCount = std::min (chunkCount + 1, maxChunks);
    }
}

// Same quantity as blockEnergy(), put together from the last `chunks` stored sums; chunkCount must
// be at least that large. The sums are stored unweighted, so the channel map in force now applies
// to older chunks too.
double EbuR128Meter::blockEnergyFromChunks (std::size_t chunks) const noexcept
{
    double sum = 0.0;

    for (unsigned c = 0; c < channels; ++c)
    {
        if (channelMap[c] == channelUnused)
            continue;

        double channelSum = 0.0;
        // k = 1 is the newest chunk. Adding maxChunks before subtracting k keeps the index from
        // going below zero when chunkWrite has just wrapped.
        for (std::size_t k = 1; k <= chunks; ++k)
            channelSum += chunkSums[((chunkWrite + maxChunks - k) % maxChunks) * channels + c];

        sum += channelSum * channelWeight (c);
    }

    return sum / (double) (chunks * samplesIn100ms);
}

int EbuR128Meter::setActiveFilter (int index)
{
    // An index out of range is moved to the nearest filter, so -1 selects the first one.
    activeFilter = std::clamp (index, 0, (int) filters.size() - 1);
    designActiveFilter();
    return ebuR128Success;
}

void EbuR128Meter::designActiveFilter()
{
    auto& filter = filters[(std::size_t) activeFilter];

    // Zero channels mark a holder as not yet designed. One designed earlier is left as it is, so
    // selecting it again costs no new design.
    if (filter.getNumChannels() == 0 && channels > 0)
        filter.prepare ((int) channels, activeFilter, (double) sampleRate);
}

// Puts one block energy into the histogram or the list. False means only that memory ran out; a
// block below the absolute gate of -70 LUFS returns true with `stored` false.
bool EbuR128Meter::storeBlock (double energy, std::vector<std::uint64_t>& histogram, std::deque<double>& list,
                               std::uint64_t listMax, bool& stored)
{
    stored = false;
    // Written so that a non-finite energy (a NaN sample that reached the filters) is gated too,
    // instead of landing in the lowest histogram bin or upsetting the sorted list.
    if (! (energy >= tables().absoluteGateEnergy) || ! std::isfinite (energy))
        return true;

    // The histogram has a fixed size and ignores listMax; it trades exact energies for 0.1 LU
    // bins.
    if (useHistogram)
    {
        ++histogram[(std::size_t) histogramBin (energy)];
    }
    else
    {
        try
        {
            // At its maximum the list drops its oldest block for the new one.
            if (list.size() >= listMax && ! list.empty())
                list.pop_front();
            list.push_back (energy);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }

    stored = true;
    return true;
}

bool EbuR128Meter::storeGatingBlock (double energy)
{
    bool stored = false;
    const auto ok = storeBlock (energy, blockHistogram, blockList, blockListMax, stored);
    // Gated blocks leave the counter alone, so an unchanged value means that the set behind the
    // integrated loudness is unchanged as well.
    if (stored)
        ++gatingBlockChanges;
    return ok;
}

// Leaves gatingBlockChanges alone, since short-term blocks feed only the loudness range.
bool EbuR128Meter::storeShortTermBlock (double energy)
{
    bool stored = false;
    return storeBlock (energy, shortTermHistogram, shortTermList, shortTermListMax, stored);
}

// Accepts any number of frames and carries an unfinished step over to the next call through
// neededFrames. On a fresh 48 kHz meter 24000 frames complete a step of 19200 and one of 4800,
// which makes two gating blocks. If a block cannot be stored the rest is still processed, and the
// error is returned at the end.
int EbuR128Meter::addFramesFloat (const float* source, std::size_t frames, double scale)
{
    // The prev peaks cover a single call, so they start again at 0 here.
    std::fill (prevSamplePeaks.begin(), prevSamplePeaks.end(), 0.0);
    std::fill (prevTruePeaks.begin(), prevTruePeaks.end(), 0.0);

    int result = ebuR128Success;

    while (frames > 0)
    {
        if (frames >= neededFrames)
        {
            filterFrames (source, neededFrames, scale);
            source += neededFrames * channels;
            frames -= neededFrames;
            audioDataIndex += neededFrames * channels;

            // Without running sums the chunk sums supply the energies; with them the chunks are
            // not maintained.
            const bool useChunks = integratedSums == nullptr;
            if (useChunks)
                storeChunkSums (chunksInStep);

            if (hasMode (modeIntegrated))
            {
                const auto energy = useChunks && chunkCount >= 4 ? blockEnergyFromChunks (4)
                                                                 : blockEnergy (4 * samplesIn100ms, integratedSums.get());
                if (! storeGatingBlock (energy))
                    result = ebuR128OutOfMemory;
            }

            if (hasMode (modeLoudnessRange))
            {
                shortTermFrameCounter += neededFrames;
                // The partial branch below adds to the same counter, so it meets 30 steps exactly
                // when a step ends, however the input was split.
                if (shortTermFrameCounter == 30 * samplesIn100ms)
                {
                    // The ring can be shorter than 3 s, for instance when the window is 400 ms. No
                    // short-term block is formed then.
                    if (30 * samplesIn100ms <= audioDataFrames)
                    {
                        const auto energy = useChunks && chunkCount >= 30 ? blockEnergyFromChunks (30)
                                                                          : blockEnergy (30 * samplesIn100ms, rangeSums.get());
                        if (! storeShortTermBlock (energy))
                            result = ebuR128OutOfMemory;
                    }

                    // The next short-term block follows 100 ms later.
                    shortTermFrameCounter = 29 * samplesIn100ms;
                }
            }

            neededFrames = samplesIn100ms;
            chunksInStep = 1;
            // Wraps only here, after the energies were taken, because they look back from the end
            // of the step. Equality is enough, as the ring is a whole number of steps long.
            if (audioDataIndex == audioDataFrames * channels)
                audioDataIndex = 0;
        }
        else
        {
            // Too few frames to finish the step: they are filtered into the ring at once, and what
            // is still missing stays in neededFrames.
            filterFrames (source, frames, scale);
            audioDataIndex += frames * channels;
            if (hasMode (modeLoudnessRange))
                shortTermFrameCounter += frames;
            neededFrames -= frames;
            frames = 0;
        }
    }

    // Folds the peaks of this call into the maxima since the stream state was last built.
    for (unsigned c = 0; c < channels; ++c)
    {
        samplePeaks[c] = std::max (samplePeaks[c], prevSamplePeaks[c]);
        truePeaks[c] = std::max (truePeaks[c], prevTruePeaks[c]);
    }

    return result;
}

//==============================================================================
std::size_t EbuR128Meter::getGatingBlockCount() const noexcept
{
    // The list holds one entry per block; a histogram has to be added up.
    if (! useHistogram)
        return blockList.size();

    std::uint64_t n = 0;
    for (auto c : blockHistogram)
        n += c;
    return (std::size_t) n;
}

std::size_t EbuR128Meter::getShortTermBlockCount() const noexcept
{
    if (! useHistogram)
        return shortTermList.size();

    std::uint64_t n = 0;
    for (auto c : shortTermHistogram)
        n += c;
    return (std::size_t) n;
}

namespace
{
    /** Sum and count of a meter's stored gating blocks. */
    template <typename Histogram, typename List>
    void accumulateBlocks (bool useHistogram, const Histogram& histogram, const List& list, double& sum, std::uint64_t& count)
    {
        // Adds to sum and count without clearing them, which lets gatedLoudness() pool several
        // meters. Histogram blocks count with the centre energy of their bin.
        if (useHistogram)
        {
            const auto& t = tables();
            for (int i = 0; i < numBins; ++i)
            {
                sum += (double) histogram[(std::size_t) i] * t.binEnergies[i];
                count += histogram[(std::size_t) i];
            }
        }
        else
        {
            for (const auto e : list)
            {
                sum += e;
                ++count;
            }
        }
    }
}

// Integrated loudness over the pooled blocks of one or more meters, in two passes: the mean of the
// stored blocks sets a gate 10 LU below itself, then the blocks reaching the gate are averaged.
// Energies 1.0, 1.0 and 0.01 have the mean 0.67 and the gate 0.067, so the third drops out and the
// result is -0.691 LUFS. Null meters are skipped, and histogram and list meters may be mixed.
int EbuR128Meter::gatedLoudness (std::initializer_list<const EbuR128Meter*> meters, double& out)
{
    double sum = 0.0;
    std::uint64_t count = 0;

    for (const auto* m : meters)
    {
        if (m == nullptr)
            continue;
        if (! m->hasMode (modeIntegrated))
            return ebuR128InvalidMode;
        accumulateBlocks (m->useHistogram, m->blockHistogram, m->blockList, sum, count);
    }

    // Silence, or less than one full block, is a valid result of minus infinity and also avoids a
    // division by zero.
    if (count == 0)
    {
        out = minusInfinity;
        return ebuR128Success;
    }

    const auto relativeGate = sum / (double) count * relativeGateRatio;
    const auto startBin = gateStartBin (relativeGate);
    const auto& t = tables();

    double gatedSum = 0.0;
    std::uint64_t gatedCount = 0;

    for (const auto* m : meters)
    {
        if (m == nullptr)
            continue;

        if (m->useHistogram)
        {
            for (int i = startBin; i < numBins; ++i)
            {
                gatedSum += (double) m->blockHistogram[(std::size_t) i] * t.binEnergies[i];
                gatedCount += m->blockHistogram[(std::size_t) i];
            }
        }
        else
        {
            for (const auto e : m->blockList)
            {
                if (e >= relativeGate)
                {
                    gatedSum += e;
                    ++gatedCount;
                }
            }
        }
    }

    out = gatedCount == 0 ? minusInfinity : energyToLoudness (gatedSum / (double) gatedCount);
    return ebuR128Success;
}

// The gate that gatedLoudness() would apply to this meter alone, as loudness; -70 when no block is
// stored, which is the absolute gate.
int EbuR128Meter::relativeThreshold (double& out) const
{
    if (! hasMode (modeIntegrated))
        return ebuR128InvalidMode;

    double sum = 0.0;
    std::uint64_t count = 0;
    accumulateBlocks (useHistogram, blockHistogram, blockList, sum, count);

    out = count == 0 ? -70.0 : energyToLoudness (sum / (double) count * relativeGateRatio);
    return ebuR128Success;
}

int EbuR128Meter::windowedLoudness (double& out, std::size_t frames, PluginRunningStatistics* sums) const
{
    // A window longer than the ring cannot be measured, so asking for 3 s from a 400 ms ring gives
    // ebuR128InvalidMode and leaves `out` untouched.
    if (frames > audioDataFrames || frames == 0)
        return ebuR128InvalidMode;

    // Running sums follow the requested length, restarting from their newest values.
    if (sums != nullptr && sums->getWindowLength() != frames)
    {
        sums->setWindowLength (frames);
        sums->limitWindows (frames);
    }

    const auto e = blockEnergy (frames, sums);
    // Covers negative values too, whose logarithm would be NaN.
    out = e <= 0.0 ? minusInfinity : energyToLoudness (e);
    return ebuR128Success;
}

int EbuR128Meter::momentaryLoudness (double& out, std::size_t frames)
{
    // defaultFrames stands for the standard 400 ms; another count measures a window of that
    // length.
    return windowedLoudness (out, frames == defaultFrames ? 4 * samplesIn100ms : frames, momentarySums.get());
}

int EbuR128Meter::shortTermLoudness (double& out, std::size_t frames)
{
    return windowedLoudness (out, frames == defaultFrames ? 30 * samplesIn100ms : frames, shortTermSums.get());
}

int EbuR128Meter::recentLoudness (std::size_t frames, RecentSource source, double& out) const
{
    // Both limits are needed, because rounding can make the ring longer than the window. At 16 Hz
    // the ring has 8 frames, or 500 ms, so a request for 8 passes the ring check but fails the 400
    // ms one.
    if (frames == 0 || frames * 1000 / sampleRate > window || frames > audioDataFrames)
        return ebuR128InvalidMode;

    // Stays null for another source, and also when the meter keeps no running sums; blockEnergy()
    // then reads the ring.
    const PluginRunningStatistics* sums = nullptr;
    if (source == RecentSource::momentarySums)
        sums = momentarySums.get();
    else if (source == RecentSource::shortTermSums)
        sums = shortTermSums.get();

    const auto e = blockEnergy (frames, sums);
    out = e <= 0.0 ? minusInfinity : energyToLoudness (e);
    return ebuR128Success;
}

// Spread between the 10th and the 95th percentile of the short-term blocks, after dropping those
// more than 20 LU below their mean. Several meters are pooled as if they were one programme. With
// nothing to measure the range is 0.
int EbuR128Meter::loudnessRange (std::initializer_list<const EbuR128Meter*> meters, double& out)
{
    const EbuR128Meter* first = nullptr;
    for (const auto* m : meters)
    {
        if (m == nullptr)
            continue;
        if (! m->hasMode (modeLoudnessRange))
            return ebuR128InvalidMode;
        // Bins and exact energies cannot be ranked together, so the meters must store their blocks
        // in the same way.
        if (first != nullptr && m->useHistogram != first->useHistogram)
            return ebuR128InvalidMode;
        if (first == nullptr)
            first = m;
    }

    if (first == nullptr)
    {
        out = 0.0;
        return ebuR128Success;
    }

    double lowEnergy = 0.0, highEnergy = 0.0;

    if (first->useHistogram)
    {
        const auto& t = tables();
        std::uint64_t histogram[numBins] = {};
        for (const auto* m : meters)
            if (m != nullptr)
                for (int i = 0; i < numBins; ++i)
                    histogram[i] += m->shortTermHistogram[(std::size_t) i];

        std::uint64_t size = 0;
        double power = 0.0;
        for (int i = 0; i < numBins; ++i)
        {
            size += histogram[i];
            power += (double) histogram[i] * t.binEnergies[i];
        }
        if (size == 0)
        {
            out = 0.0;
            return ebuR128Success;
        }

        // The first argument is one hundredth of the mean energy, which is 20 LU below it.
        const auto startBin = gateStartBin (rangeGateRatio * power / (double) size);
        size = 0;
        for (int i = startBin; i < numBins; ++i)
            size += histogram[i];
        // Also keeps size - 1 below from wrapping round at zero.
        if (size == 0)
        {
            out = 0.0;
            return ebuR128Success;
        }

        // Zero-based ranks, rounded to the nearest: 21 blocks give 2 and 19.
        const auto low = (std::uint64_t) ((double) (size - 1) * 0.1 + 0.5);
        const auto high = (std::uint64_t) ((double) (size - 1) * 0.95 + 0.5);

        std::uint64_t total = 0;
        int i = startBin;
        // Stops once the running count exceeds the rank, so bin i - 1 holds the block of that
        // rank. The search for the high rank goes on from there, as it cannot be the smaller one.
        while (total <= low && i < numBins)
            total += histogram[i++];
        lowEnergy = t.binEnergies[i - 1];
        while (total <= high && i < numBins)
            total += histogram[i++];
        highEnergy = t.binEnergies[i - 1];
    }
    else
    {
        std::vector<double> energies;
        try
        {
            for (const auto* m : meters)
                if (m != nullptr)
                    energies.insert (energies.end(), m->shortTermList.begin(), m->shortTermList.end());
        }
        catch (const std::bad_alloc&)
        {
            return ebuR128OutOfMemory;
        }

        if (energies.empty())
        {
            out = 0.0;
            return ebuR128Success;
        }

        // Both lower_bound() and the reading of percentiles by index rely on ascending order.
        std::sort (energies.begin(), energies.end());
        double mean = 0.0;
        for (const auto e : energies)
            mean += e;
        mean /= (double) energies.size();

        const auto gate = rangeGateRatio * mean;
        const auto firstKept = std::lower_bound (energies.begin(), energies.end(), gate);
        const auto n = (std::size_t) (energies.end() - firstKept);
        if (n == 0)
        {
            out = 0.0;
            return ebuR128Success;
        }

        const auto* kept = &*firstKept;
        // The same ranks as in the histogram branch, counted from the first energy that passed the
        // gate.
        highEnergy = kept[(std::size_t) ((double) (n - 1) * 0.95 + 0.5)];
        lowEnergy = kept[(std::size_t) ((double) (n - 1) * 0.1 + 0.5)];
    }

    // A difference of two loudness values, so the -0.691 offset cancels and the result is in LU.
    out = energyToLoudness (highEnergy) - energyToLoudness (lowEnergy);
    return ebuR128Success;
}

//==============================================================================
int EbuR128Meter::peakQuery (int requiredMode, unsigned c, const std::vector<double>& peaks,
                            const std::vector<double>* floor, double& out) const
{
    if (! hasMode (requiredMode)) return ebuR128InvalidMode;
    if (c >= channels) return ebuR128InvalidChannelIndex;
    // Interpolated points can all miss the highest sample, so a true peak is never reported below
    // the sample peak passed as floor. Values are linear, not decibels.
    out = floor != nullptr ? std::max (peaks[c], (*floor)[c]) : peaks[c];
    return ebuR128Success;
}

int EbuR128Meter::samplePeak (unsigned c, double& out) const     { return peakQuery (modeSamplePeak, c, samplePeaks, nullptr, out); }
int EbuR128Meter::prevSamplePeak (unsigned c, double& out) const { return peakQuery (modeSamplePeak, c, prevSamplePeaks, nullptr, out); }
int EbuR128Meter::truePeak (unsigned c, double& out) const       { return peakQuery (modeTruePeak, c, truePeaks, &samplePeaks, out); }
int EbuR128Meter::prevTruePeak (unsigned c, double& out) const   { return peakQuery (modeTruePeak, c, prevTruePeaks, &prevSamplePeaks, out); }

int EbuR128Meter::maxPrevSamplePeak (double& out) const
{
    if (! hasMode (modeSamplePeak)) return ebuR128InvalidMode;
    double m = 0.0;
    for (unsigned c = 0; c < channels; ++c)
        m = std::max (m, prevSamplePeaks[c]);
    out = m;
    return ebuR128Success;
}

int EbuR128Meter::maxPrevTruePeak (double& out) const
{
    if (! hasMode (modeTruePeak)) return ebuR128InvalidMode;
    double m = 0.0;
    // Includes the sample peaks for the same reason as the floor in peakQuery().
    for (unsigned c = 0; c < channels; ++c)
        m = std::max ({ m, prevTruePeaks[c], prevSamplePeaks[c] });
    out = m;
    return ebuR128Success;
}
