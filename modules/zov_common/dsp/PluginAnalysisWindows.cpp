/*
 * Keeps, for each channel, a frame of the latest samples and a pool of equal-sized blocks into
 * which that frame can be copied. configure() builds or resets the channels, push() slides samples
 * into the frame, and getWindow() with a snapshot takes a block off the free list and fills it.
 * releaseWindow() puts the block back on that list. Between those two calls the block belongs to
 * the reader, so snapshots that are not released drain the pool until a reset.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
    constexpr int strideMultiple = 32;
    constexpr std::uintptr_t poolAlignment = 64;
    constexpr std::size_t poolSlack = 72; // room to move the start to a 64-byte boundary

    int strideFor (int windowSize)
    {
        // Rounds up by integer division: 33 gives 64 / 32 * 32 = 64, and 64 stays 64 because 95 /
        // 32 is 2.
        return (std::max (0, windowSize) + strideMultiple - 1) / strideMultiple * strideMultiple;
    }
}

void PluginAnalysisWindows::Channel::initialise (int newWindowSize, int newStride, int newInterval, int newWindowCount)
{
    windowSize = std::max (0, newWindowSize);
    stride = std::max (0, newStride);
    interval = newInterval;
    windowCount = std::max (0, newWindowCount);

    const auto bytes = (std::size_t) windowCount * (std::size_t) stride * sizeof (float) + poolSlack;
    poolStorage.reset (new (std::nothrow) char[bytes]);
    pool = nullptr;

    if (poolStorage != nullptr)
    {
        const auto start = reinterpret_cast<std::uintptr_t> (poolStorage.get());
        // Rounds the start up to a 64-byte boundary: an address ending in 0x10 becomes one ending
        // in 0x40. The move is at most 63 bytes, which poolSlack covers. poolStorage keeps the
        // original pointer for freeing.
        pool = reinterpret_cast<float*> ((start + poolAlignment - 1) & ~(poolAlignment - 1));
    }

    frame.assign ((size_t) windowSize, 0.0f);
    // Capacity for every block is claimed here, so the push_back calls in reset() and
    // releaseBlock() do not allocate.
    freeOffsets.reserve ((size_t) windowCount);
    reset();
}

void PluginAnalysisWindows::Channel::reset()
{
    std::fill (frame.begin(), frame.end(), 0.0f);
    lastBlock = nullptr;
    freeOffsets.clear();

    for (int i = 0; i < windowCount; ++i)
        freeOffsets.push_back (i * stride);
}

float* PluginAnalysisWindows::Channel::takeFreeBlock()
{
    if (pool == nullptr || freeOffsets.empty())
        return nullptr;

    // Last in, first out: after a reset with 4 blocks and a stride of 64, the first offset handed
    // out is 192.
    const auto offset = freeOffsets.back();
    freeOffsets.pop_back();
    return pool + offset;
}

void PluginAnalysisWindows::Channel::releaseBlock (const float* block)
{
    if (pool == nullptr || block == nullptr || stride <= 0)
        return;

    // Compared as addresses: a pointer from elsewhere must be told apart without undefined behaviour.
    const auto start = reinterpret_cast<std::uintptr_t> (pool);
    const auto address = reinterpret_cast<std::uintptr_t> (block);
    const auto blockBytes = (std::uintptr_t) stride * sizeof (float);

    // The modulo rejects a pointer into the middle of a block. With a stride of 64 a block is 256
    // bytes, so in a pool of 4 a distance of 512 passes and becomes offset 128, while 260 is
    // ignored.
    if (address < start || address - start >= (std::uintptr_t) windowCount * blockBytes || (address - start) % blockBytes != 0)
        return;

    const auto offset = (int) ((address - start) / sizeof (float));

    // A second release would list the offset twice and hand one block to two readers.
    if (std::find (freeOffsets.begin(), freeOffsets.end(), offset) != freeOffsets.end())
        return;

    freeOffsets.push_back (offset);   // within the capacity reserved for windowCount offsets

    if (lastBlock == block)
        lastBlock = nullptr;
}

void PluginAnalysisWindows::configure (int newWindowSize, int newInterval, int newWindowCount, int channelCount)
{
    if (newWindowSize == windowSize && newInterval == interval && newWindowCount == windowCount
        && channelCount == (int) channels.size())
    {
        reset();
        return;
    }

    windowSize = newWindowSize;
    stride = strideFor (newWindowSize);
    interval = newInterval;
    windowCount = newWindowCount;
    channels.clear();
    channels.resize ((size_t) std::max (0, channelCount));

    for (auto& c : channels)
        c.initialise (windowSize, stride, interval, windowCount);
}

void PluginAnalysisWindows::reset()
{
    for (auto& c : channels)
        c.reset();
}

PluginAnalysisWindows::Channel* PluginAnalysisWindows::channelAt (int channel) noexcept
{
    return channel >= 0 && channel < (int) channels.size() ? &channels[(size_t) channel] : nullptr;
}

void PluginAnalysisWindows::push (int channel, const float* samples, int count)
{
    auto* c = channelAt (channel);

    if (c == nullptr || c->frame.empty())
        return;

    auto& frame = c->frame;
    const auto size = (int) frame.size();

    if (samples == nullptr)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        return;
    }

    if (count <= 0)
        return;

    if (count < size)
    {
        // memmove, because the two ranges can overlap. Frame 1 2 3 4 with one new sample 5 becomes
        // 2 3 4 5.
        std::memmove (frame.data(), frame.data() + count, (size_t) (size - count) * sizeof (float));
        std::memcpy (frame.data() + (size - count), samples, (size_t) count * sizeof (float));
        return;
    }

    std::memcpy (frame.data(), samples + (count - size), (size_t) size * sizeof (float));
}

void PluginAnalysisWindows::pushDoubles (int channel, const double* samples, int count)
{
    // Handled before the count test so that null zeroes the frame whatever the count is.
    if (samples == nullptr)
    {
        push (channel, nullptr, count);
        return;
    }

    if (count <= 0)
        return;

    scratch.resize ((size_t) count);

    for (int i = 0; i < count; ++i)
        scratch[(size_t) i] = (float) samples[i];

    push (channel, scratch.data(), count);
}

const float* PluginAnalysisWindows::getWindow (int channel, bool takeSnapshot)
{
    auto* c = channelAt (channel);

    if (c == nullptr)
        return nullptr;

    if (! takeSnapshot)
        return c->lastBlock;

    auto* block = c->takeFreeBlock();
    c->lastBlock = block;

    if (block != nullptr)
        std::copy (c->frame.begin(), c->frame.end(), block);

    return block;
}

void PluginAnalysisWindows::releaseWindow (int channel, const float* window)
{
    if (auto* c = channelAt (channel))
        c->releaseBlock (window);
}
