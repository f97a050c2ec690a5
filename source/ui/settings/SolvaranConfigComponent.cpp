/*
 * Runs a settings page for theme, interface scale and tooltip timing, with a welcome variant that
 * hides the tooltip part and shows a continue button. User input leaves through the callbacks,
 * each skipped while unset; the setters write to the controls without notification, so loading
 * stored values does not echo back to the owner. The size label and the step buttons go by
 * shownScale, because the scale slider can stand only on its own steps. resized works out the
 * panel rectangles that paint fills later, so a change of mode has to run the layout again before
 * repainting.
 */
#include "ui/settings/SolvaranConfigComponent.h"

#include "ui/shared/SolvaranPageLayout.h"

using namespace SolvaranPageLayout;

namespace
{
    // Used for the gap between the theme and size panels. resized also has 14 written out in its
    // width formula and above the tooltip panel, so a new value has to be entered there too.
    constexpr int panelGap = 14;
    constexpr float panelRadius = 7.0f;
    // The slider counts its steps from minimumScale, while the step buttons round to multiples of
    // scaleStep counted from zero. The two agree because 70, 100 and 150 are all multiples of 10;
    // with a minimum of 75 the slider would stop at 75 and 85 while the buttons aimed at 80.
    constexpr int minimumScale = 70;
    constexpr int maximumScale = 150;
    constexpr int defaultScale = 100;
    constexpr int scaleStep = 10;
    constexpr double defaultDelaySeconds = 1.5;
    // JUCE applies a radio group among the children of one parent, so another button on this page
    // given the same number would switch the themes off.
    constexpr int themeRadioGroup = 52;

    struct Palette
    {
        juce::Colour background, panel, text, line;
    };

    // ARGB values in the member order of Palette: background, panel, text, line. paletteFor reads
    // them by index, so the order must stay the same in both tables and in the struct.
    constexpr std::uint32_t darkPalette[] = { 0xff171c22, 0xff252d36, 0xffe7edf2, 0xff3b4651 };
    constexpr std::uint32_t lightPalette[] = { 0xffedf1f4, 0xffffffff, 0xff2b343c, 0xffcbd3da };

    Palette paletteFor (bool dark)
    {
        const auto* colours = dark ? darkPalette : lightPalette;
        return { juce::Colour (colours[0]), juce::Colour (colours[1]), juce::Colour (colours[2]), juce::Colour (colours[3]) };
    }

    // System gets its own sentence because it names no fixed look; the others build theirs from
    // the title, so "Dark" gives "Use the dark Solvaran DJ appearance".
    juce::String themeTooltip (const juce::String& title, SolvaranAppearance::Mode mode)
    {
        if (mode == SolvaranAppearance::Mode::system)
            return "Follow the operating system light or dark appearance";

        return "Use the " + title.toLowerCase() + " Solvaran DJ appearance";
    }
}

//==============================================================================
SolvaranConfigComponent::ThemeButton::ThemeButton (PluginLookAndFeelManager* managerToUse, const juce::String& titleText,
                                                   const juce::String& subtitleText, Mode modeToShow)
    : juce::Button (titleText), manager (managerToUse), subtitle (subtitleText), mode (modeToShow)
{
    setButtonText (titleText);
    setClickingTogglesState (true);
    // Together with the toggling above, this makes a click switch the button on and its siblings
    // off. Clicking the chosen button again leaves it on, and JUCE still sends the click.
    setRadioGroupId (themeRadioGroup);
    setTooltip (themeTooltip (titleText, modeToShow));
}

// The space above the 46 pixel text strip. paintButton cuts the same insets and strip for itself,
// so both must change together or the miniature no longer fits its outline.
juce::Rectangle<int> SolvaranConfigComponent::ThemeButton::getPreviewArea() const
{
    auto inner = getLocalBounds().reduced (14, 12);
    takeBottom (inner, 46);
    return inner;
}

