/*
 * Tests that parameters can be reset and that a processor's state survives saving and loading. The
 * reset tests first move values away from their defaults, then call PluginParams::setDefaults and
 * look at either the values or the slots announced to a listener. The state test works through the
 * processor's generic parameter list instead, first in memory and then through a file in a
 * temporary folder with the standalone state functions. Slots without a registered parameter are
 * passed over in the coverage test.
 */
#include "PluginTest.h"

#include <cstdlib>
#include <vector>

namespace
{
    // The equality test lets equal infinite range ends match; their difference would be NaN and
    // fail the tolerance.
    bool nearlyEqual (float a, float b, float tolerance)
    {
        return a == b || std::abs (a - b) < tolerance;
    }

    /** Which slots a reset announced; it looks at nothing but the slot. */
    struct ResetCoverageListener final : PluginParamsListener
    {
        std::array<bool, PluginParams::floatCount> floats {};
        std::array<bool, PluginParams::choiceCount> choices {};
        std::array<bool, PluginParams::boolCount> bools {};

        void floatParamChanged (int slot, bool, float, float) override    { mark (floats, slot); }
        void choiceParamChanged (int slot, int, int, bool) override       { mark (choices, slot); }
        void boolParamChanged (int slot, bool, bool, bool) override       { mark (bools, slot); }

        template <size_t size>
        static void mark (std::array<bool, size>& flags, int slot)
        {
            // A slot outside the array is ignored instead of being written past its end.
            if (slot >= 0 && slot < (int) size)
                flags[(size_t) slot] = true;
        }
    };

    /** Registers the listener with the record for its own lifetime: it is removed again however
        the scope ends, a failure thrown by the reset included, so the record never keeps a
        pointer to a listener that is gone. */
    struct ScopedListenerRegistration
    {
        // Holds references only, so both the record and the listener must outlive this object.
        ScopedListenerRegistration (PluginParams& recordToUse, PluginParamsListener& listenerToAdd)
            : record (recordToUse), listener (listenerToAdd)
        {
            record.addListener (&listener);
        }

        ~ScopedListenerRegistration() { record.removeListener (&listener); }

        // A copy would remove the same listener a second time when it is destroyed.
        ScopedListenerRegistration (const ScopedListenerRegistration&) = delete;
        ScopedListenerRegistration& operator= (const ScopedListenerRegistration&) = delete;

        PluginParams& record;
        PluginParamsListener& listener;
    };

    template <size_t size>
    void markDirty (std::array<bool, size>& flags, int slot, int& count)
    {
        flags[(size_t) slot] = true;
        ++count;
    }

    /** Throws the list's failure: the heading with the count, then every entry on its own line. */
    void expectEmptyList (const juce::StringArray& entries, const juce::String& heading, const juce::String& what)
    {
        if (entries.isEmpty())
            return;

        juce::String message = heading + juce::String (entries.size()) + what;

        for (const auto& entry : entries)
            message << "\n  " << entry;

        PluginTests::expectTrue (false, message);
    }
}

// The predicate handed to setDefaults: it returns true for the slot to be left alone, here float
// slot 50 only.
bool PluginTest::isResetExclusionProbeSlot (int kind, int index)
{
    return kind == PluginParams::resetKindFloat && index == 50;
}

void PluginTest::runParameterResetExclusionsTest()
{
    PluginParams params;
    // Puts the defaults in first, so that a and b below are the values a reset should bring back.
    PluginParams::setDefaults (params, true, true, true);

    const auto a = params.getFloat (50), b = params.getFloat (51);   // "sourceR", "sourceG"
    // Always gives a value 1 away from the old one, moving towards or past zero: 0.25 becomes
    // -0.75, and 0 becomes 1.
    const auto moved = [] (float value) { return value > 0.0f ? value - 1.0f : value + 1.0f; };
    params.setFloat (50, moved (a), false);
    params.setFloat (51, moved (b), false);

    PluginParams::setDefaults (params, true, false, true, &PluginTest::isResetExclusionProbeSlot);
    // Slot 50 must keep its moved value, while its neighbour 51 must be back at its default, which
    // shows that the exclusion covers one slot and not the whole reset.
    PluginTests::expectTrue (params.getFloat (50) == moved (a), "expected reset exclusions to preserve excluded parameters");
    PluginTests::expectTrue (params.getFloat (51) == b, "expected reset exclusions not to suppress other parameters");
}

