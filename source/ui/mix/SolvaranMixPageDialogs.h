#pragma once

#include "ui/mix/SolvaranMixPanelDialogs.h"
#include "ui/shared/SolvaranItemsAlert.h"

#include <zov_common/zov_common.h>

/**
    The Mix page's dialogs: the catalog browser lying over the page, the Mix Actions popup, the
    look-and-feel manager's alert windows in style 1 and two file chooser slots (Mix files and
    playlists; preset files). Every dialog is asynchronous.

    Message thread only. The page owns one and must outlive it; an open prompt or file dialog
    answers nothing once its owner is gone.
*/
class SolvaranMixPageDialogs : public SolvaranMixPanelDialogs
{
public:
    SolvaranMixPageDialogs (juce::Component& page, juce::Component& menuAnchor, PluginLookAndFeelManager& manager);
    ~SolvaranMixPageDialogs() override;

    void showBrowser (Browser browser) override;
    void showMenu (std::vector<MenuItem> items, std::function<void (int)> chosen) override;
    void promptForTexts (const juce::String& title, const juce::String& message, std::vector<TextField> fields,
                         const juce::String& confirmText, std::function<void (std::optional<juce::StringArray>)> done) override;
    void askOkCancel (Icon icon, const juce::String& title, const juce::String& message, const juce::String& okText,
                      const juce::String& cancelText, std::function<void (bool)> done) override;
    /** Asks with three buttons without waiting: `done` gets 1 for the first (Return), 2 for the
        third, 0 for the second (Escape) or closing. */
    void askChoice (Icon icon, const juce::String& title, const juce::String& message, const juce::String& firstText,
                    const juce::String& secondText, const juce::String& thirdText, std::function<void (int)> done);
    void tell (Icon icon, const juce::String& title, const juce::String& message, const juce::String& button) override;
    void tellEach (Icon icon, const juce::String& title, const juce::StringArray& items, const juce::String& button) override;
    void chooseFile (FileSlot slot, bool save, const juce::String& title, const juce::File& initialFile,
                     const juce::String& patterns, std::function<void (const juce::File&)> chosen) override;

    /** The browser, a child of the page; hidden until a catalog is shown. */
    PluginCatalogBrowser& getBrowser() noexcept { return browser; }
    /** The component ID of the scrolling box in which tellEach() shows its items. */
    static constexpr const char* itemsBoxId = SolvaranItemsAlert::itemsBoxId;

    /** The prompt on screen, if any (for the page's tests). */
    juce::AlertWindow* getOpenPrompt() const noexcept { return openPrompt.getComponent(); }

private:
    juce::Component& page;
    juce::Component& menuAnchor;
    PluginLookAndFeelManager& manager;
    PluginCatalogBrowser browser;
    PluginAsyncFileChooser mixFiles, presetFiles;
    juce::Component::SafePointer<juce::AlertWindow> openPrompt;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (SolvaranMixPageDialogs)
};
