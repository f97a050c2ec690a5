#pragma once

/**
    Reading files and texts that come from outside the program (lists of inputs, state, library,
    collection, preset, Mix and share files). Every such text goes through these readers, which
    refuse what the framework's recursive parsers cannot take safely:

    - a path that is not a regular file after following links (a pipe would block for ever, a
      device may never end) is treated as a missing file, before anything opens it;
    - JSON and XML nesting deeper than maxOutsideTextNesting levels is refused before parsing, as
      the framework's parsers recurse once per level and a deep enough text overflows the stack;
    - an XML element with more than maxOutsideXmlAttributes attributes is refused before parsing,
      as the framework's parser pools every attribute name at a cost that grows with the square
      of their number.

    Every function is safe to call from any thread.
*/

/** The deepest nesting of arrays, objects or elements an outside text may have. */
constexpr int maxOutsideTextNesting = 256;

/** The most attributes one element of an outside XML text may have. */
constexpr int maxOutsideXmlAttributes = 4096;

/** What a path names, following symbolic links. */
enum class PathKind
{
    regularFile,
    missing,       ///< nothing there (or a dangling link)
    notRegular,    ///< a folder, pipe, device or socket
    inaccessible   ///< a folder on the way may not be searched
};

PathKind inspectPath (const juce::File& file);

/** True when `file` names a regular file, following symbolic links. */
bool isRegularFile (const juce::File& file);

/** Parses JSON text; fails with "JSON text nests deeper than 256 levels" without parsing when it
    does, and with the parser's own message when the text is not JSON. */
juce::Result parseOutsideJson (const juce::String& text, juce::var& parsed);

/** Reads a JSON file: "File not found: <path>" for a missing or non-regular file, "Failed to read
    <path>" when it cannot be read, then as parseOutsideJson. */
juce::Result readOutsideJsonFile (const juce::File& file, juce::var& parsed);

/** Parses XML text; nullptr with `error` set ("XML text nests deeper than 256 levels", "XML
    element has more than 4096 attributes" or the parser's message) when it is refused. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text, juce::String& error);

/** The XML of a plug-in state block as the framework wraps it (a 32-bit magic number, the text's
    length, then the UTF-8 text), read with parseOutsideXml; nullptr with `error` set for a block
    that is not wrapped XML or is refused. */
std::unique_ptr<juce::XmlElement> parseOutsideStateBlock (const void* data, size_t size, juce::String& error);

/** The deepest nesting of the text, stopping at the first level past `limit` (so it answers
    limit + 1 at most). Quoted strings, comments and declarations do not count. */
int jsonNestingDepth (const char* utf8, size_t size, int limit);

/** The deepest element nesting and the most attributes on one element of an XML text, measured
    in one pass that stops as soon as either passes its limit. */
struct XmlShape
{
    int depth = 0;
    int attributes = 0;
};

XmlShape measureXmlShape (const char* utf8, size_t size, int depthLimit, int attributeLimit);
