#include "model/text/SolvaranJsonFiles.h"


juce::String formatJsonLine (const juce::var& value)
{
    return jsonFileText (value).trimCharactersAtEnd ("\r\n");
}

juce::String readVersionedJsonText (const juce::String& text, const juce::String& description,
                                    const juce::String& format, int version, juce::var& value)
{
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
    return readVersionedJsonText (file.loadFileAsString(), description, format, version, value);
}

juce::String makeRandomIdentifier()
{
    return juce::Uuid().toString();
}

int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}
