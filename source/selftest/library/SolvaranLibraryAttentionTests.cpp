/*
 * Checks the status text a track shows when something needs attention, and the timing of re-checks
 * for unavailable files. The first test changes one Track step by step, so each expected text
 * depends on the fields set before it. The second passes clock values in milliseconds to a
 * RetrySchedule, so it covers minutes of delay without waiting. In both tests the order of steps
 * matters, because later checks build on earlier state.
 */
#include "selftest/SolvaranTest.h"

#include "library/coordinator/SolvaranRetrySchedule.h"

using Availability = SolvaranLibrary::Track::Availability;

void SolvaranTest::runAttentionDescriptionsTest()
{
    SolvaranLibrary::Track track;
    PluginTests::expect (track.statusText (Availability::available) == "Key and BPM not detected",
                         "expected absent analysis results to identify both missing fields");

    // From here on fields are added to or cleared from the same track, so moving a step changes
    // the expected text of the checks after it.
    track.keycode = "08B";
    PluginTests::expect (track.statusText (Availability::available) == "BPM not detected",
                         "expected a missing BPM to be identified independently");

    // A separate object keeps the beatless case from disturbing the fields built up on track. The
    // second argument of isEligible says whether a BPM is required.
    SolvaranLibrary::Track beatless;
    beatless.startKey = "C ionian";
    beatless.durationSeconds = 300.0;
    PluginTests::expect (beatless.isEligible (Availability::unknown, false) && ! beatless.isEligible (Availability::unknown, true),
                         "expected a beatless track to become Mix-eligible only when BPM is not required, including while availability is checked");

    track.bpm = 128.0;
    PluginTests::expect (track.statusText (Availability::available).isEmpty(),
                         "expected a detected key and BPM not to need attention");

    // The BPM of 128 stays set, so the key is the only field left to report.
    track.keycode.clear();
    PluginTests::expect (track.statusText (Availability::available) == "Key not detected",
                         "expected a missing key to be identified independently");

    // The main keycode is still empty here, so the starting keycode alone has to satisfy the key
    // rule.
    track.startKeycode = "08B";
    PluginTests::expect (track.statusText (Availability::available).isEmpty(),
                         "expected a detected starting keycode to satisfy the existing ready-track rule");

    track.error = "unsupported format";
    PluginTests::expect (track.statusText (Availability::available) == "Analysis failed: unsupported format",
                         "expected an analysis failure to take precedence over detected fields");
    // The error text is still set, which proves the order of precedence: unavailable file first,
    // then analysis error, then undetected fields.
    PluginTests::expect (track.statusText (Availability::unavailable) == "File unavailable",
                         "expected an unavailable file to take precedence over its stored analysis state");

    // Picking a name that does not exist yet means the recursive delete at the end removes only
    // what this test created.
    const auto folder = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("unit-tests-solvaran-availability", {}, false);
    const auto available = folder.getChildFile ("available.wav");
    const auto unavailable = folder.getChildFile ("unavailable.wav");
    PluginTests::expect (folder.createDirectory().wasOk() && available.create().wasOk(),
                         "expected the availability fixture to be created");
    PluginTests::expect (available.existsAsFile(), "expected an existing file to be available");
    PluginTests::expect (! unavailable.existsAsFile(), "expected a missing file to be file-unavailable");
    folder.deleteRecursively (false);
}

void SolvaranTest::runAvailabilityRecheckScheduleTest()
{
    // One billion milliseconds is about eleven and a half days, far beyond the longest delay, so
    // not being due by then stands for having no re-check planned.
    constexpr double farFuture = 1000000000.0;
    const juce::StringArray threePaths { "first.wav", "second.wav", "third.wav" };
    const juce::StringArray fourPaths { "first.wav", "second.wav", "third.wav", "fourth.wav" };

    RetrySchedule schedule;
    schedule.scheduleNext ({}, 1000.0);
    PluginTests::expect (! schedule.isDue (1000.0 + farFuture),
                         "expected a fully available Library not to schedule re-checks");

    // The first delay is 2000 ms: scheduled at 1000, the re-check is due at exactly 3000 and not
    // at 2999.
    schedule.scheduleNext (threePaths, 1000.0);
    PluginTests::expect (! schedule.isDue (2999.0) && schedule.isDue (3000.0),
                         "expected the first re-check once, after the first delay");

    // Each re-check is reported at the time the previous one came due.
    double now = 3000.0;

    for (const double delay : { 5000.0, 15000.0, 30000.0, 60000.0 })
    {
        // Passing the same paths again moves on to the next delay. Starting from 3000, the due
        // times are 8000, 23000, 53000 and 113000.
        schedule.scheduleNext (threePaths, now);
        PluginTests::expect (! schedule.isDue (now + delay - 1.0) && schedule.isDue (now + delay),
                             "expected each later re-check after its own delay");
        now += delay;
    }

    // Past the last delay the re-checks go on at its pace while the tracks stay unavailable, or
    // stop where a re-check reads the whole library again.
    for (int look = 0; look < 3; ++look)
    {
        // The last delay of 60000 ms repeats, giving due times of 173000, 233000 and 293000.
        schedule.scheduleNext (threePaths, now);
        PluginTests::expect (! schedule.isDue (now + 59999.0) && schedule.isDue (now + 60000.0),
                             "expected re-checks to go on every minute while the same tracks stay unavailable");
        now += 60000.0;
    }

    // Working on a copy leaves the original schedule at its last delay for the restart check
    // below.
    auto costly = schedule;
    costly.scheduleNext (threePaths, now, RetrySchedule::AfterLastDelay::stop);
    PluginTests::expect (! costly.isDue (now + farFuture),
                         "expected costly re-checks to stop when the same tracks stay unavailable through the schedule");

    // A changed path list goes back to the first delay. Had the schedule carried on at its last
    // delay, nothing would be due before now + 60000.
    schedule.scheduleNext (fourPaths, now);
    PluginTests::expect (schedule.isDue (now + 2000.0) && schedule.paths == fourPaths,
                         "expected newly unavailable tracks to restart the schedule and become the paths to re-check");

    schedule.scheduleNext ({}, now);
    PluginTests::expect (! schedule.isDue (now + farFuture), "expected recovered tracks to end the schedule");
}
