#pragma once

#include <zov_common/zov_common.h>

#include "fixtures/AudioFixtures.h"

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace solvaran::test
{
    /** The per-run temporary folder that HOME and the XDG folders point at. */
    juce::File testRoot();

    /** A fresh folder below the run's temporary folder, deleted with the object. */
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();
        TempFolder (const TempFolder&) = delete;
        TempFolder& operator= (const TempFolder&) = delete;

        const juce::File& path() const noexcept { return folder; }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;
    };

    /** Makes a folder the working folder for a scope and restores the previous one after. */
    class ScopedWorkingFolder
    {
    public:
        explicit ScopedWorkingFolder (const juce::File& folder) : previous (juce::File::getCurrentWorkingDirectory())
        {
            folder.setAsCurrentWorkingDirectory();
        }

        ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

    private:
        juce::File previous;
    };

    /** Sets an environment variable for a scope (a null value unsets it) and restores it after. */
    class ScopedEnvironmentVariable
    {
    public:
        ScopedEnvironmentVariable (const char* name, const char* value);
        ~ScopedEnvironmentVariable();
        ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
        ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

    private:
        std::string name, previous;
        bool wasSet = false;
    };

    /** Lowers the process's file size limit for a scope, so that writes beyond it fail part-way
        (with EFBIG instead of the default signal), as on a full disk. */
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &previous);
            rlimit lowered = previous;
            lowered.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &lowered);
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
        ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    /** XML text wrapped as a plug-in state block the way the framework wraps it, without parsing
        it first, so damaged or hostile texts can be handed to a state reader. */
    juce::MemoryBlock wrappedStateBlock (const juce::String& xmlText);

    /** Runs a command with standard output and standard error kept apart (a report on standard
        output stays parseable whatever the program or a sanitizer prints to standard error).
        Returns the exit code, -1 when it could not start or did not finish in time. */
    int runCommand (const juce::StringArray& command, juce::String& standardOutput, juce::String& standardError,
                    int timeoutMs = 120000);

    /** The build folder (for finding built programs), from SOLVARAN_TEST_BUILD_DIR. */
    juce::File buildFolder();

    /** The built standalone application. */
    juce::File applicationBinary();
}

namespace solvaran::test
{
    // The generated fixtures, under the names the tests have always used.
    using namespace solvaran::fixtures;
    using solvaran::fixtures::runCommand; // overloads the variant above that keeps standard error apart
}

namespace solvaran::test
{
    /** Runs every message already waiting on the message thread's queue (call on the message
        thread); returns how many were dispatched. */
    int dispatchPendingMessages();

    /** Runs the message loop (on the message thread) until the condition holds; false once the
        time-out has passed without it. */
    bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

    /** CPU seconds this process has used so far, for the benchmarks' timings. */
    double processCpuSeconds();
}
