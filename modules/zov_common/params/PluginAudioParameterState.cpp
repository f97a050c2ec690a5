/*
 * Keeps three views of the plugin's parameters in step: the processor's parameters, the value tree
 * that is saved and undone, and the product's record through overridable hooks. A change to a
 * parameter comes in through the listener, which may record it in the tree as an undoable edit;
 * loading, undo and redo go the other way, from the tree to the parameters. Counted flags mark
 * which direction is running, so that a value being applied is not recorded again as a new edit.
 * Parameters are addressed by slot within their kind, and maps translate the processor's index
 * into that slot.
 */
#include "PluginAudioParameterState.h"

#include <cmath>

namespace
{
    /** Raises a counted flag for a scope when asked (and lowers it again, also on an exception). */
    class ScopedFlag
    {
    public:
        // A count instead of a bool lets scopes nest or overlap: the flag stays raised until the
        // last one ends. Relaxed order is enough for the counter itself, but it publishes no other
        // data to a thread that reads it.
        ScopedFlag (std::atomic<int>& f, bool raise) : flag (f), raised (raise)
        {
            if (raised)
                flag.fetch_add (1, std::memory_order_relaxed);
        }

        ~ScopedFlag()
        {
            if (raised)
                flag.fetch_sub (1, std::memory_order_relaxed);
        }

        // A copy would lower the flag a second time for a single raise.
        ScopedFlag (const ScopedFlag&) = delete;
        ScopedFlag& operator= (const ScopedFlag&) = delete;

    private:
        std::atomic<int>& flag;
        const bool raised;
    };

    bool relaxedFlag (const std::atomic<int>& flag)  { return flag.load (std::memory_order_relaxed) > 0; }

    /** Halves to even, as the host-side integer conversions do. */
    int nearestEven (double value)  { return (int) std::nearbyint (value); }

    /** A value snapped the way the host parameter would hold it. */
    float snapToRange (const juce::NormalisableRange<float>& range, float value)
    {
        // The range's own snapping function when it has one, else the interval grid, limited to
        // the range.
        return range.snapToLegalValue (value);
    }

    // Gives null both for a slot outside the list and for one inside it that has no parameter yet,
    // so callers need a single check.
    template <typename Parameter>
    Parameter* slotParameter (const std::vector<Parameter*>& list, int slot) noexcept
    {
        return (slot >= 0 && slot < (int) list.size()) ? list[(size_t) slot] : nullptr;
    }

    int slotForIndex (const std::vector<int>& map, int index) noexcept
    {
        return (index >= 0 && index < (int) map.size()) ? map[(size_t) index] : -1;
    }

    // Without a message manager the answer is false, and asking does not create one on whatever
    // thread happens to call.
    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    constexpr int maximumTransactionNameLength = 64;
}

PluginAudioParameterState::PluginAudioParameterState (juce::AudioProcessor& p, int floatSlots, int choiceSlots,
                                                      int boolSlots)
    : processor (p),
      floatParameters ((size_t) juce::jmax (0, floatSlots), nullptr),
      choiceParameters ((size_t) juce::jmax (0, choiceSlots), nullptr),
      boolParameters ((size_t) juce::jmax (0, boolSlots), nullptr)
{
}

// The processor owns the parameters and must still hold them here; otherwise they could go on
// calling a listener that no longer exists.
PluginAudioParameterState::~PluginAudioParameterState()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    valueTreeState.state.removeListener (this);
}

//==============================================================================
bool PluginAudioParameterState::findSlot (int index, int& kind, int& slot) const noexcept
{
    if (index < 0)
        return false;

    // An index belongs to one parameter and so to one kind, and the other maps give -1 for it.
    // When none matches, slot is left at -1 and kind keeps the caller's value.
    if ((slot = slotForIndex (floatSlotByIndex, index)) >= 0)   { kind = kindFloat;  return true; }
    if ((slot = slotForIndex (choiceSlotByIndex, index)) >= 0)  { kind = kindChoice; return true; }
    if ((slot = slotForIndex (boolSlotByIndex, index)) >= 0)    { kind = kindBool;   return true; }

    return false;
}

