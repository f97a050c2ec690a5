#pragma once

#include <juce_core/juce_core.h>

#include "PluginCommandLine.h"
#include "PluginFileReplacement.h"

#include <functional>

/** Holds each of the descriptors 0, 1 and 2 that is closed, open on /dev/null, so that nothing
    opened later (the framework's own sockets and pipes at its start, a library, a report file)
    takes its number and receives what was meant for standard output or error; remembers which
    were closed. Call it first in the process, before the framework starts (a constructor that
    runs before main()); later calls change nothing. */
void holdClosedStandardStreams() noexcept;

/** True when the descriptor (0, 1 or 2) was closed when holdClosedStandardStreams() ran: a write
    to it reaches nobody. writeToStandardStream() fails on it. Async-signal-safe. */
bool wasClosedAtStart (int standardDescriptor) noexcept;

/** The words for a standard stream that was closed at start, as a failure's reason. */
constexpr const char* closedAtStartText = "it was closed when the program started";

/** A stopped run's write into a pipe, a socket or a terminal waits for a reader that takes
    nothing for at most this long, then gives the output up (a reader that reads keeps it going);
    the wait is said on standard error when it begins. */
constexpr int stalledReaderLimitSeconds = 5;

/** writeToStandardStream() that says in `failureReason` why a write `failed` (the system's words,
    or closedAtStartText). */
PluginWriteEnd writeToStandardStream (const void* data, size_t size, bool toStandardError,
                                      const std::function<bool()>& shouldStop, juce::String& failureReason);

/** reportStandardOutputFailure() with the cause: "Failed to write <label>: standard output
    (<reason>)". */
void reportStandardOutputFailure (const juce::String& label, const juce::String& reason);

/** For a mode whose report goes to standard output, before its work: false, with the failure
    said as reportStandardOutputFailure() says it, when standard output was closed at start. */
bool checkStandardOutputForReport (const juce::String& label);

/**
    The file a command-line mode writes its report (or its audio) to.

    - A regular file, or a name where nothing is yet, is replaced whole through
      PluginFileReplacement: a reader sees the old content or the whole new one, never a part.
    - A character device or a pipe that is already there (/dev/null, /dev/stdout, a FIFO whose
      reader waits) cannot be replaced by a rename, and a user who names one wants the output to
      pass through it: it is opened and written directly, as a shell's redirection would. Opening a
      pipe waits until it has a reader, and writing into it waits while the reader is behind, each
      until the stop check says to give up (by default, once a stop signal has come,
      PluginStopSignals; after a stop that came before the write, once the reader has taken
      nothing for stalledReaderLimitSeconds): a pipe nobody reads, or whose reader never takes
      what is in it, must not hold a run that the user asked to end.
    - Anything else that is there (a folder, a block device, a socket, a dangling link) is
      refused, as PluginFileReplacement refuses it.

    Calling order: open(), any number of write(), then commit(); an output destroyed before its
    commit leaves a replaced file as it was (its temporary file removed). Each call returns false
    on failure, and getFailureReason() says why as the system says it.

    Threads: one object per output, used by one thread.
*/
class PluginCommandLineOutput
{
public:
    PluginCommandLineOutput() = default;
    ~PluginCommandLineOutput();

    /** Asked while a pipe waits for its reader; true gives the wait up. */
    using StopCheck = std::function<bool()>;

    /** Prepares to write `target`, creating its missing folders. Opening again starts over (a
        replaced file drops what was written; a device or a pipe cannot take it back). A pipe
        without a reader is looked at again every few milliseconds until it has one or `shouldStop`
        (empty: a stop signal has come) says to give up; wasStopped() then tells the two apart.
        The same check ends write()'s wait for a pipe that is full. */
    bool open (const juce::File& target, const StopCheck& shouldStop = {});

    /** True when the last open() gave up waiting for a pipe's reader, or the last write() gave up
        waiting for room in a full pipe, because it was told to stop. */
    bool wasStopped() const noexcept { return stopped; }

    /** How many bytes the output took since it was opened (a stopped write's part included). */
    size_t getBytesTaken() const noexcept { return bytesTaken; }

    /** Adds the bytes: to the temporary file, or straight to the device or pipe. While a pipe is
        full the write waits for its reader, looking at the stop check every few milliseconds;
        told to stop, it fails with the output closed (wasStopped()), whatever part of the bytes
        the pipe took. Without a check of the caller's, a stop signal that came before the write
        began ends its wait only once the reader has taken nothing for stalledReaderLimitSeconds
        (a stopped run writes what it has to a reader that reads; the wait is said on standard
        error when it begins; a second signal ends the process). */
    bool write (const void* data, size_t size);

    /** Makes the output whole: the temporary file replaces the target, or the device or pipe is
        closed. Closes the output either way. */
    bool commit();

    /** True while open on a device or a pipe, written as it goes. */
    bool isDirect() const noexcept { return direct; }

    /** The temporary file of a replaced file while open; empty for a device or a pipe. */
    const juce::File& getTemporaryFile() const noexcept { return replacement.getTemporaryFile(); }

    /** Where the bytes land (a link's target for a replaced file). */
    const juce::File& getDestination() const noexcept;

    /** Why the last call failed; empty after a success. */
    const juce::String& getFailureReason() const noexcept { return failureReason; }

    /** True when `target` (links followed) is a character device or a pipe. */
    static bool isWrittenDirectly (const juce::File& target);

private:
    bool openDirectly();
    bool stopRequested() const;
    bool fail (const juce::String& reason);
    void closeDescriptor();

    PluginFileReplacement replacement;
    juce::File requested;
    StopCheck stopCheck;
    juce::String failureReason;
    int descriptor = -1;
    size_t bytesTaken = 0;
    bool direct = false, stopped = false;

    JUCE_DECLARE_NON_COPYABLE (PluginCommandLineOutput)
};

/** The output option's target (relative paths resolve against the current working folder),
    opened; false, with "Failed to write <label>: <full path> (<reason>)" printed to standard
    error, when it cannot be. For a mode that must know before its work that its report can be
    written. A pipe that still had no reader when a stop signal came is given up, with "Waiting
    for a reader of <full path> stopped by <signal>; no report was written." instead. */
bool openTextFile (const juce::ArgumentList& args, const juce::String& optionName, const juce::String& label,
                   PluginCommandLineOutput& output);

/** Writes the text as UTF-8 with every line feed as CR LF and makes the output whole; false, with
    the failure message printed, when it cannot. */
bool commitTextFile (PluginCommandLineOutput& output, const juce::String& label, const juce::String& text);

/** Prints "Failed to write <label>: <full path of the output's destination> (<reason>)"
    to standard error (the reason as getFailureReason() says it); for a write given up on a stop
    signal, "Writing <label> into <full path> stopped by <signal>; the report did not arrive
    whole." instead. */
void reportOutputFailure (const PluginCommandLineOutput& output, const juce::String& label);
