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
      of their number;
    - a JSON number whose whole part has a longer run of digits than maxOutsideJsonDigits (or
      whose exponent is longer than maxOutsideJsonExponentDigits) is refused before parsing, as the
      framework's number reader accumulates them in fixed-size integers without a bound; the digits
      after a decimal point are read as a double that keeps the first significant ones, so a long
      fraction is read;
    - a JSON object with more than maxOutsideJsonMembers members is refused before parsing, as
      the framework's parser searches an object's member list for every member it adds;
    - bytes become text only when they are UTF-8 (the framework trusts the UTF-8 it is given and
      overruns its own buffers on malformed sequences).

    Every function is safe to call from any thread.
*/

/** The deepest nesting of arrays, objects or elements an outside text may have. */
constexpr int maxOutsideTextNesting = 256;

/** The most attributes one element of an outside XML text may have. */
constexpr int maxOutsideXmlAttributes = 4096;

/** The longest run of digits the whole part of a number of an outside JSON text may have (a 64-bit
    integer holds 18 at any value). */
constexpr int maxOutsideJsonDigits = 18;

/** The longest run of digits the exponent of an outside JSON number may have. */
constexpr int maxOutsideJsonExponentDigits = 4;

/** The most members one object of an outside JSON text may have. */
constexpr int maxOutsideJsonMembers = 10000;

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

/** "not a regular file (a pipe)", "(a folder)", "(a device)" or "(a socket)": the words for a
    path that is there but is no file to read, naming what it is (a pipe named ".wav" is not "file
    not found"). Empty when nothing is there by now. */
juce::String notRegularFileText (const juce::File& file);

/** The one door for JSON from outside (files, library rows, service replies): checks the text's
    shape with checkOutsideJsonShape and parses it only when it passes. Fails with that check's
    message without parsing, or with the parser's own message when the text is not JSON. */
juce::Result parseOutsideJson (const juce::String& text, juce::var& parsed);

/** The bounded reader of a JSON text, one pass without recursion: an empty text when the
    framework's parser may be given it, else why not: "JSON text nests deeper than 256 levels",
    "a number has more digits than a 64-bit integer or a double exponent can hold" or "a JSON
    object has more than 10000 members". Strings in double or single quotes are skipped with
    their escapes, as the framework's parser reads both. */
juce::String checkOutsideJsonShape (const char* utf8, size_t size);

/** Reads a text file from outside: "File not found: <path>" for a missing or non-regular file
    (never opened, so a pipe cannot block), "Failed to read <path>" when it cannot be read, "<path>
    is not UTF-8 text" when its bytes are not (a leading byte-order mark is dropped). */
juce::Result readOutsideTextFile (const juce::File& file, juce::String& text);

/** Reads a JSON file: "File not found: <path>" for a missing or non-regular file, "Failed to read
    <path>" when it cannot be read, "<path> is not UTF-8 text" when its bytes are not, then as
    parseOutsideJson. */
juce::Result readOutsideJsonFile (const juce::File& file, juce::var& parsed);

/** Parses XML text; nullptr with `error` set ("XML text nests deeper than 256 levels", "XML
    element has more than 4096 attributes" or the parser's message) when it is refused. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text, juce::String& error);

/** The XML of a plug-in state block as the framework wraps it (a 32-bit magic number, the text's
    length, then the UTF-8 text), read with parseOutsideXml; nullptr with `error` set for a block
    that is not wrapped XML or is refused. */
std::unique_ptr<juce::XmlElement> parseOutsideStateBlock (const void* data, size_t size, juce::String& error);

/** The number of leading bytes that form UTF-8 as RFC 3629 defines it: no overlong forms, no
    surrogates, nothing above U+10FFFF. Equals `size` for a valid text. */
size_t validUtf8Prefix (const void* data, size_t size);

/** The bytes as text when they are valid UTF-8 without a NUL byte; a leading byte-order mark is
    dropped. False otherwise, with `text` untouched. */
bool decodeStrictUtf8 (const void* data, size_t size, juce::String& text);

/** The bytes up to the first NUL (or `size`) as text, each byte that is not part of a valid UTF-8
    sequence replaced by U+FFFD: for texts that must be shown whatever they hold (database
    columns, messages of libraries). */
juce::String textFromUntrustedUtf8 (const char* data, size_t size);

/** The rest of a stream from outside (a service reply) into `bytes`, reading at most
    `maximumBytes` + 1 bytes: false, with nothing more read, when the stream holds more than
    `maximumBytes`. */
bool readLimitedBytes (juce::InputStream& stream, size_t maximumBytes, juce::MemoryBlock& bytes);

/** The deepest element nesting and the most attributes on one element of an XML text, measured
    in one pass that stops as soon as either passes its limit. */
struct XmlShape
{
    int depth = 0;
    int attributes = 0;    ///< on the one element with the most
    int elements = 0;      ///< opening tags measured
};

XmlShape measureXmlShape (const char* utf8, size_t size, int depthLimit, int attributeLimit);
