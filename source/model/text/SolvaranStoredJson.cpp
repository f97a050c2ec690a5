/*
 * Parses stored JSON into a flat tree and reads values back from it. After checks on the bytes,
 * RapidJSON reports each value to StoredJsonBuilder, which appends a node to one vector and copies
 * names and strings into one shared buffer. Nodes refer to each other by index, and a view is a
 * document pointer with such an index. Conversions a view cannot make exactly set the document's
 * mutable flag, so a caller must first check the result of parse, then read, then ask
 * needsFramework before it relies on the record.
 */
#include "model/text/SolvaranStoredJson.h"

#include <zov_common/utilities/PluginJsonText.h>

#include <rapidjson/reader.h>
#include <rapidjson/memorystream.h>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace
{
    /** A number as the framework's JSON parser reads its text (`digits` without the minus sign):
        a whole number accumulates as a 64-bit int; anything with a point or an exponent is read
        as a double from at most eighteen digits, counted from the first one that is not a leading
        zero of the whole part (so zeros after the point count), with the exponent bounded the
        framework's way. */
    double frameworkDouble (const char* text, const char* end)
    {
        constexpr int maxSignificantDigits = 18;
        // At most 18 digits, a point, an "e", a minus sign and three exponent digits are needed
        // for a bounded exponent, 24 characters; the zero fill leaves the terminator that strtod_l
        // needs.
        char buffer[maxSignificantDigits + 8] = {};
        auto* write = buffer;
        int significant = 0, extraExponent = 0;
        bool pointFound = false, leadingZeros = false;

        for (; text < end; ++text)
        {
            const auto c = *text;

            if (c >= '0' && c <= '9')
            {
                const auto digit = c - '0';

                if (pointFound)
                {
                    // A digit dropped after the point changes no place value, so the exponent
                    // stays as it is.
                    if (significant >= maxSignificantDigits)
                        continue;
                }
                else
                {
                    if (significant >= maxSignificantDigits)
                    {
                        // A dropped digit of the whole part must still count as a power of ten:
                        // "12345678901234567890.0" keeps its first 18 digits and gets the exponent
                        // 2. The dropped digits are cut, not rounded.
                        ++extraExponent;
                        continue;
                    }

                    if (significant == 0 && digit == 0)
                    {
                        // The zero is not written, but it is remembered, so that "0.5" or "0e5" is
                        // not taken below for text without digits.
                        leadingZeros = true;
                        continue;
                    }
                }

                *write++ = c;
                ++significant;
            }
            else if (! pointFound && c == '.')
            {
                *write++ = '.';
                pointFound = true;
            }
            else
            {
                break;
            }
        }

        if (! leadingZeros && significant == 0)
            return 0.0;

        const auto writeExponent = [&write] (int exponent)
        {
            // Writes three digits with leading zeros, so 5 becomes "005".
            for (int divisor = 100; divisor > 1; divisor /= 10)
            {
                const auto digit = exponent / divisor;
                *write++ = (char) ('0' + digit);
                exponent -= digit * divisor;
            }

            *write++ = (char) ('0' + exponent);
        };

        if (text < end && (*text == 'e' || *text == 'E'))
        {
            *write++ = 'e';
            ++text;
            bool positive = true;

            if (text < end && (*text == '-' || *text == '+'))
                positive = *text++ == '+';

            int exponent = 0;

            for (; text < end && *text >= '0' && *text <= '9'; ++text)
                if (*text != '0' || exponent != 0)
                    exponent = exponent * 10 + (*text - '0');

            // Both shifts add up: "12345678901234567890e-3" has two dropped digits, so 2 - 3 gives
            // "123456789012345678e-001".
            exponent = extraExponent + (positive ? exponent : -exponent);

            if (exponent < 0)
            {
                // The limits look at the exponent alone, whatever the digits are: below -308 the
                // result is 0, above 309 it is infinity.
                if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
                    return 0.0;

                *write++ = '-';
                exponent = -exponent;
            }
            else if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
            {
                return std::numeric_limits<double>::infinity();
            }

            writeExponent (exponent);
        }
        else if (extraExponent > 0)
        {
            *write++ = 'e';
            writeExponent (extraExponent);
        }

        // Both conversions round correctly; the quick one declines what it does not take whole.
        double value = 0.0;
        const auto converted = std::from_chars (buffer, write, value);

        if (converted.ec == std::errc() && converted.ptr == write)
            return value;

        // Reached for instance by "0e5", whose buffer "e5" holds no digits and reads as 0, and by
        // "1e309", which is out of range and reads as infinity. The locale is created once and
        // kept for the life of the process, so a decimal comma in the process locale has no
        // effect.
        static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
        return strtod_l (buffer, nullptr, cLocale);
    }
}

