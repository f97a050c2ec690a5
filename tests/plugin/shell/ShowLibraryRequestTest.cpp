#include "agent/support/AgentTestPeers.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "plugin/shell/SolvaranShowLibraryRequest.h"

#include <gtest/gtest.h>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;

// A second launch hands its window request to the running application and closes at once. The
// agent can only tell who sent it while the sender's socket is open, so the request must arrive
// however late the agent looks, even while many plug-ins connect; and a request from another
// user's process, sent the same way, must never be taken for this user's, however it is timed.
TEST (ShowLibraryRequest, EveryHandOverArrivesAmongManyConnectionsAndNoOtherUsersRequestDoes)
{
    TempFolder folder;
    std::atomic<int> showRequests { 0 };
    SolvaranLibraryAgent::Options options;
    options.databaseFile = folder.file ("library.sqlite");
    options.port = 0;
    options.showLibraryHandler = [&] { ++showRequests; };
    SolvaranLibraryAgent agent (std::move (options));
    const auto port = agent.getBoundPort();
    ASSERT_GT (port, 0);

    // Twelve plug-ins keep connecting and leaving meanwhile.
    std::atomic<bool> busy { true };
    std::vector<std::thread> plugIns;

    for (int i = 0; i < 12; ++i)
        plugIns.emplace_back ([&]
        {
            while (busy)
            {
                TestPeer peer;
                if (peer.connect (port))
                    peer.ask (encodeHeaderOnly (MessageType::hello), MessageType::helloReply);
            }
        });

    // Other users' processes send the same request and close without waiting for anything.
    constexpr int intruders = 5;

    if (geteuid() == 0)
    {
        for (int i = 0; i < intruders; ++i)
        {
            OtherUserProcess intruder ([port] (int report)
            {
                const auto s = socket (AF_INET, SOCK_STREAM, 0);
                auto address = loopbackAddress (port);
                int sent = 0;

                if (connect (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
                {
                    // hello, then show-library, each framed, then gone.
                    const std::uint8_t frames[] = { 0x41, 0x4A, 0x44, 0x53, 12, 0, 0, 0, 2, 0, 0, 0, 6, 3, 1, 0, 1, 0, 0, 0,
                                                    0x41, 0x4A, 0x44, 0x53, 12, 0, 0, 0, 2, 0, 0, 0, 6, 3, 1, 0, 3, 0, 0, 0 };
                    sent = write (s, frames, sizeof (frames)) == (ssize_t) sizeof (frames) ? 1 : 0;
                }

                close (s);
                (void) ! write (report, &sent, sizeof (sent));
            });

            int sent = 0;
            ASSERT_TRUE (intruder.readValue (sent));
            EXPECT_EQ (sent, 1);
        }
    }

    constexpr int handOvers = 10;

    for (int i = 0; i < handOvers; ++i)
    {
        juce::String error;
        EXPECT_TRUE (sendShowLibraryRequest (port, 2000, error)) << error;
    }

    EXPECT_TRUE (eventually ([&] { return showRequests == handOvers; }));

    busy = false;
    for (auto& plugIn : plugIns)
        plugIn.join();

    // Whatever arrived late has arrived by now: the count did not grow past this user's.
    EXPECT_TRUE (eventually ([&] { return agent.getConnectionCount() == 0; }));
    EXPECT_EQ (showRequests.load(), handOvers);
}

// ZOV_SOLVARAN_DJ_AGENT_PORT keeps a test's or a trial's application away from the user's own: a
// value that is set but is no port is refused with a message naming it, never read as the fixed
// port (nor as the number it happens to start with).
TEST (ShowLibraryRequest, TheAgentPortVariableTakesOnlyAWholePortNumber)
{
    EXPECT_EQ (agentPortFromVariable (nullptr).port, defaultPort);
    EXPECT_TRUE (agentPortFromVariable (nullptr).error.isEmpty());

    const std::pair<const char*, int> accepted[] = { { "1", 1 }, { "5034", 5034 }, { "65535", 65535 }, { "049847", 49847 } };

    for (const auto& [value, port] : accepted)
    {
        const auto choice = agentPortFromVariable (value);
        EXPECT_EQ (choice.port, port) << value;
        EXPECT_TRUE (choice.error.isEmpty()) << value << ": " << choice.error;
    }

    const char* const refused[] = { "5034O", "70000", "65536", "0", "000", "", " ", " 5034", "5034 ", "+5034", "-1",
                                    "50 34", "0x1F", "5034.0", "99999999999999999999", "\xd9\xa5\xd9\xa0" /* Arabic-Indic 50 */ };

    for (const auto* value : refused)
    {
        const auto choice = agentPortFromVariable (value);
        EXPECT_EQ (choice.port, 0) << "\"" << value << "\"";
        EXPECT_EQ (choice.error, "ZOV_SOLVARAN_DJ_AGENT_PORT is set to \"" + juce::String (juce::CharPointer_UTF8 (value))
                                     + "\", which is not a port number from 1 to 65535; the Solvaran DJ Library link stays closed");
    }
}
