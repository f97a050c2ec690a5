#include "support/TestSupport.h"
#include "support/TrackPlayerTestSupport.h"
#include "audio/SolvaranTrackPlayer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

using namespace solvaran::test;

namespace
{
    using ReadAheadSource = SolvaranTrackPlayer::ReadAheadSource;

    /** A source over a buffer that can be made to hang inside getNextAudioBlock, as a slow disk or
        a stalled network stream would. */
    class StallingSource : public juce::PositionableAudioSource
    {
    public:
        explicit StallingSource (juce::AudioBuffer<float>& audio) : memory (audio, false) {}

        void prepareToPlay (int block, double rate) override   { memory.prepareToPlay (block, rate); }
        void releaseResources() override                        { memory.releaseResources(); }
        void setNextReadPosition (juce::int64 p) override       { memory.setNextReadPosition (p); }
        juce::int64 getNextReadPosition() const override        { return memory.getNextReadPosition(); }
        juce::int64 getTotalLength() const override             { return memory.getTotalLength(); }
        bool isLooping() const override                         { return false; }
        void setLooping (bool) override                         {}

        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            {
                std::unique_lock<std::mutex> lock (mutex);
                if (stall)
                {
                    stalled = true;
                    changed.notify_all();
                    changed.wait (lock, [this] { return ! stall; });
                    stalled = false;
                }
            }
            memory.getNextAudioBlock (info);
        }

        void setStall (bool shouldStall)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stall = shouldStall;
            changed.notify_all();
        }

        bool waitUntilStalled()
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, std::chrono::seconds (10), [this] { return stalled; });
        }

    private:
        juce::MemoryAudioSource memory;
        std::mutex mutex;
        std::condition_variable changed;
        bool stall = false, stalled = false;
    };

    bool waitFor (const std::function<bool()>& condition, int milliseconds = 10000)
    {
        for (int waited = 0; waited < milliseconds; waited += 2)
        {
            if (condition())
                return true;
            juce::Thread::sleep (2);
        }
        return condition();
    }

    /** Reads `count` frames from the read-ahead as the audio thread would, letting the reader keep
        up between blocks (the test runs faster than real time). */
    juce::AudioBuffer<float> drain (ReadAheadSource& readAhead, int count, int block = 512)
    {
        juce::AudioBuffer<float> out (2, count);
        for (int start = 0; start < count; start += block)
        {
            const auto length = juce::jmin (block, count - start);
            const auto left = (int) (readAhead.getTotalLength() - readAhead.getNextReadPosition());
            waitFor ([&] { return readAhead.getReadyFrames() >= juce::jmin (length, left); });
            readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, length));
        }
        return out;
    }

    void expectSameAudio (const juce::AudioBuffer<float>& actual, int actualStart,
                          const juce::AudioBuffer<float>& expected, int expectedStart, int count, const char* what)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (actual.getSample (ch, actualStart + i), expected.getSample (ch, expectedStart + i))
                    << what << ": channel " << ch << " frame " << i;
    }

    juce::File writeFixture (const TempFolder& folder, FixtureFormat format, const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto file = folder.file ("track" + extensionOf (format));
        juce::String error;
        EXPECT_TRUE (writeAudioFixture (file, format, audio, rate, error)) << error;
        return file;
    }

    /** Renders `seconds` of the player's output in blocks. */
    juce::AudioBuffer<float> renderPlayer (SolvaranTrackPlayer& player, double rate, double seconds, int block = 512)
    {
        const auto total = (int) (rate * seconds);
        juce::AudioBuffer<float> out (2, total);
        juce::AudioBuffer<float> scratch (2, block);

        for (int start = 0; start < total; start += block)
        {
            const auto length = juce::jmin (block, total - start);
            juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), 2, length);
            player.renderNextBlock (view);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, view, ch, 0, length);
        }
        return out;
    }

    double frequencyOf (const juce::AudioBuffer<float>& audio, int start, int count, double rate)
    {
        int crossings = 0, first = -1, last = -1;
        for (int i = start + 1; i < start + count; ++i)
            if (audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f)
            {
                if (first < 0) first = i;
                last = i;
                ++crossings;
            }
        return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
    }
}