// The record's hook runs first and onParameterChanged last, for every change whether or not it
// becomes an edit. The framework may call this from the audio thread, which is why the tree is
// written only on the message thread.
void PluginAudioParameterState::parameterValueChanged (int index, float newValue)
{
    updateParamsFromParameter (index);

    int kind = -1, slot = -1;
    const bool hasSlot = findSlot (index, kind, slot);
    // A true result means the hook has dealt with this slot's state itself, so the tree is left
    // alone.
    const bool handled = hasSlot && customStateSync (kind, slot);

    // Only user edits on the message thread become undoable state edits; pushes, state writes,
    // restores, undo and redo, and meter parameters never do.
    if (hasSlot && ! handled && onMessageThread()
        && ! relaxedFlag (pushQuiet) && ! relaxedFlag (updatingState) && ! relaxedFlag (applyingState)
        && ! undoManager.isPerformingUndoRedo())
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);

        if (parameter != nullptr && ! isMeterCategory ((int) parameter->getCategory()) && parameter->paramID.isNotEmpty())
        {
            // The value comes from the parameter because newValue is normalised to 0..1, while the
            // tree holds real units: a double, a whole number or a bool, as writeAllToState stores
            // them.
            juce::var value;

            if (kind == kindFloat)
                value = (double) floatParameters[(size_t) slot]->get();
            else if (kind == kindChoice)
                value = nearestEven (choiceParameters[(size_t) slot]->convertFrom0to1 (normalisedValueOf (*choiceParameters[(size_t) slot])));
            else
                value = normalisedValueOf (*boolParameters[(size_t) slot]) >= 0.5f;

            // The transaction has to be opened before the property is set, or the edit would join
            // the previous undo step.
            beginCoalescedTransaction (parameter->getName (maximumTransactionNameLength));
            valueTreeState.state.setPropertyExcludingListener (this, parameter->paramID, value, &undoManager);
        }
    }

    onParameterChanged (index, newValue);
}

void PluginAudioParameterState::updateParamsFromParameter (int) {}
void PluginAudioParameterState::onParameterChanged (int, float) {}
bool PluginAudioParameterState::customStateSync (int, int)  { return false; }

void PluginAudioParameterState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only changes made by the undo manager pass: ordinary edits come from the parameters, which
    // already hold the value. This is the way an undo reaches them, one property at a time.
    if (relaxedFlag (updatingState) || tree != valueTreeState.state || ! undoManager.isPerformingUndoRedo())
        return;

    applyStateProperty (property, tree.getProperty (property));
}

void PluginAudioParameterState::valueTreeRedirected (juce::ValueTree& tree)
{
    // Once the state refers to another tree, as after replaceState, the next edit starts a
    // transaction of its own instead of joining an earlier one.
    if (tree == valueTreeState.state)
        lastTransactionTime = 0;
}

//==============================================================================
void PluginAudioParameterState::setProductId (const juce::String& id)
{
    // The listener is attached to the tree object held here, and taking it off first keeps the
    // swap from reporting a redirect. The new tree is empty, and values of parameters registered
    // earlier return with the next writeAllToState. Its type is also the tag that loadState
    // demands.
    valueTreeState.state.removeListener (this);
    valueTreeState.state = juce::ValueTree (id);
    valueTreeState.state.addListener (this);
}

