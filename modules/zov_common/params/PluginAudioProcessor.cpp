#include "PluginAudioProcessor.h"

#include <cmath>

PluginAudioProcessor::PluginAudioProcessor()
    : PluginAudioProcessor (makeBusesProperties (false, false))
{
    addProductParameters (params);
    params.addListener (this);
}

PluginAudioProcessor::PluginAudioProcessor (const BusesProperties& buses)
    : juce::AudioProcessor (buses),
      PluginEditorState (defaultEditorWidth, defaultEditorHeight),
      PluginAudioParameterState (*this, PluginParams::floatCount, PluginParams::choiceCount, PluginParams::boolCount)
{
    setProductId (pluginProductIdentity().productId);

    // Not yet a listener of the record, so these defaults reach no host parameter.
    PluginParams::setDefaults (params, true, true, true);
}

PluginAudioProcessor::~PluginAudioProcessor() = default;

juce::AudioProcessor::BusesProperties PluginAudioProcessor::makeBusesProperties (bool outputOnly, bool withSidechain)
{
    BusesProperties buses;

    if (outputOnly)
        return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true)
                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    if (withSidechain)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);

    return buses;
}

const juce::String PluginAudioProcessor::getName() const
{
    return pluginProductIdentity().productId;
}

//==============================================================================
void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeToState (getStateTree(), this);
    saveState (destData);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
    readFromState (getStateTree());

    // A size no screen shows (a damaged or hostile project) would have the window lay itself out
    // and paint at it before showing anything: it is held to more than any screen shows.
    constexpr int largestStoredSize = 16384;
    setEditorSize (std::min (getEditorWidth(), largestStoredSize), std::min (getEditorHeight(), largestStoredSize));
}

juce::StringArray PluginAudioProcessor::extraStateProperties() const
{
    return { widthProperty, heightProperty };
}

//==============================================================================
PluginParams& PluginAudioProcessor::getParams()              { return params; }
const PluginParams& PluginAudioProcessor::getParams() const  { return params; }

void PluginAudioProcessor::floatParamChanged (int slot, bool quiet, float, float newValue)
{
    setFloatParameterValue (slot, quiet, newValue);
}

void PluginAudioProcessor::choiceParamChanged (int slot, int, int newValue, bool quiet)
{
    setChoiceParameterValue (slot, newValue, quiet);
}

void PluginAudioProcessor::boolParamChanged (int slot, bool, bool newValue, bool quiet)
{
    setBoolParameterValue (slot, newValue, quiet);
}

void PluginAudioProcessor::updateParamsFromParameter (int index)
{
    if (index < 0)
        return;

    auto& record = getParams();
    const bool quiet = isRaised (pushQuiet);

    // The echo of a record push carries the push's own quiet flag back: the record reports nothing
    // when the host took the value unchanged, and the snapped value when snapping changed it.
    if (const auto slot = getFloatSlotForIndex (index); slot >= 0)
    {
        if (slot < PluginParams::floatCount)
            record.setFloat (slot, getFloatParameter (slot)->get(), quiet);
    }
    else if (const auto choice = getChoiceSlotForIndex (index); choice >= 0)
    {
        auto* parameter = getChoiceParameter (choice);
        record.setChoice (choice, (int) std::nearbyint (parameter->convertFrom0to1 (normalisedValueOf (*parameter))), quiet);
    }
    else if (const auto flag = getBoolSlotForIndex (index); flag >= 0)
    {
        record.setBool (flag, normalisedValueOf (*getBoolParameter (flag)) >= 0.5f, quiet);
    }
}

bool PluginAudioProcessor::playbackStarted (const juce::AudioPlayHead::PositionInfo& position)
{
    const bool playing = position.getIsPlaying();
    const bool started = playing && ! wasPlaying;
    wasPlaying = playing;
    return started;
}
