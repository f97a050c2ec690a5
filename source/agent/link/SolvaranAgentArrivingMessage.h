#pragma once

#include <zov_common/zov_common.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

/**
    The body of one message read while it still arrives: the connection's reading thread writes
    its bytes in order and says how far it came, while a reader on another thread reads what is
    there, waiting for the rest. A whole library's snapshot takes seconds to arrive and as long
    to decode; decoded only once its last byte is in, its bytes and the records made from them
    are held together beside the library the window still shows, and the decoding starts late.

    The body's memory is taken at once for the whole declared length, but the system gives it
    only as bytes are written; what the reader has read it may give back (releaseBefore). A body
    that arrived whole before it was handed over is read the same way, all of it there.

    Threads: one writer (write, arrived, cut) and one reader (waitFor, the bytes below what has
    arrived, releaseBefore); stopWaiting and drop from any thread.
*/
class SolvaranAgentArrivingMessage
{
public:
    /** Takes room for the whole body; hasRoom() is false when the memory was refused. */
    explicit SolvaranAgentArrivingMessage (size_t totalBytes);
    /** A body that has arrived whole (taken over, not copied). */
    explicit SolvaranAgentArrivingMessage (juce::MemoryBlock&& whole);

    SolvaranAgentArrivingMessage (const SolvaranAgentArrivingMessage&) = delete;
    SolvaranAgentArrivingMessage& operator= (const SolvaranAgentArrivingMessage&) = delete;

    bool hasRoom() const noexcept           { return storage.getData() != nullptr || totalSize == 0; }
    size_t getTotalSize() const noexcept    { return totalSize; }
    const std::uint8_t* getData() const noexcept { return static_cast<const std::uint8_t*> (storage.getData()); }

    // Writer ====================================================================================

    /** Where the bytes from `offset` on go. */
    std::uint8_t* writeAt (size_t offset) noexcept { return static_cast<std::uint8_t*> (storage.getData()) + offset; }

    /** The bytes before `count` are written. */
    void arrived (size_t count);

    /** No more bytes will come: the connection ended in the middle of the message. */
    void cut();

    // Reader ====================================================================================

    /** Waits until `end` bytes have arrived, or the message was cut, or waits were stopped: the
        count of bytes there, below `end` when they will not come. */
    size_t waitFor (size_t end);

    /** Ends every wait, now and later, with what is there. Any thread. */
    void stopWaiting();

    /** The message was cut before its last byte. */
    bool wasCut();

    /** Nobody will read the message: the bytes still arriving are given back as they come. */
    void drop();

    /** Gives the memory of the bytes before `end` back to the system, in whole pages and steps
        of at least releaseStepBytes; they read as zeros afterwards. Only for bytes that have
        arrived and are not read again. */
    void releaseBefore (size_t end);

    static constexpr size_t releaseStepBytes = 4 * 1024 * 1024;

private:
    juce::MemoryBlock storage;
    const size_t totalSize;

    std::mutex mutex;
    std::condition_variable changed;
    size_t arrivedBytes = 0;     // under mutex
    size_t releasedBytes = 0;    // under mutex
    bool wasCutShort = false;    // under mutex
    bool waitsStopped = false;   // under mutex
    bool dropped = false;        // under mutex
};
