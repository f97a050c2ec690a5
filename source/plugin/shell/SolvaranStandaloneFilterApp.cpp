#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "plugin/shell/SolvaranInstanceRule.h"

bool SolvaranStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    return commandLineAllowsSecondInstance (getStandaloneArguments());
}

JUCE_CREATE_APPLICATION_DEFINE (SolvaranStandaloneFilterApp)
