#include "PluginClickFocusKeeper.h"

PluginClickFocusKeeper::PluginClickFocusKeeper (juce::Component& w) : window (w)
{
    window.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PluginClickFocusKeeper::~PluginClickFocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window.removeMouseListener (this);
}

void PluginClickFocusKeeper::mouseDown (const juce::MouseEvent&)
{
    // Listeners hear a press after the pressed component took the focus and ran its own
    // handler, which may have passed the focus on (a search button to its field).
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    clicked = (focused != nullptr && window.isParentOf (focused)) ? focused : nullptr;
    clickedAt = juce::Time::getMillisecondCounterHiRes();
}

void PluginClickFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    auto* target = clicked.getComponent();

    // The window losing the display's focus passes through no component: the click still counts.
    if (target == nullptr || focused == nullptr || focused == target
        || juce::Time::getMillisecondCounterHiRes() - clickedAt > clickWindowMs)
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