template <typename Parameter>
void PluginAudioParameterState::adopt (std::unique_ptr<Parameter> owned, std::vector<Parameter*>& list,
                                       std::vector<int>& map, int slot)
{
    // The reference is taken before ownership passes to the processor. The index exists only after
    // addParameter, so it is read further down.
    auto& parameter = *owned;
    processor.addParameter (owned.release());

    // The list grows for slots past the counts given to the constructor; a slot must not be
    // negative.
    if (slot >= (int) list.size())
        list.resize ((size_t) slot + 1, nullptr);

    list[(size_t) slot] = &parameter;
    parameter.addListener (this);
    const auto index = parameter.getParameterIndex();

    // Indexes run across all kinds, so each map has gaps filled with -1. With a float at index 0
    // and a bool at index 1, the bool map holds -1 and then the bool's slot.
    if (index >= (int) map.size())
        map.resize ((size_t) index + 1, -1);

    map[(size_t) index] = slot;

    // The tree carries every registered parameter from the start, so that undoing the first edit
    // finds the value to go back to instead of a missing property.
    writeAllToState();
}

void PluginAudioParameterState::addFloatParameter (PluginParams& record, int slot, bool automatable, bool symmetricSkew,
                                                   float min, float max, float interval, float centre)
{
    // A slot outside the catalogue still gets a parameter, but the record is left alone and the
    // default is 0.
    const bool inCatalogue = slot >= 0 && slot < PluginParams::floatCount;

    if (inCatalogue)
        record.setFloatRange (slot, min, max, interval);

    // A symmetric skew of 0.5 gives finer control around the middle: on -10..10 the normalised
    // 0.75 is half way out, 0.5 squared is 0.25, and the value is 2.5 instead of 5.
    juce::NormalisableRange<float> range (min, max, interval, symmetricSkew ? 0.5f : 1.0f, symmetricSkew);

    if (std::isfinite (centre))
    {
        // The factor is ln 0.5 divided by the log of the centre's share of the range, which puts
        // the centre at normalised 0.5. For 0..100 and centre 25 it is -0.693 / -1.386 = 0.5, and
        // 0.5 to the power 1 / 0.5 is 0.25, so 25. The centre must lie strictly between min and
        // max. It replaces a symmetric skew.
        range.skew = -0.6931472f / std::log ((centre - min) / (max - min));
        range.symmetricSkew = false;
    }

    const auto& row = PluginParamsCatalogue::floatRow (slot);
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withAutomatable (automatable)
                                .withMeta (inCatalogue && row.meta)
                                .withCategory ((juce::AudioProcessorParameter::Category) (inCatalogue ? row.category : 0));

    // The record's present value becomes the parameter's default as well as its first value, so
    // the record should hold its defaults at registration.
    auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { PluginParams::getParamId (slot), 1 },
                                                                  juce::String::fromUTF8 (PluginParams::getParamName (slot)),
                                                                  range, inCatalogue ? record.getFloat (slot) : 0.0f,
                                                                  attributes);
    adopt (std::move (parameter), floatParameters, floatSlotByIndex, slot);
}

void PluginAudioParameterState::addBoolParameter (PluginParams& record, int slot, bool automatable)
{
    const bool inCatalogue = slot >= 0 && slot < PluginParams::boolCount;

    if (inCatalogue)
        record.setBoolRange (slot, false, true);

    const auto attributes = juce::AudioParameterBoolAttributes()
                                .withAutomatable (automatable)
                                .withMeta (inCatalogue && PluginParamsCatalogue::boolRow (slot).meta);

    auto parameter = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { PluginParams::getBoolParamId (slot), 1 },
                                                                 juce::String::fromUTF8 (PluginParams::getBoolParamName (slot)),
                                                                 inCatalogue && record.getBool (slot), attributes);
    adopt (std::move (parameter), boolParameters, boolSlotByIndex, slot);
}

void PluginAudioParameterState::addChoiceParameter (PluginParams& record, int slot, int min, int max, bool automatable)
{
    const bool inCatalogue = slot >= 0 && slot < PluginParams::choiceCount;

    if (inCatalogue)
        record.setChoiceRange (slot, min, max);

    const auto attributes = juce::AudioParameterIntAttributes()
                                .withAutomatable (automatable)
                                .withMeta (inCatalogue && PluginParamsCatalogue::choiceRow (slot).meta);

    auto parameter = std::make_unique<juce::AudioParameterInt> (juce::ParameterID { PluginParams::getChoiceParamId (slot), 1 },
                                                                juce::String::fromUTF8 (PluginParams::getChoiceParamName (slot)),
                                                                min, max, inCatalogue ? record.getChoice (slot) : 0,
                                                                attributes);
    adopt (std::move (parameter), choiceParameters, choiceSlotByIndex, slot);
}

