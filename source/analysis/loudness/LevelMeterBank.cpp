/*
 * Turns blocks of audio into level readings, per channel and for the whole signal, from a weighted
 * and an unweighted loudness meter in each record. prepare() comes first: it builds the meters,
 * the windows and the metric mask. processChannel() then feeds the channel's record and gathers
 * the samples in a shared interleaved buffer, which is metered once the last channel arrives, so
 * the channels of a block must come in order and with equal lengths. feed() pushes the frames,
 * takeReadings() queries the meters and stores results by slot, and value() and heldValue() read
 * them back. Filter changes and the loudness range are deferred through flags.
 */
#include "analysis/loudness/LevelMeterBank.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
    constexpr float minusInfinityF = -std::numeric_limits<float>::infinity();
    constexpr double minSampleRate = 16.0, maxSampleRate = 2822400.0;

    // Metric ids.
    constexpr int momentary = 0, shortTerm = 1, rms = 2, truePeakId = 3, samplePeakId = 4;
    constexpr int wholeMomentary = 5, wholeShortTerm = 6, wholeRms = 7, wholeTruePeak = 8, wholeSamplePeak = 9;
    constexpr int integrated = 10, wholeIntegrated = 11;

    constexpr int weightedMode = 0x73;          // short-term, true peak, histogram
    constexpr int unweightedMode = 0x43;        // short-term, histogram
    constexpr int rangeBits = 0x0B;
    // Each constant is only the bit that its mode adds, so clearing it leaves the bits shared with
    // other modes alone: modeIntegrated is 0x05, and without modeMomentary's 0x01 that leaves
    // 0x04.
    constexpr int integratedBit = 0x04, samplePeakBit = 0x10, truePeakBit = 0x20;

    bool isFiniteValue (double v) noexcept { return std::isfinite (v); }
}

// Minus infinity stands for "no reading" in all the level fields; addReading() relies on it to
// recognise an empty sum.
LevelMeterBank::ChannelMeters::ChannelMeters()
{
    value.fill (minusInfinityF);
    sum.fill (minusInfinityF);
    maximum.fill (minusInfinityF);
    count.fill (0.0f);
    blockLevel.fill (minusInfinityF);
    cacheValue = minusInfinityF;
}

LevelMeterBank::LevelMeterBank() : loudnessRange (minusInfinityF) {}

//==============================================================================
void LevelMeterBank::reset()
{
    channelRecords.clear();
    wholeRecord = ChannelMeters();
    silence.clear();
    interleaved.clear();
    channelTypes = nullptr;
    loudnessRange = minusInfinityF;
    loudnessRangeCount = 0.0f;
    dirty = true;
}

