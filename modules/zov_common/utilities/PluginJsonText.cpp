/*
 * Writes juce::var trees as JSON text, and turns surrogate halves found in text into the
 * characters they encode. Writing runs top down: writeJsonText starts appendJsonValue, which picks
 * a form by the value's type, recurses through appendJsonContainer for arrays and objects, and
 * appends everything to one std::string. Strings pass through repairedUtf8Text before they are
 * escaped, so the escaping code can rely on well-formed sequences. For reading,
 * decodeJsonSurrogateEscapes has to run on the text before the framework's parser does. Both
 * directions share appendUtf8 and combineSurrogates, and nothing is kept between calls.
 */
#include "PluginJsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
    /** The UTF-8 form of one code point (below U+110000, not a surrogate) appended to `out`. */
    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        // Each continuation byte takes six bits and the lead byte the rest: U+00E9 gives C3 A9,
        // U+20AC gives E2 82 AC and U+1F600 gives F0 9F 98 80.
        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    // Each half carries ten bits above its base, and pairs count from U+10000. For D83D and DE00,
    // 0x3d << 10 is 0xf400, and adding 0x200 and 0x10000 gives U+1F600. Callers check both ranges
    // first, as the unsigned subtractions would wrap otherwise.
    juce::uint32 combineSurrogates (juce::uint32 high, juce::uint32 low)
    {
        return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
    }

    /** The UTF-16 surrogate half that the three bytes at `bytes` encode on their own (ED A0..BF
        80..BF), or 0 when they do not. */
    juce::uint32 encodedSurrogateAt (const juce::uint8* bytes, size_t left)
    {
        // The length is tested first so that no byte past the end is read. ED A0 BD yields 0xd000
        // | 0x20 << 6 | 0x3d, which is 0xd83d. A half found is at least 0xd800, which leaves 0
        // free to mean none.
        if (left < 3 || bytes[0] != 0xed || bytes[1] < 0xa0 || bytes[1] > 0xbf || (bytes[2] & 0xc0) != 0x80)
            return 0;

        return 0xd000 | ((juce::uint32) (bytes[1] & 0x3f) << 6) | (bytes[2] & 0x3f);
    }

    constexpr juce::uint32 replacementCharacter = 0xfffd;
}

bool decodeJsonSurrogateEscapes (const char* text, size_t size, std::string& decoded)
{
    if (text == nullptr || std::memchr (text, '\\', size) == nullptr)
        return false;

    // The value of the four-digit escape (a backslash, "u" and four hexadecimal digits) that
    // starts at `at`, or -1 when none does.
    const auto escapeAt = [text, size] (size_t at)
    {
        if (at + 6 > size || text[at] != '\\' || text[at + 1] != 'u')
            return -1;

        int value = 0;

        for (size_t k = 2; k < 6; ++k)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[at + k]);

            if (digit < 0)
                return -1;

            value = value * 16 + digit;
        }

        return value;
    };

    std::string out;
    // Input before this offset is already in `out`, copied or replaced. If it is still 0 after the
    // loop, nothing was replaced, since a replacement moves it on by at least six.
    size_t copied = 0;
    char quote = 0;   // the framework's parser takes strings in single quotes as well

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        // Escapes count only inside strings, and a string ends only at the kind of quote that
        // opened it, so an apostrophe in a double-quoted string does not close it.
        if (quote == 0)
        {
            if (c == '"' || c == '\'')
                quote = c;

            continue;
        }

        if (c == quote)
        {
            quote = 0;
            continue;
        }

        if (c != '\\')
            continue;

        const auto first = escapeAt (i);

        // This takes in the -1 for no escape as well as units that are not surrogates. Stepping
        // over one character is enough: the digits of an ordinary escape then pass as plain text,
        // and the second of two backslashes cannot start an escape.
        if (first < 0xd800 || first > 0xdfff)
        {
            ++i;   // the escaped character, which may be a quote or a backslash
            continue;
        }

        auto character = replacementCharacter;
        size_t length = 6;

        if (first < 0xdc00)
        {
            if (const auto second = escapeAt (i + 6); second >= 0xdc00 && second <= 0xdfff)
            {
                character = combineSurrogates ((juce::uint32) first, (juce::uint32) second);
                length = 12;
            }
        }

        // The result cannot outgrow the input: six characters become three bytes, and twelve
        // become four.
        if (out.empty())
            out.reserve (size);

        out.append (text + copied, i - copied);
        appendUtf8 (out, character);
        copied = i + length;
        // The loop's own increment then lands on the first character after the escape.
        i = copied - 1;
    }

    if (copied == 0)
        return false;

    out.append (text + copied, size - copied);
    decoded = std::move (out);
    return true;
}

bool isValidUtf8Text (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    return validUtf8Prefix (bytes, size) == size;
}

