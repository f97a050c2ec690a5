#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Layout and framing shared by the full pages of the window (CONFIG, UPDATE, ABOUT): strips
    taken from the sides of a rectangle (never more than is left, never negative), the page's
    content column, and the framed panel drawn in the list-box colours. The column of rows that
    shrink together serves the side pages whose rows must all stay readable at the smallest
    window (the Mix settings page, the Rule Builder).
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

    /** Rows taken from the top of a column at their designed heights; when the column is shorter
        than those heights plus the room that must stay below them (a text that fills the rest),
        every row shrinks by one factor, so the rows keep their proportions and the text below
        keeps its room. The factor never goes below minimumScale: a column shorter still cuts
        its last rows, as a plain column does. Rounded on the running total, so the rows add up
        exactly and no row drifts by more than a pixel from its scaled place. */
    class ShrinkingColumn
    {
    public:
        static constexpr double minimumScale = 0.75;

        ShrinkingColumn (juce::Rectangle<int>& columnToTakeFrom, int designedHeight, int roomBelow)
            : column (columnToTakeFrom),
              scale (designedHeight <= 0 ? 1.0
                                         : juce::jlimit (minimumScale, 1.0,
                                                         (double) (columnToTakeFrom.getHeight() - roomBelow) / designedHeight))
        {
        }

        juce::Rectangle<int> take (int designed)
        {
            designedSoFar += designed;
            const auto end = juce::roundToInt (designedSoFar * scale);
            const auto row = SolvaranPageLayout::take (column, end - takenSoFar);
            takenSoFar = end;
            return row;
        }

        double getScale() const { return scale; }

    private:
        juce::Rectangle<int>& column;
        const double scale;
        int designedSoFar = 0, takenSoFar = 0;
    };

    /** The height the label's text needs in its own font, wrapped at its words to the width less
        the label's border, with the border: at least one line. */
    inline int wrappedTextHeight (const juce::Label& label, int width)
    {
        const auto border = label.getBorderSize();
        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (label.getText(), label.getFont());
        juce::TextLayout layout;
        layout.createLayout (text, (float) juce::jmax (1, width - border.getLeftAndRight()));
        return (int) std::ceil (juce::jmax (layout.getHeight(), label.getFont().getHeight())) + border.getTopAndBottom();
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
