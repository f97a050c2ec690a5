#pragma once

#include "agent/client/SolvaranLibraryAgentClient.h"

/**
    Reads one served track through its client's track exchange: each read asks the agent for at
    most one chunk (262144 bytes) and never past the track's length. Errors show as a failed,
    exhausted stream that reads 0 bytes from then on; the reason of the failed read goes to the
    stream's TrackInterrupt (when it has one), where its owner can read it.

    Holds one agent session from the open response until destruction, which closes it. Used on
    one thread at a time; all streams of one client share its one-at-a-time exchange. Made by
    SolvaranLibraryAgentClient::openTrackStream, behind a buffer of one chunk.
*/
class SolvaranLibraryAgentClient::TrackInputStream final : public juce::InputStream
{
public:
    TrackInputStream (SolvaranLibraryAgentClient& client, std::uint64_t sessionId, juce::int64 length,
                      std::shared_ptr<TrackInterrupt> interrupt);
    ~TrackInputStream() override;

    juce::int64 getTotalLength() override        { return length; }
    bool isExhausted() override                  { return failed || position >= length; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override           { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    SolvaranLibraryAgentClient& client;
    const std::uint64_t sessionId;
    const juce::int64 length;
    const std::shared_ptr<TrackInterrupt> interrupt;   // may be null
    juce::int64 position = 0;
    bool failed = false;
};
