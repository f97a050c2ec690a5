/*
 * Checks the self-test runner from its command line to its log, JUnit report and crash texts. The
 * tests of a run build a RecordingRunner, hand it small lambdas through queueTest, close the queue
 * with setTestsQueued and, where worker threads take part, block in waitForEnd before reading the
 * results. That order matters: a run cannot end before setTestsQueued, and its summary is written
 * last. Other tests call the static text helpers directly, or inspect the crash texts kept for the
 * current thread and the shared crashTarget pointer.
 */
#include "SelfTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace solvaran::test;

TEST (SelfTestRunner, OptionsAreTakenOnlyInTheirEqualsForm)
{
    TempFolder folder;
    const auto report = folder.file ("run.xml").getFullPathName();

    struct Case { juce::StringArray options; const char* filter; int threads; bool autoClose; juce::String junit; };
    // Options as two words, "--test-substr" then "queue", leave the filter empty. The number is
    // read leniently, so " 5x" gives 5, while 0 and -4 are raised to 1. "--test-auto-close=no"
    // still turns auto-close on: its value is not consulted there.
    const Case cases[] = {
        { {}, "", PluginTests::defaultThreadCount (juce::SystemStats::getNumPhysicalCpus()), false, "" },
        { { "--test-substr=queue", "--test-thread-count=3" }, "queue", 3, false, "" },
        { { "--test-substr", "queue" }, "", PluginTests::defaultThreadCount (juce::SystemStats::getNumPhysicalCpus()), false, "" },
        { { "--test-thread-count= 5x", "--test-auto-close=no" }, "", 5, true, "" },
        { { "--test-thread-count=0" }, "", 1, false, "" },
        { { "--test-thread-count=-4" }, "", 1, false, "" },
        { { "--test-junit-path=" + report }, "", PluginTests::defaultThreadCount (juce::SystemStats::getNumPhysicalCpus()), false, report },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const PluginTests runner (juce::ArgumentList ("app", c.options));
        EXPECT_EQ (runner.getTestFilter(), c.filter);
        EXPECT_EQ (runner.getThreadCount(), c.threads);
        EXPECT_EQ (runner.isAutoClose(), c.autoClose);
        EXPECT_EQ (runner.getJunitPath(), c.junit);
        // The log sits beside the report, "run.xml" giving "run.xml.log"; without a report path
        // there is no log path either.
        EXPECT_EQ (runner.getLogPath(), c.junit.isEmpty() ? juce::String() : c.junit + ".log");
        // The output state holds the path as C text, so this compares the characters and not the
        // addresses.
        EXPECT_STREQ (runner.getOutputState().logPath, runner.getLogPath().toRawUTF8());
    }

    // The planner benchmark's library size: 0 (not asked for) without the option, else at least 1.
    for (const auto& [option, size] : { std::pair<juce::String, int> { "", 0 }, { "--test-mix-library-size=2500", 2500 },
                                        { "--test-mix-library-size=0", 1 }, { "--test-mix-library-size=-3", 1 },
                                        { "--test-mix-library-size=many", 1 }, { "--test-mix-library-size", 1 },
                                        { "--test-mix-library-sizes=40", 0 } })
        EXPECT_EQ (PluginTests (juce::ArgumentList ("app", juce::StringArray (option))).getMixLibrarySize(), size) << option;

    // Half the cores, rounded down but at least one: 3 gives 1, 6 gives 3, and a single core gives
    // 1 instead of 0.
    for (const auto& [cores, threads] : { std::pair { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 6, 3 }, { 8, 4 }, { 16, 8 } })
        EXPECT_EQ (PluginTests::defaultThreadCount (cores), threads) << cores;
}