// The layout is copied, but types is kept as a pointer that later channel-type queries read again,
// so the array must outlive them. h serves both as the meters' running-sum history and as the
// block length for which the buffers are sized in advance. The three windows, the level scale and
// the active filter return to their defaults, so their setters have to be called afterwards.
void LevelMeterBank::prepare (int n, int metricId, int h, const juce::AudioChannelSet* layout,
                              const juce::Array<juce::AudioChannelSet::ChannelType>* types, double rate)
{
    reset();
    activeFilter = 0;
    filterPending = true;
    sampleRate = rate;
    levelScale = 0;
    momentaryWindow = (int) (0.4 * rate);
    rmsWindow = (int) (0.3 * rate);
    shortTermWindow = (int) (3.0 * rate);
    channelLayout.reset();
    if (layout != nullptr)
        channelLayout = *layout;
    channelTypes = types;

    // The meters take a whole-number rate, so the limits are checked after truncation: 44100.5
    // becomes 44100. The windows above keep using the untruncated rate. An unusable rate leaves
    // the records without meters, and their readings stay at minus infinity.
    const auto meterRate = std::trunc (rate);
    const bool rateUsable = meterRate >= minSampleRate && meterRate <= maxSampleRate;
    const auto weightedModeNow = loudnessRangeEnabled ? (weightedMode | rangeBits) : weightedMode;
    const auto unweightedModeNow = loudnessRangeEnabled ? (unweightedMode | rangeBits) : unweightedMode;
    const bool typesHeld = channelLayout.has_value() || channelTypes != nullptr;

    channelRecords.resize ((size_t) std::max (n, 0));

    for (int k = 0; k < n; ++k)
    {
        auto& record = channelRecords[(size_t) k];

        if (rateUsable)
        {
            record.weighted = EbuR128Meter::createMono ((std::uint64_t) meterRate, weightedModeNow, (unsigned) h);
            record.unweighted = EbuR128Meter::createMono ((std::uint64_t) meterRate, unweightedModeNow, (unsigned) h);

            if (record.weighted != nullptr)
            {
                // A type of 0 means unknown. Such a channel is placed at the left position so that
                // it is still measured, whereas a known type without a position becomes
                // channelUnused.
                const auto type = channelTypeAt (k);
                if (typesHeld && n == 2)
                    record.weighted->setChannel (0, channelDualMono);
                else
                    record.weighted->setChannel (0, type != 0 ? meterPositionForType (type) : channelLeft);
            }

            if (record.unweighted != nullptr)
            {
                // All channels of the unweighted meters sit at the left position, whatever their
                // type, so none drops out of the RMS.
                record.unweighted->setChannel (0, channelLeft);
                record.unweighted->setBypassWeighting (true);
            }
        }

        // Starting with a full count makes takeReadings() ask for whole windows from the first
        // block on. After setGateState() has zeroed it, the window grows with the audio instead.
        record.fillCount.fill (shortTermWindow);
        // A span of 0 makes readingSpan() fall back to the configured window.
        record.readingSpan[0] = record.readingSpan[1] = 0;
    }

    // The whole-signal meter exists only for 1 to 64 channels, the range create() accepts. With
    // more channels the per-channel records still work, and the whole-signal readings stay at
    // minus infinity.
    if (n >= 1 && n <= 64 && rateUsable)
    {
        wholeRecord.weighted = EbuR128Meter::create ((unsigned) n, (std::uint64_t) meterRate, weightedModeNow, (unsigned) h);
        wholeRecord.unweighted = EbuR128Meter::create ((unsigned) n, (std::uint64_t) meterRate, unweightedModeNow, (unsigned) h);

        if (wholeRecord.weighted != nullptr)
            for (int k = 0; k < n; ++k)
                if (const auto type = channelTypeAt (k); type != 0)
                    wholeRecord.weighted->setChannel ((unsigned) k, meterPositionForType (type));

        if (wholeRecord.unweighted != nullptr)
        {
            for (int k = 0; k < n; ++k)
                wholeRecord.unweighted->setChannel ((unsigned) k, channelLeft);
            wholeRecord.unweighted->setBypassWeighting (true);
        }
    }

    wholeRecord.fillCount.fill (shortTermWindow);
    // There is one bit for each of the ids 0 to 11, so 4095 (twelve ones) enables them all, while
    // id 10 alone gives 1024.
    metricMask = metricId == allMetrics ? 4095 : (1 << metricId);
    dirty = true;
    applyHoldWindows();

    // Blocks of up to h frames then find both buffers large enough, so processChannel() need not
    // grow them.
    if (n != 0 && h != 0)
    {
        interleaved.resize ((size_t) h * (size_t) n);
        ensureSilence (h);
    }
}

void LevelMeterBank::applyHoldWindows()
{
    // Slots 3 and 4 are the peaks. heldValue() looks back over the short-term or the RMS span, so
    // the hold must cover the longer of the two windows, and at least one frame.
    const auto w = std::max ({ rmsWindow, shortTermWindow, 1 });
    for (auto* record : { &wholeRecord })
        for (int slot : { 3, 4 })
            record->hold[(size_t) slot].setWindow (w);
    for (auto& record : channelRecords)
        for (int slot : { 3, 4 })
            record.hold[(size_t) slot].setWindow (w);
}

//==============================================================================
bool LevelMeterBank::anyPerChannelMetric() const noexcept
{
    return (metricMask & ((1 << momentary) | (1 << shortTerm) | (1 << rms) | (1 << truePeakId) | (1 << samplePeakId) | (1 << integrated))) != 0;
}

bool LevelMeterBank::anyWholeSignalMetric() const noexcept
{
    return (metricMask & ((1 << wholeMomentary) | (1 << wholeShortTerm) | (1 << wholeRms) | (1 << wholeTruePeak)
                          | (1 << wholeSamplePeak) | (1 << wholeIntegrated))) != 0;
}

