#pragma once

#include "plugin/processor/SolvaranAudioProcessor.h"

#include <atomic>
#include <memory>
#include <thread>

namespace solvaran::test
{
    /** The product's processor, made as a host makes it (through createPluginFilter). */
    inline std::unique_ptr<SolvaranAudioProcessor> makeProcessor()
    {
        std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
        auto* solvaran = dynamic_cast<SolvaranAudioProcessor*> (created.get());

        if (solvaran == nullptr)
            return {};

        created.release();
        return std::unique_ptr<SolvaranAudioProcessor> (solvaran);
    }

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
