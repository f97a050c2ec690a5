#pragma once

#include "ui/shared/SolvaranTextMeasure.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace solvaran::test
{
    /** Pixels of an image whose alpha is at least half the image's strongest: the ink of a text
        drawn on a transparent ground, whatever the text's colour and opacity. */
    inline int inkPixels (const juce::Image& image)
    {
        int strongest = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                strongest = juce::jmax (strongest, (int) image.getPixelAt (x, y).getAlpha());

        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += strongest > 0 && 2 * (int) image.getPixelAt (x, y).getAlpha() >= strongest ? 1 : 0;

        return count;
    }

    /** The ink of the text drawn whole, on one line with room to spare, in the font. */
    inline int wholeLineInk (const juce::Font& font, const juce::String& text)
    {
        const auto height = (int) std::ceil (font.getHeight()) * 2;
        juce::Image image (juce::Image::ARGB, (int) std::ceil (font.getStringWidthFloat (text)) + 40, height, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (text, 10, (int) std::ceil (font.getAscent()) + 2);
        return inkPixels (image);
    }

    /** The ink a label paints by itself (it draws no box) against the ink of its whole text in its
        own font, as a fraction: about 1 when the label shows all of its text at full size, well
        below 1 when the text is cut, shrunk to fit or squeezed. */
    inline double inkOfWholeText (juce::Label& label)
    {
        const auto whole = wholeLineInk (label.getFont(), label.getText());

        if (whole == 0 || label.getWidth() <= 0 || label.getHeight() <= 0)
            return 0.0;

        return (double) inkPixels (label.createComponentSnapshot (label.getLocalBounds())) / (double) whole;
    }

    /** Why a label that wraps its text at its words does not show it whole, empty when it does:
        wrapped in the font the label is drawn in, the text's lines must fit the label's height and
        no word may be wider than a line. */
    inline juce::String wrappedTextProblem (juce::Label& label)
    {
        const auto font = label.getLookAndFeel().getLabelFont (label);
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        const auto lines = wrapTextLines (font, label.getText(), (float) area.getWidth());

        if ((float) lines.size() * font.getHeight() > (float) area.getHeight())
            return juce::String (lines.size()) + " lines of " + label.getText() + " in " + area.toString();

        for (const auto& line : lines)
            if (measureTextBounds (font, line.trim()).getWidth() > (float) area.getWidth())
                return "\"" + line + "\" is wider than " + area.toString();

        return {};
    }
}
