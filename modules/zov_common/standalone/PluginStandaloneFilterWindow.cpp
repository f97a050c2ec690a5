#include "PluginStandaloneFilterWindow.h"

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                                            juce::PropertySet* settings,
                                                            std::function<void()> resetRequested,
                                                            std::function<void()> closeRequested)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false, {}, nullptr, {}, false),
      onResetRequested (std::move (resetRequested)),
      onCloseRequested (std::move (closeRequested))
{
    // The framework's own button is a private child; it stays but never shows or takes a click.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == optionsText)
        {
            button->setVisible (false);
            button->setInterceptsMouseClicks (false, false);
        }

    themedOptionsButton.setTriggeredOnMouseDown (true);
    themedOptionsButton.onClick = [this] { showOptionsMenu(); };
    juce::Component::addAndMakeVisible (themedOptionsButton);
    layOutOptionsButtons();

    // The framework keeps the window inside the screen before it makes it resizable for a resizable
    // editor, which widens the border: the wider window is kept inside the same screen.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds()))
    {
        const auto area = display->userArea;

        if (getWidth() <= area.getWidth() && getHeight() <= area.getHeight())
            setTopLeftPosition (juce::jlimit (area.getX(), area.getRight() - getWidth(), getX()),
                                juce::jlimit (area.getY(), area.getBottom() - getHeight(), getY()));
    }
}

PluginStandaloneFilterWindow::~PluginStandaloneFilterWindow()
{
    // The window's own button and callbacks go before the framework stores the position, stops
    // audio and deletes the holder.
    juce::Component::removeChildComponent (&themedOptionsButton);
    onResetRequested = nullptr;
    onCloseRequested = nullptr;
}

void PluginStandaloneFilterWindow::layOutOptionsButtons()
{
    const auto bounds = juce::Rectangle<int> (8, 6, 60, getTitleBarHeight() - 8);

    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == optionsText)
            button->setBounds (bounds);

    themedOptionsButton.setBounds (bounds);
}

void PluginStandaloneFilterWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    layOutOptionsButtons();
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    if (onCloseRequested)
        onCloseRequested();
}

juce::PopupMenu PluginStandaloneFilterWindow::createOptionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetItem, TRANS (resetText));
    return menu;
}

void PluginStandaloneFilterWindow::showOptionsMenu()
{
    createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&themedOptionsButton),
                                       [safe = juce::Component::SafePointer<PluginStandaloneFilterWindow> (this)] (int result)
                                       {
                                           if (auto* window = safe.getComponent())
                                               window->handleOptionsMenuResult (result);
                                       });
}

void PluginStandaloneFilterWindow::handleOptionsMenuResult (int result)
{
    switch (result)
    {
        case audioSettingsItem: pluginHolder->showAudioSettingsDialog(); break;
        case saveStateItem:     pluginHolder->askUserToSaveState(); break;
        case loadStateItem:     pluginHolder->askUserToLoadState(); break;
        case resetItem:         if (onResetRequested) onResetRequested(); break;
        default:                break;
    }
}

juce::Result PluginStandaloneFilterWindow::rebuild (bool resetPosition, const std::function<juce::Result()>& step)
{
    pluginHolder->stopPlaying();
    clearContentComponent();

    const auto result = step ? step() : juce::Result::ok();

    // The framework's reset: stops audio, drops the content and the processor, removes
    // "filterState", creates a fresh processor, installs its editor and starts audio.
    resetToDefaultState();

    if (resetPosition)
    {
        if (auto* settings = pluginHolder->settings.get())
        {
            settings->removeValue ("windowX");
            settings->removeValue ("windowY");
        }

        centreWithSize (getWidth(), getHeight());
    }

    return result;
}
