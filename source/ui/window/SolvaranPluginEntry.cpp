#include "ui/window/SolvaranPluginEntry.h"

#include "plugin/processor/SolvaranAudioProcessor.h"
#include "plugin/shell/SolvaranCaptureState.h"
#include "plugin/shell/SolvaranProduct.h"
#include "ui/capture/SolvaranCapture.h"
#include "ui/shared/SolvaranFallbackTypeface.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

namespace
{
    /** The processor as the plug-in and the application ship it: the processor with its window. The
        window sits above the processor, so the processor never names it; the product registers
        this factory here, where both are in view. */
    class SolvaranWindowedProcessor final : public SolvaranAudioProcessor
    {
    public:
        using SolvaranAudioProcessor::SolvaranAudioProcessor;

        juce::AudioProcessorEditor* createEditor() override { return new SolvaranAudioProcessorEditor (*this); }
        bool hasEditor() const override { return true; }

    private:
        // The windows read the faces their text needs in the background; the last instance to go
        // (after its window) stops that reading, before a host can unload the module.
        SolvaranFallbackTypeface::SearchUser fallbackFaceSearches;
    };

    juce::AudioProcessor* createWindowedProcessor (const juce::String& productId)
    {
        return new SolvaranWindowedProcessor (productId);
    }
}

void registerWindowedSolvaranProduct()
{
    // The capture's list of views is a command-line mode of its own, for scripts/capture-views.sh.
    registerSolvaranProduct (&createWindowedProcessor, { &tryRunCaptureViewListMode });
    // A capture run refuses a view the window does not list before it writes its state folder.
    registerCaptureViewNameCheck ([] (const juce::String& name) { return listedCaptureView (name).isNotEmpty(); });
    // Characters the embedded faces lack (names and tags in other scripts, signs such as a Gem's
    // rank star) take their glyphs from a system face.
    registerPluginTypefaceWrapper (&SolvaranFallbackTypeface::wrap);
}

// The framework's plug-in wrappers create every processor through this hook. A host loading the
// plug-in reaches it before anything else of the product, so it registers the product when
// nothing is registered yet; what the application registered at its start stays as it is.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    if (registeredPluginProcessorCreator() == nullptr)
        registerWindowedSolvaranProduct();

    return createPluginProcessor();
}
