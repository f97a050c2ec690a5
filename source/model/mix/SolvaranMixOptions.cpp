/*
 * Keeps the texts of six option enumerations in constant tables and converts between enum values,
 * ids and display texts. A row's position in its table is its enum value, so the same table serves
 * lookup by value and parsing by id. Lookups go from an enum overload to an integer one and then
 * to a bounds-checked table read. Parsing scans the ids in one of two ways: the lenient parsers
 * normalise typed text first and report unknown ids, while the exact ones compare the text as it
 * is and return an empty optional. The tables are constant, so calls share no changing state and
 * can come in any order.
 */
#include "model/mix/SolvaranMixOptions.h"

#include <iterator>

namespace
{
    // Row order must follow the enumerators: row 0 is splitTrack and row 1 is wholeTrack. Swapping
    // rows would compile but give each value the other's texts and make each id parse to the other
    // value.
    constexpr OptionText keyMatchingScopeTable[] = {
        { "split-track", "Start / end keys", "Uses outgoing second-half and incoming first-half keys." },
        { "whole-track", "Whole-track key", "Detects one key from duration-weighted full-track evidence." },
    };

    // A new strategy needs its row at the index of its enumerator. Without one, bpmStrategyInfo
    // (4) would return empty texts and no id would parse to the new value.
    constexpr OptionText bpmStrategyTable[] = {
        { "none", "Ignore BPM", "Match keys without considering BPM. Tracks play at their original tempo." },
        { "rounded-match", "Same Mix BPM", "Match rounded BPM within the allowances below. Playback and keys stay unchanged." },
        { "pitch-shift", "Same Mix BPM + pitch shifts", "Also allow semitone speed changes. Allowances use the resulting BPM; keys shift with playback." },
        { "keylock", "Same Mix BPM + keylock", "Allowances compare original BPMs. Plan keylock at Mix BPM; preview at original tempo." },
    };

    constexpr OptionText keyChangePolicyTable[] = {
        { "require-stable", "Require same start / end", "Uses only tracks with matching start/end keys; locked Mix tracks remain valid." },
        { "prefer-stable", "Prefer same start / end", "Breaks exact route ties in favor of matching start/end keys." },
        { "allow-equally", "Allow either equally", "Gives matching and different start/end keys equal priority." },
        { "prefer-changing", "Prefer different start / end", "Breaks exact route ties in favor of different start/end keys." },
        { "require-changing", "Require different start / end", "Uses only tracks with different start/end keys; locked Mix tracks remain valid." },
    };

    constexpr OptionText searchModeTable[] = {
        { "automatic", "Auto", "Proves when practical; otherwise uses a timed anytime search." },
        { "optimal", "Optimal", "Searches until the best possible mix is proven or you cancel." },
    };

    // Serves TransitionApproval as well, because that type is an alias of SlotApproval. A change
    // to an id here therefore affects both parsers and transitionApprovalId.
    constexpr OptionText slotApprovalTable[] = {
        { "none", "None", "The transition into this position has not been approved." },
        { "guided-harmony", "Rev Azodev", "The track was placed from the Rev Azodev after its predecessor." },
        { "saved-gem", "Saved gem", "The pair is a saved Gem." },
    };

    // The id "saved-gem" is row 3 here but row 2 in the approval table, so the integer values of
    // the two enumerations can't be exchanged even where their ids agree.
    constexpr OptionText transitionOriginTable[] = {
        { "generated", "Mix generation", "The transition was chosen by Mix generation." },
        { "manual-edit", "Manual edit", "The transition was made by editing the tracklist by hand." },
        { "guided-target", "Rev Azodev", "The transition was chosen from the Rev Azodev." },
        { "saved-gem", "Saved gem", "The transition is a saved Gem pair." },
    };

    // The array is taken by reference so that its length is deduced and the bounds follow the
    // table when rows are added.
    template <size_t size>
    OptionText lookUp (const OptionText (&table)[size], int value)
    {
        // Integers from outside can hold values with no enumerator. For the four BPM rows, 0 to 3
        // pass, while -1 and 4 give a default OptionText whose texts are empty strings, not null
        // pointers.
        if (value < 0 || value >= (int) size)
            return {};

        return table[value];
    }

    // Enum is deduced from the output argument. On success the error string is left as it was, so
    // callers should go by the returned bool and not by whether the error is empty.
    template <typename Enum, size_t size>
    bool parseFrom (const OptionText (&table)[size], const char* what, const juce::String& text,
                    Enum& value, juce::String& error)
    {
        // Only the typed text is normalised, so ids in the tables must themselves be lower case
        // and hyphenated or they could never match. For example, " Pitch_Shift " becomes
        // "pitch-shift", matches row 2 and yields BpmStrategy::pitchShift.
        const auto id = cleanOptionId (text);

        for (size_t i = 0; i < size; ++i)
        {
            if (id == table[i].id)
            {
                value = static_cast<Enum> (i);
                return true;
            }
        }

        // Quotes the trimmed input with its own case and underscores, so people see what they
        // typed and not the normalised id.
        error = "Unknown " + juce::String (what) + " \"" + text.trim() + "\"";
        return false;
    }

