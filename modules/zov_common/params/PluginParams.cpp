/*
 * Keeps the parameter values of a plug-in in arrays of atomics and turns writes into listener
 * calls. A write is limited to the slot's range, compared with a reference value, stored and then
 * announced; a write that makes no difference ends at the comparison. Resets and panel colours go
 * through the same setters, so they obey ranges and reach listeners like single edits. Setting a
 * range leaves the stored value alone; applyValues is the step that brings stored values into
 * their ranges and announces the differences. The sample rate and tempo sit outside this path:
 * they are stored without a notification and are read when the block size is worked out.
 */
#include "PluginParams.h"

#include <cmath>

namespace
{
    // A NaN on either side counts as a change, so writing NaN always notifies.
    bool floatsEqual (float a, float b) noexcept
    {
        // Equality is built from two "less than" tests, so 0.0 equals -0.0 and an infinity equals
        // itself. The NaN tests are needed because both comparisons are false for a NaN, which
        // would otherwise pass as equal to anything.
        return ! (a < b) && ! (b < a) && ! std::isnan (a) && ! std::isnan (b);
    }

    constexpr auto relaxed = std::memory_order_relaxed;

    // Listeners may write the record again inside a notification (a host parameter snapping the
    // value echoes it back). A value that never settles (NaN never equals itself) would echo for
    // ever; past this depth on one thread a write is stored but not notified.
    constexpr int maximumNotificationDepth = 4;
    // One counter per thread, shared by float, choice and bool notifications and by all records
    // the thread writes to. A chain that hops between kinds or records therefore still reaches the
    // limit.
    thread_local int notificationDepth = 0;

    struct NotificationDepth
    {
        // Counting in the constructor and destructor keeps the depth balanced on every way out of
        // a notification, including an exception thrown by a listener.
        NotificationDepth() noexcept  { ++notificationDepth; }
        ~NotificationDepth()          { --notificationDepth; }
        // Asked before the guard object exists, so depths 0 to 3 go ahead and the fifth nested
        // level is refused.
        static bool exhausted() noexcept { return notificationDepth >= maximumNotificationDepth; }
    };

    template <typename Value, std::size_t N>
    void zeroAll (std::array<std::atomic<Value>, N>& values)
    {
        // The value arrays have no initialisers in the class, and before C++20 a
        // default-constructed atomic holds no defined value. Each element therefore needs an
        // explicit store before its first read.
        for (auto& v : values)
            v.store (Value {}, relaxed);
    }

    // The test runs on the signed number, before the cast to size_t used for indexing; a slot of
    // -1 would otherwise become a huge index.
    bool inRange (int slot, int count) noexcept  { return slot >= 0 && slot < count; }

    // 60000 ms divided by 128 beats gives 468.75 ms. It stands in for the beat length while the
    // tempo is not finite.
    constexpr float oneBeatAt128BpmMs = 468.75f;
    constexpr double exactIntegerLimit = 8388608.0; // 2^23: floats above have no fraction
    // Both the smallest block size handed out and the answer when the computed size does not fit
    // an int.
    constexpr int minimumBlockSize = 32;
}

PluginParams::PluginParams()
{
    zeroAll (floatValues);
    zeroAll (choiceValues);
    zeroAll (boolValues);
    // Minus infinity marks the tempo as not known yet. getBlockSizeSamples tests for a finite
    // tempo and uses the fixed beat length until setBpm has supplied one.
    hostBpm.store (-std::numeric_limits<float>::infinity(), relaxed);
    effectiveBpm.store (-std::numeric_limits<float>::infinity(), relaxed);

    for (int i = 0; i < floatCount; ++i)
    {
        // These flags later decide which pass of applyValues handles a slot, so they are filled
        // before the record can be used.
        floatLatency[(size_t) i] = PluginParamsCatalogue::startsWithFloatLatency (i);
        floatLatencyDeferred[(size_t) i] = PluginParamsCatalogue::startsWithFloatLatencyDeferred (i);
    }

    for (int i = 0; i < choiceCount; ++i)
    {
        choiceLatency[(size_t) i] = PluginParamsCatalogue::startsWithChoiceLatency (i);
        choiceLatencyDeferred[(size_t) i] = PluginParamsCatalogue::startsWithChoiceLatencyDeferred (i);
    }

    for (int i = 0; i < boolCount; ++i)
    {
        boolLatency[(size_t) i] = PluginParamsCatalogue::startsWithBoolLatency (i);
        boolLatencyDeferred[(size_t) i] = PluginParamsCatalogue::startsWithBoolLatencyDeferred (i);
    }
}

