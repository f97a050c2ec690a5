#include "SelfTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace solvaran::test;

namespace
{
    std::shared_future<void> heldTestGate;
    const juce::String passing = "passes, with a name wider than a column's least width";

    void queueTableTests (PluginTests* runner)
    {
        runner->queueTest ("Suite B", passing, [] {}, false);
        runner->queueTest ("Suite A", "fails", [] { PluginTests::expect (false, "expected a failure"); }, false);
        runner->queueTest ("Suite C", "held", [] { heldTestGate.wait(); }, false);
    }

    juce::String statusOf (PluginTestGuiStandard& table, const juce::String& subtest)
    {
        for (const auto& row : table.getRows())
            if (row.subtest == subtest)
                return row.status;

        return {};
    }

    juce::StringArray column (PluginTestGuiStandard& table, int columnId)
    {
        juce::StringArray texts;

        for (const auto& row : table.getRows())
            texts.add (columnId == PluginTestGuiStandard::testColumn ? row.test
                       : columnId == PluginTestGuiStandard::subtestColumn ? row.subtest : row.status);

        return texts;
    }

    /** Whether any pixel of the cell has the colour's hue (anti-aliased text never matches exactly). */
    bool cellShows (PluginTestGuiStandard& table, int rowNumber, int columnId, juce::Colour colour)
    {
        auto& list = table.getTable();
        const auto cell = list.getCellPosition (columnId, rowNumber, true);
        const auto image = list.createComponentSnapshot (cell);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (std::abs (pixel.getRed() - colour.getRed()) < 40 && std::abs (pixel.getGreen() - colour.getGreen()) < 40
                    && std::abs (pixel.getBlue() - colour.getBlue()) < 40)
                    return true;
            }

        return false;
    }
}

TEST (SelfTestWindow, RowsFollowTheirTestsThroughSortingAndShowTheOutcome)
{
    TempFolder folder;
    std::promise<void> gate;
    heldTestGate = gate.get_future().share();

    PluginTestGuiStandard table (juce::ArgumentList ("app", juce::StringArray { "--test-thread-count=2",
                                                     "--test-junit-path=" + folder.file ("run.xml").getFullPathName() }));
    table.setSize (800, 200);

    PluginUnitTestRegistry registry;
    registry.addQueueFunction (&queueTableTests);
    registry.startAllTests (table);
    EXPECT_EQ (column (table, PluginTestGuiStandard::subtestColumn), juce::StringArray (passing, "fails", "held"));

    ASSERT_TRUE (eventually ([&] { return statusOf (table, passing) == "Success" && statusOf (table, "fails") == "Failure"
                                          && statusOf (table, "held") == "Running..."; }));

    // Descending by the status text, whatever the direction asked for.
    table.sortOrderChanged (PluginTestGuiStandard::statusColumn, true);
    EXPECT_EQ (column (table, PluginTestGuiStandard::statusColumn), juce::StringArray ({ "Success", "Running...", "Failure" }));

    // A status change after sorting reaches the row of its own test.
    gate.set_value();
    ASSERT_TRUE (eventually ([&] { return statusOf (table, "held") == "Success"; }));
    EXPECT_EQ (column (table, PluginTestGuiStandard::subtestColumn), juce::StringArray (passing, "held", "fails"));

    table.sortOrderChanged (PluginTestGuiStandard::testColumn, false);
    EXPECT_EQ (column (table, PluginTestGuiStandard::testColumn), juce::StringArray ({ "Suite C", "Suite B", "Suite A" }));

    // The refresh that the workers asked for shows every row: outcomes in green and red.
    table.handleCommandMessage (PluginTestGuiStandard::refreshCommand);
    EXPECT_EQ (table.getNumRows(), 3);
    EXPECT_TRUE (cellShows (table, 0, PluginTestGuiStandard::statusColumn, juce::Colour (0xff00ff00)));
    EXPECT_FALSE (cellShows (table, 2, PluginTestGuiStandard::statusColumn, juce::Colour (0xff00ff00)));
    EXPECT_TRUE (cellShows (table, 2, PluginTestGuiStandard::statusColumn, juce::Colour (0xffff0000)));

    EXPECT_EQ (table.getColumnAutoSizeWidth (99), 58);
    EXPECT_GT (table.getColumnAutoSizeWidth (PluginTestGuiStandard::subtestColumn), 58);
}