    // Enum appears only in the return type and can't be deduced, so callers name it explicitly.
    // "Keylock" or "keylock " gives no value here, although the lenient parser accepts both.
    template <typename Enum, size_t size>
    std::optional<Enum> parseExactly (const OptionText (&table)[size], const juce::String& text)
    {
        for (size_t i = 0; i < size; ++i)
            if (text == table[i].id)
                return static_cast<Enum> (i);

        return std::nullopt;
    }
}

juce::String cleanOptionId (const juce::String& text)
{
    // Only outer whitespace goes; inner spaces stay, so "pitch shift" does not become
    // "pitch-shift".
    return text.trim().toLowerCase().replaceCharacter ('_', '-');
}

OptionText keyMatchingScopeInfo (int value) { return lookUp (keyMatchingScopeTable, value); }
OptionText bpmStrategyInfo (int value) { return lookUp (bpmStrategyTable, value); }
OptionText keyChangePolicyInfo (int value) { return lookUp (keyChangePolicyTable, value); }
OptionText searchModeInfo (int value) { return lookUp (searchModeTable, value); }
OptionText slotApprovalInfo (int value) { return lookUp (slotApprovalTable, value); }
OptionText transitionOriginInfo (int value) { return lookUp (transitionOriginTable, value); }

// The enum overloads cast to int and share the bounds check, so an enum holding an undeclared
// number also gets empty texts.
OptionText optionInfo (KeyMatchingScope v) { return keyMatchingScopeInfo ((int) v); }
OptionText optionInfo (BpmStrategy v) { return bpmStrategyInfo ((int) v); }
OptionText optionInfo (KeyChangePolicy v) { return keyChangePolicyInfo ((int) v); }
OptionText optionInfo (SearchMode v) { return searchModeInfo ((int) v); }
OptionText optionInfo (SlotApproval v) { return slotApprovalInfo ((int) v); }
OptionText optionInfo (TransitionOrigin v) { return transitionOriginInfo ((int) v); }

bool parseKeyMatchingScope (const juce::String& text, KeyMatchingScope& value, juce::String& error)
{
    return parseFrom (keyMatchingScopeTable, "key matching scope", text, value, error);
}

bool parseBpmStrategy (const juce::String& text, BpmStrategy& value, juce::String& error)
{
    return parseFrom (bpmStrategyTable, "BPM strategy", text, value, error);
}

bool parseKeyChangePolicy (const juce::String& text, KeyChangePolicy& value, juce::String& error)
{
    return parseFrom (keyChangePolicyTable, "key change policy", text, value, error);
}

bool parseSearchMode (const juce::String& text, SearchMode& value, juce::String& error)
{
    return parseFrom (searchModeTable, "search mode", text, value, error);
}

bool parseSlotApproval (const juce::String& text, SlotApproval& value, juce::String& error)
{
    return parseFrom (slotApprovalTable, "slot approval", text, value, error);
}

bool parseTransitionOrigin (const juce::String& text, TransitionOrigin& value, juce::String& error)
{
    return parseFrom (transitionOriginTable, "transition origin", text, value, error);
}

// These overloads differ from the lenient ones by taking the text alone, so the argument count
// decides which matching rules apply.
std::optional<KeyMatchingScope> parseKeyMatchingScope (const juce::String& text) { return parseExactly<KeyMatchingScope> (keyMatchingScopeTable, text); }
std::optional<BpmStrategy> parseBpmStrategy (const juce::String& text) { return parseExactly<BpmStrategy> (bpmStrategyTable, text); }
std::optional<KeyChangePolicy> parseKeyChangePolicy (const juce::String& text) { return parseExactly<KeyChangePolicy> (keyChangePolicyTable, text); }
std::optional<SearchMode> parseSearchMode (const juce::String& text) { return parseExactly<SearchMode> (searchModeTable, text); }
std::optional<TransitionApproval> parseTransitionApproval (const juce::String& text) { return parseExactly<TransitionApproval> (slotApprovalTable, text); }
std::optional<TransitionOrigin> parseTransitionOrigin (const juce::String& text) { return parseExactly<TransitionOrigin> (transitionOriginTable, text); }

// An approval outside the table has an empty id, which the exact parser doesn't accept back.
juce::String transitionApprovalId (TransitionApproval approval) { return optionInfo (approval).id; }
juce::String transitionOriginId (TransitionOrigin origin) { return optionInfo (origin).id; }
