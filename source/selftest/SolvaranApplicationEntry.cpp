#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "selftest/SolvaranTest.h"

namespace
{
    /** The application as it ships: the standalone shell, with the product's self-tests behind
        "--unit-tests". The self-tests sit above the shell, so the shell never names them; the entry
        point lives here, where both are in view. */
    class SolvaranApplication final : public SolvaranStandaloneFilterApp
    {
    public:
        PluginUnitTestRegistry::QueueFunction getSelfTestQueueFunction() override
        {
            return &SolvaranTest::queueAllTests;
        }
    };
}

JUCE_CREATE_APPLICATION_DEFINE (SolvaranApplication)
