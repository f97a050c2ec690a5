#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The saved-Gem diamond of the window's tables. The texts carry it as U+25C6, which the tables'
    fonts may not hold, so the cells draw it as a path in the current colour. Message thread.
*/
namespace SolvaranGemDiamond
{
    constexpr juce::juce_wchar character = 0x25c6;
    constexpr float halfSize = 4.0f;

    /** The width the drawn diamond takes in a line, its gap included. */
    constexpr int width = (int) (2.0f * halfSize) + 1;

    /** Fills the diamond whose left corner is at (x, centreY); `half` is half its width and height. */
    void draw (juce::Graphics& g, float x, float centreY, float half = halfSize);

    /** For a text that starts with the diamond: draws it at the left of `area`, vertically centred,
        takes its width off `area` and returns the rest of the text. Any other text comes back as it is. */
    juce::String drawLeading (juce::Graphics& g, const juce::String& text, juce::Rectangle<int>& area);

    /** The width of a line painted by drawLeading: the diamond's, then the rest of the text in the font. */
    float measureLine (const juce::Font& font, const juce::String& text);
}
