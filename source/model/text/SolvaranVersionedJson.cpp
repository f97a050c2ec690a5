/*
 * Reads, checks and writes versioned JSON documents, and fetches optional members from them.
 * Incoming text is parsed first, then its format tag and version are compared with what the caller
 * expects. On the way out, doubles are rounded in a copy, the copy becomes one line, and a file
 * replacement is opened and then committed. The member readers share one presence test and the
 * number converters, so the version check converts its number as other integer members do.
 */
#include "model/text/SolvaranVersionedJson.h"
#include <zov_common/utilities/PluginJsonText.h>

#include <cmath>
#include <limits>

namespace
{
    // The framework's formatter writes a double in its shortest round-trip form (up to 17
    // significant digits) whatever decimal limit it is given, so doubles are rounded to the file's
    // decimal places first. Magnitudes of 1000 and more keep their value: the rounding would need
    // more precision than a double holds there.
    juce::var withRoundedDoubles (const juce::var& value)
    {
        if (value.isDouble())
        {
            // Scaling by 1e15 keeps 15 decimal places: 0.30000000000000004 becomes 0.3, and 1e-16
            // becomes 0. Infinities and NaN pass through as they are.
            const auto d = (double) value;
            return std::isfinite (d) && std::abs (d) < 1000.0 ? juce::var (std::round (d * 1.0e15) / 1.0e15) : value;
        }

        if (const auto* array = value.getArray())
        {
            // Arrays inside a var are shared by reference, so rounding in place would change the
            // caller's document.
            juce::Array<juce::var> copy;
            for (const auto& element : *array)
                copy.add (withRoundedDoubles (element));

            return copy;
        }

        if (auto* object = value.getDynamicObject())
        {
            // The var returned below takes over this reference-counted object.
            auto* copy = new juce::DynamicObject();
            for (const auto& property : object->getProperties())
                copy->setProperty (property.name, withRoundedDoubles (property.value));

            return juce::var (copy);
        }

        return value;
    }

    /** A number from any scalar JSON value: numbers as they are, texts parsed, true as 1. */
    double numberFromJson (const juce::var& value)
    {
        // Text that does not start with a number gives 0, and " 2.5 " gives 2.5.
        if (value.isString())
            return value.toString().trim().getDoubleValue();

        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (double) value;

        return 0.0;
    }

    template <typename Integer>
    Integer truncateToInteger (const juce::var& value)
    {
        if (value.isInt())
            return (Integer) (int) value;

        // Staying in integers keeps large values exact: 9007199254740993 would lose its last digit
        // as a double. For int, 3000000000 clamps to 2147483647.
        if (value.isInt64())
            return (Integer) juce::jlimit<juce::int64> (std::numeric_limits<Integer>::min(),
                                                        std::numeric_limits<Integer>::max(), (juce::int64) value);

        // Out-of-range and non-finite numbers from outside files are clamped rather than cast,
        // which would be undefined.
        const auto number = numberFromJson (value);

        // NaN compares false with both limits, so without this test it would reach the cast.
        if (std::isnan (number))
            return 0;

        constexpr auto lowest = (double) std::numeric_limits<Integer>::min();
        // For a 64-bit integer this rounds up to 2^63, one past the real maximum, so the test
        // below must include equality.
        constexpr auto highest = (double) std::numeric_limits<Integer>::max();

        if (number <= lowest)
            return std::numeric_limits<Integer>::min();

        if (number >= highest)
            return std::numeric_limits<Integer>::max();

        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return (Integer) number;
    }
}

juce::Result parseJsonText (const juce::String& text, juce::var& value)
{
    return parseOutsideJson (text, value);
}

juce::String oneLineJson (const juce::var& value)
{
    return writeJsonText (value);   // JSON for any text (the framework's own writer is not)
}

juce::String jsonFileText (const juce::var& value)
{
    return oneLineJson (withRoundedDoubles (value)) + "\r\n";
}

bool replaceFileContent (const juce::File& target, const void* data, size_t size)
{
    PluginFileReplacement replacement;
    // Commit runs only after a successful open; false leaves a missing folder uncreated.
    return replacement.open (target, false) && replacement.commit (data, size);
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    // The pointer belongs to the text, which outlives the call. The size is in bytes, not
    // characters.
    const auto utf8 = text.toRawUTF8();
    return replaceFileContent (target, utf8, std::strlen (utf8));
}

juce::Result exportFileWithText (const juce::File& target, const juce::String& text)
{
    PluginFileReplacement replacement;

    if (replacement.open (target, true) && replacement.commit (text))
        return juce::Result::ok();

    return juce::Result::fail (replacement.getFailureReason());
}

juce::Result readVersionedJsonFile (const juce::String& text, const juce::String& description,
                                    const juce::String& format, int version, juce::var& value)
{
    const auto parsed = parseJsonText (text, value);

    if (parsed.failed())
        return juce::Result::fail (description + " could not be parsed: " + parsed.getErrorMessage());

    const auto unsupportedFormat = juce::Result::fail (description + " has an unsupported format");

    // The parser also accepts a top-level array and an empty text; both are turned away here.
    if (! value.isObject() || value.getDynamicObject() == nullptr)
        return unsupportedFormat;

    const auto formatValue = value.getProperty ("format", {});
    const auto formatRead = formatValue.isVoid() ? juce::String() : formatValue.toString();

    if (formatRead != format)
        return unsupportedFormat;

    // The tolerant reader accepts 2, "2" and 2.7 alike as version 2. A missing version reads as 0,
    // so it passes only if the caller expects 0.
    const auto versionRead = readIntPropertyFromJson (value, "version", 0);

    if (versionRead != version)
        return juce::Result::fail (description + " version " + juce::String (versionRead) + " is not supported");

    return juce::Result::ok();
}

juce::Result writeJsonFile (const juce::File& target, const juce::var& value)
{
    // The folder must exist first, because the replacement below is opened without creating it.
    const auto folder = target.getParentDirectory();

    if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
        return juce::Result::fail ("Could not create " + folder.getFullPathName());

    PluginFileReplacement replacement;

    // A failed open skips the commit, so the reason reported belongs to the step that failed.
    if (! replacement.open (target, false) || ! replacement.commit (jsonFileText (value)))
        return juce::Result::fail ("Could not write " + target.getFullPathName() + " (" + replacement.getFailureReason() + ")");

    return juce::Result::ok();
}

//==============================================================================
bool hasJsonValue (const juce::var& object, const juce::Identifier& member)
{
    if (auto* dynamic = object.getDynamicObject())
        if (const auto* value = dynamic->getProperties().getVarPointer (member))
            return ! value->isVoid() && ! value->isUndefined();

    return false;
}

int readIntPropertyFromJson (const juce::var& object, const juce::Identifier& member, int defaultValue)
{
    // The default covers only a missing or null member. With a default of 5, null gives 5 but the
    // text "abc" gives 0.
    return hasJsonValue (object, member) ? truncateToInteger<int> (object[member]) : defaultValue;
}

juce::int64 readInt64PropertyFromJson (const juce::var& object, const juce::Identifier& member)
{
    return hasJsonValue (object, member) ? truncateToInteger<juce::int64> (object[member]) : 0;
}

double readDoublePropertyFromJson (const juce::var& object, const juce::Identifier& member)
{
    // Unlike the integer readers, this neither clamps nor truncates.
    return hasJsonValue (object, member) ? numberFromJson (object[member]) : 0.0;
}
