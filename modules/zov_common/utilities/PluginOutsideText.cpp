#include "PluginJsonText.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace
{
    juce::String tooDeepMessage (const char* kind)
    {
        return juce::String (kind) + " text nests deeper than " + juce::String (maxOutsideTextNesting) + " levels";
    }

    // The position just past the first occurrence of `pattern` at or after `from`; `end` when absent.
    size_t skipPast (const char* text, size_t from, size_t end, const char* pattern)
    {
        const auto length = std::strlen (pattern);

        for (auto i = from; i + length <= end; ++i)
            if (std::memcmp (text + i, pattern, length) == 0)
                return i + length;

        return end;
    }
}

PathKind inspectPath (const juce::File& file)
{
    struct stat info {};

    if (file.getFullPathName().isEmpty())
        return PathKind::missing;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == EACCES ? PathKind::inaccessible : PathKind::missing;

    return S_ISREG (info.st_mode) ? PathKind::regularFile : PathKind::notRegular;
}

bool isRegularFile (const juce::File& file)
{
    return inspectPath (file) == PathKind::regularFile;
}

juce::String notRegularFileText (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    const auto what = S_ISDIR (info.st_mode)                             ? "a folder"
                    : S_ISFIFO (info.st_mode)                            ? "a pipe"
                    : S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode)   ? "a device"
                    : S_ISSOCK (info.st_mode)                            ? "a socket"
                                                                         : "not a file";

    return juce::String ("not a regular file (") + what + ")";
}

juce::String checkOutsideJsonShape (const char* text, size_t size)
{
    // One entry per open array or object: whether it is an object, and its members so far.
    struct Level { bool object; int members; };
    std::vector<Level> levels;
    char quote = 0;
    int digitRun = 0;
    bool exponentRun = false;
    bool fractionRun = false;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;

            continue;
        }

        if (c >= '0' && c <= '9')
        {
            if (digitRun++ == 0)
            {
                const auto marker = [] (char m) { return m == 'e' || m == 'E'; };
                const auto before = i > 0 ? text[i - 1] : 0;
                exponentRun = marker (before) || ((before == '+' || before == '-') && i > 1 && marker (text[i - 2]));
                // The framework reads the digits after a decimal point as a double, keeping the
                // first significant ones and skipping the rest, so a long fraction (such as the
                // library's own stored evidence, "0.00009052854655650392") is safe at any length.
                fractionRun = before == '.';
            }

            // A fraction's digits are safe at any length: they are passed over at once.
            if (fractionRun)
            {
                while (i + 1 < size && text[i + 1] >= '0' && text[i + 1] <= '9')
                    ++i;

                continue;
            }

            if (! fractionRun && digitRun > (exponentRun ? maxOutsideJsonExponentDigits : maxOutsideJsonDigits))
                return "a number has more digits than a 64-bit integer or a double exponent can hold";

            continue;
        }

        digitRun = 0;

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if ((int) levels.size() >= maxOutsideTextNesting)
                return tooDeepMessage ("JSON");

            levels.push_back ({ c == '{', 0 });
        }
        else if ((c == ']' || c == '}') && ! levels.empty())
        {
            levels.pop_back();
        }
        else if (c == ':' && ! levels.empty() && levels.back().object && ++levels.back().members > maxOutsideJsonMembers)
        {
            return "a JSON object has more than " + juce::String (maxOutsideJsonMembers) + " members";
        }
    }

    return {};
}

size_t validUtf8Prefix (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t i = 0;

    while (i < size)
    {
        // Stored texts are mostly ASCII: eight such bytes at a time.
        std::uint64_t word = 0;

        while (size - i >= sizeof (word) && (std::memcpy (&word, bytes + i, sizeof (word)), (word & 0x8080808080808080ull) == 0))
            i += sizeof (word);

        if (i == size)
            break;

        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        juce::uint8 low = 0x80, high = 0xbf; // allowed range of the first continuation byte

        if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
        else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
        else if (lead == 0xed)                 { length = 3; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) length = 3;
        else if (lead == 0xf0)                 { length = 4; low = 0x90; }
        else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
        else                                   return i;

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

    if (validUtf8Prefix (bytes, size) != size || (size > 0 && std::memchr (bytes, 0, size) != nullptr))
        return false;

    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }

    text = juce::String::fromUTF8 (bytes, (int) size);
    return true;
}

