#include "plugin/processor/SolvaranAudioProcessor.h"

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "plugin/shell/SolvaranShowLibraryRequest.h"
#include "plugin/shell/SolvaranStandaloneFilterApp.h"

#include <cmath>

namespace
{
    bool runsAsStandalone()
    {
        return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone
            || juce::JUCEApplicationBase::isStandaloneApp();
    }

    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    /** The desktop's dark mode; light without a display. The framework's desktop would otherwise
        connect to an X server even without DISPLAY (it falls back to ":0"). */
    bool desktopIsDark()
    {
        const auto named = [] (const char* variable) { return juce::SystemStats::getEnvironmentVariable (variable, {}).isNotEmpty(); };

        if (! named ("DISPLAY") && ! named ("WAYLAND_DISPLAY"))
            return false;

        return juce::Desktop::getInstance().isDarkModeActive();
    }

    bool isPanelColourSlot (int slot)
    {
        constexpr int colourComponents = 12;
        return slot >= PluginParamSlots::firstPanelColour && slot < PluginParamSlots::firstPanelColour + colourComponents;
    }
}

namespace
{
    // The application shares one look-and-feel manager between its window and its processor; a
    // plug-in instance (or a processor made before the application exists) keeps its own.
    std::unique_ptr<PluginLookAndFeelManager> ownLookAndFeelManagerUnlessShared (bool application)
    {
       #if JucePlugin_Build_Standalone
        if (application && PluginStandaloneFilterApp::sharedLookAndFeelManager != nullptr)
            return {};
       #endif
        return std::make_unique<PluginLookAndFeelManager>();
    }
}

SolvaranAudioProcessor::SolvaranAudioProcessor (const juce::String& id)
    : PluginAudioProcessor (makeBusesProperties (runsAsStandalone())),
      application (runsAsStandalone()),
      productId (id),
      mixSession (application ? 0 : SolvaranMixSession::hostProjectMode),
      ownLookAndFeelManager (ownLookAndFeelManagerUnlessShared (application)),
      lookAndFeelManager (ownLookAndFeelManager != nullptr ? ownLookAndFeelManager.get()
                                                           : PluginStandaloneFilterApp::sharedLookAndFeelManager)
{
    params.resetParams (true, true, true);
    addProductParameters (params);
    params.addListener (this);
    params.resetParams (true, true, true);
    setEditorSize (productEditorWidth, productEditorHeight);
    requestColourScheme();

    // The application's window takes the application's library service with its processor.
    if (application)
        if (auto* app = dynamic_cast<SolvaranStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance()))
            libraryServices = app->getLibraryServices();
}

SolvaranAudioProcessor::~SolvaranAudioProcessor()
{
    cancelPendingUpdate();
}

juce::AudioProcessor::BusesProperties SolvaranAudioProcessor::makeBusesProperties (bool isStandalone)
{
    return PluginAudioProcessor::makeBusesProperties (isStandalone, false);
}

bool SolvaranAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    return layouts.inputBuses.isEmpty()
        || layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        || layouts.getMainInputChannelSet().isDisabled();
}

void SolvaranAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    floatConversionBuffer.setSize (channels, samplesPerBlock, false, false, true);
    trackPlayer.prepareToPlay (samplesPerBlock, getTotalNumOutputChannels(), sampleRate);
    chordPreview.prepare (sampleRate);
}

void SolvaranAudioProcessor::releaseResources()
{
    trackPlayer.releaseResources();
    chordPreview.reset();

    if (floatConversionBuffer.getNumChannels() > 0 || floatConversionBuffer.getNumSamples() > 0)
        floatConversionBuffer = juce::AudioBuffer<float>();

    hostBpm.store (0.0, std::memory_order_relaxed);
}

void SolvaranAudioProcessor::publishHostTempo() noexcept
{
    const auto state = readHostPlayHeadTempo (getPlayHead());
    const auto usable = state.hasBpm && std::isfinite (state.bpm) && state.bpm > 0.0;
    hostBpm.store (usable ? state.bpm : 0.0, std::memory_order_relaxed);
}

