#pragma once

#include "plugin/processor/SolvaranParams.h"
#include "plugin/settings/SolvaranGlobals.h"
#include "plugin/processor/SolvaranLibraryAgentClientSlot.h"
#include "plugin/processor/SolvaranVst3BlockGuard.h"
#include "audio/SolvaranTrackPlayer.h"
#include "audio/ChordPreviewSynth.h"
#include "mix/documents/SolvaranMixSession.h"

#include <atomic>
#include <mutex>
#include <optional>

/**
    The product's audio processor, built on the common processor base. The plug-in declares a
    stereo input and a stereo output bus; the standalone application only the stereo output bus.

    It owns the audition engine: the track player with its gain stage and the chord preview. Per
    block it publishes the host tempo; in the application, or while the audition transport plays,
    it replaces the block with the track player's output; it adds the chord preview to every
    channel; otherwise the host's audio passes through unchanged.

    Host parameters: "chordGain", "hostBPM" and "preferDark", mirrored into the product's record.
    Every processor carries the product's global settings (SolvaranGlobals): loaded from the global
    settings file at construction and saved at destruction, except in capture and self-test runs.

    Threads:
    - processBlock runs on the host's audio thread. After prepareToPlay it allocates nothing and
      takes no lock that another thread could hold for long: the track player is reached with
      try-locks, the chord and the tempo through atomics. A double-precision block longer than the
      prepared block size is processed in prepared-size slices. In a VST3 host a block longer than
      the host announced never reaches the framework's wrapper whole (SolvaranVst3BlockGuard).
    - The record's listener operations run on whichever thread changed a value (a host's automation
      or audio thread included). Work that reaches the user interface (the colour scheme) is never
      done there: it is flagged atomically and done on the message thread by an asynchronous update.
    - State save and restore hold stateMutex for their whole run.
    - The window uses mixSession, the track player, the chord preview, the agent client and the
      library services on the message thread (the track player and the chord preview say what
      they allow from where).
*/
class SolvaranLibraryAgent;
class SolvaranScanQueue;

class SolvaranAudioProcessor : public PluginAudioProcessor,
                               public SolvaranGlobals,
                               public juce::VST3ClientExtensions,
                               private juce::AsyncUpdater
{
public:
    static constexpr int productEditorWidth = 1152;
    static constexpr int productEditorHeight = 648;

    explicit SolvaranAudioProcessor (const juce::String& productId);
    ~SolvaranAudioProcessor() override;

    /** The product's buses: output only in the standalone application, without side chain. */
    static BusesProperties makeBusesProperties (bool isStandalone);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    /** The processor alone has no window: the window sits above it, and the processor the plug-in
        and the application create (createPluginFilter, beside the window) adds it. */
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    /** The VST3 wrapper asks before it answers a host's query for an interface of the plug-in's
        component: the audio-processing interface is answered with the block guard. */
    std::int32_t queryIAudioProcessor (const Steinberg::TUID interfaceId, void** object) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    PluginParams& getParams() override              { return params; }
    const PluginParams& getParams() const override  { return params; }

    void floatParamChanged (int slot, bool quiet, float oldValue, float newValue) override;
    void boolParamChanged (int slot, bool oldValue, bool newValue, bool quiet) override;

    /** The dark-appearance rule: a stored appearance mode decides (dark, light, or the desktop's
        dark mode for "system"); without one the parameter "preferDark". Message thread. */
    bool isDarkAppearance() const;

    /** The colour scheme last applied on the message thread: -1 none yet, 0 light, 1 dark. */
    int getAppliedColourScheme() const noexcept     { return appliedColourScheme.load(); }

    const juce::String& getProductId() const noexcept { return productId; }

    /** True when this processor runs inside the standalone application. */
    bool isApplication() const noexcept             { return application; }

    /** The published host tempo; nothing when the host reported none (or none that is usable). */
    std::optional<double> getHostBpm() const noexcept;
    /** Reads the host's play head as processBlock does and publishes its tempo. */
    void updateHostTempo();

private:
    const bool application;

    void handleAsyncUpdate() override;
    void requestColourScheme();
    void applyColourScheme();

    const juce::String productId;
    SolvaranParams params;

public:
    SolvaranMixSession mixSession;

    /** The styling service of this processor's window: the standalone application's shared manager
        when it runs as the application, otherwise one of its own. Message thread only. */
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return *lookAndFeelManager; }

private:
    std::unique_ptr<PluginLookAndFeelManager> ownLookAndFeelManager;   // empty when the application's is shared
    PluginLookAndFeelManager* const lookAndFeelManager;

public:
    /** The plug-in's client of the application's library, made on the first call and kept for every
        window this processor opens; none in the application. It connects to the port the
        application uses (solvaranLibraryAgentPort: ZOV_SOLVARAN_DJ_AGENT_PORT, else the link's
        fixed port). Message thread. */
    SolvaranLibraryAgentClient* getLibraryAgentClient();

    /** The client made so far (getLibraryAgentClient), or null; makes none. */
    SolvaranLibraryAgentClient* findLibraryAgentClient() const noexcept { return libraryAgentClient.get(); }

    /** Puts `client` in place of the one made so far (tests give a client with short waits). */
    void setLibraryAgentClient (SolvaranLibraryAgentClientSlot client) noexcept { libraryAgentClient = std::move (client); }

    /** The application's library service this processor's window works with: the agent that tells
        plug-ins about library changes, and the scan queue. Both null in the plug-in; the queue
        alone may be null in the application (a one-shot run beside a running application). */
    struct LibraryServices
    {
        SolvaranLibraryAgent* agent = nullptr;
        SolvaranScanQueue* scanQueue = nullptr;
    };

    /** In the application, taken from it at construction (and cleared before its service stops);
        tests set them directly. Message thread. */
    void setLibraryServices (LibraryServices services) noexcept { libraryServices = services; }
    const LibraryServices& getLibraryServices() const noexcept  { return libraryServices; }

    /** The audition engine. The track player and the chord preview say what they allow from which
        thread; the window reaches them on the message thread. */
    SolvaranTrackPlayer& getTrackPlayer() noexcept  { return trackPlayer; }
    ChordPreviewSynth& getChordPreview() noexcept   { return chordPreview; }

private:
    SolvaranLibraryAgentClientSlot libraryAgentClient;
    LibraryServices libraryServices;
    SolvaranTrackPlayer trackPlayer;
    ChordPreviewSynth chordPreview;
    std::atomic<double> hostBpm { 0.0 };   // 0: no tempo

    void publishHostTempo() noexcept;
    void renderAudition (juce::AudioBuffer<float>& buffer) noexcept;

    std::mutex stateMutex;
    std::once_flag vst3BlockGuardMade;
    std::unique_ptr<SolvaranVst3BlockGuard> vst3BlockGuard;   // null outside a VST3 wrapper
    std::atomic<bool> colourSchemePending { false };
    std::atomic<int> appliedColourScheme { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranAudioProcessor)
};

/** A processor without its window, for the command-line modes and tests that need no window. */
juce::AudioProcessor* createSolvaranProcessor (const juce::String& productId);