PluginParams::~PluginParams() = default;

//==============================================================================
void PluginParams::resetParams (bool resetAll, bool resetBlockSize, bool quiet)
{
    setDefaults (*this, resetAll, resetBlockSize, quiet);
}

void PluginParams::setDefaults (PluginParams& record, bool resetAll, bool resetBlockSize, bool quiet,
                                SkipSlot skipSlot)
{
    // A null filter skips nothing. The filter receives the reset kind codes, where float is 1 and
    // choice is 0; the slot kind codes of setByKind have these two the other way round, so the
    // enumerations must not be mixed.
    const auto skip = [skipSlot] (int kind, int slot) { return skipSlot != nullptr && skipSlot (kind, slot); };

    if (resetAll)
    {
        for (int i = 0; i < floatCount; ++i)
        {
            const auto& row = PluginParamsCatalogue::floatRow (i);

            // The default goes through the setter, so a range already set on the slot limits it,
            // and a slot that already holds its default causes no notification.
            if (row.writtenByFullReset && ! skip (resetKindFloat, i))
                record.setFloat (i, row.defaultValue, quiet);
        }

        for (int i = 0; i < choiceCount; ++i)
        {
            const auto& row = PluginParamsCatalogue::choiceRow (i);

            if (row.writtenByFullReset && ! skip (resetKindChoice, i))
                record.setChoice (i, row.defaultValue, quiet);
        }

        for (int i = 0; i < boolCount; ++i)
        {
            const auto& row = PluginParamsCatalogue::boolRow (i);

            if (! row.writtenByFullReset || skip (resetKindBool, i))
                continue;

            auto value = row.defaultValue;

            // Inside a host the host's tempo is the natural source; the application has none.
            if (i == PluginParamSlots::hostBpm)
                value = ! juce::JUCEApplicationBase::isStandaloneApp();

            // The visualisers' snapshot switches always reach the interface, even in a quiet reset.
            const bool snapshot = i >= PluginParamSlots::firstSnapshot && i <= PluginParamSlots::lastSnapshot;
            record.setBool (i, value, snapshot ? false : quiet);
        }
    }

    // This group is written whether or not its rows belong to the full reset. When both flags are
    // given, a slot already reset above compares equal here and is not announced twice, unless a
    // listener changed it in between.
    if (resetBlockSize)
    {
        using namespace PluginParamSlots;

        for (const auto slot : { blockSize, blockSizeMs, blockSizeBeatsNum, blockSizeBeatsDen })
            if (! skip (resetKindFloat, slot))
                record.setFloat (slot, PluginParamsCatalogue::floatRow (slot).defaultValue, quiet);

        if (! skip (resetKindChoice, blockSizeUnits))
            record.setChoice (blockSizeUnits, PluginParamsCatalogue::choiceRow (blockSizeUnits).defaultValue, quiet);
    }
}

void PluginParams::applyValues (const PluginParams* previous, bool quiet)
{
    // Latency-relevant slots first, so listeners can settle the latency before anything else.
    for (const bool latencyPass : { true, false })
    {
        for (int i = 0; i < floatCount; ++i)
            if (floatLatency[(size_t) i] == latencyPass)
                applyFloat (i, previous, quiet);

        // Choices and bools are written back with their own current value. Without a previous
        // record, a notification follows only if the range changes that value; with one, the
        // comparison is made against the previous record instead.
        for (int i = 0; i < choiceCount; ++i)
            if (choiceLatency[(size_t) i] == latencyPass)
                setChoice (i, getChoice (i), quiet, previous);

        for (int i = 0; i < boolCount; ++i)
            if (boolLatency[(size_t) i] == latencyPass)
                setBool (i, getBool (i), quiet, previous);
    }
}

// Does for one float slot what setFloat does, but loads the value once, so that the limited value
// and the reference come from the same read even if another thread writes meanwhile. The slot is
// not checked; applyValues passes valid ones.
void PluginParams::applyFloat (int slot, const PluginParams* previous, bool quiet)
{
    const auto current = floatValues[(size_t) slot].load (relaxed);
    const auto limited = limitFloat (slot, current);
    const auto reference = previous != nullptr ? previous->getFloat (slot) : current;

    if (floatsEqual (reference, limited))
        return;

    floatValues[(size_t) slot].store (limited, relaxed);
    notifyFloat (slot, quiet, reference, limited);
}