void SolvaranConfigComponent::ThemeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // Pulls the edge in by 0.75 so that the border stroke stays within the component; the limit of
    // half the size keeps a tiny button from getting a negative rectangle.
    const auto r = bounds.reduced (juce::jmin (0.75f, bounds.getWidth() / 2.0f), juce::jmin (0.75f, bounds.getHeight() / 2.0f));
    const auto accent = manager->getThemeColour (ThemeColour::text);
    auto fill = findColour (juce::ListBox::backgroundColourId);
    auto border = findColour (juce::ListBox::outlineColourId);
    auto borderWidth = 1.0f;

    // A chosen button is tinted by 11 percent and pressing it blends in another 8 percent on top.
    // Hovering changes the fill only while the button is not chosen.
    if (getToggleState())
    {
        fill = fill.interpolatedWith (accent, 0.11f);

        if (down)
            fill = fill.interpolatedWith (accent, 0.08f);

        border = accent.withAlpha (0.92f);
        borderWidth = 2.0f;
    }
    else
    {
        if (highlighted)
            fill = fill.interpolatedWith (accent, 0.055f);

        if (down)
            fill = fill.interpolatedWith (accent, 0.08f);
    }

    g.setColour (fill);
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (border);
    g.drawRoundedRectangle (r, 7.0f, borderWidth);

    auto inner = getLocalBounds().reduced (14, 12);
    // The 46 pixels are used up by a 24 pixel title line and a 22 pixel subtitle line below.
    auto textArea = takeBottom (inner, 46);
    const auto preview = inner.toFloat();

    if (mode == Mode::light || mode == Mode::dark)
    {
        paintPreview (g, mode == Mode::dark, preview);
    }
    else
    {
        // System mode shows the light look on the left and the dark one on the right. Both calls
        // draw the whole miniature at the same place and differ in clip area and palette, so the
        // halves meet as one picture.
        const auto half = preview.getWidth() / 2.0f;
        paintPreview (g, false, preview.withWidth (preview.getWidth() - half));
        paintPreview (g, true, preview.withTrimmedLeft (half));
        g.setColour (findColour (juce::ListBox::outlineColourId).withAlpha (0.72f));
        const auto x = (float) juce::roundToInt (preview.getX() + half);
        g.drawLine (x, preview.getY() + 1.0f, x, preview.getBottom() - 1.0f);
    }

    // Drawn after the miniature so that the outline covers the edges of both halves.
    g.setColour (findColour (juce::ListBox::outlineColourId));
    g.drawRoundedRectangle (preview, 5.0f, 1.0f);

    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (manager->getFancyFont (14.0f).boldened());
    g.drawFittedText (getButtonText(), take (textArea, 24), juce::Justification::centred, 1);
    g.setColour (accent.withAlpha (0.84f));
    g.setFont (manager->getFancyFont (12.5f));
    g.drawFittedText (subtitle, take (textArea, 22), juce::Justification::centred, 1);

    if (getToggleState())
    {
        // The badge ends 10 pixels from the right edge and starts 9 from the top, so it overlaps
        // the corner of the preview and has to be painted after it.
        const juce::Rectangle<float> badge (r.getRight() - 27.0f, r.getY() + 9.0f, 17.0f, 17.0f);
        g.setColour (accent);
        g.fillEllipse (badge);
        juce::Path tick;
        tick.startNewSubPath (badge.getX() + 4.0f, badge.getY() + 8.5f);
        tick.lineTo (badge.getX() + 7.0f, badge.getY() + 12.5f);
        tick.lineTo (badge.getX() + 13.5f, badge.getY() + 4.0f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// Draws a small window with a tab bar, a sidebar and three content rows in the given palette, with
// the current theme's accent. The geometry comes from getPreviewArea; area merely limits what
// becomes visible. Every part is capped by the space left over, so a small button loses the later
// parts instead of drawing negative sizes.
void SolvaranConfigComponent::ThemeButton::paintPreview (juce::Graphics& g, bool dark, juce::Rectangle<float> area)
{
    const auto palette = paletteFor (dark);
    const auto accent = manager->getThemeColour (ThemeColour::text);
    const auto p = getPreviewArea().toFloat();

    // Restores the clip region at the end of the call. Without it the clip of the light half would
    // still hold when the dark half is drawn, and that half would stay empty.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.toNearestInt());

    g.setColour (palette.background);
    g.fillRoundedRectangle (p, 5.0f);

    const auto x = p.getX() + 8.0f, y = p.getY() + 8.0f;
    const auto w = juce::jmax (0.0f, p.getWidth() - 16.0f), h = p.getHeight() - 16.0f;
    // The tab bar takes up to 22 pixels and rest keeps what remains below it. With no height at
    // all both become zero.
    const auto hb = h > 0.0f ? juce::jmin (h, 22.0f) : 0.0f;
    auto rest = h > 0.0f ? h - hb : 0.0f;

    g.setColour (palette.panel);
    g.fillRoundedRectangle ({ x, y, w, hb }, 3.0f);
    const auto a = juce::jmin (hb, 2.0f);
    g.setColour (accent.withAlpha (0.82f));
    g.fillRoundedRectangle ({ x, y + hb - a, w, a }, 1.0f);

    // A full bar leaves 22 - 2 - 12 = 8 pixels for the tabs, after the accent line and the
    // margins.
    const auto tabHeight = juce::jmax (0.0f, hb - a - 12.0f);
    auto available = juce::jmax (0.0f, w - 14.0f);
    auto tabX = x + 7.0f;

    for (int tab = 0; tab < 3; ++tab)
    {
        // Tabs shrink once the bar runs out. With w = 50 there are 36 pixels: the first tab takes
        // 22 and a gap of 5, the second gets the last 9, and the third has width zero.
        const auto width = juce::jmin (available, 22.0f);
        g.setColour (tab == 0 ? accent.withAlpha (0.82f) : palette.line);
        g.fillRoundedRectangle ({ tabX, y + 6.0f, width, tabHeight }, 1.5f);
        const auto gap = juce::jmin (available - width, 5.0f);
        tabX += width + gap;
        available -= width + gap;
    }

    const auto g1 = juce::jmin (rest, 7.0f);
    auto top = y + hb + g1;
    rest -= g1;

    // The sidebar takes 23 percent of the width but at least 24 pixels, and no more than there is:
    // 46 at w = 200, 24 at w = 90.
    auto s = w * 0.23f > 24.0f ? w * 0.23f : 24.0f;
    s = juce::jmin (w, s);
    g.setColour (palette.panel);
    g.fillRoundedRectangle ({ x, top, s, rest }, 3.0f);
    g.setColour (accent.withAlpha (0.58f));
    g.fillRoundedRectangle ({ x + 7.0f, top + 7.0f, juce::jmax (0.0f, s - 14.0f), juce::jlimit (0.0f, 4.0f, rest - 14.0f) }, 1.5f);

    const auto gap = juce::jmin (w - s, 7.0f);
    const auto contentX = x + s + gap;
    const auto contentW = w - s - gap;
    // Three rows share the height after two gaps of 6, with 7 as the smallest row. A rest of 72
    // gives rows of 20, and 3 * 20 + 2 * 6 fills it exactly. A rest of 20 gives 7, a gap of 6, 7
    // again, and nothing for the third row.
    const auto rh = (rest - 12.0f) / 3.0f > 7.0f ? (rest - 12.0f) / 3.0f : 7.0f;

    for (int row = 0; row < 3; ++row)
    {
        const auto h1 = juce::jmin (rest, rh);
        g.setColour (palette.panel);
        g.fillRoundedRectangle ({ contentX, top, contentW, h1 }, 2.5f);
        g.setColour (row == 0 ? accent.withAlpha (0.64f) : palette.text.withAlpha (0.42f));
        // The text bar covers the middle 30 percent of a full row. It is measured from rh, so in a
        // row that was cut short the bar shrinks to nothing rather than running over the lower
        // edge.
        g.fillRoundedRectangle ({ contentX + 7.0f, top + 0.35f * rh, juce::jmax (0.0f, contentW - 14.0f), juce::jmax (0.0f, h1 - 0.7f * rh) }, 1.0f);
        const auto rowGap = juce::jmin (rest - h1, 6.0f);
        top += h1 + rowGap;
        rest -= h1 + rowGap;
    }
}

//==============================================================================
SolvaranConfigComponent::SolvaranConfigComponent (PluginLookAndFeelManager& managerToUse)
    : systemButton (&managerToUse, "System", "Follows your computer", Mode::system),
      lightButton (&managerToUse, "Light", "Bright and focused", Mode::light),
      darkButton (&managerToUse, "Dark", "Comfortable in low light", Mode::dark),
      manager (managerToUse)
{
    // Sets text and font, and can mark the label with a named boolean property; a null property
    // leaves it unmarked.
    const auto label = [this] (juce::Label& target, const juce::String& text, float height, bool bold, const char* property)
    {
        target.setText (text, juce::dontSendNotification);
        auto font = manager.getFancyFont (height);
        target.setFont (bold ? font.boldened() : font);

        if (property != nullptr)
            target.getProperties().set (property, true);
    };

    label (title, "INTERFACE", 18.0f, true, "accent");
    // setWelcomeMode writes the title and this text again, also at the end of this constructor, so
    // a new wording has to be entered there as well.
    label (introduction, "Interface preferences live here; mix behavior remains in Mix Settings.", 14.0f, false, "muted");
    label (themeHeading, "THEME", 15.0f, true, "accent");
    label (themeDescription, "Follow your computer or choose a fixed appearance.", 13.0f, false, "muted");
    themeDescription.setMinimumHorizontalScale (0.78f);
    label (sizeHeading, "INTERFACE SIZE", 15.0f, true, "accent");
    label (sizeDescription, "Scale the complete interface.", 13.0f, false, "muted");
    sizeDescription.setMinimumHorizontalScale (0.78f);
    label (scaleValue, "100%", 38.0f, true, "accent");
    scaleValue.setJustificationType (juce::Justification::centred);
    label (minimumMark, juce::String (minimumScale) + "%", 12.5f, false, "muted");
    label (defaultMark, "100% default", 12.5f, false, "muted");
    label (maximumMark, juce::String (maximumScale) + "%", 12.5f, false, "muted");

    for (auto* mark : { &minimumMark, &defaultMark, &maximumMark })
        mark->setJustificationType (juce::Justification::centred);

    label (tooltipHeading, "TOOLTIPS", 15.0f, true, "accent");
    label (tooltipDescription, "Help when you hover.", 12.5f, false, "muted");
    label (delayCaption, "Delay", 13.0f, true, nullptr);
    label (delayDefault, "Default: 1.5 seconds", 12.5f, false, "muted");
    label (restartExplanation, "Wait again for each control or table cell.\nOff keeps quick switching after the first tip.", 12.5f, false, "muted");
    label (welcomeNote, "These choices can be changed later in Config.", 13.0f, false, "muted");
    label (saveProblem, {}, 13.0f, true, "accent");
    saveProblem.setJustificationType (juce::Justification::centredRight);
    saveProblem.setMinimumHorizontalScale (0.7f);

    // The tooltips spell out the step, the range and the default delay as words, so they do not
    // follow the constants.
    smallerButton.setTooltip ("Reduce the Solvaran DJ interface size by 10 percent");
    largerButton.setTooltip ("Increase the Solvaran DJ interface size by 10 percent");
    defaultSizeButton.setTooltip ("Restore the original Solvaran DJ interface size");
    restartToggle.setTooltip ("Wait the full delay each time you move to another control or table cell");
    continueButton.setTooltip ("Finish appearance setup and open the Solvaran DJ Library");

    scaleSlider.setRange (minimumScale, maximumScale, scaleStep);
    scaleSlider.setDoubleClickReturnValue (true, defaultScale, juce::ModifierKeys::altModifier);
    scaleSlider.setTooltip ("Scale the entire Solvaran DJ interface from 70 to 150 percent");

    delaySlider.setRange (0.5, 3.0, 0.1);
    delaySlider.setNumDecimalPlacesToDisplay (1);
    delaySlider.setTextValueSuffix (" s");
    delaySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 22);
    delaySlider.setDoubleClickReturnValue (true, defaultDelaySeconds, juce::ModifierKeys::altModifier);
    delaySlider.setTooltip ("Wait this long before showing a tooltip. Double-click to restore 1.5 seconds.");

    for (auto* slider : { &scaleSlider, &delaySlider })
        slider->getProperties().set ("minRelative", true);

    // Colours the sliders once now, since lookAndFeelChanged reports later changes and not the
    // first look.
    applyThemeColours();

    for (auto* button : { &systemButton, &lightButton, &darkButton })
        button->onClick = [this, button]
        {
            // The button the radio group turns off clicks too; only the chosen one reports.
            if (button->getToggleState() && onAppearanceModeChanged != nullptr)
                onAppearanceModeChanged (button->getMode());
        };

    // Reports the slider's value, not shownScale, so what goes out is one of the slider's steps.
    const auto reportScale = [this]
    {
        if (onInterfaceScaleChanged != nullptr)
            onInterfaceScaleChanged (juce::roundToInt (scaleSlider.getValue()));
    };

    // Keeps label and buttons in step with the slider while it is dragged, but holds back the
    // report until onDragEnd, so the owner hears one size per drag rather than every step on the
    // way.
    scaleSlider.onValueChange = [this, reportScale]
    {
        shownScale = juce::roundToInt (scaleSlider.getValue());
        updateScaleControls();

        if (! scaleDragging)
            reportScale();
    };
    scaleSlider.onDragStart = [this] { scaleDragging = true; };
    scaleSlider.onDragEnd = [this, reportScale]
    {
        scaleDragging = false;
        reportScale();
    };

    // A step goes to the neighbouring size on the slider's scale: from a size between two of them
    // (a settings file may hold 125 %) to the next one in that direction, where the slider may
    // already stand; it then reports the size itself, as late as the slider would.
    const auto stepScale = [this] (int value)
    {
        value = juce::jlimit (minimumScale, maximumScale, value);

        // A slider sends no change when it is set to the value it already has, so that case needs
        // the message below. Example: at 125 the slider stands at 130, and a step up also asks for
        // 130.
        if (value != juce::roundToInt (scaleSlider.getValue()))
        {
            scaleSlider.setValue (value, juce::sendNotificationAsync);
            return;
        }

        // Runs the slider's own handler from the message queue, which moves shownScale to the
        // slider's value and reports it. The page may be deleted before the message arrives, hence
        // the SafePointer.
        juce::MessageManager::callAsync ([page = juce::Component::SafePointer<SolvaranConfigComponent> (this)]
        {
            if (page != nullptr && page->scaleSlider.onValueChange != nullptr)
                page->scaleSlider.onValueChange();
        });
    };
    // Subtracting 1 before the integer division makes an exact step go down a whole one: 120 gives
    // 119 / 10 * 10 = 110, while 125 gives 120.
    smallerButton.onClick = [this, stepScale] { stepScale ((shownScale - 1) / scaleStep * scaleStep); };
    // Rounds down and adds a step, so 120 and 125 both lead to 130. A result above the maximum is
    // limited in stepScale.
    largerButton.onClick = [this, stepScale] { stepScale ((shownScale / scaleStep + 1) * scaleStep); };
    // Works from in-between sizes too: at 104 the slider already stands at 100, so stepScale takes
    // its second path and the label still moves to 100.
    defaultSizeButton.onClick = [stepScale] { stepScale (defaultScale); };

    // As with the scale, values passed during a drag are not reported; the drag's end reports the
    // final one.
    delaySlider.onValueChange = [this]
    {
        if (! delayDragging)
            reportTooltipSettings();
    };
    delaySlider.onDragStart = [this] { delayDragging = true; };
    delaySlider.onDragEnd = [this]
    {
        delayDragging = false;
        reportTooltipSettings();
    };
    restartToggle.setClickingTogglesState (true);
    restartToggle.onClick = [this] { reportTooltipSettings(); };
    continueButton.onClick = [this]
    {
        if (onContinue != nullptr)
            onContinue();
    };

    for (auto* component : std::initializer_list<juce::Component*> {
             &title, &introduction, &themeHeading, &themeDescription, &systemButton, &lightButton, &darkButton, &sizeHeading,
             &sizeDescription, &scaleValue, &smallerButton, &scaleSlider, &largerButton, &minimumMark, &defaultMark, &maximumMark,
             &defaultSizeButton, &tooltipHeading, &tooltipDescription, &delayCaption, &delaySlider, &delayDefault, &restartToggle,
             &restartExplanation, &welcomeNote, &continueButton })
        addAndMakeVisible (component);

    // Added without being shown, as it stays hidden until setSaveProblem gets a text.
    addChildComponent (saveProblem);

    // Puts the controls into a defined state before the owner loads its settings. The setters
    // notify nobody, so this order of calls triggers no callback.
    setThemeSelection (Mode::light);
    setInterfaceScale (defaultScale);
    setTooltipSettings (juce::roundToInt (defaultDelaySeconds * 1000.0), false);
    setWelcomeMode (false);
}

// Colours set directly on a slider take precedence over those of the look and feel, so they would
// keep the old accent after a theme change unless they are set again here.
void SolvaranConfigComponent::applyThemeColours()
{
    const auto accent = manager.getThemeColour (ThemeColour::text);

    for (auto* slider : { &scaleSlider, &delaySlider })
    {
        slider->setColour (juce::Slider::trackColourId, accent);
        slider->setColour (juce::Slider::thumbColourId, accent);
    }
}

void SolvaranConfigComponent::lookAndFeelChanged()
{
    applyThemeColours();
}

void SolvaranConfigComponent::reportTooltipSettings()
{
    // Delay and restart choice go out together, whichever of them changed. Rounding removes the
    // floating-point remainder of the conversion to milliseconds: 1.5 seconds becomes 1500.
    if (onTooltipSettingsChanged != nullptr)
        onTooltipSettingsChanged (juce::roundToInt (delaySlider.getValue() * 1000.0), restartToggle.getToggleState());
}

// Sets all three states without notification, so choosing a theme from code does not call
// onAppearanceModeChanged.
void SolvaranConfigComponent::setThemeSelection (Mode mode)
{
    systemButton.setToggleState (mode == Mode::system, juce::dontSendNotification);
    lightButton.setToggleState (mode == Mode::light, juce::dontSendNotification);
    darkButton.setToggleState (mode == Mode::dark, juce::dontSendNotification);
}

void SolvaranConfigComponent::setTooltipSettings (int delayMilliseconds, bool restart)
{
    delaySlider.setValue (delayMilliseconds / 1000.0, juce::dontSendNotification);
    restartToggle.setToggleState (restart, juce::dontSendNotification);
}

void SolvaranConfigComponent::setInterfaceScale (int percent)
{
    // The slider stands at its nearest step; the label tells the size itself.
    shownScale = juce::jlimit (minimumScale, maximumScale, percent);
    // Has to stay silent: a notification would run onValueChange, which overwrites shownScale with
    // the slider's step and would turn 125 into 130.
    scaleSlider.setValue (shownScale, juce::dontSendNotification);
    updateScaleControls();
}

// Reads shownScale and not the slider, so at 145, where the slider already stands at 150, the
// larger button remains enabled and can still take the size to 150.
void SolvaranConfigComponent::updateScaleControls()
{
    const auto n = shownScale;
    scaleValue.setText (juce::String (n) + "%", juce::dontSendNotification);
    smallerButton.setEnabled (n > minimumScale);
    largerButton.setEnabled (n < maximumScale);
    defaultSizeButton.setEnabled (n != defaultScale);
}

// An empty text hides the label. The tooltip repeats the message because the label has limited
// room and may shorten it.
void SolvaranConfigComponent::setSaveProblem (const juce::String& text)
{
    saveProblem.setText (text, juce::dontSendNotification);
    saveProblem.setTooltip (text);
    saveProblem.setVisible (text.isNotEmpty());
}

void SolvaranConfigComponent::setWelcomeMode (bool shouldWelcome)
{
    welcome = shouldWelcome;
    title.setText (welcome ? "WELCOME TO SOLVARAN DJ" : "INTERFACE", juce::dontSendNotification);
    introduction.setText (welcome ? "Choose a comfortable appearance and interface size before you begin."
                                  : "Interface preferences live here; mix behavior remains in Mix Settings.",
                          juce::dontSendNotification);

    welcomeNote.setVisible (welcome);
    continueButton.setVisible (welcome);

    for (auto* component : std::initializer_list<juce::Component*> { &tooltipHeading, &tooltipDescription, &delayCaption, &delaySlider,
                                                                      &delayDefault, &restartExplanation, &restartToggle })
        component->setVisible (! welcome);

    // The mode changes the layout but not the component's size, so JUCE would not call resized by
    // itself. The repaint is needed because the panels are painted by this component and are not
    // children.
    resized();
    repaint();
}

//==============================================================================
void SolvaranConfigComponent::resized()
{
    auto area = content (getLocalBounds());
    auto header = take (area, 62);
    auto titleRow = take (header, 28);
    // The message gets three fifths of the row whether or not it is visible, so the title does not
    // move when a problem appears.
    saveProblem.setBounds (takeRight (titleRow, titleRow.getWidth() * 3 / 5));
    title.setBounds (titleRow);
    introduction.setBounds (take (header, 26));
    take (area, 14);

    int blockHeight = 0, topRowHeight = 0;
    // Cleared first, so that in welcome mode paint finds an empty rectangle and skips the panel.
    tooltipPanel = {};

    if (welcome)
    {
        auto footer = takeBottom (area, 48);
        continueButton.setBounds (takeRight (footer, 190).reduced (0, 6));
        takeRight (footer, 14);
        welcomeNote.setBounds (footer);
        takeBottom (area, 14);
        blockHeight = juce::jmin (area.getHeight(), 348);
        topRowHeight = blockHeight;
    }
    else
    {
        // The 476 pixels are 348 for the upper panels and 128 for the tooltip part, which is a gap
        // of 14 and a panel of 114. In a lower window the upper panels give up the height and the
        // tooltip panel keeps its own.
        blockHeight = juce::jmin (area.getHeight(), 476);
        topRowHeight = juce::jmax (0, blockHeight - 128);
    }

    // Centres the block in the height left over; when the block fills the area, it starts at the
    // top.
    const auto blockTop = area.getY() + (area.getHeight() - blockHeight) / 2;

    if (! welcome)
        tooltipPanel = { area.getX(), blockTop + topRowHeight + 14, area.getWidth(), 114 };

    const auto width = area.getWidth();
    // The theme panel gets 62 percent of the width without the gap: a width of 1014 gives 620,
    // then 14, then 380 for the size panel.
    const auto themeWidth = juce::jmin (width, juce::roundToInt ((width - 14) * 0.62));
    themePanel = { area.getX(), blockTop, themeWidth, topRowHeight };
    const auto gap = juce::jmin (width - themeWidth, panelGap);
    sizePanel = { area.getX() + themeWidth + gap, blockTop, width - themeWidth - gap, topRowHeight };

    auto themeInterior = themePanel.reduced (24, 20);
    themeHeading.setBounds (take (themeInterior, 26));
    themeDescription.setBounds (take (themeInterior, 42));
    take (themeInterior, 12);
    // The 28 pixels are the two gaps of 14. The dark button takes whatever remains, including the
    // pixels lost in the division: an interior of 572 gives 181, 181 and 182.
    const auto buttonWidth = juce::jmax (0, (themeInterior.getWidth() - 28) / 3);
    systemButton.setBounds (takeLeft (themeInterior, buttonWidth));
    takeLeft (themeInterior, 14);
    lightButton.setBounds (takeLeft (themeInterior, buttonWidth));
    takeLeft (themeInterior, 14);
    darkButton.setBounds (themeInterior);

    auto sizeInterior = sizePanel.reduced (24, welcome ? 20 : 16);
    sizeHeading.setBounds (take (sizeInterior, 26));
    sizeDescription.setBounds (take (sizeInterior, 42));
    take (sizeInterior, 8);
    scaleValue.setBounds (take (sizeInterior, 62));
    take (sizeInterior, 4);
    auto controlRow = take (sizeInterior, 46);
    smallerButton.setBounds (takeLeft (controlRow, 54));
    takeLeft (controlRow, 10);
    largerButton.setBounds (takeRight (controlRow, 54));
    takeRight (controlRow, 10);
    scaleSlider.setBounds (controlRow);
    // Three equal columns under the control row; the last takes the remainder of the division.
    auto markRow = take (sizeInterior, 28);
    const auto third = markRow.getWidth() / 3;
    minimumMark.setBounds (takeLeft (markRow, third));
    defaultMark.setBounds (takeLeft (markRow, third));
    maximumMark.setBounds (markRow);
    take (sizeInterior, 14);
    defaultSizeButton.setBounds (take (sizeInterior, 36).withSizeKeepingCentre (132, 36));

    // The tooltip controls are hidden in welcome mode and keep their old bounds; leaving that mode
    // runs the layout again and places them.
    if (welcome)
        return;

    // The interior is 86 pixels high, and the tallest column, the delay with 22 + 30 + 26 = 78,
    // fits into it.
    auto tooltipInterior = tooltipPanel.reduced (24, 14);
    auto headingColumn = takeLeft (tooltipInterior, 190);
    tooltipHeading.setBounds (take (headingColumn, 26));
    tooltipDescription.setBounds (take (headingColumn, 42));
    takeLeft (tooltipInterior, 24);
    auto delayColumn = takeLeft (tooltipInterior, 250);
    delayCaption.setBounds (take (delayColumn, 22));
    delaySlider.setBounds (take (delayColumn, 30));
    delayDefault.setBounds (take (delayColumn, 26));
    takeLeft (tooltipInterior, 24);
    restartToggle.setBounds (take (tooltipInterior, 28));
    restartExplanation.setBounds (take (tooltipInterior, 48));
}

void SolvaranConfigComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));

    for (const auto& panel : { themePanel, sizePanel, tooltipPanel })
    {
        if (panel.isEmpty())
            continue;

        paintPanel (g, *this, panel, panelRadius);
    }

    // The tick marks belong to this page, so they need the slider's bounds; before a layout has
    // given it a size there is nothing to align them with.
    const auto slider = scaleSlider.getBounds();

    if (slider.getWidth() <= 0 || slider.getHeight() <= 0)
        return;

    g.setColour (findColour (juce::Label::textColourId).withAlpha (0.24f));
    const auto y0 = slider.getY() + slider.getHeight() / 2 + 8;

    for (int value = minimumScale; value <= maximumScale; value += 10)
    {
        // getPositionOfValue counts from the slider's own left edge, so its x is added to reach
        // page coordinates. Rounding puts each line on a whole pixel.
        const auto x = (float) juce::roundToInt (scaleSlider.getPositionOfValue (value) + (float) slider.getX());
        // The default size gets a longer tick, 7 pixels against 4.
        g.drawLine (x, (float) y0, x, (float) (y0 + (value == defaultScale ? 7 : 4)));
    }
}
