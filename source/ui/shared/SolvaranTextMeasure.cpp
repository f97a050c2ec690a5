/*
 * Measures text, wraps it at spaces to a width and draws the wrapped lines. Drawing measures with
 * the graphics context's current font, so that font must be set first.
 */
#include "ui/shared/SolvaranTextMeasure.h"

juce::Rectangle<float> measureTextBounds (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true);
}

juce::StringArray wrapTextLines (const juce::Font& font, const juce::String& text, float width)
{
    juce::StringArray lines;

    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;

        for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            if (word.isEmpty())
                continue;

            const auto longer = line.isEmpty() ? word : line + " " + word;

            // An empty line takes its word unmeasured, so a word wider than the width gets a line
            // to itself and overruns it.
            if (line.isNotEmpty() && measureTextBounds (font, longer).getWidth() > width)
            {
                lines.add (line);
                line = word;
            }
            else
            {
                line = longer;
            }
        }

        // Runs for a blank paragraph too, which keeps it as an empty line.
        lines.add (line);
    }

    return lines;
}

void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int maximumLines)
{
    const auto lineHeight = g.getCurrentFont().getHeight();
    const auto lines = wrapTextLines (g.getCurrentFont(), text.trim(), (float) area.getWidth());
    const auto fitting = juce::jmax (1, (int) ((float) area.getHeight() / lineHeight));
    const auto shown = juce::jmin (lines.size(), juce::jmax (1, maximumLines), fitting);

    for (int i = 0; i < shown; ++i)
    {
        const auto line = i == shown - 1 ? lines.joinIntoString (" ", i) : lines[i];
        const juce::Rectangle<float> box ((float) area.getX(), (float) area.getY() + (float) i * lineHeight, (float) area.getWidth(), lineHeight);
        g.drawText (line, box, juce::Justification::centredLeft, true);
    }
}
