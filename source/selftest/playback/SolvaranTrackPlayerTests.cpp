/*
 * Plays a generated one-second 440 Hz tone through the playback chain and measures what comes out.
 * The resampling adapter is tested first, alone and then behind the read-ahead; after it comes the
 * whole player with loading, seeking, gain, pause, end of track and a changed playback rate, and
 * last the chord probe. The player sections run on one player object, so each starts from the
 * position, gain and play state the previous one left. Seeks and positions are counted in output
 * samples or seconds, not in samples of the file.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/playback/SolvaranTestAudioFiles.h"

#include "model/keys/Kv7Key.h"
#include "audio/ChordPreviewSynth.h"
#include "audio/SolvaranTrackPlayer.h"


namespace
{
    using namespace SolvaranTestAudio;

    constexpr double fixtureRate = 44100.0;
    constexpr double outputRate = 48000.0;
    constexpr int outputBlock = 256;

    float fixtureSample (int i)
    {
        // The phase is computed in double and narrowed only at the end, so the native-rate
        // comparison can recompute the same value for an index.
        return 0.25f * std::sin ((float) (juce::MathConstants<double>::twoPi * 440.0 * i / fixtureRate));
    }

    void pull (juce::PositionableAudioSource& source, juce::AudioBuffer<float>& buffer)
    {
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, buffer.getNumSamples()));
    }

    bool near (double value, double expected, double tolerance) { return std::abs (value - expected) <= tolerance; }

    /** Opens the fixture and fails the test with the message and the reader's error when it cannot. */
    SolvaranLoadedTrack openFixture (const juce::File& file, const juce::String& message)
    {
        // The error text is appended to the message, so a failure shows why the reader could not
        // be made.
        auto track = openAudioFileReader (file);
        PluginTests::expect (track.reader != nullptr && track.error.isEmpty(), message + track.error);
        return track;
    }
}