juce::String textFromUntrustedUtf8 (const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    if (const auto* nul = static_cast<const char*> (std::memchr (data, 0, size)))
        size = (size_t) (nul - data);

    auto valid = validUtf8Prefix (data, size);

    if (valid == size)
        return juce::String::fromUTF8 (data, (int) size);

    std::string repaired;
    repaired.reserve (size + 16);
    size_t position = 0;

    while (position < size)
    {
        repaired.append (data + position, valid);
        position += valid;

        if (position < size)
        {
            repaired.append ("\xef\xbf\xbd"); // U+FFFD for the one byte that starts no valid sequence
            ++position;
        }

        valid = validUtf8Prefix (data + position, size - position);
    }

    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

bool readLimitedBytes (juce::InputStream& stream, size_t maximumBytes, juce::MemoryBlock& bytes)
{
    // One byte past the limit shows an oversized stream without holding more of it.
    juce::MemoryOutputStream out (bytes, false);
    out.writeFromInputStream (stream, (juce::int64) maximumBytes + 1);
    out.flush();
    bytes.setSize (out.getDataSize());
    return bytes.getSize() <= maximumBytes;
}

XmlShape measureXmlShape (const char* text, size_t size, int depthLimit, int attributeLimit)
{
    XmlShape shape;
    int depth = 0;
    size_t i = 0;

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (i + 1 >= size)
            break;

        const auto next = text[i + 1];

        if (next == '?')
        {
            i = skipPast (text, i + 2, size, "?>");
        }
        else if (next == '!')
        {
            if (size - i >= 4 && std::memcmp (text + i, "<!--", 4) == 0)
                i = skipPast (text, i + 4, size, "-->");
            else if (size - i >= 9 && std::memcmp (text + i, "<![CDATA[", 9) == 0)
                i = skipPast (text, i + 9, size, "]]>");
            else
            {
                // A declaration; its internal subset in brackets may hold '>' characters.
                int brackets = 0;
                for (i += 2; i < size; ++i)
                {
                    if (text[i] == '[') ++brackets;
                    else if (text[i] == ']') --brackets;
                    else if (text[i] == '>' && brackets <= 0) { ++i; break; }
                }
            }
        }
        else if (next == '/')
        {
            if (depth > 0)
                --depth;

            i = skipPast (text, i + 2, size, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values, counting them.
            char quote = 0;
            int attributes = 0;
            auto j = i + 1;

            for (; j < size; ++j)
            {
                const auto c = text[j];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '=')
                {
                    shape.attributes = std::max (shape.attributes, ++attributes);

                    if (shape.attributes > attributeLimit)
                        return shape;
                }
                else if (c == '>')
                {
                    break;
                }
            }

            const bool selfClosing = j < size && text[j - 1] == '/';

            ++shape.elements;

            if (! selfClosing)
            {
                shape.depth = std::max (shape.depth, ++depth);

                if (shape.depth > depthLimit)
                    return shape;
            }

            i = j + 1;
        }
    }

    return shape;
}

juce::Result parseOutsideJson (const juce::String& text, juce::var& parsed)
{
    parsed = juce::var();
    const auto* utf8 = text.toRawUTF8();
    const auto size = std::strlen (utf8);

    if (const auto refused = checkOutsideJsonShape (utf8, size); refused.isNotEmpty())
        return juce::Result::fail (refused);

    // Characters beyond U+FFFF come escaped as surrogate pairs, which the parser would split.
    if (std::string decoded; decodeJsonSurrogateEscapes (utf8, size, decoded))
        return juce::JSON::parse (juce::String::fromUTF8 (decoded.data(), (int) decoded.size()), parsed);

    return juce::JSON::parse (text, parsed);
}

