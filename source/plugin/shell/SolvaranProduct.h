#pragma once

#include <zov_common/zov_common.h>

/** The product's id, name and version as the common module names processors, settings files,
    windows and reports. */
PluginProductIdentity solvaranProductIdentity();

/**
    Registers the product with the common module: its identity, its embedded fonts, its
    command-line modes and then `windowModes`, the modes of the window's own area (in the order
    they are tried; the first whose option is present runs) and
    `createProcessor` as the processor factory; and sets the process's data folder from its command
    line (setApplicationDataFolder), read only after its arguments were checked as UTF-8
    (replaceMalformedProcessArguments). Every start-up path calls it first, on the message
    thread, before anything of the common module runs: the application's creation, and the
    framework's plug-in hook. Calling it again replaces the registration with the same values.
*/
void registerSolvaranProduct (PluginProcessorCreator createProcessor,
                              std::vector<PluginCommandLineModeRegistry::Handler> windowModes = {});
