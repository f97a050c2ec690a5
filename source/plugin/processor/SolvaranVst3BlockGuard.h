#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

/**
    Stands in front of the framework's VST3 audio processing so that it never sees a block longer
    than the host announced.

    Why: the framework's VST3 wrapper copies each block into a scratch buffer sized for the
    maximum block the host gave in setupProcessing, and copies the whole block whatever its
    length. A host that then sends a longer block (it should not; some do) makes the wrapper
    write past that buffer: the heap is corrupted before the processor runs, and the host dies
    later (often when it deletes the instance). Nothing inside processBlock can undo that.

    The framework lets a processor answer the host's query for an interface of the plug-in's
    component before its own answer (juce::VST3ClientExtensions::queryIAudioProcessor). The
    processor answers the query for the audio-processing interface with this guard, which passes
    every call on to the wrapper's own interface unchanged, except that a block longer than the
    announced maximum is handed on in consecutive slices of at most that length: channel pointers
    moved along, the host's time moved along with each slice, parameter changes and events with
    the first slice. Audio therefore comes out as if the host had sent the slices itself. A
    longer block whose buses the guard cannot slice without allocating (more than maxBuses buses
    or maxChannels channels in all) comes out silent instead.

    The wrapper's interface is found through the play head the wrapper installs on the processor
    (the wrapper's component is that play head). Where it is not there (another wrapper, the
    application) create() makes no guard and the framework answers as it always did.

    Lifetime: owned by the processor. It holds no reference of its own: reference counting is the
    component's (addRef and release are passed on), so the host's references keep the component,
    and with it the processor and this guard, alive.

    Threads: process on the host's audio thread, allocating nothing and taking no lock; the other
    calls on whatever thread the host makes them, as the wrapper allows.
*/
class SolvaranVst3BlockGuard
{
public:
    static constexpr int maxBuses = 16;
    static constexpr int maxChannels = 64;

    /** A guard in front of the VST3 wrapper that hosts this processor, or null when none does. */
    static std::unique_ptr<SolvaranVst3BlockGuard> create (juce::AudioProcessor& processor);

    virtual ~SolvaranVst3BlockGuard() = default;

    /** Answers a query for the audio-processing interface with the guard (a reference added) and
        returns 0; any other query gets no object and -1. */
    virtual std::int32_t query (const char* interfaceId, void** object) = 0;
};
