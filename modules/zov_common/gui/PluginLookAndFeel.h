#pragma once

class PluginLookAndFeelManager;

/**
    The product's only look-and-feel: the framework's V4 look repainted in one visual language of
    rounded shapes, soft shadows and gradients, with a light and a dark variant chosen by the
    brightness of the theme's background.

    One object exists per style index (0 to 3) inside a PluginLookAndFeelManager, which creates it,
    recolours it in place on every theme change (applyThemeColours, which raises changeCounter) and
    hands it to components. Components ask for variants of a drawing through boolean entries of
    their property set ("themed", "symbolic", "highlight", ...; an absent entry reads as false).

    Threads: the members are written only by applyThemeColours on the message thread; the drawers
    run on the thread that paints (the message thread, or an OpenGL rendering thread) and only read
    them. The texture slots they read are guarded by the manager's texture lock.
*/
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr const char* themedProperty = "themed";

    PluginLookAndFeel (PluginLookAndFeelManager& owner, int style);
    ~PluginLookAndFeel() override = default;

    /** Takes the manager's theme colours into the palette and the framework's colour ids, then
        raises changeCounter. */
    void applyThemeColours();

    juce::Colour getStyleThemeColour() const;
    juce::Colour getStyleBaseColour() const;

    /** The typeface for a font the framework resolves by name: the embedded face for a font naming
        one (a boldened embedded font) or the default sans-serif name (findEmbeddedTypeface);
        otherwise the framework's, passed through the registered typeface wrapper (PluginFonts.h). */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    //==============================================================================
    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool over,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool over, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool over, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool over, bool down) override;

    // Text editors
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Menus
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    void preparePopupMenuWindow (juce::Component&) override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    // Labels
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // File browser
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Tooltips, windows, groups, tabs, table headers
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                    juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                          juce::Component& extraComp) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    // Alert windows
    /** The box, the icon whole inside it in the margin the window keeps left of its text, and the
        text where the framework puts it. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    //==============================================================================
    // Shared painting routines
    juce::Colour towardBackground (juce::Colour c, float amount) const;
    juce::Colour towardContrast (juce::Colour c, float amount) const;

    static void drawSoftShadow (juce::Graphics&, juce::Colour, juce::Rectangle<float> area,
                                juce::Point<float> offset, float spread);
    void drawComponentShadow (juce::Graphics&, juce::Component&, juce::Rectangle<float> area) const;

    /** Texture shapes for fillTexture. */
    enum TextureShape { textureRectangle = 0, textureRoundedRectangle = 1, textureEllipse = 2 };

    static juce::Image getTextureImage (PluginLookAndFeelManager&, int slot, bool forCurrentContext);
    static void fillTexture (PluginLookAndFeelManager&, juce::Graphics&, juce::Rectangle<float> area, bool rotate180,
                             int slot, int shape, float opacity, bool cover);

    void drawUpDownArrows (juce::Graphics&, juce::Colour a, juce::Colour b, juce::Point<float> position,
                           juce::Point<float> size, float fade) const;
    void drawComboArrows (juce::Graphics&, float x, float y, float w, float h) const;
    void drawComboBoxLikeBackground (juce::Graphics&, juce::Colour colour, bool enabled, bool hot, bool down,
                                     juce::Rectangle<float> area, bool highlight, bool drawArrows) const;
    void drawSliderHousing (juce::Graphics&, juce::Slider&, juce::Rectangle<float> area, juce::Colour base,
                            float alphaFactor) const;

    /** Light-scheme text-button body. */
    void drawLightButtonBackground (juce::Graphics&, juce::Button&, bool over, bool down);
    /** Light-scheme linear slider. */
    void drawLightLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&);
    static void drawInnerShadow (juce::Graphics&, const juce::Path&, juce::Colour);
    /** Lays out a label's text in the area; the context already holds the font and colour. */
    void drawLabelText (juce::Graphics&, juce::Label&, juce::Rectangle<int> area);
    /** The menu panel behind both menu background overrides. */
    void drawMenuPanel (juce::Graphics&, int width, int height, bool embedded);
    void createTabTextLayout (const juce::TabBarButton&, juce::Colour, juce::TextLayout& layout, float maxWidth);

    /** Width of a caption button: its text (or icon glyph when "symbolic") plus 24. */
    static int drawCaptionIcon (juce::Button&);

    //==============================================================================
    PluginLookAndFeelManager* manager = nullptr;
    int styleIndex = 1;
    bool lightScheme = false;

    juce::Colour styleColour, accentColour, backgroundColour, textColour, raisedColour, headerColour, fieldColour,
        trackColour, selectedFieldColour, outlineColour, dividerColour, accentTintColour, strongOutlineColour,
        focusColour, headerTextColour;

    int changeCounter = 0;

private:
    void drawDarkRegularButton (juce::Graphics&, juce::Button&, bool over, bool down);
    /** The colour a chosen segment's name and underline lean to. */
    juce::Colour segmentTint (bool highlight) const;
    void drawDarkSegment (juce::Graphics&, juce::Button&, bool over, bool down);
    void drawDarkIndicator (juce::Graphics&, juce::Button&, bool over, bool down);
    void drawIndicatorText (juce::Graphics&, juce::TextButton&, bool over, bool down);
    void drawTexture (juce::Graphics&, const juce::Path& clip, juce::Rectangle<float> area, float opacity,
                      int slot = 0) const;

    JUCE_DECLARE_NON_COPYABLE (PluginLookAndFeel)
};
