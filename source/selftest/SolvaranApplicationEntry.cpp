#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "selftest/SolvaranTest.h"
#include "ui/capture/SolvaranCapture.h"
#include "ui/window/SolvaranPluginEntry.h"

#include <zov_common/utilities/PluginCommandLineOutput.h>

namespace
{
    /** Standard input, output or error closed by whoever started the application (`>&-`, a
        service that closes them) are held on /dev/null before anything else runs, the
        framework's start included: its first socket would otherwise take descriptor 1, and a
        report meant for standard output would go into it unseen while the run said it worked.
        A report whose standard output was closed then fails, said on standard error. Runs
        before every ordinary constructor of the program. */
    __attribute__ ((constructor (101))) void holdStandardStreamsBeforeAnythingElse()
    {
        holdClosedStandardStreams();
    }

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