std::optional<double> SolvaranAudioProcessor::getHostBpm() const noexcept
{
    const auto bpm = hostBpm.load (std::memory_order_relaxed);

    if (std::isfinite (bpm) && bpm > 0.0)
        return bpm;

    return std::nullopt;
}

void SolvaranAudioProcessor::updateHostTempo()
{
    publishHostTempo();
}

void SolvaranAudioProcessor::renderAudition (juce::AudioBuffer<float>& buffer) noexcept
{
    // Rendering goes on after a pause or stop until the player has faded its last block out.
    if (application || trackPlayer.isActive())
        trackPlayer.renderNextBlock (buffer);

    chordPreview.renderIfPrepared (buffer);
}

void SolvaranAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    publishHostTempo();

    // Output channels without an input channel start silent.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    renderAudition (buffer);
}

void SolvaranAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    publishHostTempo();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // The scratch buffer was sized by prepareToPlay; a longer block goes through it in slices of
    // that size, so nothing is allocated here. Channels beyond it pass unchanged.
    auto& scratch = floatConversionBuffer;
    const auto channels = juce::jmin (buffer.getNumChannels(), scratch.getNumChannels());
    const auto sliceSize = scratch.getNumSamples();

    if (channels == 0 || sliceSize == 0)
        return;

    for (int start = 0; start < buffer.getNumSamples(); start += sliceSize)
    {
        const auto length = juce::jmin (sliceSize, buffer.getNumSamples() - start);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* source = buffer.getReadPointer (ch, start);
            auto* target = scratch.getWritePointer (ch);
            for (int i = 0; i < length; ++i)
                target[i] = (float) source[i];
        }

        juce::AudioBuffer<float> slice (scratch.getArrayOfWritePointers(), channels, length);
        renderAudition (slice);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* source = scratch.getReadPointer (ch);
            auto* target = buffer.getWritePointer (ch, start);
            for (int i = 0; i < length; ++i)
                target[i] = (double) source[i];
        }
    }
}

std::int32_t SolvaranAudioProcessor::queryIAudioProcessor (const Steinberg::TUID interfaceId, void** object)
{
    std::call_once (vst3BlockGuardMade, [this] { vst3BlockGuard = SolvaranVst3BlockGuard::create (*this); });

    if (vst3BlockGuard != nullptr)
        return vst3BlockGuard->query (interfaceId, object);

    return VST3ClientExtensions::queryIAudioProcessor (interfaceId, object);
}

//==============================================================================
void SolvaranAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    if (mixSession.keepsMixInHostProject())
        mixSession.writeProjectState (getStateTree());

    PluginAudioProcessor::getStateInformation (destData);
}

void SolvaranAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    // The host's thread waits for the whole restore, so the block is read once: the parameter
    // loader is given a block of the root's known properties alone (a few hundred bytes), and the
    // Mix is taken from the same reading.
    juce::String parseError;
    const auto xml = parseOutsideStateBlock (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0, parseError);

    if (xml == nullptr)
    {
        // As for any block the loader refuses: no parameter changes, the editor size is read again.
        PluginAudioProcessor::setStateInformation (nullptr, 0);

        if (sizeInBytes > 0 && mixSession.keepsMixInHostProject())
            juce::Logger::writeToLog ("Solvaran DJ project state not restored: " + parseError);

        return;
    }

    {
        auto known = extraStateProperties();

        for (auto* parameter : getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                known.add (withId->paramID);

        juce::XmlElement properties (xml->getTagName());

        for (int i = 0; i < xml->getNumAttributes(); ++i)
            if (known.contains (xml->getAttributeName (i)))
                properties.setAttribute (xml->getAttributeName (i), xml->getAttributeValue (i));

        juce::MemoryBlock block;
        copyXmlToBinary (properties, block);
        PluginAudioProcessor::setStateInformation (block.getData(), (int) block.getSize());
    }

    // A block of another product restores no Mix, as it restores no parameter.
    if (! mixSession.keepsMixInHostProject() || ! xml->hasTagName (getStateTree().getType().toString()))
        return;

    juce::ValueTree restored (getStateTree().getType());

    if (const auto* child = xml->getChildByName (SolvaranMixSession::stateChildType))
        restored.appendChild (juce::ValueTree::fromXml (*child), nullptr);

    // A large Mix is only handed over here: the session's reader reads it and logs its failure.
    const auto mixError = mixSession.restoreFromState (restored);

    if (mixError.isNotEmpty())
        SolvaranMixSession::logRestoreFailure (mixError);
}

