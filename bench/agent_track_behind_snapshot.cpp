// A track request of the plug-in's client sent the moment a large library's snapshot has reached
// it, while the client decodes that snapshot: how long the answer takes (the stand-in agent
// answers at once), and how long the snapshot takes to become ready. Prints both with the target.
//
// Usage: bench_agent_track_behind_snapshot [tracks (100000)] [port (system's choice)]

#include "BenchLoopbackListener.h"
#include "LibraryBenchFixtures.h"
#include "agent/client/SolvaranLibraryAgentClient.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include <poll.h>

namespace
{
    using namespace SolvaranLibraryAgentProtocol;
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    juce::MemoryBlock frameOf (const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magicNumber);
        out.writeInt ((int) body.getSize());
        out << body;
        return out.getMemoryBlock();
    }

    bool sendAll (int c, const juce::MemoryBlock& bytes)
    {
        size_t at = 0;

        while (at < bytes.getSize())
        {
            const auto sent = send (c, static_cast<const char*> (bytes.getData()) + at, bytes.getSize() - at, MSG_NOSIGNAL);

            if (sent <= 0)
                return false;

            at += (size_t) sent;
        }

        return true;
    }

    /** One connection of a stand-in agent: answers hello and track openings at once, and a
        snapshot request with the snapshot encoded ahead (its request id written in), then raises
        `snapshotSent`. */
    void serve (int listener, juce::MemoryBlock& snapshotFrame, std::atomic<bool>& snapshotSent, std::atomic<bool>& ending)
    {
        pollfd waiting { listener, POLLIN, 0 };

        if (poll (&waiting, 1, 10000) != 1)
            return;

        const auto c = accept (listener, nullptr, nullptr);

        while (! ending)
        {
            std::uint8_t frame[8];

            if (recv (c, frame, sizeof (frame), MSG_WAITALL) != (ssize_t) sizeof (frame))
                break;

            juce::MemoryBlock body (juce::ByteOrder::littleEndianInt (frame + 4));

            if (recv (c, body.getData(), body.getSize(), MSG_WAITALL) != (ssize_t) body.getSize())
                break;

            Message m;
            juce::String error;

            if (! decode (body, m, error))
                break;

            if (m.type == MessageType::hello)
                sendAll (c, frameOf (encodeHeaderOnly (MessageType::helloReply)));
            else if (m.type == MessageType::trackOpen)
                sendAll (c, frameOf (encodeTrackOpened (m.requestId, 7, 1000)));
            else if (m.type == MessageType::snapshotRequest && ! snapshotSent)
            {
                // The frame (8 bytes) and the body's header (12) come before the request id.
                for (int i = 0; i < 8; ++i)
                    snapshotFrame[20 + i] = (char) (m.requestId >> (8 * i));

                sendAll (c, snapshotFrame);
                snapshotSent = true;
            }
        }

        close (c);
    }
}

int main (int argc, char** argv)
{
    const auto trackCount = argc > 1 ? std::atoi (argv[1]) : 100000;
    constexpr double targetMs = 100.0;

    Snapshot snapshot;
    snapshot.revision = 1;
    const auto evidence = solvaran::bench::benchmarkKeyEvidence();
    const auto level = solvaran::test::makeLevelAnalysis (-20.0);

    for (int i = 0; i < trackCount; ++i)
    {
        snapshot.tracks.push_back (solvaran::bench::makeTrack (i, evidence, level));
        snapshot.tracks.back().portableId = "portable-" + juce::String (i);
    }

    snapshot.trackCount = trackCount;
    snapshot.availability.assign ((size_t) trackCount, Availability::available);

    int port = argc > 2 ? std::atoi (argv[2]) : 0;
    const auto listener = solvaran::bench::listenOnLoopback (port, 4);

    if (listener < 0)
    {
        std::cerr << "could not listen on the port" << std::endl;
        return 1;
    }

    std::atomic<bool> snapshotSent { false }, ending { false };
    snapshot.requestId = 1;
    auto snapshotFrame = frameOf (encodeSnapshot (snapshot));
    snapshot = {};
    std::thread agent ([&] { serve (listener, snapshotFrame, snapshotSent, ending); });

    {
        SolvaranLibraryAgentClient::Options options;
        options.port = port;
        options.launchAllowed = false;
        SolvaranLibraryAgentClient client (options);
        client.requestLibrary (KeyModel::zovModal, {}, false);

        while (! snapshotSent)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // The whole snapshot has been written: the client reads its last bytes and decodes it.
        const auto sentAt = Clock::now();
        juce::String error;
        auto stream = client.openTrackStream ("portable-1", error);
        const auto answeredMs = millisecondsSince (sentAt);

        while (! client.getState().snapshotReady && millisecondsSince (sentAt) < 120000.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        const auto readyMs = millisecondsSince (sentAt);
        std::cout << trackCount << " tracks: a track opening sent as the snapshot's last byte left "
                  << (stream != nullptr ? "was answered in " + std::to_string (answeredMs) + " ms"
                                        : "failed after " + std::to_string (answeredMs) + " ms: " + error.toStdString())
                  << " (target: under " << targetMs << " ms); the snapshot was ready " << readyMs << " ms after it was sent"
                  << std::endl;

        stream.reset();
        ending = true;
    }

    agent.join();
    close (listener);
    return 0;
}
