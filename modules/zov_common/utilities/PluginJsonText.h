#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    Characters beyond U+FFFF in JSON text and in texts about to leave the program.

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
