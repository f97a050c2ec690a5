#include "agent/support/AgentTestLibrary.h"
#include "agent/support/AgentTestPeers.h"
#include "agent/client/SolvaranAgentSnapshotDecoder.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <condition_variable>
#include <future>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Decoder = SolvaranAgentSnapshotDecoder;

namespace
{
    /** A library of this many local tracks, answering the request. */
    Snapshot librarySnapshot (std::uint64_t requestId, int trackCount)
    {
        Snapshot snapshot;
        snapshot.requestId = requestId;

        for (int i = 0; i < trackCount; ++i)
            snapshot.tracks.push_back (makeLibraryTrack (i, juce::File ("/music")));

        snapshot.trackCount = (std::int32_t) snapshot.tracks.size();
        return snapshot;
    }
}

// Removing a plug-in instance destroys its decoder, often on the host's message thread: a
// library being decoded then is stopped, not decoded whole first (seconds at a few hundred
// thousand tracks). Its handler hears that it was not decoded, and why.
TEST (AgentSnapshotDecoder, DestructionStopsTheSnapshotBeingDecoded)
{
    const auto snapshot = librarySnapshot (7, 2000);
    auto body = encodeSnapshot (snapshot);
    ASSERT_FALSE (body.isEmpty());

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    int finishedCount = 0;
    bool decoded = true;
    juce::String error;

    Decoder::Handlers handlers;
    handlers.stillWanted = [] (const Decoder::Ticket&) { return true; };
    handlers.beforeDecoding = [&] (const std::atomic<bool>& stopping)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            entered = true;
        }

        changed.notify_all();

        // Held until the destruction has begun, so that the decoding is under way as the decoder goes.
        while (! stopping)
            std::this_thread::yield();
    };
    handlers.finished = [&] (const Decoder::Ticket&, bool wasDecoded, Message&&, const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++finishedCount;
        decoded = wasDecoded;
        error = text;
    };

    auto decoder = std::make_unique<Decoder> (std::move (handlers));
    decoder->post (std::move (body), { snapshot.requestId, 0 });

    {
        std::unique_lock<std::mutex> lock (mutex);
        ASSERT_TRUE (changed.wait_for (lock, std::chrono::seconds (10), [&] { return entered; })) << "the decoding never started";
    }

    decoder.reset();

    EXPECT_EQ (finishedCount, 1);
    EXPECT_FALSE (decoded);
    EXPECT_EQ (error, juce::String (decodingStoppedText));
}

// Decoding a few hundred thousand tracks keeps a core busy for seconds while the host's message
// thread waits for the library: it must not also wait for a core behind the decoding.
TEST (AgentSnapshotDecoder, DecodesBelowThePriorityOfTheHostsThreads)
{
    ASSERT_LT (SolvaranWorkerPriority::niceOfThisThread(), SolvaranWorkerPriority::backgroundNice);
    Snapshot snapshot;
    snapshot.requestId = 3;
    snapshot.tracks.push_back (makeLibraryTrack (0, juce::File ("/music")));
    snapshot.trackCount = 1;

    std::promise<int> decodedAt;
    std::promise<bool> finished;
    Decoder::Handlers handlers;
    handlers.stillWanted = [] (const Decoder::Ticket&) { return true; };
    handlers.beforeDecoding = [&] (const std::atomic<bool>&) { decodedAt.set_value (SolvaranWorkerPriority::niceOfThisThread()); };
    handlers.finished = [&] (const Decoder::Ticket&, bool wasDecoded, Message&&, const juce::String&) { finished.set_value (wasDecoded); };

    Decoder decoder (std::move (handlers));
    decoder.post (encodeSnapshot (snapshot), { snapshot.requestId, 0 });

    auto done = finished.get_future();
    ASSERT_EQ (done.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the snapshot was never decoded";
    EXPECT_TRUE (done.get());
    EXPECT_GE (decodedAt.get_future().get(), SolvaranWorkerPriority::backgroundNice);
}

namespace
{
    /** A decoder whose results are kept for the test to wait on. */
    struct ArrivingDecoding
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        int finishedCount = 0;
        bool decoded = false;
        std::uint64_t requestId = 0;
        juce::MemoryBlock reencoded;
        juce::String error;
        std::unique_ptr<Decoder> decoder;

        ArrivingDecoding()
        {
            Decoder::Handlers handlers;
            handlers.stillWanted = [] (const Decoder::Ticket&) { return true; };
            handlers.beforeDecoding = [this] (const std::atomic<bool>&)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                entered = true;
                changed.notify_all();
            };
            handlers.finished = [this] (const Decoder::Ticket& ticket, bool wasDecoded, Message&& message, const juce::String& text)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++finishedCount;
                decoded = wasDecoded;
                requestId = ticket.requestId;
                error = text;

                if (wasDecoded)
                    reencoded = encodeSnapshot (message.snapshot);

                changed.notify_all();
            };
            decoder = std::make_unique<Decoder> (std::move (handlers));
        }

        bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds longest = std::chrono::seconds (10))
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, longest, condition);
        }
    };

    Snapshot arrivingTestSnapshot()
    {
        Snapshot snapshot;
        snapshot.requestId = 9;

        for (int i = 0; i < 24; ++i)
            snapshot.tracks.push_back (i % 4 == 3 ? makeSharedCollectionTrack (i) : makeLibraryTrack (i, juce::File ("/music")));

        // Texts of characters of two, three and four bytes (and a control character), which the
        // pieces cut in the middle.
        auto& named = snapshot.tracks[5];
        named.identity.title = juce::String::fromUTF8 ("Track \xf0\x9f\x98\x80 #1 %20 \xe6\x9d\xb1\xe4\xba\xac \xce\xa9mega\x07");
        named.fileName = named.identity.title + ".flac";
        named.path = "/music/" + named.fileName;

        snapshot.trackCount = (std::int32_t) snapshot.tracks.size();
        snapshot.availability.assign (snapshot.tracks.size(), SolvaranLibrary::Track::Availability::available);
        return snapshot;
    }
}

