#include "PluginPlainTextEditor.h"

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    refreshTextColour();
}

void PluginPlainTextEditor::colourChanged()
{
    juce::TextEditor::colourChanged();
    refreshTextColour();
}

void PluginPlainTextEditor::refreshTextColour()
{
    const auto colour = findColour (juce::TextEditor::textColourId);

    if (hasAppliedTextColour && colour == lastAppliedTextColour)
        return;

    applyColourToAllText (colour, false);
    lastAppliedTextColour = colour;
    hasAppliedTextColour = true;
}

//==============================================================================
class PluginProgressWindow::Window : public juce::ThreadWithProgressWindow
{
public:
    Window (PluginProgressWindow& ownerToUse, const juce::String& title)
        : juce::ThreadWithProgressWindow (title, true, true, cancelTimeoutMs, {}, nullptr), owner (ownerToUse)
    {
        setStatusMessage ("initializing ...");
    }

    void run() override
    {
        owner.result = owner.task();
    }

    void threadComplete (bool) override
    {
        if (auto done = std::move (owner.finished))
            done (owner.result);
    }

private:
    PluginProgressWindow& owner;
};

bool PluginProgressWindow::runsWithoutWindow()
{
    static const auto withoutUser = hasCommandLineOption ("--capture") || hasCommandLineOption ("--captureName")
                                 || hasCommandLineOption ("--test");
    return withoutUser;
}

PluginProgressWindow::PluginProgressWindow (const juce::String& title)
{
    if (! runsWithoutWindow())
        window = std::make_unique<Window> (*this, title);
}

PluginProgressWindow::~PluginProgressWindow()
{
    // The worker may be inside the task: it ends (or is given up on) before the task and its
    // captures are freed, so it never runs in freed code or writes through a freed capture.
    if (window != nullptr)
        window->stopThread (cancelTimeoutMs);

    task = nullptr;
    window = nullptr;
}

void PluginProgressWindow::run (std::function<bool()> newTask, std::function<void (bool)> onFinished)
{
    task = std::move (newTask);

    if (window == nullptr)
    {
        result = task();

        if (onFinished)
            onFinished (result);

        return;
    }

    // Modal loops are off in this product: the window's thread starts and this call returns; the
    // window reports the task's result on the message thread once the thread has ended.
    finished = std::move (onFinished);
    window->launchThread (juce::Thread::Priority::normal);
}

bool PluginProgressWindow::getResult() const
{
    return result;
}

void PluginProgressWindow::setStatusMessage (const juce::String& message)
{
    if (window != nullptr)
        window->setStatusMessage (message);
}

juce::AlertWindow* PluginProgressWindow::getAlertWindow()
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}

bool PluginProgressWindow::threadShouldExit() const
{
    return window != nullptr && window->threadShouldExit();
}

void PluginProgressWindow::setProgress (double progress)
{
    if (window != nullptr)
        window->setProgress (progress);
}
