/*
 * Gives the versioned JSON reader an interface of plain message texts, where an empty text means
 * success. Reading from a file only obtains the text and then hands it to the text reader, so the
 * format and version checks are made in one place.
 */
#include "model/text/SolvaranJsonFiles.h"


juce::String formatJsonLine (const juce::var& value)
{
    return jsonFileText (value).trimCharactersAtEnd ("\r\n");
}

juce::String readVersionedJsonText (const juce::String& text, const juce::String& description,
                                    const juce::String& format, int version, juce::var& value)
{
    // Parsed into a local so that a document failing a check never reaches the caller's value.
    juce::var parsed;
    const auto result = readVersionedJsonFile (text, description, format, version, parsed);

    if (result.failed())
        return result.getErrorMessage();

    value = parsed;
    return {};
}

juce::String readVersionedJsonFromFile (const juce::File& file, const juce::String& description,
                                        const juce::String& format, int version, juce::var& value)
{
    // A missing file reads as an empty text, as before; anything else unreadable is named.
    juce::String text;

    if (inspectPath (file) != PathKind::missing)
        if (const auto read = readOutsideTextFile (file, text); read.failed())
            return description + " could not be parsed: " + read.getErrorMessage();

    return readVersionedJsonText (text, description, format, version, value);
}

juce::String makeRandomIdentifier()
{
    return juce::Uuid().toString();
}

int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b)
{
    // The false turns case sensitivity off: "track2" comes before "Track10".
    return a.compareNatural (b, false);
}
