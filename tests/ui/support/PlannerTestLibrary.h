#pragma once

#include "model/mix/SolvaranMixPlannerRequest.h"

/** The planner benchmark's synthetic library (its first twelve tracks route in C ionian at 128
    BPM), for window tests that cannot include the product's self-test header beside the agent
    client's. */
namespace solvaran::test
{
    SolvaranMixPlanner::LibrarySnapshot plannerTestLibrary (int trackCount);
}
