#pragma once

#include <zov_common/zov_common.h>

/**
    The product's audio processor. The plug-in declares a stereo input and a stereo output bus;
    the standalone application only the stereo output bus. Audio passes through unchanged.

    Threads: processBlock runs on the host's audio thread and touches nothing else.
*/
class SolvaranAudioProcessor : public juce::AudioProcessor
{
public:
    explicit SolvaranAudioProcessor (const juce::String& productId);
    ~SolvaranAudioProcessor() override;

    static BusesProperties makeBusesProperties (bool isStandalone);

    const juce::String getName() const override;
    bool acceptsMidi() const override             { return false; }
    bool producesMidi() const override            { return false; }
    double getTailLengthSeconds() const override  { return 0.0; }

    int getNumPrograms() override                         { return 1; }
    int getCurrentProgram() override                      { return 0; }
    void setCurrentProgram (int) override                 {}
    const juce::String getProgramName (int) override      { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    bool hasEditor() const override                        { return false; }
    juce::AudioProcessorEditor* createEditor() override    { return nullptr; }

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    const juce::String& getProductId() const noexcept { return productId; }

private:
    const juce::String productId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranAudioProcessor)
};

/** The creation function handed to createPluginProcessor. */
juce::AudioProcessor* createSolvaranProcessor (const juce::String& productId);