juce::String repairedUtf8Text (const juce::String& text)
{
    const auto* data = text.toRawUTF8();
    const auto size = std::strlen (data);

    if (validUtf8Prefix (data, size) == size)
        return text;

    return repairedUtf8Text (data, size);
}

bool holdsEncodedSurrogates (const char* data, size_t size)
{
    if (data == nullptr)
        return false;

    if (const auto* nul = static_cast<const char*> (std::memchr (data, 0, size)))
        size = (size_t) (nul - data);

    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);

    // 0xed also leads the valid characters U+D000 to U+D7FF, so each hit is checked and the search
    // goes on past it. After a hit on the last byte the remaining length is 0 and the search ends.
    for (const auto* at = bytes; (at = static_cast<const juce::uint8*> (std::memchr (at, 0xed, size - (size_t) (at - bytes)))) != nullptr; ++at)
        if (encodedSurrogateAt (at, size - (size_t) (at - bytes)) != 0)
            return true;

    return false;
}

juce::String repairedUtf8Text (const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    if (const auto* nul = static_cast<const char*> (std::memchr (data, 0, size)))
        size = (size_t) (nul - data);

    if (validUtf8Prefix (data, size) == size)
        return juce::String::fromUTF8 (data, (int) size);

    // The halves encoded on their own first: a pair becomes its character, a half alone U+FFFD.
    // What else is not UTF-8 is then replaced byte by byte.
    std::string joined;
    joined.reserve (size);
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < size;)
    {
        const auto half = encodedSurrogateAt (bytes + i, size - i);

        if (half == 0)
        {
            joined += (char) bytes[i++];
            continue;
        }

        // A half was found, so at least three bytes were left and size - i - 3 cannot wrap. ED A0
        // BD ED B8 80 gives D83D and DE00, written as F0 9F 98 80.
        const auto low = half < 0xdc00 ? encodedSurrogateAt (bytes + i + 3, size - i - 3) : 0;

        if (low >= 0xdc00)
        {
            appendUtf8 (joined, combineSurrogates (half, low));
            i += 6;
        }
        else
        {
            appendUtf8 (joined, replacementCharacter);
            i += 3;
        }
    }

    // Without the pass above, this call would turn a pair stored half by half into six U+FFFD, one
    // for each byte.
    return textFromUntrustedUtf8 (joined.data(), joined.size());
}