// Tells listeners that anything may have changed, without naming slots or values. It does not
// count towards the notification depth, so a setter called from allParamsChanged starts at the
// depth the thread already had.
void PluginParams::notifyAllListeners()
{
    PluginReaderWriterLock::SharedScope lock (listenerLock);

    for (auto* listener : listeners)
        listener->allParamsChanged();
}

// Converts the block size from the unit chosen in blockSizeUnits into samples: 1 is milliseconds,
// 2 a fraction of beats, 3 a percentage of the lookahead, and any other value a plain sample
// count. The result is rounded up and is at least 32.
int PluginParams::getBlockSizeSamples() const
{
    using namespace PluginParamSlots;

    const double tempo = getEffectiveBpm();
    const double samplesPerMs = getSampleRate() / 1000.0;
    double t = 0.0;

    switch (getChoice (blockSizeUnits))
    {
        case 1:
            t = (double) getFloat (blockSizeMs) * samplesPerMs;
            break;

        case 2:
        {
            // At 120 BPM a beat lasts 500 ms, so 1/4 beat is 125 ms, or 6000 samples at 48 kHz.
            // With no finite tempo the same setting gives 468.75 / 4 = 117.1875 ms, or 5625
            // samples.
            const double beatMs = std::isfinite (tempo) ? 60000.0 / tempo : (double) oneBeatAt128BpmMs;
            t = (double) getFloat (blockSizeBeatsNum) * (beatMs / (double) getFloat (blockSizeBeatsDen)) * samplesPerMs;
            break;
        }

        case 3:
            // The block size slot is read as a percentage here: 50 with a lookahead of 20 ms gives
            // 10 ms, or 480 samples at 48 kHz. The absolute value makes the sign irrelevant.
            t = std::abs ((double) getFloat (blockSize) * 0.01 * (double) getLookaheadMs()) * samplesPerMs;
            break;

        default:
            t = getFloat (blockSize);
            break;
    }

    // Rounding up keeps the block from being shorter than the requested time: 100.2 samples become
    // 101.
    if (std::abs (t) < exactIntegerLimit)
        t = std::ceil (t);

    // Converting a NaN, an infinity or a number beyond the int range would be undefined. A tempo
    // of 0, for example, makes the beat infinitely long and ends here with 32.
    if (! std::isfinite (t) || std::abs (t) >= 2147483648.0)
        return minimumBlockSize;

    return std::max (minimumBlockSize, (int) t);
}

bool PluginParams::getPreferDark() const           { return getBool (PluginParamSlots::preferDark); }
void PluginParams::setPreferDark (bool dark)       { setBool (PluginParamSlots::preferDark, dark, false); }
float PluginParams::getSampleRate() const          { return sampleRate.load (relaxed); }
float PluginParams::getHostBpm() const             { return hostBpm.load (relaxed); }
// Leaves the effective tempo as it was, so this call alone does not alter the block size; setBpm
// changes both.
void PluginParams::setHostBpm (float bpm)          { hostBpm.store (bpm, relaxed); }
float PluginParams::getEffectiveBpm() const        { return effectiveBpm.load (relaxed); }
float PluginParams::getLookaheadMs() const         { return getFloat (PluginParamSlots::lookaheadMsV2); }

void PluginParams::setSampleRate (float rate)
{
    // NaN needs its own test because std::max (NaN, 1.0f) returns the NaN. The lower limit of 1
    // also keeps zero and negative rates out of the conversions.
    sampleRate.store (std::isnan (rate) ? 1.0f : std::max (rate, 1.0f), relaxed);
}

void PluginParams::setBpm (float bpm)
{
    hostBpm.store (bpm, relaxed);
    effectiveBpm.store (bpm, relaxed);
}

//==============================================================================
float PluginParams::getFloat (int slot) const noexcept
{
    return inRange (slot, floatCount) ? floatValues[(size_t) slot].load (relaxed) : 0.0f;
}

int PluginParams::getChoice (int slot) const noexcept
{
    return inRange (slot, choiceCount) ? (int) choiceValues[(size_t) slot].load (relaxed) : 0;
}

bool PluginParams::getBool (int slot) const noexcept
{
    return inRange (slot, boolCount) && boolValues[(size_t) slot].load (relaxed) != 0;
}

