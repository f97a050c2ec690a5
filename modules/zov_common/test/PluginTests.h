#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace boost { namespace asio { class thread_pool; } }

/**
    The runner of the built-in self-tests ("--unit-tests"): reads its options from the command
    line, runs every queued test as a task on a pool of worker threads, reports each test through
    virtual hooks, writes the test log and the JUnit XML report, and sets the exit code.

    Options (values only as option=value; a value given as the next argument is not taken):
      --test-substr=<text>        only tests whose name contains the text (case-sensitive; the
                                  suite name is not searched; the immediate form is never filtered)
      --test-thread-count=<n>     workers; without it half the physical cores, at least 1.
                                  A count below 1 is raised to 1.
      --test-auto-close           quit the application once the run is over
      --test-junit-path=<file>    the JUnit report; the log goes to <file>.log. Without it both
                                  go to standard output, and so does the log when the report's
                                  path is itself a device or a pipe (no log is made beside
                                  those), when <file>.log is a pipe, a socket or a block device
                                  already there, or when the log file cannot be made (each said
                                  on standard error). A character device there (a link to
                                  /dev/null) takes the log.
      --test-mix-library-size=<n> the product may queue its optional planner benchmark over n
                                  tracks; a value below 1 (or no number) gives 1.

    Calling order of one run: construction; any number of queueTest calls, all from one thread
    (the message thread in the application); one setTestsQueued; then, for every queued test,
    registerTest while it is queued, and testStarted and testFinished on the thread that runs it;
    after the last of them and after setTestsQueued, allTestsFinished exactly once.

    A test body takes no argument and fails by throwing an exception derived from std::exception
    (normally through expect): its what() text is the failure message. Other tests run on.

    Crash handler: the constructor installs a handler for SIGABRT, SIGBUS, SIGFPE, SIGILL and
    SIGSEGV. A test that brings the process down still leaves its "TEST CRASH" line in the log
    and a one-test JUnit report naming it. Everything the handler writes is formatted in advance
    (the paths by the constructor, the line and the report by testStarted for the calling thread),
    so the handler only calls open, poll, write, close, sigaction and raise; it never waits for a
    pipe's reader or for room in a pipe (what does not fit now is dropped). The most recently built
    runner receives the crash reports; a destroyed runner no longer does.

    Threads and locks: testStarted and testFinished run on several workers at once. The runner lock
    guards the pending set, the queued flag and the results, and is held while allTestsFinished
    runs; the log lock (OutputState::logMutex) is always taken after it, never before. The runner
    calls registerTest, testStarted, testFinished and the bodies without holding its lock.

    Destruction stops the pool: tests not yet started are dropped, running ones finish. A derived
    class that must see every queued test to its end calls waitForQueuedTests() first.

    Quitting during the run: once the application has been asked to quit its message loop no
    longer answers, so a test that fails from then on may have failed for that reason alone. Such a
    test is reported as cut short, not as failed: a "TEST CUT" log line, an <error> element in the
    JUnit report, a line on standard error, and " cut-short=<n>" in the summary. The tests not yet
    started are dropped and reported as cut short the same way; those running get quitGraceMs to
    end, and any still running then is cut short too and the process ends at once (see
    waitForQueuedTests). finishBeforeQuitting lets a window that is closed during the run keep the
    message loop going until the run has ended instead.

    Output: the log's lines and the report on standard output or standard error wait while a pipe
    there is full, until the user asks the run to stop (noteStopSignal) or the application quits;
    after that, what finds no room is dropped and a report that did not arrive fails the run.

    Exit code: 1 when a test failed or was cut short, else 0; 1 when the run never ended, and 1
    when "--test-substr" matched no test (said on standard error): a run that tested nothing
    asked for does not pass.
*/
class PluginTests
{
public:
    static constexpr size_t pathBufferSize = 4096;
    static constexpr size_t crashLineSize = 1024;
    static constexpr size_t crashReportSize = 8192;

