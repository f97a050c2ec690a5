#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bounds of the text laid out on one line at the origin in the font, trailing whitespace
    included. Table views size a column to the widest header or cell measured this way plus their
    own padding. Message thread (it uses the font's typeface). */
juce::Rectangle<float> measureTextBounds (const juce::Font& font, const juce::String& text);
