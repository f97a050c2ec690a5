/*
 * Checks what the processor puts out while its audition player and chord synthesiser run: host
 * audio, track or chord, sample by sample, in the plug-in and as the application. The helpers push
 * a long buffer through processBlock in place, block by block, and expected signals come from a
 * separately rendered chord and from the track as decoded from its file. The processor is prepared
 * before a track is loaded and played. A test that leaves the track playing stops it while blocks
 * still arrive. Tempo publishing from the play head is covered too.
 */
#include "support/TestSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "plugin/processor/SolvaranAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace solvaran::test;

namespace
{
    /** A host's play head reporting whatever the test sets. */
    struct FakePlayHead : juce::AudioPlayHead
    {
        // Empty by default, which stands for a host that has a play head but reports no position.
        juce::Optional<PositionInfo> position;
        juce::Optional<PositionInfo> getPosition() const override  { return position; }

        // Passing nullopt gives a position without a tempo, which is a different case from having
        // no position at all.
        static FakePlayHead withTempo (std::optional<double> bpm, bool playing = true)
        {
            FakePlayHead head;
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (4800);
            if (bpm.has_value())
                info.setBpm (*bpm);
            head.position = info;
            return head;
        }
    };

    /** Creates processors as the standalone application does, for the scope. */
    struct AsApplication
    {
        // The value is process-wide, so an instance must exist before makeProcessor is called. The
        // destructor sets it to undefined rather than to what it was before, so these scopes do
        // not nest.
        AsApplication()   { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone; }
        ~AsApplication()  { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined; }
    };

    using Classes = std::array<bool, 12>;
    // Entries 3, 7 and 10 are set, steps of 4 and then 3, the spacing of a major triad.
    const Classes cMajor { false, false, false, true, false, false, false, true, false, false, true, false };

    // The processor's synthesiser and the reference one both go through here, so their settings
    // match and their output can be compared sample by sample.
    void switchChordOn (ChordPreviewSynth& synth)
    {
        synth.setChord (cMajor, 3);
        synth.level = 0.125f;
        synth.gate = true;
    }

    /** The chord alone, as a fresh synthesiser renders it. */
    juce::AudioBuffer<float> chordAlone (double rate, int samples)
    {
        // A new synthesiser starts the chord from its beginning, so the result lines up with a
        // processor whose chord was switched on just before its first block.
        ChordPreviewSynth synth;
        synth.prepare (rate);
        switchChordOn (synth);
        juce::AudioBuffer<float> buffer (2, samples);
        // A new AudioBuffer does not initialise its samples, so it is cleared to leave nothing but
        // the chord.
        buffer.clear();
        synth.render (buffer);
        return buffer;
    }

    // Hands back the audio as read from the written file, so that expected values include whatever
    // the file format did to the samples. Failures are reported with EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    juce::File writeTrack (const TempFolder& folder, const juce::AudioBuffer<float>& audio, double rate, juce::AudioBuffer<float>& decoded)
    {
        const auto file = folder.file ("track.wav");
        juce::String error;
        EXPECT_TRUE (writeAudioFixture (file, FixtureFormat::wav, audio, rate, error)) << error;
        double fileRate = 0.0;
        EXPECT_TRUE (readAudioFile (file, decoded, fileRate, error)) << error;
        return file;
    }

    /** Runs `total` samples through the processor in blocks; the input is what the host plays. */
    juce::AudioBuffer<float> run (SolvaranAudioProcessor& processor, const juce::AudioBuffer<float>& input, int block)
    {
        // Processing happens in place on this copy, so the caller's input stays available for
        // comparison.
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            // The last block may be shorter: 9600 samples in blocks of 512 give 18 full blocks and
            // one of 384.
            const auto length = juce::jmin (block, output.getNumSamples() - start);
            // The view refers to the output's own memory from start onwards, so what processBlock
            // writes lands in the result without copying.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
            processor.processBlock (view, midi);
        }

        return output;
    }

    // The same walk as run, but the input is converted to double first so that the
    // double-precision processBlock is the one called.
    juce::AudioBuffer<double> runDouble (SolvaranAudioProcessor& processor, const juce::AudioBuffer<float>& input, int block)
    {
        juce::AudioBuffer<double> output;
        output.makeCopyOf (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            const auto length = juce::jmin (block, output.getNumSamples() - start);
            juce::AudioBuffer<double> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
            processor.processBlock (view, midi);
        }

        return output;
    }

    /** Stops the audition transport while blocks keep coming, as in a running host. */
    void stopWhileProcessing (SolvaranAudioProcessor& processor)
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        // The block is cleared before each call; otherwise the output of one call would be the
        // input of the next.
        stopWhileRendering (processor.getTrackPlayer(), [&] { block.clear(); processor.processBlock (block, midi); });
    }
}