TEST (SelfTestWindow, OddRowsAreTintedSelectedRowsLightBlueAndEvenRowsLeftToTheTable)
{
    PluginTestGuiStandard table (juce::ArgumentList ("app", juce::StringArray { "--test-thread-count=1" }));
    auto& lookAndFeel = table.getLookAndFeel();
    const auto background = lookAndFeel.findColour (juce::ListBox::backgroundColourId);
    const auto tinted = background.interpolatedWith (lookAndFeel.findColour (juce::ListBox::textColourId), 0.03f);
    ASSERT_NE (tinted, background);

    const juce::Colour untouched (0xff123456), lightBlue (0xffadd8e6);
    struct Case { int row; bool selected; juce::Colour expected; };
    for (const auto& c : { Case { 0, false, untouched }, Case { 1, false, tinted }, Case { 2, false, untouched },
                           Case { 7, false, tinted }, Case { 0, true, lightBlue }, Case { 1, true, lightBlue } })
    {
        juce::Image image (juce::Image::ARGB, 6, 4, false);
        image.clear (image.getBounds(), untouched);
        {
            juce::Graphics g (image);
            table.paintRowBackground (g, c.row, 6, 4, c.selected);
        }
        EXPECT_EQ (image.getPixelAt (3, 2).getARGB(), c.expected.getARGB()) << "row " << c.row << (c.selected ? " selected" : "");
    }
}

TEST (SelfTestWindow, ManyChangesBeforeTheCommandReloadTheTableOnce)
{
    /** Counts the table's reloads: each asks the model for its row count. */
    class CountingTable : public PluginTestGuiStandard
    {
    public:
        using PluginTestGuiStandard::PluginTestGuiStandard;
        int getNumRows() override { ++rowCountQueries; return PluginTestGuiStandard::getNumRows(); }
        int rowCountQueries = 0;
    };

    TempFolder folder;
    CountingTable table (juce::ArgumentList ("app", juce::StringArray { "--test-thread-count=2",
                                             "--test-junit-path=" + folder.file ("run.xml").getFullPathName() }));
    table.setSize (800, 200);

    // The test thread is the message thread and dispatches nothing here, so every registration,
    // start and outcome below happens before any command message is handled.
    for (const auto* name : { "one", "two", "three" })
        table.queueTest ("Suite", name, [] {}, false);
    table.setTestsQueued();
    ASSERT_TRUE (eventually ([&] { return statusOf (table, "one") == "Success" && statusOf (table, "two") == "Success"
                                          && statusOf (table, "three") == "Success"; }));

    table.rowCountQueries = 0;
    table.handleCommandMessage (PluginTestGuiStandard::refreshCommand + 1);
    EXPECT_EQ (table.rowCountQueries, 0);    // another command leaves the waiting change alone

    table.handleCommandMessage (PluginTestGuiStandard::refreshCommand);
    EXPECT_GT (table.rowCountQueries, 0);
    EXPECT_EQ (table.getTable().getNumRows(), 3);

    table.rowCountQueries = 0;
    table.handleCommandMessage (PluginTestGuiStandard::refreshCommand);
    EXPECT_EQ (table.rowCountQueries, 0);    // the later commands of the same changes find nothing waiting
}

