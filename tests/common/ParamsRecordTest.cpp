/*
 * Exercises the parameter record: storage of float, choice and bool slots, their ranges, defaults,
 * derived block size and change notifications. Most tests build their own record, attach a
 * Recorder where notifications matter, write through the setters and then compare stored values
 * with recorded changes. A setter limits the value to the slot's range, stores it and calls the
 * listeners only if the stored value changed. Setup writes are reported too, so tests clear the
 * recorder before the step they measure. A fresh record holds zeros; the defaults appear only
 * after a reset.
 */
#include <gtest/gtest.h>
#include <zov_common/zov_common.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();

    /** Records every notification in order. */
    struct Recorder : PluginParamsListener
    {
        // Choice and bool values are widened to float so that one list keeps the order across all
        // three kinds, with the kind letter telling them apart.
        struct Change { char kind; int slot; float oldValue; float newValue; bool quiet; };
        std::vector<Change> changes;
        int allChanged = 0;

        // The float callback receives the quiet flag second, while the other two receive it last.
        // Each stores it in the same final field.
        void floatParamChanged (int slot, bool quiet, float o, float n) override  { changes.push_back ({ 'f', slot, o, n, quiet }); }
        void choiceParamChanged (int slot, int o, int n, bool quiet) override     { changes.push_back ({ 'c', slot, (float) o, (float) n, quiet }); }
        void boolParamChanged (int slot, bool o, bool n, bool quiet) override     { changes.push_back ({ 'b', slot, (float) o, (float) n, quiet }); }
        void allParamsChanged() override                                          { ++allChanged; }
    };

    // Needed wherever a test relies on default values, because a newly built record reads zero in
    // its slots.
    PluginParams& resetRecord (PluginParams& record)
    {
        record.resetParams (true, true, true);
        return record;
    }
}

TEST (ParamsRecord, FreshRecordReadsZeroWithNoTempoAndTheMinimumBlock)
{
    PluginParams record;

    for (int i = 0; i < PluginParams::floatCount; ++i)
        ASSERT_EQ (record.getFloat (i), 0.0f);
    for (int i = 0; i < PluginParams::choiceCount; ++i)
        ASSERT_EQ (record.getChoice (i), 0);
    for (int i = 0; i < PluginParams::boolCount; ++i)
        ASSERT_FALSE (record.getBool (i));

    // The sample rate starts at its lower limit of 1, not 0, and minus infinity stands for a tempo
    // that is not known. The block size would come out as 0 from the zeroed slots, so the minimum
    // of 32 applies.
    EXPECT_EQ (record.getSampleRate(), 1.0f);
    EXPECT_EQ (record.getHostBpm(), -inf);
    EXPECT_EQ (record.getEffectiveBpm(), -inf);
    EXPECT_EQ (record.getBlockSizeSamples(), 32);
}

TEST (ParamsRecord, SlotsOutsideTheIndexSpacesAreIgnored)
{
    PluginParams record;
    Recorder recorder;
    // The listener is attached before the bad writes, to prove that they are dropped without a
    // notification as well as without a stored value.
    record.addListener (&recorder);

    for (const int slot : { -1, 207, 1000 })
    {
        record.setFloat (slot, 3.0f, false);
        record.setFloatRange (slot, 0.0f, 1.0f, 0.0f);
        float a, b, c;
        // A false result means that no range was delivered, so a, b and c are not read afterwards.
        EXPECT_FALSE (record.getFloatRange (slot, a, b, c));
        EXPECT_EQ (record.getFloat (slot), 0.0f);
    }

    record.setChoice (74, 2, false);
    record.setBool (87, true, false);
    record.setByKind (3, 0, 1.0f);
    EXPECT_EQ (record.getChoice (74), 0);
    EXPECT_FALSE (record.getBool (87));
    EXPECT_TRUE (recorder.changes.empty());
}

