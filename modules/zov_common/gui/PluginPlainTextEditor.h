#pragma once

/**
    A text editor that keeps all of its text in its current text colour. The framework stores a
    colour with every run of text, so text typed before a theme change would keep the old colour;
    this editor paints all existing text again whenever its look-and-feel or colours change.

    Threads: message thread only.
*/
class PluginPlainTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void lookAndFeelChanged() override;
    void colourChanged() override;

    /** Applies the text colour to all text unless that colour was the last one applied. */
    void refreshTextColour();

private:
    juce::Colour lastAppliedTextColour;
    bool hasAppliedTextColour = false;
};

/**
    Runs one task on a worker thread behind a modal progress window with a cancel button, and
    returns what the task returned. Runs without a user (the command line holds "--capture",
    "--captureName" or "--test") show no window and run the task on the calling thread.

    A cancelled run is not reported as such: the result is what the task stored, or the earlier
    result when the task never returned. The task must not be empty.

    Threads: constructed, run and destroyed on the message thread; the task runs on the window's
    thread and may call setStatusMessage from there. Destroying the object during a run asks the
    task to stop (juce::Thread::currentThreadShouldExit) and waits up to cancelTimeoutMs for it
    before the task and its captures are freed; `onFinished` is then not called.
*/
class PluginProgressWindow
{
public:
    explicit PluginProgressWindow (const juce::String& title);
    ~PluginProgressWindow();

    /** Runs the task; `onFinished` (may be empty) then gets its result on the message thread.
        Without a window the task runs here and `onFinished` is called before this returns; with a
        window this returns at once (modal loops are off) and the window reports when its thread
        ends, also after a cancel. */
    void run (std::function<bool()> task, std::function<void (bool)> onFinished);

    /** What the task returned last; false until a task returns. */
    bool getResult() const;

    void setStatusMessage (const juce::String& message);
    /** The window's alert window (to give it a look-and-feel before `run`); none without a window. */
    juce::AlertWindow* getAlertWindow();
    bool threadShouldExit() const;
    void setProgress (double progress);

    /** Whether this process runs without a user (capture or test run). */
    static bool runsWithoutWindow();

    /** How long a cancelled or abandoned task is given to stop. */
    static constexpr int cancelTimeoutMs = 10000;

private:
    class Window;

    std::unique_ptr<Window> window;
    std::function<bool()> task;
    std::function<void (bool)> finished;
    std::atomic<bool> result { false };
};