//==============================================================================
namespace
{
    void appendEscape (std::string& out, juce::uint32 unit)
    {
        static constexpr char digits[] = "0123456789abcdef";
        out += "\\u";

        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(unit >> shift) & 0xf];
    }

    // Copies plain bytes in runs: plainFrom marks the start of the run not yet written. An escape
    // first flushes the run before it, then moves the mark past itself.
    void appendJsonString (std::string& out, const juce::String& given, bool asciiOnly)
    {
        const auto text = repairedUtf8Text (given);
        const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
        const auto size = text.getNumBytesAsUTF8();
        size_t plainFrom = 0;
        out += '"';

        for (size_t i = 0; i < size;)
        {
            const auto c = bytes[i];
            // Without asciiOnly, bytes from 0x80 up are plain, so UTF-8 sequences pass through
            // whole. DEL is escaped in both modes.
            const auto plain = c >= 0x20 && c != '"' && c != '\\' && c != 0x7f && (c < 0x80 || ! asciiOnly);

            if (plain)
            {
                ++i;
                continue;
            }

            out.append (reinterpret_cast<const char*> (bytes) + plainFrom, i - plainFrom);

            if (c >= 0x80)
            {
                // The text is UTF-8 now, so a lead byte says how many continuation bytes follow.
                const size_t length = c >= 0xf0 ? 4 : (c >= 0xe0 ? 3 : 2);
                auto code = (juce::uint32) (c & (length == 2 ? 0x1f : (length == 3 ? 0x0f : 0x07)));

                for (size_t k = 1; k < length && i + k < size; ++k)
                    code = (code << 6) | (bytes[i + k] & 0x3f);

                if (code >= 0x10000)
                {
                    appendEscape (out, 0xd800 + ((code - 0x10000) >> 10));
                    appendEscape (out, 0xdc00 + ((code - 0x10000) & 0x3ff));
                }
                else
                {
                    appendEscape (out, code);
                }

                i = std::min (size, i + length);
            }
            else
            {
                switch (c)
                {
                    case '"':  out += "\\\""; break;
                    case '\\': out += "\\\\"; break;
                    case '\b': out += "\\b"; break;
                    case '\f': out += "\\f"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    case '\t': out += "\\t"; break;
                    default:   appendEscape (out, c); break;
                }

                ++i;
            }

            plainFrom = i;
        }

        out.append (reinterpret_cast<const char*> (bytes) + plainFrom, size - plainFrom);
        out += '"';
    }

    void appendJsonNumber (std::string& out, double value, int maximumDecimalPlaces)
    {
        // std::to_chars would write NaN and the infinities as words that are not JSON.
        if (! std::isfinite (value))
        {
            out += "null";
            return;
        }

        if (maximumDecimalPlaces < 0)
        {
            out += juce::var (value).toString().toStdString();   // the framework's shortest form
            return;
        }

        // The largest double has 309 digits before the point, so with a sign and the point there
        // is room for 89 decimal places; maximumDecimalPlaces must not exceed that.
        char buffer[400];
        auto end = std::to_chars (buffer, buffer + sizeof (buffer), value).ptr;
        const std::string_view shortest (buffer, (size_t) (end - buffer));
        const auto point = shortest.find ('.');

        // With two places allowed, 0.5 stays as it is, while 3.14159 is rounded to 3.14. 100000
        // arrives as 1e+05, because that is shorter, and is written again as 100000.
        if (shortest.find ('e') != std::string_view::npos
            || (point != std::string_view::npos && shortest.size() - point - 1 > (size_t) maximumDecimalPlaces))
        {
            end = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, maximumDecimalPlaces).ptr;

            while (end > buffer && end[-1] == '0')
                --end;

            if (end > buffer && end[-1] == '.')
                --end;
        }

        const std::string_view text (buffer, (size_t) (end - buffer));
        // Rounding can leave a bare sign: with two places, -0.001 becomes -0.00, is trimmed to -0
        // and is written as 0.
        out += text == "-0" ? std::string_view ("0") : text;
    }

    void appendJsonValue (std::string& out, const juce::var& value, const JsonTextLayout& layout, int indent);

    /** Members or elements between their brackets, laid out as the framework lays them out. */
    template <typename AppendItem>
    void appendJsonContainer (std::string& out, int count, char open, char close, bool breakWhenEmpty,
                              const JsonTextLayout& layout, int indent, AppendItem&& appendItem)
    {
        constexpr int indentStep = 2;
        out += open;

        // In the indented layout an empty array stays [] while an empty object is broken over two
        // lines, which is what breakWhenEmpty selects.
        if (! layout.oneLine && (count > 0 || breakWhenEmpty))
            out += "\r\n";

        for (int i = 0; i < count; ++i)
        {
            if (! layout.oneLine)
                out.append ((size_t) (indent + indentStep), ' ');

            appendItem (i, indent + indentStep);

            // The comma depends on the position, so the last item gets none; in the indented
            // layout it only ends its line.
            if (i < count - 1)
                out += layout.oneLine ? ", " : ",\r\n";
            else if (! layout.oneLine)
                out += "\r\n";
        }

        if (! layout.oneLine && (count > 0 || breakWhenEmpty))
            out.append ((size_t) indent, ' ');

        out += close;
    }

    // `indent` is the indentation of the line the value starts on, which a closing bracket returns
    // to. The recursion follows the value's nesting without a limit of its own, so a value must
    // not contain itself.
    void appendJsonValue (std::string& out, const juce::var& value, const JsonTextLayout& layout, int indent)
    {
        if (value.isString())
        {
            appendJsonString (out, value.toString(), layout.asciiOnly);
        }
        else if (value.isBool())
        {
            out += (bool) value ? "true" : "false";
        }
        else if (value.isInt() || value.isInt64())
        {
            // Both integer widths go through 64 bits and are written digit for digit;
            // maximumDecimalPlaces applies to doubles only.
            out += std::to_string ((juce::int64) value);
        }
        else if (value.isDouble())
        {
            appendJsonNumber (out, (double) value, layout.maximumDecimalPlaces);
        }
        else if (const auto* array = value.getArray())
        {
            appendJsonContainer (out, array->size(), '[', ']', false, layout, indent,
                                 [&] (int i, int inner) { appendJsonValue (out, array->getReference (i), layout, inner); });
        }
        else if (auto* object = value.getDynamicObject())
        {
            // The framework breaks the line after an object's brace even when it has no member.
            const auto& members = object->getProperties();
            appendJsonContainer (out, members.size(), '{', '}', true, layout, indent,
                                 [&] (int i, int inner)
                                 {
                                     // Member names are repaired and escaped just as string values
                                     // are.
                                     appendJsonString (out, members.getName (i).toString(), layout.asciiOnly);
                                     out += ": ";
                                     appendJsonValue (out, members.getValueAt (i), layout, inner);
                                 });
        }
        else
        {
            // Void, undefined and binary values end here, as do objects that are not a
            // DynamicObject, so a member keeps its name and an array its length.
            out += "null";
        }
    }
}

juce::String writeJsonText (const juce::var& value, const JsonTextLayout& layout)
{
    std::string out;
    appendJsonValue (out, value, layout, 0);
    // Control characters, NUL included, have been escaped by now, so the text cannot be cut short
    // at one.
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
