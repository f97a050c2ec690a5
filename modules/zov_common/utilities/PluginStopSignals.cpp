#include "PluginStopSignals.h"
#include "PluginIdleDatabaseLog.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::atomic<int> received { 0 };
    static_assert (std::atomic<int>::is_always_lock_free);

    // The handler cannot allocate, so each path waits in a fixed buffer; its `ready` flag is
    // cleared while the buffer changes, so the handler never reads half a path.
    constexpr size_t pathBufferSize = 4096;

    struct PathToRemove
    {
        char path[pathBufferSize] {};
        std::atomic<bool> ready { false };
    };

    PathToRemove pathsToRemove[PluginStopSignals::fileSlots];

    // The "-wal" and "-shm" files of the database a mode reads; `ready` of the first stands for both.
    PathToRemove databaseLog, databaseIndex;

    // Where SQLite's lock that every connection using the "-shm" file holds lies in that file
    // (its "DMS" byte; part of the file format, the same in every SQLite 3 that writes a log).
    constexpr off_t connectionLockOffset = 128;
    static_assert (std::atomic<bool>::is_always_lock_free);

    // Objects alive, nested: only the outermost starts without a signal noted.
    int livingObjects = 0;

    // The SIGHUP action each living object replaced, by its depth (objects are made and destroyed
    // in nested order on one thread); deeper ones than this leave SIGHUP as they find it.
    constexpr int hangUpDepths = 8;
    struct sigaction previousHangUps[hangUpDepths] {};

    // A second signal that came while a SecondSignalHold lived, 0 when none.
    std::atomic<bool> holding { false };
    std::atomic<int> heldSignal { 0 };
}

PluginStopSignals::PluginStopSignals()
{
    const auto depth = livingObjects++;

    if (depth == 0)
        received = 0;

    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, &previousInterrupt);
    sigaction (SIGTERM, &action, &previousTerminate);

    // A hang-up ignored from the start (`nohup`) stays ignored: the run was meant to outlive its
    // terminal.
    if (depth < hangUpDepths && sigaction (SIGHUP, nullptr, &previousHangUps[depth]) == 0
        && (previousHangUps[depth].sa_handler != SIG_IGN || (previousHangUps[depth].sa_flags & SA_SIGINFO) != 0))
        sigaction (SIGHUP, &action, nullptr);
}

PluginStopSignals::~PluginStopSignals()
{
    const auto depth = --livingObjects;
    sigaction (SIGINT, &previousInterrupt, nullptr);
    sigaction (SIGTERM, &previousTerminate, nullptr);

    if (depth < hangUpDepths)
        sigaction (SIGHUP, &previousHangUps[depth], nullptr);

    for (int slot = 0; slot < fileSlots; ++slot)
        removeOnSecondSignal ({}, slot);

    removeDatabaseLogOnSecondSignal ({});
}

int PluginStopSignals::signalReceived() noexcept
{
    return received.load();
}

juce::String PluginStopSignals::describe (int signalNumber)
{
    return signalNumber == SIGINT ? "Ctrl+C (SIGINT)" : signalNumber == SIGHUP ? "SIGHUP" : "SIGTERM";
}

juce::String PluginStopSignals::stoppedText (const juce::String& what, int signalNumber)
{
    return what + " stopped by " + describe (signalNumber);
}

void PluginStopSignals::removeOnSecondSignal (const juce::File& file, int slot)
{
    jassert (juce::isPositiveAndBelow (slot, fileSlots));
    auto& entry = pathsToRemove[juce::jlimit (0, fileSlots - 1, slot)];
    entry.ready = false;
    const auto path = file.getFullPathName();
    const auto size = (size_t) path.getNumBytesAsUTF8();

    if (file == juce::File() || size >= pathBufferSize)
        return;

    std::memcpy (entry.path, path.toRawUTF8(), size + 1);
    entry.ready = true;
}

void PluginStopSignals::removeDatabaseLogOnSecondSignal (const juce::File& database)
{
    databaseLog.ready = false;
    const auto log = (database.getFullPathName() + "-wal").toStdString();
    const auto index = (database.getFullPathName() + "-shm").toStdString();

    if (database == juce::File() || index.size() >= pathBufferSize)
        return;

    std::memcpy (databaseLog.path, log.c_str(), log.size() + 1);
    std::memcpy (databaseIndex.path, index.c_str(), index.size() + 1);
    databaseLog.ready = true;
}

namespace
{
    /** Removes the log and its index when no other process has the database open and the log
        holds nothing. Only open, fcntl, stat, unlink and close: this runs in the signal handler. */
    void removeIdleLog (const char* logPath, const char* indexPath) noexcept
    {
        const auto index = ::open (indexPath, O_RDWR | O_CLOEXEC);

        if (index < 0)
            return;

        // Granted only while no other process holds the database's log open (this process's own
        // locks never stand in the way); held until the process ends, so none opens it meanwhile.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = connectionLockOffset;
        lock.l_len = 1;

        struct stat logFile {};

        // A log with content holds what a writer committed and was not yet copied into the
        // database: never dropped.
        if (::fcntl (index, F_SETLK, &lock) == 0 && ::stat (logPath, &logFile) == 0 && logFile.st_size == 0)
        {
            ::unlink (logPath);
            ::unlink (indexPath);
        }

        ::close (index);
    }
}

void PluginStopSignals::removeIdleDatabaseLog() noexcept
{
    if (databaseLog.ready.load())
        removeIdleLog (databaseLog.path, databaseIndex.path);
}

void removeIdleDatabaseLogFiles (const juce::File& database)
{
    const auto path = database.getFullPathName();

    if (database != juce::File())
        removeIdleLog ((path + "-wal").toRawUTF8(), (path + "-shm").toRawUTF8());
}

void PluginStopSignals::note (int signalNumber)
{
    // Only what is safe in a signal handler: lock-free loads and stores, unlink, signal, raise.
    // A hang-up comes more than once when a terminal closes (the shell passes it on to its jobs,
    // then the system sends it): repeated, it is the same stop, never the second signal that
    // ends the process.
    if (signalNumber == SIGHUP)
    {
        auto none = 0;
        received.compare_exchange_strong (none, signalNumber);
        return;
    }

    if (received.exchange (signalNumber) == 0)
        return;

    if (holding.load())
    {
        heldSignal = signalNumber;
        return;
    }

    endProcess (signalNumber);
}

void PluginStopSignals::endProcess (int signalNumber)
{
    for (auto& entry : pathsToRemove)
        if (entry.ready.load())
            ::unlink (entry.path);

    removeIdleDatabaseLog();

    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

PluginStopSignals::SecondSignalHold::SecondSignalHold()
{
    heldSignal = 0;
    holding = true;
}

PluginStopSignals::SecondSignalHold::~SecondSignalHold()
{
    // A signal after this store ends the process in the handler; one before it waits here.
    holding = false;

    if (const auto signalNumber = heldSignal.exchange (0); signalNumber != 0)
        endProcess (signalNumber);
}
