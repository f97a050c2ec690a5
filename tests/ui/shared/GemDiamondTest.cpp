#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/shared/SolvaranGemDiamond.h"
#include "ui/shared/SolvaranTextMeasure.h"

namespace
{
    const juce::String diamond = juce::String::charToString (SolvaranGemDiamond::character);
}

// The tables' fonts may have no glyph for U+25C6: a line that starts with it gets a drawn diamond
// and only the rest is left to the font.
TEST (GemDiamond, ALeadingDiamondIsDrawnAndTheRestOfTheLineIsLeftToTheFont)
{
    juce::Image image (juce::Image::ARGB, 60, 20, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);

    juce::Rectangle<int> area (10, 0, 50, 20);
    EXPECT_EQ (SolvaranGemDiamond::drawLeading (g, diamond + "  GEM 4", area), "  GEM 4");
    EXPECT_EQ (area, juce::Rectangle<int> (10 + SolvaranGemDiamond::width, 0, 50 - SolvaranGemDiamond::width, 20));

    // Filled at its centre, nothing at the corners of its box.
    EXPECT_GT (image.getPixelAt (10 + (int) SolvaranGemDiamond::halfSize, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 6).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10 + 2 * (int) SolvaranGemDiamond::halfSize, 14).getAlpha(), 0);

    // Any other text is left alone, and so is the area; so is a diamond later in the line.
    for (const auto& text : { juce::String ("Opening track"), juce::String(), "A " + diamond })
    {
        juce::Rectangle<int> untouched (0, 0, 50, 20);
        EXPECT_EQ (SolvaranGemDiamond::drawLeading (g, text, untouched), text);
        EXPECT_EQ (untouched, juce::Rectangle<int> (0, 0, 50, 20));
    }

    // A cell narrower than the diamond keeps no negative width.
    juce::Rectangle<int> narrow (0, 0, 4, 20);
    SolvaranGemDiamond::drawLeading (g, diamond, narrow);
    EXPECT_EQ (narrow.getWidth(), 0);
}

TEST (GemDiamond, MeasuredLinesCountTheDrawnDiamondInsteadOfTheGlyph)
{
    const juce::Font font (13.0f);
    const auto rest = juce::String ("  GEM 4 summary");
    EXPECT_FLOAT_EQ (SolvaranGemDiamond::measureLine (font, diamond + rest),
                     (float) SolvaranGemDiamond::width + measureTextBounds (font, rest).getWidth());
    EXPECT_FLOAT_EQ (SolvaranGemDiamond::measureLine (font, rest), measureTextBounds (font, rest).getWidth());
}
