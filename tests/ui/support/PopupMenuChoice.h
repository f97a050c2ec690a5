#pragma once

#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace solvaran::test
{
    /** The popup menu on screen (a combo box's list, a row menu): the modal window that is neither
        an alert nor a dialog; null while none is up. */
    inline juce::Component* shownPopupMenu()
    {
        auto& modals = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modals.getNumModalComponents(); ++i)
            if (auto* modal = modals.getModalComponent (i);
                modal != nullptr && dynamic_cast<juce::AlertWindow*> (modal) == nullptr
                && dynamic_cast<juce::DialogWindow*> (modal) == nullptr && modal->isShowing())
                return modal;

        return nullptr;
    }

    /** Chooses the item with the title from the popup menu that opens, as the user does on the
        menu's own window: the pointer moves onto the item, which the menu then highlights, and
        Return chooses it. (A click would be refused for the menu's first quarter of a second, as
        the framework takes it for the release of the click that opened it.) The menu closes
        itself while no window of the process has the keyboard focus, so the caller's window has
        it first. Returns why the item could not be chosen; empty when it was. */
    inline juce::String chooseFromPopupMenu (const juce::String& title)
    {
        if (! dispatchUntil ([] { return shownPopupMenu() != nullptr && shownPopupMenu()->getPeer() != nullptr; }))
            return "no menu opened";

        auto* menu = shownPopupMenu();
        juce::Component* item = nullptr;
        juce::StringArray titles;

        for (auto* child : menu->getChildren())
        {
            if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
            {
                titles.add (handler->getTitle());

                if (handler->getTitle() == title && item == nullptr)
                    item = child;
            }
        }

        if (item == nullptr)
            return "no item \"" + title + "\" among: " + titles.joinIntoString (" / ");

        auto* peer = menu->getPeer();
        const auto at = peer->globalToLocal (item->localPointToGlobal (item->getLocalBounds().getCentre()).toFloat());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 0.0f, 0.0f, juce::Time::getMillisecondCounter());
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));

        if (! dispatchUntil ([] { return shownPopupMenu() == nullptr; }))
            return "the menu stayed open after Return on \"" + title + "\"";

        return {};
    }
}