//==============================================================================
struct StoredJsonBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StoredJsonBuilder>
{
    using Node = StoredJsonDocument::Node;
    using Kind = StoredJsonDocument::Kind;

    explicit StoredJsonBuilder (StoredJsonDocument& d) : document (d) {}

    StoredJsonDocument& document;
    // Indexes of the containers not yet closed, innermost last. Pointers would dangle when the
    // node vector grows.
    std::vector<std::uint32_t> open;
    // The name from the latest Key call, held until add copies it into the member's node. A nested
    // object may then overwrite it.
    std::uint32_t pendingName = 0, pendingNameSize = 0;
    // `refused` lets the parser run on, since a later syntax error must still turn the answer into
    // unsure; `unsure` is set together with a return value that stops the parser.
    bool refused = false, unsure = false;

    // Returns an offset, not a pointer, because the buffer may move as it grows. No terminator is
    // stored, so the size must be kept beside the offset.
    std::uint32_t keep (const char* text, rapidjson::SizeType size)
    {
        const auto at = (std::uint32_t) document.texts.size();
        document.texts.append (text, size);
        return at;
    }

    // Appends a node and links it to the innermost open container. The returned reference holds
    // only until the next add, which may move the vector.
    Node& add (Kind kind)
    {
        const auto index = (std::uint32_t) document.nodes.size();
        auto& node = document.nodes.emplace_back();
        node.kind = kind;

        if (! open.empty())
        {
            auto& parent = document.nodes[open.back()];

            if (parent.kind == Kind::object)
            {
                node.name = pendingName;
                node.nameSize = pendingNameSize;
            }

            // `last` lets a child be appended without walking the chain. For [5,6] the array is
            // node 0: its first becomes 1, then node 1 gets next = 2 and the array's last becomes
            // 2.
            if (parent.last == StoredJsonView::noNode)
                parent.first = index;
            else
                document.nodes[parent.last].next = index;

            parent.last = index;
        }
        else if (kind != Kind::array && kind != Kind::object)
        {
            refused = true;   // the framework reads only an object or an array at the root
        }

        return document.nodes.back();
    }

    bool Null()           { add (Kind::null); return true; }
    bool Bool (bool b)    { add (Kind::boolean).flag = b; return true; }

    // Numbers arrive here as text because parse sets kParseNumbersAsStringsFlag; this keeps
    // RapidJSON's own rounding out of the result.
    bool RawNumber (const char* text, rapidjson::SizeType size, bool)
    {
        const auto* end = text + size;
        const auto negative = size > 0 && *text == '-';
        const auto* digits = negative ? text + 1 : text;

        if (std::find_if (digits, end, [] (char c) { return c == '.' || c == 'e' || c == 'E'; }) != end)
        {
            const auto value = frameworkDouble (digits, end);
            add (Kind::real).real = negative ? -value : value;
            return true;
        }

        // The outside-text check bounds whole numbers to what a 64-bit int holds; a longer one
        // never gets here, but is not guessed at either.
        if (end - digits > 18)
        {
            unsure = true;
            return false;
        }

        // Eighteen digits stay below 10^18, so neither the sum nor its negation can overflow.
        std::int64_t whole = 0;

        for (const auto* p = digits; p < end; ++p)
            whole = whole * 10 + (*p - '0');

        // The size is judged before the sign is applied: 2147483647 is an integer, while
        // 2147483648 and also -2147483648 become integer64.
        auto& node = add ((whole >> 31) != 0 ? Kind::integer64 : Kind::integer);
        node.whole = negative ? -whole : whole;
        return true;
    }

