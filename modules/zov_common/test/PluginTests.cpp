#include "PluginTests.h"
#include "../utilities/PluginCommandLineOutput.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

std::atomic<PluginTests::OutputState*> PluginTests::crashTarget { nullptr };

namespace
{
    // Zero-initialised and trivially constructed, so reaching it from the signal handler runs no
    // constructor and allocates nothing.
    thread_local PluginTests::CurrentTest currentTest;

    std::atomic<int> stopSignal { 0 };

    static_assert (std::atomic<PluginTests::OutputState*>::is_always_lock_free);
    static_assert (std::atomic<int>::is_always_lock_free);

    /** Copies a text into a fixed buffer, cut to size - 1 bytes and NUL-terminated; the copied
        length. */
    size_t copyCut (const juce::String& text, char* buffer, size_t size)
    {
        const auto* bytes = text.toRawUTF8();
        const auto length = std::min (std::strlen (bytes), size - 1);
        std::memcpy (buffer, bytes, length);
        buffer[length] = 0;
        return length;
    }

    void crashSignalEntry (int signalNumber, siginfo_t*, void*)
    {
        PluginTests::handleCrashSignal (signalNumber);
    }

    struct Totals
    {
        int tests = 0, failures = 0, cutShort = 0;
        juce::int64 elapsedMs = 0;

        void add (const PluginTests::Result& result)
        {
            ++tests;
            failures += result.passed || result.cutShort ? 0 : 1;
            cutShort += result.cutShort ? 1 : 0;
            elapsedMs += result.elapsedMs;
        }

        /** The JUnit "errors" count, written only when a test was cut short. */
        juce::String errorsAttribute() const
        {
            return cutShort > 0 ? " errors=\"" + juce::String (cutShort) + "\"" : juce::String();
        }
    };

    using ResultTable = std::map<std::string, std::map<std::string, PluginTests::Result>>;

    Totals totalsOf (const ResultTable& results)
    {
        Totals totals;

        for (const auto& [suite, cases] : results)
            for (const auto& [name, result] : cases)
                totals.add (result);

        return totals;
    }

    /** The type bits of what is at the path (relative paths in the working folder; a link
        followed or not), 0 when nothing is there. */
    mode_t fileTypeOf (const juce::String& path, bool followLink)
    {
        if (path.isEmpty())
            return 0;

        struct stat info {};
        const auto name = juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
        const auto found = followLink ? ::stat (name.toRawUTF8(), &info) : ::lstat (name.toRawUTF8(), &info);
        return found == 0 ? (info.st_mode & S_IFMT) : 0;
    }

    bool isDeviceOrPipe (mode_t type)
    {
        return S_ISCHR (type) || S_ISBLK (type) || S_ISFIFO (type) || S_ISSOCK (type);
    }
}

//==============================================================================
PluginTests::PluginTests() : PluginTests (juce::ArgumentList ({}, juce::JUCEApplicationBase::getCommandLineParameterArray()))
{
}

PluginTests::PluginTests (const juce::ArgumentList& arguments)
{
    readOptions (arguments);

    outputState = std::make_unique<OutputState>();
    crashTarget.store (outputState.get());

    pool = std::make_unique<boost::asio::thread_pool> ((std::size_t) threadCount);

    copyCut (junitPath, outputState->junitPath, pathBufferSize);

    // The log starts empty; a file that cannot be made is no reason to stop the run, but the
    // user who looks for it beside the report is told where its lines went. Nor is it written
    // into a pipe or a socket already there under its name: every test's thread writes it a line
    // at a time, and a pipe whose reader takes nothing would hold them all for good. A disk's
    // block device is no log either. A character device takes the lines (a link to /dev/null
    // is how a user asks for no log).
    const auto logType = fileTypeOf (logPath, true);
    const auto logRefused = S_ISFIFO (logType) || S_ISSOCK (logType) || S_ISBLK (logType);

    if (! logRefused)
        copyCut (logPath, outputState->logPath, pathBufferSize);

    clearCurrentTest();

    if (logRefused)
    {
        tellWhereTheLogGoes ("The test log " + logPath + " is not a file, so it is not written");
    }
    else if (logPath.isNotEmpty())
    {
        if (auto* file = std::fopen (logPath.toRawUTF8(), "w"))
        {
            std::fclose (file);
        }
        else
        {
            const juce::String reason (std::strerror (errno));
            tellWhereTheLogGoes ("The test log " + logPath + " cannot be written (" + reason + ")");
        }
    }
    else if (junitPath.isNotEmpty())
    {
        tellWhereTheLogGoes ("The JUnit report " + junitPath + " is not a file, so no test log is made beside it");
    }

    installCrashHandler (*outputState);
}

