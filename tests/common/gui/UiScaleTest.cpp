/*
 * Checks the user interface scale, which is kept as a percentage text shared by the whole process.
 * Texts go in directly, through a combo box or from a settings file, and come out as a cleaned
 * text, an item id or a factor. Because the scale is global, the tests hold a guard that restores
 * it at their end.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Restores the scale and the desktop factor on destruction, so a test that stops early at an
    // ASSERT cannot influence the next one.
    struct ScaleReset
    {
        ~ScaleReset()
        {
            PluginUiScale::reset();
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        }
    };
}

TEST (UiScale, TextsAreRangeCheckedBeforeRounding)
{
    const ScaleReset reset;

    // 150.4 and 69.6 would round to the allowed 150 and 70 but are refused first. A refused text
    // gives 100% and does not keep the previous value, as 200% after 70% shows.
    const std::pair<const char*, const char*> cases[] = {
        { "125%", "125%" }, { " 90 ", "90%" },   { "73.4%", "73%" }, { "150%", "150%" },  { "150.4%", "100%" },
        { "69.6%", "100%" }, { "70%", "70%" },   { "200%", "100%" }, { "65%", "100%" },   { "big", "100%" },
        { "", "100%" },      { "80%%", "80%" },  { "110 %x", "110%" },
    };

    for (const auto& [given, stored] : cases)
    {
        PluginUiScale::setScaleText (given);
        EXPECT_EQ (PluginUiScale::currentScaleText(), stored) << given;
    }

    PluginUiScale::setScaleText ("80%");
    EXPECT_FLOAT_EQ (PluginUiScale::getScaleText(), 0.8f);
    EXPECT_FLOAT_EQ (PluginUiScale::scaleTextToFactor ("151%"), 1.0f);
}

TEST (UiScale, ComboBoxItemsMapToTheNineSizes)
{
    const ScaleReset reset;

    // Ids run from 70% in steps of ten, so 100% is (100 - 70) / 10 + 1 = 4. 75% is a valid scale
    // but not an item, and falls back to 4.
    const std::pair<const char*, int> ids[] = { { "100%", 4 }, { "70%", 1 }, { "150%", 9 }, { "75%", 4 }, { "x", 4 }, { "160%", 4 } };

    for (const auto& [text, id] : ids)
        EXPECT_EQ (PluginUiScale::scaleTextToItemId (text), id) << text;

    juce::ComboBox box;
    PluginUiScale::fillComboBox (box, "size");
    ASSERT_EQ (box.getNumItems(), 9);
    EXPECT_EQ (box.getItemText (0), "70% size");
    EXPECT_EQ (box.getItemId (8), 9);
    EXPECT_EQ (PluginUiScale::itemIdToScaleText (box), "100%");

    PluginUiScale::setScaleText ("120%");
    auto calls = 0;
    PluginUiScale::bindComboBox (box, [&calls] { ++calls; });
    EXPECT_EQ (box.getSelectedId(), 6);
    // Binding selects the current scale silently; a callback here would report a change the user
    // never made.
    EXPECT_EQ (calls, 0);

    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (PluginUiScale::currentScaleText(), "80%");
    EXPECT_EQ (calls, 1);
}

TEST (UiScale, TheScaleRoundTripsThroughASettingsFile)
{
    const ScaleReset reset;
    solvaran::test::TempFolder folder;
    const auto file = folder.file ("global.settings");

    {
        juce::PropertiesFile settings (file, {});
        PluginUiScale::readFromProperties (settings);
        EXPECT_EQ (PluginUiScale::currentScaleText(), "100%");
        PluginUiScale::setScaleText ("130%");
        PluginUiScale::writeToProperties (settings);
        ASSERT_TRUE (settings.save());
    }

    // Forgets the 130% in memory, so it can come back only from the file.
    PluginUiScale::reset();
    juce::PropertiesFile reread (file, {});
    EXPECT_EQ (reread.getValue (PluginUiScale::propertyKey), "130%");
    PluginUiScale::readFromProperties (reread);
    EXPECT_EQ (PluginUiScale::currentScaleText(), "130%");
}

TEST (UiScale, ApplyingSetsTheGlobalScaleAndTheUnscaledSize)
{
    const ScaleReset reset;
    juce::Component component;
    component.setBounds (30, 40, 10, 10);
    PluginUiScale::applyToWindow (component, 1152, 648, 1.2f);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);
    // The size stays 1152 by 648, not 1382 by 778, because the desktop factor already enlarges it.
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (30, 40, 1152, 648));
}
