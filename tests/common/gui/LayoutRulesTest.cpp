/*
 * Pins down the numbers a look-and-feel works out before anything is painted: tooltip bounds, font
 * sizes, slider areas and the options of combo box menus. Each test takes look-and-feel 1 from a
 * ThemeRig and calls its layout methods directly with small widgets or plain rectangles. Widgets
 * that were given the look-and-feel are detached again before they are destroyed.
 */
#include "support/TestSupport.h"
#include "ThemeRig.h"

#include <gtest/gtest.h>

TEST (LookAndFeelLayout, TooltipsStayInsideTheirAreaAndAwayFromTheMouse)
{
    ThemeRig theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);
    const juce::Rectangle<int> screen (0, 0, 1000, 800);

    // Lower-right quarter: above and to the left of the mouse.
    const auto lowerRight = lookAndFeel->getTooltipBounds ("Tip", { 900, 700 }, screen);
    // The right edge ends 12 pixels left of the mouse, at 888, and the bottom edge 6 above it, at
    // 694.
    EXPECT_EQ (lowerRight.getRight(), 900 - 12);
    EXPECT_EQ (lowerRight.getBottom(), 700 - 6);

    // Upper-left: below and to the right.
    const auto upperLeft = lookAndFeel->getTooltipBounds ("Tip", { 100, 100 }, screen);
    // On this side the gap is 24 across and 6 down: 100 + 24 = 124 and 100 + 6 = 106.
    EXPECT_EQ (upperLeft.getPosition(), juce::Point<int> (124, 106));

    // Near the left edge a tooltip that would start left of the area is pushed back to it.
    const auto longText = juce::String::repeatedString ("a long tooltip text that needs more than one line of room ", 4);
    // The mouse is in the right half of an area from 500 to 600, so the tooltip would end at 590 -
    // 12 = 578. That leaves 78 pixels, too few for this text.
    EXPECT_EQ (lookAndFeel->getTooltipBounds (longText, { 590, 100 }, { 500, 0, 100, 800 }).getX(), 500);

    // A narrow area still lays out at 120 pixels and is then cut to the area.
    EXPECT_EQ (lookAndFeel->getTooltipBounds (longText, { 10, 10 }, { 0, 0, 100, 800 }).getWidth(), 100);

    // No area: a 400 x 400 area around the mouse, never wider than 400.
    const auto noArea = lookAndFeel->getTooltipBounds (longText, { 2000, 2000 }, {});
    EXPECT_LE (noArea.getWidth(), 400);
    // The area is centred on the mouse: 2000 - 200 = 1800 in both directions.
    EXPECT_TRUE (juce::Rectangle<int> (1800, 1800, 400, 400).contains (noArea));
}

TEST (LookAndFeelLayout, FontSizesFollowTheWidgetHeight)
{
    ThemeRig theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);
    juce::TextButton button;

    // The size is the height less 2, kept between 3 and 13: 10 gives 8, 4 gives 3 instead of 2,
    // and 40 gives 13. A height of 0 gives the full 13.
    for (const auto& [height, size] : { std::pair<int, float> { 0, 13.0f }, { 4, 3.0f }, { 10, 8.0f }, { 15, 13.0f }, { 40, 13.0f } })
        EXPECT_EQ (lookAndFeel->getTextButtonFont (button, height).getHeight(), theme.manager.getFancyFont (size).getHeight()) << height;

    button.getProperties().set ("symbolic", true);
    EXPECT_EQ (lookAndFeel->getTextButtonFont (button, 40).getTypefacePtr(), theme.manager.getSymbolicFont (13.0f).getTypefacePtr());

    juce::Label label;

    for (const auto& [height, size] : { std::pair<int, float> { 40, 13.0f }, { 10, 8.0f }, { 3, 3.0f } })
    {
        // The label's font comes from its own height, so it is resized for each case; a height of
        // 3 would give 1 and is raised to 3.
        label.setSize (100, height);
        EXPECT_EQ (lookAndFeel->getLabelFont (label).getHeight(), theme.manager.getFancyFont (size).getHeight()) << height;
    }
}

TEST (LookAndFeelLayout, SliderAreasLeaveRoomForAFixedTextBox)
{
    ThemeRig theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setSize (80, 30);
    slider.setLookAndFeel (lookAndFeel);
    // The qualified call skips the override and gets the base class's layout, from which the
    // condensed case below is measured.
    const auto framework = lookAndFeel->juce::LookAndFeel_V2::getSliderLayout (slider);

    auto layout = lookAndFeel->getSliderLayout (slider);
    // The text box keeps its 90 pixels although the slider is just 80 wide, so the track gets a
    // width of 0 and not a negative one.
    EXPECT_EQ (layout.sliderBounds.getWidth(), 0);
    EXPECT_EQ (layout.sliderBounds.getHeight(), 0);
    EXPECT_EQ (layout.textBoxBounds.getWidth(), 90);
    EXPECT_EQ (layout.textBoxBounds.getHeight(), 22);

    // Condensed narrows the text box to 40 and leaves the track 34 of the 80 pixels.
    slider.getProperties().set ("condensed", true);
    layout = lookAndFeel->getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (framework.sliderBounds.getX() - 42, framework.sliderBounds.getY(), 34, 0));
    EXPECT_EQ (layout.textBoxBounds.getWidth(), 40);

    // Set on top of "condensed", which is still there, so this property takes precedence.
    slider.getProperties().set ("textboxOnly", true);
    layout = lookAndFeel->getSliderLayout (slider);
    EXPECT_TRUE (layout.sliderBounds.isEmpty());
    EXPECT_EQ (layout.textBoxBounds, slider.getLocalBounds());
    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeelLayout, ComboBoxMenusOpenInsideTallPanelsAtTheTop)
{
    ThemeRig theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);

    // The two rounds differ in panel height alone, so the switch lies somewhere above 90 and no
    // higher than 104.
    for (const auto& [panelHeight, embedded] : { std::pair<int, bool> { 90, false }, { 104, true } })
    {
        juce::Component panel;
        panel.setSize (300, panelHeight);
        juce::ComboBox box;
        box.setLookAndFeel (lookAndFeel);
        panel.addAndMakeVisible (box);
        box.setBounds (10, 10, 120, 24);
        box.addItem ("One", 1);
        box.addItem ("Two", 2);
        box.setSelectedId (2, juce::dontSendNotification);

        juce::Label label;
        const auto options = lookAndFeel->getOptionsForComboBoxPopupMenu (box, label);
        // With a parent component the menu opens as a child inside the panel, otherwise in a
        // window of its own.
        EXPECT_EQ (options.getParentComponent() == &panel, embedded) << panelHeight;
        EXPECT_EQ (options.getStandardItemHeight(), 26);
        // Stays 0 although item 2 is selected, so the menu is not scrolled or shifted to bring
        // that item into view.
        EXPECT_EQ (options.getItemThatMustBeVisible(), 0);
        EXPECT_TRUE ((bool) label.getProperties()["themed"]);
        box.setLookAndFeel (nullptr);
    }
}
