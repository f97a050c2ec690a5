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
    clearContentComponent();
}

void PluginUnitTestWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

PluginTestGui* PluginUnitTestWindow::getTestGui() const
{
    return dynamic_cast<PluginTestGui*> (getContentComponent());
}
