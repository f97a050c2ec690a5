#pragma once

#include "audio/SolvaranTrackPlayer.h"

#include <atomic>
#include <thread>

namespace solvaran::test
{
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
