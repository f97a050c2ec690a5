#include "SolvaranStandaloneFilterApp.h"

JUCE_CREATE_APPLICATION_DEFINE (SolvaranStandaloneFilterApp)