// A library is decoded while it arrives, from its first bytes on: its pieces end anywhere (inside
// a number, a text's length or its bytes, a list of numbers, a text many tracks share), and the
// library read is the one sent whatever the pieces.
TEST (AgentSnapshotDecoder, ALibraryDecodedAsItArrivesIsTheOneSentWhereverItsPiecesEnd)
{
    const auto body = encodeSnapshot (arrivingTestSnapshot());
    ASSERT_FALSE (body.isEmpty());
    const auto* bytes = static_cast<const std::uint8_t*> (body.getData());

    for (const size_t piece : { (size_t) 1, (size_t) 3, (size_t) 7, (size_t) 4093, body.getSize() - 1 })
    {
        ArrivingDecoding decoding;
        auto arriving = std::make_shared<SolvaranAgentArrivingMessage> (body.getSize());
        ASSERT_TRUE (arriving->hasRoom());
        decoding.decoder->post (arriving, {});

        size_t at = 0;

        for (; at + piece < body.getSize(); at += piece)
        {
            std::memcpy (arriving->writeAt (at), bytes + at, piece);
            arriving->arrived (at + piece);
        }

        // Under way before its last bytes are there.
        EXPECT_TRUE (decoding.waitUntil ([&] { return decoding.entered; })) << piece;
        EXPECT_FALSE (decoding.waitUntil ([&] { return decoding.finishedCount > 0; }, std::chrono::milliseconds (0))) << piece;

        std::memcpy (arriving->writeAt (at), bytes + at, body.getSize() - at);
        arriving->arrived (body.getSize());

        ASSERT_TRUE (decoding.waitUntil ([&] { return decoding.finishedCount > 0; })) << piece;
        EXPECT_TRUE (decoding.decoded) << piece << ": " << decoding.error;
        EXPECT_EQ (decoding.requestId, 9u) << piece;
        EXPECT_TRUE (decoding.reencoded == body) << piece;
    }
}

// A library whose connection ends in the middle was never a message: nothing is told of it (the
// link's end is), and a decoder that goes while it waits for bytes that never come does not wait.
TEST (AgentSnapshotDecoder, ALibraryCutShortIsDroppedUntoldAndNeverHeldUpTheDecodersEnd)
{
    const auto body = encodeSnapshot (arrivingTestSnapshot());

    for (const bool cut : { true, false })
    {
        ArrivingDecoding decoding;
        auto arriving = std::make_shared<SolvaranAgentArrivingMessage> (body.getSize());
        decoding.decoder->post (arriving, {});
        const auto half = body.getSize() / 2;
        std::memcpy (arriving->writeAt (0), body.getData(), half);
        arriving->arrived (half);
        ASSERT_TRUE (decoding.waitUntil ([&] { return decoding.entered; })) << cut;

        if (cut)
        {
            arriving->cut();
            // A message posted after it is decoded: the decoder has moved on.
            Snapshot next;
            next.requestId = 10;
            decoding.decoder->post (encodeSnapshot (next), { 10, 0 });
            ASSERT_TRUE (decoding.waitUntil ([&] { return decoding.finishedCount > 0; }));
            EXPECT_EQ (decoding.finishedCount, 1);
            EXPECT_TRUE (decoding.decoded);
            EXPECT_EQ (decoding.requestId, 10u);
        }
        else
        {
            decoding.decoder.reset();   // returns although the rest never comes
            EXPECT_EQ (decoding.finishedCount, 1);
            EXPECT_FALSE (decoding.decoded);
            EXPECT_EQ (decoding.error, juce::String (decodingStoppedText));
        }
    }
}

// What the decoding has read of a library still arriving is given back while the rest comes: the
// message and the library made from it are never held whole side by side. (Given back, the bytes
// read as zeros; the library still decodes whole, so none not yet read went.)
TEST (AgentSnapshotDecoder, WhatIsReadOfALibraryStillArrivingIsGivenBack)
{
    const auto body = encodeSnapshot (librarySnapshot (11, 3000));
    constexpr size_t held = 1024;
    ASSERT_GT (body.getSize(), 2 * SolvaranAgentArrivingMessage::releaseStepBytes + held);

    ArrivingDecoding decoding;
    auto arriving = std::make_shared<SolvaranAgentArrivingMessage> (body.getSize());
    decoding.decoder->post (arriving, {});
    const auto* bytes = static_cast<const std::uint8_t*> (body.getData());
    const auto first = body.getSize() - held;
    std::memcpy (arriving->writeAt (0), bytes, first);
    arriving->arrived (first);

    // The first step's bytes were not zeros as sent (a track's texts and numbers).
    const auto step = SolvaranAgentArrivingMessage::releaseStepBytes;
    const auto isZero = [] (const std::uint8_t* from, size_t count) { return std::all_of (from, from + count, [] (std::uint8_t b) { return b == 0; }); };
    ASSERT_FALSE (isZero (bytes + 64 * 1024, step - 128 * 1024));
    EXPECT_TRUE (eventually ([&] { return isZero (arriving->getData() + 64 * 1024, step - 128 * 1024); }, std::chrono::seconds (10)))
        << "the bytes read were kept";

    std::memcpy (arriving->writeAt (first), bytes + first, held);
    arriving->arrived (body.getSize());
    ASSERT_TRUE (decoding.waitUntil ([&] { return decoding.finishedCount > 0; }));
    EXPECT_TRUE (decoding.decoded) << decoding.error;
    EXPECT_TRUE (decoding.reencoded == body);
}
