#include "agent/support/AgentTestPeers.h"
#include "agent/link/SolvaranAgentArrivingMessage.h"

#include <atomic>
#include <thread>

using namespace solvaran::test;

namespace
{
    constexpr size_t totalBytes = 64 * 1024, aheadBytes = 8 * 1024, pieceBytes = 1024;

    /** Writes a message piece by piece on a thread of its own, as the connection does: it asks
        waitForReader before each piece. */
    struct Writer
    {
        explicit Writer (SolvaranAgentArrivingMessage& m) : message (m)
        {
            thread = std::thread ([this]
            {
                for (size_t at = 0; at < totalBytes; at += pieceBytes)
                {
                    message.waitForReader();
                    std::memset (message.writeAt (at), 0x5a, pieceBytes);
                    message.arrived (at + pieceBytes);
                }

                done = true;
            });
        }

        ~Writer() { thread.join(); }

        /** True once the writer waits for the reader; false when it wrote everything instead. */
        bool heldOrDone()
        {
            return eventually ([this] { return message.isWriterHeld() || done.load(); }, 20000ms) && ! done;
        }

        SolvaranAgentArrivingMessage& message;
        std::atomic<bool> done { false };
        std::thread thread;
    };
}

// The link brings a message faster than its reader reads it: the writer keeps no more than its
// lead unread, and goes on as the reader does.
TEST (AgentArrivingMessage, TheWriterRunsAheadOfTheReaderByNoMoreThanItsLead)
{
    SolvaranAgentArrivingMessage message (totalBytes, aheadBytes, 60000);
    Writer writer (message);
    size_t read = 0;

    while (read < totalBytes)
    {
        if (read + aheadBytes < totalBytes)
            ASSERT_TRUE (writer.heldOrDone()) << "the writer did not wait for the reader, read " << read;

        const auto there = message.waitFor (std::min (read + aheadBytes, totalBytes));
        ASSERT_GE (there, std::min (read + aheadBytes, totalBytes));
        ASSERT_LE (there, read + aheadBytes + pieceBytes) << "read " << read;

        read = std::min (read + 3 * pieceBytes, there);
        message.releaseBefore (read);
    }

    EXPECT_TRUE (eventually ([&] { return writer.done.load(); }, 20000ms));
}

// A hold never stalls the link for long: a reader that never comes on, one that drops the
// message, a connection that closes and a reader told to stop waiting each end it for good.
TEST (AgentArrivingMessage, AHoldEndsWhenTheReaderStandsStillDropsTheMessageOrTheLinkCloses)
{
    enum class End { readerStandsStill, dropped, linkCloses, waitsStopped };
    const std::pair<End, const char*> cases[] = { { End::readerStandsStill, "reader stands still" }, { End::dropped, "dropped" },
                                                  { End::linkCloses, "link closes" }, { End::waitsStopped, "waits stopped" } };

    for (const auto& [end, name] : cases)
    {
        // Only the reader that stands still ends the hold by patience; the others would wait a minute.
        SolvaranAgentArrivingMessage message (totalBytes, aheadBytes, end == End::readerStandsStill ? 50 : 60000);
        Writer writer (message);
        ASSERT_TRUE (writer.heldOrDone()) << name;

        if (end == End::dropped)
            message.drop();
        else if (end == End::linkCloses)
            message.stopHoldingWriter();
        else if (end == End::waitsStopped)
            message.stopWaiting();

        EXPECT_TRUE (eventually ([&] { return writer.done.load(); }, 20000ms)) << name;
        EXPECT_EQ (message.waitFor (totalBytes), totalBytes) << name;
    }
}

// A message that arrived whole before it was handed over never holds anybody.
TEST (AgentArrivingMessage, AMessageThatArrivedWholeHoldsNoWriter)
{
    juce::MemoryBlock whole (totalBytes, true);
    SolvaranAgentArrivingMessage message (std::move (whole));
    EXPECT_FALSE (message.waitForReader());
    EXPECT_EQ (message.waitFor (totalBytes), totalBytes);
}
