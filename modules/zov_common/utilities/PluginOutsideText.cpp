#include <cerrno>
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

int jsonNestingDepth (const char* text, size_t size, int limit)
{
    int depth = 0, deepest = 0;
    bool inString = false;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;

            continue;
        }

        if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            deepest = std::max (deepest, ++depth);

            if (deepest > limit)
                return deepest;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return deepest;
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

    if (jsonNestingDepth (utf8, std::strlen (utf8), maxOutsideTextNesting) > maxOutsideTextNesting)
        return juce::Result::fail (tooDeepMessage ("JSON"));

    return juce::JSON::parse (text, parsed);
}

juce::Result readOutsideJsonFile (const juce::File& file, juce::var& parsed)
{
    parsed = juce::var();

    if (! isRegularFile (file))
        return juce::Result::fail ("File not found: " + file.getFullPathName());

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return juce::Result::fail ("Failed to read " + file.getFullPathName());

    return parseOutsideJson (juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize()), parsed);
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text, juce::String& error)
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

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    if (element == nullptr)
        error = document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String ("Not an XML text");

    return element;
}

std::unique_ptr<juce::XmlElement> parseOutsideStateBlock (const void* data, size_t size, juce::String& error)
{
    constexpr juce::uint32 wrappedXmlMagic = 0x21324356; // the framework's copyXmlToBinary

    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != wrappedXmlMagic)
    {
        error = "Not a wrapped XML state block";
        return nullptr;
    }

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length == 0 || length > (size_t) std::numeric_limits<int>::max())
    {
        error = "Not a wrapped XML state block";
        return nullptr;
    }

    const auto* text = static_cast<const char*> (data) + 8;
    return parseOutsideXml (juce::String::fromUTF8 (text, (int) std::min (size - 8, length)), error);
}
