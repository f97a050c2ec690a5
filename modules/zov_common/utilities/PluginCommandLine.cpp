#include "PluginCommandLineOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
    juce::File resolveAgainstWorkingFolder (const juce::String& path)
    {
        if (path.startsWithChar ('~'))
            return juce::File (path); // the framework expands the home folder

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::String withLongDashes (const juce::String& option)
    {
        return option.startsWith ("-") ? option : "--" + option;
    }
}

namespace
{
    // How often a wait for a pipe's reader, or for room in a pipe, looks at the stop check again.
    constexpr int readerPollMs = 20;

    /** A pipe, a socket or a terminal: a write to one may wait for its reader. (Other devices,
        such as /dev/null or /dev/full, take or refuse a write at once.) */
    bool mayMakeAWriteWait (int descriptor)
    {
        struct stat info {};
        return ::fstat (descriptor, &info) == 0
               && (S_ISFIFO (info.st_mode) || S_ISSOCK (info.st_mode) || (S_ISCHR (info.st_mode) && ::isatty (descriptor) != 0));
    }

    /** Writes the bytes whole unless `stopNow` says to give up while they wait. A descriptor that
        may make a write wait is never left inside one beyond a signal: a blocking one is written
        only once poll() says it has room, and then asked not to wait (RWF_NOWAIT, which a pipe
        takes: it takes what fits), or where it cannot be asked (a socket, a terminal), given at
        most PIPE_BUF bytes, which a pipe with room takes without waiting; a write a signal cut
        short asks the stop check before it goes on. A non-blocking one waits for room in poll().
        The signal that interrupts a write may go to another thread, so every wait is a short
        poll. */
    PluginWriteEnd writeGivingWayToStops (int descriptor, const char* bytes, size_t size,
                                          const std::function<bool()>& stopNow, juce::String& reason, size_t& taken)
    {
        const auto waitable = mayMakeAWriteWait (descriptor);
        const auto flags = ::fcntl (descriptor, F_GETFL);
        const auto pollsFirst = waitable && flags >= 0 && (flags & O_NONBLOCK) == 0;
        auto asksNotToWait = pollsFirst;

        while (size > 0)
        {
            if (pollsFirst)
            {
                pollfd room { descriptor, POLLOUT, 0 };
                const auto ready = ::poll (&room, 1, readerPollMs);

                if (ready == 0 || (ready < 0 && errno == EINTR))
                {
                    if (stopNow())
                        return PluginWriteEnd::stopped;

                    continue;
                }
            }

            const auto chunk = pollsFirst && ! asksNotToWait ? std::min (size, (size_t) PIPE_BUF) : size;
            ssize_t written = 0;

            if (asksNotToWait)
            {
                iovec part { const_cast<char*> (bytes), size };
                written = ::pwritev2 (descriptor, &part, 1, -1, RWF_NOWAIT);

                if (written < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS || errno == ESPIPE))
                {
                    asksNotToWait = false;
                    continue;
                }
            }
            else
            {
                written = ::write (descriptor, bytes, chunk);
            }

            const auto error = written < 0 ? errno : 0;

            // A full pipe (or a write a signal interrupted): waited for until it takes more,
            // unless the run was told to stop meanwhile.
            if (error == EAGAIN || error == EINTR)
            {
                if ((waitable || error == EAGAIN) && stopNow())
                    return PluginWriteEnd::stopped;

                if (error == EAGAIN && ! pollsFirst)
                {
                    pollfd room { descriptor, POLLOUT, 0 };
                    ::poll (&room, 1, readerPollMs);
                }

                continue;
            }

            if (written <= 0)
            {
                reason = written < 0 ? juce::String (std::strerror (error)) : juce::String ("Nothing could be written");
                return PluginWriteEnd::failed;
            }

            bytes += written;
            size -= (size_t) written;
            taken += (size_t) written;

            // Only a signal (or a pipe without room for more) cuts a write short: it may be the stop.
            if (size > 0 && (size_t) written < chunk && waitable && stopNow())
                return PluginWriteEnd::stopped;
        }

