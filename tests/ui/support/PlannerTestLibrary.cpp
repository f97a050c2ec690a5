/*
 * Forwards to the self-test's library builder, keeping its header out of plannerTestLibrary's
 * callers.
 */
#include "ui/support/PlannerTestLibrary.h"

#include "selftest/SolvaranTest.h"

SolvaranMixPlanner::LibrarySnapshot solvaran::test::plannerTestLibrary (int trackCount)
{
    return SolvaranTest::makePlannerBenchmarkLibrary (trackCount);
}
