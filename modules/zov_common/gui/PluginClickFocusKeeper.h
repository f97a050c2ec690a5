#pragma once

/**
    Keeps the keyboard focus where a click put it when the window gets the display's focus back.

    On X11 the framework remembers, when its window loses the display's focus, which component
    had the keyboard focus, and gives it back to that component when the window regains it. A
    click into a window that is not focused (a window manager that activates the window on the
    click; a host that embeds the window and took the focus while a menu was open; the window's
    own request for the focus on a click) gives the clicked field the focus first and the window
    gets the display's focus a moment later: the framework then hands the focus back to the
    component remembered from before, and the field the user just clicked silently loses it.
    Typing then goes to a button or nowhere.

    While one lives, a component that took the keyboard focus by a click into the window while
    the window was without the keys gets it back when, soon after that click and before any
    other change, the focus moves to the component the window remembered (or to the window
    itself, when it remembered none). A click into a window that has the keys awaits no hand-back:
    whatever the program does with the focus after it (a button handing the keys to a field, Return
    in a search moving them to its results) is left as it is, even when it is the component the
    framework remembers, which it does for ever.

    A move the program makes on purpose (giveKeysTo: a button handing the keys to its field, Return
    in a search handing them to its results) is never undone: made while a click waits for the
    hand-back, it puts the keys where the keeper then keeps them, even when it goes to the
    component the window remembered, and whether the hand-back comes before it, after it or never.

    The window tells the keeper when the keys enter or leave it (windowKeysChanged, from its
    focusOfChildComponentChanged): the display's focus can go and a click come before any focus
    listener hears of it.

    Threads: message thread only. The window must outlive the keeper.
*/
class PluginClickFocusKeeper final : private juce::MouseListener,
                                     private juce::FocusChangeListener
{
public:
    explicit PluginClickFocusKeeper (juce::Component& window);
    ~PluginClickFocusKeeper() override;

    /** The keyboard focus came into the window or left it (a component of it had it, now none
        has, or the other way round). */
    void windowKeysChanged();

    /** Gives the component the keyboard focus on the program's behalf; a keeper whose window holds
        it keeps the keys there instead of with the component clicked last. */
    static void giveKeysTo (juce::Component& component);

    /** How long after a click a hand-back counts as the window's (the display's focus arrives
        within a few event-loop turns of the click). */
    static constexpr double clickWindowMs = 1000.0;

private:
    void mouseDown (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component* focused) override;
    bool holds (const juce::Component* focused) const;
    void keysGivenTo (juce::Component* focused);

    juce::Component& window;
    /** The window lost the keys (or never had them) and has had no click since: the framework
        hands them back when the display's focus returns. */
    bool keysAway = true;
    juce::Component::SafePointer<juce::Component> clicked;
    double clickedAt = 0.0;

    JUCE_DECLARE_NON_COPYABLE (PluginClickFocusKeeper)
};
