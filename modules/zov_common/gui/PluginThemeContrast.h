#pragma once

#include "PluginLookAndFeelManager.h"

#include <cmath>
#include <initializer_list>

/** Texts that warn, by what they warn of. Their hue stays the same in every theme; only their
    lightness follows the theme, so that they read on its rows. */
enum class WarningColour
{
    attention,          // a track that needs a look: its analysis failed, or the ready library lacks it
    unavailable         // a track whose audio file cannot be reached, a transition the rules reject
};

/**
    Text colours of the look-and-feel manager's theme that stay readable: the smallest contrast a
    text keeps against its background, the fill of a selected table row, and the warning colours.
    They are derived from the manager's theme colours at each call, so they follow every theme
    change. Message thread, as the manager.
*/
namespace PluginThemeContrast
{
    /** The smallest contrast ratio (relative luminance, 1 to 21) a text keeps against its
        background: small table texts are read at a glance. */
    constexpr float minimumTextContrast = 4.5f;

    /** The ratio a small quiet text is given so that it still reads at the smallest contrast once
        painted: the thin strokes of letters of 11 pixels and less never quite reach their colour. */
    constexpr float smallTextContrast = minimumTextContrast + 0.25f;

    /** The contrast ratio of two opaque colours, (L1 + 0.05) / (L2 + 0.05) of their relative
        luminances, the lighter one above: 1 for equal colours, 21 for black on white. */
    inline float contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto linear = [] (juce::uint8 channel)
            {
                const auto v = (double) channel / 255.0;
                return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
            };

            return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
        };

        const auto la = luminance (a), lb = luminance (b);
        return (float) ((juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05));
    }

    /** The ink as it first reaches the contrast ratio against the background: unchanged when it
        already does, otherwise moved towards black on a light background or towards white on a
        dark one, so its hue stays. */
    inline juce::Colour readableOn (juce::Colour ink, juce::Colour background, float minimum = minimumTextContrast)
    {
        ink = ink.withAlpha (1.0f);

        if (contrastRatio (ink, background) >= minimum)
            return ink;

        // Black gives a light background its strongest contrast, white a dark one. The smallest
        // step that reaches the ratio keeps as much of the colour as it can.
        const auto lightBackground = contrastRatio (background, juce::Colours::black) >= contrastRatio (background, juce::Colours::white);
        const auto target = lightBackground ? juce::Colours::black : juce::Colours::white;
        float low = 0.0f, high = 1.0f;

        for (int step = 0; step < 16; ++step)
        {
            const auto middle = (low + high) / 2.0f;
            (contrastRatio (ink.interpolatedWith (target, middle), background) >= minimum ? high : low) = middle;
        }

        return ink.interpolatedWith (target, high);
    }

    /** The fill of a selected table row: the accent most of the way towards the panel. */
    inline juce::Colour selectedRowColour (const PluginLookAndFeelManager& manager)
    {
        return manager.getThemeColour (ThemeColour::accent).interpolatedWith (manager.getThemeColour (ThemeColour::panel), 0.68f);
    }

    /** The ink made readable on every row of the theme's tables and lists (the panel, its stripes,
        the page background and a selected row), so a text keeps one colour on whichever row. */
    inline juce::Colour readableOnRows (const PluginLookAndFeelManager& manager, juce::Colour ink)
    {
        const auto panel = manager.getThemeColour (ThemeColour::panel);

        // Each step only moves the ink further from the theme's side, so it stays readable on the
        // rows it was made readable on before; the selected row, the one nearest the ink, decides.
        for (const auto row : { panel, panel.brighter (0.055f), manager.getBackgroundColour(), selectedRowColour (manager) })
            ink = readableOn (ink, row);

        return ink;
    }

    /** The alpha a secondary text (a row's detail line, an instruction, a placeholder) is drawn at
        over its background before it is brought up to the ratio: quieter than the full text where
        the theme leaves room, never below the ratio. */
    constexpr float mutedTextAlpha = 0.62f;

    /** The text colour drawn at `alpha` over the background, then made readable on it: a muted
        text that keeps the text's hue and reads at the ratio (`minimum`: smallTextContrast for
        letters of 11 pixels and less). */
    inline juce::Colour mutedTextOn (juce::Colour text, juce::Colour background, float alpha = mutedTextAlpha,
                                     float minimum = minimumTextContrast)
    {
        background = background.withAlpha (1.0f);
        return readableOn (background.overlaidWith (text.withAlpha (alpha)), background, minimum);
    }

    /** The ink made readable on every row of the theme's tables and lists, and on the rows a list
        paints with fills of its own (each `fill` laid over the panel and over the page background). */
    inline juce::Colour readableOnRows (const PluginLookAndFeelManager& manager, juce::Colour ink, std::initializer_list<juce::Colour> fills)
    {
        ink = readableOnRows (manager, ink);

        for (const auto fill : fills)
            for (const auto base : { manager.getThemeColour (ThemeColour::panel), manager.getBackgroundColour() })
                ink = readableOn (ink, base.withAlpha (1.0f).overlaidWith (fill));

        return ink;
    }

    /** The colour of a text field's placeholder: the muted text on the field's own background,
        readable there and plainly quieter than a value typed into the field, so that an empty
        field does not look filled in. */
    inline juce::Colour placeholderOn (juce::Colour text, juce::Colour field)
    {
        field = field.withAlpha (1.0f);
        return readableOn (field.overlaidWith (text.withAlpha (mutedTextAlpha)), field, smallTextContrast);
    }

    /** A muted text readable on every row of the theme's tables and lists, and on the rows a list
        paints with fills of its own (each `fill` laid over the panel and over the page background),
        so a detail line keeps one colour on plain and selected rows alike. */
    inline juce::Colour mutedTextOnRows (const PluginLookAndFeelManager& manager, std::initializer_list<juce::Colour> fills = {},
                                         float alpha = mutedTextAlpha)
    {
        return readableOnRows (manager, mutedTextOn (manager.getThemeColour (ThemeColour::text), manager.getBackgroundColour(), alpha), fills);
    }

    /** The warning's colour in the manager's theme (orange for attention, red for unavailable),
        readable on every row of the theme's tables and lists. */
    inline juce::Colour warningColour (const PluginLookAndFeelManager& manager, WarningColour warning)
    {
        // The hues the dark theme has always shown them in; a light theme darkens them until they read.
        const auto hue = warning == WarningColour::attention ? juce::Colours::orange.brighter (0.2f) : juce::Colours::red.brighter (0.35f);
        return readableOnRows (manager, hue);
    }
}