    bool String (const char* text, rapidjson::SizeType size, bool)
    {
        if (std::memchr (text, 0, size) != nullptr)
            refused = true;   // the framework ends a text at an escaped NUL and fails

        auto& node = add (Kind::string);
        // keep grows the text buffer and not the node vector, so `node` is still valid here.
        node.text = keep (text, size);
        node.textSize = size;
        return true;
    }

    bool Key (const char* text, rapidjson::SizeType size, bool)
    {
        if (size == 0 || std::memchr (text, 0, size) != nullptr)
            refused = true;   // no identifier can be made of it

        pendingName = keep (text, size);
        pendingNameSize = size;
        return true;
    }

    // The index is pushed after add, so that add still sees the enclosing container as the parent;
    // pushed earlier, the new node would be linked to itself.
    bool start (Kind kind)
    {
        const auto index = (std::uint32_t) document.nodes.size();
        add (kind);
        open.push_back (index);
        return true;
    }

    bool StartObject()    { return start (Kind::object); }
    bool EndObject (rapidjson::SizeType) { open.pop_back(); return true; }
    bool StartArray()     { return start (Kind::array); }
    bool EndArray (rapidjson::SizeType)  { open.pop_back(); return true; }

    // The base handler sends events without a handler of their own here; returning false ends the
    // parse.
    bool Default()        { unsure = true; return false; }
};

// Clearing the vectors makes earlier views invalid but in practice keeps their memory for the next
// row. Resetting the flag also forgets what needsFramework reported, so ask before parsing again.
StoredJsonDocument::Parse StoredJsonDocument::parse (const char* bytes, size_t size)
{
    nodes.clear();
    texts.clear();
    unsure = false;

    // The same bytes the framework would have been given: a column's text is made of valid UTF-8
    // up to its first NUL, so anything else is left to that path.
    if (size == 0 || std::memchr (bytes, 0, size) != nullptr || validUtf8Prefix (bytes, size) != size)
        return Parse::unsure;

    // Escaped surrogates are decoded by the one rule every JSON reader shares, before either parser
    // sees the text, so both read the same characters.
    thread_local std::string decoded;

    if (decodeJsonSurrogateEscapes (bytes, size, decoded))
    {
        // From here the bytes lie in the thread's own buffer, which a later call may overwrite.
        // That is fine because the builder copies each name and string it keeps.
        bytes = decoded.data();
        size = decoded.size();
    }

    if (checkOutsideJsonShape (bytes, size).isNotEmpty())
        return Parse::refused;

    StoredJsonBuilder builder (*this);
    rapidjson::MemoryStream stream (bytes, size);
    rapidjson::Reader reader;
    // Parsing stops after the root value, so RapidJSON does not report what follows it as an
    // error.
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
    const auto result = reader.Parse<flags> (stream, builder);

    // A refusal counts only when the text was read to the end of its root: {"":1} is refused, but
    // an empty name followed by a syntax error gives unsure.
    if (builder.refused && ! builder.unsure && ! result.IsError())
        return Parse::refused;

    if (result.IsError() || builder.unsure)
        return Parse::unsure;

    return Parse::parsed;
}

//==============================================================================
bool StoredJsonView::isObject() const
{
    // The noNode test must come first, as that value is no valid index.
    return node != noNode && document->nodes[node].kind == StoredJsonDocument::Kind::object;
}