// The buffer only grows and is not zeroed again, so callers must not write to it. The pointer
// lasts until a longer request reallocates the storage.
float* LevelMeterBank::ensureSilence (int n)
{
    if (n <= 0)
        return nullptr;
    if (silence.size() < (size_t) n)
        silence.resize ((size_t) n, 0.0f);
    return silence.data();
}

void LevelMeterBank::processChannelDouble (int channel, const double* samples, int count)
{
    if (count <= 0)
        return;

    if (converted.size() < (size_t) count)
        converted.resize ((size_t) count);

    // A null input stays null here, so that processChannel() replaces it with silence.
    const float* source = nullptr;
    if (samples != nullptr)
    {
        for (int i = 0; i < count; ++i)
            converted[(size_t) i] = (float) samples[i];
        source = converted.data();
    }
    processChannel (channel, source, count);
}

// The channel index is not checked and must be below the prepared channel count. Call this for
// every channel of a block, the last channel at the end. A channel left out keeps its samples of
// an earlier block in the interleaved buffer, and they would enter the whole-signal reading.
void LevelMeterBank::processChannel (int channel, const float* samples, int count)
{
    if (count < 1)
        return;

    dirty = true;
    if (samples == nullptr)
        samples = ensureSilence (count);

    // The first block after a filter change may have to design the filter, which can allocate,
    // unless applyActiveFilter() has run before it.
    if (filterPending)
        applyActiveFilter();

    auto& record = channelRecords[(size_t) channel];
    // Metrics that are no longer in the mask would otherwise go on showing their last reading.
    record.value.fill (minusInfinityF);

    if (anyPerChannelMetric())
    {
        feed (record, samples, count, false);
        takeReadings (record, count, 1, false);
    }

    if (anyWholeSignalMetric())
    {
        const auto n = channelRecords.size();
        if (interleaved.size() < (size_t) count * n)
            interleaved.resize ((size_t) count * n);

        // Frame i of this channel goes to i * n + channel: with two channels, sample 3 of channel
        // 1 lands at index 7. The position does not depend on count, so growing the buffer keeps
        // the channels already written.
        for (int i = 0; i < count; ++i)
            interleaved[(size_t) i * n + (size_t) channel] = samples[i];

        if ((size_t) channel == n - 1)
        {
            feed (wholeRecord, interleaved.data(), count, true);
            takeReadings (wholeRecord, count, (int) n, true);
        }
    }
}

void LevelMeterBank::feed (ChannelMeters& record, const float* samples, int frames, bool whole)
{
    const auto mom = whole ? wholeMomentary : momentary, st = whole ? wholeShortTerm : shortTerm;
    const auto tp = whole ? wholeTruePeak : truePeakId, sp = whole ? wholeSamplePeak : samplePeakId;
    const auto in = whole ? wholeIntegrated : integrated, r = whole ? wholeRms : rms;

    // The loudness range needs frames even when no enabled metric uses the weighted meter. With a
    // whole-signal metric on, updateLoudnessRange() reads only the whole record, so the channel
    // records need no feed for it.
    const bool rangeFeed = loudnessRangeEnabled && (whole || ! anyWholeSignalMetric());

    if (auto* m = record.weighted.get(); m != nullptr
        && (hasMetric (mom) || hasMetric (st) || hasMetric (tp) || hasMetric (sp) || hasMetric (in) || rangeFeed))
    {
        if (hasMetric (in))
            m->mode |= modeIntegrated;
        else
            m->mode &= ~integratedBit;

        // The peak bits are dropped for this one call when no peak metric is enabled, and put back
        // afterwards so that the mode is as before. With only momentary loudness enabled, 0x73
        // becomes 0x43 while the frames are added and then 0x73 again. The sample-peak bit stays
        // for true peak too, because modeTruePeak includes it.
        const auto before = m->mode;
        if (! (hasMetric (tp) || hasMetric (sp)))
            m->mode &= ~samplePeakBit;
        if (! hasMetric (tp))
            m->mode &= ~truePeakBit;

        m->addFramesFloat (samples, (size_t) frames, 1.0);
        m->mode = (m->mode & ~(samplePeakBit | truePeakBit)) | (before & (samplePeakBit | truePeakBit));
    }

    // The unweighted meter serves the RMS, and also the integrated level when levelScale is 1.
    if (auto* u = record.unweighted.get(); u != nullptr && (hasMetric (r) || (hasMetric (in) && levelScale == 1)))
    {
        if (levelScale == 1 && hasMetric (in))
            u->mode |= modeIntegrated;
        else
            u->mode &= ~integratedBit;

        u->addFramesFloat (samples, (size_t) frames, 1.0);
    }
}

