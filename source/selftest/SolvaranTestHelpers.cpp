/*
 * Gives the tests thin wrappers that pass a function to the message-thread call and a minimum
 * revision to the client's snapshot wait, whose optional result they return unchanged.
 */
#include "selftest/SolvaranTest.h"

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "selftest/SolvaranMessageThreadCall.h"

void SolvaranTest::runOnMessageThreadAndWait (const std::function<void()>& fn)
{
    callOnMessageThreadAndWait (fn);
}

std::optional<SolvaranLibraryAgentProtocol::Snapshot> SolvaranTest::waitForAgentSnapshot (SolvaranLibraryAgentClient& client,
                                                                                         std::uint64_t minimumRevision)
{
    return client.waitForSnapshot (minimumRevision);
}