//==============================================================================
// The read-ahead hands over the source's audio sample for sample, and fills its whole ring.
TEST (TrackReadAhead, DeliversTheSourceExactlyAndFillsTheWholeRing)
{
    auto audio = makePinkNoise (48000.0, 3.0, 0.2f, 2, 11);
    juce::MemoryAudioSource source (audio, false);
    ReadAheadSource readAhead (source, 2, 10, 1.0);
    readAhead.prepareToPlay (512, 48000.0);

    EXPECT_EQ (readAhead.getCapacity(), 48000);
    EXPECT_GE (readAhead.getReadyFrames(), 12000) << "a quarter of a second is ready after preparing";
    EXPECT_TRUE (waitFor ([&] { return readAhead.getReadyFrames() == 48000; }));

    const auto out = drain (readAhead, audio.getNumSamples(), 700);
    expectSameAudio (out, 0, audio, 0, audio.getNumSamples(), "whole track");
    EXPECT_EQ (readAhead.getNextReadPosition(), audio.getNumSamples());
}

// A seek is reported at once, plays from exactly the requested frame and refills the whole ring.
TEST (TrackReadAhead, SeeksLandOnTheRequestedFrame)
{
    auto audio = makePinkNoise (44100.0, 4.0, 0.2f, 2, 12);
    juce::MemoryAudioSource source (audio, false);
    ReadAheadSource readAhead (source, 2, 10, 0.5);
    readAhead.prepareToPlay (256, 44100.0);
    drain (readAhead, 1000);

    const std::pair<juce::int64, juce::int64> seeks[] = { { 100000, 100000 }, { 7, 7 }, { -500, 0 }, { 150001, 150001 } };
    for (const auto& [asked, landed] : seeks)
    {
        readAhead.setNextReadPosition (asked);
        EXPECT_EQ (readAhead.getNextReadPosition(), landed);

        // Until the thread has moved, the audio thread gets silence and the position stays.
        EXPECT_TRUE (waitFor ([&] { return readAhead.getReadyFrames() == readAhead.getCapacity(); })) << asked;
        const auto out = drain (readAhead, 2000, 300);
        expectSameAudio (out, 0, audio, (int) landed, 2000, "after a seek");
        EXPECT_EQ (readAhead.getNextReadPosition(), landed + 2000);
    }
}

// A reader stuck inside the source never holds up the audio thread: the ready frames play, then
// silence without moving the position, and playback resumes where it stopped once the reader does.
TEST (TrackReadAhead, AStalledReaderNeverBlocksTheAudioThread)
{
    auto audio = makePinkNoise (48000.0, 3.0, 0.2f, 2, 13);
    StallingSource source (audio);
    ReadAheadSource readAhead (source, 2, 10, 0.25);
    readAhead.prepareToPlay (512, 48000.0);
    ASSERT_TRUE (waitFor ([&] { return readAhead.getReadyFrames() == readAhead.getCapacity(); }));

    source.setStall (true);
    auto played = drain (readAhead, 5000);   // frees space: the reader goes back to the source
    ASSERT_TRUE (source.waitUntilStalled());

    const auto ready = readAhead.getReadyFrames();
    juce::AudioBuffer<float> out (2, ready + 1024);
    readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, ready + 1024));
    expectSameAudio (out, 0, audio, 5000, ready, "frames ready before the stall");
    EXPECT_EQ (out.getMagnitude (ready, 1024), 0.0f);

    const auto position = readAhead.getNextReadPosition();
    EXPECT_EQ (position, 5000 + ready);
    EXPECT_EQ (readAhead.getTotalLength(), audio.getNumSamples());

    readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (readAhead.getNextReadPosition(), position);

    source.setStall (false);
    const auto resumed = drain (readAhead, 4000);
    expectSameAudio (resumed, 0, audio, (int) position, 4000, "after the stall");
}