void LevelMeterBank::addReading (ChannelMeters& record, int slot, float reading)
{
    const auto s = (size_t) slot;
    record.value[s] = reading;

    // Silence and failed queries show up in value but stay out of the statistics. Readings of -20,
    // minus infinity and -24 give a sum of -44 and a count of 2, so value() averages them to -22
    // with a maximum of -20.
    if (! std::isfinite (reading))
        return;

    record.sum[s] = std::isfinite (record.sum[s]) ? record.sum[s] + reading : reading;
    record.maximum[s] = std::max (record.maximum[s], reading);
    record.count[s] += 1.0f;
}

void LevelMeterBank::takeReadings (ChannelMeters& record, int count, int n, bool whole)
{
    // Integrated stands before the peaks because its restart branch clears the hold maxima; run
    // later, it would wipe out the peaks this block has just pushed.
    const int order[] = { whole ? wholeMomentary : momentary, whole ? wholeShortTerm : shortTerm,
                          whole ? wholeIntegrated : integrated, whole ? wholeRms : rms,
                          whole ? wholeTruePeak : truePeakId, whole ? wholeSamplePeak : samplePeakId };

    for (const auto id : order)
    {
        if (! hasMetric (id))
            continue;

        const auto slot = metricSlot ((unsigned) id);
        // The frames gathered for this slot before the current block, capped at the short-term
        // window; 0 marks the first block after setGateState().
        const auto f = record.fillCount[(size_t) slot];
        auto* weighted = record.weighted.get();
        auto reading = minusInfinityF;

        if (slot == 0 || slot == 1)
        {
            const auto W = slot == 0 ? momentaryWindow : shortTermWindow;
            if (weighted != nullptr)
            {
                double out = 0.0;
                int rc;
                // Until the window is full, the query covers only the frames since the restart.
                // With a window of 19200 and blocks of 512, the first reading spans 512 frames;
                // after 37 blocks f is 18944, and 18944 + 512 reaches the full window.
                if (f + count >= W)
                {
                    rc = slot == 0 ? weighted->momentaryLoudness (out, (size_t) W) : weighted->shortTermLoudness (out, (size_t) W);
                }
                else
                {
                    if (f == 0)
                        weighted->resetRunningSums();
                    rc = weighted->recentLoudness ((size_t) (f + count),
                                                   slot == 0 ? EbuR128Meter::RecentSource::momentarySums
                                                             : EbuR128Meter::RecentSource::shortTermSums, out);
                }
                rawResult = out;
                reading = rc == ebuR128Success && isFiniteValue (out) ? (float) out : minusInfinityF;
            }

            // heldValue() uses this span for its look-back, so after a restart it does not reach
            // peaks from before it.
            if (slot == 1)
                record.readingSpan[1] = std::max (1, std::min (f + count, shortTermWindow));
        }
        else if (slot == 5)
        {
            auto* meter = levelScale == 1 ? record.unweighted.get() : weighted;
            // A restart also starts the all-time peak maxima afresh, provided the block is shorter
            // than the short-term window.
            if (f + count < shortTermWindow && f == 0)
            {
                resetHoldMaxima (record);
                if (meter != nullptr)
                    meter->resetRunningSums();
            }
            reading = integratedReading (record, meter, n);
        }
        else if (slot == 2)
        {
            auto* u = record.unweighted.get();
            const auto m = std::min (rmsWindow, f + count);
            record.readingSpan[2] = std::max (1, m);

            if (u != nullptr)
            {
                if (f == 0)
                    u->resetRunningSums();

                double out = 0.0;
                if (m > 0 && u->recentLoudness ((size_t) m, EbuR128Meter::RecentSource::ring, out) == ebuR128Success && isFiniteValue (out))
                {
                    // Adding 0.691 undoes the offset of the loudness formula and leaves a plain
                    // level. For the whole signal the channel count is then divided out, turning
                    // the summed energy into the mean per channel: -20.691 from two channels
                    // becomes -20 and then about -23.01.
                    auto db = out + 0.691;
                    if (whole && n > 1)
                        db -= 20.0 * std::log10 (std::sqrt ((double) n));
                    rawResult = db;
                    reading = (float) db;
                }
            }
        }
        else
        {
            // Peaks: the largest last-call peak of the block, held for the hold window.
            double linear = 0.0;
            bool available = weighted != nullptr && weighted->channels > 0;
            if (available)
            {
                const bool isTrue = slot == 3;
                if (whole)
                    available = (isTrue ? weighted->maxPrevTruePeak (linear) : weighted->maxPrevSamplePeak (linear)) == ebuR128Success;
                else
                    available = (isTrue ? weighted->prevTruePeak (0, linear) : weighted->prevSamplePeak (0, linear)) == ebuR128Success;
            }

            // A peak of 0 has no logarithm and gives minus infinity; a linear peak of 0.5 gives
            // about -6.02 dB.
            reading = available && linear > 0.0 && isFiniteValue (linear) ? (float) (20.0 * std::log10 (linear)) : minusInfinityF;
            addReading (record, slot, reading);
            pushHeld (record, slot, count, reading);
            // Peaks come from the last call alone and need no window to fill, so their fill count
            // is not advanced.
            continue;
        }

        addReading (record, slot, reading);
        // The cap keeps the count from overflowing in a long run.
        record.fillCount[(size_t) slot] = std::min (shortTermWindow, f + count);
    }
}

