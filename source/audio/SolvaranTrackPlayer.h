#pragma once

#include <zov_common/zov_common.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "audio/LoudnessRampProcessor.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>

/**
    An opened track: the decoder and the file's sample rate, or the error that stopped the open.
    Once the track player has prepared it (SolvaranTrackPlayer::prepareTrack) the decoder has moved
    into `prepared`, the ready-to-play chain. Moved, never copied.
*/
struct SolvaranLoadedTrack
{
    struct Chain;

    SolvaranLoadedTrack();
    SolvaranLoadedTrack (SolvaranLoadedTrack&&) noexcept;
    SolvaranLoadedTrack& operator= (SolvaranLoadedTrack&&) noexcept;
    ~SolvaranLoadedTrack();

    juce::String path;                                  // as requested
    std::unique_ptr<juce::AudioFormatReader> reader;    // empty on failure or once prepared
    double sampleRate = 0.0;                            // the file's rate; 0 on failure
    juce::String error;                                 // empty on success
    std::unique_ptr<Chain> prepared;
    double preparedRate = 0.0;                          // the playback rate `prepared` was built for

    /** Makes a read of the track's stream that waits (for the companion application) give up at
        once, and every later read fail; set by whoever opened a stream that can wait, empty for a
        local file. Any thread; what it ends must outlive the track. */
    std::function<void()> interruptReads;

    /** Why a read of the track's stream failed, empty while its reads succeed; set beside
        interruptReads. After a failed read the decoder hands out silence in place of the audio it
        could not read (the companion application did not answer in time, the link went down), so
        what it delivers from then on is not the track. Any thread. */
    std::function<juce::String()> readFailure;
};

/** Opens a local audio file: "Audio file does not exist" when it is not a file. */
SolvaranLoadedTrack openAudioFileReader (const juce::File& file);

/** Opens audio from a stream (taken over) with every supported format: "Audio stream is
    unavailable" without a stream, "Unsupported or unreadable audio file" when no format reads it. */
SolvaranLoadedTrack openAudioStreamReader (const juce::String& path, std::unique_ptr<juce::InputStream> stream);

