#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "plugin/shell/SolvaranInstanceRule.h"

bool SolvaranStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    return commandLineAllowsSecondInstance (getStandaloneArguments());
}

JUCE_CREATE_APPLICATION_DEFINE (SolvaranStandaloneFilterApp)

//==============================================================================
// The common module's standalone shell, inside the framework library, creates the processor through
// the product's factory hook. The framework library links after the product's code, so the
// application object names the hook here; that keeps its definition in the link without repeating
// any library on the link line (the processor's file does the same for the command-line modes).
namespace
{
    [[maybe_unused]] __attribute__ ((used)) juce::AudioProcessor* (*const processorFactoryHook)() = &createPluginFilter;
}
