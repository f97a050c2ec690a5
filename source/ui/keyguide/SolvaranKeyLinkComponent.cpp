/*
 * Draws a table cell whose key names can be clicked, and turns clicks on them into calls of the
 * owner's functions. setKeys stores the content and has layoutKeys choose the squeezed font and
 * the link rectangles. Hit testing and clicks then work from those rectangles, while paint works
 * from the same ranges and font, so the underlined words and the clickable areas stay together.
 * Anything that changes the text, keys, view or size must therefore run layoutKeys again.
 */
#include "ui/keyguide/SolvaranKeyLinkComponent.h"

#include <zov_common/gui/PluginThemeContrast.h>

namespace
{
    float textWidth (const juce::Font& font, const juce::String& text)
    {
        return font.getStringWidthFloat (text);
    }
}

SolvaranKeyLinkComponent::SolvaranKeyLinkComponent (PluginLookAndFeelManager& manager)
    : lookAndFeelManager (manager),
      textFont (manager.getFont (13.0f)),
      detailFont (manager.getFont (10.5f)),
      linkFont (textFont)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Reconfigures the whole cell for reuse, except the detail colour, which stays until
// setDetailColour changes it. The layout is redone here because resized() does not run when a
// reused cell keeps its size, and it must come after text, keys and view are stored, since it
// reads all three.
void SolvaranKeyLinkComponent::setKeys (const juce::String& newText, const juce::String& newDetailText, std::optional<juce::Colour> colour,
                                        std::vector<State> newKeys, std::function<void (const juce::MouseEvent&)> mouseDownFunction,
                                        std::function<void()> secondaryClickFunction,
                                        std::function<void (State, SolvaranKeyGuideView)> openKeyGuideFunction, SolvaranKeyGuideView newView,
                                        bool isHighlighted)
{
    text = newText;
    detailText = newDetailText;
    customColour = colour;
    keys = std::move (newKeys);
    onMouseDown = std::move (mouseDownFunction);
    onSecondaryClick = std::move (secondaryClickFunction);
    onOpenKeyGuide = std::move (openKeyGuideFunction);
    view = newView;
    highlighted = isHighlighted;
    setTooltip (keys.empty() ? juce::String() : juce::String ("Open the Key Guide for this key"));
    layoutKeys();
    repaint();
}

void SolvaranKeyLinkComponent::setTrack (const SolvaranLibrary::Track& track, const juce::String& newDetailText,
                                         std::optional<juce::Colour> colour, std::function<void (const juce::MouseEvent&)> mouseDownFunction,
                                         std::function<void()> secondaryClickFunction,
                                         std::function<void (State, SolvaranKeyGuideView)> openKeyGuideFunction, bool isHighlighted)
{
    setKeys (track.keyText (true), newDetailText, colour, SolvaranKeyGuide::trackLinkKeys (track), std::move (mouseDownFunction),
             std::move (secondaryClickFunction), std::move (openKeyGuideFunction), SolvaranKeyGuide::trackLinkView (track), isHighlighted);
}

void SolvaranKeyLinkComponent::setDetailColour (std::optional<juce::Colour> colour)
{
    if (detailColour == colour)
        return;

    detailColour = colour;
    repaint();
}

// Squeezes the first line to fit between 8 pixel margins, but never below 0.58 of its width. In a
// cell 116 wide, 100 is available: a text measuring 125 gets scale 0.8, while one measuring 200
// would need 0.5, stays at 0.58 and runs past the margin. An empty text measures 0 and skips the
// division.
void SolvaranKeyLinkComponent::layoutKeys()
{
    const auto available = (float) juce::jmax (1, getWidth() - 16);
    const auto measured = textWidth (textFont, text);
    const auto scale = measured > 0.0f ? juce::jlimit (0.58f, 1.0f, available / measured) : 1.0f;
    linkFont = textFont.withHorizontalScale (scale);

    linkAreas.clear();

    for (const auto& range : SolvaranKeyGuide::findKeyLinks (text, keys, view))
    {
        // The offset is measured in the squeezed font and starts at the 8 pixels where paint
        // starts drawing; the rectangle is then widened by 2 pixels on each side.
        const auto x = textWidth (linkFont, text.substring (0, range.start)) + 8.0f;
        const auto w = textWidth (linkFont, text.substring (range.start, range.start + range.length));
        linkAreas.push_back ({ range, { x - 2.0f, 0.0f, w + 4.0f, (float) (getHeight() / 2 + 8) } });
    }
}