/**
    Plays one library track for audition: decodes it, converts it to the output rate at a playback
    rate (tempo and pitch change together), buffers it on a read-ahead thread and passes it through
    the gain stage (LoudnessRampProcessor), which glides to `rampTarget` and keeps peaks under the
    ceiling.

    Loading: the playback loader opens the track and calls prepareTrack() on its own thread, which
    builds the chain and pre-fills the read-ahead at the current output rate; load() on the message
    thread then only hands the chain to the transport. A track that was not prepared is prepared by
    load() itself.

    Threads:
    - load, unload, play, pause, stop, getFailure, the position and length queries and
      setPositionSeconds: the message thread.
    - prepareTrack: any thread (the loader's).
    - prepareToPlay, releaseResources: the thread that prepares the processor, while no audio runs.
    - renderNextBlock, isPlaying, isActive: the audio thread (isPlaying and isActive from any thread). It takes `transportMutex` only with a try-lock
      (silence for the block when the message thread holds it) and reads the ring with a try-lock,
      so it never waits; every message-thread operation that takes the transport's own lock holds
      `transportMutex` around it, so the audio thread never meets that lock taken either.
    - rampTarget and rampResetPending: atomics written by the window, read once per block.

    Unloading never waits for the read-ahead thread: it may be stalled inside the decoder (a slow
    disk, a companion application that does not answer), so a chain taken off the transport is
    handed to a disposal thread of the player's own, which stops its read-ahead and destroys it.
    The player's destructor waits for every chain handed over, so a track's stream never outlives
    the player (and the agent client that a stream may read through must outlive the player).
*/
class SolvaranTrackPlayer
{
public:
    /**
        A positionable source that reads `source` on a thread of its own ("Solvaran track
        read-ahead", high priority) into a ring, and hands the ring's frames to the audio thread
        without waiting: the ring is taken with a try-lock, silence when it is busy, when a seek is
        pending or past the frames that are ready. The thread wakes every `waitMilliseconds` or on a
        seek and fills the whole free space in reads of at most 4096 frames.

        Positions are output frames. The position advances by the frames played, so an underrun
        does not skip audio; at the end of the source it advances by the whole block, so the
        transport sees the stream finish.

        A source whose reads fail (`readFailure`, when given, names why) is read no further: the
        frames of the failed read are not put in the ring, so what plays is what the track held
        up to there and then silence with the position standing still, and getSourceFailure()
        says why.

        Threads: getNextAudioBlock on the audio thread; setNextReadPosition, getNextReadPosition and
        getTotalLength on any thread; prepareToPlay and releaseResources while no audio is read.

        Output changes: the thread runs from the first prepareToPlay until destruction (idle while
        released) and takes `sourceMutex` for as long as it uses the source. prepareToPlay and
        releaseResources change the source and the ring under that lock. A source that reads
        through another process (`interruptReads` is given: the companion application streams
        it) is never waited for: when its thread is inside a read, which may wait for an
        application that does not answer, the change is left to the thread, which makes it as soon
        as that read has ended by itself, and the caller (a host's thread) returns at once. The
        track then plays on as if nothing had happened, or fails with the read's own reason.

        Stopping: the thread is never given up on, since a thread killed inside a read takes the
        whole process with it. Destruction interrupts a read in progress at once (`interruptReads`)
        and waits for the thread.
    */
    class ReadAheadSource : public juce::PositionableAudioSource,
                            private juce::Thread
    {
    public:
        static constexpr int maxReadFrames = 4096;
        static constexpr int minCapacity = 8192;

        ReadAheadSource (juce::PositionableAudioSource& source, int numChannels, int waitMilliseconds,
                         double readAheadSeconds, std::function<void()> interruptReads = {},
                         std::function<juce::String()> readFailure = {});
        ~ReadAheadSource() override;

        /** Prepares the source, sizes the ring (refilling it from the playing position) and starts
            the thread; for a local source it then waits (at most 500 ms) until a quarter of a second
            is buffered. Does nothing when this output is the one wanted already. See "Output
            changes" for a source whose thread is inside a read. */
        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        /** Releases the source and the ring; the thread idles until the next prepareToPlay. */
        void releaseResources() override;
        /** Waits (at most 500 ms) until a quarter of a second is buffered, or a seek is pending. For
            the thread that opens a track, never a host's. */
        void waitForPrefill();
        void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

        /** Seeks; negative positions count as 0. A seek to the frame that plays next while no seek
            is pending changes nothing (the ring already holds that audio). */
        void setNextReadPosition (juce::int64 newPosition) override;
        juce::int64 getNextReadPosition() const override;
        juce::int64 getTotalLength() const override;
        bool isLooping() const override              { return false; }
        void setLooping (bool) override              {}

        /** Retires the source: asks the thread to stop without waiting for it, and makes
            releaseResources do nothing; only destruction (which waits) follows. */
        void signalStop();

        /** Frames buffered and ready for the audio thread. */
        int getReadyFrames() const noexcept          { return fifo.getNumReady(); }
        int getCapacity() const noexcept             { return fifo.getTotalSize() - 1; }
        /** Why the source failed and is read no further; empty while it delivers. Any thread. */
        juce::String getSourceFailure() const        { return sourceFailed.load() ? readFailure() : juce::String(); }

    private:
        /** An output the source is prepared for, or none (released). */
        struct Setup
        {
            bool prepared = false;
            int blockSize = 0;
            double sampleRate = 0.0;

            bool operator== (const Setup& other) const noexcept
            {
                return prepared == other.prepared && blockSize == other.blockSize && sampleRate == other.sampleRate;
            }
        };

        void run() override;
        /** Makes `setup` the wanted one and applies it now unless the thread is inside a read of a
            source that reads through another process. False when it was wanted already. */
        bool requestSetup (const Setup& setup);
        /** Under `sourceMutex`: brings the source and the ring to the wanted setup. */
        void applyWantedSetup();
        bool readsThroughAnotherProcess() const noexcept { return interruptReads != nullptr; }
        /** Asks the thread to stop, interrupts its read at once, and waits for it. */
        void stopReader();
        void applyPendingSeek (juce::int64 position);
        void fillRing();
        void readIntoRing (int start, int count);

        juce::PositionableAudioSource& source;
        const int numChannels;
        const double readAheadSeconds;
        const int waitMilliseconds;
        const std::function<void()> interruptReads;
        const std::function<juce::String()> readFailure;
        juce::AudioBuffer<float> ring;
        juce::AbstractFifo fifo { 1 };
        std::mutex ringMutex;
        std::mutex sourceMutex;                     // held by whoever uses `source`
        std::mutex setupMutex;                      // guards `wanted` and `setupPending`
        Setup wanted;
        std::atomic<bool> setupPending { false };   // `wanted` may differ from `applied`
        Setup applied;                              // under sourceMutex
        std::atomic<juce::int64> totalLength { 0 };
        std::atomic<juce::int64> playPosition { 0 };
        std::atomic<juce::int64> pendingSeek { -1 };
        juce::int64 fillPosition = 0;               // under sourceMutex
        std::atomic<int> prefillFrames { 0 };       // what waitForPrefill waits for
        std::atomic<bool> retired { false };
        std::atomic<bool> sourceFailed { false };

        JUCE_DECLARE_NON_COPYABLE (ReadAheadSource)
    };

