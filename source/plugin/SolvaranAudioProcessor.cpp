/*
 * Agrees a stereo layout with the host and processes each audio block in place. The run mode is
 * found before the base class is built, because it decides which buses are declared; the layout
 * check then accepts or refuses what the host proposes.
 */
#include "SolvaranAudioProcessor.h"

namespace
{
    bool runsAsStandalone()
    {
        // Either sign is enough: the wrapper type or a standalone application object.
        return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone
            || juce::JUCEApplicationBase::isStandaloneApp();
    }
}

SolvaranAudioProcessor::SolvaranAudioProcessor (const juce::String& id)
    : juce::AudioProcessor (makeBusesProperties (runsAsStandalone())),
      productId (id)
{
}

SolvaranAudioProcessor::~SolvaranAudioProcessor() = default;

juce::AudioProcessor::BusesProperties SolvaranAudioProcessor::makeBusesProperties (bool isStandalone)
{
    BusesProperties buses;

    if (! isStandalone)
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);

    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

const juce::String SolvaranAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void SolvaranAudioProcessor::prepareToPlay (double, int)
{
}

bool SolvaranAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    // The input may be absent, stereo or disabled, so a mono input is refused even with a stereo
    // output.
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

juce::AudioProcessor* createSolvaranProcessor (const juce::String& productId)
{
    return new SolvaranAudioProcessor (productId);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The function is passed uncalled; createPluginProcessor receives the means to make the
    // processor.
    return createPluginProcessor (&createSolvaranProcessor);
}
