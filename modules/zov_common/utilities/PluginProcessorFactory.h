#pragma once

/** The product id every processor of this build is created with. */
extern const char* const pluginProductId;

/** Makes the product's processor for a given product id. */
using PluginProcessorCreator = juce::AudioProcessor* (*) (const juce::String& productId);

/** Calls `create` with the product id and returns what it makes; nullptr without a function.
    The framework's plug-in factory hook (createPluginFilter) goes through it. */
juce::AudioProcessor* createPluginProcessor (PluginProcessorCreator create);
