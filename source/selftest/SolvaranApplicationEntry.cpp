#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "selftest/SolvaranTest.h"
#include "ui/capture/SolvaranCapture.h"
#include "ui/window/SolvaranPluginEntry.h"

namespace
{
    /** Registers the product before the application's shell is constructed (a base class listed
        first is constructed first), since the shell names its settings file after the product. */
    struct RegisteredProduct
    {
        RegisteredProduct() { registerWindowedSolvaranProduct(); }
    };

    /** The application as it ships: the standalone shell, with the capture run behind "--capture"
        and the product's self-tests behind "--unit-tests". Both sit above the shell, so the shell
        never names them; the entry point lives here, where all three are in view. */
    class SolvaranApplication final : private RegisteredProduct, public SolvaranStandaloneFilterApp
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
