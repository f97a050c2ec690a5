#pragma once

#include "library/scan/SolvaranScanQueueCore.h"

namespace solvaran::test
{
    /** The scan queue core with its job table open to the tests that set it up and read it back;
        the tests run on one thread, so nothing here takes the locks. */
    struct ScanQueueCoreProbe : SolvaranScanQueueCore
    {
        using SolvaranScanQueueCore::SolvaranScanQueueCore;
        using SolvaranScanQueueCore::jobs;
        using SolvaranScanQueueCore::jobIndex;
        using SolvaranScanQueueCore::pendingJobs;
        using SolvaranScanQueueCore::removedJobCount;
        using SolvaranScanQueueCore::changeCounter;
        using SolvaranScanQueueCore::lastError;
        using SolvaranScanQueueCore::hasJobForPathKey;
    };
}
