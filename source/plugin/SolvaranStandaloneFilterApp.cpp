/*
 * Creates the standalone application and lets its command line decide about second instances.
 */
#include "SolvaranStandaloneFilterApp.h"
#include "SolvaranInstanceRule.h"

bool SolvaranStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    return commandLineAllowsSecondInstance (getStandaloneArguments());
}

JUCE_CREATE_APPLICATION_DEFINE (SolvaranStandaloneFilterApp)
