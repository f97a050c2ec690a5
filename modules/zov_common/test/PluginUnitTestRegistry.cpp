/*
 * Collects self-test queue functions, dropping null ones and repeats, and starts a run by handing
 * the runner to each of them.
 */
#include "PluginUnitTestRegistry.h"

void PluginUnitTestRegistry::addQueueFunction (QueueFunction queueFunction)
{
    if (queueFunction != nullptr
        && std::find (queueFunctions.begin(), queueFunctions.end(), queueFunction) == queueFunctions.end())
        queueFunctions.push_back (queueFunction);
}

void PluginUnitTestRegistry::startAllTests (PluginTests& runner) const
{
    if (queueFunctions.empty())
        runner.queueTest (pluginProductIdentity().shortName, placeholderName, [] {}, true);

    for (auto* queueFunction : queueFunctions)
        queueFunction (&runner);

    // Comes last, once the placeholder or the functions' tests are queued.
    runner.setTestsQueued();
}
