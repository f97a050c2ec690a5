#pragma once

#include "plugin/processor/SolvaranParams.h"
#include "plugin/settings/SolvaranGlobals.h"

#include <mutex>

/**
    The product's audio processor, built on the common processor base. The plug-in declares a
    stereo input and a stereo output bus; the standalone application only the stereo output bus.
    Audio passes through unchanged.

    Host parameters: "chordGain", "hostBPM" and "preferDark", mirrored into the product's record.
    Every processor carries the product's global settings (SolvaranGlobals): loaded from the global
    settings file at construction and saved at destruction, except in capture and self-test runs.

    Threads:
    - processBlock runs on the host's audio thread and touches nothing else.
    - The record's listener operations run on whichever thread changed a value (a host's automation
      or audio thread included). Work that reaches the user interface (the colour scheme) is never
      done there: it is flagged atomically and done on the message thread by an asynchronous update.
    - State save and restore hold stateMutex for their whole run.
*/
class SolvaranAudioProcessor : public PluginAudioProcessor,
                               public SolvaranGlobals,
                               private juce::AsyncUpdater
{
public:
    static constexpr int productEditorWidth = 1152;
    static constexpr int productEditorHeight = 648;

    explicit SolvaranAudioProcessor (const juce::String& productId);
    ~SolvaranAudioProcessor() override;

    /** The product's buses: output only in the standalone application, without side chain. */
    static BusesProperties makeBusesProperties (bool isStandalone);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    PluginParams& getParams() override              { return params; }
    const PluginParams& getParams() const override  { return params; }

    void floatParamChanged (int slot, bool quiet, float oldValue, float newValue) override;
    void boolParamChanged (int slot, bool oldValue, bool newValue, bool quiet) override;

    /** The appearance the parameters ask for: "preferDark". */
    bool isDarkAppearance() const;

    /** The colour scheme last applied on the message thread: -1 none yet, 0 light, 1 dark. */
    int getAppliedColourScheme() const noexcept     { return appliedColourScheme.load(); }

    const juce::String& getProductId() const noexcept { return productId; }

private:
    void handleAsyncUpdate() override;
    void requestColourScheme();
    void applyColourScheme();

    const juce::String productId;
    SolvaranParams params;
    std::mutex stateMutex;
    std::atomic<bool> colourSchemePending { false };
    std::atomic<int> appliedColourScheme { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranAudioProcessor)
};

/** The creation function handed to createPluginProcessor. */
juce::AudioProcessor* createSolvaranProcessor (const juce::String& productId);
