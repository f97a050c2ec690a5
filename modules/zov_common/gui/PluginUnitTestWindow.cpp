#include "PluginUnitTestWindow.h"

class PluginUnitTestWindow::TestView : public juce::Component,
                                       private juce::Thread
{
public:
    TestView() : juce::Thread ("Self-test run")
    {
        runButton.onClick = [this] { startRun(); };
        addAndMakeVisible (runButton);

        log.setMultiLine (true);
        log.setReadOnly (true);
        log.setScrollbarsShown (true);
        log.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
        addAndMakeVisible (log);

        setSize (contentWidth, contentHeight);
    }

    ~TestView() override
    {
        // The runner checks shouldAbortTests between tests.
        stopThread (-1);
        masterReference.clear();
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        runButton.setBounds (area.removeFromTop (28).removeFromLeft (160));
        area.removeFromTop (8);
        log.setBounds (area);
    }

private:
    class Runner : public juce::UnitTestRunner
    {
    public:
        explicit Runner (TestView& owner) : view (owner) {}

        void logMessage (const juce::String& message) override { view.appendLine (message); }
        bool shouldAbortTests() override                       { return view.threadShouldExit(); }

    private:
        TestView& view;
    };

    void startRun()
    {
        if (isThreadRunning())
            return;

        log.clear();
        runButton.setEnabled (false);
        startThread();
    }

    void run() override
    {
        Runner runner (*this);
        runner.setAssertOnFailure (false);
        runner.runAllTests();

        int failures = 0;

        for (int i = 0; i < runner.getNumResults(); ++i)
            failures += runner.getResult (i)->failures;

        appendLine (failures == 0 ? juce::String ("All self-tests passed.")
                                  : juce::String (failures) + " self-test checks failed.");

        juce::MessageManager::callAsync ([safe = juce::WeakReference<TestView> (this)]
        {
            if (auto* view = safe.get())
                view->runButton.setEnabled (true);
        });
    }

    void appendLine (const juce::String& line)
    {
        juce::MessageManager::callAsync ([safe = juce::WeakReference<TestView> (this), line]
        {
            if (auto* view = safe.get())
            {
                view->log.moveCaretToEnd();
                view->log.insertTextAtCaret (line + "\n");
            }
        });
    }

    juce::TextButton runButton { "Run self-tests" };
    juce::TextEditor log;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TestView)
};

PluginUnitTestWindow::PluginUnitTestWindow()
    : juce::DocumentWindow (juce::JUCEApplicationBase::getInstance() != nullptr
                                ? juce::JUCEApplicationBase::getInstance()->getApplicationName()
                                : juce::String ("ZOV Solvaran DJ"),
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (false);
    setContentOwned (new TestView(), true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

PluginUnitTestWindow::~PluginUnitTestWindow()
{
    clearContentComponent();
}

void PluginUnitTestWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}
