#include "PluginStopSignals.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace
{
    std::atomic<int> received { 0 };
    static_assert (std::atomic<int>::is_always_lock_free);

    // The handler cannot allocate, so the path waits in a fixed buffer; `pathReady` is cleared
    // while the buffer changes, so the handler never reads half a path.
    constexpr size_t pathBufferSize = 4096;
    char pathToRemove[pathBufferSize] {};
    std::atomic<bool> pathReady { false };
    static_assert (std::atomic<bool>::is_always_lock_free);

    // A second signal that came while a SecondSignalHold lived, 0 when none.
    std::atomic<bool> holding { false };
    std::atomic<int> heldSignal { 0 };
}

PluginStopSignals::PluginStopSignals()
{
    received = 0;
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, &previousInterrupt);
    sigaction (SIGTERM, &action, &previousTerminate);
}

PluginStopSignals::~PluginStopSignals()
{
    sigaction (SIGINT, &previousInterrupt, nullptr);
    sigaction (SIGTERM, &previousTerminate, nullptr);
    removeOnSecondSignal ({});
}

int PluginStopSignals::signalReceived() noexcept
{
    return received.load();
}

juce::String PluginStopSignals::describe (int signalNumber)
{
    return signalNumber == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM";
}

void PluginStopSignals::removeOnSecondSignal (const juce::File& file)
{
    pathReady = false;
    const auto path = file.getFullPathName();
    const auto size = (size_t) path.getNumBytesAsUTF8();

    if (file == juce::File() || size >= pathBufferSize)
        return;

    std::memcpy (pathToRemove, path.toRawUTF8(), size + 1);
    pathReady = true;
}

void PluginStopSignals::note (int signalNumber)
{
    // Only what is safe in a signal handler: lock-free loads and stores, unlink, signal, raise.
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
    if (pathReady.load())
        ::unlink (pathToRemove);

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