// The table writes its texts in the product's embedded regular face at point height 11, not in
// the system's default face: the cells draw those glyphs and the columns auto-size to them.
TEST (SelfTestWindow, CellsAreDrawnAndMeasuredInTheEmbeddedFace)
{
    PluginTestGuiStandard table (juce::ArgumentList ("app", juce::StringArray { "--test-thread-count=1" }));
    const juce::String name = "Wide Mix of glyphs: Qy 0123 @#";
    table.queueTest ("Suite", name, [] {}, false);
    table.setTestsQueued();

    const auto embedded = makeRegularFont (13.0f);   // point height 11
    const auto fallback = juce::Font (juce::Font::getDefaultSansSerifFontName(), 11.0f, juce::Font::plain).withPointHeight (11.0f);
    ASSERT_NE (embedded.getTypefaceName(), fallback.getTypefaceName());

    constexpr int width = 400, height = 20;
    const auto textColour = table.getLookAndFeel().findColour (juce::ListBox::textColourId);

    /** The cell's text area (the separator in the last column left out) drawn by the table, or
        the name drawn in the given font where the table puts its text. */
    const auto cellImage = [&] (const juce::Font* font)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);

            if (font == nullptr)
            {
                table.paintCell (g, 0, PluginTestGuiStandard::subtestColumn, width, height, false);
            }
            else
            {
                g.setFont (*font);
                g.setColour (textColour);
                g.drawText (name, juce::Rectangle<int> (2, 0, width - 4, height), juce::Justification::centredLeft, true);
            }
        }
        return image.getClippedImage ({ 0, 0, width - 1, height });
    };

    const auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto drawn = cellImage (nullptr);
    ASSERT_FALSE (samePixels (cellImage (&embedded), cellImage (&fallback)));
    EXPECT_TRUE (samePixels (drawn, cellImage (&embedded)));

    const auto widthIn = [&] (const juce::Font& font) { return (int) std::ceil (font.getStringWidthFloat (name)) + 8; };
    ASSERT_NE (widthIn (embedded), widthIn (fallback));
    EXPECT_EQ (table.getColumnAutoSizeWidth (PluginTestGuiStandard::subtestColumn), widthIn (embedded));
}

// Closing the window ends the run. A run whose queueing was complete has then ended with its own
// summary (a test it kept from starting is cut short) and says nothing more; one whose queueing
// never completed waits for its tests, has no summary and says on standard error that it counts
// as failed.
TEST (SelfTestWindow, ClosingEndsTheRunWithItsSummaryAndFlagsOnlyARunThatNeverEnded)
{
    for (const auto queueingComplete : { true, false })
    {
        SCOPED_TRACE (queueingComplete ? "queueing complete" : "queueing never completed");
        TempFolder folder;
        const auto report = folder.file ("run.xml");
        testing::internal::CaptureStderr();
        {
            PluginTestGuiStandard table (juce::ArgumentList ("app", juce::StringArray { "--test-thread-count=1",
                                                             "--test-junit-path=" + report.getFullPathName() }));
            table.queueTest ("Suite", "one", [] {}, false);
            table.queueTest ("Suite", "two", [] {}, false);

            if (queueingComplete)
                table.setTestsQueued();
        }
        const auto errors = juce::String (testing::internal::GetCapturedStderr());
        const auto log = juce::File (report.getFullPathName() + ".log").loadFileAsString();

        EXPECT_TRUE (log.contains ("Suite :: one") && log.contains ("Suite :: two")) << log;
        EXPECT_EQ (log.contains ("TEST SUMMARY tests=2 failures=0"), queueingComplete) << log;
        EXPECT_EQ (errors.contains (PluginTests::unfinishedRunMessage), ! queueingComplete) << errors;
    }
}

// Once the application is asked to quit, the message loop answers no more: a test failing from
// then on is cut short, not failed, in the table, the log, the report and on standard error, and
// the run ends with its own summary. A test that failed before stays a failure; one that passes
// on the way out is a success.
namespace
{
    /** Lets the test wait for the last tests as the quitting application's window does. */
    class ClosingTable : public PluginTestGuiStandard
    {
    public:
        using PluginTestGuiStandard::PluginTestGuiStandard;
        using PluginTests::waitForQueuedTests;
    };
}