    /** What the crash handler reads: plain arrays, since nothing may be allocated there. */
    struct OutputState
    {
        char junitPath[pathBufferSize] {};  // empty: no report file
        char logPath[pathBufferSize] {};    // empty: no log file
        std::atomic<bool> handlerInstalled { false };
        std::mutex logMutex;
        std::atomic<int> handlingCrash { 0 }; // set by the first crash handled
    };

    /** The running test of one thread, as the crash handler finds it. */
    struct CurrentTest
    {
        bool active;
        char crashLine[crashLineSize];
        size_t crashLineLength;            // at most crashLineSize - 1
        char crashReport[crashReportSize];
        size_t crashReportLength;          // at most crashReportSize - 1; 0 without a JUnit path
    };

    struct Result
    {
        bool passed = false;
        juce::int64 elapsedMs = 0;
        juce::String message;              // empty for a passed test
        bool cutShort = false;             // failed after the application was asked to quit
    };

    /** Reads the options from the process's command line (the arguments after the program). */
    PluginTests();
    /** Reads the options from the given arguments instead. */
    explicit PluginTests (const juce::ArgumentList& arguments);
    virtual ~PluginTests();

    PluginTests (const PluginTests&) = delete;
    PluginTests& operator= (const PluginTests&) = delete;

    //==========================================================================
    /** Called once for each test as it is queued, on the queueing thread, without the runner lock.
        Returns the id passed to the test's testStarted and testFinished. Base: -1. */
    virtual int registerTest (juce::String suite, juce::String name);

    /** On the thread that runs the test, right before its body. Base: writes the start line and
        prepares the calling thread's crash line and report. */
    virtual void testStarted (const juce::String& suite, const juce::String& name, int id);

    /** On the same thread right after the body, without the runner lock. Base: takes the runner
        lock, stores the result (a later result for the same names replaces it) and writes the
        pass or fail line. */
    virtual void testFinished (const juce::String& suite, const juce::String& name, int id, bool passed,
                               juce::int64 elapsedMs, const juce::String& message);

    /** Once per run, with the runner lock held (it must not take it). Base: writes the JUnit report
        and the summary line, names the tests cut short on standard error, and sets the
        application's return value (1 when a test failed or was cut short). */
    virtual void allTestsFinished();

    /** The stored result of a finished test (a default Result when there is none). Takes the
        runner lock. */
    Result resultOf (const juce::String& suite, const juce::String& name);

    /** For a window closed during the run: when the run has not ended yet, the application is
        to quit once it has (as with --test-auto-close), so the tests keep the message thread
        they may need; true then. False when the run is over or this was asked before: the caller
        quits now. Message thread. */
    bool finishBeforeQuitting();

    /** True once the application has been asked to quit (or the runner is waiting for its last
        tests on the way out): a test failing from then on is cut short. Any thread. */
    bool isQuitting() const noexcept;

    /** Notes that the user asked the run to stop (Ctrl+C, SIGTERM): from then on no output of the
        run waits, neither for a pipe's reader nor for room in a pipe or on standard output. The
        application's handler of those signals calls it during a self-test run, as well as the
        framework's handler, whose quit reaches a message loop that such a wait may hold up.
        Async-signal-safe. */
    static void noteStopSignal (int signalNumber) noexcept;
    /** The signal noted by noteStopSignal, 0 while none. Any thread. */
    static int stopSignalNoted() noexcept;

    //==========================================================================
    /** Queues one test. Posted (runNow false): dropped unless its name contains the filter, else
        registered and posted to the pool; returns at once. Immediate (runNow true): never
        filtered; registered and run to its end on the calling thread before returning. */
    template <typename TestFunction>
    void queueTest (juce::String suite, juce::String name, TestFunction&& test, bool runNow)
    {
        queueTestFunction (std::move (suite), std::move (name),
                           std::function<void()> (std::forward<TestFunction> (test)), runNow);
    }

    /** Marks queueing complete; ends the run at once when nothing is pending. Called once, after
        the last queueTest; nothing may be queued afterwards. */
    void setTestsQueued();

    /** On standard error when the runner goes after tests were queued but before its run ended
        (its queueing never completed). */
    static constexpr const char* unfinishedRunMessage =
        "[PluginTests] The self-test run ended before every test was queued and run; the run counts as failed.\n";

