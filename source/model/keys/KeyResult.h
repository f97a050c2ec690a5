#pragma once

#include "model/keys/KeyProfile.h"

#include <optional>
#include <vector>

/** A decided key in presentable form. Texts are empty and numbers -1 when there is no key. */
struct KeyResult
{
    juce::String key;        ///< "Am aeolian", or "Am aeolian->C ionian" for halves that differ
    juce::String keycode;    ///< "8A", or "8A->8B"
    juce::String root;
    juce::String mode;       ///< lower-case mode name
    std::int32_t rootValue = -1;        ///< pitch class counted from A
    std::int32_t accuracyPercent = -1;  ///< 0..100
};

/** One key profile's results for the whole track and its two halves. */
struct KeyProfileResult
{
    KeyProfile profile;
    KeyResult keyResult;
    KeyResult keyStartResult;
    KeyResult keyEndResult;
    std::int32_t conditionalModePercent = -1;
    std::int32_t startConditionalModePercent = -1;
    std::int32_t endConditionalModePercent = -1;
};

/** The first result of the list whose profile equals the given one (normalised comparison). */
std::optional<KeyProfileResult> findProfileResult (const std::vector<KeyProfileResult>& list, const KeyProfile& profile);

/** {"key", "keycode", "root", "mode", "rootValue", "accuracyPercent"} in this order. */
juce::var keyResultToJson (const KeyResult& result);

/** {"profile", "keyResult", "keyStartResult", "keyEndResult"} in this order. */
juce::var keyProfileResultsToJson (const KeyProfileResult& result);

/** The same followed by the three conditional mode percentages. */
juce::var conditionalKeyProfileResultsToJson (const KeyProfileResult& result);
