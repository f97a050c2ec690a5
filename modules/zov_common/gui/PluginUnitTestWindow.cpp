#include "PluginUnitTestWindow.h"

PluginUnitTestWindow::PluginUnitTestWindow (PluginUnitTestRegistry::QueueFunction productTests)
    : juce::DocumentWindow (juce::JUCEApplicationBase::getInstance() != nullptr
                                ? juce::JUCEApplicationBase::getInstance()->getApplicationName()
                                : pluginProductIdentity().name,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (false);
    auto* content = new PluginTestGui();
    setContentOwned (content, true);
    setResizable (true, false);
    centreWithSize (contentWidth, contentHeight);
    setVisible (true);

    PluginUnitTestRegistry registry;
    registry.addQueueFunction (productTests);
    registry.startAllTests (content->getTests());
}

PluginUnitTestWindow::~PluginUnitTestWindow()
{
    // The content waits for the queued tests before it goes, with the message loop already
    // stopped: the window leaves the screen first, so a quit (a second close, Ctrl+C) takes it
    // away at once instead of leaving it frozen there until the last test ends.
    removeFromDesktop();
    clearContentComponent();
}

void PluginUnitTestWindow::closeButtonPressed()
{
    // Quitting now would stop the message loop under the tests still to run, and those that need
    // it would fail for that alone: the run finishes first and then ends the application. A
    // second close quits at once (what fails then is reported as cut short).
    if (auto* gui = getTestGui(); gui != nullptr && gui->getTests().finishBeforeQuitting())
    {
        setName (getName() + finishingTitleSuffix);
        return;
    }

    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

PluginTestGui* PluginUnitTestWindow::getTestGui() const
{
    return dynamic_cast<PluginTestGui*> (getContentComponent());
}
