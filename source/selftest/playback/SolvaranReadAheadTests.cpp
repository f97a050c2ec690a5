/*
 * Tests the track player's read-ahead ring against a source whose samples can be computed from
 * their position. A reader thread pulls the source into the ring while the test thread plays the
 * part of the audio callback and compares what it gets sample for sample. The first phase covers
 * filling, seeking, the end of the track and a source that blocks; the second covers sustained
 * playback with coarse reader wakes. Both phases share one source object, which has to outlive the
 * read-ahead that refers to it.
 */
#include "selftest/SolvaranTest.h"

#include "audio/SolvaranTrackPlayer.h"

// The second channel is the first one negated, so swapped or duplicated channels fail a comparison
// too. The value depends on nothing but position and channel, which lets a check recompute what
// the source delivered.
float SolvaranTest::PatternSource::valueAt (juce::int64 position, int channel) noexcept
{
    const auto value = (float) (position % patternPeriod);
    return channel == 0 ? value : -value;
}

void SolvaranTest::PatternSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The calling thread announces that it has arrived, then waits without a time limit. Clearing
    // the flag does not free a thread already waiting; stallRelease must be signalled as well.
    if (stall.load())
    {
        stallEntered.signal();
        stallRelease.wait (-1);
    }

    // Loaded after the stall, so a position stored while the reader was waiting already counts for
    // this block.
    const auto start = readPosition.load();
    auto& buffer = *info.buffer;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c, info.startSample);

        for (int k = 0; k < info.numSamples; ++k)
            samples[k] = start + k < totalLength ? valueAt (start + k, c) : 0.0f;
    }

    // The position advances by the full request even beyond totalLength, where the samples
    // delivered are zeros.
    readPosition.store (start + info.numSamples);
}

namespace
{
    using ReadAheadSource = SolvaranTrackPlayer::ReadAheadSource;
    constexpr int patternBlock = 512;
    constexpr double patternRate = 384000.0;

    /** The read-ahead of one phase. Its destruction first lets a stalled reader out of the source,
        so the reader can stop even when a check failed during the stall. */
    struct PatternReadAhead
    {
        PatternReadAhead (SolvaranTest::PatternSource& source, int wakeMs, double ringSeconds)
            : pattern (source), readAhead (source, 2, wakeMs, ringSeconds)
        {
            readAhead.prepareToPlay (patternBlock, patternRate);
        }

        ~PatternReadAhead()
        {
            // The flag is cleared before the signal. In the opposite order the reader could leave,
            // ask for its next block and stall again with nobody left to signal it, and releasing
            // the read-ahead would then wait on a blocked thread.
            pattern.stall = false;
            pattern.stallRelease.signal();
            readAhead.releaseResources();
        }

        /** Reads samples 0 to 511 of the buffer. */
        void read (juce::AudioBuffer<float>& buffer)
        {
            readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, patternBlock));
        }

        /** Waits up to 5000 ms, in 1 ms steps, until the ring holds the number of frames. */
        bool waitForReady (int frames) const
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();

            // The count has to match exactly, so a ring that holds more than expected fails just
            // like one that holds less.
            while (readAhead.getReadyFrames() != frames && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
                juce::Thread::sleep (1);

            return readAhead.getReadyFrames() == frames;
        }

        SolvaranTest::PatternSource& pattern;
        ReadAheadSource readAhead;
    };

    // Exact float comparison works because both sides come from valueAt. That function knows
    // nothing of the track's length, so a block that crosses the end must pass a smaller count.
    bool matchesFrom (const juce::AudioBuffer<float>& buffer, juce::int64 position, int count = patternBlock)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < count; ++k)
                if (buffer.getSample (c, k) != SolvaranTest::PatternSource::valueAt (position + k, c))
                    return false;

        return true;
    }

    // The range is half open: 256 to 512 checks samples 256 to 511.
    bool silentOver (const juce::AudioBuffer<float>& buffer, int start, int end)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int k = start; k < end; ++k)
                if (buffer.getSample (c, k) != 0.0f)
                    return false;

        return true;
    }
}