void PluginTest::runParameterResetCoverageTest()
{
    PluginAudioProcessor processor;
    runRegisteredParameterResetCoverage (processor);
}

// Takes the processor from the caller, so the same check can run on one that is already in use. It
// leaves the parameters it dirtied to the final setDefaults call.
void PluginTest::runRegisteredParameterResetCoverage (PluginAudioProcessor& processor)
{
    // The processor outlives this call: the listener is registered only around the reset below.
    ResetCoverageListener listener;
    auto& params = processor.getParams();
    // With the defaults in place, each `before` value read below is a default, and "dirty" means
    // moved away from it.
    PluginParams::setDefaults (params, true, true, true);

    std::array<bool, PluginParams::floatCount> dirtyFloats {};
    std::array<bool, PluginParams::choiceCount> dirtyChoices {};
    std::array<bool, PluginParams::boolCount> dirtyBools {};
    int dirtied = 0;
    // Parameters that would not move are collected and reported together, rather than stopping at
    // the first one.
    juce::StringArray notDirtied;

    for (int slot = 0; slot < PluginParams::floatCount; ++slot)
    {
        auto* parameter = processor.getFloatParameter (slot);

        if (parameter == nullptr)
            continue;

        const juce::String id = PluginParams::getParamId (slot);
        const auto before = params.getFloat (slot);
        float min = 0, max = 0, interval = 0;
        // The record keeps its own copy of each range; it has to agree with the range the host
        // sees, or the two would clamp differently.
        PluginTests::expectTrue (params.getFloatRange (slot, min, max, interval), "expected mirrored float range for " + id);

        const auto& range = parameter->range;
        PluginTests::expectTrue (nearlyEqual (range.start, min, 0.001f) && nearlyEqual (range.end, max, 0.001f)
                                     && nearlyEqual (range.interval, interval, 0.001f),
                                 "expected matching float range for " + id);

        // The probes below need a finite, non-empty range: with an infinite end the span is
        // infinite too, and the sums would give infinities or NaN.
        if (! (std::isfinite (min) && std::isfinite (max) && min < max))
            continue;

        const auto span = max - min;
        // Writes one full span outside the range on either side. For a range of 0 to 10 these are
        // -10 and 20, expected to come back as 0 and 10 after snapping to the parameter's legal
        // values.
        params.setFloat (slot, min - span, true);
        PluginTests::expectTrue (nearlyEqual (params.getFloat (slot), range.snapToLegalValue (min), 0.001f),
                                 "expected lower float clamping for " + id);
        params.setFloat (slot, max + span, true);
        PluginTests::expectTrue (nearlyEqual (params.getFloat (slot), range.snapToLegalValue (max), 0.001f),
                                 "expected upper float clamping for " + id);

        // Moves to the lower end, or to the upper end if the default already sits on the lower
        // one: in a range of 0 to 1, a default of 0.3 goes to 0 and a default of 0 goes to 1.
        params.setFloat (slot, nearlyEqual (before, min, 0.001f) ? max : min, true);

        // Reads the value back instead of trusting the write, as only a slot that really changed
        // can be demanded of the reset.
        if (nearlyEqual (params.getFloat (slot), before, 0.001f))
            notDirtied.add ("float " + id);
        else
            markDirty (dirtyFloats, slot, dirtied);
    }

    for (int slot = 0; slot < PluginParams::choiceCount; ++slot)
    {
        auto* parameter = processor.getChoiceParameter (slot);

        if (parameter == nullptr)
            continue;

        const juce::String id = PluginParams::getChoiceParamId (slot);
        const auto before = params.getChoice (slot);
        const auto hostRange = parameter->getRange();
        int min = 0, max = 0;
        PluginTests::expectTrue (params.getChoiceRange (slot, min, max), "expected mirrored int range for " + id);
        PluginTests::expectTrue (min == hostRange.getStart() && max == hostRange.getEnd(), "expected matching int range for " + id);

        // A choice with a single value cannot be moved, so it is neither dirtied nor reported.
        if (min >= max)
            continue;

        // min - 1 would overflow at the smallest int, which is undefined behaviour; the upper end
        // has the same guard for max + 1.
        if (min != std::numeric_limits<int>::min())
        {
            params.setChoice (slot, min - 1, true);
            PluginTests::expectTrue (params.getChoice (slot) == min, "expected lower int clamping for " + id);
        }

        if (max != std::numeric_limits<int>::max())
        {
            params.setChoice (slot, max + 1, true);
            PluginTests::expectTrue (params.getChoice (slot) == max, "expected upper int clamping for " + id);
        }

        params.setChoice (slot, before == min ? max : min, true);

        if (params.getChoice (slot) == before)
            notDirtied.add ("int " + id);
        else
            markDirty (dirtyChoices, slot, dirtied);
    }

    for (int slot = 0; slot < PluginParams::boolCount; ++slot)
    {
        if (processor.getBoolParameter (slot) == nullptr)
            continue;

        const juce::String id = PluginParams::getBoolParamId (slot);
        const auto before = params.getBool (slot);
        bool min = false, max = false;
        PluginTests::expectTrue (params.getBoolRange (slot, min, max), "expected mirrored bool range for " + id);
        PluginTests::expectTrue (! min && max, "expected standard bool range for " + id);

        // A range with equal ends forces every write to that end.
        params.setBoolRange (slot, true, true);
        params.setBool (slot, false, true);
        PluginTests::expectTrue (params.getBool (slot), "expected bool clamping for " + id);

        // The normal range must return before the toggle: with both ends still true, a default of
        // true could not be changed to false.
        params.setBoolRange (slot, false, true);
        params.setBool (slot, ! before, true);

        if (params.getBool (slot) == before)
            notDirtied.add ("bool " + id);
        else
            markDirty (dirtyBools, slot, dirtied);
    }

    // Without a dirtied slot, the coverage check at the end would have nothing to compare and
    // would pass on an empty set.
    PluginTests::expectTrue (dirtied > 0, "expected at least one registered parameter to be dirtied");
    expectEmptyList (notDirtied, "reset coverage test could not dirty ", " registered parameter(s):");

    {
        // Registered only now, after all the probing writes, so the marks come from the reset
        // alone. The inner scope removes the listener straight after it.
        const ScopedListenerRegistration registration (params, listener);
        PluginParams::setDefaults (params, true, true, true);
    }

    juce::StringArray notReset;

    // Only dirtied slots are required to be announced. The check is on the announcement, not on
    // the value; slots announced without having been dirtied are no failure.
    for (int slot = 0; slot < PluginParams::floatCount; ++slot)
        if (dirtyFloats[(size_t) slot] && ! listener.floats[(size_t) slot])
            notReset.add ("float " + juce::String (PluginParams::getParamId (slot)));

    for (int slot = 0; slot < PluginParams::choiceCount; ++slot)
        if (dirtyChoices[(size_t) slot] && ! listener.choices[(size_t) slot])
            notReset.add ("int " + juce::String (PluginParams::getChoiceParamId (slot)));

    for (int slot = 0; slot < PluginParams::boolCount; ++slot)
        if (dirtyBools[(size_t) slot] && ! listener.bools[(size_t) slot])
            notReset.add ("bool " + juce::String (PluginParams::getBoolParamId (slot)));

    expectEmptyList (notReset, "resetParams did not reset ", " dirty registered parameter(s):");
}

