/*
 * Checks the logic behind the update page without a window or a network. Each test hands hand-made
 * check results to a Logic object and reads back what the page would show: status line, message
 * for an empty table and cell texts. The rows are read through the same cell lookup after every
 * change, so sorting and replaced results are seen as displayed. The static rules for errors and
 * download addresses are tested directly.
 */
#include <gtest/gtest.h>

#include "ui/update/SolvaranUpdatePageLogic.h"

using Logic = SolvaranUpdatePageLogic;

namespace
{
    // An empty error stands for a check that succeeded; the failure test passes a text instead.
    PluginUpdateCheck::Result listing (std::vector<Logic::Row> rows, juce::String error = {})
    {
        return { std::move (rows), std::move (error) };
    }

    // Reads the cells from top to bottom in their current order, so one comparison covers both the
    // texts and the sorting.
    juce::StringArray column (const Logic& logic, int id)
    {
        juce::StringArray texts;

        for (int row = 0; row < logic.getNumRows(); ++row)
            texts.add (logic.cellText (row, id));

        return texts;
    }
}

TEST (UpdatePageLogic, StatusLineComparesTheListedVersionAsText)
{
    struct Case
    {
        std::vector<Logic::Row> rows;
        const char* status;
    };

    const Case cases[] = {
        { { { "Solvaran DJ", "1.3.6", "https://a.example/sdj" }, { "Other", "2.0", "https://a.example/o" } },
          "Solvaran DJ 1.3.6 is the current release." },
        { { { "Solvaran DJ", "1.4.0", "https://a.example/sdj" } }, "Installed version 1.3.6; latest published version 1.4.0." },
        // Older versions are not told apart from newer ones.
        { { { "Solvaran DJ", "1.3.5", "https://a.example/sdj" } }, "Installed version 1.3.6; latest published version 1.3.5." },
        // Only the exact name counts, and only its first row.
        { { { "solvaran dj", "1.3.6", "https://a.example/sdj" } }, "Release information loaded, but Solvaran DJ was not listed." },
        { { { "Solvaran DJ", "1.3.6", "https://a" }, { "Solvaran DJ", "9.9", "https://b" } }, "Solvaran DJ 1.3.6 is the current release." },
        { {}, "Release information loaded, but Solvaran DJ was not listed." },
    };

    for (const auto& c : cases)
    {
        // A new object for each case keeps the rows and status of the one before from hiding a
        // missing update.
        Logic logic;
        logic.showResult (listing (c.rows));
        EXPECT_EQ (logic.getStatus(), c.status);
        EXPECT_EQ (logic.getNumRows(), (int) c.rows.size());
        // The empty-table message depends on the row count alone: a list without the product still
        // has rows to show, so it expects no message.
        EXPECT_EQ (logic.getEmptyMessage(), c.rows.empty() ? Logic::noReleasesMessage : "") << c.status;
    }
}

TEST (UpdatePageLogic, FailedOrCancelledChecksLeaveOneRowWithTheDownloadPage)
{
    Logic logic;
    EXPECT_EQ (logic.getStatus(), Logic::initialStatus);
    EXPECT_EQ (logic.getEmptyMessage(), Logic::notLoadedMessage);

    logic.showResult (listing ({ { "Solvaran DJ", "1.3.6", "https://x" } }));
    // The second result carries both a row and an error. The error wins: its own row is ignored,
    // and the row loaded before is gone as well.
    logic.showResult (listing ({ { "ignored", "1", "https://y" } }, PluginUpdateCheck::couldNotConnect));

    ASSERT_EQ (logic.getNumRows(), 1);
    EXPECT_EQ (column (logic, Logic::productColumn), juce::StringArray ("Update check failed"));
    EXPECT_EQ (column (logic, Logic::currentVersionColumn), juce::StringArray ("-"));
    EXPECT_EQ (column (logic, Logic::latestVersionColumn), juce::StringArray ("-"));
    EXPECT_EQ (column (logic, Logic::downloadColumn), juce::StringArray (Logic::downloadPageAddress));
    EXPECT_EQ (logic.getStatus(), juce::String (PluginUpdateCheck::couldNotConnect) + " Use the download link below to check manually.");
    EXPECT_EQ (logic.getEmptyMessage(), "");
    EXPECT_TRUE (Logic::isOfferedDownload (Logic::downloadPageAddress));

    // An unsuccessful run without an error text counts as cancelled, one with a text keeps that
    // text, and a successful run has no error.
    EXPECT_EQ (Logic::errorOfRun (false, {}), Logic::cancelledError);
    EXPECT_EQ (Logic::errorOfRun (false, PluginUpdateCheck::invalidData), PluginUpdateCheck::invalidData);
    EXPECT_EQ (Logic::errorOfRun (true, {}), "");

    // Called on the failed state on purpose: the fallback row must also replace the failure's
    // status line.
    logic.showFallbackRow();
    EXPECT_EQ (logic.getStatus(), "Solvaran DJ 1.3.6 is the current release.");
    EXPECT_EQ (logic.cellText (0, Logic::downloadColumn), Logic::downloadPageAddress);
}