bool StoredJsonView::isArray() const
{
    return node != noNode && document->nodes[node].kind == StoredJsonDocument::Kind::array;
}

bool StoredJsonView::isString() const
{
    return node != noNode && document->nodes[node].kind == StoredJsonDocument::Kind::string;
}

bool StoredJsonView::isWholeNumber() const
{
    if (node == noNode)
        return false;

    const auto kind = document->nodes[node].kind;
    return kind == StoredJsonDocument::Kind::integer || kind == StoredJsonDocument::Kind::integer64;
}

bool StoredJsonView::isDouble() const
{
    return node != noNode && document->nodes[node].kind == StoredJsonDocument::Kind::real;
}

bool StoredJsonView::isNumber() const
{
    return isWholeNumber() || isDouble();
}

double StoredJsonView::toDouble() const
{
    if (node == noNode)
        return 0.0;

    const auto& n = document->nodes[node];

    switch (n.kind)
    {
        case StoredJsonDocument::Kind::boolean:   return n.flag ? 1.0 : 0.0;
        // The kind integer guarantees a magnitude below 2^31, so the cast to int loses nothing.
        case StoredJsonDocument::Kind::integer:   return (double) (int) n.whole;
        case StoredJsonDocument::Kind::integer64: return (double) n.whole;
        case StoredJsonDocument::Kind::real:      return n.real;
        case StoredJsonDocument::Kind::string:    return toString().getDoubleValue();
        case StoredJsonDocument::Kind::null:
        case StoredJsonDocument::Kind::array:
        case StoredJsonDocument::Kind::object:
        default:                                  return 0.0;
    }
}

std::int64_t StoredJsonView::toInt64() const
{
    if (node == noNode)
        return 0;

    const auto& n = document->nodes[node];

    switch (n.kind)
    {
        case StoredJsonDocument::Kind::boolean:   return n.flag ? 1 : 0;
        case StoredJsonDocument::Kind::integer:
        case StoredJsonDocument::Kind::integer64: return n.whole;
        case StoredJsonDocument::Kind::real:
            // Outside the range the conversion is the compiler's affair; leave it to the framework.
            if (! (n.real > -9.2e18 && n.real < 9.2e18))
            {
                // The 0 returned here is a placeholder; the flag tells the caller to discard the
                // record. It is mutable so that a const view can set it.
                document->unsure = true;
                return 0;
            }

            return (std::int64_t) n.real;
        case StoredJsonDocument::Kind::string:    return toString().getLargeIntValue();
        case StoredJsonDocument::Kind::null:
        case StoredJsonDocument::Kind::array:
        case StoredJsonDocument::Kind::object:
        default:                                  return 0;
    }
}

int StoredJsonView::toInt() const
{
    if (node == noNode)
        return 0;

    const auto& n = document->nodes[node];

    switch (n.kind)
    {
        case StoredJsonDocument::Kind::boolean:   return n.flag ? 1 : 0;
        case StoredJsonDocument::Kind::integer:
        // A 64-bit value is cut to its low 32 bits without marking the document: 4294967297
        // becomes 1.
        case StoredJsonDocument::Kind::integer64: return (int) n.whole;
        case StoredJsonDocument::Kind::real:
            // The cast drops the fraction, so the bounds lie just outside the int range:
            // -2147483648.9 still gives -2147483648. Infinity fails the test and marks the
            // document.
            if (! (n.real > -2147483649.0 && n.real < 2147483648.0))
            {
                document->unsure = true;
                return 0;
            }

            return (int) n.real;
        case StoredJsonDocument::Kind::string:    return toString().getIntValue();
        case StoredJsonDocument::Kind::null:
        case StoredJsonDocument::Kind::array:
        case StoredJsonDocument::Kind::object:
        default:                                  return 0;
    }
}

