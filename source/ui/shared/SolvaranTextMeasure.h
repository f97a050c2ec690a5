#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bounds of the text laid out on one line at the origin in the font, trailing whitespace
    included. Table views size a column to the widest header or cell measured this way plus their
    own padding. Message thread (it uses the font's typeface). */
juce::Rectangle<float> measureTextBounds (const juce::Font& font, const juce::String& text);

/** The text broken at its spaces (and its own line breaks) into lines no wider than the width in
    the font; a word wider than the width stands alone on its line. Message thread. */
juce::StringArray wrapTextLines (const juce::Font& font, const juce::String& text, float width);

/** Draws the text in the context's font, wrapped at its words to the area's width from the area's
    top-left corner, one font height per line: at most maximumLines lines and no more than the
    area's height holds (one line at least). When text remains, the last line shown takes it and
    ends with an ellipsis. Glyphs keep their width: a long text takes more lines, never a
    narrower face. */
void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int maximumLines);
