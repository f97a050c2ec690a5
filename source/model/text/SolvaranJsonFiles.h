#pragma once

#include <zov_common/zov_common.h>

#include "model/text/SolvaranVersionedJson.h"

/**
    Small helpers over the versioned JSON files (SolvaranVersionedJson.h, which writes every stored
    file): the single-line text, error texts instead of results for the catalogs and documents, and
    the JSON value tests they share. Reading: a versioned file must be a JSON object whose "format"
    is the expected tag and whose "version" is the expected number.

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

/** Parses the text as a versioned JSON object. Messages begin with the description: " could not be
    parsed: " + the parser's message, " has an unsupported format", or " version " + the number +
    " is not supported". Empty on success; the value is set only then. */
juce::String readVersionedJsonText (const juce::String& text, const juce::String& description,
                                    const juce::String& format, int version, juce::var& value);

/** readVersionedJsonText() of the file's whole text. */
juce::String readVersionedJsonFromFile (const juce::File& file, const juce::String& description,
                                    const juce::String& format, int version, juce::var& value);

/** A new random version-4 UUID as 32 lower-case hexadecimal digits. */
juce::String makeRandomIdentifier();

/** Natural order without regard to case (digit runs compare by value); negative, 0 or positive. */
int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b);