void SolvaranTest::runTrackPlayerTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto wavFile = folder.getChildFile ("unit-tests-solvaran-player.wav");
    const auto textFile = folder.getChildFile ("unit-tests-solvaran-player.txt");
    // A run that ended at a failed check never reached the deletion at the end, so leftovers are
    // removed here too.
    wavFile.deleteFile();
    textFile.deleteFile();

    juce::AudioBuffer<float> fixture (2, 44100);

    for (int i = 0; i < fixture.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            fixture.setSample (c, i, fixtureSample (i));

    writeFloatWav (wavFile, fixtureRate, fixture, "expected the playback fixture writer to open",
                   "expected the playback fixture to be written");

    // The resampling adapter, 44.1 kHz in, 48 kHz out.
    {
        auto track = openFixture (wavFile, "expected the resampling fixture to prepare: ");
        // The source takes over the reader and deletes it. The adapter only refers to the source,
        // so it is declared later and destroyed first.
        juce::AudioFormatReaderSource readerSource (track.reader.release(), true);
        R8brainPositionableAudioSource adapter (readerSource, 2, fixtureRate);
        adapter.prepareToPlay (outputBlock, outputRate);

        // 44,100 file samples at 44.1 kHz last one second, which is 48,000 samples at the output
        // rate.
        PluginTests::expect (adapter.getTotalLength() == 48000, "expected the adapter length to use the playback sample domain");
        adapter.setNextReadPosition (12000);
        // 12,000 output samples are 0.25 s, which is 12,000 * 44,100 / 48,000 = 11,025 in the
        // file.
        PluginTests::expect (readerSource.getNextReadPosition() == 11025, "expected an adapter seek to map to the native source position");

        juce::AudioBuffer<float> block (2, 9600);
        pull (adapter, block);
        PluginTests::expect (adapter.getNextReadPosition() == 21600, "expected the adapter to provide an exact output-sized pull");
        PluginTests::expect (magnitude (block, 0, 9600) > 0.1f, "expected the adapter to render resampled audio after seeking");
        // One crossing more or less shifts the estimate by 5 Hz, so the tolerance of 8 allows for
        // one miscounted crossing.
        PluginTests::expect (near (pitchEstimate (block, 9600), 440.0, 8.0), "expected r8brain playback conversion to preserve pitch");

        juce::AudioBuffer<float> tail (2, outputBlock);
        tail.clear();
        // 47,872 lies 128 samples before the end at 48,000, so the first half of this 256-sample
        // block has audio and the second half lies past the end.
        adapter.setNextReadPosition (47872);
        pull (adapter, tail);
        // A view of channel 0 that shares the memory of tail without copying it.
        juce::AudioBuffer<float> left (tail.getArrayOfWritePointers(), 1, outputBlock);
        PluginTests::expect (! tail.hasBeenCleared() && magnitude (left, 0, 128) > 0.05f,
                             "expected the adapter to render through the scaled end position");
        PluginTests::expect (tail.hasBeenCleared() || magnitude (left, 128, outputBlock) == 0.0f,
                             "expected the adapter to clear output beyond the scaled end position");

        // Preparing again at the file's own rate makes input and output rates equal, so the
        // samples must come back unfiltered. The seek comes after it because positions are now
        // counted at the new rate.
        adapter.prepareToPlay (outputBlock, fixtureRate);
        adapter.setNextReadPosition (0);
        pull (adapter, tail);
        bool native = true;

        for (int i = 0; i < outputBlock; ++i)
            native = native && std::abs (tail.getSample (0, i) - fixtureSample (i)) < 0.000001f;

        PluginTests::expect (native, "expected native-rate playback to bypass sample-rate conversion");
        adapter.releaseResources();

        // The audition read-ahead over the same adapter, seeking in output samples.
        SolvaranTrackPlayer::ReadAheadSource readAhead (adapter, 2, 10, 0.25);
        // The seek is made before preparation and has to survive it. The pull then follows without
        // a wait, so preparation must return with at least one block ready.
        readAhead.setNextReadPosition (24000);
        readAhead.prepareToPlay (outputBlock, outputRate);
        juce::AudioBuffer<float> streamed (2, outputBlock);
        pull (readAhead, streamed);
        PluginTests::expect (magnitude (streamed, 0, outputBlock) > 0.1f, "expected r8brain conversion to stream through the audition read-ahead");
        PluginTests::expect (readAhead.getNextReadPosition() == 24000 + outputBlock,
                             "expected read-ahead seeking to remain in the playback sample domain");
        // The read-ahead's thread reads from the adapter, so it is released while the adapter
        // still exists.
        readAhead.releaseResources();
    }

    SolvaranTrackPlayer player;
    player.prepareToPlay (outputBlock, 2, outputRate);
    player.rampTarget = 0.0f;
    player.rampResetPending = true;
    const auto lookAhead = player.getGainStage().getLookAheadBlocks() * LoudnessRampProcessor::blockSize;
    // Rounds the delay up to whole output blocks: 300 samples would give 2 blocks, and 0 gives 0.
    const auto lookAheadBlocks = (lookAhead + outputBlock - 1) / outputBlock;
    juce::AudioBuffer<float> block (2, outputBlock);
    // Every call renders into the same buffer, so afterwards it holds just the last block, which
    // the checks measure.
    const auto render = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
            player.renderNextBlock (block);
    };

    // The read-ahead fills its ring on its own thread, which this thread can outrun: a block that
    // finds nothing ready plays silence and leaves the position where it was. Renders blocks that
    // play, repeating one (1 ms apart, 5000 ms at most) until the position moves.
    const auto renderPlayed = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto from = player.getPositionSeconds();
            const auto start = juce::Time::getMillisecondCounterHiRes();

            // Running out of time is not reported here; the check that follows fails on the
            // missing audio or position. While the player is paused or at the end the position
            // cannot move, so those parts call render instead and avoid waiting 5 seconds for each
            // block.
            for (render (1); player.getPositionSeconds() == from && juce::Time::getMillisecondCounterHiRes() - start < 5000.0; render (1))
                juce::Thread::sleep (1);
        }
    };

    // The load reports failure through its returned text; an empty one means success. The second
    // argument is the playback rate.
    const auto loadError = player.load (openFixture (wavFile, "expected the playback fixture to prepare: "), 1.0);
    PluginTests::expect (loadError.isEmpty(), "expected the playback fixture to load: " + loadError);
    PluginTests::expect (player.isLoaded(), "expected the player to retain the loaded track");
    const auto duration = player.getLengthSeconds();
    PluginTests::expect (near (duration, 1.0, 0.001), "expected the player to report the fixture duration");

    player.setPositionSeconds (0.25);
    PluginTests::expect (near (player.getPositionSeconds(), 0.25, 0.001), "expected seeking to update the playback position");
    player.play();
    PluginTests::expect (player.isPlaying(), "expected playback to start");

    // The gain stage delays the audio, so the first lookAheadBlocks blocks may hold only what was
    // in it before; the extra one is filled with the track. One block spans 5.3 ms, more than two
    // periods of 440 Hz, so its peak is a steady reference.
    renderPlayed (lookAheadBlocks + 1);
    const auto reference = magnitude (block, 0, outputBlock);
    PluginTests::expect (reference > 0.1f, "expected playback to render the loaded track after the gain stage look-ahead");
    PluginTests::expect (near (player.getPositionSeconds(), 0.25 + (lookAheadBlocks + 1) * outputBlock / outputRate, 0.001),
                         "expected playback to advance in the output sample domain");

    // A change of -6.0206 dB is a factor of 10^(-0.30103), or 0.5. The 93 blocks give the glide
    // about 0.496 s; starting from 0.25 s the track is still running when the level is measured.
    player.rampTarget = -6.0206f;
    renderPlayed (93);
    PluginTests::expect (near (magnitude (block, 0, outputBlock) / reference, 0.5, 0.02),
                         "expected track playback gain to glide to the requested audition level");
    // Back to full level, because the later sections use the same player and expect the unreduced
    // tone.
    player.rampTarget = 0.0f;

    // The pause returns at once; the next audio block fades the track out.
    player.pause();
    PluginTests::expect (! player.isPlaying(), "expected playback to pause");
    PluginTests::expect (player.isActive(), "expected the paused player to be rendered until it has faded out");
    render (1);
    PluginTests::expect (! player.isActive(), "expected the fade-out to take one block");

    // The fade itself is still travelling through the gain stage; these blocks push it out so that
    // the next one can be compared with exact zero.
    if (lookAhead > 0)
        render (lookAheadBlocks);

    block.clear();
    render (1);
    PluginTests::expect (magnitude (block, 0, outputBlock) == 0.0f, "expected paused playback to render silence");

    player.stop();
    PluginTests::expect (near (player.getPositionSeconds(), 0.0, 0.001), "expected stop to reset the playback position");
    player.setPositionSeconds (2.0);
    PluginTests::expect (player.getPositionSeconds() <= duration, "expected seeking to clamp to the track duration");

    // Starts one block before the end, at about 0.9947 s. The limit keeps the position from going
    // negative for a track shorter than a block.
    player.setPositionSeconds (juce::jlimit (0.0, duration, duration - outputBlock / outputRate));
    player.play();
    renderPlayed (1);

    // Only the first block waits for the read-ahead. The player then gets up to three more to
    // notice the end and stop by itself.
    for (int i = 1; i < 4 && player.isPlaying(); ++i)
        render (1);

    PluginTests::expect (! player.isPlaying(), "expected playback to stop at the end of the track");

    player.setPositionSeconds (0.5);
    player.play();
    renderPlayed (lookAheadBlocks + 1);
    PluginTests::expect (player.isPlaying(), "expected playback to restart after seeking away from the end");
    PluginTests::expect (magnitude (block, 0, outputBlock) > 0.1f, "expected playback after seeking to render the track");
    const auto resumed = player.getPositionSeconds();
    // Each block adds 5.33 ms, so the upper bound of 0.6 leaves room for 18 blocks after the seek.
    PluginTests::expect (resumed > 0.5 && resumed < 0.6, "expected playback after seeking to resume from the requested position");

    // Plays on until the track ends, with 191 blocks (about 1.02 s) as the limit for the half
    // second that is left.
    for (int i = 0; i < 191 && player.isPlaying(); ++i)
        render (1);

    player.unload();

    // Mix playback one semitone up: tempo and pitch rise together.
    const auto semitone = std::pow (2.0, 1.0 / 12.0);
    PluginTests::expect (player.load (openFixture (wavFile, "expected pitch-adjusted Mix playback to load"), semitone).isEmpty(),
                         "expected pitch-adjusted Mix playback to load");
    PluginTests::expect (near (player.getPlaybackRate(), semitone, 0.000001), "expected the player to retain its requested Mix playback rate");
    // The rate is about 1.0595, so one second of audio lasts about 0.944 s.
    PluginTests::expect (near (player.getLengthSeconds(), 1.0 / semitone, 0.001),
                         "expected pitch-adjusted playback duration to follow the Mix BPM ratio");
    player.play();

    // Discards the gain stage's delay in a single call, so the measured buffer begins with the
    // track.
    if (lookAhead > 0)
    {
        juce::AudioBuffer<float> warmUp (2, lookAhead);
        player.renderNextBlock (warmUp);
    }

    juce::AudioBuffer<float> shifted (2, 9600);
    // This asks for 9600 samples although the player was prepared for blocks of 256, so one call
    // has to deliver a longer request in full.
    player.renderNextBlock (shifted);
    // The expected pitch is about 466.2 Hz; 0.2 s of it gives 93 or 94 crossings, read as 465 or
    // 470 Hz, both within the tolerance.
    PluginTests::expect (near (pitchEstimate (shifted, 9600), 440.0 * semitone, 8.0), "expected Mix BPM playback to shift pitch by the same rate");

    player.unload();
    PluginTests::expect (! player.isLoaded(), "expected unload to release the track");

    PluginTests::expect (textFile.replaceWithText ("not an audio file", false, false, "\r\n"),
                         "expected the unsupported playback fixture to be created");
    // Opened directly, because openFixture would end the test on the very error that is wanted
    // here.
    PluginTests::expect (player.load (openAudioFileReader (textFile), 1.0).isNotEmpty(), "expected an unsupported file to be rejected");
    PluginTests::expect (! player.isLoaded(), "expected a failed load to leave the player empty");
    player.releaseResources();

    // The chord probe of the Rev Azodev: D, F, A and C over D.
    ChordPreviewSynth probe;
    probe.prepare (outputRate);
    // One flag for each pitch class, all off at first; parsePitchClass turns a note name into the
    // index.
    std::array<bool, ChordPreviewSynth::numVoices> tones {};

    for (const auto* name : { "D", "F", "A", "C" })
        tones[(size_t) parsePitchClass (name)] = true;

    probe.setChord (tones, parsePitchClass ("D"));
    probe.level = 0.25118864f;
    probe.gate = true;
    // The buffer still holds audio from the player, so it is cleared before each probe render to
    // make the peak the probe's alone.
    block.clear();
    probe.render (block);
    PluginTests::expect (magnitude (block, 0, outputBlock) > 0.001f, "expected the Rev Azodev chord probe to render audibly without allocating voices");
    bool centred = true;

    // The channels must be identical bit for bit, not merely close.
    for (int i = 0; i < outputBlock; ++i)
        centred = centred && block.getSample (0, i) == block.getSample (1, i);

    PluginTests::expect (centred, "expected the generated chord probe to be centered across output channels");

    probe.gate = false;
    block.clear();
    probe.render (block);
    PluginTests::expect (magnitude (block, 0, outputBlock) > 0.0001f,
                         "expected stopping the chord probe to preserve an audible release tail instead of cutting the waveform");

    // 200 blocks are 51,200 samples, about 1.07 s. By then the release must have fallen below the
    // same 0.0001 that its first block had to exceed.
    for (int i = 0; i < 200; ++i)
    {
        block.clear();
        probe.render (block);
    }

    PluginTests::expect (magnitude (block, 0, outputBlock) < 0.0001f, "expected stopping the chord probe to release smoothly to silence");
    probe.reset();
    wavFile.deleteFile();
    textFile.deleteFile();
}
