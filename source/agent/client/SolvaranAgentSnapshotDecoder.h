#pragma once

#include "agent/link/SolvaranAgentArrivingMessage.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/**
    Decodes the library snapshots the plug-in's client receives, on a thread of its own.

    A whole library's snapshot is hundreds of megabytes at a few hundred thousand tracks and takes
    seconds to decode. Decoded on the connection's reading thread, it would leave everything the
    application sends meanwhile unread behind it: the answer to a track read of the preview that
    plays would wait until the client's own work is done, and the read would be given up as
    unanswered although the application answered at once. So the reading thread posts the body
    here (moved, never copied) and goes on reading; a long one it posts as soon as it begins to
    arrive (SolvaranAgentArrivingMessage), to be decoded as its bytes come and given back once
    read, so that the message and the library made from it are never held whole side by side.
    Where the link is faster than the decoding, the connection takes such a message no more than
    a lead ahead of it: answers sent after the library then wait behind its decoding by about
    the time the decoding takes beyond its arrival (on a fast machine, under a second at 400,000
    tracks).

    Bodies are decoded one at a time, in the order they were posted. The key evidence of a track
    that a snapshot still held by the plug-in has too is not held twice: the decoded track shares
    it (SolvaranSharedDoublesPool). Each carries the ticket its
    owner gave it; before a body is decoded its ticket is shown to `stillWanted`, and a body no
    longer wanted (its request was superseded while it waited) is dropped undecoded. `finished`
    gets the ticket back with the decoded message or the decoder's error text.

    Threads: post from any thread; the handlers run on the decoder's thread, one at a time.
    Destruction drops the bodies still waiting and stops the one being decoded: its decoding ends
    within SolvaranLibraryAgentProtocol::tracksReadBetweenStopChecks tracks (or at once, when it
    waits for bytes still to arrive), and its handler is told it was not decoded (with the text
    decodingStoppedText); a body still arriving that had not yet named its request is dropped
    without a handler, as one waiting is. The destructor joins the thread
    and hands what the stopped decoding had read to the release thread, so it never waits for a
    whole library to be decoded or freed: its caller is often the host's message thread (an
    instance's removal). No handler runs after the destructor returned. Handlers must not destroy
    the decoder.
*/
class SolvaranAgentSnapshotDecoder
{
public:
    /** What the owner knew when a body arrived, handed back with its result. */
    struct Ticket
    {
        std::uint64_t requestId = 0;   // the snapshot's request id, read from its body (0 when too short)
        std::uint64_t epoch = 0;       // the owner's count of changes that make an earlier snapshot stale
    };

    struct Handlers
    {
        std::function<bool (const Ticket&)> stillWanted;
        std::function<void (const Ticket&, bool decoded, SolvaranLibraryAgentProtocol::Message&& message,
                            const juce::String& error)> finished;
        /** Called before each decoding starts, with the flag destruction raises to stop it; empty
            in the product. Tests hold the decoding here (until the flag rises, for a decoding under
            way when the decoder goes). */
        std::function<void (const std::atomic<bool>& stopping)> beforeDecoding;
    };

    explicit SolvaranAgentSnapshotDecoder (Handlers handlers);
    ~SolvaranAgentSnapshotDecoder();

    SolvaranAgentSnapshotDecoder (const SolvaranAgentSnapshotDecoder&) = delete;
    SolvaranAgentSnapshotDecoder& operator= (const SolvaranAgentSnapshotDecoder&) = delete;

    /** Queues a message body that has arrived whole for decoding. */
    void post (juce::MemoryBlock&& body, Ticket ticket);

    /** Queues a body, whole or still arriving, to be decoded as its bytes come. The ticket's
        request id is read from the body once there (the one given is not used). A body cut short
        was never a message: it is dropped without a handler, as is one that `stillWanted` no
        longer takes, before or while it is decoded (asked as often as the stop). */
    void post (std::shared_ptr<SolvaranAgentArrivingMessage> body, Ticket ticket);

private:
    struct Job
    {
        std::shared_ptr<SolvaranAgentArrivingMessage> body;
        Ticket ticket;
    };

    void run();
    void decode (Job& job, const std::function<bool()>& stopRequested);

    const Handlers handlers;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> waiting;       // under mutex
    std::shared_ptr<SolvaranAgentArrivingMessage> decodingNow;   // under mutex: for its waits for bytes to stop
    bool stopping = false;         // under mutex
    std::atomic<bool> stopDecoding { false };   // raised with stopping; read while decoding
    std::thread thread;

    /** What a decoding stopped by destruction had: written by the decoder's thread, taken by the
        destructor once it has joined it. */
    struct Leftovers
    {
        std::shared_ptr<SolvaranAgentArrivingMessage> body;
        SolvaranLibraryAgentProtocol::Message message;
    };

    std::optional<Leftovers> stopped;

    // The lists of numbers of the snapshots decoded before: a snapshot that follows a change
    // shares the key evidence of every unchanged track with the one still in use.
    SolvaranSharedDoublesPool lists;
};