TEST (SelfTestRunner, ARunLogsEveryTestWritesTheReportInNameOrderAndEndsOnce)
{
    TempFolder folder;
    const auto report = folder.file ("run.xml"), log = folder.file ("run.xml.log");
    // Old content that the runner has to clear, so that lines of two runs never mix in one log.
    ASSERT_TRUE (log.replaceWithText ("left over from an earlier run\n"));

    // Quotes, an ampersand and angle brackets must survive being escaped into the report and
    // parsed back out of it.
    const juce::String comparison = R"(expected a < b && "c" > 'd')";
    RecordingRunner runner ({ "--test-thread-count=2", "--test-junit-path=" + report.getFullPathName() });
    // The log is already emptied by the constructor, before any test is queued.
    EXPECT_EQ (log.getSize(), 0);

    // The last argument chooses the immediate form, which runs inside queueTest; the three tests
    // after it are posted to the workers and may finish in any order.
    runner.queueTest ("Zeta", "immediate", [] {}, true);
    runner.queueTest ("alpha", "failing check", [comparison] { PluginTests::expect (false, comparison); }, false);
    runner.queueTest ("alpha", "throwing", [] { throw std::logic_error ("plain failure"); }, false);
    runner.queueTest ("alpha", "Passing", [] { PluginTests::expect (true, "never shown"); }, false);
    runner.setTestsQueued();
    ASSERT_TRUE (runner.waitForEnd());

    // One start and one outcome line per test, every line with its 13-character prefix.
    const auto lines = linesOf (log);
    for (const auto& title : { "Zeta :: immediate", "alpha :: failing check", "alpha :: throwing", "alpha :: Passing" })
    {
        int starts = 0, outcomes = 0;
        for (const auto& line : lines)
        {
            starts += line.startsWith ("TEST START   [thread=0x") && line.endsWith ("] " + juce::String (title));
            // The condition covers both prefixes, then contains adds 0 or 1. An outcome line goes
            // on after the title with " (", which keeps a title from matching a longer one that
            // merely begins with it.
            outcomes += line.startsWith ("TEST PASS    [thread=0x") || line.startsWith ("TEST FAIL    [thread=0x")
                            ? (int) line.contains ("] " + juce::String (title) + " (") : 0;
        }
        EXPECT_EQ (starts, 1) << title;
        EXPECT_EQ (outcomes, 1) << title;
    }
    // Four starts, four outcomes, the report's path and the summary: 4 + 4 + 2 = 10.
    EXPECT_EQ (lines.size(), 10);
    EXPECT_FALSE (log.loadFileAsString().contains ("earlier run"));
    EXPECT_FALSE (log.loadFileAsString().contains ("expected a")); // messages stay out of the log
    EXPECT_EQ (lines[lines.size() - 2], "TEST JUNIT   " + report.getFullPathName());
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("TEST SUMMARY tests=4 failures=2 time=")) << lines[lines.size() - 1];

    // Suites and cases in byte order (capitals first), ids counted across suites.
    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "ZOV Solvaran DJ v1.3.6");
    EXPECT_EQ (xml->getIntAttribute ("tests"), 4);
    // A failed expect and an exception thrown by the test body count alike.
    EXPECT_EQ (xml->getIntAttribute ("failures"), 2);

    juce::StringArray order, failures;
    for (auto* suite : xml->getChildIterator())
        for (auto* testCase : suite->getChildIterator())
        {
            order.add (testCase->getStringAttribute ("id") + " " + testCase->getStringAttribute ("classname") + " / "
                       + testCase->getStringAttribute ("name"));
            if (auto* failure = testCase->getChildByName ("failure"))
            {
                EXPECT_EQ (failure->getStringAttribute ("message"), "Test Failed");
                EXPECT_EQ (failure->getStringAttribute ("type"), "ERROR");
                // The parser has undone the escaping here, so the text can be compared with the
                // original message.
                failures.add (failure->getAllSubText());
            }
        }

    EXPECT_EQ (order, juce::StringArray ({ "0 ZOV Solvaran DJ v1.3.6 :: Zeta / immediate",
                                           "1 ZOV Solvaran DJ v1.3.6 :: alpha / Passing",
                                           "2 ZOV Solvaran DJ v1.3.6 :: alpha / failing check",
                                           "3 ZOV Solvaran DJ v1.3.6 :: alpha / throwing" }));
    EXPECT_EQ (failures, juce::StringArray (comparison, "plain failure"));
    EXPECT_EQ (runner.endings, 1);
}