TEST (ParamsRecord, BlockSizeFollowsItsUnits)
{
    PluginParams record;
    resetRecord (record);
    record.setSampleRate (48000.0f);
    // The reset selects units 1, milliseconds, with a default of 200: 200 * 48 samples per
    // millisecond = 9600.
    EXPECT_EQ (record.getBlockSizeSamples(), 9600); // 200 ms

    // Units 0 takes the sample count straight from the blockSize slot, whose default is 8192. Each
    // unit has its own value, so switching units does not convert the old one.
    record.setChoice (PluginParamSlots::blockSizeUnits, 0, true);
    EXPECT_EQ (record.getBlockSizeSamples(), 8192);

    // Beats without a tempo count one beat at 128 BPM: ceil (468.75 / 4 * 48).
    record.setChoice (PluginParamSlots::blockSizeUnits, 2, true);
    EXPECT_EQ (record.getBlockSizeSamples(), 5625);

    record.setBpm (120.0f);
    // One beat at 120 BPM lasts 500 ms; divided by the default denominator 4 that is 125 ms, and
    // 125 * 48 = 6000.
    EXPECT_EQ (record.getBlockSizeSamples(), 6000);

    // The host tempo alone does not change the tempo used for beats.
    record.setHostBpm (60.0f);
    EXPECT_EQ (record.getHostBpm(), 60.0f);
    EXPECT_EQ (record.getEffectiveBpm(), 120.0f);
    // Had the host tempo of 60 been used, the result would be 1000 / 4 * 48 = 12000.
    EXPECT_EQ (record.getBlockSizeSamples(), 6000);

    record.setChoice (PluginParamSlots::blockSizeUnits, 3, true);
    record.setFloat (PluginParamSlots::blockSize, 50.0f, true);
    record.setFloat (PluginParamSlots::lookaheadMsV2, 50.0f, true);
    // The expected 1200 is 50 percent of the 2400 samples that the 50 ms look-ahead lasts at 48
    // kHz, so under units 3 the blockSize slot acts as a percentage.
    EXPECT_EQ (record.getBlockSizeSamples(), 1200);

    // Values no integer can hold fall back to the minimum.
    record.setChoice (PluginParamSlots::blockSizeUnits, 0, true);
    // 3.0e9 is finite but above the largest 32-bit int, 2147483647. The value -5 does fit an
    // integer and ends at 32 simply because it is below the minimum.
    for (const float size : { std::numeric_limits<float>::quiet_NaN(), inf, 3.0e9f, -5.0f })
    {
        record.setFloat (PluginParamSlots::blockSize, size, true);
        EXPECT_EQ (record.getBlockSizeSamples(), 32) << size;
    }
}