TEST (SolvaranAudioProcessorAudition, ThePlayHeadTempoIsPublishedOnlyWhenUsable)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* name; std::optional<FakePlayHead> head; double published; };
    std::vector<Case> cases;
    // The third value is what getHostBpm should give, with 0.0 standing for no published tempo. A
    // stopped host still publishes its tempo, as the 90.5 case shows.
    cases.push_back ({ "128 BPM", FakePlayHead::withTempo (128.0), 128.0 });
    cases.push_back ({ "stopped at 90.5 BPM", FakePlayHead::withTempo (90.5, false), 90.5 });
    cases.push_back ({ "no play head", std::nullopt, 0.0 });
    cases.push_back ({ "no position", FakePlayHead {}, 0.0 });
    cases.push_back ({ "no tempo", FakePlayHead::withTempo (std::nullopt), 0.0 });
    cases.push_back ({ "tempo 0", FakePlayHead::withTempo (0.0), 0.0 });
    cases.push_back ({ "negative tempo", FakePlayHead::withTempo (-120.0), 0.0 });
    cases.push_back ({ "NaN tempo", FakePlayHead::withTempo (nan), 0.0 });
    cases.push_back ({ "infinite tempo", FakePlayHead::withTempo (inf), 0.0 });

    for (const bool doublePrecision : { false, true })
    {
        for (auto& c : cases)
        {
            // A new processor for each case and precision keeps a tempo from one case out of the
            // next.
            auto processor = makeProcessor();
            processor->prepareToPlay (44100.0, 256);

            // A valid 140 is published first. Without it, the cases expecting 0.0 would pass even
            // if an unusable tempo were ignored instead of clearing the old one.
            auto valid = FakePlayHead::withTempo (140.0);
            processor->setPlayHead (&valid);
            run (*processor, juce::AudioBuffer<float> (2, 256), 256);
            ASSERT_EQ (processor->getHostBpm().value_or (0.0), 140.0);

            processor->setPlayHead (c.head.has_value() ? &*c.head : nullptr);
            if (doublePrecision)
                runDouble (*processor, juce::AudioBuffer<float> (2, 256), 256);
            else
                run (*processor, juce::AudioBuffer<float> (2, 256), 256);

            EXPECT_EQ (processor->getHostBpm().value_or (0.0), c.published) << c.name << (doublePrecision ? " (double)" : " (float)");
            EXPECT_EQ (processor->getHostBpm().value_or (0.0), c.published) << c.name;

            // The window's own read goes the same way.
            processor->setPlayHead (&valid);
            // Publishes the tempo without a block being processed.
            processor->updateHostTempo();
            EXPECT_EQ (processor->getHostBpm().value_or (0.0), 140.0);

            processor->releaseResources();
            EXPECT_EQ (processor->getHostBpm().value_or (0.0), 0.0) << "release clears the tempo";
            // value_or cannot tell an empty value from a stored 0.0, so emptiness is checked
            // separately.
            EXPECT_FALSE (processor->getHostBpm().has_value());
            // The play head is a local declared after the processor and is destroyed before it, so
            // the pointer must not stay behind.
            processor->setPlayHead (nullptr);
        }
    }

    // With no play head, the reader reports no flags and zero values instead of failing.
    const auto none = readHostPlayHeadTempo (nullptr);
    EXPECT_FALSE (none.hasBpm || none.isPlaying || none.hasTimeInSamples);
    EXPECT_EQ (none.bpm, 0.0);
    EXPECT_EQ (none.timeInSamples, 0);

    // The reader returns -3 as it is, although the same kind of tempo is not published above: the
    // check for a usable value belongs to the publishing, not to the reading.
    auto head = FakePlayHead::withTempo (-3.0);
    const auto raw = readHostPlayHeadTempo (&head);
    EXPECT_TRUE (raw.hasBpm && raw.isPlaying && raw.hasTimeInSamples);
    EXPECT_EQ (raw.bpm, -3.0);   // passed on unchecked
    EXPECT_EQ (raw.timeInSamples, 4800);
}

