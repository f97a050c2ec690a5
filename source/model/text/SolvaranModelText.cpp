/*
 * Turns numbers into display text and answers yes-or-no questions about strings. The functions
 * keep no state, so they can be called in any order. The tempo and decibel texts go through
 * formatFixed, so the decimal point is settled in one place, and withBlanksForLineBreaks takes its
 * rule from isLineBreakOrControl, so a change there changes both.
 */
#include "model/text/SolvaranModelText.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
    constexpr int maximumUrlLength = 2048;
    constexpr const char* hexDigits = "0123456789abcdefABCDEF";
}

juce::String formatFixed (double value, int decimals)
{
    // An explicit classic locale: the process locale may use a comma as separator.
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream.setf (std::ios::fixed, std::ios::floatfield);
    // A negative count of decimals is treated as 0.
    stream.precision (juce::jmax (0, decimals));
    stream << value;
    return juce::String (stream.str());
}

juce::String formatRatingText (int rating)
{
    if (rating <= 0)
        return "Unrated";

    return juce::String (rating) + (rating == 1 ? " star" : " stars");
}

juce::String formatBpmText (double bpm)
{
    return bpm > 0.0 ? formatFixed (bpm, 1) : juce::String ("-");
}

juce::String formatCompactBpm (double bpm)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, gives the
    // empty text too.
    if (! (bpm > 0.0))
        return {};

    auto text = formatFixed (bpm, 3);

    // Three decimals guarantee a point, and the loop stops there at the latest, so zeros of the
    // whole part survive: 120 goes "120.000", "120.", "120", and 124.5 goes "124.500", "124.5".
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);

    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);

    return text;
}

juce::String formatSignedDecibels (double value, int decimals)
{
    return (value > 0.0 ? "+" : "") + formatFixed (value, decimals) + " dB";
}

bool isPendingScanStatus (const juce::String& status)
{
    return status == "Queued" || status == "Analyzing";
}

juce::String makeSharedGroupId (const juce::String& collectionId, const juce::String& groupId)
{
    return "sdj-shared-group:" + collectionId + ":" + groupId;
}

bool isValidIdentifier (const juce::String& text)
{
    const auto length = text.length();

    if (length == 32)
        return text.containsOnly (hexDigits);

    if (length == 36)
    {
        if (! text.containsOnly (juce::String (hexDigits) + "-"))
            return false;

        // The character set alone does not fix where dashes stand; these indexes give groups of 8,
        // 4, 4, 4 and 12.
        for (int dash : { 8, 13, 18, 23 })
            if (text[dash] != '-')
                return false;

        return true;
    }

    return false;
}

bool isValidHttpUrl (const juce::String& text)
{
    if (text.length() > maximumUrlLength)
        return false;

    if (text.containsAnyOf (" \t\r\n"))
        return false;

    return text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://");
}

bool isLineBreakOrControl (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

bool isInvisibleFormatCharacter (juce::juce_wchar c) noexcept
{
    return (c >= 0x200b && c <= 0x200d) || c == 0x2060 || c == 0xfeff
        || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0020 && c <= 0xe007f) || (c >= 0xe0100 && c <= 0xe01ef);
}

juce::String withBlanksForLineBreaks (const juce::String& text)
{
    juce::String line;
    // A blank is one byte, so the result never needs more bytes than the input.
    line.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        line += isLineBreakOrControl (*p) ? juce::juce_wchar (' ') : *p;

    return line;
}

juce::String firstAndLastParts (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, "|", {});
    parts.trim();
    // With one or two parts the text comes back untrimmed, exactly as given.
    return parts.size() > 2 ? parts[0] + " | " + parts[parts.size() - 1] : text;
}