juce::Result readOutsideTextFile (const juce::File& file, juce::String& text)
{
    text.clear();

    if (! isRegularFile (file))
        return juce::Result::fail ("File not found: " + file.getFullPathName());

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return juce::Result::fail ("Failed to read " + file.getFullPathName());

    if (! decodeStrictUtf8 (data.getData(), data.getSize(), text))
        return juce::Result::fail (file.getFullPathName() + " is not UTF-8 text");

    return juce::Result::ok();
}

juce::Result readOutsideJsonFile (const juce::File& file, juce::var& parsed)
{
    parsed = juce::var();
    juce::String text;

    if (const auto read = readOutsideTextFile (file, text); read.failed())
        return read;

    return parseOutsideJson (text, parsed);
}

namespace
{
    /** The most elements a plug-in state block may hold. A state is the root element with the
        parameters and a product's few children, its larger contents (a Mix) being attribute
        text; a block of more elements is damaged or hostile, and the host waits while it is read. */
    constexpr int maxOutsideStateElements = 4096;

    std::unique_ptr<juce::XmlElement> parseOutsideXmlOfAtMost (const juce::String& text, int elementLimit,
                                                               const juce::String& elementsMessage, juce::String& error)
    {
        error.clear();
        const auto* utf8 = text.toRawUTF8();

        const auto shape = measureXmlShape (utf8, std::strlen (utf8), maxOutsideTextNesting, maxOutsideXmlAttributes);

        if (shape.depth > maxOutsideTextNesting)
        {
            error = tooDeepMessage ("XML");
            return nullptr;
        }

        // The framework's parser keeps every attribute name in a global sorted pool, so a flood of
        // distinct names costs time quadratic in their number.
        if (shape.attributes > maxOutsideXmlAttributes)
        {
            error = "XML element has more than " + juce::String (maxOutsideXmlAttributes) + " attributes";
            return nullptr;
        }

        if (shape.elements > elementLimit)
        {
            error = elementsMessage;
            return nullptr;
        }

        juce::XmlDocument document (text);
        auto element = document.getDocumentElement();

        if (element == nullptr)
            error = document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String ("Not an XML text");

        return element;
    }
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text, juce::String& error)
{
    return parseOutsideXmlOfAtMost (text, std::numeric_limits<int>::max(), {}, error);
}

std::unique_ptr<juce::XmlElement> parseOutsideStateBlock (const void* data, size_t size, juce::String& error)
{
    constexpr juce::uint32 wrappedXmlMagic = 0x21324356; // the framework's copyXmlToBinary

    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != wrappedXmlMagic)
    {
        error = "Not a wrapped XML state block";
        return nullptr;
    }

    // A host hands the block over on its own thread and waits for the restore: a block larger
    // than any state (the parameters and one Mix, far below this even with hundreds of thousands
    // of excluded tracks) is refused before any of it is read.
    constexpr size_t largestStateBlockBytes = (size_t) 32 << 20;

    if (size > largestStateBlockBytes)
    {
        error = "State block is larger than " + juce::String ((int) (largestStateBlockBytes >> 20)) + " MiB";
        return nullptr;
    }

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length == 0 || length > (size_t) std::numeric_limits<int>::max())
    {
        error = "Not a wrapped XML state block";
        return nullptr;
    }

    // Each element costs the parser and the tree built from it far more than its bytes: millions of
    // small ones fit under the byte cap and would hold the host for many seconds.
    const auto* text = static_cast<const char*> (data) + 8;
    return parseOutsideXmlOfAtMost (textFromUntrustedUtf8 (text, std::min (size - 8, length)), maxOutsideStateElements,
                                    "State block holds more than " + juce::String (maxOutsideStateElements) + " elements", error);
}