// The order of these calls sets the parameter indexes and the order in which a loaded state is
// applied.
void PluginAudioParameterState::addProductParameters (PluginParams& record)
{
    constexpr float chordGainMinDb = -70.0f, chordGainMaxDb = 0.0f, chordGainStepDb = 0.01f;

    // The infinite centre means no skew, so the mapping is linear and the normalised 0.5 is -35.
    addFloatParameter (record, PluginParamSlots::chordGain, true, false, chordGainMinDb, chordGainMaxDb, chordGainStepDb,
                       std::numeric_limits<float>::infinity());
    addBoolParameter (record, PluginParamSlots::hostBpm, true);
    addBoolParameter (record, PluginParamSlots::preferDark, true);
}

//==============================================================================
bool PluginAudioParameterState::setFloatParameterValue (int slot, bool quiet, float value)
{
    auto* parameter = slotParameter (floatParameters, slot);
    // True means that the slot has a parameter, not that its value changed.
    return parameter != nullptr && pushToParameter (*parameter, snapToRange (parameter->range, value), quiet);
}

bool PluginAudioParameterState::setChoiceParameterValue (int slot, int value, bool quiet)
{
    auto* parameter = slotParameter (choiceParameters, slot);
    return parameter != nullptr && pushToParameter (*parameter, value, quiet);
}

bool PluginAudioParameterState::setBoolParameterValue (int slot, bool value, bool quiet)
{
    auto* parameter = slotParameter (boolParameters, slot);
    return parameter != nullptr && pushToParameter (*parameter, value, quiet);
}

template <typename Parameter, typename Value>
bool PluginAudioParameterState::pushToParameter (Parameter& parameter, Value value, bool quiet)
{
    // The framework parameter notifies the host and this state synchronously when its value
    // changes; the echo reaches the record with the push's own quiet flag.
    ScopedFlag pushing (pushQuiet, quiet);
    // The listener runs inside this assignment, so the flag is still raised when
    // parameterValueChanged tests it and a quiet push makes no undo step.
    parameter = value;
    return true;
}

// Applies one stored property to the parameter with that id, and returns false only when no
// parameter has it. The value may be a string from a loaded state or a typed one from an edit;
// each branch converts it, brings it into range and notifies the host only if the result differs
// from the current value.
bool PluginAudioParameterState::applyStateProperty (const juce::Identifier& id, const juce::var& value)
{
    const auto& parameters = processor.getParameters();
    int index = -1;

    for (int i = 0; i < parameters.size(); ++i)
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
        {
            if (withId->paramID.isNotEmpty() && withId->paramID == id.toString())
            {
                index = i;
                break;
            }
        }
    }

    if (index < 0)
        return false;

    int kind = -1, slot = -1;

    // A slot the hook handles counts as applied and its parameter is not set here.
    if (findSlot (index, kind, slot) && customStateSync (kind, slot))
        return true;

    auto* parameter = parameters[index];

    const auto setFromNormalised = [this, parameter] (float normalised)
    {
        // The flag keeps the echo in parameterValueChanged from recording a new edit. The undo
        // manager's own check does not cover this alone: loading happens outside undo, and redo
        // applies the tree after the manager has finished.
        ScopedFlag applying (applyingState, true);
        parameter->setValueNotifyingHost (normalised);
    };

    if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
    {
        const auto current = floatParameter->get();
        // A void value, as when undo removes a property, means keep the current one.
        const auto stored = value.isVoid() ? current : (float) value;

        // A damaged or hostile state may hold "nan" or "inf": the parameter keeps its value.
        if (! std::isfinite (stored))
            return true;

        const auto target = snapToRange (floatParameter->range, stored);

        if (target != current)
            setFromNormalised (floatParameter->convertTo0to1 (target));
    }
    else if (auto* intParameter = dynamic_cast<juce::AudioParameterInt*> (parameter))
    {
        const auto current = nearestEven (intParameter->convertFrom0to1 (normalisedValueOf (*intParameter)));
        // Out-of-range numbers are limited: 12 in a range of 1..8 becomes 8.
        const auto target = juce::jlimit (intParameter->getRange().getStart(), intParameter->getRange().getEnd(),
                                          value.isVoid() ? current : (int) value);

        if (target != current)
            setFromNormalised (intParameter->convertTo0to1 ((float) target));
    }
    else if (auto* boolParameter = dynamic_cast<juce::AudioParameterBool*> (parameter))
    {
        const bool current = normalisedValueOf (*boolParameter) >= 0.5f;
        const bool target = value.isVoid() ? current : (bool) value;

        if (target != current)
            setFromNormalised (target ? 1.0f : 0.0f);
    }

    return true;
}

