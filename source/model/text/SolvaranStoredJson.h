#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>
#include <string>
#include <vector>

/**
    Reading the JSON records a library row stores (identity, key evidence, level analysis) without
    the framework's JSON parser.

    The framework's parser turns every object member into a juce::Identifier, and every Identifier
    goes through the framework's one global string pool and its lock: a library read on several
    threads spent most of its time waiting for that lock. StoredJsonDocument parses with RapidJSON
    into a flat tree of its own, kept and reused by one thread, so a row costs no lock and almost no
    allocation.

    The records' readers are written once against a small value interface and read either a juce::var (VarJsonView) or a node of this tree (StoredJsonView), so both give the
    same record. The tree answers exactly as the framework's parser would have, number for number:
    its numbers are read from their text the framework's way (a whole number as an int or a 64-bit
    int, any other as a double from at most eighteen digits), its texts are the same bytes, a
    repeated member name keeps the last value at the place of the first, and a text the framework
    refuses (outside JSON refused by parseOutsideJson, an empty member name, a NUL character, a root
    that is neither object nor array) is refused here too.

    Whatever the tree cannot answer with certainty, it does not guess: parse() answers `unsure`
    for texts that are not strict JSON or hold invalid UTF-8 or NUL bytes (escaped surrogates it
    decodes first, by the one rule parseOutsideJson follows too); a reader that converts an array
    or object to text (the framework prints an address), or a double outside the int range to an
    int, marks the document (needsFramework). The caller then reads it with the framework's parser.

    Threads: a document belongs to the thread that uses it; views are valid until the next parse.
*/
class StoredJsonDocument;

/** One value of a StoredJsonDocument (or a missing member, which reads as JSON null). */
class StoredJsonView
{
public:
    bool isObject() const;
    bool isArray() const;
    bool isString() const;
    bool isNumber() const;       // an int, a 64-bit int or a double, as the framework reads numbers
    bool isWholeNumber() const;  // read as an int or a 64-bit int
    bool isDouble() const;       // read as a double

    /** The conversions of juce::var (double, int, int64, toString) of the value the framework
        would have made of this one. */
    double toDouble() const;
    int toInt() const;
    std::int64_t toInt64() const;
    juce::String toString() const;

    /** The member of an object (the last one of that name); a missing member for anything else. */
    StoredJsonView operator[] (const char* name) const;
    bool hasProperty (const char* name) const;

    /** Elements of an array, in order (none for anything else). */
    template <typename Visit> void forEachElement (Visit&& visit) const
    {
        for (auto child = firstChild(); child.node != noNode; child = child.nextSibling())
            visit (child);
    }

    /** Members of an object as juce::DynamicObject keeps them: each name once, at the place of its
        first appearance, with the value of its last. */
    template <typename Visit> void forEachMember (Visit&& visit) const
    {
        for (auto child = firstChild(); child.node != noNode; child = child.nextSibling())
            if (isFirstOfItsName (child))
                visit (child.name(), (*this)[child]);
    }

private:
    friend class StoredJsonDocument;
    friend struct StoredJsonBuilder;
    static constexpr std::uint32_t noNode = 0xffffffffu;

    StoredJsonView (const StoredJsonDocument* d, std::uint32_t n) : document (d), node (n) {}
    StoredJsonView firstChild() const;
    StoredJsonView nextSibling() const;
    juce::String name() const;
    bool isFirstOfItsName (const StoredJsonView& member) const;
    StoredJsonView operator[] (const StoredJsonView& sameNameAs) const;

    const StoredJsonDocument* document = nullptr;
    std::uint32_t node = noNode;
};

class StoredJsonDocument
{
public:
    enum class Parse
    {
        parsed,      // root() holds the text
        refused,     // the framework refuses the text too: it is not read
        unsure       // read it with the framework's parser
    };

    /** Parses `size` bytes of UTF-8 text. */
    Parse parse (const char* bytes, size_t size);

    StoredJsonView root() const { return { this, nodes.empty() ? StoredJsonView::noNode : 0u }; }

    /** Set when a view was asked for a conversion it cannot make exactly since the last parse;
        the record read from this document must then be read again with the framework's parser. */
    bool needsFramework() const { return unsure; }

private:
    friend class StoredJsonView;
    friend struct StoredJsonBuilder;

    enum class Kind : std::uint8_t { null, boolean, integer, integer64, real, string, array, object };

    struct Node
    {
        Kind kind = Kind::null;
        bool flag = false;                  // a boolean's value
        std::uint32_t name = 0, nameSize = 0;  // member name, in `texts`
        std::uint32_t text = 0, textSize = 0;  // string value, in `texts`
        std::uint32_t first = StoredJsonView::noNode, last = StoredJsonView::noNode, next = StoredJsonView::noNode;
        std::int64_t whole = 0;
        double real = 0.0;
    };

    std::vector<Node> nodes;
    std::string texts;
    mutable bool unsure = false;
};

/** The same value interface over a juce::var, for records that come as parsed JSON. */
class VarJsonView
{
public:
    explicit VarJsonView (const juce::var& v) : value (v) {}

    bool isObject() const       { return value.getDynamicObject() != nullptr; }
    bool isArray() const        { return value.getArray() != nullptr; }
    bool isString() const       { return value.isString(); }
    bool isNumber() const       { return value.isInt() || value.isInt64() || value.isDouble(); }
    bool isWholeNumber() const  { return value.isInt() || value.isInt64(); }
    bool isDouble() const       { return value.isDouble(); }
    double toDouble() const     { return (double) value; }
    int toInt() const           { return (int) value; }
    std::int64_t toInt64() const { return (juce::int64) value; }
    juce::String toString() const { return value.toString(); }

    VarJsonView operator[] (const char* name) const
    {
        if (auto* object = value.getDynamicObject())
            return VarJsonView (object->getProperty (name));

        return VarJsonView (juce::var());
    }

    bool hasProperty (const char* name) const
    {
        auto* object = value.getDynamicObject();
        return object != nullptr && object->hasProperty (name);
    }

    template <typename Visit> void forEachElement (Visit&& visit) const
    {
        if (auto* array = value.getArray())
            for (const auto& element : *array)
                visit (VarJsonView (element));
    }

    template <typename Visit> void forEachMember (Visit&& visit) const
    {
        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
                visit (property.name.toString(), VarJsonView (property.value));
    }

private:
    juce::var value;
};
