#pragma once

#include "agent/support/AgentTestPeers.h"

#include <list>

namespace solvaran::test
{
    /**
        Stands between plug-in clients and an agent and moves every path of the snapshots the agent
        sends from one folder to another (tracks, their earlier paths and folders, saved Gems). With
        a folder that does not exist on this machine, the plug-in sees a library whose files it
        cannot open by path, as when the application's files are out of the host's reach: the
        tracks can then only be heard or dragged through the agent, which still serves them by
        their ids. Everything else passes unchanged, in both directions.

        Each accepted client gets its own connection to the agent. The proxy must go before the
        agent does.

        freeze() stands for an application that was stopped (kill -STOP): the clients' messages
        wait in the proxy, unread, and the agent answers nothing; thaw() hands them on in order.
    */
    class PathRewritingProxy final : public SolvaranAgentSocketServer
    {
    public:
        /** Listens on `listenPort`, or on a free port when it is 0. */
        PathRewritingProxy (int agentPortToUse, const juce::File& realFolder, const juce::File& shownFolder, int listenPort = 0)
            : agentPort (agentPortToUse), from (realFolder.getFullPathName()), to (shownFolder.getFullPathName())
        {
            if (! beginWaitingForSocket (listenPort, SolvaranLibraryAgentProtocol::listenAddress))
                ADD_FAILURE() << "the proxy could not listen";
        }

        ~PathRewritingProxy() override
        {
            stop();
            std::lock_guard<std::mutex> lock (mutex);

            for (auto& pair : pairs)
            {
                pair.front.disconnect (false);
                pair.back.disconnect (false);
            }

            pairs.clear();
        }

        int snapshotsRewritten() const noexcept { return rewritten.load(); }

        void freeze()
        {
            std::lock_guard<std::mutex> lock (heldMutex);
            frozen = true;
        }

        void thaw()
        {
            std::vector<std::pair<Pair*, juce::MemoryBlock>> owed;

            {
                std::lock_guard<std::mutex> lock (heldMutex);
                frozen = false;
                owed.swap (held);
            }

            for (auto& [pair, body] : owed)
                pair->back.sendMessage (body);
        }

    private:
        struct Pair;

        /** The client's end: its messages go to the agent as they are. */
        class Front final : public SolvaranAgentSocketConnection
        {
        public:
            explicit Front (Pair& p) : pair (p) {}
            ~Front() override { disconnect (false); }

        private:
            void connectionMade() override;
            void connectionLost() override {}
            void messageReceived (const juce::MemoryBlock& body) override;

            Pair& pair;
        };

        /** The agent's end: its snapshots reach the client with their paths moved. */
        class Back final : public SolvaranAgentSocketConnection
        {
        public:
            explicit Back (Pair& p) : pair (p) {}
            ~Back() override { disconnect (false); }

        private:
            void connectionMade() override {}
            void connectionLost() override {}
            void messageReceived (const juce::MemoryBlock& body) override;

            Pair& pair;
        };

        struct Pair
        {
            explicit Pair (PathRewritingProxy& p) : proxy (p) {}

            PathRewritingProxy& proxy;
            Back back { *this };     // made first, gone last: the client's messages go to it
            Front front { *this };
        };

        SolvaranAgentSocketConnection* createConnectionObject() override
        {
            std::lock_guard<std::mutex> lock (mutex);
            pairs.emplace_back (*this);
            return &pairs.back().front;
        }

        juce::String moved (const juce::String& path) const
        {
            return path.startsWith (from) ? to + path.substring (from.length()) : path;
        }

        juce::MemoryBlock rewrite (const juce::MemoryBlock& body)
        {
            SolvaranLibraryAgentProtocol::Message message;
            juce::String error;

            if (! SolvaranLibraryAgentProtocol::decode (body, message, error)
                || message.type != SolvaranLibraryAgentProtocol::MessageType::snapshot)
                return body;

            for (auto& track : message.snapshot.tracks)
            {
                track.path = moved (track.path);
                track.parentPath = moved (track.parentPath);

                for (auto& alias : track.pathAliases)
                    alias = moved (alias);
            }

            for (auto& gem : message.snapshot.gems)
            {
                gem.sourcePath = moved (gem.sourcePath);
                gem.destinationPath = moved (gem.destinationPath);
            }

            ++rewritten;
            return SolvaranLibraryAgentProtocol::encodeSnapshot (message.snapshot);
        }

        /** False when the message waits for thaw(). */
        bool passes (Pair& pair, const juce::MemoryBlock& body)
        {
            std::lock_guard<std::mutex> lock (heldMutex);

            if (frozen)
                held.emplace_back (&pair, body);

            return ! frozen;
        }

        const int agentPort;
        const juce::String from, to;
        std::atomic<int> rewritten { 0 };
        std::mutex heldMutex;
        bool frozen = false;
        std::vector<std::pair<Pair*, juce::MemoryBlock>> held;
        std::mutex mutex;
        std::list<Pair> pairs;   // a list: connections must not move
    };

    inline void PathRewritingProxy::Front::connectionMade()
    {
        // Before this end reads anything, so the client's hello finds the agent's end ready.
        if (pair.back.connectToSocket (SolvaranLibraryAgentProtocol::listenAddress, pair.proxy.agentPort, 1000)
            != ConnectResult::connected)
            ADD_FAILURE() << "the proxy could not reach the agent";
    }

    inline void PathRewritingProxy::Front::messageReceived (const juce::MemoryBlock& body)
    {
        if (pair.proxy.passes (pair, body))
            pair.back.sendMessage (body);
    }

    inline void PathRewritingProxy::Back::messageReceived (const juce::MemoryBlock& body)
    {
        pair.front.sendMessage (pair.proxy.rewrite (body));
    }
}
