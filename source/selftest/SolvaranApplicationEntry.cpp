#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "selftest/SolvaranTest.h"
#include "ui/capture/SolvaranCapture.h"

namespace
{
    /** The application as it ships: the standalone shell, with the capture run behind "--capture"
        and the product's self-tests behind "--unit-tests". Both sit above the shell, so the shell
        never names them; the entry point lives here, where all three are in view. */
    class SolvaranApplication final : public SolvaranStandaloneFilterApp
    {
    public:
        PluginUnitTestRegistry::QueueFunction getSelfTestQueueFunction() override
        {
            return &SolvaranTest::queueAllTests;
        }

        bool runCapture (const juce::ArgumentList&, int& exitCode) override
        {
            exitCode = runSolvaranCapture();
            return true;
        }
    };
}

JUCE_CREATE_APPLICATION_DEFINE (SolvaranApplication)