// In the plug-in with the audition transport stopped, the host's audio passes with the chord on top.
TEST (SolvaranAudioProcessorAudition, StoppedPlugInPassesTheHostAudioPlusTheChord)
{
    // Made without AsApplication in scope, so this is the plug-in; its Mix session reports mode 1,
    // where the application's reports 0.
    auto processor = makeProcessor();
    ASSERT_FALSE (processor->isApplication());
    EXPECT_EQ (processor->mixSession.getMode(), 1);
    processor->prepareToPlay (48000.0, 480);
    switchChordOn (processor->getChordPreview());

    const auto host = makePinkNoise (48000.0, 0.2, 0.1f, 2, 31);
    const auto output = run (*processor, host, 480);
    const auto chord = chordAlone (48000.0, host.getNumSamples());

    // The comparison is exact. The processor renders the chord in 20 blocks of 480 and the
    // reference renders all 9600 samples in one call, so the chord must not depend on how the time
    // is divided into blocks.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < host.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), host.getSample (ch, i) + chord.getSample (ch, i)) << ch << " " << i;
}

// While the transport plays, the host's audio is replaced by the track, delayed by the gain
// stage's look-ahead; the chord still sounds on top.
TEST (SolvaranAudioProcessorAudition, PlayingPlugInReplacesTheHostAudioByTheDelayedTrack)
{
    TempFolder folder;
    juce::AudioBuffer<float> track;
    // The track has 12000 samples and the host audio 9600, so the track cannot end during the run.
    // File and processor share the 48000 Hz rate, which allows an exact comparison with the
    // decoded samples.
    const auto file = writeTrack (folder, makePinkNoise (48000.0, 0.25, 0.15f, 2, 32), 48000.0, track);

    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, 512);
    ASSERT_EQ (processor->getTrackPlayer().load (openAudioFileReader (file), 1.0), "");
    processor->getTrackPlayer().play();

    // A loud sine, unlike the track's noise, so any host audio leaking through would show. The
    // chord is left off here, and the output is compared with the track alone.
    const auto host = makeSine (300.0, 48000.0, 0.2, 0.8f, 2);
    const auto output = run (*processor, host, 512);
    const auto delay = processor->getTrackPlayer().getGainStage().getLatencySamples();
    ASSERT_EQ (delay, 256);

    // The host is already muted while the look-ahead fills: samples 0 to 255 are silent, and
    // sample 256 is the track's first.
    EXPECT_EQ (output.getMagnitude (0, delay), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = delay; i < host.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), track.getSample (ch, i - delay)) << ch << " " << i;

    // A stop lets one more block through the player, the track fading out, before the host's
    // audio comes back untouched; the window's stop does not wait for that block.
    std::thread window ([&] { processor->getTrackPlayer().stop(); });
    // No block may be processed until the stop has been registered; otherwise the next block could
    // still be ordinary playback rather than the fade.
    while (processor->getTrackPlayer().isPlaying())
        std::this_thread::yield();

    // Filled with host audio so that sample 100 would equal the host's if the player no longer
    // replaced it.
    juce::AudioBuffer<float> lastBlock (2, 512);
    lastBlock.copyFrom (0, 0, host, 0, 0, 512);
    lastBlock.copyFrom (1, 0, host, 1, 0, 512);
    const auto fading = run (*processor, lastBlock, 512);
    window.join();
    EXPECT_NE (fading.getSample (0, 100), host.getSample (0, 100)) << "the stop's block comes from the track";
    EXPECT_FALSE (processor->getTrackPlayer().isActive());

    // With the player inactive and no chord, the output must equal the host's samples exactly,
    // with no remaining delay.
    const auto after = run (*processor, host, 512);
    for (int i = 0; i < host.getNumSamples(); ++i)
        ASSERT_EQ (after.getSample (1, i), host.getSample (1, i));
}

// The application has no input: every block is the track player's output plus the chord.
TEST (SolvaranAudioProcessorAudition, TheApplicationPlaysThePlayerPlusTheChord)
{
    TempFolder folder;
    juce::AudioBuffer<float> track;
    const auto file = writeTrack (folder, makeSine (220.0, 44100.0, 0.25, 0.4f, 2), 44100.0, track);

    // Declared before the processor, so the wrapper type is set when the processor is created and
    // reset after it is destroyed.
    AsApplication application;
    auto processor = makeProcessor();
    ASSERT_TRUE (processor->isApplication());
    EXPECT_EQ (processor->getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor->mixSession.getMode(), 0);

    processor->prepareToPlay (44100.0, 441);
    switchChordOn (processor->getChordPreview());

    // Nothing loaded: the chord alone, whatever the buffer held.
    const auto stale = makePinkNoise (44100.0, 0.1, 0.2f, 2, 33);
    const auto idle = run (*processor, stale, 441);
    // Twice the length of one run, because the chord keeps sounding across both: the first run is
    // compared with samples 0 to 4409, the second with those from 4410 on.
    const auto chord = chordAlone (44100.0, stale.getNumSamples() * 2);
    for (int i = 0; i < stale.getNumSamples(); ++i)
        ASSERT_EQ (idle.getSample (0, i), chord.getSample (0, i)) << i;

    ASSERT_EQ (processor->getTrackPlayer().load (openAudioFileReader (file), 1.0), "");
    processor->getTrackPlayer().play();
    const auto playing = run (*processor, stale, 441);
    const auto delay = processor->getTrackPlayer().getGainStage().getLatencySamples();

    // The track is shifted by the look-ahead but the chord is not: output sample i holds track
    // sample i - delay plus chord sample 4410 + i. The samples before the delay has passed are not
    // checked.
    for (int i = delay; i < stale.getNumSamples(); ++i)
        ASSERT_NEAR (playing.getSample (1, i), track.getSample (1, i - delay) + chord.getSample (1, stale.getNumSamples() + i), 1.0e-6f) << i;

    // The track of 11025 samples is still playing after 4410, so it is stopped with blocks still
    // arriving before the processor goes away.
    stopWhileProcessing (*processor);
}

