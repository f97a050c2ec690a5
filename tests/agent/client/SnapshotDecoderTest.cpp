#include "agent/support/AgentTestLibrary.h"
#include "agent/client/SolvaranAgentSnapshotDecoder.h"

#include <condition_variable>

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