PluginTests::~PluginTests()
{
    pool->stop();
    pool->join();
    pool.reset();
    clearCurrentTestRunner (*this);
}

void clearCurrentTestRunner (PluginTests& runner)
{
    auto* state = runner.outputState.get();
    PluginTests::crashTarget.compare_exchange_strong (state, nullptr);
}

void PluginTests::readOptions (const juce::ArgumentList& arguments)
{
    // ArgumentList matches "--name" and "--name=value"; a value is only what follows the "=".
    threadCount = defaultThreadCount (juce::SystemStats::getNumPhysicalCpus());

    if (arguments.containsOption ("--test-substr"))
        testFilter = arguments.getValueForOption ("--test-substr");

    if (arguments.containsOption ("--test-thread-count"))
        // A count below 1 would give a pool that never runs a test (or none at all).
        threadCount = std::max (1, arguments.getValueForOption ("--test-thread-count").getIntValue());

    autoClose = arguments.containsOption ("--test-auto-close");

    if (arguments.containsOption ("--test-junit-path"))
        junitPath = arguments.getValueForOption ("--test-junit-path");

    // Not beside a report path that is itself a device or a pipe ("/dev/full", a FIFO): the name
    // would make a stray file in /dev or wherever the pipe lives. (A link the user made to one
    // keeps the log beside the link, in the user's own folder.)
    logPath = junitPath.isNotEmpty() && ! isDeviceOrPipe (fileTypeOf (junitPath, false)) ? junitPath + ".log" : juce::String();

    if (arguments.containsOption ("--test-mix-library-size"))
        mixLibrarySize = std::max (1, arguments.getValueForOption ("--test-mix-library-size").getIntValue());
}

int PluginTests::defaultThreadCount (int physicalCores) noexcept
{
    return physicalCores < 2 ? 1 : physicalCores / 2;
}

void PluginTests::waitForQueuedTests()
{
    // The message loop has stopped by now: what fails from here on is cut short.
    waitingOnTheWayOut = true;
    cutShortTheRestOfTheRun();
    pool->join();

    // Every queued test has run now, so a run whose queueing was complete has ended with its
    // report and exit code. One that queued tests but never got that far has no summary to go by
    // and must not end as a success.
    std::lock_guard<std::mutex> lock (mutex);

    if (runEnded || nextSerial == 0)
        return;

    tell (unfinishedRunMessage);

    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (1);
}

void PluginTests::cutShortTheRestOfTheRun()
{
    std::unique_lock<std::mutex> lock (mutex);

    // A run that has ended, or whose queueing never completed, has nothing to cut short here.
    if (runEnded || ! testsQueued || pendingTests.empty())
        return;

    // The user asked to quit before the run was over (a second close, Ctrl+C): the tests not
    // started yet never will be, and those running get a moment to end before the process goes.
    notStartingAnyMore = true;
    pool->stop();

    for (auto serial = pendingTests.begin(); serial != pendingTests.end();)
    {
        if (startedTests.count (*serial) != 0)
        {
            ++serial;
            continue;
        }

        const auto& names = testNames[*serial];
        recordCutShort (names.first, names.second, notStartedText);
        serial = pendingTests.erase (serial);
    }

    testEnded.wait_for (lock, std::chrono::milliseconds (quitGraceMs), [this] { return pendingTests.empty(); });

    if (pendingTests.empty())
    {
        // The last running test has ended the run, unless no test was running at all.
        if (! runEnded)
        {
            runEnded = true;
            allTestsFinished();
        }

        return;
    }

    // Tests still running hold objects the process is about to destroy: they are reported as cut
    // short and the process ends now, with the runner lock still held so that none of them reports
    // anything after the summary. Nothing else can be waited for safely.
    for (const auto serial : pendingTests)
        recordCutShort (testNames[serial].first, testNames[serial].second, stillRunningText);

    pendingTests.clear();
    runEnded = true;
    allTestsFinished();
    std::fflush (nullptr);
    std::quick_exit (1);
}