        return PluginWriteEnd::whole;
    }

    // Whether the wait of a stopped run's write for its reader has been said (once a process).
    std::atomic<bool> stalledReaderWaitSaid { false };

    /** The stop check of a write without one of its caller's, `taken` being the count of bytes
        the output has taken. A stop signal that comes while the write waits ends it. After one
        that came before it began (a stopped run writes what it has: a scan's report, a listing's
        closing words), the write waits for a reader that reads, so the report arrives whole, but
        gives up once the output has taken nothing for stalledReaderLimitSeconds: `timeout`, a
        service manager or a container runtime sends one SIGTERM and then kills, and a reader
        that takes nothing must not hold the run until then. The wait is said on standard error
        when it first begins; a second signal ends the process at once. */
    std::function<bool()> stopSignalDuringTheWrite (const size_t& taken, const juce::String& outputName)
    {
        if (PluginStopSignals::signalReceived() == 0)
            return [] { return PluginStopSignals::signalReceived() != 0; };

        struct Stall
        {
            bool waiting = false;
            size_t takenAt = 0;
            juce::uint32 since = 0;
        };

        return [&taken, outputName, stall = std::make_shared<Stall>()]
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (stall->waiting && taken == stall->takenAt)
                return now - stall->since >= (juce::uint32) stalledReaderLimitSeconds * 1000u;

            if (! stall->waiting && ! stalledReaderWaitSaid.exchange (true))
                writeConsole ("Waiting for the reader of " + outputName + " to take the rest of the report; it is given up if "
                                  "the reader takes nothing for " + juce::String (stalledReaderLimitSeconds) + " seconds.\n",
                              true);

            stall->waiting = true;
            stall->takenAt = taken;
            stall->since = now;
            return false;
        };
    }

    // Which of the descriptors 0, 1 and 2 were closed at start (holdClosedStandardStreams).
    std::atomic<bool> closedAtStart[3] {};
}

void holdClosedStandardStreams() noexcept
{
    static std::atomic<bool> held { false };

    if (held.exchange (true))
        return;

    // In order from 0: open() takes the lowest free number, the closed one.
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
    {
        if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;

        const auto placeholder = ::open ("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);

        if (placeholder >= 0 && placeholder != descriptor)
        {
            ::dup2 (placeholder, descriptor);
            ::close (placeholder);
        }

        closedAtStart[descriptor] = true;
    }
}

bool wasClosedAtStart (int standardDescriptor) noexcept
{
    return juce::isPositiveAndBelow (standardDescriptor, 3) && closedAtStart[standardDescriptor].load();
}

PluginWriteEnd writeToStandardStream (const void* data, size_t size, bool toStandardError, const std::function<bool()>& shouldStop,
                                      juce::String& failureReason)
{
    const auto descriptor = toStandardError ? STDERR_FILENO : STDOUT_FILENO;

    // What goes there reaches nobody: the descriptor only holds the number.
    if (wasClosedAtStart (descriptor))
    {
        failureReason = closedAtStartText;
        return PluginWriteEnd::failed;
    }

    // What the stream's own buffer holds goes first, so that the text keeps its order.
    auto* stream = toStandardError ? stderr : stdout;

    if (std::fflush (stream) != 0)
    {
        failureReason = std::strerror (errno);
        return PluginWriteEnd::failed;
    }

    // What a run says on standard error (that it was stopped, above all) gives way to any stop:
    // it often shares the pipe whose stalled reader the stop was about (`2>&1 | less`).
    size_t taken = 0;
    const std::function<bool()> stopCheck = shouldStop != nullptr ? shouldStop
                                          : toStandardError       ? [] { return PluginStopSignals::signalReceived() != 0; }
                                                                  : stopSignalDuringTheWrite (taken, "standard output");
    return writeGivingWayToStops (descriptor, static_cast<const char*> (data), size, stopCheck, failureReason, taken);
}

PluginWriteEnd writeToStandardStream (const void* data, size_t size, bool toStandardError, const std::function<bool()>& shouldStop)
{
    juce::String reason;
    return writeToStandardStream (data, size, toStandardError, shouldStop, reason);
}

bool writeConsole (const juce::String& text, bool toStandardError)
{
    return writeToStandardStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), toStandardError) == PluginWriteEnd::whole;
}

