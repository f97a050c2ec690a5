/*
 * Builds the processor through the plug-in's factory function and hands it over as its concrete
 * type, or an empty pointer if the type differs.
 */
#pragma once

#include "plugin/processor/SolvaranAudioProcessor.h"
#include "support/TrackPlayerTestSupport.h"

#include <memory>

namespace solvaran::test
{
    /** The product's processor, made as a host makes it (through createPluginFilter). */
    inline std::unique_ptr<SolvaranAudioProcessor> makeProcessor()
    {
        std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
        auto* solvaran = dynamic_cast<SolvaranAudioProcessor*> (created.get());

        if (solvaran == nullptr)
            return {};

        /* Ownership moves to the typed pointer; without the release both would delete the
           processor. */
        created.release();
        return std::unique_ptr<SolvaranAudioProcessor> (solvaran);
    }
}
