#pragma once

#include <zov_common/zov_common.h>

/**
    Small JSON helpers of the product's own files: member tests, the single-line text a file holds,
    identifiers and natural order. Files are written and read through SolvaranVersionedJson.h.

    Pure functions of their arguments and the file system; any thread, one writer per file.
*/

/** Whether the value is a JSON object (the framework also counts arrays as objects). */
inline bool isJsonObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

/** Whether the value is an object that has the key. */
inline bool hasJsonKey (const juce::var& object, const char* key)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key);
}

/** Whether the value is a JSON number (integer or floating), not a text or boolean. */
inline bool isJsonNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

/** The single-line text a file holds (without the line end). */
juce::String formatJsonLine (const juce::var& value);

/** A new random version-4 UUID as 32 lower-case hexadecimal digits. */
juce::String makeRandomIdentifier();

/** Natural order without regard to case (digit runs compare by value); negative, 0 or positive. */
int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b);
