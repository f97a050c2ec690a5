#include "PluginLookAndFeelManager.h"

PluginLookAndFeel::PluginLookAndFeel (int style, const ThemeColours& themeColours, bool darkScheme)
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::ColourScheme (
          themeColours.background, themeColours.surface, themeColours.surface, themeColours.text.withAlpha (0.4f),
          themeColours.text, themeColours.accent, themeColours.background, themeColours.accent, themeColours.text)),
      styleIndex (style), colours (themeColours), dark (darkScheme)
{
    setColour (juce::ResizableWindow::backgroundColourId, colours.background);
    setColour (juce::DocumentWindow::textColourId, colours.text);
    setColour (juce::TextButton::buttonColourId, colours.surface);
    setColour (juce::TextButton::textColourOffId, colours.text);
    setColour (juce::TextButton::textColourOnId, colours.text);
}

void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    if (! (bool) button.getProperties().getWithDefault (themedProperty, false))
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, highlighted, down);
        return;
    }

    auto fill = colours.accent;

    if (down)
        fill = fill.darker (0.2f);
    else if (highlighted)
        fill = fill.brighter (0.15f);

    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (colours.text.withAlpha (0.35f));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
}

//==============================================================================
namespace
{
    // The interface colours' defaults, as the parameter catalogue holds them.
    constexpr std::uint8_t defaultColours[4][3] = { { 61, 104, 130 }, { 226, 232, 236 }, { 33, 37, 41 }, { 232, 145, 52 } };

    juce::Colour colourFromSlots (const PluginParams& params, int firstSlot)
    {
        const auto component = [&params] (int slot)
        {
            return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (params.getFloat (slot)));
        };

        return juce::Colour (component (firstSlot), component (firstSlot + 1), component (firstSlot + 2));
    }
}

PluginLookAndFeelManager::PluginLookAndFeelManager()
{
    for (size_t i = 0; i < baseColours.size(); ++i)
        baseColours[i] = juce::Colour (defaultColours[i][0], defaultColours[i][1], defaultColours[i][2]);
}

PluginLookAndFeelManager::~PluginLookAndFeelManager()
{
    // A manager that never made a look-and-feel (a command-line run) leaves the framework's default
    // alone: asking for it would open the display now, and a display failing at that moment ends
    // the process with 1.
    const bool anyMade = std::any_of (lookAndFeels.begin(), lookAndFeels.end(), [] (const auto& made) { return made != nullptr; });

    if (anyMade)
    {
        auto& current = juce::LookAndFeel::getDefaultLookAndFeel();

        for (auto& lookAndFeel : lookAndFeels)
            if (lookAndFeel.get() == &current)
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    for (auto& lookAndFeel : lookAndFeels)
        lookAndFeel = nullptr;
}

void PluginLookAndFeelManager::setColourScheme (const PluginParams& params, bool darkScheme)
{
    for (int i = 0; i < (int) baseColours.size(); ++i)
        baseColours[(size_t) i] = colourFromSlots (params, firstColourSlot + 3 * i);

    rebuild (darkScheme);
}

void PluginLookAndFeelManager::floatParameterChanged (const PluginParams& params, int slot)
{
    if (slot >= firstColourSlot && slot <= lastColourSlot)
        setColourScheme (params, params.getBool (appearanceSlot));
}

void PluginLookAndFeelManager::choiceParameterChanged (int slot, int value)
{
    if (slot == appearanceSlot)
        rebuild (value != 0);
}

PluginLookAndFeel::ThemeColours PluginLookAndFeelManager::coloursFor (int styleIndex) const
{
    // Style 0 is the editor's plain look, 1 the alerts', 2 the panels', 3 the application window's.
    const auto panel = baseColours[1], ink = baseColours[2];
    auto background = dark ? ink.darker (0.3f) : panel;
    auto surface = dark ? ink.brighter (0.25f) : panel.darker (0.08f);
    const auto text = dark ? panel : ink;

    if (styleIndex == 1)
        surface = surface.interpolatedWith (baseColours[0], 0.25f);
    else if (styleIndex == 2)
        background = background.interpolatedWith (baseColours[0], 0.1f);

    return { background, surface, text, styleIndex == 3 ? baseColours[0] : baseColours[3] };
}

void PluginLookAndFeelManager::rebuild (bool darkScheme)
{
    dark = darkScheme;
    ++changeCounter;

    for (int style = 0; style < styleCount; ++style)
    {
        auto& slot = lookAndFeels[(size_t) style];

        if (slot == nullptr)
            continue;

        auto replacement = std::make_unique<PluginLookAndFeel> (style, coloursFor (style), dark);

        if (&juce::LookAndFeel::getDefaultLookAndFeel() == slot.get())
            juce::LookAndFeel::setDefaultLookAndFeel (replacement.get());

        // Components still holding the old object would point at freed memory; the framework
        // clears its weak references to a deleted look-and-feel, so they fall back to the default.
        slot = std::move (replacement);
    }
}

PluginLookAndFeel& PluginLookAndFeelManager::getLookAndFeel (int styleIndex)
{
    const auto style = juce::jlimit (0, styleCount - 1, styleIndex);
    auto& slot = lookAndFeels[(size_t) style];

    if (slot == nullptr)
        slot = std::make_unique<PluginLookAndFeel> (style, coloursFor (style), dark);

    return *slot;
}

void PluginLookAndFeelManager::setLookAndFeel (juce::Component& component, PluginLookAndFeel& lookAndFeel, int,
                                               int& counter)
{
    component.setLookAndFeel (&lookAndFeel);
    counter = changeCounter;
}