// The pointer refers into linkAreas, so it is valid only until the next layoutKeys.
const SolvaranKeyLinkComponent::LinkArea* SolvaranKeyLinkComponent::linkAt (juce::Point<float> point) const
{
    for (const auto& area : linkAreas)
        if (area.bounds.contains (point))
            return &area;

    return nullptr;
}

// Returning false outside the links makes JUCE offer the mouse to whatever lies beneath, so the
// hand cursor and tooltip also appear only over key names.
bool SolvaranKeyLinkComponent::hitTest (int x, int y)
{
    return linkAt ({ (float) x, (float) y }) != nullptr;
}

void SolvaranKeyLinkComponent::mouseDown (const juce::MouseEvent& e)
{
    if (onMouseDown != nullptr)
        onMouseDown (e);

    if (e.mods.isPopupMenu() && onSecondaryClick != nullptr)
        onSecondaryClick();
}

// Opens the guide on release, so that a press can still become a drag: movement of up to 3 pixels
// counts as a click. The key is the one under the release point.
void SolvaranKeyLinkComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.getDistanceFromDragStart() > 3)
        return;

    if (const auto* area = linkAt (e.position); area != nullptr && onOpenKeyGuide != nullptr)
        onOpenKeyGuide (area->range.key, view);
}

void SolvaranKeyLinkComponent::paint (juce::Graphics& g)
{
    const auto lineHeight = (float) juce::jmax (0, getHeight() / 2 + 5);
    const auto normal = lookAndFeelManager.getThemeColour (ThemeColour::panel);
    // The largest channel decides which accent is used: 128 gives about 0.502 and takes accent,
    // 127 gives about 0.498 and takes secondAccent.
    const auto brightness = (float) juce::jmax (normal.getRed(), normal.getGreen(), normal.getBlue()) / 255.0f;
    // Keys keep their accent's hue, darkened or lightened until they read on the plain rows and
    // the page; a selected row writes them in the text colour, readable on its fill.
    auto colour = PluginThemeContrast::readableOn (lookAndFeelManager.getThemeColour (ThemeColour::text), PluginThemeContrast::selectedRowColour (lookAndFeelManager));

    if (! highlighted)
    {
        colour = lookAndFeelManager.getThemeColour (brightness >= 0.5f ? ThemeColour::accent : ThemeColour::secondAccent);

        // Each pass adjusts the previous result, so the page background, coming last, has the
        // final say.
        for (const auto row : { normal, normal.brighter (0.055f), lookAndFeelManager.getBackgroundColour() })
            colour = PluginThemeContrast::readableOn (colour, row);
    }

    // A caller's colour replaces the computed one as it is, even on a highlighted row.
    if (customColour.has_value())
        colour = *customColour;

    g.setColour (colour);
    auto x = 8.0f;
    int position = 0;

    const auto drawSegment = [&] (const juce::String& segment, bool underlined)
    {
        if (segment.isEmpty())
            return;

        auto font = linkFont;
        font.setUnderline (underlined);
        const auto width = textWidth (font, segment);
        g.setFont (font);
        g.drawText (segment, juce::Rectangle<float> (x, 3.0f, width + 1.0f, lineHeight), juce::Justification::centredLeft, false);
        x += width;
    };

    // The ranges ascend without overlapping, because findKeyLinks searches on from the previous
    // match; position therefore only moves forward, and the plain text between links is drawn
    // once.
    for (const auto& area : linkAreas)
    {
        drawSegment (text.substring (position, area.range.start), false);
        drawSegment (text.substring (area.range.start, area.range.start + area.range.length), true);
        position = area.range.start + area.range.length;
    }

    drawSegment (text.substring (position), false);

    if (detailText.isNotEmpty())
    {
        g.setColour (detailColour.value_or (lookAndFeelManager.getThemeColour (ThemeColour::text).withAlpha (highlighted ? 1.0f : 0.84f)));
        g.setFont (detailFont);
        g.drawFittedText (detailText, { 8, getHeight() / 2 - 3, juce::jmax (0, getWidth() - 16), getHeight() - getHeight() / 2 },
                          juce::Justification::centredLeft, 1);
    }
}