TEST (SelfTestRunner, TheRunEndsWithTheLastTestOrWithTheEndOfQueueing)
{
    TempFolder folder;

    // Every test finished before queueing ends (an immediate one has, once its queueTest has
    // returned): the queueing thread ends the run.
    {
        RecordingRunner runner ({ "--test-junit-path=" + folder.file ("a.xml").getFullPathName() });
        runner.queueTest ("S", "immediate", [] {}, true);
        EXPECT_EQ (runner.finishedTests, 1);
        // All queued tests are done, yet the run stays open, because more could still be queued
        // until setTestsQueued is called.
        EXPECT_EQ (runner.endings, 0);
        runner.setTestsQueued();
        EXPECT_EQ (runner.endings, 1);
        EXPECT_EQ (runner.endingThread, std::this_thread::get_id());
    }

    // A test still running when queueing ends: the worker that finishes it ends the run.
    {
        std::promise<void> gate;
        // A shared future can be copied into the lambda, which a plain std::future cannot.
        auto opened = gate.get_future().share();
        RecordingRunner runner ({ "--test-thread-count=2", "--test-junit-path=" + folder.file ("b.xml").getFullPathName() });
        runner.queueTest ("S", "held", [opened] { opened.wait(); }, false);
        runner.setTestsQueued();
        // No race here: the held test cannot finish before the gate opens below. It also shows
        // that setTestsQueued returns without waiting for running tests, or this thread would
        // never reach set_value.
        EXPECT_EQ (runner.endings, 0);
        gate.set_value();
        ASSERT_TRUE (runner.waitForEnd());
        EXPECT_NE (runner.endingThread, std::this_thread::get_id());
        EXPECT_EQ (runner.endings, 1);
    }

    // Nothing queued: the report holds no suite and the run counts nothing.
    {
        const auto report = folder.file ("empty.xml");
        RecordingRunner runner ({ "--test-junit-path=" + report.getFullPathName() });
        runner.setTestsQueued();
        // No waitForEnd is needed, since with nothing left to run setTestsQueued ends the run on
        // this thread before it returns.
        EXPECT_EQ (report.loadFileAsString(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<testsuites id=\"ZOV Solvaran DJ v1.3.6\" name=\"ZOV Solvaran DJ v1.3.6\" tests=\"0\" failures=\"0\" time=\"0.000\">\n"
                   "</testsuites>\n");
        EXPECT_EQ (linesOf (folder.file ("empty.xml.log"))[1], "TEST SUMMARY tests=0 failures=0 time=0.000s");
    }
}

TEST (SelfTestRunner, TheFilterSearchesTestNamesOnlyAndNeverSkipsTheImmediateForm)
{
    TempFolder folder;
    RecordingRunner runner ({ "--test-substr=queue", "--test-junit-path=" + folder.file ("run.xml").getFullPathName() });
    runner.queueTest ("Scanner", "SQLite test", [] {}, true);
    runner.queueTest ("Scanner", "live queue", [] {}, false);
    runner.queueTest ("Scanner", "Queue in capitals", [] {}, false);
    runner.queueTest ("queue suite", "other", [] {}, false);
    runner.setTestsQueued();
    ASSERT_TRUE (runner.waitForEnd());
    // "Queue in capitals" is dropped because the search is case-sensitive, and "other" because
    // only its suite name holds the word. "SQLite test" does not match either but is immediate.
    EXPECT_EQ (runner.registered, juce::StringArray ({ "Scanner :: SQLite test", "Scanner :: live queue" }));
}

TEST (SelfTestRunner, ReportTextsFollowTheirFormats)
{
    // Milliseconds become seconds with three decimals, padded with zeros and never turned into
    // minutes or hours: 7 gives "0.007".
    for (const auto& [ms, text] : { std::pair<juce::int64, const char*> { 0, "0.000" }, { 7, "0.007" }, { 999, "0.999" },
                                    { 1000, "1.000" }, { 1234, "1.234" }, { 86400000, "86400.000" } })
        EXPECT_EQ (PluginTests::secondsText (ms), text) << ms;

    for (const auto& [text, escaped] : { std::pair<const char*, const char*> { "a\"b&c'd<e>f\tg \xc3\xa9", "a&quot;b&amp;c&apos;d&lt;e&gt;f\tg \xc3\xa9" },
                                         // Control characters XML cannot hold become U+FFFD; tab, line feed and return stay.
                                         { "zz\x01\x1b[31m\x7f\r\n", "zz\xef\xbf\xbd\xef\xbf\xbd[31m\x7f\r\n" } })
        EXPECT_EQ (PluginTests::xmlEscape (juce::String::fromUTF8 (text)), juce::String::fromUTF8 (escaped)) << text;

    // Two results for one name: one case, the later result.
    std::map<std::string, std::map<std::string, PluginTests::Result>> results;
    // A result is whether it passed, its milliseconds and its failure text. The second assignment
    // replaces the first, so its 5 ms and its failure must not reach the totals.
    results["S"]["t"] = { false, 5, "first" };
    results["S"]["t"] = { true, 1234, {} };
    results["R"]["u"] = { false, 7, "x < y" };
    // The total is 1234 + 7 = 1241 ms, hence "1.241". The maps sort R before S although S was
    // added first, and the case id runs on to 1 in the second suite.
    EXPECT_EQ (PluginTests::junitDocument (results),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"ZOV Solvaran DJ v1.3.6\" name=\"ZOV Solvaran DJ v1.3.6\" tests=\"2\" failures=\"1\" time=\"1.241\">\n"
               "  <testsuite id=\"0\" name=\"ZOV Solvaran DJ v1.3.6 :: R\" tests=\"1\" failures=\"1\" time=\"0.007\">\n"
               "    <testcase id=\"0\" classname=\"ZOV Solvaran DJ v1.3.6 :: R\" name=\"u\" time=\"0.007\">\n"
               "      <failure message=\"Test Failed\" type=\"ERROR\">x &lt; y</failure>\n"
               "    </testcase>\n"
               "  </testsuite>\n"
               "  <testsuite id=\"1\" name=\"ZOV Solvaran DJ v1.3.6 :: S\" tests=\"1\" failures=\"0\" time=\"1.234\">\n"
               "    <testcase id=\"1\" classname=\"ZOV Solvaran DJ v1.3.6 :: S\" name=\"t\" time=\"1.234\">\n"
               "    </testcase>\n"
               "  </testsuite>\n"
               "</testsuites>\n");
}

TEST (SelfTestRunner, EachTestStartPreparesTheCrashTextsOfItsThread)
{
    TempFolder folder;

    for (const bool withReport : { false, true })
    {
        SCOPED_TRACE (withReport ? "with a report" : "without a report");
        RecordingRunner runner ({ withReport ? "--test-junit-path=" + folder.file ("run.xml").getFullPathName()
                                             : juce::String ("--test-thread-count=1") });
        // Called directly, without queueing, so the texts belong to this thread and can be read
        // here. They are made ready at the start because a signal handler cannot safely allocate
        // memory to build them.
        runner.testStarted ("Suite", "name & more", 0);
        const auto& current = PluginTests::getCurrentTest();
        EXPECT_TRUE (current.active);
        EXPECT_EQ (juce::String (current.crashLine, current.crashLineLength),
                   "TEST CRASH   " + PluginTests::threadText() + " Suite :: name & more\n");
        // The line keeps the ampersand as it is, while the report document holds it escaped.
        // Without a report path this text stays empty.
        EXPECT_EQ (juce::String::fromUTF8 (current.crashReport, (int) current.crashReportLength),
                   withReport ? PluginTests::crashReportDocument ("Suite", "name & more") : juce::String());

        // A title too long for the line buffer loses its end, line feed included.
        const auto longName = juce::String::repeatedString ("n", 1030);
        runner.testStarted ("Suite", longName, 1);
        // The prefix and 1030 letters overflow the buffer, so the length stops one short of its
        // size.
        EXPECT_EQ (current.crashLineLength, PluginTests::crashLineSize - 1);
        EXPECT_NE (current.crashLine[current.crashLineLength - 1], '\n');

        PluginTests::clearCurrentTest();
        EXPECT_FALSE (current.active);
        // Both lengths are unsigned, so a zero sum shows that line and report were both cleared
        // and no finished test can be blamed for a later crash.
        EXPECT_EQ (current.crashLineLength + current.crashReportLength, 0u);
    }

    EXPECT_TRUE (PluginTests::crashReportDocument ("S", "a<b").contains (
        "<failure message=\"Crash\" type=\"CRASH\">Crash while running S :: a&lt;b</failure>"));
}

TEST (SelfTestRunner, TheNewestRunnerReceivesCrashReportsUntilItIsGone)
{
    // Held by pointer so that it can be destroyed before the newer runner, the reverse of what
    // scopes would do.
    auto first = std::make_unique<PluginTests> (juce::ArgumentList ("app", juce::StringArray()));
    EXPECT_EQ (PluginTests::crashTarget.load(), &first->getOutputState());
    EXPECT_TRUE (first->getOutputState().handlerInstalled);

    {
        const PluginTests second (juce::ArgumentList ("app", juce::StringArray()));
        EXPECT_EQ (PluginTests::crashTarget.load(), &second.getOutputState());

        // The older runner going first leaves the newer one the target.
        first.reset();
        // A runner's destructor may clear the target only while it still points to that runner's
        // own state; clearing it regardless would leave the second runner without crash reports.
        EXPECT_EQ (PluginTests::crashTarget.load(), &second.getOutputState());
    }

    // The target points into a runner, so the last one to go has to reset it or it would dangle.
    EXPECT_EQ (PluginTests::crashTarget.load(), nullptr);
}