// At the end the last frames play, then silence, and the playhead stops exactly at the end; the
// next block passes it, so that a transport sees the stream finish.
TEST (TrackReadAhead, TheEndPlaysTheLastFramesThenSilence)
{
    auto audio = makePinkNoise (44100.0, 0.25, 0.2f, 2, 14);   // 11025 frames
    juce::MemoryAudioSource source (audio, false);
    ReadAheadSource readAhead (source, 2, 10, 2.0);
    readAhead.prepareToPlay (512, 44100.0);
    ASSERT_TRUE (waitFor ([&] { return readAhead.getReadyFrames() == 11025; }));
    EXPECT_EQ (readAhead.getReadyFrames(), 11025) << "only the frames left are buffered";

    auto out = drain (readAhead, 11264, 512);   // 22 blocks; the last holds 273 frames
    expectSameAudio (out, 0, audio, 0, 11025, "to the end");
    EXPECT_EQ (out.getMagnitude (11025, 239), 0.0f);
    EXPECT_EQ (readAhead.getNextReadPosition(), readAhead.getTotalLength());

    juce::AudioSourceChannelInfo after (&out, 0, 512);
    readAhead.getNextAudioBlock (after);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_GT (readAhead.getNextReadPosition(), readAhead.getTotalLength() + 1);
}

//==============================================================================
// Every supported format loads, including Opus through the project's own reader, and plays at a
// rate r for its duration divided by r with its pitch raised by r.
TEST (TrackPlayer, EveryFormatPlaysAtItsRate)
{
    TempFolder folder;
    const double fileRate = 44100.0, outputRate = 48000.0;
    const auto sine = makeSine (1000.0, fileRate, 1.0, 0.5f, 2);

    for (const auto format : allFixtureFormats())
    {
        const auto file = writeFixture (folder, format, sine, fileRate);

        for (const double rate : { 1.0, 1.05, 0.8 })
        {
            SolvaranTrackPlayer player;
            player.prepareToPlay (512, 2, outputRate);

            auto track = openAudioFileReader (file);
            ASSERT_TRUE (track.error.isEmpty()) << track.error;
            ASSERT_NE (track.reader, nullptr);
            const auto fileSeconds = (double) track.reader->lengthInSamples / track.sampleRate;

            ASSERT_EQ (player.load (std::move (track), rate), "");
            EXPECT_TRUE (player.isLoaded());
            EXPECT_EQ (player.getCurrentPath(), file.getFullPathName());
            EXPECT_EQ (player.getPlaybackRate(), rate);
            EXPECT_NEAR (player.getLengthSeconds(), fileSeconds / rate, 1.5 / outputRate) << extensionOf (format) << " at " << rate;

            player.play();
            const auto out = renderPlayer (player, outputRate, 0.2);
            EXPECT_NEAR (frequencyOf (out, 2000, 7000, outputRate), 1000.0 * rate, 3.0) << extensionOf (format) << " at " << rate;
            EXPECT_NEAR (out.getMagnitude (0, 2000, 7000), 0.5f, 0.05f) << extensionOf (format);
            stopWhileRendering (player);
        }
    }
}

// Before the player has an output (no audio device) the converter's length is unknown: the length
// shown is still the file's own at its rate, whatever the file's sample rate, and the player says
// it has no output until it is prepared, and again after it is released.
TEST (TrackPlayer, TheLengthIsTheFilesOwnBeforeAnyOutputAndTheOutputIsKnown)
{
    TempFolder folder;
    const struct { double fileRate, seconds, rate; } cases[] = {
        { 48000.0, 3.0, 1.0 }, { 22050.0, 10.0, 1.0 }, { 44100.0, 2.0, 1.0 }, { 22050.0, 4.0, 1.25 }, { 48000.0, 2.0, 0.8 },
    };

    for (const auto& c : cases)
    {
        const auto file = writeFixture (folder, FixtureFormat::wav, makeSine (440.0, c.fileRate, c.seconds, 0.5f, 2), c.fileRate);
        SolvaranTrackPlayer player;
        EXPECT_FALSE (player.hasOutput());
        EXPECT_EQ (player.getLengthSeconds(), 0.0);

        ASSERT_EQ (player.load (openAudioFileReader (file), c.rate), "");
        EXPECT_NEAR (player.getLengthSeconds(), c.seconds / c.rate, 0.001) << c.fileRate << " at " << c.rate;

        player.prepareToPlay (512, 2, 44100.0);
        EXPECT_TRUE (player.hasOutput());
        EXPECT_NEAR (player.getLengthSeconds(), c.seconds / c.rate, 0.001) << c.fileRate << " prepared";

        player.releaseResources();
        EXPECT_FALSE (player.hasOutput());
        player.unload();
        EXPECT_EQ (player.getLengthSeconds(), 0.0);
    }
}

