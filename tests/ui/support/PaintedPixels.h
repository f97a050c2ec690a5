#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace solvaran::test
{
    /** The largest difference of one colour channel, alpha left aside. */
    inline int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()));
    }

    /** What a component shows, painted with its children at scale 1 as the window paints it. */
    inline juce::Image paintedImage (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** The colour most pixels of the area have: the background that text and lines are drawn on. */
    inline juce::Colour commonestColour (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        const auto most = std::max_element (counts.begin(), counts.end(), [] (auto a, auto b) { return a.second < b.second; });
        return most == counts.end() ? juce::Colour() : juce::Colour (most->first);
    }

    /** The pixel of the area that stands out most from a colour: the ink of a text drawn on it. */
    inline juce::Colour farthestColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour from)
    {
        juce::Colour farthest = from;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto pixel = image.getPixelAt (x, y); channelDistance (pixel, from) > channelDistance (farthest, from))
                    farthest = pixel;

        return farthest;
    }

    /** The contrast ratio of two colours as accessibility guidelines define it: (L1 + 0.05) /
        (L2 + 0.05) of their relative luminances, the lighter above; 1 to 21. */
    inline double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto linear = [] (int channel)
            {
                const auto v = channel / 255.0;
                return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
            };

            return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
        };

        const auto la = luminance (a), lb = luminance (b);
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    }

    /** How a text drawn in the area reads: the contrast of its strongest ink against the colour
        most of the area has. 1 when nothing is drawn there. */
    inline double textContrast (const juce::Image& image, juce::Rectangle<int> area)
    {
        const auto background = commonestColour (image, area);
        return contrastRatio (farthestColour (image, area, background), background);
    }
}