// Copies the current values into the tree without an undo manager, so this adds no undo step, and
// with this listener left out and updatingState raised, so nothing is sent back to the parameters.
void PluginAudioParameterState::writeAllToState()
{
    ScopedFlag writing (updatingState, true);
    auto& tree = valueTreeState.state;

    for (size_t slot = 0; slot < floatParameters.size(); ++slot)
        if (auto* parameter = floatParameters[slot])
            tree.setPropertyExcludingListener (this, PluginParams::getParamId ((int) slot), (double) parameter->get(), nullptr);

    for (size_t slot = 0; slot < choiceParameters.size(); ++slot)
        if (auto* parameter = choiceParameters[slot])
            tree.setPropertyExcludingListener (this, PluginParams::getChoiceParamId ((int) slot),
                                               nearestEven (parameter->convertFrom0to1 (normalisedValueOf (*parameter))), nullptr);

    for (size_t slot = 0; slot < boolParameters.size(); ++slot)
        if (auto* parameter = boolParameters[slot])
            tree.setPropertyExcludingListener (this, PluginParams::getBoolParamId ((int) slot),
                                               normalisedValueOf (*parameter) >= 0.5f, nullptr);
}

void PluginAudioParameterState::saveState (juce::MemoryBlock& block)
{
    // Quiet pushes and changes from other threads are not recorded in the tree as they happen, so
    // it is brought up to date before it is written.
    writeAllToState();

    if (auto xml = valueTreeState.state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
}

void PluginAudioParameterState::loadState (const void* data, int size)
{
    juce::String error;
    const auto xml = parseOutsideStateBlock (data, size > 0 ? (size_t) size : 0, error);

    // Data that does not parse, or whose tag is not this state's type, leaves everything as it
    // was.
    if (xml == nullptr || xml->getTagName() != valueTreeState.state.getType().toString())
        return;

    // Only the properties this state knows are taken, each found with one walk over the
    // attributes: a tree's property lookups are linear, so a block padded with unknown
    // attributes would otherwise make this load and every later save quadratic.
    juce::ValueTree tree (valueTreeState.state.getType());

    for (const auto& name : stateProperties())
        if (xml->hasAttribute (name))
            tree.setProperty (name, xml->getStringAttribute (name), nullptr);

    // The tree must be in place before the values are applied, since applyAllStateProperties reads
    // it from there. Parameters missing from the block keep their present values.
    valueTreeState.replaceState (tree);
    applyAllStateProperties();
}

juce::StringArray PluginAudioParameterState::stateProperties() const
{
    // Extra names are loaded into the tree along with the parameter ids, but
    // applyAllStateProperties passes on only those that belong to a parameter.
    auto names = extraStateProperties();

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID.isNotEmpty())
                names.add (withId->paramID);

    return names;
}

juce::StringArray PluginAudioParameterState::extraStateProperties() const { return {}; }