void SolvaranTest::runTimerIndependentReadAheadTest()
{
    PatternSource pattern;
    juce::AudioBuffer<float> buffer (2, patternBlock);

    {
        pattern.totalLength = 3840000;
        pattern.readPosition = 0;
        pattern.stall = false;
        // The wake interval of 3,600,000 ms is one hour, so no timed wake helps during this phase:
        // the first fill must be complete in one go, and the later refills must be set off by the
        // seeks themselves.
        PatternReadAhead phase (pattern, 3600000, 1.0);
        const auto capacity = phase.readAhead.getCapacity();

        PluginTests::expect (phase.waitForReady (capacity), "expected a single reader wake to fill the whole read-ahead ring");

        bool matched = true;
        juce::int64 delivered = 0;

        // Plays whole blocks only; a remainder of fewer than 512 frames stays in the ring.
        for (; delivered + patternBlock <= capacity; delivered += patternBlock)
        {
            phase.read (buffer);
            matched = matched && matchesFrom (buffer, delivered);
        }

        PluginTests::expect (matched, "expected buffered audio to match the source sample for sample");
        PluginTests::expect (phase.readAhead.getNextReadPosition() == delivered, "expected the playhead to advance by the delivered samples");

        // The extra 123 frames keep the target off a multiple of the ring's length, so a start
        // rounded to such a boundary would show.
        const juce::int64 seekTarget = 5 * (juce::int64) capacity + 123;
        phase.readAhead.setNextReadPosition (seekTarget);
        PluginTests::expect (phase.readAhead.getNextReadPosition() == seekTarget,
                             "expected a pending seek to report its target position immediately");
        PluginTests::expect (phase.waitForReady (capacity), "expected a seek to refill the whole ring");
        phase.read (buffer);
        PluginTests::expect (matchesFrom (buffer, seekTarget), "expected playback after a seek to start exactly at the requested sample");

        // With 3,840,000 samples the seek goes to 3,839,744. The 512-frame block then holds 256
        // pattern samples and 256 zeros, and the playhead must stop at 3,840,000 instead of
        // 3,840,256.
        const auto nearEnd = pattern.totalLength - 256;
        phase.readAhead.setNextReadPosition (nearEnd);
        PluginTests::expect (phase.waitForReady (256), "expected the ring to hold only the samples left before the end of the track");
        buffer.clear();
        phase.read (buffer);
        PluginTests::expect (matchesFrom (buffer, nearEnd, 256) && silentOver (buffer, 256, patternBlock),
                             "expected the final block to end in silence after the last sample");
        PluginTests::expect (phase.readAhead.getNextReadPosition() == pattern.totalLength,
                             "expected the playhead to stop exactly at the end of the track");

        // The stall is armed before the seek, since the seek wakes the reader; armed later, the
        // ring could already be full. Waiting for stallEntered makes sure that the reader is
        // blocked when the timing begins.
        pattern.stall = true;
        phase.readAhead.setNextReadPosition (seekTarget);
        PluginTests::expect (pattern.stallEntered.wait (5000), "expected the reader to enter the stalled source");

        const auto before = juce::Time::getMillisecondCounterHiRes();
        phase.read (buffer);
        const auto position = phase.readAhead.getNextReadPosition();
        const auto length = phase.readAhead.getTotalLength();
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - before;
        PluginTests::expect (elapsed < 50.0, "expected the audio callback not to wait while the reader is stalled in the source");
        PluginTests::expect (position == seekTarget && length == pattern.totalLength,
                             "expected position and length queries to answer while the reader is stalled");
        // The buffer still held the track's last samples, so silence here shows that the callback
        // overwrote them.
        PluginTests::expect (silentOver (buffer, 0, patternBlock), "expected a stalled refill to render silence");

        pattern.stall = false;
        pattern.stallRelease.signal();
        // The silent block consumed nothing, so the refilled ring must still begin at the seek
        // target.
        PluginTests::expect (phase.waitForReady (capacity), "expected the reader to resume filling after the stall");
        phase.read (buffer);
        PluginTests::expect (matchesFrom (buffer, seekTarget), "expected the stalled refill to resume at the requested sample");
    }

    // Playback at 384 kHz against a reader that wakes only every 50 ms: between two wakes the
    // audio thread takes a wake's worth of audio (19,200 frames), and each wake must refill all
    // of it, so the ring is whole again before the next wake's worth is played. The playback
    // runs in audio time, a wake's worth at a time once the ring is whole, while the reader
    // writes beside it: a loaded machine only makes the run slower, never a block late.
    pattern.totalLength = 1536000;
    pattern.readPosition = 0;
    pattern.stall = false;
    // The end of the first phase signalled stallRelease with no reader waiting; left set, it would
    // let a later stall straight through. That phase's scope has closed, so its reader no longer
    // uses the source while these fields change.
    pattern.stallEntered.reset();
    pattern.stallRelease.reset();
    constexpr int wakeMs = 50;
    PatternReadAhead phase (pattern, wakeMs, 0.5);
    const auto capacity = phase.readAhead.getCapacity();
    // 50 ms at 384 kHz are 19,200 frames, or 37.5 blocks, rounded up to 38. Each round therefore
    // plays 19,456 frames, slightly more than one wake interval, and 20 rounds play 389,120 of the
    // 1,536,000 available.
    const auto blocksPerWake = (int) std::ceil (wakeMs * 0.001 * patternRate / patternBlock);
    const auto wakes = 20;   // one second of audio, past the ring's end twice

    bool matched = true, refilled = true;
    juce::int64 delivered = 0;

    for (int wake = 0; wake < wakes && matched && refilled; ++wake)
    {
        refilled = phase.waitForReady (capacity);

        // Here delivered counts blocks, not frames as in the first phase, hence the multiplication
        // by patternBlock.
        for (int k = 0; k < blocksPerWake; ++k, ++delivered)
        {
            phase.read (buffer);
            matched = matched && matchesFrom (buffer, delivered * patternBlock);
        }
    }

    PluginTests::expect (refilled, "expected each coarse reader wake to refill the whole read-ahead ring");
    PluginTests::expect (matched && phase.readAhead.getNextReadPosition() == delivered * patternBlock,
                         "expected coarse reader wakes to keep up with 384 kHz playback sample for sample");
}
