#include "PluginStopSignals.h"

#include <atomic>
#include <cstring>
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

    for (int slot = 0; slot < fileSlots; ++slot)
        removeOnSecondSignal ({}, slot);
}

int PluginStopSignals::signalReceived() noexcept
{
    return received.load();
}

juce::String PluginStopSignals::describe (int signalNumber)
{
    return signalNumber == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM";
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
    for (auto& entry : pathsToRemove)
        if (entry.ready.load())
            ::unlink (entry.path);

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
