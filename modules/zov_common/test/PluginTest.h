#pragma once

class PluginAudioProcessor;

/**
    The base of the products' self-test classes and the common module's own self-test groups.

    The queue functions queue a group into the runner; the bodies take no argument and fail by
    throwing through PluginTests::expect, with a message that begins with "expected " (the
    parameter coverage lists are the exception: they name every offending slot). Each body builds
    its own objects, so the posted ones run beside other tests on any worker.

    Groups, in the order queueAllTests queues them:
      "SQLite" :: "SQLite test" (immediate: runs at once on the queueing thread, never filtered);
      "ZOV Common" :: the two parameter tests, the processor state test, the three DSP tests and
      the update feed test (posted).
*/
class PluginTest
{
public:
    static constexpr const char* commonSuite = "ZOV Common";

    static void queueAllTests (PluginTests* runner);

    static void queueSQLiteTests (PluginTests* runner);
    static void queueParameterTests (PluginTests* runner);
    static void queueAudioProcessorStateTests (PluginTests* runner);
    static void queueDSPTests (PluginTests* runner);
    static void queueUpdateTests (PluginTests* runner);

    //==========================================================================
    /** SQLite's C interface: an in-memory database, a table, a row and its text read back. */
    static void runSQLiteTest();
    /** The update feed parser keeps complete entries, skips malformed ones and fails on broken
        documents. Makes no network request. */
    static void runUpdateFeedParsingTest();

    /** A reset with an exclusion predicate keeps the excluded slot and resets the others. */
    static void runParameterResetExclusionsTest();
    /** runRegisteredParameterResetCoverage on a fresh common processor. */
    static void runParameterResetCoverageTest();
    /** Every host parameter of a fresh common processor survives a state round trip in memory
        and through a state file in the temporary folder (deleted again). */
    static void runAudioProcessorStateTest();

    /** Sliding maximum, minimum and window sum against direct calculation on random data. */
    static void runRunningStatisticsTest();
    /** Snapshots of the analysis windows hold the latest samples, aligned, and stay unchanged;
        each is given back to its pool, which then hands every one of them out again. */
    static void runWindowPoolTest();
    /** Constant and ramped crossfades reach their ratios sample by sample. */
    static void runRampCrossfadeTest();

    //==========================================================================
    /** The exclusion predicate of the exclusions test: float slot 50 only. */
    static bool isResetExclusionProbeSlot (int kind, int index);

    /** Every host parameter the processor registers mirrors its record range, is clamped at both
        ends, and is set back to its default, with a notification, by a full reset. The processor
        must be fresh: its values are changed. */
    static void runRegisteredParameterResetCoverage (PluginAudioProcessor& processor);
};
