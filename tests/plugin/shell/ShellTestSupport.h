#pragma once

#include "support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

/** What the end-to-end tests of the application's command-line modes share. */
namespace solvaran::test
{
    /** Runs the built application in `folder` without a display; returns the exit code, with
        standard output and error together in `output`. */
    inline int runApplication (const juce::File& folder, const juce::StringArray& arguments, juce::String& output)
    {
        juce::StringArray command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", folder.getFullPathName(),
                                    applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output);
    }

    /** The same with standard output in `output` and standard error apart in `errors`, so a report
        on standard output stays parseable whatever reaches standard error. */
    inline int runApplication (const juce::File& folder, const juce::StringArray& arguments, juce::String& output,
                               juce::String& errors)
    {
        juce::StringArray command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", folder.getFullPathName(),
                                    applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output, errors);
    }

    /** runApplication for a test of what an ordinary user may not do: as root (who may do
        anything) the application runs as the unprivileged "nobody", with the test's temporary
        folders opened for it to pass through; arguments must then name absolute paths. */
    inline int runApplicationUnprivileged (const juce::File& folder, const juce::StringArray& arguments, juce::String& output,
                                           juce::String& errors)
    {
        if (::geteuid() != 0)
            return runApplication (folder, arguments, output, errors);

        for (auto f = folder; f.isAChildOf (juce::File ("/tmp")); f = f.getParentDirectory())
            ::chmod (f.getFullPathName().toRawUTF8(), 0711);

        juce::StringArray command { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output, errors);
    }

    /** The built application run in `folder` without a display (unless `environment`, a list of
        "NAME=value", sets one), in a process of its own that the test can send signals; its
        standard output and error are collected together as they come, or standard output goes
        into the file `standardOutput` when one is given (and standard error with it when
        `errorsToo`). Killed when the object goes if it still runs. */
    class SignalledApplication
    {
    public:
        SignalledApplication (const juce::File& folder, const juce::StringArray& arguments,
                              const juce::StringArray& environment = {}, const juce::File& standardOutput = {},
                              bool errorsToo = false)
        {
            const auto outputPath = standardOutput.getFullPathName().toStdString();

            std::vector<std::string> command { "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C",
                                               folder.getFullPathName().toStdString() };
            for (const auto& variable : environment)
                command.push_back (variable.toStdString());

            command.push_back (applicationBinary().getFullPathName().toStdString());

            for (const auto& argument : arguments)
                command.push_back (argument.toStdString());

            std::vector<char*> argv;
            for (auto& item : command)
                argv.push_back (item.data());
            argv.push_back (nullptr);

            int fds[2];
            if (::pipe2 (fds, O_CLOEXEC) != 0)
                return;

            pid = ::fork();

            if (pid == 0)
            {
                const auto file = outputPath.empty() ? -1 : ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2 (file >= 0 ? file : fds[1], 1);
                ::dup2 (file >= 0 && errorsToo ? file : fds[1], 2);
                ::execv (argv[0], argv.data());
                ::_exit (127);
            }

            ::close (fds[1]);
            started = pid > 0;

            if (! started)
            {
                ::close (fds[0]);
                return;
            }

            reader = std::thread ([this, input = fds[0]]
            {
                char buffer[256];

                for (ssize_t got; (got = ::read (input, buffer, sizeof (buffer))) > 0;)
                {
                    const std::lock_guard<std::mutex> lock (outputMutex);
                    output.append (buffer, (size_t) got);
                }

                ::close (input);
            });
        }

        ~SignalledApplication()
        {
            if (pid > 0 && ! ended)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }

            if (reader.joinable())
                reader.join();
        }

        SignalledApplication (const SignalledApplication&) = delete;
        SignalledApplication& operator= (const SignalledApplication&) = delete;

        juce::String outputSoFar()
        {
            const std::lock_guard<std::mutex> lock (outputMutex);
            return juce::String::fromUTF8 (output.data(), (int) output.size());
        }

        bool signal (int number) const { return started && ::kill (pid, number) == 0; }

        /** The process's descriptors that lead to `file` and are open for writing only (as the
            application opens an output; not the test's own descriptors for reading and writing,
            which a child holds until it starts the program). */
        std::vector<int> writingDescriptorsOf (const juce::File& file) const
        {
            std::vector<int> found;
            const auto folder = "/proc/" + std::to_string (pid) + "/fd";
            auto* listing = started ? ::opendir (folder.c_str()) : nullptr;

            if (listing == nullptr)
                return found;

            const auto wanted = file.getFullPathName().toStdString();

            while (const auto* entry = ::readdir (listing))
            {
                char target[4096];
                const auto link = folder + "/" + entry->d_name;
                const auto length = ::readlink (link.c_str(), target, sizeof (target));

                if (length <= 0 || std::string (target, (size_t) length) != wanted)
                    continue;

                // "flags:" in the descriptor's facts is in octal; its access mode says write or read.
                const auto facts = juce::File ("/proc/" + juce::String ((int) pid) + "/fdinfo/" + entry->d_name).loadFileAsString();
                const auto flags = facts.fromFirstOccurrenceOf ("flags:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();

                if ((std::stoi ("0" + flags.toStdString(), nullptr, 8) & O_ACCMODE) == O_WRONLY)
                    found.push_back (std::atoi (entry->d_name));
            }

            ::closedir (listing);
            return found;
        }

        /** True while the process's main thread (which runs a command-line mode) waits to write
            into the pipe at `pipe`: it holds the pipe open for writing and sits in a write to it,
            or in a poll of one descriptor (a wait for room that also looks at signals). */
        bool waitsToWriteInto (const juce::File& pipe) const
        {
            return threadWaitsToWriteInto ((int) pid, writingDescriptorsOf (pipe), false);
        }

        /** The same for any thread of the process (a self-test run writes its log from its
            workers); a poll counts only with a time limit, as a wait for room that looks at a stop
            check has (the window's connection to the display waits in polls of one descriptor
            without one). */
        bool aThreadWaitsToWriteInto (const juce::File& pipe) const
        {
            const auto descriptors = writingDescriptorsOf (pipe);
            const auto tasks = "/proc/" + std::to_string (pid) + "/task";
            auto* listing = started ? ::opendir (tasks.c_str()) : nullptr;
            bool waiting = false;

            while (listing != nullptr && ! waiting)
            {
                const auto* entry = ::readdir (listing);

                if (entry == nullptr)
                    break;

                waiting = entry->d_name[0] != '.' && threadWaitsToWriteInto (std::atoi (entry->d_name), descriptors, true);
            }

            if (listing != nullptr)
                ::closedir (listing);

            return waiting;
        }

        /** True while the process runs with a handler of its own for every one of the signals
            (the "SigCgt" mask the system shows for it). */
        bool catches (std::initializer_list<int> signalNumbers) const
        {
            const auto status = juce::File ("/proc/" + juce::String ((int) pid) + "/status").loadFileAsString();
            const auto caught = status.fromFirstOccurrenceOf ("SigCgt:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();

            if (! started || caught.isEmpty())
                return false;

            const auto mask = (std::uint64_t) caught.getHexValue64();
            return std::all_of (signalNumbers.begin(), signalNumbers.end(),
                                [mask] (int number) { return (mask >> (number - 1)) & 1u; });
        }

        /** True while the signal was sent to the process and none of its threads has taken it
            yet (the "ShdPnd" mask the system shows for it): until then, the same signal sent again
            joins it and reaches the process once. */
        bool hasPending (int number) const
        {
            const auto status = juce::File ("/proc/" + juce::String ((int) pid) + "/status").loadFileAsString();
            const auto pending = status.fromFirstOccurrenceOf ("ShdPnd:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
            return started && ((((std::uint64_t) pending.getHexValue64()) >> (number - 1)) & 1u) != 0;
        }

        /** True once the process ended within the time (0: has it ended now?); the reader has
            then read everything. */
        bool finishes (int timeoutMs = 60000)
        {
            const auto gaveUp = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (started && ! ended)
            {
                int status = 0;

                if (::waitpid (pid, &status, WNOHANG) == pid)
                {
                    ended = true;
                    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                }
                else if (juce::Time::getMillisecondCounter() >= gaveUp)
                {
                    break;
                }
                else
                {
                    juce::Thread::sleep (20);
                }
            }

            if (ended && reader.joinable())
                reader.join();

            return ended;
        }

        bool started = false;
        int exitCode = -1;   // 128 + the signal for a process a signal ended

    private:
        bool threadWaitsToWriteInto (int thread, const std::vector<int>& descriptors, bool timedPollsOnly) const
        {
            const auto call = juce::StringArray::fromTokens (
                juce::File ("/proc/" + juce::String ((int) pid) + "/task/" + juce::String (thread) + "/syscall").loadFileAsString(),
                false);

            if (descriptors.empty() || call.size() < 4 || ! call[0].containsOnly ("0123456789"))
                return false;

            const auto number = call[0].getLargeIntValue();
            const auto argument = [&call] (int index) { return call[index].fromFirstOccurrenceOf ("0x", false, true).getHexValue64(); };

            if (number == SYS_write)
                return std::find (descriptors.begin(), descriptors.end(), (int) argument (1)) != descriptors.end();

            // poll's third argument is its time limit in milliseconds (-1: none); ppoll's points to
            // one (null: none).
            const auto limited = number == SYS_ppoll ? argument (3) != 0 : (int) argument (3) >= 0;
            const auto isPoll = number == SYS_ppoll
#ifdef SYS_poll
                             || number == SYS_poll
#endif
                ;
            return isPoll && argument (2) == 1 && (limited || ! timedPollsOnly);
        }

        pid_t pid = -1;
        bool ended = false;
        std::mutex outputMutex;
        std::string output;
        std::thread reader;
    };

    /** The names of the hidden part files a report write leaves beside its target in the folder. */
    inline juce::StringArray partFilesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".*.part-*"))
            names.add (file.getFileName());

        return names;
    }

    /** An A minor chord over a 120 BPM pulse: something to find a key, a level and a tempo in. */
    inline juce::AudioBuffer<float> makeMusic (double sampleRate, double seconds = 6.0)
    {
        auto music = makePartials ({ { 220.0, 0.2f }, { 261.63, 0.15f }, { 329.63, 0.15f }, { 440.0, 0.1f } },
                                   sampleRate, seconds);
        const auto pulse = makeClickTrack (120.0, sampleRate, seconds);

        for (int ch = 0; ch < music.getNumChannels(); ++ch)
            music.addFrom (ch, 0, pulse, ch, 0, music.getNumSamples(), 0.5f);

        return music;
    }
}