juce::String StoredJsonView::toString() const
{
    if (node == noNode)
        return {};

    const auto& n = document->nodes[node];

    switch (n.kind)
    {
        // The strings lie end to end in the buffer, so the size is what ends this one.
        case StoredJsonDocument::Kind::string:    return juce::String::fromUTF8 (document->texts.data() + n.text, (int) n.textSize);
        // Booleans and numbers pass through a juce::var of the matching type, which gives them the
        // framework's own spelling.
        case StoredJsonDocument::Kind::boolean:   return juce::var (n.flag).toString();
        case StoredJsonDocument::Kind::integer:   return juce::var ((int) n.whole).toString();
        case StoredJsonDocument::Kind::integer64: return juce::var ((juce::int64) n.whole).toString();
        case StoredJsonDocument::Kind::real:      return juce::var (n.real).toString();
        case StoredJsonDocument::Kind::null:      return {};
        case StoredJsonDocument::Kind::array:
        case StoredJsonDocument::Kind::object:
        default:
            // The framework prints the object's address; nothing to compare with.
            document->unsure = true;
            return {};
    }
}

StoredJsonView StoredJsonView::firstChild() const
{
    if (node == noNode)
        return { document, noNode };

    const auto& n = document->nodes[node];
    // Scalars give noNode, so loops over children simply do not run for them.
    return { document, n.kind == StoredJsonDocument::Kind::array || n.kind == StoredJsonDocument::Kind::object ? n.first : noNode };
}

// The view must hold a node, since there is no check here; the loops test for noNode before they
// step on.
StoredJsonView StoredJsonView::nextSibling() const
{
    return { document, document->nodes[node].next };
}

// Needs an existing node too. Array elements and the root have a name size of 0 and give an empty
// text.
juce::String StoredJsonView::name() const
{
    const auto& n = document->nodes[node];
    return juce::String::fromUTF8 (document->texts.data() + n.name, (int) n.nameSize);
}

StoredJsonView StoredJsonView::operator[] (const char* name) const
{
    StoredJsonView found { document, noNode };

    if (! isObject())
        return found;

    const auto size = std::strlen (name);

    // The walk does not stop at a match, so the last one wins: in {"a":1,"b":2,"a":3} the name "a"
    // finds 3.
    for (auto child = firstChild(); child.node != noNode; child = child.nextSibling())
    {
        const auto& n = document->nodes[child.node];

        // Equal sizes are required first; otherwise "key" would match the start of "keyTone".
        if (n.nameSize == size && std::memcmp (document->texts.data() + n.name, name, size) == 0)
            found = child;
    }

    return found;
}

bool StoredJsonView::hasProperty (const char* name) const
{
    // A member whose value is null has a node and therefore counts as present.
    return (*this)[name].node != noNode;
}

// `member` must be a child of this view: the walk ends when it meets that node and has no other
// stop.
bool StoredJsonView::isFirstOfItsName (const StoredJsonView& member) const
{
    const auto& m = document->nodes[member.node];

    for (auto child = firstChild(); child.node != member.node; child = child.nextSibling())
    {
        const auto& n = document->nodes[child.node];

        if (n.nameSize == m.nameSize && std::memcmp (document->texts.data() + n.name, document->texts.data() + m.name, m.nameSize) == 0)
            return false;
    }

    return true;
}

// Looks forward from the given member, which is enough because forEachMember passes the first of
// each name. For {"a":1,"b":2,"a":3} it visits a = 3, then b = 2. The two walks make a full visit
// grow with the square of the member count.
StoredJsonView StoredJsonView::operator[] (const StoredJsonView& sameNameAs) const
{
    const auto& m = document->nodes[sameNameAs.node];
    auto found = sameNameAs;

    for (auto child = sameNameAs.nextSibling(); child.node != noNode; child = child.nextSibling())
    {
        const auto& n = document->nodes[child.node];

        if (n.nameSize == m.nameSize && std::memcmp (document->texts.data() + n.name, document->texts.data() + m.name, m.nameSize) == 0)
            found = child;
    }

    return found;
}
