#pragma once

#include "PluginLookAndFeel.h"

#include <map>
#include <mutex>

/** The four theme colours, in the order the manager keeps them. Pages ask for a colour by this
    name, never by a number: the same colour has been counted from 0 in some places and from 1
    in others, and a number one off reads the panel background where the text was meant. */
enum class ThemeColour
{
    accent = 0,         // selection tints, tags, links, arcs
    panel = 1,          // the background base of pages, rows and fields
    secondAccent = 2,   // a second accent beside the first
    text = 3            // the base every text colour is derived from
};

/**
    The styling service every window and component receives by reference: the four theme colours
    (derived from the twelve colour parameters and the dark flag), one PluginLookAndFeel per style
    index 0 to 3, the component-property protocol that tags components with the look-and-feel they
    use, the font caches, the texture slots and the alert windows.

    Calling order: construct; once the parameter record holds its values call setColourScheme;
    forward float changes to floatParameterChanged and bool changes to choiceParameterChanged; after
    every theme change call applyLookAndFeel on the top-level component of each open window.

    A theme change recolours the existing look-and-feels in place (pointers held by components stay
    valid) and raises each one's changeCounter; components keep the counter they last saw in their
    "lookAndFeelChangeCounter" property. Every component using one of the look-and-feels must be
    deleted or detached before the manager; destruction hands the framework's default look-and-feel,
    when it is one of ours, to another live manager (several plug-in instances in one host), or
    clears it.

    Threads: message thread only, except the texture slots, which take textureLock.
*/
class PluginLookAndFeelManager
{
public:
    static constexpr int styleCount = 4;
    static constexpr const char* keyProperty = "lookAndFeelKey";
    static constexpr const char* counterProperty = "lookAndFeelChangeCounter";

    static constexpr int firstColourSlot = PluginParamSlots::firstPanelColour;
    static constexpr int lastColourSlot = firstColourSlot + 11;
    static constexpr int appearanceSlot = PluginParamSlots::preferDark;

    struct TextureSlot
    {
        struct ContextImage
        {
            juce::Image image;
            juce::int64 generation = 0;
        };

        juce::Image image;
        std::map<juce::OpenGLContext*, ContextImage> contextImages;
        juce::String key { "<force>" };
        juce::int64 generation = 0;
    };

    PluginLookAndFeelManager();
    ~PluginLookAndFeelManager();

    PluginLookAndFeelManager (const PluginLookAndFeelManager&) = delete;
    PluginLookAndFeelManager& operator= (const PluginLookAndFeelManager&) = delete;

    //==============================================================================
    // Theme
    /** The look-and-feel of a style index 0 to 3, created on first use. */
    PluginLookAndFeel* getLookAndFeel (int styleIndex);
    /** As getLookAndFeel, then installs the theme colours again. */
    PluginLookAndFeel* rebuildLookAndFeel (int styleIndex);
    /** Makes the look-and-feel of a style index the framework's default unless a look-and-feel of
        a live manager already is. The framework resolves fonts by name (bold ones among them)
        through its default, and only ours gives them the Chinese, Japanese and Korean glyphs the
        embedded faces lack. The application installs its own at start; a plug-in window, whose
        host never does, calls this. */
    void adoptAsFrameworkDefault (int styleIndex);

    void setColourScheme (const PluginParams& params, bool dark);
    void updateThemeColours (bool dark);
    void setBaseColours (const std::array<juce::Colour, 4>& colours, bool dark);
    void storeColoursToParams (PluginParams& params);
    void refreshFromParams (const PluginParams& params);
    void floatParameterChanged (const PluginParams& params, int index);
    void choiceParameterChanged (int index, bool value);

    juce::Colour getThemeColour (ThemeColour) const;
    /** The theme colour a look-and-feel style is drawn with: accent, second accent and text for
        styles 0, 2 and 3, the panel for style 1. */
    juce::Colour getStyleColour (int styleIndex) const;
    juce::Colour getBaseColour (int styleIndex) const;
    juce::Colour getDarkThemeColour (int styleIndex) const;
    juce::Colour getBackgroundColour() const;

