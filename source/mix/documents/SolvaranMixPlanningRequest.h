#pragma once

#include "model/mix/SolvaranMixDocument.h"
#include "model/mix/SolvaranMixPlannerRequest.h"

/**
    The planning request of a Mix: which document fields reach the planner, how the playlist pool
    and the group filter exclude each other, and how regenerating one segment is expressed with
    locks. The planner never reads the document itself, and the document is not changed.

    A pure function; whichever thread owns the document (the message thread for the live Mix).
*/
struct SolvaranMixPlanningSource
{
    const SolvaranMixDocument& document;
    SolvaranMixPlanner::LibrarySnapshot library;
    std::vector<SolvaranLibrary::SavedGem> savedGems;
    bool hasMixBpm = false;
    double mixBpm = 0.0;            // the host tempo when following the host, else the Mix's target
    int selectionFirst = 0;         // the selected range [first, end) of positions
    int selectionEnd = 0;
};

/** A full generation or a Rev Azodev search (segment false) asks for the target count and lets
    locked runs move and a shorter route through; a segment request asks for the current number of
    positions and, in its own copy of the slots, locks every filled position outside the
    selection. */
SolvaranMixPlanner::Request makePlannerRequest (const SolvaranMixPlanningSource& source, bool segment);