// A stream from the companion application carries no file name to go by: each format is still
// recognised by its content (the MP3 reader, which takes almost anything for frames, comes last).
TEST (TrackPlayer, StreamsAreRecognisedByTheirContent)
{
    TempFolder folder;
    const auto sine = makeSine (1000.0, 44100.0, 0.5, 0.5f, 2);

    for (const auto format : allFixtureFormats())
    {
        const auto file = writeFixture (folder, format, sine, 44100.0);
        auto byName = openAudioFileReader (file);
        auto byContent = openAudioStreamReader ("agent:17", file.createInputStream());
        ASSERT_NE (byName.reader, nullptr) << extensionOf (format);
        ASSERT_NE (byContent.reader, nullptr) << extensionOf (format) << " " << byContent.error;
        EXPECT_EQ (byContent.reader->getFormatName(), byName.reader->getFormatName());
        EXPECT_EQ (byContent.sampleRate, byName.sampleRate);

        juce::AudioBuffer<float> a (2, 8192), b (2, 8192);
        byName.reader->read (&a, 0, 8192, 0, true, true);
        byContent.reader->read (&b, 0, 8192, 0, true, true);
        expectSameAudio (b, 0, a, 0, 8192, "stream against file");
    }
}

// At rate 1 and the file's own rate nothing is converted: after the gain stage's look-ahead the
// output is the file's audio sample for sample.
TEST (TrackPlayer, AtTheFilesOwnRateTheAudioIsUntouched)
{
    TempFolder folder;
    auto audio = makePinkNoise (48000.0, 0.3, 0.15f, 2, 21);
    const auto file = writeFixture (folder, FixtureFormat::wav, audio, 48000.0);
    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE (readAudioFile (file, decoded, rate, error)) << error;

    SolvaranTrackPlayer player;
    player.prepareToPlay (480, 2, 48000.0);
    ASSERT_EQ (player.load (openAudioFileReader (file), 1.0), "");
    player.play();

    const auto out = renderPlayer (player, 48000.0, 0.2, 480);
    stopWhileRendering (player);
    const auto delay = player.getGainStage().getLatencySamples();
    EXPECT_EQ (delay, 256);
    EXPECT_EQ (out.getMagnitude (0, delay), 0.0f);
    expectSameAudio (out, delay, decoded, 0, out.getNumSamples() - delay, "file audio");
}

TEST (TrackPlayer, FailedLoadsLeaveThePlayerEmpty)
{
    TempFolder folder;
    const auto text = folder.file ("notes.wav");
    text.replaceWithText ("these are not the samples you are looking for");
    const auto good = writeFixture (folder, FixtureFormat::wav, makeSine (440.0, 44100.0, 0.2), 44100.0);

    struct Case { std::function<SolvaranLoadedTrack()> open; double rate; const char* error; };
    const Case cases[] = {
        { [&] { return openAudioFileReader (folder.file ("missing.flac")); }, 1.0, "Audio file does not exist" },
        { [&] { return openAudioFileReader (text); }, 1.0, "Unsupported or unreadable audio file" },
        { [&] { return openAudioStreamReader ("agent:7", nullptr); }, 1.0, "Audio stream is unavailable" },
        { [&] { return openAudioFileReader (good); }, 0.0, "Playback rate must be positive" },
        { [&] { return openAudioFileReader (good); }, -1.0, "Playback rate must be positive" },
        { [&] { return openAudioFileReader (good); }, std::numeric_limits<double>::quiet_NaN(), "Playback rate must be positive" },
        { [&] { return openAudioFileReader (good); }, std::numeric_limits<double>::infinity(), "Playback rate must be positive" },
        { [&] { SolvaranLoadedTrack t; t.path = "x"; return t; }, 1.0, "Unsupported or unreadable audio file" },
    };

    for (const auto& c : cases)
    {
        SolvaranTrackPlayer player;
        player.prepareToPlay (512, 2, 44100.0);
        ASSERT_EQ (player.load (openAudioFileReader (good), 1.0), "");

        EXPECT_EQ (player.load (c.open(), c.rate), c.error);
        EXPECT_FALSE (player.isLoaded()) << c.error;
        EXPECT_EQ (player.getCurrentPath(), "");
        EXPECT_EQ (player.getPlaybackRate(), 1.0);
    }

    const auto missing = openAudioFileReader (folder.file ("missing.flac"));
    EXPECT_EQ (missing.path, folder.file ("missing.flac").getFullPathName());
    EXPECT_EQ (missing.sampleRate, 0.0);
}

