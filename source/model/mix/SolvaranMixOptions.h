#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>
#include <optional>

/**
    The enumerations of the Mix settings and of the tracklist, each value with a hyphenated id (the
    form documents and files use), a display label and a one-line description. Values are stored
    as 32-bit integers; a value outside a table has three empty texts.

    Two kinds of parser: the exact ones (optional results) that every file and document reader
    uses: the id as written, case-sensitive and not trimmed; and the lenient ones (value and error
    text) for what people type: they trim, lower-case and read "_" as "-"; an id they do not know
    leaves the value untouched and fills the error text.
*/

struct OptionText
{
    const char* id = "";
    const char* label = "";
    const char* description = "";
};

enum class KeyMatchingScope : std::int32_t { splitTrack = 0, wholeTrack = 1 };
enum class BpmStrategy : std::int32_t { none = 0, roundedMatch = 1, pitchShift = 2, keylock = 3 };
enum class KeyChangePolicy : std::int32_t
{
    requireStable = 0, preferStable = 1, allowEqually = 2, preferChanging = 3, requireChanging = 4
};
enum class SearchMode : std::int32_t { automatic = 0, optimal = 1 };
enum class SlotApproval : std::int32_t { none = 0, guidedHarmony = 1, savedGem = 2 };
using TransitionApproval = SlotApproval;
enum class TransitionOrigin : std::int32_t { generated = 0, manualEdit = 1, guidedTarget = 2, savedGem = 3 };

OptionText keyMatchingScopeInfo (int value);
OptionText bpmStrategyInfo (int value);
OptionText keyChangePolicyInfo (int value);
OptionText searchModeInfo (int value);
OptionText slotApprovalInfo (int value);
OptionText transitionOriginInfo (int value);

OptionText optionInfo (KeyMatchingScope value);
OptionText optionInfo (BpmStrategy value);
OptionText optionInfo (KeyChangePolicy value);
OptionText optionInfo (SearchMode value);
OptionText optionInfo (SlotApproval value);
OptionText optionInfo (TransitionOrigin value);

bool parseKeyMatchingScope (const juce::String& text, KeyMatchingScope& value, juce::String& error);
bool parseBpmStrategy (const juce::String& text, BpmStrategy& value, juce::String& error);
bool parseKeyChangePolicy (const juce::String& text, KeyChangePolicy& value, juce::String& error);
bool parseSearchMode (const juce::String& text, SearchMode& value, juce::String& error);
bool parseSlotApproval (const juce::String& text, SlotApproval& value, juce::String& error);
bool parseTransitionOrigin (const juce::String& text, TransitionOrigin& value, juce::String& error);

/** The form every id parser compares: trimmed, lower case, "_" read as "-". */
juce::String cleanOptionId (const juce::String& text);

/** The exact parsers: the value whose id equals the text exactly, else none. */
std::optional<KeyMatchingScope> parseKeyMatchingScope (const juce::String& text);
std::optional<BpmStrategy> parseBpmStrategy (const juce::String& text);
std::optional<KeyChangePolicy> parseKeyChangePolicy (const juce::String& text);
std::optional<SearchMode> parseSearchMode (const juce::String& text);
std::optional<TransitionApproval> parseTransitionApproval (const juce::String& text);
std::optional<TransitionOrigin> parseTransitionOrigin (const juce::String& text);

/** The ids; empty for a value outside the table. */
juce::String transitionApprovalId (TransitionApproval approval);
juce::String transitionOriginId (TransitionOrigin origin);
