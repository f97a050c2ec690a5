/*
 * Builds the themed text button and draws the round transport buttons. For the round ones, a paint
 * turns the button's state into two alphas through one shared function, then draws the accent
 * circle and the glyph over it about the button's centre. Text buttons draw nothing here: they
 * only set component properties. Clicks go out through callbacks handed over at construction.
 */
#include "ui/shared/SolvaranButtons.h"

namespace
{
    constexpr float circleDiameter = 26.0f;

    /** The accent, the colour of every glyph. */
    juce::Colour glyphColour (PluginLookAndFeelManager& manager) { return manager.getThemeColour (ThemeColour::accent); }

    void drawCircle (juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour colour, float alpha)
    {
        // At zero alpha this returns before the colour is set, so callers must set the glyph's
        // colour themselves afterwards in either case.
        if (alpha <= 0.0f)
            return;

        g.setColour (colour.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    }

    void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
    {
        juce::Path path;
        path.addTriangle (a, b, c);
        g.fillPath (path);
    }
}

PlaybackGlyphAlphas playbackGlyphAlphas (bool enabled, bool pressed, bool mouseOver, bool playing)
{
    // The order of the tests is the priority: disabled beats pressed, pressed beats hover, and
    // playing matters only at rest, where it adds a faint 0.07 circle.
    if (! enabled)
        return { 0.0f, 0.24f };

    if (pressed)
        return { 0.20f, 1.0f };

    if (mouseOver)
        return { 0.13f, 0.92f };

    return { playing ? 0.07f : 0.0f, 0.72f };
}

//==============================================================================
SolvaranTextButton::SolvaranTextButton (const juce::String& name) : SolvaranTextButton (name, SubpageRole::none) {}

SolvaranTextButton::SolvaranTextButton (const juce::String& name, SubpageRole role) : juce::TextButton (name)
{
    auto& properties = getProperties();
    properties.set ("themed", true);

    // A button that goes back carries both properties, one that opens a sub-page only the first.
    if (role == SubpageRole::opens || role == SubpageRole::goesBack)
        properties.set ("subpage", true);

    if (role == SubpageRole::goesBack)
        properties.set ("subpageBack", true);
}

//==============================================================================
SolvaranPlaybackButton::SolvaranPlaybackButton (PluginLookAndFeelManager& manager, std::function<void (int)> play,
                                                std::function<bool (int)> isPlayingTest, float glyphScale)
    : juce::Button ("Play or pause"), lookAndFeelManager (manager), isPlaying (std::move (isPlayingTest)),
      scale (glyphScale), playRow (std::move (play))
{
    setTooltip ("Play or pause the track");
    // The row is read at the click, not captured, so a reused button reports the row it holds at
    // that moment.
    onClick = [this]
    {
        if (playRow)
            playRow (row);
    };
}

void SolvaranPlaybackButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto s = scale;
    const auto centre = getLocalBounds().toFloat().getCentre();
    // Without a test the button shows the play triangle.
    const auto playing = isPlaying ? isPlaying (row) : false;
    const auto alphas = playbackGlyphAlphas (isEnabled(), isButtonDown, isMouseOver, playing);
    const auto colour = glyphColour (lookAndFeelManager);

    drawCircle (g, centre, circleDiameter * s, colour, alphas.circle);
    g.setColour (colour.withAlpha (alphas.glyph));
    const auto cx = centre.x, cy = centre.y;

    if (playing)
    {
        // The bars span 4.25 to 1.5 either side of the centre, leaving a gap of 3. At the compact
        // scale of 12/13 their height of 13 becomes 12 and the circle's 26 becomes 24.
        g.fillRoundedRectangle (cx - 4.25f * s, cy - 6.5f * s, 2.75f * s, 13.0f * s, s);
        g.fillRoundedRectangle (cx + 1.5f * s, cy - 6.5f * s, 2.75f * s, 13.0f * s, s);
    }
    else
    {
        fillTriangle (g, { cx - 4.25f * s, cy - 6.5f * s }, { cx + 5.75f * s, cy }, { cx - 4.25f * s, cy + 6.5f * s });
    }
}

//==============================================================================
SolvaranPlaybackNavigationButton::SolvaranPlaybackNavigationButton (PluginLookAndFeelManager& manager, bool next,
                                                                    std::function<void()> clicked)
    : juce::Button (next ? "Next track" : "Previous track"), lookAndFeelManager (manager), isNext (next)
{
    setTooltip (next ? "Play the next available track in this view" : "Play the previous available track in this view");
    onClick = std::move (clicked);
}

void SolvaranPlaybackNavigationButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    // Passing false for playing leaves these buttons without a circle at rest.
    const auto alphas = playbackGlyphAlphas (isEnabled(), isButtonDown, isMouseOver, false);
    const auto colour = glyphColour (lookAndFeelManager);

    drawCircle (g, centre, circleDiameter, colour, alphas.circle);
    g.setColour (colour.withAlpha (alphas.glyph));
    // The glyph's box is 11.5 by 11, so half of each is taken off the centre to find its top left
    // corner.
    const auto x0 = centre.x - 5.75f, y0 = centre.y - 5.5f;

    if (isNext)
    {
        fillTriangle (g, { x0, y0 }, { x0 + 8.0f, y0 + 5.5f }, { x0, y0 + 11.0f });
        g.fillRoundedRectangle (x0 + 9.5f, y0, 2.0f, 11.0f, 1.0f);
    }
    else
    {
        // Mirror of the next glyph: bar from 0 to 2, a gap of 1.5, then the triangle from 3.5 to
        // 11.5 with its tip to the left.
        g.fillRoundedRectangle (x0, y0, 2.0f, 11.0f, 1.0f);
        fillTriangle (g, { x0 + 11.5f, y0 }, { x0 + 3.5f, y0 + 5.5f }, { x0 + 11.5f, y0 + 11.0f });
    }
}
