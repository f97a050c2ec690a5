/*
 * Paints a line's leading diamond sign as a filled path, and measures such a line with the path's
 * fixed width in place of the sign's.
 */
#include "ui/shared/SolvaranGemDiamond.h"

#include "ui/shared/SolvaranTextMeasure.h"

namespace SolvaranGemDiamond
{
    void draw (juce::Graphics& g, float x, float centreY, float half)
    {
        juce::Path diamond;
        diamond.addQuadrilateral (x + half, centreY - half, x + 2.0f * half, centreY, x + half, centreY + half, x, centreY);
        g.fillPath (diamond);
    }

    juce::String drawLeading (juce::Graphics& g, const juce::String& text, juce::Rectangle<int>& area)
    {
        if (! text.startsWithChar (character))
            return text;

        // Drawn before the trim, which moves the left edge it is placed by.
        draw (g, (float) area.getX(), (float) area.getCentreY());
        area.removeFromLeft (juce::jmin (area.getWidth(), width));
        return text.substring (1);
    }

    float measureLine (const juce::Font& font, const juce::String& text)
    {
        if (! text.startsWithChar (character))
            return measureTextBounds (font, text).getWidth();

        // Counts 9 pixels, 8 of diamond and 1 of gap, even where drawLeading had less to trim.
        return (float) width + measureTextBounds (font, text.substring (1)).getWidth();
    }
}
