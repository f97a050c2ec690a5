#pragma once

#include "plugin/shell/SolvaranUnsavedWork.h"

#include <functional>

/**
    Lets the application quit only once the user has decided about work its window holds that
    its stores have not taken (SolvaranUnsavedWork): Mix edits a blocked or full Mix store
    refused would otherwise go with the window without a word.

    A quit request with nothing to lose quits at once. With something to lose it asks, without
    waiting (the framework's modal loops are off), under the title "Quit without saving the
    Mix?" with what would be lost: "Stay" (Return or Escape, or closing the question) keeps the
    application and its window as they are, "Quit Anyway" quits. While the window does not know
    yet (its Mix store has not answered the start), the request is made again every 100 ms, at
    most 50 times, and then quits.

    Threads: message thread only.
*/
class SolvaranQuitGuard final : private juce::Timer
{
public:
    static constexpr const char* questionTitle = "Quit without saving the Mix?";
    static constexpr const char* stayText = "Stay";
    static constexpr const char* quitText = "Quit Anyway";
    static constexpr int waitMs = 100;
    static constexpr int mostWaits = 50;

    /** An alert of the application's (style 1 of its look-and-feel) over `over`, not yet shown. */
    static juce::AlertWindow* makeAlert (const juce::String& title, const juce::String& message,
                                         juce::MessageBoxIconType icon, juce::Component* over);

    /** `findWork` gives the window to ask (null when there is none), `quit` quits; both are kept
        for a request made again later. `over` is the window the question is placed over (may
        be null). A request while the question is up brings it to the front. */
    void requestQuit (std::function<SolvaranUnsavedWork*()> findWork, std::function<void()> quit, juce::Component* over);

    /** The question while it is up, else null. */
    juce::Component* getQuestion() const noexcept { return question.getComponent(); }
    /** What the last question said would be lost. */
    const juce::String& getAskedText() const noexcept { return asked; }

private:
    void timerCallback() override;
    void ask (const juce::String& lost, juce::Component* over);

    std::function<SolvaranUnsavedWork*()> work;
    std::function<void()> quitNow;
    juce::Component::SafePointer<juce::Component> question, questionOver;
    juce::String asked;
    int waits = 0;
    bool decided = false;   // "Quit Anyway" was chosen
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
