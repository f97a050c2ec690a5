#pragma once

/**
    The bridge between the flat parameter record and the host: it creates framework parameters for
    chosen slots of the catalogue, copies host changes into the record, records user edits made on
    the message thread as undoable edits of the state tree (one property per host parameter, named
    by the slot's catalogue id), and applies undo, redo and state restores back to the host
    parameters.

    Kind codes here are those of the record's reset filter: 0 choice, 1 float, 2 bool.

    Threads:
    - parameterValueChanged runs on whatever thread changed a host parameter (a host automation
      thread, the message thread, or the thread of a record change being pushed). The record is
      updated on that thread; the state tree and the undo manager are touched only on the message
      thread, and never without a message loop.
    - Registration happens once, while the owning processor is built; the slot vectors and index
      maps are read-only afterwards.
    - State save and restore, setProductId and the tree callbacks run on the thread that works on
      the state tree (the message thread, or the host's thread for state saving); the product
      serialises save and restore with its own mutex.
    - pushQuiet, updatingState and applyingState are raised around a synchronous call chain on one
      thread and read as "raised by any thread". They count the call chains that raised them, so
      two threads that raise and lower them at once can never leave one stuck raised (a stuck
      pushQuiet would stop every later edit from reaching the undo history). Relaxed atomics: a
      change made at that moment on another thread sees them too.
*/
class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener,
                                  public juce::ValueTree::Listener
{
public:
    enum Kind { kindChoice = 0, kindFloat = 1, kindBool = 2 };

    /** Reads the millisecond counter that times undo coalescing. */
    using Clock = juce::uint32 (*)();

    /** Edits of one parameter that follow each other within this time form one undo step. */
    static constexpr juce::uint32 coalescingWindowMs = 500;

    PluginAudioParameterState (juce::AudioProcessor& processor, int floatSlots, int choiceSlots, int boolSlots);
    ~PluginAudioParameterState() override;

    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    /** Copies the host parameter at `index` into the record; the processor base implements it. */
    virtual void updateParamsFromParameter (int index);
    /** Called last by parameterValueChanged. */
    virtual void onParameterChanged (int index, float newValue);
    /** True makes the state synchronisation leave that slot alone. */
    virtual bool customStateSync (int kind, int slot);
    /** Names of state properties other than the parameters' ids that a loaded state keeps. */
    virtual juce::StringArray extraStateProperties() const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==========================================================================
    /** Replaces the state tree by a new empty tree of type `id`. */
    void setProductId (const juce::String& id);

    void addFloatParameter (PluginParams& record, int slot, bool automatable, bool symmetricSkew,
                            float min, float max, float interval, float centre);
    void addBoolParameter (PluginParams& record, int slot, bool automatable);
    void addChoiceParameter (PluginParams& record, int slot, int min, int max, bool automatable);

    /** This product's host parameters, in this order: "chordGain" (-70 to 0 dB, step 0.01),
        "hostBPM", "preferDark"; all automatable. Their defaults are the record's current values. */
    void addProductParameters (PluginParams& record);

    /** Push a record value to the slot's host parameter (snapped to its range); false when the
        slot has none. The host parameter's own notification comes back synchronously. */
    bool setFloatParameterValue (int slot, bool quiet, float value);
    bool setChoiceParameterValue (int slot, int value, bool quiet);
    bool setBoolParameterValue (int slot, bool value, bool quiet);

    /** Applies one state-tree property to the host parameter with that id (a void value leaves
        it unchanged); false when no parameter has the id. */
    bool applyStateProperty (const juce::Identifier& id, const juce::var& value);

    /** Writes every registered parameter's value into the state tree, without undo and without
        coming back as a parameter change. */
    void writeAllToState();
    /** writeAllToState, then the state tree as XML into the framework's state block. */
    void saveState (juce::MemoryBlock& block);
    /** Reads a state block: a tree of the product's type replaces the state (clearing the undo
        history) and is applied to the host parameters; anything else changes nothing. The block's
        XML is read with parseOutsideStateBlock (deep nesting refused); the new tree keeps only the
        parameters' ids and extraStateProperties(), so loading and saving stay linear in the
        block's size whatever it was padded with. A value that is not a finite number leaves its
        float parameter unchanged. */
    void loadState (const void* data, int size);

    /** Opens an undo transaction unless the previous edit came at most 500 ms earlier. */
    void beginCoalescedTransaction (const juce::String& name);
    bool undo();
    bool redo();

    float getFloatParameterDefault (int slot, float fallback) const;
    int getChoiceParameterDefault (int slot, int fallback) const;
    bool getBoolParameterDefault (int slot, bool fallback) const;

    //==========================================================================
    /** The host parameter of a slot, or nullptr when the slot is not registered. */
    juce::AudioParameterFloat* getFloatParameter (int slot) const noexcept;
    juce::AudioParameterInt* getChoiceParameter (int slot) const noexcept;
    juce::AudioParameterBool* getBoolParameter (int slot) const noexcept;

    /** A parameter's normalised value and default (the framework keeps them private in the typed
        parameter classes). */
    static float normalisedValueOf (const juce::AudioProcessorParameter& parameter)   { return parameter.getValue(); }
    static float normalisedDefaultOf (const juce::AudioProcessorParameter& parameter) { return parameter.getDefaultValue(); }

    /** The slot of a host parameter index per kind, or -1. */
    int getFloatSlotForIndex (int index) const noexcept;
    int getChoiceSlotForIndex (int index) const noexcept;
    int getBoolSlotForIndex (int index) const noexcept;

    juce::ValueTree& getStateTree() noexcept           { return valueTreeState.state; }
    juce::UndoManager& getUndoManager() noexcept       { return undoManager; }

    /** Replaces the clock of undo coalescing (the framework's millisecond counter by default). */
    void setTransactionClock (Clock clock) noexcept    { transactionClock = clock; }

protected:
    juce::AudioProcessor& processor;
    std::vector<juce::AudioParameterFloat*> floatParameters;
    std::vector<juce::AudioParameterInt*> choiceParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;
    std::vector<int> floatSlotByIndex;
    std::vector<int> choiceSlotByIndex;
    std::vector<int> boolSlotByIndex;
    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState valueTreeState { processor, &undoManager };
    std::atomic<int> pushQuiet { 0 };
    std::atomic<int> updatingState { 0 };
    std::atomic<int> applyingState { 0 };

    static bool isRaised (const std::atomic<int>& flag) noexcept  { return flag.load (std::memory_order_relaxed) > 0; }
    juce::uint32 lastTransactionTime = 0;

private:
    bool findSlot (int index, int& kind, int& slot) const noexcept;
    void applyAllStateProperties();
    juce::StringArray stateProperties() const;
    /** Hands a new parameter to the processor's list and records it for its slot. */
    template <typename Parameter>
    void adopt (std::unique_ptr<Parameter> parameter, std::vector<Parameter*>& list, std::vector<int>& map, int slot);

    template <typename Parameter, typename Value>
    bool pushToParameter (Parameter& parameter, Value value, bool quiet);

    Clock transactionClock = &juce::Time::getMillisecondCounter;

    JUCE_DECLARE_NON_COPYABLE (PluginAudioParameterState)
};

/** Whether the processor has a host parameter of a kind (0 float, 1 choice, 2 bool) at a slot:
    false for another kind, a negative slot, one past the end or a slot that is not registered. The
    capture tool asks it before it automates a parameter. */
bool hasAutomationParameter (const PluginAudioParameterState& state, int kind, int index);
