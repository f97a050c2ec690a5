#include "ApplicationProcessSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    /** The line of ctest's summary for one test ("  1/3 Test #1: Suite.Name ....   Passed  0.5 sec"),
        empty when there is none. */
    juce::String summaryLine (const juce::String& output, const juce::String& test)
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.contains (" Test #") && line.contains (": " + test + " "))
                return line;

        return {};
    }
}

// A runner's children on the private display are its own business; ctest's summary tells the
// runner's outcome: passed when a child skipped beside children that passed (the skip and its
// reason in the runner's output), failed when a child failed beside one that skipped, skipped only
// when the runner itself had nothing that ran. Before, any child's skip made ctest report the
// runner as skipped, failures included, and "100% tests passed".
TEST (DisplayRunnerReport, CtestCountsAChildSkipAsASkipAndAChildFailureAsTheRunnersFailure)
{
    {
        PrivateDisplay display;
        SOLVARAN_REQUIRE_DISPLAY (display);
    }

    const auto probe = buildFolder().getChildFile ("tests/display_runner_probe");
    ASSERT_TRUE (probe.existsAsFile()) << probe.getFullPathName();

    TempFolder folder;
    const auto source = folder.file ("source");
    const auto build = folder.file ("build");
    ASSERT_TRUE (source.createDirectory());
    source.getChildFile ("CMakeLists.txt")
        .replaceWithText ("cmake_minimum_required(VERSION 3.22)\n"
                          "project(display_runner_probe NONE)\n"
                          "include(\"" SOLVARAN_TEST_DISCOVERY_CMAKE "\")\n"
                          "enable_testing()\n"
                          "add_executable(display_runner_probe IMPORTED)\n"
                          "set_target_properties(display_runner_probe PROPERTIES IMPORTED_LOCATION \""
                          + probe.getFullPathName() + "\")\n"
                          "solvaran_discover_tests(display_runner_probe)\n");

    // ctest's output quotes gtest's skip markers; quoted as they are, they would make ctest take
    // this test for skipped when it fails.
    juce::String output, errors;
    ASSERT_EQ (runCommand ({ "cmake", "-S", source.getFullPathName(), "-B", build.getFullPathName() }, output, errors, 120000), 0)
        << withoutSkipMarkers (output + errors);

    // ctest fails because one runner failed.
    EXPECT_NE (runCommand ({ "ctest", "--test-dir", build.getFullPathName(), "-V" }, output, errors, 300000), 0) << withoutSkipMarkers (output + errors);

    const auto passing = summaryLine (output, "DisplayRunnerProbe.ChildSkipsBesideOneThatPasses");
    const auto failing = summaryLine (output, "DisplayRunnerProbe.ChildFailsBesideOneThatSkips");
    const auto skipped = summaryLine (output, "DisplayRunnerProbe.EveryChildSkips");
    EXPECT_TRUE (passing.contains (" Passed ")) << withoutSkipMarkers (output);
    EXPECT_TRUE (failing.contains ("***Failed ")) << withoutSkipMarkers (output);
    EXPECT_TRUE (skipped.contains ("***Skipped ")) << withoutSkipMarkers (output);
    EXPECT_TRUE (output.contains ("67% tests passed, 1 tests failed out of 3")) << withoutSkipMarkers (output);
    EXPECT_EQ (summaryLine (output, "ProbeOnDisplay.Passes"), "") << "the children are listed only through their runners";

    // Each runner names its children's outcomes, a skip with its reason.
    EXPECT_TRUE (output.contains ("on the private display: skipped ProbeOnDisplay.Skips: a desktop dialog program answers instead of the window"))
        << withoutSkipMarkers (output);
    EXPECT_TRUE (output.contains ("on the private display: ok ProbeOnDisplay.Passes")) << withoutSkipMarkers (output);
    EXPECT_TRUE (output.contains ("on the private display: failed ProbeOnDisplay.Fails")) << withoutSkipMarkers (output);
}
