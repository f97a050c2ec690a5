#include "plugin/processor/SolvaranAudioProcessor.h"

namespace
{
    bool runsAsStandalone()
    {
        return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone
            || juce::JUCEApplicationBase::isStandaloneApp();
    }

    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    bool isPanelColourSlot (int slot)
    {
        constexpr int colourComponents = 12;
        return slot >= PluginParamSlots::firstPanelColour && slot < PluginParamSlots::firstPanelColour + colourComponents;
    }
}

SolvaranAudioProcessor::SolvaranAudioProcessor (const juce::String& id)
    : PluginAudioProcessor (makeBusesProperties (runsAsStandalone())),
      productId (id)
{
    params.resetParams (true, true, true);
    addProductParameters (params);
    params.addListener (this);
    params.resetParams (true, true, true);
    setEditorSize (productEditorWidth, productEditorHeight);
    requestColourScheme();
}

SolvaranAudioProcessor::~SolvaranAudioProcessor()
{
    cancelPendingUpdate();
}

juce::AudioProcessor::BusesProperties SolvaranAudioProcessor::makeBusesProperties (bool isStandalone)
{
    return PluginAudioProcessor::makeBusesProperties (isStandalone, false);
}

bool SolvaranAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    return layouts.inputBuses.isEmpty()
        || layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        || layouts.getMainInputChannelSet().isDisabled();
}

void SolvaranAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Output channels without an input channel start silent.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void SolvaranAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

//==============================================================================
void SolvaranAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    PluginAudioProcessor::getStateInformation (destData);
}

void SolvaranAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    PluginAudioProcessor::setStateInformation (data, sizeInBytes);
}

//==============================================================================
void SolvaranAudioProcessor::floatParamChanged (int slot, bool quiet, float oldValue, float newValue)
{
    PluginAudioProcessor::floatParamChanged (slot, quiet, oldValue, newValue);

    if (isPanelColourSlot (slot))
        requestColourScheme();
}

void SolvaranAudioProcessor::boolParamChanged (int slot, bool oldValue, bool newValue, bool quiet)
{
    PluginAudioProcessor::boolParamChanged (slot, oldValue, newValue, quiet);

    if (slot == PluginParamSlots::preferDark)
        requestColourScheme();
}

bool SolvaranAudioProcessor::isDarkAppearance() const
{
    return params.getPreferDark();
}

void SolvaranAudioProcessor::requestColourScheme()
{
    // A host may deliver automation on its audio thread, where the look-and-feel must not be
    // touched: only the flag is set there, and the message thread does the work.
    if (onMessageThread())
    {
        colourSchemePending = false;
        applyColourScheme();
        return;
    }

    colourSchemePending = true;
    triggerAsyncUpdate();
}

void SolvaranAudioProcessor::handleAsyncUpdate()
{
    if (colourSchemePending.exchange (false))
        applyColourScheme();
}

void SolvaranAudioProcessor::applyColourScheme()
{
    JUCE_ASSERT_MESSAGE_THREAD
    appliedColourScheme = isDarkAppearance() ? 1 : 0;
}

//==============================================================================
juce::AudioProcessor* createSolvaranProcessor (const juce::String& productId)
{
    return new SolvaranAudioProcessor (productId);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginProcessor (&createSolvaranProcessor);
}

// The common module's command-line handling, inside the framework library, asks the product for its
// mode list. The framework library links after the product's code, and every program that contains
// the processor reaches this file through the factory above, so naming the hook here keeps its
// definition in the link of the plug-in and the application alike.
namespace
{
    [[maybe_unused]] __attribute__ ((used)) void (*const commandLineModesHook) (PluginCommandLineModeRegistry&) = &registerCommandLineModes;
}
