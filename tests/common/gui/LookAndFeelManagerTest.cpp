#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (LookAndFeelManager, TheDefaultLookAndFeelFollowsRebuildsAndIsClearedWithTheManager)
{
    PluginParams params;
    auto manager = std::make_unique<PluginLookAndFeelManager>();
    juce::LookAndFeel::setDefaultLookAndFeel (&manager->getLookAndFeel (3));

    // A scheme change replaces the objects; the default must move to the new one, never dangle.
    manager->choiceParameterChanged (PluginLookAndFeelManager::appearanceSlot, 1);
    auto* current = dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current, &manager->getLookAndFeel (3));
    EXPECT_TRUE (current->isDark());

    manager = nullptr;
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

    const Case cases[] = {
        { "slot below the colours", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::firstColourSlot - 1); }, false },
        { "slot above the colours", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::lastColourSlot + 1); }, false },
        { "another choice", [&] { manager.choiceParameterChanged (PluginLookAndFeelManager::appearanceSlot + 1, 1); }, false },
        { "first colour slot", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::firstColourSlot); }, true },
        { "last colour slot", [&] { manager.floatParameterChanged (params, PluginLookAndFeelManager::lastColourSlot); }, true },
        { "appearance", [&] { manager.choiceParameterChanged (PluginLookAndFeelManager::appearanceSlot, 0); }, true },
    };

    auto counter = before;

    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ (manager.getChangeCounter() != counter, c.rebuilds) << c.what;
        counter = manager.getChangeCounter();
    }

    // The accent of the window's style is the first interface colour of the record.
    params.setFloat (PluginLookAndFeelManager::firstColourSlot, 255.0f, true);
    params.setFloat (PluginLookAndFeelManager::firstColourSlot + 1, 0.0f, true);
    params.setFloat (PluginLookAndFeelManager::firstColourSlot + 2, 10.0f, true);
    manager.setColourScheme (params, false);
    EXPECT_EQ (manager.getLookAndFeel (3).getThemeColours().accent, juce::Colour (255, 0, 10));
    EXPECT_FALSE (manager.getLookAndFeel (3).isDark());
}
