#pragma once

#include <zov_common/zov_common.h>

#include <vector>

/**
    What the UPDATE page shows: the published releases as table rows, the status line under the
    heading and the message over an empty table, and the rules for sorting the rows and for
    opening a download address. The page draws it and runs the check; this class holds no window
    code and is tested without a display.

    Only https download addresses are offered as links: the table still lists an entry with any
    other address, but its link opens nothing.

    Threads: message thread only.
*/
class SolvaranUpdatePageLogic
{
public:
    using Row = PluginUpdateCheck::Release;

    enum Column { productColumn = 1, currentVersionColumn = 2, latestVersionColumn = 3, downloadColumn = 4 };

    static constexpr const char* productName = "Solvaran DJ";
    static constexpr const char* installedVersion = "1.3.6";
    /** Where the user can look for releases by hand (the failure row's link). */
    static constexpr const char* downloadPageAddress = "https://www.zovsoftware.com/sdj/";
    /** The web site named in the check button's tooltip. */
    static constexpr const char* vendorSiteName = "zovsoftware.com";

    static constexpr const char* initialStatus = "Choose Check for Updates to load the current release catalog.";
    static constexpr const char* notLoadedMessage = "Release information has not been loaded yet.";
    static constexpr const char* noReleasesMessage = "The update service returned no product releases.";
    static constexpr const char* cancelledError = PluginUpdateCheck::cancelled;
    static constexpr const char* failureRowName = "Update check failed";

    /** Fills the rows, the status line and the empty-table message from a finished check. */
    void showResult (const PluginUpdateCheck::Result& result);

    /** One row for this product with the download page, as after a check that found it. */
    void showFallbackRow();

    /** The error text of a run that did not succeed: the fetch's own, or the cancel text. */
    static juce::String errorOfRun (bool succeeded, const juce::String& fetchError);

    /** The text of a cell, also used for sorting and auto-size: the empty text off the table. */
    juce::String cellText (int row, int column) const;

    /** Sorts by a column's cell texts in natural order ignoring case; column 0 does nothing. */
    void sortBy (int column, bool forwards);

    /** Whether an address may be opened from the table: an https address with a host. */
    static bool isOfferedDownload (const juce::String& address);

    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getNumRows() const noexcept { return (int) rows.size(); }
    const juce::String& getStatus() const noexcept { return status; }
    /** The text over the table; empty when the message is hidden. */
    const juce::String& getEmptyMessage() const noexcept { return emptyMessage; }

private:
    std::vector<Row> rows;
    juce::String status { initialStatus };
    juce::String emptyMessage { notLoadedMessage };
};
