#pragma once

#include "ui/shared/SolvaranButtons.h"
#include "ui/update/SolvaranUpdatePageLogic.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The UPDATE tab: compares this installation with the published releases. Nothing is fetched
    until "Check for Updates" is clicked; the check then runs behind a progress window (directly in
    capture and test runs) and fills a four-column table whose Download column holds a link to each
    release.

    A link opens its address in the desktop's browser through the argument-list launcher, never a
    shell, and only when it is an https address; any other address is shown but cannot be opened.

    Threads: message thread only; the fetch runs on the progress window's thread and writes only
    into a result of its own, which reaches the page when the run has finished.
*/
class SolvaranUpdateComponent : public juce::Component,
                                public juce::TableListBoxModel
{
public:
    using Row = SolvaranUpdatePageLogic::Row;

    /** `serviceAddress`: where the release information is fetched (scheme, host, optional port). */
    explicit SolvaranUpdateComponent (PluginLookAndFeelManager& manager,
                                      juce::String serviceAddress = PluginUpdateCheck::defaultServiceAddress);
    ~SolvaranUpdateComponent() override;

    /** Fetches the release information and shows it; ignored while a check runs. */
    void checkForUpdates();
    void showUpdateResult (const PluginUpdateCheck::Result& result);
    /** Shows one row for this product without fetching anything (capture views). */
    void addFallbackRow();

    /** Opens a download address; the desktop opener unless replaced (tests). Only offered
        addresses ever reach it. */
    std::function<juce::Result (const juce::String&)> openAddress;

    const SolvaranUpdatePageLogic& getLogic() const noexcept { return logic; }
    bool isChecking() const noexcept { return checking; }

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    int getColumnAutoSizeWidth (int column) override;
    void sortOrderChanged (int column, bool forwards) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label title, subtitle, productLabel, installedLabel, noteLabel, releasesHeading, statusLabel, emptyMessage;
    SolvaranTextButton checkButton { "Check for Updates" };
    juce::TableListBox table { "Software Updates", this };

    /** The link of a Download cell: opens through the page's opener instead of the framework's
        browser call (which goes through a shell on this platform). */
    class DownloadLink : public juce::HyperlinkButton
    {
    public:
        DownloadLink (SolvaranUpdateComponent& owner) : page (owner) {}
        void clicked() override;

    private:
        SolvaranUpdateComponent& page;
    };

    /** Opens an address when the page offers it; false (and a status message) otherwise. */
    bool openDownload (const juce::String& address);

private:
    void updateFromLogic();

    PluginLookAndFeelManager& manager;
    juce::String serviceAddress;
    SolvaranUpdatePageLogic logic;
    juce::Font cellFont;
    juce::Image logo;
    juce::Rectangle<int> panel, logoArea;
    std::unique_ptr<PluginProgressWindow> progress;
    bool checking = false;
    bool initialSortPending = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SolvaranUpdateComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranUpdateComponent)
};
