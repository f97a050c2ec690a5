#include <zov_common/zov_common.h>

#include "analysis/detect/SolvaranDetectMode.h"
#include "library/catalog/SolvaranLibraryListingMode.h"
#include "library/scan/SolvaranScanMode.h"

// The application's command-line modes, in the order they are tried; the first one whose option is
// present runs.
void registerCommandLineModes (PluginCommandLineModeRegistry& registry)
{
    registry.handlers.push_back (&tryRunDetectMode);
    registry.handlers.push_back (&tryRunScanMode);
    registry.handlers.push_back (&tryRunLibraryMode);
}