void PluginTests::recordCutShort (const juce::String& suite, const juce::String& name, const juce::String& why)
{
    results[suite.toStdString()][name.toStdString()] = Result { false, 0, why, true };
    logLine ("TEST CUT     " + threadText() + " " + testTitle (suite, name) + " (" + secondsText (0) + "s)\n");
}

//==============================================================================
int PluginTests::registerTest (juce::String, juce::String)
{
    return -1;
}

void PluginTests::queueTestFunction (juce::String suite, juce::String name, std::function<void()> test, bool runNow)
{
    if (! runNow && testFilter.isNotEmpty() && ! name.contains (testFilter))
        return;

    const auto id = registerTest (suite, name);
    Task task { std::move (suite), std::move (name), id, 0, std::move (test) };

    {
        std::lock_guard<std::mutex> lock (mutex);
        task.serial = nextSerial++;
        pendingTests.insert (task.serial);
        testNames[task.serial] = { task.suite, task.name };

        if (! runNow)
        {
            ++matchedTests;
            // Posting never runs the task inline, also when the caller is a worker.
            boost::asio::post (*pool, [this, task] { runTask (task); });
            return;
        }
    }

    runTask (task);
}

void PluginTests::runTask (const Task& task)
{
    {
        std::lock_guard<std::mutex> lock (mutex);

        // Reported already as never started: the application quit before this worker took it.
        if (notStartingAnyMore)
            return;

        startedTests.insert (task.serial);
    }

    testStarted (task.suite, task.name, task.id);

    const auto start = (juce::int64) juce::Time::getMillisecondCounter();
    bool passed = true;
    juce::String message;

    try
    {
        task.test();
    }
    catch (const std::exception& failure)
    {
        passed = false;
        message = juce::String::fromUTF8 (failure.what());
    }

    const auto elapsed = (juce::int64) juce::Time::getMillisecondCounter() - start;
    testFinished (task.suite, task.name, task.id, passed, elapsed, message);
    clearCurrentTest();

    std::unique_lock<std::mutex> lock (mutex);
    pendingTests.erase (task.serial);
    testEnded.notify_all();
    endRunIfDone (lock);
}

void PluginTests::setTestsQueued()
{
    std::unique_lock<std::mutex> lock (mutex);
    testsQueued = true;
    endRunIfDone (lock);
}

void PluginTests::endRunIfDone (std::unique_lock<std::mutex>& lock)
{
    if (! testsQueued || ! pendingTests.empty())
        return;

    runEnded = true;
    allTestsFinished();

    if (! autoClose)
        return;

    lock.unlock();

    // Posted rather than waited for: the message thread may at this moment be waiting for the
    // pool in a destructor, and a worker waiting for it would then never return.
    if (juce::MessageManager::existsAndIsCurrentThread())
        juce::JUCEApplicationBase::quit();
    else
        juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
}

bool PluginTests::finishBeforeQuitting()
{
    std::lock_guard<std::mutex> lock (mutex);

    if (runEnded || ! testsQueued || finishingBeforeQuit)
        return false;

    finishingBeforeQuit = true;
    autoClose = true;
    return true;
}

bool PluginTests::isQuitting() const noexcept
{
    if (waitingOnTheWayOut)
        return true;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->hasStopMessageBeenSent();
}

void PluginTests::noteStopSignal (int signalNumber) noexcept
{
    stopSignal.store (signalNumber);
}