void PluginAudioParameterState::applyAllStateProperties()
{
    // Parameter by parameter, in registration order: one lookup each, whatever the tree holds.
    const auto state = valueTreeState.state;

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID.isNotEmpty())
                if (const auto* value = state.getPropertyPointer (withId->paramID))
                    applyStateProperty (withId->paramID, *value);
}

//==============================================================================
void PluginAudioParameterState::beginCoalescedTransaction (const juce::String& name)
{
    if (undoManager.isPerformingUndoRedo())
        return;

    const auto now = transactionClock();

    // The window slides: each edit renews the time, so a long drag whose edits follow closely
    // stays one undo step. Edits of different parameters within the window share it too, under the
    // first one's name. Zero means there is no step to join.
    if (lastTransactionTime == 0 || now - lastTransactionTime > coalescingWindowMs)
        undoManager.beginNewTransaction (name);

    lastTransactionTime = now;
}

bool PluginAudioParameterState::undo()
{
    if (! undoManager.canUndo() || ! undoManager.undo())
        return false;

    // The next edit must open a new transaction, however soon after the undo it comes.
    lastTransactionTime = 0;
    return true;
}

// Applying the whole tree notifies the host only where a value differs, since applyStateProperty
// skips equal ones.
bool PluginAudioParameterState::redo()
{
    if (! undoManager.canRedo() || ! undoManager.redo())
        return false;

    // The framework redoes a property edit without notifying the listener that the edit was
    // recorded with excluded, which is this state; so the redone tree is applied here.
    applyAllStateProperties();
    lastTransactionTime = 0;
    return true;
}

float PluginAudioParameterState::getFloatParameterDefault (int slot, float fallback) const
{
    auto* parameter = slotParameter (floatParameters, slot);
    // Defaults are kept normalised and are converted back to real units here; the fallback is for
    // a slot without a parameter.
    return parameter != nullptr ? parameter->convertFrom0to1 (normalisedDefaultOf (*parameter)) : fallback;
}

int PluginAudioParameterState::getChoiceParameterDefault (int slot, int fallback) const
{
    auto* parameter = slotParameter (choiceParameters, slot);
    // Rounding matters because the cast cuts off: a conversion that yields 2.9999 has to give 3.
    return parameter != nullptr ? (int) std::round (parameter->convertFrom0to1 (normalisedDefaultOf (*parameter))) : fallback;
}

bool PluginAudioParameterState::getBoolParameterDefault (int slot, bool fallback) const
{
    auto* parameter = slotParameter (boolParameters, slot);
    return parameter != nullptr ? normalisedDefaultOf (*parameter) > 0.5f : fallback;
}

juce::AudioParameterFloat* PluginAudioParameterState::getFloatParameter (int slot) const noexcept { return slotParameter (floatParameters, slot); }
juce::AudioParameterInt* PluginAudioParameterState::getChoiceParameter (int slot) const noexcept  { return slotParameter (choiceParameters, slot); }
juce::AudioParameterBool* PluginAudioParameterState::getBoolParameter (int slot) const noexcept   { return slotParameter (boolParameters, slot); }
int PluginAudioParameterState::getFloatSlotForIndex (int index) const noexcept  { return slotForIndex (floatSlotByIndex, index); }
int PluginAudioParameterState::getChoiceSlotForIndex (int index) const noexcept { return slotForIndex (choiceSlotByIndex, index); }
int PluginAudioParameterState::getBoolSlotForIndex (int index) const noexcept   { return slotForIndex (boolSlotByIndex, index); }

// Here index is a slot within the kind (0 float, 1 choice, 2 bool), not the processor's parameter
// index; an unknown kind gives false.
bool hasAutomationParameter (const PluginAudioParameterState& state, int kind, int index)
{
    switch (kind)
    {
        case 0:  return state.getFloatParameter (index) != nullptr;
        case 1:  return state.getChoiceParameter (index) != nullptr;
        case 2:  return state.getBoolParameter (index) != nullptr;
        default: return false;
    }
}