//==============================================================================
void PluginTest::runAudioProcessorStateTest()
{
    // The processor's values as constructed are the reference for both restores below.
    PluginAudioProcessor first;

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    const auto parameters = first.getParameters();
    std::vector<float> initial;

    for (auto* parameter : parameters)
        initial.push_back (parameter->getValue());

    int accepted = 0;

    for (size_t i = 0; i < initial.size(); ++i)
    {
        // Jumps to the far end of the normalised range, so the value asked for is at least 0.5
        // away: 0.3 goes to 1, and 0.5 goes to 0.
        parameters[(int) i]->setValueNotifyingHost (initial[i] < 0.5f ? 1.0f : 0.0f);

        // A parameter may refuse or round the probe, so changes are counted and one is enough to
        // make the restore meaningful.
        if (std::abs (parameters[(int) i]->getValue() - initial[i]) > 1.0e-6f)
            ++accepted;
    }

    PluginTests::expectTrue (accepted > 0, "expected generic processor parameters to accept probe values");

    // The block was saved before the probes, so loading it must undo them all, including in
    // parameters that did not count as accepted.
    first.setStateInformation (saved.getData(), (int) saved.getSize());

    for (size_t i = 0; i < initial.size(); ++i)
        PluginTests::expectTrue (std::abs (parameters[(int) i]->getValue() - initial[i]) < 1.0e-5f,
                                 "expected in-memory processor state to restore every registered parameter");

    // A folder of this call's own, made and reserved in one step: a free name chosen in the shared
    // temporary folder could be chosen by another run at the same moment, whose end then deletes
    // the file this one is about to read.
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("zov-common-audio-processor-state-XXXXXX").getFullPathName().toStdString();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a zero
    // byte, which is added on the next line.
    std::vector<char> folderPath (pattern.begin(), pattern.end());
    folderPath.push_back (0);
    PluginTests::expectTrue (::mkdtemp (folderPath.data()) != nullptr, "expected a temporary folder for the processor state file");

    const juce::File folder (juce::String::fromUTF8 (folderPath.data()));
    const auto file = folder.getChildFile ("zov-common-audio-processor-state.preset");
    // Deletes the folder however the function is left, a thrown failure included. It is declared
    // after the check on mkdtemp, so it only ever holds a folder that was really made.
    const struct DeleteOnExit { juce::File folder; ~DeleteOnExit() { folder.deleteRecursively(); } } cleanup { folder };

    // Taken after the in-memory restore, so the file holds the initial values and not the probe
    // values.
    juce::MemoryBlock state;
    first.getStateInformation (state);
    PluginTests::expectTrue (writeStandaloneStateFile (file, state).wasOk(), "expected processor state file save to succeed");

    juce::MemoryBlock read;
    PluginTests::expectTrue (readStandaloneStateFile (file, read).wasOk(), "expected processor state file read to succeed");
    PluginTests::expectTrue (read.getSize() > 0, "expected processor state file to contain a state blob");

    // A separate processor receives the file, so its values cannot come from the first one's
    // memory.
    PluginAudioProcessor second;
    PluginTests::expectTrue (applyStandaloneStateFile (second, file).wasOk(), "expected processor state file load to succeed");

    const auto reloadedParameters = second.getParameters();
    // The parameters are compared by position, which makes sense only if both processors register
    // equally many.
    PluginTests::expectTrue (reloadedParameters.size() == parameters.size(),
                             "expected reloaded processor to register the same parameter count");

    for (int i = 0; i < std::min (reloadedParameters.size(), parameters.size()); ++i)
        PluginTests::expectTrue (std::abs (reloadedParameters[i]->getValue() - initial[(size_t) i]) < 1.0e-5f,
                                 "expected file-backed processor state to restore every registered parameter");
}
