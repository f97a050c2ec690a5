// Run only by DisplayRunnerReport (tests/plugin/shell): a test program of three runners, listed
// with ctest the way the product's test programs are, whose children on the private display pass,
// skip and fail, so that the test can read what ctest's own summary makes of them.
#include "plugin/shell/ApplicationProcessSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_DISPLAY_RUNNER_PROBE";
}

TEST (DisplayRunnerProbe, ChildSkipsBesideOneThatPasses)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "ProbeOnDisplay.Passes:ProbeOnDisplay.Skips", 2);
}

TEST (DisplayRunnerProbe, ChildFailsBesideOneThatSkips)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "ProbeOnDisplay.Fails:ProbeOnDisplay.Skips", 2);
}

TEST (DisplayRunnerProbe, EveryChildSkips)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "ProbeOnDisplay.Skips", 1);
}

TEST (ProbeOnDisplay, Passes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside its runner";

    SUCCEED();
}

TEST (ProbeOnDisplay, Skips)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside its runner";

    GTEST_SKIP() << "a desktop dialog program answers instead of the window";
}

TEST (ProbeOnDisplay, Fails)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside its runner";

    ADD_FAILURE() << "the check that fails on the display";
}
