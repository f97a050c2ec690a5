/*
 * Checks bytes against the UTF-8 rules and turns them into a string. validUtf8Prefix returns the
 * length of the longest valid start, and decodeStrictUtf8 accepts the input only if that covers it
 * whole.
 */
#include "model/text/SolvaranUtf8.h"

size_t validUtf8Prefix (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t i = 0;

    while (i < size)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        juce::uint8 low = 0x80, high = 0xbf; // allowed range of the first continuation byte

        // The narrowed ranges exclude overlong forms (e0, f0), surrogates (ed) and values above
        // U+10FFFF (f4).
        if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
        else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
        else if (lead == 0xed)                 { length = 3; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) length = 3;
        else if (lead == 0xf0)                 { length = 4; low = 0x90; }
        else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
        else                                   return i;

        // The length test comes first, so a sequence cut off at the end is never read past it; its
        // lead byte is where the prefix ends.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return i;

        for (size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return i;

        i += length;
    }

    return size;
}

bool decodeStrictUtf8 (const void* data, size_t size, juce::String& text)
{
    const auto* bytes = static_cast<const char*> (data);

    // On failure `text` keeps its old value.
    if (validUtf8Prefix (bytes, size) != size || (size > 0 && std::memchr (bytes, 0, size) != nullptr))
        return false;

    // One leading byte-order mark is dropped.
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }

    text = juce::String::fromUTF8 (bytes, (int) size);
    return true;
}
