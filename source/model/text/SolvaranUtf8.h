#pragma once

#include <zov_common/zov_common.h>

/*
    Strict UTF-8 for bytes from outside. The framework accepts overlong forms when it builds a
    string from file data, and such a string later overruns its own buffer when it is copied, so
    outside bytes are checked here before they become strings. Pure; any thread.
*/

/** The number of leading bytes that form UTF-8 as RFC 3629 defines it: no overlong forms, no
    surrogates, nothing above U+10FFFF. Equals `size` for a valid text. */
size_t validUtf8Prefix (const void* data, size_t size);

/** The bytes as text when they are valid UTF-8 without a NUL byte; a leading byte-order mark is
    dropped. False otherwise, with `text` untouched. */
bool decodeStrictUtf8 (const void* data, size_t size, juce::String& text);