int PluginTests::stopSignalNoted() noexcept
{
    return stopSignal.load();
}

bool PluginTests::outputGivesUp() const noexcept
{
    return stopSignalNoted() != 0 || isQuitting();
}

PluginTests::Result PluginTests::resultOf (const juce::String& suite, const juce::String& name)
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto cases = results.find (suite.toStdString());

    if (cases == results.end())
        return {};

    const auto found = cases->second.find (name.toStdString());
    return found != cases->second.end() ? found->second : Result {};
}

void PluginTests::expect (bool condition, const juce::String& message)
{
    if (! condition)
        throw std::runtime_error (message.toStdString());
}

//==============================================================================
void PluginTests::testStarted (const juce::String& suite, const juce::String& name, int)
{
    const auto thread = threadText();
    const auto title = testTitle (suite, name);
    logLine ("TEST START   " + thread + " " + title + "\n");

    setCurrentTest ("TEST CRASH   " + thread + " " + title + "\n",
                    junitPath.isNotEmpty() ? crashReportDocument (suite, name) : juce::String());
}

void PluginTests::testFinished (const juce::String& suite, const juce::String& name, int, bool passed,
                                juce::int64 elapsedMs, const juce::String& message)
{
    // Once the application is quitting the message thread answers no more, so a failure then says
    // nothing sure about the product.
    const bool cutShort = ! passed && isQuitting();

    const auto line = juce::String ("TEST ") + (passed ? "PASS    " : cutShort ? "CUT     " : "FAIL    ") + threadText() + " "
                    + testTitle (suite, name) + " (" + secondsText (elapsedMs) + "s)\n";

    std::unique_lock<std::mutex> lock (mutex);
    results[suite.toStdString()][name.toStdString()] = Result { passed, elapsedMs, message, cutShort };

    // The line is written without the runner lock, which the window takes to show its rows: a
    // line waiting for room on standard output must not freeze the window, nor keep it from
    // quitting. The log lock, taken before the runner lock is let go, still puts the line before
    // any summary.
    const std::lock_guard<std::mutex> logLock (outputState->logMutex);
    lock.unlock();
    writeLogLine (line);
}

void PluginTests::allTestsFinished()
{
    // A filter that matched no test ran only the checks that always run: it tested nothing asked
    // for, so it must not pass, and the report says so to whoever reads the report alone.
    const bool nothingMatched = testFilter.isNotEmpty() && matchedTests == 0;

    if (nothingMatched)
        results[noTestMatchedSuite][("--test-substr=" + testFilter).toStdString()] =
            Result { false, 0, noTestMatchedMessage (testFilter).fromFirstOccurrenceOf ("] ", false, false).trimEnd(), false };

    const auto totals = totalsOf (results);
    const auto document = junitDocument (results);
    bool reportWritten = true;

    if (junitPath.isEmpty())
    {
        reportWritten = printToStdout (document);

        if (! reportWritten)
            tell ("[PluginTests] Failed to write JUnit XML: standard output\n");
    }
    else
    {
        // A file is replaced whole, so a reader never sees half a report; a device or a pipe
        // takes it as it comes, as the command-line modes' reports do.
        if (writeReport (document.toStdString()))
        {
            logLine ("TEST JUNIT   " + junitPath + "\n");
        }
        else
        {
            // The report is not where it was asked for: the run fails, whatever the tests did, so
            // that nothing reads an earlier report, or none, as this run's success.
            reportWritten = false;
            tell ("[PluginTests] Failed to write JUnit XML: " + junitPath + "\n");
            printToStdout (document);
        }
    }

    logLine ("TEST SUMMARY tests=" + juce::String (totals.tests) + " failures=" + juce::String (totals.failures)
             + (totals.cutShort > 0 ? " cut-short=" + juce::String (totals.cutShort) : juce::String())
             + " time=" + secondsText (totals.elapsedMs) + "s\n");

    if (totals.cutShort > 0)
    {
        juce::String lines (cutShortMessage);

        for (const auto& [suite, cases] : results)
            for (const auto& [name, result] : cases)
                if (result.cutShort)
                    lines << "[PluginTests]   "
                          << testTitle (juce::String::fromUTF8 (suite.c_str()), juce::String::fromUTF8 (name.c_str()))
                          << " (its last check: " << result.message << ")\n";

        tell (lines);
    }

    if (nothingMatched)
        tell (noTestMatchedMessage (testFilter));

    // A test cut short did not run to its end: the run proves nothing about it.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (totals.failures > 0 || totals.cutShort > 0 || ! reportWritten ? 1 : 0);
}

