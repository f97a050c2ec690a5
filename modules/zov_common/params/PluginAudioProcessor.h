#pragma once

/**
    The base of every product's audio processor: the framework processor combined with the stored
    editor size (PluginEditorState), the host-parameter bridge (PluginAudioParameterState) and a
    listener of the flat parameter record that pushes each record change to the slot's host
    parameter.

    A default-constructed base is complete: a stereo input and output, its own record with every
    default written, and this product's three host parameters registered. A product's processor
    uses the protected constructor, registers its parameters on its own record (returned by its
    getParams override) and adds itself as that record's listener.

    The base processes nothing: audio passes through unchanged.

    Threads: construction and destruction on the message thread; the listener operations run on
    whichever thread changed the record; state save and restore on the message thread or the host's
    state thread (products serialise them).
*/
class PluginAudioProcessor : public juce::AudioProcessor,
                             public PluginEditorState,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    static constexpr int defaultEditorWidth = 1024;
    static constexpr int defaultEditorHeight = 576;

    PluginAudioProcessor();
    ~PluginAudioProcessor() override;

    /** Output only: one stereo "Output". Otherwise a stereo "Input" and "Output", plus a stereo
        "Sidechain" input when asked. All buses are enabled. */
    static BusesProperties makeBusesProperties (bool outputOnly, bool withSidechain);

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    bool supportsDoublePrecisionProcessing() const override    { return true; }
    double getTailLengthSeconds() const override               { return 0.0; }
    bool acceptsMidi() const override                          { return false; }
    bool producesMidi() const override                         { return false; }
    bool isMidiEffect() const override                         { return false; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    juce::AudioProcessorEditor* createEditor() override        { return nullptr; }
    bool hasEditor() const override                            { return false; }
    int getNumPrograms() override                              { return 1; }
    int getCurrentProgram() override                           { return 0; }
    void setCurrentProgram (int) override                      {}
    const juce::String getProgramName (int) override           { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** Writes the editor size and every host parameter into the state tree, then the tree as XML
        into the framework's state block (left as it was when the tree yields no XML). */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Restores a block written by getStateInformation: a tree of another product changes no
        parameter; an editor width or height of 0 keeps the current size. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    /** The record the bridge reads and writes; a product returns its own. */
    virtual PluginParams& getParams();
    virtual const PluginParams& getParams() const;

    void floatParamChanged (int slot, bool quiet, float oldValue, float newValue) override;
    void choiceParamChanged (int slot, int oldValue, int newValue, bool quiet) override;
    void boolParamChanged (int slot, bool oldValue, bool newValue, bool quiet) override;
    void updateParamsFromParameter (int index) override;
    /** The editor size properties. */
    juce::StringArray extraStateProperties() const override;

    /** True only when the play head went from not playing to playing since the last call. */
    bool playbackStarted (const juce::AudioPlayHead::PositionInfo& position);

protected:
    /** Builds the base parts for a product: buses, editor size, parameter state and product id,
        and the base record with its defaults; registers no host parameter. */
    explicit PluginAudioProcessor (const BusesProperties& buses);

    /** For a derived processor that processes double-precision blocks in single precision. */
    juce::AudioBuffer<float> floatConversionBuffer;
    bool wasPlaying = false;

private:
    PluginParams params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};