    static constexpr int channels = 2;
    static constexpr int readAheadWaitMilliseconds = 10;

    SolvaranTrackPlayer();
    ~SolvaranTrackPlayer();

    /** Builds the track's chain and prepares it for the current output (when the player has been
        prepared), taking the decoder out of the track. Returns the error text, empty on success;
        on failure the track is left as it was. */
    juce::String prepareTrack (SolvaranLoadedTrack& track, double rate) const;

    /** Unloads, then plays the track at the rate from now on (a prepared track at the rate it was
        prepared for). Returns the error text, empty on success; after a failure the player is
        empty. */
    juce::String load (SolvaranLoadedTrack&& track, double rate);

    void prepareToPlay (int samplesPerBlock, int numChannels, double sampleRate);
    void releaseResources();

    void unload();
    /** Starts playback, from the start when the track had played to its end. */
    void play();
    /** Stops playback where it is. Never waits for the audio thread (isActive). */
    void pause();
    /** Stops playback and returns to the start (getPositionSeconds reads 0 at once; the seek is
        made when playback starts again). Never waits for the audio thread (isActive). */
    void stop();

    /** Replaces the buffer's content with the audition output (silence when nothing plays). */
    void renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept;

    bool isLoaded() const noexcept                      { return chain != nullptr; }
    /** Why the loaded track can no longer play, empty while it can: a read of its stream failed
        (the companion application did not answer within the client's time-out, the link went
        down). The stream has failed for good; the track stays loaded and plays silence until it
        is unloaded, and opening it again gives a new stream. */
    juce::String getFailure() const;
    /** Started and not paused or stopped since, and the track has not played to its end. */
    bool isPlaying() const noexcept                     { return playing.load() && transport.isPlaying(); }
    /** Playing, or paused or stopped with the fade-out still to go through: pause and stop never
        wait for the audio thread, whose next block fades the track out. A host processor renders
        the player while this is true. */
    bool isActive() const noexcept                      { return isPlaying() || fadeOutPending.load(); }
    bool hasFinished();
    /** The player has been prepared for an output and not released since: without one (no
        audio device) a started transport would never move. */
    bool hasOutput() const noexcept                     { return outputSampleRate.load() > 0.0; }
    double getPositionSeconds();
    /** The loaded file's own length at its playback rate (0 without a track), known before the
        player has an output. */
    double getLengthSeconds();
    void setPositionSeconds (double seconds);
    const juce::String& getCurrentPath() const noexcept { return currentPath; }
    double getPlaybackRate() const noexcept             { return playbackRate; }
    const LoudnessRampProcessor& getGainStage() const noexcept { return gainStage; }

    std::atomic<float> rampTarget { 0.0f };          // audition gain in dB, written by the window
    std::atomic<bool> rampResetPending { true };      // the gain stage jumps to rampTarget next block
    double readAheadSeconds = 2.0;                    // 0 plays straight from the converter

private:
    class ChainDisposal;

    juce::String buildChain (SolvaranLoadedTrack& track, double rate) const;
    void stopTransport();

    std::mutex transportMutex;
    juce::AudioTransportSource transport;
    std::unique_ptr<SolvaranLoadedTrack::Chain> chain;
    LoudnessRampProcessor gainStage;
    juce::String currentPath;
    double playbackRate = 1.0;
    std::atomic<bool> playing { false };          // the audio thread renders the transport
    std::atomic<bool> fadeOutPending { false };   // the next block fades the track out
    bool rewound = false;                         // stopped: the next start begins at 0 (message thread)
    std::atomic<int> outputBlockSize { 0 };
    std::atomic<double> outputSampleRate { 0.0 };
    std::unique_ptr<ChainDisposal> disposal;   // declared last: destroyed (and waited for) first

    JUCE_DECLARE_NON_COPYABLE (SolvaranTrackPlayer)
};

/** A track's decoding chain, destroyed read-ahead first, then the converter, then the decoder. */
struct SolvaranLoadedTrack::Chain
{
    ~Chain();

    juce::PositionableAudioSource& output() noexcept;

    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<R8brainPositionableAudioSource> resampler;
    std::unique_ptr<SolvaranTrackPlayer::ReadAheadSource> readAhead;
    double lengthSeconds = 0.0;   // the file's frames at its own rate, over the playback rate
};
