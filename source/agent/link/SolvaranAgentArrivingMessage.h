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

    The link may bring the bytes faster than the reader makes records of them: on a fast machine a
    whole library's snapshot is in within a second and takes three to decode, and nearly all of it
    would be held at once. So the writer asks waitForReader before it takes more, and is held
    while more than `aheadBytes` of what it wrote are still unread. The hold never stalls the
    link for long: it ends once the reader has dropped the message or after `patienceMs` in which
    the reader did not come on (a reader still busy with an earlier message, a stopped one), and
    from then on the writer is not held again for this message.

    The lead is a balance: the answers the link carries after the message (a playing preview's
    track reads) wait while it is held. At 400,000 tracks a lead of 256 MiB kept the host a tenth
    of a gigabyte lower but left a preview silent for most of a second; 512 MiB did not.

    Threads: one writer (write, arrived, cut, waitForReader) and one reader (waitFor, the bytes
    below what has arrived, releaseBefore); stopWaiting, stopHoldingWriter and drop from any thread.
*/
class SolvaranAgentArrivingMessage
{
public:
    /** How far the writer may run ahead of the reader, and how long it waits for the reader to
        come on before it is no longer held. */
    static constexpr size_t defaultAheadBytes = 512 * 1024 * 1024;
    static constexpr int defaultPatienceMs = 2000;

    /** Takes room for the whole body; hasRoom() is false when the memory was refused. */
    explicit SolvaranAgentArrivingMessage (size_t totalBytes, size_t aheadBytes = defaultAheadBytes,
                                           int patienceMs = defaultPatienceMs);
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

    /** Waits while more than aheadBytes written are unread, unless the hold has ended. True when
        it waited. */
    bool waitForReader();

    /** Ends the writer's hold, now and later (the connection closes). Any thread. */
    void stopHoldingWriter();

    /** The writer waits for the reader now. Any thread. */
    bool isWriterHeld();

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

    /** The reader has read the bytes before `end` and will not read them again: their memory
        goes back to the system, in whole pages and steps of at least releaseStepBytes (they read
        as zeros afterwards), and the writer may go on. Only for bytes that have arrived. */
    void releaseBefore (size_t end);

    static constexpr size_t releaseStepBytes = 4 * 1024 * 1024;

private:
    juce::MemoryBlock storage;
    const size_t totalSize;
    const size_t aheadBytes;
    const int patienceMs;

    std::mutex mutex;
    std::condition_variable changed;
    size_t arrivedBytes = 0;     // under mutex
    size_t releasedBytes = 0;    // under mutex
    size_t readBytes = 0;        // under mutex: what the reader said it has read
    bool writerHeld = false;     // under mutex: the writer waits for the reader
    bool holdEnded = false;      // under mutex
    bool wasCutShort = false;    // under mutex
    bool waitsStopped = false;   // under mutex
    bool dropped = false;        // under mutex
};
