#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
}