// The transport stops by itself at the end; play then starts again from the beginning, and stop
// returns to the start.
TEST (TrackPlayer, PlayAfterTheEndRestartsAndStopRewinds)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::flac, makeSine (500.0, 44100.0, 0.1, 0.5f), 44100.0);

    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, 44100.0);
    ASSERT_EQ (player.load (openAudioFileReader (file), 1.0), "");
    player.play();

    renderPlayer (player, 44100.0, 0.15);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (player.hasFinished());

    player.play();
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.getPositionSeconds(), 0.0);
    juce::Thread::sleep (50);   // the rewind is a seek: silence until the reader has refilled
    const auto again = renderPlayer (player, 44100.0, 0.05);
    EXPECT_GT (again.getMagnitude (0, 1024, 1000), 0.4f);

    stopWhileRendering (player);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getPositionSeconds(), 0.0);

    player.setPositionSeconds (0.05);
    EXPECT_NEAR (player.getPositionSeconds(), 0.05, 1.0 / 44100.0);

    player.unload();
    EXPECT_FALSE (player.isLoaded());
    EXPECT_EQ (player.getCurrentPath(), "");

    // What the look-ahead still held plays out; then silence.
    const auto latency = player.getGainStage().getLatencySamples();
    EXPECT_EQ (renderPlayer (player, 44100.0, 0.05).getMagnitude (latency, 2205 - latency), 0.0f);
}

// A host may stop calling its audio thread while a track plays (and a frozen companion application
// may be what keeps the track going). Closing the window then pauses or stops the preview: that
// must not wait for an audio block that may never come. The call takes effect at once on its own
// (not playing; a stop reads 0), the player stays active so that the processor renders the block
// that fades the track out whenever the host sends one, and that block ends the fade.
TEST (TrackPlayer, PauseAndStopTakeEffectWithoutAnAudioBlock)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::wav, makeSine (440.0, 44100.0, 2.0, 0.5f), 44100.0);

    for (const bool stopping : { false, true })
    {
        SCOPED_TRACE (stopping ? "stop" : "pause");
        SolvaranTrackPlayer player;
        player.prepareToPlay (512, 2, 44100.0);
        ASSERT_EQ (player.load (openAudioFileReader (file), 1.0), "");
        player.play();
        renderPlayer (player, 44100.0, 0.1);
        const auto position = player.getPositionSeconds();
        ASSERT_GT (position, 0.05);

        // No audio thread from here on until the call has returned.
        if (stopping)
            player.stop();
        else
            player.pause();

        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (player.getPositionSeconds(), stopping ? 0.0 : position);
        EXPECT_TRUE (player.isActive()) << "the fade-out is still to go through when the next block comes";

        // The block that comes later fades the track out; after it the player is silent.
        const auto latency = player.getGainStage().getLatencySamples();
        const auto fade = renderPlayer (player, 44100.0, 512 / 44100.0);
        EXPECT_FALSE (player.isActive());
        EXPECT_GT (fade.getMagnitude (0, 512), 0.1f) << "the track's last audio, not a cut to silence";
        const auto after = renderPlayer (player, 44100.0, 0.05);
        EXPECT_EQ (after.getMagnitude (latency, after.getNumSamples() - latency), 0.0f);
        EXPECT_NEAR (player.getPositionSeconds(), stopping ? 0.0 : position + 512 / 44100.0, 1.0e-9);

        // Playing again continues where it paused, or starts over after a stop.
        player.play();
        EXPECT_TRUE (player.isPlaying());
        EXPECT_NEAR (player.getPositionSeconds(), stopping ? 0.0 : position + 512 / 44100.0, 1.0e-9);
    }
}

// A seek outside the track lands on its nearest end, never past it.
TEST (TrackPlayer, SeeksLandInsideTheTrack)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::wav, makeSine (440.0, 44100.0, 1.0, 0.25f), 44100.0);

    SolvaranTrackPlayer player;
    player.prepareToPlay (256, 2, 48000.0);
    ASSERT_EQ (player.load (openAudioFileReader (file), 1.0), "");
    const auto length = player.getLengthSeconds();
    ASSERT_NEAR (length, 1.0, 0.001);

    const struct { double seek, expected; } cases[] = {
        { 0.5, 0.5 }, { 2.0, length }, { -1.0, 0.0 }, { std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { std::numeric_limits<double>::infinity(), 0.0 }
    };

    for (const auto& c : cases)
    {
        player.setPositionSeconds (c.seek);
        EXPECT_NEAR (player.getPositionSeconds(), c.expected, 1.0 / 48000.0) << "seek to " << c.seek;
    }
}

