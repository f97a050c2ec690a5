#include "ui/shared/SolvaranItemsAlert.h"

namespace SolvaranItemsAlert
{
    void show (PluginLookAndFeelManager& manager, int styleIndex, juce::MessageBoxIconType icon, const juce::String& title,
               const juce::StringArray& items, const juce::String& button, juce::Component& associated)
    {
        // The alert sizes itself to its message and clips what is taller than the screen, so the items
        // go into a read-only box of a size the screen holds: it wraps each item at its width (a long
        // path breaks inside) and scrolls when they are more than it shows.
        constexpr int boxWidth = 620, minimumBoxHeight = 120, gapBetweenItems = 12;
        auto window = manager.createAlertWindow (styleIndex, icon, title, {}, button, {}, &associated);
        // No name: the alert would print a custom component's name above it.
        auto box = std::make_shared<juce::TextEditor>();
        box->setComponentID (itemsBoxId);
        box->setMultiLine (true, true);
        box->setReadOnly (true);
        box->setCaretVisible (false);
        box->setScrollbarsShown (true);
        box->setFont (window->getLookAndFeel().getAlertWindowMessageFont());
        box->setText (items.joinIntoString ("\n\n"), false);

        const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (associated.getScreenBounds());
        const auto area = screen != nullptr ? screen->userArea : juce::Rectangle<int> (1024, 768);
        // The alert gives a custom component a fifth of its width as margins and is at most 70 % of
        // the screen wide; the box takes at most half of the screen's height.
        const auto width = juce::jmin (boxWidth, (int) ((float) area.getWidth() * 0.7f * 0.8f));
        box->setSize (width, 100);
        const auto wanted = box->getTextHeight() + box->getBorder().getTopAndBottom() + gapBetweenItems;
        box->setSize (width, juce::jlimit (juce::jmin (minimumBoxHeight, area.getHeight() / 2), area.getHeight() / 2, wanted));

        window->addCustomComponent (box.get());

        // The alert puts its button a twentieth of its height above its bottom edge, which may reach
        // into the box: the box gives up what the button needs.
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getY() - gapBetweenItems < box->getBottom())
                box->setSize (box->getWidth(), juce::jmax (0, button->getY() - gapBetweenItems - box->getY()));

        // The box takes the alert's colours like the alert's own texts.
        auto* lookAndFeel = manager.getLookAndFeel (styleIndex);
        manager.setLookAndFeel (window.get(), lookAndFeel, styleIndex, lookAndFeel->changeCounter);

        // The alert does not own its custom component: the box lives as long as the alert's callback,
        // which the framework lets go only after the alert itself.
        window.release()->enterModalState (true, juce::ModalCallbackFunction::create ([box] (int) {}), true);
    }
}