TEST (ParamsRecord, SampleRateNeverFallsBelowOne)
{
    PluginParams record;

    // NaN needs its own case because every ordered comparison with it is false, so a plain "less
    // than 1" check would let it through.
    for (const float rate : { 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        record.setSampleRate (rate);
        EXPECT_EQ (record.getSampleRate(), 1.0f) << rate;
    }
}

TEST (ParamsRecord, FloatSetterLimitsToTheRangeAndReportsOnlyChanges)
{
    PluginParams record;
    Recorder recorder;
    record.addListener (&recorder);
    record.setFloatRange (10, 10.0f, 0.0f, -1.0f); // reversed, negative interval

    float min, max, interval;
    ASSERT_TRUE (record.getFloatRange (10, min, max, interval));
    // Reversed bounds are swapped, not rejected, and a negative interval becomes 0.
    EXPECT_EQ (min, 0.0f);
    EXPECT_EQ (max, 10.0f);
    EXPECT_EQ (interval, 0.0f);

    // Listeners receive the value that was stored, 10, not the requested 12, together with the
    // caller's quiet flag.
    record.setFloat (10, 12.0f, true);
    ASSERT_EQ (recorder.changes.size(), 1u);
    EXPECT_EQ (recorder.changes[0].slot, 10);
    EXPECT_TRUE (recorder.changes[0].quiet);
    EXPECT_EQ (recorder.changes[0].oldValue, 0.0f);
    EXPECT_EQ (recorder.changes[0].newValue, 10.0f);

    // The request is limited to 10 again, which equals the stored value, so nothing is reported.
    record.setFloat (10, 12.0f, true);
    EXPECT_EQ (recorder.changes.size(), 1u);

    // Non-finite values are stored without limiting, and NaN always counts as a change.
    record.setFloat (10, inf, false);
    EXPECT_EQ (record.getFloat (10), inf);
    record.setFloat (10, std::numeric_limits<float>::quiet_NaN(), false);
    record.setFloat (10, std::numeric_limits<float>::quiet_NaN(), false);
    // One change came from the limited write, one from 10 to infinity, one from infinity to NaN
    // and one from NaN to NaN, since NaN never equals itself.
    EXPECT_EQ (recorder.changes.size(), 4u);
    EXPECT_TRUE (std::isnan (record.getFloat (10)));

    EXPECT_EQ (record.clampFloat (10, -3.0f), 0.0f);
    EXPECT_EQ (record.clampFloat (11, -3.0f), -3.0f); // no range
}

TEST (ParamsRecord, ChoiceAndBoolRangesLimitWrites)
{
    PluginParams record;
    record.setChoiceRange (5, 4, 1);
    EXPECT_EQ (record.clampChoice (5, 0), 1);
    EXPECT_EQ (record.clampChoice (5, 9), 4);
    EXPECT_EQ (record.clampChoice (5, 3), 3);
    // Equal bounds are a valid range that pins the slot to a single value.
    record.setChoiceRange (6, 2, 2);
    EXPECT_EQ (record.clampChoice (6, 7), 2);

    bool min, max;
    // False ranks below true, so these reversed bounds are swapped and both values stay allowed.
    record.setBoolRange (3, true, false);
    ASSERT_TRUE (record.getBoolRange (3, min, max));
    EXPECT_FALSE (min);
    EXPECT_TRUE (max);
    // While both values are allowed, getFixedBool hands back its second argument. Once the range
    // holds one value, as for slot 4 below, it returns that value and ignores the argument.
    EXPECT_TRUE (record.getFixedBool (3, true));
    EXPECT_FALSE (record.getFixedBool (3, false));

    record.setBoolRange (4, true, true);
    // Setting a range does not touch the stored value, which stays false although only true is
    // allowed. The next write applies the limit and turns the requested false into true.
    EXPECT_TRUE (record.getBool (4) == false);
    record.setBool (4, false, false);
    EXPECT_TRUE (record.getBool (4));
    EXPECT_TRUE (record.getFixedBool (4, false));
}

TEST (ParamsRecord, ResetWritesDefaultsOnceAndKeepsUnlistedSlots)
{
    PluginParams record;
    Recorder recorder;
    record.addListener (&recorder);
    record.setFloat (80, 7.0f, false);                                  // "trueGainMin": outside the full reset
    recorder.changes.clear();

    record.resetParams (true, true, true);
    EXPECT_FALSE (recorder.changes.empty());
    EXPECT_EQ (record.getFloat (PluginParamSlots::chordGain), -18.0f);
    EXPECT_EQ (record.getFloat (8), 0.04f);       // "ditherStrength"
    EXPECT_EQ (record.getFloat (159), 0.707f);    // "detectorEQMidBandQ"
    EXPECT_EQ (record.getChoice (31), 6);         // "fftWindowSize"
    EXPECT_EQ (record.getChoice (73), 3);         // "syncThresholdMode"
    EXPECT_TRUE (record.getBool (PluginParamSlots::preferDark));
    EXPECT_TRUE (record.getBool (PluginParamSlots::hostBpm)); // not the standalone application
    EXPECT_EQ (record.getFloat (80), 7.0f);
    EXPECT_EQ (record.getFloat (PluginParamSlots::blockSize), 8192.0f);
    EXPECT_EQ (record.getChoice (PluginParamSlots::blockSizeUnits), 1);

    // Every write of the reset is quiet except the snapshot switches.
    for (const auto& change : recorder.changes)
    {
        // The snapshot switches are bool slots 22 to 30. The kind is tested too, because float and
        // choice slots use the same numbers.
        const bool snapshot = change.kind == 'b' && change.slot >= 22 && change.slot <= 30;
        EXPECT_EQ (change.quiet, ! snapshot) << change.kind << change.slot;
    }

    recorder.changes.clear();
    record.resetParams (true, true, true);
    // A second reset is silent because the stored values already equal the defaults after
    // limiting. A default outside its slot's range would still pass, as it is limited the same way
    // both times.
    EXPECT_TRUE (recorder.changes.empty());
}

TEST (ParamsRecord, BlockSizeGroupResetsWithoutTheFullReset)
{
    PluginParams record;
    // Only the second flag is set, which selects the block size group. The chord gain keeps the
    // fresh record's 0 instead of its default of -18.
    PluginParams::setDefaults (record, false, true, false);
    EXPECT_EQ (record.getFloat (PluginParamSlots::blockSizeMs), 200.0f);
    EXPECT_EQ (record.getFloat (PluginParamSlots::blockSizeBeatsDen), 4.0f);
    EXPECT_EQ (record.getFloat (PluginParamSlots::chordGain), 0.0f);
}

TEST (ParamsRecord, ResetFilterKeepsTheSkippedSlot)
{
    // The same check as the built-in self-test "Common parameter reset exclusions", whose body
    // this is: the skipped "sourceR" keeps its value, "sourceG" returns to its default.
    try
    {
        PluginTest::runParameterResetExclusionsTest();
    }
    catch (const std::exception& failure)
    {
        // The self-test signals a failure by throwing, so the exception is turned into a test
        // failure that carries its message.
        FAIL() << failure.what();
    }
}

TEST (ParamsRecord, ApplyValuesReportsAgainstThePreviousRecordLatencySlotsFirst)
{
    PluginParams previous, record;
    resetRecord (previous);
    resetRecord (record);
    Recorder recorder;
    record.addListener (&recorder);

    record.applyValues (&previous, false);
    // Two records with equal values and ranges give no differences, so nothing is reported.
    EXPECT_TRUE (recorder.changes.empty());

    // Values overwritten in bulk: a non-latency slot, a latency slot and one out of its range.
    previous.setFloat (20, 3.0f, true);                        // differs in previous only
    record.setFloat (0, 4096.0f, true);                        // latency slot, reported against previous
    // The write to slot 0 has already been reported by the setter itself, and must go before
    // applyValues is measured.
    recorder.changes.clear();

    record.applyValues (&previous, true);
    ASSERT_EQ (recorder.changes.size(), 2u);
    EXPECT_EQ (recorder.changes[0].slot, 0);
    EXPECT_EQ (recorder.changes[0].oldValue, 8192.0f);
    EXPECT_EQ (recorder.changes[0].newValue, 4096.0f);
    EXPECT_EQ (recorder.changes[1].slot, 20);
    EXPECT_EQ (recorder.changes[1].oldValue, 3.0f);
    // The previous record supplies only the old value for the report. The record keeps its own
    // values, and nothing is copied across.
    EXPECT_EQ (recorder.changes[1].newValue, record.getFloat (20));

    // Without a previous record only the slots that limiting changes are reported.
    PluginParams unbounded;
    // The value must be stored before the range is set, as the setter would otherwise limit it at
    // once. Setting the range leaves -5 in place, and applyValues then brings it down to the upper
    // bound of -10.
    unbounded.setFloat (30, -5.0f, true);
    unbounded.setFloatRange (30, -20.0f, -10.0f, 0.0f);
    Recorder second;
    unbounded.addListener (&second);
    unbounded.applyValues (nullptr, false);
    ASSERT_EQ (second.changes.size(), 1u);
    EXPECT_EQ (second.changes[0].oldValue, -5.0f);
    EXPECT_EQ (second.changes[0].newValue, -10.0f);
}

TEST (ParamsRecord, SetByKindRoundsChoicesAndBools)
{
    PluginParams record;
    record.setByKind (PluginParams::slotKindFloat, 12, 2.5f);
    // Halves round away from zero: 2.5 becomes 3 and -1.5 becomes -2. Bools follow the nearest
    // whole number, so 0.4 is false and 0.6 is true. Slot 12 is written in all three kinds without
    // a clash, since each kind has its own storage.
    record.setByKind (PluginParams::slotKindChoice, 12, 2.5f);
    record.setByKind (PluginParams::slotKindChoice, 13, -1.5f);
    record.setByKind (PluginParams::slotKindBool, 12, 0.4f);
    record.setByKind (PluginParams::slotKindBool, 13, 0.6f);
    EXPECT_EQ (record.getFloat (12), 2.5f);
    EXPECT_EQ (record.getChoice (12), 3);
    EXPECT_EQ (record.getChoice (13), -2);
    EXPECT_FALSE (record.getBool (12));
    EXPECT_TRUE (record.getBool (13));
}

TEST (ParamsRecord, PanelColoursRoundTripThroughTheColourSlots)
{
    PluginParams record;
    resetRecord (record);
    const auto defaults = record.getPanelColours();
    EXPECT_EQ (defaults.source, (PanelColour { 61, 104, 130 }));
    EXPECT_EQ (defaults.output, (PanelColour { 74, 79, 84 }));

    Recorder recorder;
    record.addListener (&recorder);
    record.setPanelColours ({ { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 }, { 10, 11, 12 } }, true);
    // Four panels with three channels each fill slots 50 to 61 in ascending order. All twelve are
    // reported only because each new value differs from its default; an equal one would be
    // skipped.
    ASSERT_EQ (recorder.changes.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (recorder.changes[(size_t) i].slot, 50 + i);

    EXPECT_EQ (record.getPanelColours().target, (PanelColour { 7, 8, 9 }));

    // Truncated toward zero, low 8 bits; values no integer holds read as 0.
    record.setFloat (50, 257.9f, true);
    record.setFloat (51, std::numeric_limits<float>::quiet_NaN(), true);
    // 257.9 is cut to 257, whose low 8 bits are 1. NaN reads as 0, and the third channel keeps the
    // 3 set earlier.
    EXPECT_EQ (record.getPanelColours().source, (PanelColour { 1, 0, 3 }));
}

TEST (ParamsRecord, LatencyFlagsComeFromTheCatalogueUntilCleared)
{
    PluginParams record;
    // Latency and deferred latency are separate flags: float slot 7 has both, while choice slot 41
    // has only the first. A slot past the end, such as bool 87, has neither.
    EXPECT_TRUE (record.isFloatLatency (7) && record.isFloatLatencyDeferred (7));
    EXPECT_FALSE (record.isFloatLatency (8));
    EXPECT_TRUE (record.isChoiceLatency (41));
    EXPECT_FALSE (record.isChoiceLatencyDeferred (41));
    EXPECT_TRUE (record.isBoolLatency (2) && record.isBoolLatencyDeferred (2));
    EXPECT_FALSE (record.isBoolLatency (87));

    record.clearLatencyFlags();
    EXPECT_FALSE (record.isFloatLatency (0) || record.isChoiceLatency (0) || record.isBoolLatencyDeferred (2));
}

TEST (ParamsRecord, ListenerMayChangeTheRecordAgainInsideANotification)
{
    // A listener that snaps every write to whole numbers, as a host parameter does; its nested
    // write takes the shared listener lock a second time on the same thread.
    struct Snapper : Recorder
    {
        PluginParams* record = nullptr;

        // Left empty so that the choice writes from the second thread do not touch the changes
        // list, which is then filled by the main thread alone.
        void choiceParamChanged (int, int, int, bool) override {}

        void floatParamChanged (int slot, bool quiet, float o, float n) override
        {
            // The change is recorded before the nested write, so the outer notification comes
            // first in the list.
            Recorder::floatParamChanged (slot, quiet, o, n);
            // The recursion ends by itself: 2.4 is rounded to 2.0, which triggers one nested
            // callback, and there rounding 2.0 changes nothing and sends no further report.
            record->setFloat (slot, std::round (n), quiet);
            record->notifyAllListeners();
        }
    };

    PluginParams record;
    Snapper snapper;
    snapper.record = &record;
    record.addListener (&snapper);

    // Another thread writing at the same time must neither block nor be blocked.
    std::thread other ([&record] { for (int i = 0; i < 1000; ++i) record.setChoice (3, i % 7, false); });
    record.setFloat (9, 2.4f, false);
    // The thread uses the record by reference, so it must finish before the record goes out of
    // scope.
    other.join();

    ASSERT_EQ (snapper.changes.size(), 2u);
    EXPECT_EQ (snapper.changes[1].oldValue, 2.4f);
    EXPECT_EQ (snapper.changes[1].newValue, 2.0f);
    EXPECT_EQ (record.getFloat (9), 2.0f);
    // notifyAllListeners ran once in the outer callback and once in the nested one.
    EXPECT_EQ (snapper.allChanged, 2);
}

TEST (ParamsRecord, ThrowingListenerLeavesTheValueStoredAndTheLockFree)
{
    struct Thrower : Recorder
    {
        void boolParamChanged (int, bool, bool, bool) override  { throw std::runtime_error ("listener failed"); }
    };

    PluginParams record;
    Thrower thrower;
    record.addListener (&thrower);
    EXPECT_THROW (record.setBool (5, true, false), std::runtime_error);
    // The value is stored before the listeners are called, so a throwing listener does not undo
    // the write.
    EXPECT_TRUE (record.getBool (5));

    // The exclusive side is free again.
    Recorder late;
    // Adding a listener needs the exclusive lock. If the exception had left the shared lock held,
    // this call would not get through.
    record.addListener (&late);
    // A float write is used because Thrower throws only for bool changes and keeps the recording
    // float callback.
    record.setFloat (1, 1.0f, false);
    EXPECT_EQ (late.changes.size(), 1u);
}

TEST (ParamsRecord, ARemovedListenerHearsNothingMoreAndTheOthersStillDo)
{
    PluginParams record;
    Recorder first, second, stranger;
    record.addListener (&first);
    record.addListener (&second);
    record.addListener (&first);     // registered twice: one removal takes both out

    record.removeListener (&first);
    record.removeListener (&stranger);   // never registered: nothing happens
    // Three registrations were made; removing first takes out two of them, and the unknown
    // listener changes nothing.
    EXPECT_EQ (record.getNumListeners(), 1);

    record.setFloat (1, 1.0f, false);
    EXPECT_TRUE (first.changes.empty());
    ASSERT_EQ (second.changes.size(), 1u);
    EXPECT_EQ (second.changes[0].slot, 1);

    record.removeListener (&second);
    EXPECT_EQ (record.getNumListeners(), 0);
    // Writing with no listeners left is allowed, and the count for second stays at the one change
    // it heard while registered.
    record.setFloat (1, 2.0f, false);
    EXPECT_EQ (second.changes.size(), 1u);
}
