#include "support/TestSupport.h"

#include <ctime>


namespace solvaran::test
{
    juce::File testRoot()
    {
        const auto root = juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_ROOT", {});

        if (root.isNotEmpty())
            return juce::File (root);

        static const juce::File fallback = juce::File::createTempFile ("solvaran-run");
        fallback.createDirectory();
        return fallback;
    }

    TempFolder::TempFolder()
    {
        folder = testRoot().getChildFile ("work").getNonexistentChildFile ("t", {}, false);
        folder.createDirectory();
    }

    TempFolder::~TempFolder()
    {
        folder.deleteRecursively();
    }

    juce::File buildFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_BUILD_DIR", {}));
    }

}

namespace juce
{
    // The framework's own one-message dispatcher on Linux; the dispatch loops that wrap it are
    // compiled out without modal loops.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace solvaran::test
{
    int dispatchPendingMessages()
    {
        int dispatched = 0;

        while (juce::dispatchNextMessageOnSystemQueue (true))
            ++dispatched;

        return dispatched;
    }

    juce::File applicationBinary()
    {
        return buildFolder().getChildFile ("SolvaranDJ_artefacts/Release/Standalone/ZOV Solvaran DJ");
    }

    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
}
