#include "plugin/processor/SolvaranAudioProcessor.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

namespace
{
    /** The processor as the plug-in and the application ship it: the processor with its window. The
        window sits above the processor, so the processor never names it; the framework's factory
        hook lives here, where both are in view. */
    class SolvaranWindowedProcessor final : public SolvaranAudioProcessor
    {
    public:
        using SolvaranAudioProcessor::SolvaranAudioProcessor;

        juce::AudioProcessorEditor* createEditor() override { return new SolvaranAudioProcessorEditor (*this); }
        bool hasEditor() const override { return true; }
    };

    juce::AudioProcessor* createWindowedProcessor (const juce::String& productId)
    {
        return new SolvaranWindowedProcessor (productId);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginProcessor (&createWindowedProcessor);
}