TEST (SelfTestWindow, TestsFailingAfterTheQuitAreReportedAsCutShortNotAsFailures)
{
    TempFolder folder;
    const auto report = folder.file ("run.xml");
    testing::internal::CaptureStderr();
    ClosingTable table (juce::ArgumentList ("app", juce::StringArray { "--test-thread-count=3",
                                            "--test-junit-path=" + report.getFullPathName() }));
    const auto untilQuitting = [&table] { return eventually ([&table] { return table.isQuitting(); }); };

    table.queueTest ("Suite", "fails before", [] { PluginTests::expect (false, "expected a real fault"); }, false);
    table.queueTest ("Suite", "passes on the way out", [&] { PluginTests::expect (untilQuitting(), "expected the quit"); }, false);
    table.queueTest ("Suite", "needs the message thread", [&]
    {
        untilQuitting();
        PluginTests::expect (false, "expected the message thread to answer");
    }, false);
    table.setTestsQueued();
    ASSERT_TRUE (eventually ([&] { return statusOf (table, "fails before") == "Failure"; }));
    EXPECT_FALSE (table.isQuitting());
    // Both others must have started before the quit: one not yet started is dropped, not run.
    ASSERT_TRUE (eventually ([&] { return statusOf (table, "passes on the way out") == "Running..."
                                       && statusOf (table, "needs the message thread") == "Running..."; }));

    table.waitForQueuedTests();
    const auto errors = juce::String (testing::internal::GetCapturedStderr());
    const auto log = juce::File (report.getFullPathName() + ".log").loadFileAsString();

    EXPECT_EQ (statusOf (table, "fails before"), "Failure");
    EXPECT_EQ (statusOf (table, "passes on the way out"), "Success");
    EXPECT_EQ (statusOf (table, "needs the message thread"), "Cut short");

    EXPECT_TRUE (log.contains ("TEST FAIL    ") && log.contains ("Suite :: fails before")) << log;
    EXPECT_TRUE (log.contains ("TEST CUT     ") && log.contains ("Suite :: needs the message thread")) << log;
    EXPECT_TRUE (log.contains ("TEST SUMMARY tests=3 failures=1 cut-short=1 time=")) << log;

    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("failures"), 1);
    EXPECT_EQ (xml->getIntAttribute ("errors"), 1);

    for (auto* testCase : xml->getChildByName ("testsuite")->getChildIterator())
    {
        const auto name = testCase->getStringAttribute ("name");
        SCOPED_TRACE (name);
        EXPECT_EQ (testCase->getChildByName ("failure") != nullptr, name == "fails before");
        auto* error = testCase->getChildByName ("error");
        EXPECT_EQ (error != nullptr, name == "needs the message thread");

        if (error != nullptr)
        {
            EXPECT_TRUE (error->getAllSubText().contains ("expected the message thread to answer")) << error->getAllSubText();
        }
    }

    EXPECT_TRUE (errors.contains (PluginTests::cutShortMessage)) << errors;
    EXPECT_TRUE (errors.contains ("Suite :: needs the message thread (its last check: expected the message thread to answer)"))
        << errors;
    EXPECT_FALSE (errors.contains ("fails before") || errors.contains ("passes on the way out")) << errors;
}

// A quit that comes while a test runs and will not end (it waits for a message loop that has
// stopped) does not keep the process: the test still running and the test never started are
// reported as cut short, not failed, and the process ends with 1 once the run's report is out.
TEST (SelfTestWindowDeathTest, ATestStillRunningWhenTheQuitCameIsCutShortAndTheProcessEnds)
{
    TempFolder folder;
    const auto report = folder.file ("run.xml");

    const auto quitWhileATestRuns = [&report]
    {
        ClosingTable table (juce::ArgumentList ("app", juce::StringArray { "--test-thread-count=1",
                                                "--test-junit-path=" + report.getFullPathName() }));
        std::promise<void> never;
        const auto gate = never.get_future().share();
        table.queueTest ("Suite", "never ends", [gate] { gate.wait(); }, false);
        table.queueTest ("Suite", "never starts", [] {}, false);
        table.setTestsQueued();
        eventually ([&table] { return statusOf (table, "never ends") == "Running..."; });
        table.waitForQueuedTests();
        std::_Exit (0); // the quit did not end the process
    };

    EXPECT_EXIT (quitWhileATestRuns(), testing::ExitedWithCode (1), "");

    const auto log = juce::File (report.getFullPathName() + ".log").loadFileAsString();
    EXPECT_TRUE (log.contains ("TEST SUMMARY tests=2 failures=0 cut-short=2 time=")) << log;

    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr) << log;
    EXPECT_EQ (xml->getIntAttribute ("errors"), 2);
    EXPECT_EQ (xml->getIntAttribute ("failures"), 0);

    juce::StringArray reasons;

    for (auto* testCase : xml->getChildByName ("testsuite")->getChildIterator())
        if (auto* error = testCase->getChildByName ("error"))
            reasons.add (testCase->getStringAttribute ("name") + ": " + error->getAllSubText());

    EXPECT_EQ (reasons, (juce::StringArray {
                            "never ends: The application was asked to quit before the test ran to its end; its last check: "
                                + juce::String (PluginTests::stillRunningText),
                            "never starts: The application was asked to quit before the test ran to its end; its last check: "
                                + juce::String (PluginTests::notStartedText) }));
}