namespace
{
    /** A failure's reason as the message ends with it: " (<reason>)", nothing without one. */
    juce::String reasonText (const juce::String& reason)
    {
        return reason.isEmpty() ? juce::String() : " (" + reason + ")";
    }
}

void reportStandardOutputFailure (const juce::String& label, const juce::String& reason)
{
    writeConsole ("Failed to write " + label + ": standard output" + reasonText (reason) + "\n", true);
}

void reportStandardOutputFailure (const juce::String& label)
{
    reportStandardOutputFailure (label, {});
}

bool checkStandardOutputForReport (const juce::String& label)
{
    if (! wasClosedAtStart (STDOUT_FILENO))
        return true;

    reportStandardOutputFailure (label, closedAtStartText);
    return false;
}

bool writeReportToStandardOutput (const juce::String& text, const juce::String& label)
{
    juce::String reason;
    const auto end = writeToStandardStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), false, {}, reason);

    if (end == PluginWriteEnd::whole)
        return true;

    if (end == PluginWriteEnd::stopped)
        reportStandardOutputStopped (label);
    else
        reportStandardOutputFailure (label, reason);

    return false;
}

void reportStandardOutputStopped (const juce::String& label)
{
    writeConsole (PluginStopSignals::stoppedText ("Writing " + label + " into standard output", PluginStopSignals::signalReceived())
                  + "; the report did not arrive whole.\n", true);
}

namespace
{
    // Every line feed as CR LF, in one pass (the framework's replace copies the text per match).
    std::string withCrLf (const juce::String& text)
    {
        const auto* utf8 = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();
        std::string out;
        out.reserve (size + size / 16);

        for (size_t i = 0; i < size; ++i)
        {
            if (utf8[i] == '\n')
                out += '\r';

            out += utf8[i];
        }

        return out;
    }
}

namespace
{
    /** Why a target that is there cannot be replaced, naming what it is. */
    juce::String refusedTargetText (const juce::File& target)
    {
        struct stat info {};

        if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0)
            return target.isSymbolicLink() ? "it is a link that leads nowhere" : juce::String (std::strerror (errno));

        return S_ISDIR (info.st_mode)    ? "it is a folder"
             : S_ISSOCK (info.st_mode)   ? "it is a socket"
             : S_ISBLK (info.st_mode)    ? "it is a block device"
                                         : "it is not a regular file";
    }
}

//==============================================================================
PluginCommandLineOutput::~PluginCommandLineOutput()
{
    closeDescriptor();
}

bool PluginCommandLineOutput::isWrittenDirectly (const juce::File& target)
{
    struct stat info {};
    return ::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && (S_ISCHR (info.st_mode) || S_ISFIFO (info.st_mode));
}

const juce::File& PluginCommandLineOutput::getDestination() const noexcept
{
    return direct || replacement.getDestination() == juce::File() ? requested : replacement.getDestination();
}