bool PluginTests::writeReport (const std::string& bytes)
{
    // A file is replaced whole. A pipe waits for its reader, and for room while its reader is
    // behind, until the user asks the run to stop or the application quits: a pipe nobody reads
    // must not hold a run that is over.
    PluginCommandLineOutput report;
    const auto stop = [this] { return outputGivesUp(); };
    return report.open (juce::File::getCurrentWorkingDirectory().getChildFile (junitPath), stop)
        && report.write (bytes.data(), bytes.size()) && report.commit();
}

void PluginTests::tellWhereTheLogGoes (const juce::String& why)
{
    tell ("[PluginTests] " + why + "; its lines go to standard output.\n");
}

juce::String PluginTests::noTestMatchedMessage (const juce::String& filter)
{
    return "[PluginTests] No self-test name contains \"" + filter
         + "\" (--test-substr looks at the test names, not at the suite names, and letter case counts); "
           "no test asked for ran, so the run fails.\n";
}

void PluginTests::logLine (const juce::String& line)
{
    const std::lock_guard<std::mutex> lock (outputState->logMutex);
    writeLogLine (line);
}

void PluginTests::writeLogLine (const juce::String& line)
{
    // Opened per line, so the crash handler can append to the same file by its path at any time.
    if (outputState->logPath[0] != 0)
    {
        if (auto* file = std::fopen (outputState->logPath, "a"))
        {
            std::fputs (line.toRawUTF8(), file);
            std::fclose (file);
            return;
        }
    }

    printLocked (line);
}

bool PluginTests::printToStdout (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (outputState->logMutex);
    return printLocked (text);
}

bool PluginTests::printLocked (const juce::String& text)
{
    // Standard output into a pipe whose reader takes nothing is waited for until the run is told
    // to stop. After that, once it has made a line wait in vain, the lines still to come are
    // dropped at once: a quit that reports every test it cut short must not wait for each.
    if (standardOutputGaveUp && outputGivesUp())
        return false;

    const auto* bytes = text.toRawUTF8();
    const auto end = writeToStandardStream (bytes, std::strlen (bytes), false, [this] { return outputGivesUp(); });
    standardOutputGaveUp = end == PluginWriteEnd::stopped;
    return end == PluginWriteEnd::whole;
}

void PluginTests::tell (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    writeToStandardStream (bytes, std::strlen (bytes), true, [this] { return outputGivesUp(); });
}

//==============================================================================
juce::String PluginTests::threadText()
{
    const auto hash = std::hash<std::thread::id>() (std::this_thread::get_id());
    char text[32];
    std::snprintf (text, sizeof (text), "%zx", (size_t) hash);
    return "[thread=0x" + juce::String (text) + "]";
}

juce::String PluginTests::testTitle (const juce::String& suite, const juce::String& name)
{
    return suite + " :: " + name;
}

juce::String PluginTests::xmlEscape (const juce::String& text)
{
    std::string escaped;
    const std::string bytes = text.toStdString();
    escaped.reserve (bytes.size());

    for (const char c : bytes)
    {
        switch (c)
        {
            case '"':  escaped += "&quot;"; break;
            case '&':  escaped += "&amp;";  break;
            case '\'': escaped += "&apos;"; break;
            case '<':  escaped += "&lt;";   break;
            case '>':  escaped += "&gt;";   break;
            case '\t': case '\n': case '\r':
                escaped += c;
                break;
            default:
                // XML has no way to write the other control characters, not even as references:
                // a report holding one is refused by every strict reader.
                if ((unsigned char) c < 0x20)
                    escaped += "\xef\xbf\xbd";   // U+FFFD
                else
                    escaped += c;

                break;
        }
    }

    return juce::String::fromUTF8 (escaped.data(), (int) escaped.size());
}

