#pragma once

#include "PluginParamsCatalogue.h"
#include "PluginReaderWriterLock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/**
    Receives every change of a PluginParams record, synchronously, on the thread that made it,
    while the record's listener lock is held shared. A listener may change the record again from
    inside a notification (the nested change is reported inside the first one), but must not
    register another listener. `quiet` is the changing code's flag, passed through uninterpreted.
*/
class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;
    virtual void floatParamChanged (int slot, bool quiet, float oldValue, float newValue) = 0;
    virtual void choiceParamChanged (int slot, int oldValue, int newValue, bool quiet) = 0;
    virtual void boolParamChanged (int slot, bool oldValue, bool newValue, bool quiet) = 0;
    virtual void allParamsChanged() {}
};

/** The abstract root of the family's parameter records. */
class PluginParameterState
{
public:
    virtual ~PluginParameterState() = default;

protected:
    PluginParameterState() = default;
};

/** One opaque colour of the visualisers' panels, 8 bits per component. */
struct PanelColour
{
    std::uint8_t red = 0, green = 0, blue = 0;

    bool operator== (const PanelColour& other) const noexcept
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

struct PanelColours
{
    PanelColour source, normal, target, output;
};

/**
    The flat record of every parameter value of the product family: 207 float, 74 choice (option
    index) and 87 bool slots, laid out as the catalogue (PluginParamsCatalogue) says, plus the
    sample rate and tempo that value conversions need, a range and two latency flags per slot, and
    an ordered list of listeners.

    A value changes only through the setters: they limit the value to the slot's range, compare it
    with the reference (the previous record's value when one is given, else the current value),
    store it and tell every listener, in registration order, on the calling thread. A listener
    may write the record again inside its notification; such nested writes are notified up to four
    levels deep on one thread and only stored beyond, so a value that never settles (NaN echoed by
    a host parameter) cannot recurse without end.

    Threads: values are single words read and written as relaxed atomics without a lock, so any
    thread (the audio thread included) may read them and several threads may write them; there is
    no ordering between slots. The listener lock guards only the listener list: notifications hold
    it shared (recursively, when a listener changes the record again), addListener and
    removeListener exclusively.
    Listeners are registered only while the owner is being built, before other threads see it.
    Ranges and latency flags are set while the owner is being built and are read-only afterwards.
    Nothing here allocates after construction except addListener.
*/
class PluginParams : public PluginParameterState
{
public:
    static constexpr int floatCount  = PluginParamsCatalogue::floatCount;
    static constexpr int choiceCount = PluginParamsCatalogue::choiceCount;
    static constexpr int boolCount   = PluginParamsCatalogue::boolCount;

    /** Kind codes of the reset filter: 0 choice, 1 float, 2 bool. */
    enum ResetKind { resetKindChoice = 0, resetKindFloat = 1, resetKindBool = 2 };

    /** Kind codes of setByKind and getIdForKind: 0 float, 1 choice, 2 bool. */
    enum SlotKind { slotKindFloat = 0, slotKindChoice = 1, slotKindBool = 2 };

    using SkipSlot = bool (*) (int kind, int slot);

    struct FloatRange  { float min = 0.0f, max = 0.0f, interval = 0.0f; bool present = false; };
    struct ChoiceRange { int min = 0, max = 0; bool present = false; };
    struct BoolRange   { bool min = false, max = false; bool present = false; };

    /** The option texts of a choice slot. */
    struct ChoiceOptions
    {
        juce::StringArray options;   // option i is the text of choice value i
        juce::String placeholder;    // shown while nothing is selected; empty: the selector's own
        bool highlight = false;
    };

    /** All values 0, option 0 and false; no defaults are written (call resetParams). */
    PluginParams();
    ~PluginParams() override;

    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;

    //==========================================================================
    virtual void resetParams (bool resetAll, bool resetBlockSize, bool quiet);
    virtual void applyValues (const PluginParams* previous, bool quiet);
    virtual void notifyAllListeners();
    virtual int getBlockSizeSamples() const;
    virtual bool getPreferDark() const;
    virtual void setPreferDark (bool dark);
    virtual float getSampleRate() const;
    virtual void setSampleRate (float rate);
    virtual float getHostBpm() const;
    virtual void setHostBpm (float bpm);
    virtual float getEffectiveBpm() const;
    virtual void setBpm (float bpm);
    virtual float getLookaheadMs() const;

    //==========================================================================
    // Values. A slot outside its kind's range is ignored by the setters and reads 0 / 0 / false.
    float getFloat (int slot) const noexcept;
    int getChoice (int slot) const noexcept;
    bool getBool (int slot) const noexcept;

