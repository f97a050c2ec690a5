#pragma once

/** Makes the product's processor for a given product id. */
using PluginProcessorCreator = std::function<juce::AudioProcessor* (const juce::String& productId)>;

/**
    The product's processor factory as the common module knows it: the product's shell registers
    it at start-up together with its identity, and the common module's standalone shell and the
    framework's plug-in hook (createPluginFilter, which the product defines) create processors
    through it. Message thread.
*/
void registerPluginProcessorCreator (PluginProcessorCreator create);

/** The creator registered last (empty when none). */
PluginProcessorCreator registeredPluginProcessorCreator();

/** The registered creator's processor for the registered product id; nullptr without a creator. */
juce::AudioProcessor* createPluginProcessor();

/** createPluginProcessor() as the framework's wrappers make a processor: `type` is the wrapper
    type of the new processor and of the process's plug-in client. */
std::unique_ptr<juce::AudioProcessor> createPluginProcessorOfType (juce::AudioProcessor::WrapperType type);
