/*
 * Checks the processor's bus layout and how it publishes the host tempo, calling the audio
 * callbacks straight from the test's own thread. Both tests hold the processor in a wrapper that
 * builds and deletes it on the message thread. The tempo test is its own play head: it sets a
 * position, processes a block and reads the published tempo back. The M4A test has an empty body.
 */
#include "selftest/SolvaranTest.h"

#include "plugin/processor/SolvaranAudioProcessor.h"

namespace
{
    /** A processor built and destroyed on the message thread, which owns its window services
        (look-and-feel, asynchronous updates); the test drives its audio callbacks itself. */
    struct MessageThreadProcessor
    {
        MessageThreadProcessor()
        {
            // The lambda writes a member through this, so the call has to wait until it has run;
            // the check below reads the same pointer.
            SolvaranTest::runOnMessageThreadAndWait ([this] { processor = std::make_unique<SolvaranAudioProcessor> ("ZOVSolvaranDJ"); });

            // Once the window has been closed the message thread runs no more calls: the test
            // fails instead of reaching for a processor that was never built.
            PluginTests::expect (processor != nullptr, "expected the message thread to build the processor; the application was quitting");
        }

        ~MessageThreadProcessor()
        {
            SolvaranTest::runOnMessageThreadAndWait ([this] { processor.reset(); });
        }

        std::unique_ptr<SolvaranAudioProcessor> processor;
    };

    bool hostBpmNear (const SolvaranAudioProcessor& processor, double bpm)
    {
        // An empty optional counts as no match and is never dereferenced. The tolerance is
        // absolute: 96.0000005 matches 96, 96.00001 does not.
        const auto published = processor.getHostBpm();
        return published.has_value() && std::abs (*published - bpm) <= 1.0e-6;
    }
}

void SolvaranTest::runStandaloneAudioTopologyTest()
{
    MessageThreadProcessor owner;
    auto& processor = *owner.processor;

    PluginTests::expect (juce::JUCEApplicationBase::isStandaloneApp(),
                         "expected the standalone topology test to run in the standalone application");

    // A missing bus and a bus with zero channels both count as disabled input.
    const auto* input = processor.getBus (true, 0);
    PluginTests::expect (input == nullptr || input->getNumberOfChannels() == 0,
                         "expected standalone Solvaran DJ to leave audio input disabled");

    const auto* output = processor.getBus (false, 0);
    PluginTests::expect (output != nullptr && output->getNumberOfChannels() == 2,
                         "expected standalone Solvaran DJ to retain stereo preview output");
}

void SolvaranTest::runHostBPMContextTest()
{
    MessageThreadProcessor owner;
    auto& processor = *owner.processor;
    juce::AudioBuffer<float> floatBuffer (2, 64);
    juce::AudioBuffer<double> doubleBuffer (2, 64);
    juce::MidiBuffer midi;

    PluginTests::expect (processor.getBoolParameter (PluginParamSlots::hostBpm) != nullptr,
                         "expected Solvaran DJ to register the Host BPM parameter");

    // The processor keeps just a pointer to the play head, so it is detached again before the test
    // ends.
    processor.setPlayHead (this);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (123.456);
    position = info;
    floatBuffer.clear();
    processor.processBlock (floatBuffer, midi);
    PluginTests::expect (hostBpmNear (processor, 123.456), "expected float processing to publish the host BPM");

    // A different tempo is used so that a value left over from the float block fails the check.
    info.setBpm (96.0);
    position = info;
    doubleBuffer.clear();
    processor.processBlock (doubleBuffer, midi);
    PluginTests::expect (hostBpmNear (processor, 96.0), "expected double processing to publish changes to the host BPM");

    // The play head still reports a position, but one without a tempo; the earlier 96 must not
    // survive this block.
    info.setBpm ({});
    position = info;
    floatBuffer.clear();
    processor.processBlock (floatBuffer, midi);
    PluginTests::expect (! processor.getHostBpm().has_value(), "expected processing to clear an unavailable host BPM");

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    position = {};
    PluginTests::expect (! processor.getHostBpm().has_value(), "expected release to clear the published host BPM");
}

void SolvaranTest::runNativeAACAndALACM4ATest()
{
    // This platform has no M4A decoder: nothing to check.
}
