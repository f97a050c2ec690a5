#pragma once

#include <juce_core/juce_core.h>

#include <csignal>

/**
    Ctrl+C (SIGINT), SIGTERM and SIGHUP (a terminal closed; one ignored from the start, `nohup`,
    stays ignored) during a command-line mode. While an object lives, the first such signal is
    only noted, for the mode's cancel checks (signalReceived), so that the mode stops its work,
    says so and exits with its own code: the framework's SIGINT handler only tells a message loop,
    which a mode keeps from running, and SIGTERM or SIGHUP would end the process mid-work. A second
    Ctrl+C or SIGTERM ends the process at once, as the signal would have, after removing the
    temporary file named by removeOnSecondSignal, so that no half-written file stays; a SIGHUP after
    the first signal changes nothing (a closing terminal sends it more than once, microseconds
    apart). Destruction restores.

    An object made while another lives (the application holds one from its start until its
    command-line modes have run, so that a signal sent right after the start is not lost) takes
    over from it and keeps a signal it noted; destroyed, it hands the signals back to it.

    Threads: one object per process at a time (or nested as above), made and destroyed on the
    thread that runs the mode; signalReceived may be asked from any thread (the mode's workers). The handler only
    touches lock-free flags and fixed path buffers, and calls unlink, signal and raise.
*/
class PluginStopSignals
{
public:
    PluginStopSignals();
    ~PluginStopSignals();

    PluginStopSignals (const PluginStopSignals&) = delete;
    PluginStopSignals& operator= (const PluginStopSignals&) = delete;

    /** The signal that asked the mode to stop, 0 while none has. Any thread. */
    static int signalReceived() noexcept;

    /** "Ctrl+C (SIGINT)", "SIGHUP" or, for any other, "SIGTERM": how messages name a stop. */
    static juce::String describe (int signalNumber);

    /** How many temporary files a second signal can remove: a mode that writes more than one at
        a time (the capture's audio, its video and its screenshot) keeps each in a slot of its own. */
    static constexpr int fileSlots = 3;

    /** The file a second signal removes before it ends the process: the temporary file of the
        report being written (openTextFile names it, in slot 0). Naming a file again replaces the
        slot's earlier one; an empty file, or a path too long to keep, names none. Calls from the
        mode's thread only. */
    static void removeOnSecondSignal (const juce::File& file, int slot = 0);

    /** A SQLite database the mode reads: a second signal also removes its "-wal" and "-shm" files
        before it ends the process, as SQLite removes them when its last connection closes, but
        only when no other process has the database open and the log holds nothing. An empty
        file names none. Calls from the mode's thread only. */
    static void removeDatabaseLogOnSecondSignal (const juce::File& database);

    /** Removes the "-wal" and "-shm" files of the database named by removeDatabaseLogOnSecondSignal
        now, on the terms a second signal removes them (no other process has the database open,
        the log holds nothing): for a mode whose reading failed, which SQLite then leaves them
        behind. The caller's own connections to the database must be closed. Mode's thread. */
    static void removeIdleDatabaseLog() noexcept;

    /** "<what> stopped by <describe (signalNumber)>": how every mode begins the line that says it
        was stopped ("Detection stopped by Ctrl+C (SIGINT)"). */
    static juce::String stoppedText (const juce::String& what, int signalNumber);

    /** While one lives, a second signal waits to end the process until it goes: a mode creating
        its report's temporary file holds one from before the file exists until removeOnSecondSignal
        has named it, so that a second Ctrl+C in between still removes it. Made and destroyed on
        the mode's thread; the destructor ends the process if a second signal came meanwhile. */
    class SecondSignalHold
    {
    public:
        SecondSignalHold();
        ~SecondSignalHold();

        SecondSignalHold (const SecondSignalHold&) = delete;
        SecondSignalHold& operator= (const SecondSignalHold&) = delete;
    };

private:
    static void note (int signalNumber);
    static void endProcess (int signalNumber);

    struct sigaction previousInterrupt {}, previousTerminate {};
};
