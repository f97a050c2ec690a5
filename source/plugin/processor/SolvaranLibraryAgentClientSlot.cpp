/*
 * Deletes the slot's client here, where the included header completes its type.
 */
#include "plugin/processor/SolvaranLibraryAgentClientSlot.h"

#include "agent/client/SolvaranLibraryAgentClient.h"

void SolvaranLibraryAgentClientDeleter::operator() (SolvaranLibraryAgentClient* client) const noexcept
{
    delete client;
}

