/*
 * Checks how long a manager's look-and-feel objects live and what makes it rebuild them. One test
 * makes a window style the global default, changes the scheme and then destroys the manager. The
 * other watches the change counter while parameter changes are reported to the manager, then reads
 * a colour back from the parameter record.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (LookAndFeelManager, TheDefaultLookAndFeelIsRecolouredInPlaceAndIsClearedWithTheManager)
{
    PluginParams params;
    params.resetParams (true, true, true);
    // Held by pointer so that the test can destroy it halfway and look at the default afterwards.
    auto manager = std::make_unique<PluginLookAndFeelManager>();
    manager->setColourScheme (params, false);
    auto* window = manager->getLookAndFeel (3);
    juce::LookAndFeel::setDefaultLookAndFeel (window);

    // A scheme change recolours the same object: the default never dangles.
    manager->choiceParameterChanged (PluginLookAndFeelManager::appearanceSlot, true);
    auto* current = dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current, window);
    // Passing true for the appearance slot turns the light scheme off.
    EXPECT_FALSE (current->lightScheme);

    manager = nullptr;
    // With no default set, JUCE hands out a look-and-feel of its own, so the cast gives null.
    EXPECT_EQ (dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (LookAndFeelManager, OnlyTheInterfaceColourSlotsAndTheAppearanceRebuild)
{
    PluginParams params;
    PluginLookAndFeelManager manager;
    const auto before = manager.getChangeCounter();

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool rebuilds;
    };

    // The float cases sit right at the borders: one slot outside each end of the colour range must
    // leave the counter alone, while the first and last slots themselves must change it.
    const Case cases[] = {
        { "slot below the colours", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::firstColourSlot - 1); }, false },
        { "slot above the colours", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::lastColourSlot + 1); }, false },
        { "another choice", [&] { manager.choiceParameterChanged (PluginLookAndFeelManager::appearanceSlot + 1, true); }, false },
        { "first colour slot", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::firstColourSlot); }, true },
        { "last colour slot", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::lastColourSlot); }, true },
        { "appearance", [&] { manager.choiceParameterChanged (PluginLookAndFeelManager::appearanceSlot, false); }, true },
    };

    auto counter = before;

    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ (manager.getChangeCounter() != counter, c.rebuilds) << c.what;
        // Taken anew after each case, so that a rebuild is not counted again in the next one.
        counter = manager.getChangeCounter();
    }

    // The accent of the window's style is the first interface colour of the record.
    params.setFloat (PluginLookAndFeelManager::firstColourSlot, 255.0f, true);
    // Red, green and blue are held in three slots in a row, here 255, 0 and 10.
    params.setFloat (PluginLookAndFeelManager::firstColourSlot + 1, 0.0f, true);
    params.setFloat (PluginLookAndFeelManager::firstColourSlot + 2, 10.0f, true);
    // The values above went into the record alone; this call makes the manager read them.
    manager.setColourScheme (params, false);
    EXPECT_EQ (manager.getLookAndFeel (3)->accentColour, juce::Colour (255, 0, 10));
}