// Expects a valid slot, since the index is not checked here; setFloat and clampFloat test it
// first. NaN and infinities pass through unlimited, and the range's interval plays no part, so
// values are not snapped to steps.
float PluginParams::limitFloat (int slot, float value) const noexcept
{
    const auto& range = floatRanges[(size_t) slot];

    if (! std::isfinite (value) || ! range.present)
        return value;

    // A range whose ends are equal pins the slot to that one value. With a range of 0 to 10, -3
    // gives 0 and 12 gives 10.
    if (range.max <= range.min || value < range.min)
        return range.min;

    return value > range.max ? range.max : value;
}

void PluginParams::setFloat (int slot, float value, bool quiet, const PluginParams* previous)
{
    if (! inRange (slot, floatCount))
        return;

    // Limiting comes before comparing, so pushing against the end of a range stays silent: with a
    // range of 0 to 1 and a current value of 1, writing 5 is limited to 1 and nothing is
    // announced.
    const auto limited = limitFloat (slot, value);
    const auto reference = previous != nullptr ? previous->getFloat (slot) : getFloat (slot);

    if (floatsEqual (reference, limited))
        return;

    // Stored before the listeners are told, so one that reads the record back sees the new value.
    // An echo of that same value then compares equal and ends the chain.
    floatValues[(size_t) slot].store (limited, relaxed);
    notifyFloat (slot, quiet, reference, limited);
}

void PluginParams::setChoice (int slot, int value, bool quiet, const PluginParams* previous)
{
    if (! inRange (slot, choiceCount))
        return;

    const auto limited = clampChoice (slot, value);
    const auto reference = previous != nullptr ? previous->getChoice (slot) : getChoice (slot);

    if (reference == limited)
        return;

    choiceValues[(size_t) slot].store (limited, relaxed);
    notifyChoice (slot, reference, limited, quiet);
}

void PluginParams::setBool (int slot, bool value, bool quiet, const PluginParams* previous)
{
    if (! inRange (slot, boolCount))
        return;

    const auto& range = boolRanges[(size_t) slot];

    // Equal ends mean the bool is fixed, and the requested value is replaced by the permitted one.
    // A range from false to true restricts nothing.
    if (range.present && range.min == range.max)
        value = range.min;

    const auto reference = previous != nullptr ? previous->getBool (slot) : getBool (slot);

    if (reference == value)
        return;

    boolValues[(size_t) slot].store (value ? 1 : 0, relaxed);
    notifyBool (slot, reference, value, quiet);
}

void PluginParams::setByKind (int kind, int slot, float value)
{
    // The rounding decides what a bool becomes: 0.4 rounds to 0 and gives false, 0.5 rounds to 1
    // and gives true.
    const auto nearest = [value] { return (int) std::round (value); };

    switch (kind)
    {
        case slotKindFloat:  setFloat (slot, value, false); break;
        case slotKindChoice: setChoice (slot, nearest(), false); break;
        case slotKindBool:   setBool (slot, nearest() != 0, false); break;
        default: break;
    }
}

// The quiet flag comes second here but last in notifyChoice and notifyBool, matching the listener
// methods. Bools and numbers convert into each other silently, so swapped arguments would still
// compile.
void PluginParams::notifyFloat (int slot, bool quiet, float oldValue, float newValue)
{
    if (NotificationDepth::exhausted())
        return;

    const NotificationDepth depth;
    // A listener that writes to the record comes back here on the same thread and takes the lock
    // again, so it must allow nested shared holds.
    PluginReaderWriterLock::SharedScope lock (listenerLock);

    // A nested write is reported to all listeners before the outer loop moves on. If the first
    // listener answers a change from 4 to 5 by writing 6, the second hears 5 to 6 first and 4 to 5
    // afterwards, while the record holds 6.
    for (auto* listener : listeners)
        listener->floatParamChanged (slot, quiet, oldValue, newValue);
}

void PluginParams::notifyChoice (int slot, int oldValue, int newValue, bool quiet)
{
    if (NotificationDepth::exhausted())
        return;

    const NotificationDepth depth;
    PluginReaderWriterLock::SharedScope lock (listenerLock);

    for (auto* listener : listeners)
        listener->choiceParamChanged (slot, oldValue, newValue, quiet);
}

void PluginParams::notifyBool (int slot, bool oldValue, bool newValue, bool quiet)
{
    if (NotificationDepth::exhausted())
        return;

    const NotificationDepth depth;
    PluginReaderWriterLock::SharedScope lock (listenerLock);

    for (auto* listener : listeners)
        listener->boolParamChanged (slot, oldValue, newValue, quiet);
}