    /** How long a quit during the run waits for the running tests before the process ends. */
    static constexpr int quitGraceMs = 1000;
    /** The last check of a test cut short before it started, or while it still ran at the end. */
    static constexpr const char* notStartedText = "none: the application quit before the test started";
    static constexpr const char* stillRunningText = "none yet: the test was still running when the application ended";

    /** Begins the lines on standard error that name the tests cut short by quitting. */
    static constexpr const char* cutShortMessage =
        "[PluginTests] The application was asked to quit (its window was closed, or it was interrupted) while these "
        "tests ran; they were cut short and count as not run to their end, not as failures:\n";

    /** On standard error when "--test-substr" matched no posted test (the run then exits with 1). */
    static juce::String noTestMatchedMessage (const juce::String& filter);
    /** The suite of the failed case by which the report of such a run says the same; the case is
        named "--test-substr=<filter>". */
    static constexpr const char* noTestMatchedSuite = "Test filter";

    /** Returns when the condition holds, else throws std::runtime_error carrying the message. */
    static void expect (bool condition, const juce::String& message);
    static void expectTrue (bool condition, const juce::String& message) { expect (condition, message); }

    //==========================================================================
    /** Writes one complete line (ending in "\n") to the log file, or to standard output when there
        is no log file or it cannot be opened. Lines of different threads never interleave. */
    void logLine (const juce::String& line);

    /** "[thread=0x<hash of the thread's id>]": tells threads apart within one run. */
    static juce::String threadText();
    /** suite + " :: " + name */
    static juce::String testTitle (const juce::String& suite, const juce::String& name);
    /** Escapes the five XML special characters; every other byte is kept. */
    static juce::String xmlEscape (const juce::String& text);
    /** Milliseconds as seconds with three decimals: 1234 gives "1.234". */
    static juce::String secondsText (juce::int64 milliseconds);

    /** The registered product's name and version, such as "<name> v1.3.6". */
    static juce::String productLabel();

    /** The whole JUnit document of a result table. */
    static juce::String junitDocument (const std::map<std::string, std::map<std::string, Result>>& results);
    /** The one-test document that marks a test as crashed. */
    static juce::String crashReportDocument (const juce::String& suite, const juce::String& name);

    /** Fills (or empties) the calling thread's current test for the crash handler; texts longer
        than their buffers are cut. */
    static void setCurrentTest (const juce::String& crashLine, const juce::String& crashReport);
    static void clearCurrentTest();
    /** The calling thread's current test. */
    static const CurrentTest& getCurrentTest() noexcept;

    //==========================================================================
    // The crash handler. Everything below is async-signal-safe.

    /** Installs the handler for the fatal signals, once per output state. */
    static void installCrashHandler (OutputState& state);
    /** The handler: the first crash writes its report; then the signal's default action. */
    static void handleCrashSignal (int signalNumber);
    /** Writes the calling thread's crash line (or the unattributed line) to the log, or to
        standard output without a log path, and its crash report over the JUnit file. */
    static void writeCrashReport (OutputState& state);
    /** Writes to standard output; when that fails, or it has no room at the moment (a full
        pipe), to standard error the same way. Never waits. Nothing for no bytes. */
    static void writeStdout (const char* bytes, size_t count);
    static void appendToLog (OutputState& state, const char* bytes, size_t count);
    static void replaceFile (const char* path, const char* bytes, size_t count);

    static constexpr const char* unattributedCrashLine = "TEST CRASH   [unattributed]\n";

    /** The output state that crash reports go to: that of the most recently built runner. */
    static std::atomic<OutputState*> crashTarget;

    friend void clearCurrentTestRunner (PluginTests& runner);

    //==========================================================================
    const juce::String& getTestFilter() const noexcept  { return testFilter; }
    int getThreadCount() const noexcept                 { return threadCount; }
    bool isAutoClose() const noexcept                   { return autoClose; }
    const juce::String& getJunitPath() const noexcept   { return junitPath; }
    const juce::String& getLogPath() const noexcept     { return logPath; }
    /** The library size of the optional planner benchmark; 0 when the run does not ask for it. */
    int getMixLibrarySize() const noexcept              { return mixLibrarySize; }
    const OutputState& getOutputState() const noexcept  { return *outputState; }

