#pragma once

#include <string>

/**
    Canonically equivalent text made one text: the same letters typed composed ("é", as keyboards
    give it) or decomposed ("e" followed by a combining acute, as file names copied from other
    systems often are) come out as the same code points, the canonical composed form (Unicode
    NFC). The tables are generated from the Unicode data (SolvaranCanonicalTables.h); Hangul
    syllables are worked out by their arithmetic. Pure functions; any thread.
*/
namespace SolvaranLibrary
{
    /** The smallest code point that decomposition or composition can ever change or act on: text
        made only of code points below it is its own canonical composed form. */
    constexpr char32_t firstCanonicallyActiveCodePoint = 0x300;

    /** Replaces the code points by their canonical composed form. Values above U+10FFFF (a caller's
        marks for bytes that are not text) are kept as they are and compose with nothing. */
    void composeCanonically (std::u32string& text);

    /** The canonical composed form of the text laid over the text itself, for drawing: every run
        of a letter and what composes with it (its combining marks, the jamo of a Hangul syllable)
        is replaced by its composed form, followed by `filler` in each place the composition saves.
        The text keeps its length, so each position still says which character of the original
        text is drawn there. A run whose composed form would be longer is left as it is. */
    void composeInPlace (std::u32string& text, char32_t filler);
}