//==============================================================================
void PluginParams::setFloatRange (int slot, float a, float b, float interval)
{
    // The ends may come in either order, and an interval that is not positive is kept as 0. The
    // stored value is not limited at this point; that happens at the next write or in applyValues.
    if (inRange (slot, floatCount))
        floatRanges[(size_t) slot] = { std::min (a, b), std::max (a, b), interval > 0.0f ? interval : 0.0f, true };
}

bool PluginParams::getFloatRange (int slot, float& min, float& max, float& interval) const
{
    // On false the three outputs are left untouched, so callers must test the result before using
    // them.
    if (! inRange (slot, floatCount) || ! floatRanges[(size_t) slot].present)
        return false;

    const auto& range = floatRanges[(size_t) slot];
    min = range.min;
    max = range.max;
    interval = range.interval;
    return true;
}

float PluginParams::clampFloat (int slot, float value) const
{
    return inRange (slot, floatCount) ? limitFloat (slot, value) : value;
}

void PluginParams::setChoiceRange (int slot, int a, int b)
{
    if (inRange (slot, choiceCount))
        choiceRanges[(size_t) slot] = { std::min (a, b), std::max (a, b), true };
}

bool PluginParams::getChoiceRange (int slot, int& min, int& max) const
{
    if (! inRange (slot, choiceCount) || ! choiceRanges[(size_t) slot].present)
        return false;

    min = choiceRanges[(size_t) slot].min;
    max = choiceRanges[(size_t) slot].max;
    return true;
}

int PluginParams::clampChoice (int slot, int value) const
{
    if (! inRange (slot, choiceCount) || ! choiceRanges[(size_t) slot].present)
        return value;

    const auto& range = choiceRanges[(size_t) slot];

    // Covers values below the range and also a range with a single permitted option, where any
    // value gives that option. With a range of 0 to 3, -1 gives 0 and 7 gives 3.
    if (value < range.min || range.max <= range.min)
        return range.min;

    return std::min (value, range.max);
}

void PluginParams::setBoolRange (int slot, bool a, bool b)
{
    if (! inRange (slot, boolCount))
        return;

    // Ends given as true and false are put in order, giving the unrestricted range. Equal ends are
    // kept and fix the slot: true and true make setBool store true whatever is asked.
    boolRanges[(size_t) slot] = (b < a) ? BoolRange { false, true, true } : BoolRange { a, b, true };
}

bool PluginParams::getBoolRange (int slot, bool& min, bool& max) const
{
    if (! inRange (slot, boolCount) || ! boolRanges[(size_t) slot].present)
        return false;

    min = boolRanges[(size_t) slot].min;
    max = boolRanges[(size_t) slot].max;
    return true;
}

// Answers from the range alone and does not look at the stored value, so the result holds even
// before the slot has been written. The fallback is returned for a slot with no range, with both
// values permitted, or outside the bool slots.
bool PluginParams::getFixedBool (int slot, bool fallback) const
{
    bool min = false, max = false;
    return (getBoolRange (slot, min, max) && min == max) ? min : fallback;
}

//==============================================================================
bool PluginParams::isFloatLatency (int slot) const noexcept          { return inRange (slot, floatCount) && floatLatency[(size_t) slot]; }
bool PluginParams::isChoiceLatency (int slot) const noexcept         { return inRange (slot, choiceCount) && choiceLatency[(size_t) slot]; }
bool PluginParams::isBoolLatency (int slot) const noexcept           { return inRange (slot, boolCount) && boolLatency[(size_t) slot]; }
bool PluginParams::isFloatLatencyDeferred (int slot) const noexcept  { return inRange (slot, floatCount) && floatLatencyDeferred[(size_t) slot]; }
bool PluginParams::isChoiceLatencyDeferred (int slot) const noexcept { return inRange (slot, choiceCount) && choiceLatencyDeferred[(size_t) slot]; }
bool PluginParams::isBoolLatencyDeferred (int slot) const noexcept   { return inRange (slot, boolCount) && boolLatencyDeferred[(size_t) slot]; }

// Afterwards applyValues finds nothing for its first pass and handles all slots in the second:
// floats, then choices, then bools.
void PluginParams::clearLatencyFlags() noexcept
{
    floatLatency.fill (false);
    floatLatencyDeferred.fill (false);
    choiceLatency.fill (false);
    choiceLatencyDeferred.fill (false);
    boolLatency.fill (false);
    boolLatencyDeferred.fill (false);
}

