/*
 * Keeps one process-wide creator and makes processors by calling it with the registered product
 * id, so a creator must be registered first.
 */
#include "PluginRegisteredValue.h"

namespace
{
    PluginRegisteredValue<PluginProcessorCreator>& registeredCreator()
    {
        // Built on first use, so even a registration made during static initialisation finds it
        // ready.
        static PluginRegisteredValue<PluginProcessorCreator> creator;
        return creator;
    }
}

void registerPluginProcessorCreator (PluginProcessorCreator create)
{
    registeredCreator().set (std::move (create));
}

PluginProcessorCreator registeredPluginProcessorCreator()
{
    return registeredCreator().get();
}

juce::AudioProcessor* createPluginProcessor()
{
    // A copy: the creator may register another one while it runs.
    const auto create = registeredPluginProcessorCreator();

    if (create == nullptr)
        return nullptr;

    return create (pluginProductIdentity().productId);
}

std::unique_ptr<juce::AudioProcessor> createPluginProcessorOfType (juce::AudioProcessor::WrapperType type)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    // The AudioProcessor constructor reads this type, so it must be set before the creator runs.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginProcessor());
    // Processors made later by other means must not inherit the type; the client type set above
    // stays.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