    void setFloat (int slot, float value, bool quiet, const PluginParams* previous = nullptr);
    void setChoice (int slot, int value, bool quiet, const PluginParams* previous = nullptr);
    void setBool (int slot, bool value, bool quiet, const PluginParams* previous = nullptr);

    /** Writes a slot given by kind code (0 float, 1 choice, 2 bool): choices take the value's
        nearest integer (halves away from zero), bools whether that integer is not 0. Always with
        quiet false; other kinds and slots outside the range change nothing. */
    void setByKind (int kind, int slot, float value);

    //==========================================================================
    // Ranges. A slot without a range accepts any value.
    void setFloatRange (int slot, float a, float b, float interval);
    bool getFloatRange (int slot, float& min, float& max, float& interval) const;
    float clampFloat (int slot, float value) const;
    void setChoiceRange (int slot, int a, int b);
    bool getChoiceRange (int slot, int& min, int& max) const;
    int clampChoice (int slot, int value) const;
    void setBoolRange (int slot, bool a, bool b);
    bool getBoolRange (int slot, bool& min, bool& max) const;
    bool getFixedBool (int slot, bool fallback) const;

    //==========================================================================
    bool isFloatLatency (int slot) const noexcept;
    bool isChoiceLatency (int slot) const noexcept;
    bool isBoolLatency (int slot) const noexcept;
    bool isFloatLatencyDeferred (int slot) const noexcept;
    bool isChoiceLatencyDeferred (int slot) const noexcept;
    bool isBoolLatencyDeferred (int slot) const noexcept;
    void clearLatencyFlags() noexcept;

    PanelColours getPanelColours() const;
    void setPanelColours (const PanelColours& colours, bool quiet);

    /** Appends a listener. A listener that does not outlive the record removes itself with
        removeListener before it goes. */
    void addListener (PluginParamsListener* listener);

    /** Takes the listener out of the list (every registration of it); nothing happens when it is
        not registered. Never call it from inside a notification (the list is being walked). */
    void removeListener (PluginParamsListener* listener);

    /** How many listeners are registered. */
    int getNumListeners() const;

    /** Writes defaults: with resetAll every slot of the full-reset list (the snapshot bools always
        with quiet false; "hostBPM" true in a plug-in, false in the standalone application); with
        resetBlockSize the block-size group. When skipSlot answers true for (kind, slot), with the
        kind codes 0 choice, 1 float, 2 bool, that slot keeps its value. */
    static void setDefaults (PluginParams& record, bool resetAll, bool resetBlockSize, bool quiet,
                             SkipSlot skipSlot = nullptr);

    //==========================================================================
    // Catalogue lookups: constant texts that live as long as the program.
    static const char* getParamId (int slot) noexcept;
    static const char* getParamName (int slot) noexcept;
    static const char* getParamLabel (int slot) noexcept;
    static const char* getParamDescription (int slot) noexcept;
    static const char* getChoiceParamId (int slot) noexcept;
    static const char* getChoiceParamName (int slot) noexcept;
    static const char* getChoiceParamDescription (int slot) noexcept;
    static const char* getBoolParamId (int slot) noexcept;
    static const char* getBoolParamName (int slot) noexcept;
    static const char* getBoolParamLabel (int slot) noexcept;
    static const char* getBoolParamDescription (int slot) noexcept;

    /** The id of a slot by kind code 0 float, 1 choice, 2 bool; empty text for another kind. */
    static const char* getIdForKind (int kind, int slot) noexcept;

    /** The option list of a choice slot; empty for a slot without one. */
    static ChoiceOptions getChoiceOptions (int slot);

private:
    void notifyFloat (int slot, bool quiet, float oldValue, float newValue);
    void notifyChoice (int slot, int oldValue, int newValue, bool quiet);
    void notifyBool (int slot, bool oldValue, bool newValue, bool quiet);
    float limitFloat (int slot, float value) const noexcept;
    void applyFloat (int slot, const PluginParams* previous, bool quiet);

    std::array<std::atomic<float>, floatCount> floatValues;
    std::array<std::atomic<std::int32_t>, choiceCount> choiceValues;
    std::array<std::atomic<std::uint8_t>, boolCount> boolValues;
    std::atomic<float> sampleRate { 1.0f };
    std::atomic<float> hostBpm;
    std::atomic<float> effectiveBpm;

    std::array<bool, floatCount> floatLatency {}, floatLatencyDeferred {};
    std::array<bool, choiceCount> choiceLatency {}, choiceLatencyDeferred {};
    std::array<bool, boolCount> boolLatency {}, boolLatencyDeferred {};

    std::array<FloatRange, floatCount> floatRanges {};
    std::array<ChoiceRange, choiceCount> choiceRanges {};
    std::array<BoolRange, boolCount> boolRanges {};

    mutable PluginReaderWriterLock listenerLock;
    std::vector<PluginParamsListener*> listeners;
};
