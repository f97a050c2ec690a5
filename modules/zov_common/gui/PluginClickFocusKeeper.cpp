#include "PluginClickFocusKeeper.h"

namespace
{
    /** The keepers alive, so that a move made on purpose reaches the one of its window. */
    juce::Array<PluginClickFocusKeeper*>& liveKeepers()
    {
        static juce::Array<PluginClickFocusKeeper*> keepers;
        return keepers;
    }
}

PluginClickFocusKeeper::PluginClickFocusKeeper (juce::Component& w) : window (w)
{
    liveKeepers().add (this);
    keysAway = ! holds (juce::Component::getCurrentlyFocusedComponent());
    window.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PluginClickFocusKeeper::~PluginClickFocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window.removeMouseListener (this);
    liveKeepers().removeFirstMatchingValue (this);
}

void PluginClickFocusKeeper::giveKeysTo (juce::Component& component)
{
    component.grabKeyboardFocus();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    for (auto* keeper : liveKeepers())
        keeper->keysGivenTo (focused);
}

void PluginClickFocusKeeper::keysGivenTo (juce::Component* focused)
{
    // The focus listener hears of the move only after the event that made it, when it can no
    // longer tell it from the framework's hand-back: the click's claim passes on to it now.
    if (clicked != nullptr && holds (focused))
        clicked = focused;
}

bool PluginClickFocusKeeper::holds (const juce::Component* focused) const
{
    return focused != nullptr && (focused == &window || window.isParentOf (focused));
}

void PluginClickFocusKeeper::windowKeysChanged()
{
    if (! holds (juce::Component::getCurrentlyFocusedComponent()))
        keysAway = true;
}

void PluginClickFocusKeeper::mouseDown (const juce::MouseEvent&)
{
    // Listeners hear a press after the pressed component took the focus and ran its own
    // handler, which may have passed the focus on (a search button to its field).
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // Only a click that brought the keys into a window without them awaits the framework's
    // hand-back; so does a further click (a double click) while the first still waits for it.
    const auto awaitsHandBack = keysAway || (clicked != nullptr && now - clickedAt <= clickWindowMs);
    clicked = (awaitsHandBack && holds (focused)) ? focused : nullptr;
    clickedAt = now;

    if (clicked != nullptr)
        keysAway = false;
}

void PluginClickFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    auto* target = clicked.getComponent();

    if (target == nullptr || juce::Time::getMillisecondCounterHiRes() - clickedAt > clickWindowMs)
    {
        // Keys in the window with no click waiting (the user came back by the keyboard, or they
        // never left): the framework's hand-back, if one was due, is done.
        clicked = nullptr;

        if (holds (focused))
            keysAway = false;

        return;
    }

    // The window losing the display's focus passes through no component: the click still counts.
    if (focused == nullptr || focused == target)
        return;

    clicked = nullptr;
    auto* peer = window.getPeer();

    // Only the framework's hand-back is undone: the focus went to the component the window
    // remembered from before its focus was lost, not to one a handler chose.
    if (peer == nullptr || focused != peer->getLastFocusedSubcomponent())
        return;

    if (target->isShowing() && target->isEnabled() && target->getWantsKeyboardFocus())
        target->grabKeyboardFocus();
}
