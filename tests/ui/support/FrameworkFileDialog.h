#pragma once

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace solvaran::test
{
    /** The framework's own file dialog, which the window opens where no desktop dialog program
        (zenity, kdialog) is installed, answered on the display as a user answers it. */
    struct FrameworkFileDialog
    {
        /** Why a test cannot answer the dialog here, or empty. */
        static juce::String problem()
        {
            return juce::FileChooser::isPlatformDialogAvailable()
                 ? "a desktop file dialog program is installed; the test answers the framework's own dialog" : "";
        }

        /** The dialog once it is on screen, or null. */
        static juce::FileChooserDialogBox* waitForOpen()
        {
            juce::FileChooserDialogBox* found = nullptr;
            dispatchUntil ([&found]
            {
                found = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
                return found != nullptr;
            });
            return found;
        }

        /** Types the file's full path into the name box (nothing when the file is empty, keeping
            the name the dialog proposes) and clicks the button with the text ("Open", "Save"). */
        static void answer (juce::FileChooserDialogBox& dialog, const juce::File& file, const juce::String& buttonText,
                            const std::function<void (juce::Component&)>& click = {})
        {
            if (file != juce::File())
            {
                auto* browser = find<juce::FileBrowserComponent> (dialog, [] (auto&) { return true; });
                ASSERT_NE (browser, nullptr);
                browser->setFileName (file.getFullPathName());
            }

            auto* button = find<juce::TextButton> (dialog, [&buttonText] (juce::TextButton& b) { return b.getButtonText() == buttonText; });
            ASSERT_NE (button, nullptr) << buttonText;

            // A rig that drives its window's mouse with times of its own clicks through them.
            if (click)
            {
                click (*button);
                return;
            }
            // The dialog may lie inside the window that opened it: the point is the peer's.
            auto* peer = dialog.getPeer();
            ASSERT_NE (peer, nullptr);
            auto& top = peer->getComponent();
            const auto at = top.getLocalPoint (button, button->getLocalBounds().getCentre()).toFloat() * top.getDesktopScaleFactor();
            const auto time = juce::Time::getMillisecondCounter();
            const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
            peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
            peer->handleMouseEvent (mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
        }

        template <typename Type, typename Predicate>
        static Type* find (juce::Component& parent, Predicate&& accept)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && accept (*typed))
                    return typed;

                if (auto* inner = find<Type> (*child, accept))
                    return inner;
            }

            return nullptr;
        }
    };
}
