#include "agent/support/AgentTestLibrary.h"
#include "agent/client/SolvaranAgentSnapshotDecoder.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <condition_variable>
#include <future>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Decoder = SolvaranAgentSnapshotDecoder;

// Removing a plug-in instance destroys its decoder, often on the host's message thread: a
// library being decoded then is stopped, not decoded whole first (seconds at a few hundred
// thousand tracks). Its handler hears that it was not decoded, and why.
TEST (AgentSnapshotDecoder, DestructionStopsTheSnapshotBeingDecoded)
{
    Snapshot snapshot;
    snapshot.requestId = 7;

    for (int i = 0; i < 2000; ++i)
        snapshot.tracks.push_back (makeLibraryTrack (i, juce::File ("/music")));

    snapshot.trackCount = (std::int32_t) snapshot.tracks.size();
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
