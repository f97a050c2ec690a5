/*
 * Checks that measured text bounds count trailing spaces, grow with the text, start within 2 of x
 * = 0 for a plain word, and are empty for an empty string.
 */
#include <gtest/gtest.h>

#include "ui/shared/SolvaranTextMeasure.h"

TEST (TextMeasure, TrailingWhitespaceWidensTheBounds)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::Font font (14.0f);

    const auto plain = measureTextBounds (font, "Artist");
    const auto padded = measureTextBounds (font, "Artist   ");
    const auto longer = measureTextBounds (font, "Artist Name");

    EXPECT_GT (plain.getWidth(), 0.0f);
    EXPECT_GT (padded.getWidth(), plain.getWidth());
    EXPECT_GT (longer.getWidth(), plain.getWidth());
    EXPECT_NEAR (plain.getX(), 0.0f, 2.0f);
    EXPECT_TRUE (measureTextBounds (font, {}).isEmpty());
}