    /** The thread count used without "--test-thread-count" on a machine with that many cores. */
    static int defaultThreadCount (int physicalCores) noexcept;

protected:
    /** Ends the run as the owner goes away (the application is quitting); afterwards nothing more
        can be queued. A run whose queueing was complete and that has not ended yet drops its
        tests not started and waits at most quitGraceMs for the running ones (all cut short
        unless they pass); it has then ended and set the exit code by its results, or, when a
        test still runs, the process has ended with exit code 1 after the report. A run that
        queued tests but has not ended (never marked queued) waits for them, says so on standard
        error and sets the exit code to 1. Message thread. */
    void waitForQueuedTests();

    /** The runner lock: held by the runner while it posts, finishes a test or ends the run. */
    std::mutex mutex;

private:
    struct Task
    {
        juce::String suite, name;
        int id = -1;
        int serial = 0;
        std::function<void()> test;
    };

    /** On the way out of a run that has not ended (waitForQueuedTests): reports the tests not
        started as cut short, gives the running ones quitGraceMs to end, and when some still run,
        reports them as cut short too, ends the run and the process at once (exit code 1). */
    void cutShortTheRestOfTheRun();
    /** With the runner lock held. */
    void recordCutShort (const juce::String& suite, const juce::String& name, const juce::String& why);
    void queueTestFunction (juce::String suite, juce::String name, std::function<void()> test, bool runNow);
    void runTask (const Task& task);
    /** With the runner lock held (released when the run ends with a quit). */
    void endRunIfDone (std::unique_lock<std::mutex>& lock);
    void readOptions (const juce::ArgumentList& arguments);
    /** Writes the JUnit report to its target whole; a pipe is waited for until it has a reader
        and has taken the report, or until outputGivesUp. */
    bool writeReport (const std::string& bytes);
    /** True once the output of the run waits for nothing any more: a stop signal was noted or
        the application is quitting. */
    bool outputGivesUp() const noexcept;
    /** Says on standard error why the log is not a file beside the report. */
    void tellWhereTheLogGoes (const juce::String& why);
    /** logLine with the log lock held. */
    void writeLogLine (const juce::String& line);
    /** The text to standard output, whole or not at all as far as the run can tell: false when
        standard output did not take all of it. A pipe is waited for as long as outputGivesUp
        allows. printLocked with the log lock held, printToStdout takes it. */
    bool printToStdout (const juce::String& text);
    bool printLocked (const juce::String& text);
    /** The text to standard error, waited for as long as outputGivesUp allows. */
    void tell (const juce::String& text);

    std::unique_ptr<OutputState> outputState;
    std::unique_ptr<boost::asio::thread_pool> pool;
    std::set<int> pendingTests;   // serials of the tests queued and not yet finished
    std::set<int> startedTests;   // serials of the tests a worker has begun
    std::map<int, std::pair<juce::String, juce::String>> testNames; // serial: suite and name
    std::condition_variable testEnded;
    bool notStartingAnyMore = false;   // the quit dropped the tests not started
    int nextSerial = 0;
    int matchedTests = 0;              // posted tests that passed the filter
    bool testsQueued = false;
    bool runEnded = false;             // allTestsFinished has been called
    bool finishingBeforeQuit = false;  // finishBeforeQuitting was granted
    std::atomic<bool> waitingOnTheWayOut { false };
    bool standardOutputGaveUp = false;  // a write to it was stopped; guarded by the log lock
    std::map<std::string, std::map<std::string, Result>> results;
    juce::String testFilter;
    int threadCount = 1;
    int mixLibrarySize = 0;
    bool autoClose = false;
    juce::String junitPath, logPath;
};

/** Forgets the process-wide runner that crash reports go to when it is this one; a newer runner
    keeps it. The runner's destructor calls it. */
void clearCurrentTestRunner (PluginTests& runner);