juce::String PluginTests::secondsText (juce::int64 milliseconds)
{
    char text[48];
    std::snprintf (text, sizeof (text), "%.3f", (double) milliseconds / 1000.0);
    return text;
}

juce::String PluginTests::productLabel()
{
    const auto identity = pluginProductIdentity();
    return identity.name + " v" + identity.version;
}

juce::String PluginTests::junitDocument (const std::map<std::string, std::map<std::string, Result>>& results)
{
    const auto totals = totalsOf (results);
    const auto product = xmlEscape (productLabel());
    juce::String document;
    document << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
             << "<testsuites id=\"" << product << "\" name=\"" << product << "\" tests=\"" << totals.tests
             << "\" failures=\"" << totals.failures << "\"" << totals.errorsAttribute() << " time=\""
             << secondsText (totals.elapsedMs) << "\">\n";

    int suiteId = 0, caseId = 0;

    for (const auto& [suite, cases] : results)
    {
        Totals suiteTotals;

        for (const auto& [name, result] : cases)
            suiteTotals.add (result);

        const auto suiteName = xmlEscape (productLabel() + " :: " + juce::String::fromUTF8 (suite.c_str()));
        document << "  <testsuite id=\"" << suiteId++ << "\" name=\"" << suiteName << "\" tests=\"" << suiteTotals.tests
                 << "\" failures=\"" << suiteTotals.failures << "\"" << suiteTotals.errorsAttribute() << " time=\""
                 << secondsText (suiteTotals.elapsedMs) << "\">\n";

        for (const auto& [name, result] : cases)
        {
            document << "    <testcase id=\"" << caseId++ << "\" classname=\"" << suiteName << "\" name=\""
                     << xmlEscape (juce::String::fromUTF8 (name.c_str())) << "\" time=\"" << secondsText (result.elapsedMs)
                     << "\">\n";

            if (result.cutShort)
                document << "      <error message=\"Cut short\" type=\"CUT_SHORT\">"
                         << xmlEscape ("The application was asked to quit before the test ran to its end; its last check: " + result.message)
                         << "</error>\n";
            else if (! result.passed)
                document << "      <failure message=\"Test Failed\" type=\"ERROR\">" << xmlEscape (result.message)
                         << "</failure>\n";

            document << "    </testcase>\n";
        }

        document << "  </testsuite>\n";
    }

    document << "</testsuites>\n";
    return document;
}

juce::String PluginTests::crashReportDocument (const juce::String& suite, const juce::String& name)
{
    const auto product = xmlEscape (productLabel());
    const auto suiteName = xmlEscape (productLabel() + " :: " + suite);
    juce::String document;
    document << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
             << "<testsuites id=\"" << product << "\" name=\"" << product << "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
             << "  <testsuite id=\"0\" name=\"" << suiteName << "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
             << "    <testcase id=\"0\" classname=\"" << suiteName << "\" name=\"" << xmlEscape (name) << "\" time=\"0.000\">\n"
             << "      <failure message=\"Crash\" type=\"CRASH\">"
             << xmlEscape ("Crash while running " + testTitle (suite, name)) << "</failure>\n"
             << "    </testcase>\n"
             << "  </testsuite>\n"
             << "</testsuites>\n";
    return document;
}

void PluginTests::setCurrentTest (const juce::String& crashLine, const juce::String& crashReport)
{
    auto& current = currentTest;
    current.active = false;
    current.crashLineLength = copyCut (crashLine, current.crashLine, crashLineSize);
    current.crashReportLength = copyCut (crashReport, current.crashReport, crashReportSize);
    current.active = true;
}

