#include "model/text/SolvaranJsonFiles.h"

#include <cmath>

namespace
{
    // The framework's formatter writes every double in its shortest round-trip form (up to 17
    // significant digits); files keep at most 15 decimal places, so doubles are rounded first.
    juce::var withRoundedDoubles (const juce::var& value)
    {
        if (value.isDouble())
        {
            const auto d = (double) value;
            return std::isfinite (d) && std::abs (d) < 1000.0 ? juce::var (std::round (d * 1.0e15) / 1.0e15) : value;
        }

        if (const auto* array = value.getArray())
        {
            juce::Array<juce::var> copy;
            for (const auto& element : *array)
                copy.add (withRoundedDoubles (element));

            return copy;
        }

        if (auto* object = value.getDynamicObject())
        {
            auto* copy = new juce::DynamicObject();
            for (const auto& property : object->getProperties())
                copy->setProperty (property.name, withRoundedDoubles (property.value));

            return juce::var (copy);
        }

        return value;
    }
}

juce::String formatJsonLine (const juce::var& value)
{
    return juce::JSON::toString (withRoundedDoubles (value), true, 15);
}

juce::String writeJsonFile (const juce::File& file, const juce::var& value)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return "Could not create " + folder.getFullPathName();

    // A folder in the file's place would be removed by the final rename when empty.
    if (file.isDirectory())
        return "Could not write " + file.getFullPathName();

    const auto text = formatJsonLine (value) + "\r\n";

    // The temporary file sits beside the target so that the final rename stays on one file system.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
            return "Could not write " + file.getFullPathName();

        out.flush();

        if (out.getStatus().failed())
            return "Could not write " + file.getFullPathName();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return "Could not write " + file.getFullPathName();

    return {};
}

juce::String readVersionedJsonText (const juce::String& text, const juce::String& description,
                                    const juce::String& format, int version, juce::var& value)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (text, parsed);

    if (result.failed())
        return description + " could not be parsed: " + result.getErrorMessage();

    if (! isJsonObject (parsed) || parsed["format"].toString() != format)
        return description + " has an unsupported format";

    const auto found = (int) parsed["version"];

    if (found != version)
        return description + " version " + juce::String (found) + " is not supported";

    value = parsed;
    return {};
}

juce::String readVersionedJsonFile (const juce::File& file, const juce::String& description,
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
