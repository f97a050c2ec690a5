#include <zov_common/zov_common.h>

#include "analysis/detect/SolvaranDetectMode.h"

// The application's command-line modes, in the order they are tried; the first one whose option is
// present runs. The scan and library-listing modes register here as they are built.
void registerCommandLineModes (PluginCommandLineModeRegistry& registry)
{
    registry.handlers.push_back (&tryRunDetectMode);
}
