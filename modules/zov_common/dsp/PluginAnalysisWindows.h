#pragma once

#include <memory>
#include <vector>

/**
    Per-channel sliding sample frames with a preallocated pool of snapshot blocks, so a producer
    can hand out stable copies of the latest frame without allocating.

    configure() allocates; push(), getWindow() and releaseWindow() never do (pushDoubles() may
    grow its conversion buffer). A snapshot block is handed out at most once until it is released
    (or the windows are reset), so a snapshot stays unchanged while the frame moves on; with
    windowCount snapshots out, getWindow() gives none until one is released or reset() runs.
    No locks: one thread at a time.
*/
class PluginAnalysisWindows
{
public:
    struct Channel
    {
        int windowSize = 0;
        int stride = 0;      // smallest multiple of 32 not below windowSize
        int interval = 0;    // hop between frames, kept for the caller
        int windowCount = 0; // snapshot blocks in the pool

        /** Builds the pool (aligned to 64 bytes; absent when the allocation failed), a zeroed
            frame and a full free list. */
        void initialise (int windowSize, int stride, int interval, int windowCount);
        /** Zeroes the frame, forgets the block handed out and frees every block again. */
        void reset();
        /** A free block (taken from the end of the free list), or null. */
        float* takeFreeBlock();
        /** Puts a block handed out by this channel back at the end of the free list; anything
            else (another channel's or pool's pointer, a block already free) is ignored. */
        void releaseBlock (const float* block);

        std::unique_ptr<char[]> poolStorage;
        float* pool = nullptr;
        std::vector<int> freeOffsets;
        std::vector<float> frame;
        float* lastBlock = nullptr;
    };

    /** Same four values as now: only resets. Otherwise rebuilds every channel. */
    void configure (int windowSize, int interval, int windowCount, int channelCount);
    void reset();

    /** Null samples zero the frame; fewer than windowSize samples shift the frame left and are
        appended; more keep the last windowSize samples. Channels out of range are ignored. */
    void push (int channel, const float* samples, int count);
    void pushDoubles (int channel, const double* samples, int count);

    /** Without a snapshot: the block handed out last (or null). With one: a free block holding a
        copy of the current frame, or null (forgetting the last block) when none is left. */
    const float* getWindow (int channel, bool takeSnapshot);

    /** Gives a snapshot of the channel back to its pool, to be handed out again by a later
        getWindow(); the caller no longer reads it. A pointer this channel did not hand out, or
        one given back already, is ignored. When it was the block handed out last, getWindow()
        without a snapshot gives null afterwards. */
    void releaseWindow (int channel, const float* window);

    int getWindowSize() const noexcept   { return windowSize; }
    int getStride() const noexcept       { return stride; }
    int getInterval() const noexcept     { return interval; }
    int getWindowCount() const noexcept  { return windowCount; }
    int getNumChannels() const noexcept  { return (int) channels.size(); }

private:
    Channel* channelAt (int channel) noexcept;

    int windowSize = 0;
    int stride = 0;
    int interval = 0;
    int windowCount = 0;
    std::vector<Channel> channels;
    std::vector<float> scratch;
};
