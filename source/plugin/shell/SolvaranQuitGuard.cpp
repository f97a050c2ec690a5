/*
 * Holds a quit back while the window may lose work. Each request stores its callbacks, then quits,
 * asks in a modal alert, or starts a timer that makes the same request again. The alert's answer
 * and the timer both work from the stored callbacks, so the latest request's callbacks are the
 * ones that run.
 */
#include "plugin/shell/SolvaranQuitGuard.h"

void SolvaranQuitGuard::requestQuit (std::function<SolvaranUnsavedWork*()> findWork, std::function<void()> quit,
                                     juce::Component* over)
{
    work = std::move (findWork);
    quitNow = std::move (quit);
    questionOver = over;
    stopTimer();

    // The user chose to quit: a request made again on the way (the framework's own) quits too.
    if (decided)
    {
        if (quitNow)
            quitNow();

        return;
    }

    if (auto* shown = question.getComponent())
    {
        shown->toFront (true);
        return;
    }

    auto* window = work != nullptr ? work() : nullptr;
    // No window counts as an empty text, nothing to lose; no value means the window can't tell
    // yet, and only that case waits.
    const auto lost = window != nullptr ? window->describeUnsavedWork() : std::optional<juce::String> (juce::String());

    // Waits 0 to 49 each start the timer; the 51st request still without an answer falls through
    // and quits, after about 5 seconds.
    if (! lost.has_value() && waits < mostWaits)
    {
        ++waits;
        startTimer (waitMs);
        return;
    }

    waits = 0;

    if (lost.has_value() && lost->isNotEmpty())
    {
        ask (*lost, over);
        return;
    }

    if (quitNow)
        quitNow();
}

void SolvaranQuitGuard::timerCallback()
{
    stopTimer();
    // The members are copied into by-value parameters, which requestQuit then moves back into
    // place.
    requestQuit (work, quitNow, questionOver.getComponent());
}

juce::AlertWindow* SolvaranQuitGuard::makeAlert (const juce::String& title, const juce::String& message,
                                                 juce::MessageBoxIconType icon, juce::Component* over)
{
    auto* alert = new juce::AlertWindow (title, message, icon, over);

    if (auto* manager = PluginStandaloneFilterApp::sharedLookAndFeelManager)
    {
        constexpr int alertStyle = 1;
        auto* lookAndFeel = manager->getLookAndFeel (alertStyle);
        manager->setLookAndFeel (alert, lookAndFeel, alertStyle, lookAndFeel->changeCounter);
    }

    return alert;
}

void SolvaranQuitGuard::ask (const juce::String& lost, juce::Component* over)
{
    asked = lost;
    auto* alert = makeAlert (questionTitle, lost, juce::MessageBoxIconType::WarningIcon, over);

    alert->addButton (stayText, 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    alert->addButton (quitText, 1);
    // The pointer turns null when the alert is deleted on dismissal, so a quit request after
    // "Stay" asks afresh.
    question = alert;

    // The answer may come after the guard has gone (the application quit another way).
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([this, alive = std::weak_ptr<bool> (alive)] (int result)
    {
        if (alive.expired() || result != 1)
            return;

        decided = true;

        if (quitNow)
            quitNow();
    }), true);
}