// A track prepared away from the message thread is handed over ready: its ring is already full.
TEST (TrackPlayer, APreparedTrackStartsWithItsReadAheadFilled)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::flac, makeSine (500.0, 44100.0, 2.0, 0.5f), 44100.0);

    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, 48000.0);

    auto track = openAudioFileReader (file);
    std::thread loader ([&] { EXPECT_EQ (player.prepareTrack (track, 1.25), ""); });
    loader.join();

    ASSERT_NE (track.prepared, nullptr);
    EXPECT_EQ (track.reader, nullptr);
    ASSERT_NE (track.prepared->readAhead, nullptr);
    EXPECT_GE (track.prepared->readAhead->getReadyFrames(), 12000);

    ASSERT_EQ (player.load (std::move (track), 1.25), "");
    EXPECT_EQ (player.getPlaybackRate(), 1.25);
    EXPECT_NEAR (player.getLengthSeconds(), 2.0 / 1.25, 0.001);

    player.play();
    const auto out = renderPlayer (player, 48000.0, 0.1);
    EXPECT_GT (out.getMagnitude (0, 512, 4000), 0.45f) << "no silence while a ring fills";
    stopWhileRendering (player);
}

// While the message thread holds the player (here: loading a track whose reader hangs, which
// waits inside the player for the read-ahead's first quarter second), the audio thread gets
// silence at once instead of waiting.
TEST (TrackPlayer, TheAudioThreadNeverWaitsForTheMessageThread)
{
    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, 44100.0);

    auto* reader = new StallingReader();
    SolvaranLoadedTrack track;
    track.path = "stalling";
    track.reader.reset (reader);
    track.sampleRate = 44100.0;
    reader->setStall (true);

    std::atomic<bool> loaded { false };
    std::thread window ([&] { EXPECT_EQ (player.load (std::move (track), 1.0), ""); loaded = true; });

    ASSERT_TRUE (waitFor ([&] { return reader->isStalled(); }));
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 5; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 512);
        player.renderNextBlock (block);
        EXPECT_FALSE (loaded.load()) << "the block waited for the load";
        EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    }

    reader->setStall (false);
    window.join();
    EXPECT_TRUE (player.isLoaded());
}

// Unloading a track whose reader hangs (a stalled share, a companion application that does not
// answer) returns at once: the read-ahead is stopped and the decoder destroyed away from the
// message thread, once the reader lets go.
TEST (TrackPlayer, UnloadingNeverWaitsForAHungReader)
{
    auto player = std::make_unique<SolvaranTrackPlayer>();
    player->prepareToPlay (512, 2, 44100.0);

    auto* reader = new StallingReader();
    SolvaranLoadedTrack track;
    track.path = "stalling";
    track.reader.reset (reader);
    track.sampleRate = 44100.0;
    ASSERT_EQ (player->load (std::move (track), 1.0), "");

    reader->setStall (true);
    player->setPositionSeconds (5.0);   // the read-ahead reads again, into the stall
    ASSERT_TRUE (waitFor ([&] { return reader->isStalled(); }));

    // A watchdog ends the stall should the unload wait for the reader after all.
    std::mutex mutex;
    std::condition_variable unloadedOrLate;
    bool unloaded = false, rescued = false;
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (! unloadedOrLate.wait_for (lock, std::chrono::milliseconds (1500), [&] { return unloaded; }))
        {
            rescued = true;
            reader->setStall (false);
        }
    });

    player->unload();

    {
        std::lock_guard<std::mutex> lock (mutex);
        unloaded = true;
    }

    unloadedOrLate.notify_all();
    watchdog.join();

    EXPECT_FALSE (rescued) << "the unload waited for the hung reader";
    EXPECT_FALSE (player->isLoaded());
    EXPECT_TRUE (waitFor ([&] { return reader->sawExitAsked(); }));

    // The player's end waits for the track it handed away.
    reader->setStall (false);
    player.reset();
}
