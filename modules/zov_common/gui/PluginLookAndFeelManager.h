#pragma once

/**
    The application's look-and-feel: the framework's look with the theme's colours, in a light or a
    dark variant. A button whose component property "themed" is true is filled with the theme's
    accent colour, so the standalone window's Options button matches the editor's buttons.
*/
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr const char* themedProperty = "themed";

    /** The four colours the theme derives everything from. */
    struct ThemeColours
    {
        juce::Colour background, surface, text, accent;
    };

    PluginLookAndFeel (int styleIndex, const ThemeColours& colours, bool dark);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;

    int getStyleIndex() const noexcept { return styleIndex; }
    bool isDark() const noexcept       { return dark; }
    const ThemeColours& getThemeColours() const noexcept { return colours; }

private:
    const int styleIndex;
    const ThemeColours colours;
    const bool dark;
};

/**
    The styling service of one processor, or of the whole standalone application: keeps one
    PluginLookAndFeel per style index (0 to 3), created on first use, in the current light or dark
    variant, and rebuilds them when the colour scheme changes.

    Rebuilding replaces the look-and-feel objects: a component that holds one of them is given the
    new one by setLookAndFeel, which callers run again when the change counter they stored differs
    from getChangeCounter(). The framework's default look-and-feel is never left pointing at a
    look-and-feel the manager deleted: a rebuild moves it to the new object of the same style, and
    destruction clears it.

    Threads: message thread only.
*/
class PluginLookAndFeelManager
{
public:
    static constexpr int styleCount = 4;

    PluginLookAndFeelManager();
    ~PluginLookAndFeelManager();

    PluginLookAndFeelManager (const PluginLookAndFeelManager&) = delete;
    PluginLookAndFeelManager& operator= (const PluginLookAndFeelManager&) = delete;

    /** Takes the four theme colours from the record's interface colour slots (four red, green,
        blue triples of 0 to 255 from slot 50 on) and rebuilds every look-and-feel in the light or
        dark variant. */
    void setColourScheme (const PluginParams& params, bool dark);

    /** A float slot changed: slots of the interface colours rebuild with the record's dark flag. */
    void floatParameterChanged (const PluginParams& params, int slot);

    /** A choice slot changed: the appearance slot rebuilds with the value as the dark flag. */
    void choiceParameterChanged (int slot, int value);

    /** The look-and-feel of a style index (clamped to 0 .. 3), created on first use. */
    PluginLookAndFeel& getLookAndFeel (int styleIndex);

    /** Gives the component the look-and-feel and stores the manager's change counter in
        `changeCounter`, so the caller can tell when a rebuild calls for setting it again. */
    void setLookAndFeel (juce::Component& component, PluginLookAndFeel& lookAndFeel, int styleIndex,
                         int& changeCounter);

    bool isDark() const noexcept          { return dark; }
    int getChangeCounter() const noexcept { return changeCounter; }

    static constexpr int firstColourSlot = PluginParamSlots::firstPanelColour;
    static constexpr int lastColourSlot = firstColourSlot + 11;
    static constexpr int appearanceSlot = PluginParamSlots::preferDark;

private:
    void rebuild (bool darkScheme);
    PluginLookAndFeel::ThemeColours coloursFor (int styleIndex) const;

    std::array<std::unique_ptr<PluginLookAndFeel>, styleCount> lookAndFeels;
    std::array<juce::Colour, 4> baseColours;
    bool dark = false;
    int changeCounter = 0;
};