// A double-precision block gives the float result within float precision, also when it is longer
// than the prepared block size.
TEST (SolvaranAudioProcessorAudition, DoubleAndFloatProcessingAgree)
{
    TempFolder folder;
    juce::AudioBuffer<float> track;
    const auto file = writeTrack (folder, makePinkNoise (48000.0, 0.3, 0.15f, 2, 34), 48000.0, track);
    const auto host = makePinkNoise (48000.0, 0.2, 0.1f, 2, 35);

    // prepared is the size given to prepareToPlay and the float block length; block is the length
    // of the double blocks.
    struct Case { const char* name; int prepared; int block; bool playing; };
    const Case cases[] = {
        { "host audio and chord", 512, 512, false },
        { "host audio and chord, blocks four times the prepared size", 256, 1024, false },
        { "track and chord, blocks longer than prepared", 300, 1000, true },
    };

    for (const auto& c : cases)
    {
        // Two processors get the same setup because each run moves its chord and track forward; a
        // single processor would start the second run from a different point.
        auto single = makeProcessor();
        auto twin = makeProcessor();

        for (auto* p : { single.get(), twin.get() })
        {
            p->prepareToPlay (48000.0, c.prepared);
            switchChordOn (p->getChordPreview());
            if (c.playing)
            {
                // Each processor opens its own reader on the file, so the two do not share a
                // reading position.
                ASSERT_EQ (p->getTrackPlayer().load (openAudioFileReader (file), 1.0), "");
                p->getTrackPlayer().play();
            }
        }

        // The float run keeps to the prepared size and serves as the reference, while the double
        // run uses the case's own length. In the last case that is 1000 against 300, with a final
        // block of 600.
        const auto floats = run (*single, host, c.prepared);
        const auto doubles = runDouble (*twin, host, c.block);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < host.getNumSamples(); ++i)
                ASSERT_NEAR (doubles.getSample (ch, i), (double) floats.getSample (ch, i), 1.0e-6) << c.name << " at " << i;

        // The first two cases never start the player, so there is nothing to stop.
        if (c.playing)
        {
            stopWhileProcessing (*single);
            stopWhileProcessing (*twin);
        }
    }
}

// When the track has played to its end, the transport stops by itself and the host's audio comes
// back; the audition does not keep the host muted.
TEST (SolvaranAudioProcessorAudition, TheHostAudioReturnsWhenTheTrackEnds)
{
    TempFolder folder;
    juce::AudioBuffer<float> track;
    // The track lasts 0.1 s, 4410 samples, and the host audio 0.4 s, so the track ends well inside
    // a single run.
    const auto file = writeTrack (folder, makeSine (700.0, 44100.0, 0.1, 0.3f, 2), 44100.0, track);

    auto processor = makeProcessor();
    processor->prepareToPlay (44100.0, 512);
    ASSERT_EQ (processor->getTrackPlayer().load (openAudioFileReader (file), 1.0), "");
    processor->getTrackPlayer().play();

    const auto host = makeSine (300.0, 44100.0, 0.4, 0.5f, 2);
    const auto output = run (*processor, host, 512);

    // The test never calls stop, so an inactive and finished player shows that the transport ended
    // on its own.
    EXPECT_FALSE (processor->getTrackPlayer().isActive());
    EXPECT_TRUE (processor->getTrackPlayer().hasFinished());

    // Checking starts at sample 8820, twice the track's length, which leaves room for the
    // look-ahead and the end of the current block. From there to sample 17639 the host audio must
    // be exact.
    const auto back = (int) (44100 * 0.2);
    for (int i = back; i < host.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), host.getSample (0, i)) << i;
}