// Gated loudness is recomputed only when the meter or its gating-block count has changed since the
// last call. levelScale is not part of that key, which is why setLevelScale() must invalidate the
// caches. Without a meter the cache is not used and the result is minus infinity, as it is for a
// scale other than 0 or 1.
float LevelMeterBank::integratedReading (ChannelMeters& record, EbuR128Meter* meter, int n)
{
    if (record.cacheValid && record.cacheMeter == meter && meter != nullptr
        && record.cacheChangeCount == meter->gatingBlockChangeCount())
        return record.cacheValue;

    double v = -std::numeric_limits<double>::infinity();
    const auto rc = meter != nullptr ? meter->gatedLoudness (v) : ebuR128Success;
    auto reading = minusInfinityF;

    if (rc == ebuR128Success && isFiniteValue (v))
    {
        if (levelScale == 0)
            reading = (float) v;
        else if (levelScale == 1)
            reading = (float) (v + 0.691 - (n > 1 ? 20.0 * std::log10 (std::sqrt ((double) n)) : 0.0));
    }

    record.cacheMeter = meter;
    record.cacheChangeCount = EbuR128Meter::gatingBlockChangeCount (meter);
    record.cacheValue = reading;
    record.cacheValid = true;
    return reading;
}

//==============================================================================
const LevelMeterBank::ChannelMeters& LevelMeterBank::recordFor (int channel, int metricId) const
{
    // The bounds check throws std::out_of_range for a bad channel. Whole-signal ids ignore the
    // channel altogether.
    if (isPerChannelMetric ((unsigned) metricId))
        return channelRecords.at ((size_t) channel);
    return wholeRecord;
}

float LevelMeterBank::value (int channel, int metricId, bool aggregate) const
{
    const auto& record = recordFor (channel, metricId);
    const auto slot = (size_t) metricSlot ((unsigned) metricId);

    if (! aggregate)
        return record.value[slot];

    // Peaks aggregate to their maximum, other metrics to the arithmetic mean of their finite
    // decibel or LUFS readings, which is not an energy mean.
    if (isPeakMetric ((unsigned) metricId))
        return record.maximum[slot];

    return record.count[slot] > 0.0f ? record.sum[slot] / record.count[slot] : minusInfinityF;
}