//==============================================================================
void SolvaranAudioProcessor::floatParamChanged (int slot, bool quiet, float oldValue, float newValue)
{
    PluginAudioProcessor::floatParamChanged (slot, quiet, oldValue, newValue);

    if (isPanelColourSlot (slot))
        requestColourScheme();
}

void SolvaranAudioProcessor::boolParamChanged (int slot, bool oldValue, bool newValue, bool quiet)
{
    PluginAudioProcessor::boolParamChanged (slot, oldValue, newValue, quiet);

    if (slot == PluginParamSlots::preferDark)
        requestColourScheme();
}

bool SolvaranAudioProcessor::isDarkAppearance() const
{
    // An appearance the user chose in the settings wins over the parameter a host may restore.
    if (appearance.hasStoredMode)
    {
        switch (appearance.mode)
        {
            case SolvaranAppearance::Mode::dark:   return true;
            case SolvaranAppearance::Mode::light:  return false;
            case SolvaranAppearance::Mode::system: return desktopIsDark();
        }
    }

    return params.getPreferDark();
}

void SolvaranAudioProcessor::requestColourScheme()
{
    // A host may deliver automation on its audio thread, where the look-and-feel must not be
    // touched: only the flag is set there, and the message thread does the work.
    if (onMessageThread())
    {
        colourSchemePending = false;
        applyColourScheme();
        return;
    }

    colourSchemePending = true;
    triggerAsyncUpdate();
}

void SolvaranAudioProcessor::handleAsyncUpdate()
{
    if (colourSchemePending.exchange (false))
        applyColourScheme();
}

void SolvaranAudioProcessor::applyColourScheme()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto dark = isDarkAppearance();
    lookAndFeelManager->setColourScheme (params, dark);
    appliedColourScheme = dark ? 1 : 0;

    // The look-and-feels were recoloured in place: the open editor's tree repaints in the new theme.
    if (auto* editor = getActiveEditor())
        lookAndFeelManager->applyLookAndFeel (editor);

    // In the application the window around the editor draws with the same manager's default.
    if (auto* app = dynamic_cast<PluginStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance()))
        if (&app->getLookAndFeelManager() == lookAndFeelManager)
            app->applyLookAndFeelToWindows();
}

SolvaranLibraryAgentClient* SolvaranAudioProcessor::getLibraryAgentClient()
{
    if (application)
        return nullptr;

    if (libraryAgentClient == nullptr)
    {
        SolvaranLibraryAgentClient::Options options;
        // The application listens where ZOV_SOLVARAN_DJ_AGENT_PORT says; a plug-in made beside an
        // application started that way (a test's, the host check's) must reach that one and never
        // a user's application on the fixed port.
        // A value that is no port leaves the client without one: it says so in the window.
        const auto port = solvaranLibraryAgentPort();
        options.port = port.port;
        options.portProblem = port.error;
        options.launchDelayMs = 5000;
        options.launchAllowed = true;
        libraryAgentClient.reset (new SolvaranLibraryAgentClient (options));
    }

    return libraryAgentClient.get();
}

//==============================================================================
juce::AudioProcessor* createSolvaranProcessor (const juce::String& productId)
{
    return new SolvaranAudioProcessor (productId);
}
