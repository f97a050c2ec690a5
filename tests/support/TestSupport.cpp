/*
 * Gives tests their scratch folders, scoped environment changes, child processes, message dispatch
 * and strict JSON check. The folder helpers build on testRoot(), which takes its place from an
 * environment variable, and runCommand() borrows a TempFolder for the time of one call. The
 * dispatch helpers drain the framework's queue on the calling thread, with dispatchUntil()
 * repeating the drain between checks of its condition. The JSON overloads end in the one that
 * takes raw bytes.
 */
#include "support/TestSupport.h"
#include "support/StrictJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>


namespace solvaran::test
{
    juce::File testRoot()
    {
        const auto root = juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_ROOT", {});

        if (root.isNotEmpty())
            return juce::File (root);

        // Static, so that every call in a process gets the same folder; the name is drawn once.
        static const juce::File fallback = juce::File::createTempFile ("solvaran-run");
        fallback.createDirectory();
        return fallback;
    }

    TempFolder::TempFolder()
    {
        // The name is chosen by what exists on disk, so the folder is created at once: while "t"
        // is there, the next object gets "t2".
        folder = testRoot().getChildFile ("work").getNonexistentChildFile ("t", {}, false);
        folder.createDirectory();
    }

    TempFolder::~TempFolder()
    {
        // Tests leave names behind that are not UTF-8 (old collections' Latin-1 names); the
        // framework's folder walk trusts names to be UTF-8, so the standard library removes them.
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
    }

    ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variable, const char* value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
        {
            // Copied, because the setenv or unsetenv below may invalidate the pointer getenv
            // returned.
            previous = old;
            // Tells a variable that was set but empty from one that was not set; the destructor
            // gives the first back as empty and removes the second.
            wasSet = true;
        }

        if (value != nullptr)
            setenv (variable, value, 1);
        else
            unsetenv (variable);
    }

    ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
    {
        if (wasSet)
            setenv (name.c_str(), previous.c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    int runCommand (const juce::StringArray& command, juce::String& standardOutput, juce::String& standardError,
                    int timeoutMs)
    {
        // The shell sends the command's standard error to a file; the pipe carries standard output.
        TempFolder folder;
        const auto errors = folder.file ("stderr.txt");
        // The shell takes the first argument after the script as $0, here the error file, and the
        // rest as "$@". So { "ls", "a b" } runs as ls with the single argument "a b", with no
        // further splitting or quoting. With exec the command replaces the shell, so the exit code
        // and a kill concern the command itself.
        juce::StringArray wrapped { "sh", "-c", "exec \"$@\" 2>\"$0\"", errors.getFullPathName() };
        wrapped.addArray (command);
        juce::ChildProcess process;

        if (! process.start (wrapped, juce::ChildProcess::wantStdOut))
        {
            standardOutput = {};
            standardError = "could not start " + command[0];
            return -1;
        }

        standardOutput = process.readAllProcessOutput();
        const auto finished = process.waitForProcessToFinish (timeoutMs);

        if (! finished)
            process.kill();

        // Must be read before the return, as the file goes with the TempFolder.
        standardError = errors.loadFileAsString();
        return finished ? (int) process.getExitCode() : -1;
    }

    juce::MemoryBlock wrappedStateBlock (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356); // the framework's magic number for wrapped XML
        // The length field includes the closing zero byte: "<a/>" has 4 bytes and gives 5.
        out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
        out << xmlText;
        out.writeByte (0);
        return block;
    }

    juce::File buildFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_BUILD_DIR", {}));
    }

}

namespace juce
{
    // The framework's own one-message dispatcher on Linux; the dispatch loops that wrap it are
    // compiled out without modal loops.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace solvaran::test
{
    int dispatchPendingMessages()
    {
        int dispatched = 0;

        // With true the call returns false on an empty queue instead of waiting. Messages posted
        // by those being dispatched are run too, so a message that keeps reposting itself would
        // hold the loop here.
        while (juce::dispatchNextMessageOnSystemQueue (true))
            ++dispatched;

        return dispatched;
    }

    bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // The condition is tested before the clock, so one that already holds returns true without
        // dispatching anything.
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            // Sleeps only when the queue was empty, leaving the processor to the threads whose
            // work the condition may wait for.
            if (dispatchPendingMessages() == 0)
                juce::Thread::sleep (2);
        }

        return true;
    }

    juce::File applicationBinary()
    {
        return buildFolder().getChildFile ("SolvaranDJ_artefacts")
                            .getChildFile (SOLVARAN_ARTEFACT_CONFIG)
                            .getChildFile ("Standalone/ZOV Solvaran DJ");
    }

    double processCpuSeconds()
    {
        timespec t {};
        // This clock adds up the time of all the process's threads and stands still while they
        // sleep, so it can run faster or slower than wall time.
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
}

namespace solvaran::test
{
    std::string strictJsonProblem (const void* data, size_t size)
    {
        rapidjson::MemoryStream stream (static_cast<const char*> (data), size);
        rapidjson::BaseReaderHandler<> ignored;
        rapidjson::Reader reader;

        // The handler discards the parsed values; only the verdict counts. The flag is needed
        // because the reader does not check UTF-8 by default. Text after the first value is an
        // error as well: "{} x" is reported at byte 3.
        if (const auto result = reader.Parse<rapidjson::kParseValidateEncodingFlag> (stream, ignored); result.IsError())
            return std::string (rapidjson::GetParseError_En (result.Code())) + " at byte " + std::to_string (result.Offset());

        return {};
    }

    std::string strictJsonProblem (const juce::String& text)
    {
        // The size is in UTF-8 bytes, not characters; a count of characters would cut off a text
        // with accents.
        return strictJsonProblem (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    std::string strictJsonProblem (const juce::MemoryBlock& bytes)
    {
        return strictJsonProblem (bytes.getData(), bytes.getSize());
    }
}