//==============================================================================
PanelColours PluginParams::getPanelColours() const
{
    const auto component = [this] (int slot) -> std::uint8_t
    {
        const auto value = getFloat (slot);

        // Truncated toward zero; the low 8 bits are the component. Values no integer can hold
        // give 0 rather than an undefined conversion.
        if (! std::isfinite (value) || std::abs (value) >= 2147483648.0f)
            return 0;

        // Going through an unsigned type makes the low byte well defined for negative numbers too:
        // 300.7 becomes 300 and gives 44, and -1 gives 255.
        return (std::uint8_t) ((std::uint32_t) (std::int32_t) value & 0xffu);
    };

    const auto colour = [&component] (int first) -> PanelColour
    {
        return { component (first), component (first + 1), component (first + 2) };
    };

    // The four colours occupy twelve consecutive float slots, three for each colour in the order
    // red, green, blue. The order source, normal, target, output must match setPanelColours, or
    // saved colours would come back swapped.
    const auto first = PluginParamSlots::firstPanelColour;
    return { colour (first), colour (first + 3), colour (first + 6), colour (first + 9) };
}

void PluginParams::setPanelColours (const PanelColours& colours, bool quiet)
{
    int slot = PluginParamSlots::firstPanelColour;

    for (const auto* colour : { &colours.source, &colours.normal, &colours.target, &colours.output })
        for (const auto component : { colour->red, colour->green, colour->blue })
            setFloat (slot++, (float) component, quiet);
}

//==============================================================================
void PluginParams::addListener (PluginParamsListener* listener)
{
    PluginReaderWriterLock::ExclusiveScope lock (listenerLock);
    // The record keeps the bare pointer and does not own the listener. Duplicates are not
    // filtered: a listener added twice is called twice for each change.
    listeners.push_back (listener);
}

void PluginParams::removeListener (PluginParamsListener* listener)
{
    PluginReaderWriterLock::ExclusiveScope lock (listenerLock);
    // The remaining listeners keep their relative order, which is the order in which they are
    // notified.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

int PluginParams::getNumListeners() const
{
    PluginReaderWriterLock::SharedScope lock (listenerLock);
    return (int) listeners.size();
}

//==============================================================================
const char* PluginParams::getParamId (int slot) noexcept           { return PluginParamsCatalogue::floatRow (slot).id; }
const char* PluginParams::getParamName (int slot) noexcept         { return PluginParamsCatalogue::floatRow (slot).name; }
const char* PluginParams::getChoiceParamId (int slot) noexcept     { return PluginParamsCatalogue::choiceRow (slot).id; }
const char* PluginParams::getChoiceParamName (int slot) noexcept   { return PluginParamsCatalogue::choiceRow (slot).name; }
const char* PluginParams::getChoiceParamDescription (int slot) noexcept { return PluginParamsCatalogue::choiceRow (slot).description; }
const char* PluginParams::getBoolParamId (int slot) noexcept       { return PluginParamsCatalogue::boolRow (slot).id; }
const char* PluginParams::getBoolParamName (int slot) noexcept     { return PluginParamsCatalogue::boolRow (slot).name; }
const char* PluginParams::getBoolParamLabel (int slot) noexcept    { return PluginParamsCatalogue::boolRow (slot).label; }
const char* PluginParams::getBoolParamDescription (int slot) noexcept { return PluginParamsCatalogue::boolRow (slot).description; }

// Unlike the other lookups, the float label and description of an unknown slot are empty.
const char* PluginParams::getParamLabel (int slot) noexcept
{
    // The range test comes before the catalogue is asked, so an unknown slot gives an empty text
    // and not whatever row the catalogue would choose.
    return inRange (slot, floatCount) ? PluginParamsCatalogue::floatRow (slot).label : "";
}

const char* PluginParams::getParamDescription (int slot) noexcept
{
    return inRange (slot, floatCount) ? PluginParamsCatalogue::floatRow (slot).description : "";
}

const char* PluginParams::getIdForKind (int kind, int slot) noexcept
{
    switch (kind)
    {
        case slotKindFloat:  return getParamId (slot);
        case slotKindChoice: return getChoiceParamId (slot);
        case slotKindBool:   return getBoolParamId (slot);
        default:             return "";
    }
}