bool PluginCommandLineOutput::open (const juce::File& target, const StopCheck& shouldStop)
{
    closeDescriptor();
    requested = target;
    stopCheck = shouldStop;
    failureReason.clear();
    stopped = false;
    bytesTaken = 0;
    direct = isWrittenDirectly (target);

    if (direct)
        return openDirectly();

    if (! replacement.open (target, true))
        return fail (PluginFileReplacement::isRefusedTarget (target) ? refusedTargetText (target) : replacement.getFailureReason());

    // The content goes to the replacement's temporary file as it comes, through a descriptor of
    // its own; commit() then renames the file as it stands.
    descriptor = ::open (replacement.getTemporaryFile().getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return descriptor >= 0 || fail (std::strerror (errno));
}

bool PluginCommandLineOutput::stopRequested() const
{
    return stopCheck != nullptr ? stopCheck() : PluginStopSignals::signalReceived() != 0;
}

bool PluginCommandLineOutput::openDirectly()
{
    // No O_TRUNC or O_CREAT: a device or a pipe is written as it stands. A blocking open of a pipe
    // would wait for its reader beyond any signal (the one that interrupts it may go to another
    // thread), so a pipe is opened without waiting, which fails with ENXIO while nobody reads it,
    // and tried again until a reader comes or the run is told to stop.
    const auto path = requested.getFullPathName();
    struct stat info {};
    const auto pipe = ::stat (path.toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);

    for (;;)
    {
        descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (descriptor >= 0)
            break;

        const auto error = errno;

        if (error != EINTR && ! (pipe && error == ENXIO))
            return fail (std::strerror (error));

        if (stopRequested())
        {
            stopped = true;
            return fail ("Stopped while waiting for a reader");
        }

        if (error == ENXIO)
            ::poll (nullptr, 0, readerPollMs);
    }

    // A pipe stays without waiting: a blocking write into a pipe whose reader takes nothing would
    // hold the run beyond any signal (the one that interrupts it may go to another thread), so
    // write() waits for room itself, where it can look at the stop check. A device is written as
    // a shell's redirection writes it.
    if (pipe)
        return true;

    const auto flags = ::fcntl (descriptor, F_GETFL);

    if (flags < 0 || ::fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        const juce::String reason (std::strerror (errno));
        closeDescriptor();
        return fail (reason);
    }

    return true;
}

bool PluginCommandLineOutput::write (const void* data, size_t size)
{
    if (descriptor < 0)
        return fail (failureReason.isNotEmpty() ? failureReason : juce::String ("The output is not open"));

    // A run stopped by a signal writes what it has (a scan's report, a listing's closing words)
    // after that signal: the stop it already took lets this write wait for a reader that reads,
    // and a second signal ends the process at once. Only a stop that comes while the write waits
    // ends it. A caller's own stop check ends every wait.
    juce::String reason;
    const auto end = writeGivingWayToStops (descriptor, static_cast<const char*> (data), size,
                                            stopCheck != nullptr ? stopCheck : stopSignalDuringTheWrite (bytesTaken, requested.getFullPathName()),
                                            reason, bytesTaken);

    if (end == PluginWriteEnd::whole)
        return true;

    stopped = end == PluginWriteEnd::stopped;
    closeDescriptor();
    return fail (stopped ? juce::String ("Stopped while waiting for the reader") : reason);
}

bool PluginCommandLineOutput::commit()
{
    if (descriptor < 0)
        return fail (failureReason.isNotEmpty() ? failureReason : juce::String ("The output is not open"));

    const auto closed = ::close (descriptor) == 0;
    const auto reason = closed ? juce::String() : juce::String (std::strerror (errno));
    descriptor = -1;

    if (! closed)
        return fail (reason);

    if (! direct && ! replacement.commit (nullptr, 0))
        return fail (replacement.getFailureReason());

    return true;
}

bool PluginCommandLineOutput::fail (const juce::String& reason)
{
    failureReason = reason;
    return false;
}

void PluginCommandLineOutput::closeDescriptor()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
}

namespace
{
    void reportWriteFailure (const juce::String& label, const juce::File& target, const juce::String& reason)
    {
        writeConsole ("Failed to write " + label + ": " + target.getFullPathName() + reasonText (reason) + "\n", true);
    }
}

void reportOutputFailure (const PluginCommandLineOutput& output, const juce::String& label)
{
    if (output.wasStopped())
        writeConsole (PluginStopSignals::stoppedText ("Writing " + label + " into " + output.getDestination().getFullPathName(),
                                                      PluginStopSignals::signalReceived())
                      + "; the report did not arrive whole.\n", true);
    else
        reportWriteFailure (label, output.getDestination(), output.getFailureReason());
}

bool openTextFile (const juce::ArgumentList& args, const juce::String& optionName, const juce::String& label,
                   PluginCommandLineOutput& output)
{
    // A mode ended by a second Ctrl+C must not leave its half-written report behind, not even
    // when the signal comes between the temporary file's creation and its naming.
    // (A device or a pipe has no temporary file, and opening a pipe waits for its reader, which a
    // second Ctrl+C must still be able to cut short.)
    const auto target = resolveAgainstWorkingFolder (args.getValueForOption (optionName));
    std::optional<PluginStopSignals::SecondSignalHold> hold;

    if (! PluginCommandLineOutput::isWrittenDirectly (target))
        hold.emplace();

    if (! output.open (target))
    {
        if (output.wasStopped())
            writeConsole (PluginStopSignals::stoppedText ("Waiting for a reader of " + target.getFullPathName(),
                                                          PluginStopSignals::signalReceived())
                          + "; no report was written.\n", true);
        else
            reportOutputFailure (output, label);

        return false;
    }

    if (! output.isDirect())
        PluginStopSignals::removeOnSecondSignal (output.getTemporaryFile());

    return true;
}

