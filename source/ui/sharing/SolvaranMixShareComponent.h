#pragma once

#include "mix/sharing/SolvaranMixSharePage.h"
#include "ui/shared/SolvaranButtons.h"

#include <zov_common/zov_common.h>

/**
    The "MIX  /  SHARE" page as the Mix page shows it: the Mix title, creator and recording
    address, the per-track artist and title corrections, the copy-ready tracklist, and the
    publication controls. What the page shows and what its buttons do is SolvaranMixSharePage's
    (the page logic); this component owns the widgets, lays them out, forwards every edit and
    click to the logic and writes the logic's controls back into the widgets.

    The logic reaches the clipboard, the browser (through the argument-list launcher, never a
    shell), the two dialogs (asynchronous alert windows), the 10 s poll timer and the
    asynchronous update through this component. A publication request runs on the logic's own
    thread; its result enters through the asynchronous update on the message thread.

    Message thread only. The destructor waits for a running request (the client's time-out
    bounds the wait).
*/
class SolvaranMixShareComponent : public juce::Component,
                                  public juce::ListBoxModel,
                                  private SolvaranMixSharePage::Clipboard,
                                  private SolvaranMixSharePage::Browser,
                                  private SolvaranMixSharePage::Dialogs
{
public:
    /** `serviceUrl` gives the publication service's address (none: the command line's or the
        product's service); `service` replaces the publication client's calls (tests). */
    SolvaranMixShareComponent (SolvaranMixSharePage::Host& host, PluginLookAndFeelManager& manager,
                               std::function<juce::String()> serviceUrl = {}, SolvaranMixSharePage::Service* service = nullptr);
    ~SolvaranMixShareComponent() override;

    /** Loads the page from the host's current Mix (when it is shown or the active Mix changes). */
    void refreshForService();

    SolvaranMixSharePage& getLogic() noexcept { return *page; }
    /** Whether the pending publication is being polled. */
    bool isPolling() const { return scheduler.isPolling(); }

    //==============================================================================
    void visibilityChanged() override;
    /** Takes the colours of a new theme into the section headings and the recording placeholder. */
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // The page's widgets, reachable for the Mix page's layout checks and the tests.
    using Role = SolvaranTextButton::SubpageRole;
    juce::Label titleLabel, subtitleLabel;
    SolvaranTextButton backButton { "BACK TO MIX", Role::goesBack };
    juce::Label mixTitleLabel, creatorLabel, recordingLabel, tracklistDetailsLabel, tracklistHintLabel;
    PluginPlainTextEditor mixTitleEditor, creatorEditor, recordingEditor;
    juce::ListBox trackList { "Share track metadata", this };
    juce::Label artistLabel, trackTitleLabel;
    PluginPlainTextEditor artistEditor, trackTitleEditor;
    SolvaranTextButton useAutomaticButton { "Use Automatic" };
    juce::Label copyReadyLabel, copyReadyHintLabel;
    PluginPlainTextEditor tracklistEditor;
    SolvaranTextButton copyButton { "Copy Tracklist" };
    juce::Label statusLabel;
    SolvaranTextButton publishButton { "Publish Mix" }, viewButton { "View Mix" }, unpublishButton { "Unpublish" };

private:
    /** The poll timer and the asynchronous update of the logic. */
    struct Scheduler : SolvaranMixSharePage::Scheduler, private juce::Timer, private juce::AsyncUpdater
    {
        SolvaranMixSharePage* page = nullptr;
        std::function<void()> afterUpdate;

        ~Scheduler() override;
        void startPollTimer (int intervalMs) override { startTimer (intervalMs); }
        void stopPollTimer() override { stopTimer(); }
        void triggerAsyncUpdate() override { juce::AsyncUpdater::triggerAsyncUpdate(); }
        void cancelPendingUpdate() override { juce::AsyncUpdater::cancelPendingUpdate(); }
        bool isPolling() const { return isTimerRunning(); }
        void timerCallback() override;
        void handleAsyncUpdate() override;
    };

    // Clipboard, Browser, Dialogs
    void copyText (const juce::String& text) override;
    void openUrl (const juce::String& address) override;
    void askForEmail (const juce::String& lastAddress, std::function<void (const juce::String& address)> onSend) override;
    void confirmUnpublish (std::function<void()> onUnpublish) override;

    /** The theme's text colour on the section headings and the recording placeholder; once when
        built and at each theme change. */
    void applyThemeColours();
    /** Runs a logic handler, then shows its controls. */
    void run (const std::function<void()>& handler);
    void showControls();
    void setUpEditor (PluginPlainTextEditor& editor, SolvaranMixSharePage::Editor which, int maximumLength);
    static int idealWidth (juce::TextButton& button);

    PluginLookAndFeelManager& manager;
    juce::Font labelFont, smallFont;
    juce::Rectangle<int> detailsPanel, tracklistPanel;
    bool updating = false;
    Scheduler scheduler;
    std::unique_ptr<SolvaranMixSharePage> page;   // after the scheduler, which it stops when it goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranMixShareComponent)
};
