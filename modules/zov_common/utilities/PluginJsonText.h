#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    JSON text the program writes, and characters beyond U+FFFF in JSON text and in texts about to
    leave the program.

    The framework's JSON writer escapes every character beyond U+FFFF (an emoji in a tag, say) as a
    UTF-16 surrogate pair, and that stored form is kept; but the framework's parser keeps each half
    of such a pair as a character of its own, whose bytes are not UTF-8. Every reader of JSON text
    (parseOutsideJson, the library's fast reader of stored rows) decodes through
    decodeJsonSurrogateEscapes first, so that all of them read the same characters.

    Plain functions without state; any thread.
*/

/** JSON text (`size` bytes of UTF-8) rewritten so that each escaped surrogate pair inside its
    strings is the one character it encodes, written out, and each escaped half without its
    partner is U+FFFD. False, with `decoded` untouched, when the text escapes no surrogate (nothing
    to rewrite). */
bool decodeJsonSurrogateEscapes (const char* utf8, size_t size, std::string& decoded);

/** True when the text's bytes are UTF-8 as RFC 3629 defines it. */
bool isValidUtf8Text (const juce::String& text);

/** The text as UTF-8 whatever its bytes hold: a surrogate pair encoded half by half (three bytes
    each, as a text made from UTF-16 halves holds it) becomes the one character, a half on its own
    one U+FFFD, and every other byte that starts no valid sequence U+FFFD. For texts that must
    leave the program as UTF-8 (reports, the agent link). */
juce::String repairedUtf8Text (const juce::String& text);

/** True when the first `size` bytes (up to their first NUL) hold a UTF-16 surrogate half encoded on
    its own (ED A0..BF, then a continuation byte): text that repairedUtf8Text would rejoin. */
bool holdsEncodedSurrogates (const char* utf8, size_t size);

/** The same for `size` bytes read up to their first NUL, such as a database column, which may hold
    a pair stored half by half by an earlier version. Valid UTF-8 is only checked, not rewritten. */
juce::String repairedUtf8Text (const char* utf8, size_t size);

//==============================================================================
/** How writeJsonText lays a value out. */
struct JsonTextLayout
{
    /** One line, with ", " and ": " between tokens; else the framework's indented layout (two
        spaces per level, CR LF line ends), which stored rows have always had. */
    bool oneLine = true;

    /** Characters beyond U+007E written as escapes (two for a character beyond U+FFFF), the form
        the stored files have always had; else written as UTF-8. */
    bool asciiOnly = true;

    /** Below 0: doubles in the framework's shortest form. Otherwise the shortest text that reads
        back as the same double, unless that needs an exponent or more decimal places than this:
        then the value rounded to this many places without trailing zeros. */
    int maximumDecimalPlaces = -1;
};

/**
    The one writer of every JSON text the program writes (files, reports, stored rows, messages).

    Whatever the value holds, the text is JSON as RFC 8259 defines it and any strict reader takes
    it: the framework's own writer escapes U+0007 as "\a", which no other reader accepts, and
    writes a value it cannot represent (undefined, binary data) as a bare word. Here:
    - the quote, the backslash and every control character are escaped: the named ones (\b, \f,
      \n, \r, \t) by their letter, the others (U+0007 among them) and DEL as a backslash, "u"
      and four hexadecimal digits; the framework's reader takes these as before;
    - a text whose bytes are not UTF-8 is written repaired (repairedUtf8Text), so no lone
      surrogate or stray byte reaches the text;
    - a double that is not finite, and anything that is no JSON value, is written as null.
    Object members keep their order. Files written before by the framework's writer read as they
    did: its reader still takes "\a".

    Stateless; any thread.
*/
juce::String writeJsonText (const juce::var& value, const JsonTextLayout& layout = {});