bool commitTextFile (PluginCommandLineOutput& output, const juce::String& label, const juce::String& text)
{
    const auto crlf = withCrLf (text);

    if (! output.write (crlf.data(), crlf.size()) || ! output.commit())
    {
        reportOutputFailure (output, label);
        return false;
    }

    return true;
}

bool writeTextFile (const juce::ArgumentList& args, const juce::String& optionName,
                    const juce::String& label, const juce::String& text)
{
    if (! args.containsOption (optionName))
        return writeReportToStandardOutput (text, label);

    PluginCommandLineOutput output;
    return openTextFile (args, optionName, label, output) && commitTextFile (output, label, text);
}

juce::StringArray collectOptionValues (const juce::ArgumentList& args, const juce::String& valueOption,
                                       const juce::String& listOption)
{
    juce::StringArray values;
    std::unordered_set<std::string> seen;
    const auto add = [&] (const juce::String& value)
    {
        if (seen.insert (value.toStdString()).second)
            values.add (value);
    };
    const auto option = withLongDashes (valueOption);

    for (const auto& arg : args.arguments)
    {
        if (arg.isLongOption (option))
        {
            const auto value = arg.getLongOptionValue();

            if (value.isNotEmpty())
                add (value);
        }
    }

    if (listOption.isNotEmpty() && args.containsOption (listOption))
    {
        // A missing, unreadable or refused list adds nothing, as if it were empty.
        juce::var parsed;

        if (readOutsideJsonFile (resolveAgainstWorkingFolder (args.getValueForOption (listOption)), parsed).wasOk())
        {
            if (auto* array = parsed.getArray())
            {
                for (const auto& element : *array)
                    if (element.isString())
                        add (element.toString());
            }
            else if (auto* object = parsed.getDynamicObject())
            {
                for (const auto& property : object->getProperties())
                    add (property.name.toString());
            }
        }
    }

    return values;
}

float parseTimeText (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ":", "");

    if (tokens.size() == 3)
        return tokens[0].getFloatValue() * 3600.0f + tokens[1].getFloatValue() * 60.0f + tokens[2].getFloatValue();

    return text.getFloatValue();
}

namespace juce
{
    // The framework's copy of main()'s arguments, read by getCommandLineParameterArray().
    extern const char* const* juce_argv;
    extern int juce_argc;
}

juce::Array<int> replaceMalformedProcessArguments()
{
    // Kept for the life of the process: the framework reads the arguments at any time.
    static std::vector<std::string> storage;
    static std::vector<const char*> pointers;
    static juce::Array<int> malformed;

    // Checked once: every later caller (the product's registration, then the application) gets
    // the same answer, whichever of them came first.
    if (juce::juce_argv == nullptr || juce::juce_argc <= 0 || ! pointers.empty())
        return malformed;

    for (int i = 0; i < juce::juce_argc; ++i)
    {
        const std::string argument (juce::juce_argv[i] != nullptr ? juce::juce_argv[i] : "");

        if (validUtf8Prefix (argument.data(), argument.size()) == argument.size())
        {
            storage.push_back (argument);
            continue;
        }

        if (i > 0)
            malformed.add (i);

        storage.push_back (textFromUntrustedUtf8 (argument.data(), argument.size()).toStdString());
    }

    for (const auto& argument : storage)
        pointers.push_back (argument.c_str());

    juce::juce_argv = pointers.data();
    return malformed;
}

juce::String malformedArgumentsMessage (const juce::Array<int>& arguments)
{
    juce::StringArray numbers;

    for (const auto n : arguments)
        numbers.add (juce::String (n));

    return "Command-line argument " + numbers.joinIntoString (", ") + " is not UTF-8 text; rename the file or give its name in UTF-8.";
}