void PluginTests::clearCurrentTest()
{
    auto& current = currentTest;
    current.active = false;
    current.crashLineLength = 0;
    current.crashReportLength = 0;
    current.crashLine[0] = 0;
    current.crashReport[0] = 0;
}

const PluginTests::CurrentTest& PluginTests::getCurrentTest() noexcept
{
    return currentTest;
}

//==============================================================================
void PluginTests::installCrashHandler (OutputState& state)
{
    if (state.handlerInstalled.exchange (true))
        return;

    struct sigaction action {};
    action.sa_sigaction = crashSignalEntry;
    action.sa_flags = SA_RESETHAND | SA_SIGINFO;
    sigemptyset (&action.sa_mask);

    for (const int signalNumber : { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV })
        sigaction (signalNumber, &action, nullptr);
}

void PluginTests::handleCrashSignal (int signalNumber)
{
    if (auto* state = crashTarget.load())
        if (state->handlingCrash.exchange (1) == 0)
            writeCrashReport (*state);

    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset (&action.sa_mask);
    sigaction (signalNumber, &action, nullptr);
    raise (signalNumber);
}

void PluginTests::writeCrashReport (OutputState& state)
{
    const auto& current = currentTest;
    const bool attributed = current.active && current.crashLineLength > 0;
    const char* line = attributed ? current.crashLine : unattributedCrashLine;
    const size_t lineLength = attributed ? current.crashLineLength : std::strlen (unattributedCrashLine);

    if (state.logPath[0] != 0)
        appendToLog (state, line, lineLength);
    else
        writeStdout (line, lineLength);

    if (current.active && current.crashReportLength > 0 && state.junitPath[0] != 0)
        replaceFile (state.junitPath, current.crashReport, current.crashReportLength);
}

namespace
{
    // A crash report must not hold the process from ending by its signal: a pipe whose reader
    // takes nothing while it is full, a terminal paused by Ctrl+S, would keep the crashing thread
    // in its write for good. A descriptor that has no room now is not written. Only
    // async-signal-safe calls.
    bool writeIfThereIsRoom (int descriptor, const char* bytes, size_t count)
    {
        pollfd wanted { descriptor, POLLOUT, 0 };

        if (::poll (&wanted, 1, 0) != 1 || (wanted.revents & POLLOUT) == 0)
            return false;

        return ::write (descriptor, bytes, count) >= 0;
    }

    // Opens a crash report's file from the crash handler. A FIFO that nobody reads would block the
    // open, and one whose reader takes nothing while it is full the write, and with it the crashing
    // thread for good: the process would never end by its signal. Opened without waiting, such a
    // FIFO fails at once (ENXIO), and a full one takes nothing (EAGAIN); a report that does not fit
    // is dropped. Regular files are written as ever. Only async-signal-safe calls.
    int openWithoutWaiting (const char* path, int flags)
    {
        return ::open (path, flags | O_NONBLOCK, 0644);
    }
}

void PluginTests::writeStdout (const char* bytes, size_t count)
{
    if (bytes == nullptr || count == 0)
        return;

    // A standard output closed at start only holds its number on /dev/null: the line would be
    // lost there without an error.
    if (wasClosedAtStart (STDOUT_FILENO) || ! writeIfThereIsRoom (STDOUT_FILENO, bytes, count))
        if (! wasClosedAtStart (STDERR_FILENO))
            (void) writeIfThereIsRoom (STDERR_FILENO, bytes, count);
}

void PluginTests::appendToLog (OutputState& state, const char* bytes, size_t count)
{
    if (bytes == nullptr || count == 0 || state.logPath[0] == 0)
        return;

    const int file = openWithoutWaiting (state.logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC);

    if (file < 0)
        return;

    (void) ::write (file, bytes, count);
    ::close (file);
}

void PluginTests::replaceFile (const char* path, const char* bytes, size_t count)
{
    if (path == nullptr || path[0] == 0 || bytes == nullptr || count == 0)
        return;

    const int file = openWithoutWaiting (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);

    if (file < 0)
        return;

    (void) ::write (file, bytes, count);
    ::close (file);
}