void LevelMeterBank::enableMetric (int metricId, int peakKind)
{
    if (metricId == allMetrics)
    {
        metricMask = 4095;
    }
    else
    {
        metricMask = 1 << metricId;
        // The extra peak metric belongs to the same family as metricId: id 5 with peakKind 1 sets
        // bits 5 and 8, a mask of 288.
        const bool whole = isWholeSignalMetric ((unsigned) metricId);
        if (peakKind == 1)
            metricMask |= 1 << (whole ? wholeTruePeak : truePeakId);
        else if (peakKind == 2)
            metricMask |= 1 << (whole ? wholeSamplePeak : samplePeakId);
    }
    dirty = true;
}

// Takes a single id from 0 to 11, since it is used directly as a shift; allMetrics is expanded
// only in prepare() and enableMetric().
void LevelMeterBank::addMetric (int metricId)
{
    metricMask |= 1 << metricId;
    dirty = true;
}

void LevelMeterBank::clearMetrics()
{
    metricMask = 0;
    dirty = true;
}

// Only records the choice; the meters take it over when the next block is processed.
void LevelMeterBank::setActiveFilter (int index)
{
    if (index != activeFilter)
    {
        activeFilter = index;
        filterPending = true;
    }
}

void LevelMeterBank::applyActiveFilter()
{
    if (! filterPending)
        return;

    // The unweighted meters are left out because they bypass the weighting.
    for (auto& record : channelRecords)
        if (record.weighted != nullptr)
            record.weighted->setActiveFilter (activeFilter);
    if (wholeRecord.weighted != nullptr)
        wholeRecord.weighted->setActiveFilter (activeFilter);

    filterPending = false;
}

void LevelMeterBank::setLevelScale (int scale)
{
    if (scale == levelScale)
        return;

    levelScale = scale;
    invalidateIntegratedCaches();
    dirty = true;
}

// Does its work only after new audio or a changed setting has raised the dirty flag, so repeated
// calls cost little. With no metric enabled, the last range is kept.
void LevelMeterBank::updateLoudnessRange()
{
    if (! dirty)
        return;

    if (loudnessRangeEnabled && ! channelRecords.empty())
    {
        auto meterOf = [this] (ChannelMeters& r) { return levelScale == 1 ? r.unweighted.get() : r.weighted.get(); };

        if (anyWholeSignalMetric())
        {
            double out = 0.0;
            const auto* m = meterOf (wholeRecord);
            loudnessRange = m != nullptr && m->loudnessRange (out) == ebuR128Success && isFiniteValue (out) ? (float) out : minusInfinityF;
        }
        else if (anyPerChannelMetric())
        {
            double total = 0.0;
            int n = 0;
            // Channels without a usable range are left out of the mean: ranges of 6 and 8 beside
            // one failed query give 7.
            for (auto& r : channelRecords)
            {
                double out = 0.0;
                const auto* m = meterOf (r);
                if (m != nullptr && m->loudnessRange (out) == ebuR128Success && isFiniteValue (out))
                {
                    total += out;
                    ++n;
                }
            }
            loudnessRange = n > 0 ? (float) (total / n) : minusInfinityF;
            loudnessRangeCount = 0.0f;
        }
    }

    dirty = false;
}

// Milliseconds are cut to whole frames at the prepared rate, so 400 ms at 48000 Hz are 19200
// frames. The momentary window has no part in the hold length, so only the other two setters renew
// the hold windows.
void LevelMeterBank::setMomentaryWindowMs (float ms)  { momentaryWindow = (int) (ms / 1000.0f * sampleRate); }
void LevelMeterBank::setRmsWindowMs (float ms)        { rmsWindow = (int) (ms / 1000.0f * sampleRate); applyHoldWindows(); }
void LevelMeterBank::setShortTermWindowMs (float ms)  { shortTermWindow = (int) (ms / 1000.0f * sampleRate); applyHoldWindows(); }

void LevelMeterBank::setReadingSpan (ChannelMeters& record, int slot, int n)
{
    // At least 1, because readingSpan() takes 0 as "not set".
    record.readingSpan[(size_t) slot] = std::max (n, 1);
}

int LevelMeterBank::readingSpan (const ChannelMeters& record, int slot) const noexcept
{
    if (const auto n = record.readingSpan[(size_t) slot]; n > 0)
        return n;

    switch (slot)
    {
        case 0:  return std::max (momentaryWindow, 1);
        case 1:
        case 5:  return std::max (shortTermWindow, 1);
        case 2:  return std::max (rmsWindow, 1);
        default: return 1;
    }
}