TEST (UpdatePageLogic, CellsAndSortingFollowTheColumnTexts)
{
    Logic logic;
    logic.showResult (listing ({ { "Zeta", "1.10.0", "https://z" },
                                 { "Solvaran DJ", "1.3.6", "https://s" },
                                 { "alpha", "1.9.2", "https://a" } }));

    // Rows stay in the order received until a header is clicked.
    EXPECT_EQ (column (logic, Logic::productColumn), juce::StringArray ("Zeta", "Solvaran DJ", "alpha"));
    // The installed version is known for the product's own row alone; other products show a dash.
    EXPECT_EQ (column (logic, Logic::currentVersionColumn), juce::StringArray ("-", "1.3.6", "-"));
    // With three rows, 3 is just past the end and -1 just before the start; 9 is no known column.
    // Each gives an empty text.
    EXPECT_EQ (logic.cellText (3, Logic::productColumn), "");
    EXPECT_EQ (logic.cellText (-1, Logic::productColumn), "");
    EXPECT_EQ (logic.cellText (0, 9), "");

    logic.sortBy (Logic::productColumn, true);   // letter case ignored
    EXPECT_EQ (column (logic, Logic::productColumn), juce::StringArray ("alpha", "Solvaran DJ", "Zeta"));

    logic.sortBy (Logic::latestVersionColumn, true);   // runs of digits compare by value
    // Plain text order would put "1.10.0" first, since 1 sorts before 3 and 9. By value the middle
    // numbers run 3, 9, 10.
    EXPECT_EQ (column (logic, Logic::latestVersionColumn), juce::StringArray ("1.3.6", "1.9.2", "1.10.0"));

    logic.sortBy (Logic::latestVersionColumn, false);
    EXPECT_EQ (column (logic, Logic::latestVersionColumn), juce::StringArray ("1.10.0", "1.9.2", "1.3.6"));

    logic.sortBy (Logic::currentVersionColumn, true);   // "-" sorts before digits
    // The other two rows tie on "-", so just the last place is checked and their order is left
    // open.
    EXPECT_EQ (column (logic, Logic::productColumn)[2], "Solvaran DJ");

    const auto before = column (logic, Logic::productColumn);
    // Column 0 is no real column, so the request must leave the rows as the previous sort put
    // them.
    logic.sortBy (0, false);
    EXPECT_EQ (column (logic, Logic::productColumn), before);
}

TEST (UpdatePageLogic, OnlyHttpsAddressesWithAHostAreOffered)
{
    // The scheme may be in any letter case, but a host must follow it directly. A space before or
    // inside the address refuses it, as does a host starting with a dash, while a query with & and
    // = is accepted.
    const struct { const char* address; bool offered; } cases[] = {
        { "https://www.zovsoftware.com/sdj/", true },
        { "HTTPS://example.com", true },
        { "https://example.com/a?b=c&d=e", true },
        { "http://example.com/file.tar.gz", false },
        { "ftp://example.com/x", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "https:///path", false },
        { " https://example.com", false },
        { "https://example.com/a b", false },
        { "https://example.com/$(touch x)\"", false },
        { "https://-oProxy/x", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Logic::isOfferedDownload (c.address), c.offered) << c.address;
}