    /** The dark flag of the last theme derivation. */
    bool isDark() const noexcept          { return dark; }
    /** How many theme derivations ran; grows with every change. */
    int getChangeCounter() const noexcept { return themeChanges; }

    //==============================================================================
    // Component protocol
    void applyLookAndFeel (juce::Component*);
    void setLookAndFeel (juce::Component*, PluginLookAndFeel*, int styleIndex, int changeCounter);
    void setComponentLookAndFeel (juce::PopupMenu*, PluginLookAndFeel*);
    static int getLookAndFeelKey (juce::Component*, int defaultKey);

    void drawPanelFrame (juce::Graphics&, juce::Rectangle<int> area) const;

    //==============================================================================
    // Painting helpers
    /** The rectangle with x, y, width and height each rounded to the nearest whole number. */
    static juce::Rectangle<float> snapToWholePixels (juce::Rectangle<float> rect);

    /** A soft drop shadow of a rounded rectangle: `layers` rounded rectangles grown by up to
        `spread`, fading out quadratically towards the outermost. One layer fills the rectangle
        alone. Nothing for an empty rectangle, layers < 1 or spread <= 0. */
    static void drawLayeredShadow (juce::Graphics&, juce::Colour, int layers, juce::Rectangle<float> rect,
                                   float cornerSize, juce::Point<float> offset, float spread);

    /** A shadow inside a path: strokes of the (offset) path clipped to the path itself, from
        max (5 x width, 1) thick and faint down to 1 pixel and strongest. Nothing when width <= 0
        or layers <= 0. */
    static void drawInnerPathShadow (juce::Graphics&, const juce::Path&, juce::Colour, int layers, float width,
                                     juce::Point<float> offset);

    //==============================================================================
    // Textures
    bool setTexture (int styleIndex, const juce::String& path, int width, int height, const void* data,
                     size_t size);
    void invalidateTextures();
    bool hasContextTextures();

    //==============================================================================
    // Fonts (cached per height, message thread only)
    juce::Font getFont (float height);
    juce::Font getFancyFont (float height);
    juce::Font getSymbolicFont (float height);
    static juce::Font getDisplayFont (float height);

    //==============================================================================
    // Alerts
    std::unique_ptr<juce::AlertWindow> createAlertWindow (int styleIndex, juce::MessageBoxIconType,
                                                          const juce::String& title, const juce::String& message,
                                                          const juce::String& firstButton,
                                                          const juce::String& secondButton,
                                                          juce::Component* associated);

    /** Asks a question without waiting: `onResult` gets true when the first button (or Return) was
        chosen, false for the second button, Escape or closing. Modal loops are off in this
        product, so the answer always arrives through the callback. */
    void showOkCancelAlert (int styleIndex, juce::MessageBoxIconType, const juce::String& title,
                            const juce::String& message, const juce::String& firstButton,
                            const juce::String& secondButton, juce::Component* associated,
                            std::function<void (bool)> onResult);

    /** Tells something; `onDismissed` (may be empty) runs once the window is dismissed. */
    void showMessageAlert (int styleIndex, juce::MessageBoxIconType, const juce::String& title,
                           const juce::String& message, const juce::String& button, juce::Component* associated,
                           std::function<void()> onDismissed);

    /** Tells something and returns at once; the window deletes itself when dismissed. */
    void showMessageAlertAsync (int styleIndex, juce::MessageBoxIconType, const juce::String& title,
                                const juce::String& message, const juce::String& button,
                                juce::Component* associated);

    //==============================================================================
    std::array<juce::Colour, 4> themeColours;
    std::array<juce::Colour, 4> baseColours;

private:
    friend class PluginLookAndFeel;

    static int colourIndexFor (int styleIndex) noexcept;
    std::array<juce::Colour, 4> deriveThemeColours (bool dark) const;
    juce::Font cachedFont (std::map<int, std::unique_ptr<juce::Font>>&, float height, juce::Font (*make) (float));

    std::array<std::unique_ptr<PluginLookAndFeel>, styleCount> lookAndFeels;
    std::mutex textureLock;
    std::array<TextureSlot, styleCount> textures;
    std::map<int, std::unique_ptr<juce::Font>> regularFonts, fancyFonts, symbolicFonts;
    bool dark = false;
    int themeChanges = 0;
};
