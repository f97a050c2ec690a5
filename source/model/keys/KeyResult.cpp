/*
 * Finds one profile's key result in a list and writes key results out as JSON objects. The writers
 * build on one another: the conditional form extends the object made by keyProfileResultsToJson(),
 * which nests three objects from keyResultToJson(). Nothing is kept between calls.
 */
#include "model/keys/KeyResult.h"

std::optional<KeyProfileResult> findProfileResult (const std::vector<KeyProfileResult>& list, const KeyProfile& profile)
{
    // Linear scan in list order, so with duplicate profiles the earliest entry wins. The caller
    // gets a copy, not a reference into the list.
    for (auto& entry : list)
        if (keyProfilesEqual (entry.profile, profile))
            return entry;
    return std::nullopt;
}

juce::var keyResultToJson (const KeyResult& result)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("key", result.key);
    object->setProperty ("keycode", result.keycode);
    object->setProperty ("root", result.root);
    object->setProperty ("mode", result.mode);
    object->setProperty ("rootValue", (int) result.rootValue);
    object->setProperty ("accuracyPercent", (int) result.accuracyPercent);
    return juce::var (object);
}

juce::var keyProfileResultsToJson (const KeyProfileResult& result)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("profile", keyProfileId (result.profile));
    object->setProperty ("keyResult", keyResultToJson (result.keyResult));
    object->setProperty ("keyStartResult", keyResultToJson (result.keyStartResult));
    object->setProperty ("keyEndResult", keyResultToJson (result.keyEndResult));
    return juce::var (object);
}

juce::var conditionalKeyProfileResultsToJson (const KeyProfileResult& result)
{
    auto json = keyProfileResultsToJson (result);
    // The var and this pointer refer to the same reference-counted object, so properties set here
    // appear in the returned json, after the existing four.
    auto* object = json.getDynamicObject();
    object->setProperty ("conditionalModePercent", (int) result.conditionalModePercent);
    object->setProperty ("startConditionalModePercent", (int) result.startConditionalModePercent);
    object->setProperty ("endConditionalModePercent", (int) result.endConditionalModePercent);
    return json;
}
