/*
 * Turns the outcome of a check into rows, a status line and an empty-table message, and answers
 * the table's questions about cells, sorting and links. showResult() replaces all three together,
 * so they describe the same check. Sorting reorders the stored rows themselves, so row numbers
 * taken before a sort are out of date after it.
 */
#include "ui/update/SolvaranUpdatePageLogic.h"

#include <algorithm>

void SolvaranUpdatePageLogic::showResult (const PluginUpdateCheck::Result& result)
{
    if (result.error.isNotEmpty())
    {
        // An error discards any releases in the result. This one row keeps the table from being
        // empty and offers a link to continue by hand.
        rows = { { failureRowName, "-", downloadPageAddress } };
        status = result.error + " Use the download link below to check manually.";
    }
    else
    {
        rows = result.releases;
        // The name must match exactly, and the first match decides if there are several. Versions
        // are compared as equal or different text, not by order.
        const auto listed = std::find_if (rows.begin(), rows.end(), [] (const Row& row) { return row.name == productName; });

        if (listed == rows.end())
            status = juce::String ("Release information loaded, but ") + productName + " was not listed.";
        else if (listed->version == installedVersion)
            status = juce::String (productName) + " " + listed->version + " is the current release.";
        else
            status = juce::String ("Installed version ") + installedVersion + "; latest published version " + listed->version + ".";
    }

    emptyMessage = rows.empty() ? juce::String (noReleasesMessage) : juce::String();
}

void SolvaranUpdatePageLogic::showFallbackRow()
{
    PluginUpdateCheck::Result result;
    result.releases.push_back ({ productName, installedVersion, downloadPageAddress });
    // Takes the normal path, so the status reports the installed version as current.
    showResult (result);
}

juce::String SolvaranUpdatePageLogic::errorOfRun (bool succeeded, const juce::String& fetchError)
{
    if (! succeeded && fetchError.isEmpty())
        return cancelledError;

    return fetchError;
}

juce::String SolvaranUpdatePageLogic::cellText (int row, int column) const
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return {};

    const auto& entry = rows[(size_t) row];

    switch (column)
    {
        case productColumn:         return entry.name;
        // The installed version is known for this product alone; other rows show a dash.
        case currentVersionColumn:  return entry.name == productName ? juce::String (installedVersion) : juce::String ("-");
        case latestVersionColumn:   return entry.version;
        case downloadColumn:        return entry.download;
        default:                    return {};
    }
}

void SolvaranUpdatePageLogic::sortBy (int column, bool forwards)
{
    if (column == 0)
        return;

    // The texts are taken once, before rows move, since cellText() looks rows up by index.
    std::vector<std::pair<juce::String, Row>> keyed;
    keyed.reserve (rows.size());

    for (int i = 0; i < getNumRows(); ++i)
        keyed.emplace_back (cellText (i, column), rows[(size_t) i]);

    std::stable_sort (keyed.begin(), keyed.end(), [forwards] (const auto& a, const auto& b)
    {
        // Natural order puts 1.3.10 after 1.3.9. Equal texts compare false in both directions, so
        // the stable sort keeps their order either way.
        const auto order = a.first.compareNatural (b.first, false);
        return forwards ? order < 0 : order > 0;
    });

    for (size_t i = 0; i < keyed.size(); ++i)
        rows[i] = keyed[i].second;
}

bool SolvaranUpdatePageLogic::isOfferedDownload (const juce::String& address)
{
    const auto trimmed = address.trim();

    if (trimmed != address || ! trimmed.startsWithIgnoreCase ("https://"))
        return false;

    // A host must follow, and nothing that a desktop opener could read as an option or a second
    // argument (the address reaches it as one argument anyway).
    const auto host = trimmed.substring (8).upToFirstOccurrenceOf ("/", false, false);

    return host.isNotEmpty() && ! trimmed.containsAnyOf (" \t\r\n\"'`\\") && ! host.startsWithChar ('-');
}