// kind picks the newest value (0), the maximum over the short-term span (1) or the RMS span (2),
// or the maximum since the last reset (3). The look-back uses the spans of slots 1 and 2, not that
// of the metric asked for.
float LevelMeterBank::heldValue (int channel, int metricId, int kind) const
{
    const auto& record = recordFor (channel, metricId);
    const auto& hold = record.hold[(size_t) metricSlot ((unsigned) metricId)];

    switch (kind)
    {
        case 0:  return hold.last;
        case 1:  return hold.maximumOver (readingSpan (record, 1));
        case 2:  return hold.maximumOver (readingSpan (record, 2));
        case 3:  return hold.maxEver;
        default: return minusInfinityF;
    }
}

float LevelMeterBank::blockLevel (int channel, int metricId) const
{
    return recordFor (channel, metricId).blockLevel[(size_t) metricSlot ((unsigned) metricId)];
}

float LevelMeterBank::readingCount (int channel, int metricId) const
{
    return recordFor (channel, metricId).count[(size_t) metricSlot ((unsigned) metricId)];
}

void LevelMeterBank::pushHeld (ChannelMeters& record, int slot, int blockLength, float v)
{
    record.hold[(size_t) slot].push (blockLength, v);
}

// Only the all-time maxima restart; the windowed values stay in the hold.
void LevelMeterBank::resetHoldMaxima (ChannelMeters& record)
{
    record.hold[3].maxEver = minusInfinityF;
    record.hold[4].maxEver = minusInfinityF;
}

void LevelMeterBank::invalidateIntegratedCache (ChannelMeters& record)
{
    record.cacheMeter = nullptr;
    record.cacheChangeCount = 0;
    record.cacheValue = minusInfinityF;
    record.cacheValid = false;
}

void LevelMeterBank::invalidateIntegratedCaches()
{
    for (auto& r : channelRecords)
        invalidateIntegratedCache (r);
    invalidateIntegratedCache (wholeRecord);
}

// Whatever the state, the fill counts go to 0, so the next block begins a new, growing window in
// every slot. The meters themselves are not touched here.
void LevelMeterBank::setGateState (std::uint8_t state)
{
    auto apply = [state] (ChannelMeters& r)
    {
        r.gateState.fill (state);
        r.fillCount.fill (0);
    };
    for (auto& r : channelRecords)
        apply (r);
    apply (wholeRecord);
}

// False for a channel whose type has no measured position, such as JUCE's LFE (type 4), and for a
// record without a meter.
bool LevelMeterBank::isChannelMeasured (int channel) const
{
    const auto& record = channelRecords.at ((size_t) channel);
    if (record.weighted == nullptr)
        return false;

    for (unsigned c = 0; c < record.weighted->channels; ++c)
        if (channelPosition (record.weighted.get(), c) != channelUnused)
            return true;
    return false;
}

int LevelMeterBank::slotUsesDecibels (int slot) const noexcept
{
    return slot == 2 ? 1 : slot == 5 ? levelScale : 0;
}

// This choice has to match the one in takeReadings(), or a slot would be read from a meter that
// was not fed for it.
EbuR128Meter* LevelMeterBank::slotMeter (ChannelMeters& record, int slot) const noexcept
{
    if (slot == 2 || (slot == 5 && levelScale == 1))
        return record.unweighted.get();
    return record.weighted.get();
}

//==============================================================================
int LevelMeterBank::channelTypeAt (int index) const
{
    // The type list takes precedence over the layout, even when the index lies outside the list; 0
    // then means unknown.
    if (channelTypes != nullptr)
        return index >= 0 && index < channelTypes->size() ? (int) (*channelTypes)[index] : 0;
    if (channelLayout.has_value())
        return (int) channelLayout->getTypeOfChannel (index);
    return 0;
}

bool LevelMeterBank::hasChannelType (int type) const
{
    if (type == 0)
        return false;
    if (channelTypes != nullptr)
        return channelTypes->contains ((juce::AudioChannelSet::ChannelType) type);
    if (channelLayout.has_value())
        return channelLayout->getChannelIndexForType ((juce::AudioChannelSet::ChannelType) type) != -1;
    return false;
}

