#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Layout and framing shared by the full pages of the window (CONFIG, UPDATE, ABOUT): strips
    taken from the sides of a rectangle (never more than is left, never negative), the page's
    content column, and the framed panel drawn in the list-box colours.
*/
namespace SolvaranPageLayout
{
    constexpr int pageInset = 14;
    constexpr int contentWidth = 960;

    inline juce::Rectangle<int> take (juce::Rectangle<int>& area, int height)
    {
        return area.removeFromTop (juce::jlimit (0, area.getHeight(), height));
    }

    inline juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int height)
    {
        return area.removeFromBottom (juce::jlimit (0, area.getHeight(), height));
    }

    inline juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
    {
        return area.removeFromLeft (juce::jlimit (0, area.getWidth(), width));
    }

    inline juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)
    {
        return area.removeFromRight (juce::jlimit (0, area.getWidth(), width));
    }

    /** The page inset by 14; at most 960 wide, centred. */
    inline juce::Rectangle<int> content (juce::Rectangle<int> pageBounds)
    {
        const auto area = pageBounds.reduced (pageInset);

        if (area.getWidth() < contentWidth)
            return area;

        return area.withTrimmedLeft ((area.getWidth() - contentWidth) / 2).withWidth (contentWidth);
    }

    /** A panel filled with the list-box background and outlined 1 pixel in its outline colour. */
    inline void paintPanel (juce::Graphics& g, const juce::Component& page, juce::Rectangle<int> panel, float cornerRadius)
    {
        g.setColour (page.findColour (juce::ListBox::backgroundColourId));
        g.fillRoundedRectangle (panel.toFloat(), cornerRadius);
        g.setColour (page.findColour (juce::ListBox::outlineColourId));
        g.drawRoundedRectangle (panel.toFloat(), cornerRadius, 1.0f);
    }

    /** A picture scaled to fit and centred in the area, at the opacity. */
    inline void paintPicture (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area, float opacity)
    {
        if (! picture.isValid())
            return;

        g.setOpacity (opacity);
        g.drawImage (picture, area.toFloat(), juce::RectanglePlacement::centred);
    }
}
