#pragma once

#include "audio/SolvaranTrackPlayer.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace solvaran::test
{
    /** A decoder that can be made to hang inside a read, as over a stalled network share. While
        it hangs it notes when its thread is asked to stop. interrupt() ends a hanging read and
        fails it and every later one (silence), as an interrupted stream of the companion
        application does; fail() does the same with a reason (failureReason), as a stream whose
        read got no answer in time does. */
    class StallingReader : public juce::AudioFormatReader
    {
    public:
        StallingReader() : juce::AudioFormatReader (nullptr, "Stalling")
        {
            sampleRate = 44100.0;
            numChannels = 2;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = 441000;
        }

        bool readSamples (int* const* dest, int numDestChannels, int startOffset, juce::int64 startSample, int numSamples) override
        {
            bool failed = false;
            {
                std::unique_lock<std::mutex> lock (mutex);
                while (stall && ! interrupted)
                {
                    stalled = true;
                    if (juce::Thread::currentThreadShouldExit())
                        exitAsked = true;
                    changed.notify_all();
                    changed.wait_for (lock, std::chrono::milliseconds (1));
                }
                stalled = false;
                failed = interrupted;
            }

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < numSamples; ++i)
                        reinterpret_cast<float*> (dest[ch])[startOffset + i]
                            = failed ? 0.0f : 0.3f * (float) std::sin (0.05 * (double) (startSample + i));
            return ! failed;
        }

        void setStall (bool shouldStall)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stall = shouldStall;
            changed.notify_all();
        }

        void interrupt()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            interrupted = true;
            changed.notify_all();
        }

        void fail (const juce::String& reason)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            interrupted = true;
            failure = reason;
            changed.notify_all();
        }

        juce::String failureReason() { const std::lock_guard<std::mutex> lock (mutex); return failure; }

        bool isStalled()    { const std::lock_guard<std::mutex> lock (mutex); return stalled; }
        bool sawExitAsked() { const std::lock_guard<std::mutex> lock (mutex); return exitAsked; }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        bool stall = false, stalled = false, exitAsked = false, interrupted = false;
        juce::String failure;
    };

    /** Stops the player from a window thread while `renderBlock` keeps the audio going: the
        transport's stop waits for a block to go through before it returns. */
    template <typename RenderBlock>
    void stopWhileRendering (SolvaranTrackPlayer& player, RenderBlock&& renderBlock)
    {
        std::atomic<bool> stopped { false };
        std::thread window ([&] { player.stop(); stopped = true; });

        while (! stopped)
        {
            renderBlock();
            std::this_thread::yield();
        }

        window.join();
    }

    inline void stopWhileRendering (SolvaranTrackPlayer& player)
    {
        juce::AudioBuffer<float> block (2, 64);
        stopWhileRendering (player, [&] { player.renderNextBlock (block); });
    }
}