bool LevelMeterBank::hasChannelTypes (std::initializer_list<int> types) const
{
    for (const auto t : types)
        if (t == 0 || ! hasChannelType (t))
            return false;
    return true;
}

int LevelMeterBank::meterPositionForType (int type) const
{
    // Of the paired top positions, the first applies with a full set of side and rear channels
    // or without a surround pair; the second otherwise.
    const bool firstOfPair = hasChannelTypes ({ 10, 11, 20, 21 }) || ! hasChannelTypes ({ 5, 6 });

    switch (type)
    {
        case 1:  return channelLeft;
        case 2:  return channelRight;
        case 3:  return channelCentre;
        case 5:  return channelLeftSurround;
        case 6:  return channelRightSurround;
        case 7:  return channelMpSC;
        case 8:  return channelMmSC;
        case 9:  return channelMp180;
        case 10: return channelMp090;
        case 11: return channelMm090;
        case 12: return channelTp000;
        // A layout with types 5 and 6 but without 10, 11, 20 and 21 takes the second position,
        // here channelUp030. Once all four of those are present it takes channelUp045, as it does
        // when no layout is known.
        case 13: return firstOfPair ? channelUp045 : channelUp030;
        case 14: return channelUp000;
        case 15: return firstOfPair ? channelUm045 : channelUm030;
        case 16: return firstOfPair ? channelUp135 : channelUp110;
        case 17: return channelUp180;
        case 18: return firstOfPair ? channelUm135 : channelUm110;
        case 20: return channelMp135;
        case 21: return channelMm135;
        case 22: return channelMp060;
        case 23: return channelMm060;
        case 28: return channelUp090;
        case 29: return channelUm090;
        case 62: return channelBp045;
        case 63: return channelBp000;
        case 64: return channelBm045;
        default: return channelUnused;
    }
}

int LevelMeterBank::channelPosition (const EbuR128Meter* meter, unsigned index)
{
    int position = channelUnused;
    if (meter != nullptr)
        meter->channel (index, position);
    return position;
}

// Follows the same rule as prepare(); the bank is needed because the top positions depend on its
// other channels.
void LevelMeterBank::assignChannelPosition (EbuR128Meter& meter, unsigned index, int type, bool dualMono, const LevelMeterBank& bank)
{
    if (dualMono)
        meter.setChannel (index, channelDualMono);
    else
        meter.setChannel (index, type != 0 ? bank.meterPositionForType (type) : channelLeft);
}

//==============================================================================
float LevelMeterBank::readingFromLinear (bool failed, bool lufs, bool convert)
{
    // rawResult must hold a linear amplitude here. Converting overwrites it with the level, so a
    // second converting call would take the logarithm of a level. An amplitude of 0.1 gives
    // -20.691 with lufs and -20 without.
    const auto r = rawResult;
    if (failed || ! isFiniteValue (r))
        return minusInfinityF;
    if (! convert)
        return (float) r;

    double v;
    if (lufs)
        v = 10.0 * std::log10 (r * r) - 0.691;
    else
        v = r > 0.0 ? 20.0 * std::log10 (r) : -std::numeric_limits<double>::infinity();

    rawResult = v;
    return (float) v;
}

// The same conversion as for the RMS in takeReadings(). It also writes back to rawResult, so it
// may run only once for each query.
float LevelMeterBank::decibelReading (bool failed, int n)
{
    if (failed || ! isFiniteValue (rawResult))
        return minusInfinityF;

    auto v = rawResult + 0.691;
    if (n > 1)
        v -= 20.0 * std::log10 (std::sqrt ((double) n));
    rawResult = v;
    return (float) v;
}

float LevelMeterBank::slotReading (int slot, bool failed, int n)
{
    if (slot == 2 || (slot == 5 && levelScale == 1))
        return decibelReading (failed, n);
    // As in integratedReading(), a scale other than 0 or 1 has no integrated value.
    if (slot == 5 && levelScale != 0)
        return minusInfinityF;
    return failed || ! isFiniteValue (rawResult) ? minusInfinityF : (float) rawResult;
}
