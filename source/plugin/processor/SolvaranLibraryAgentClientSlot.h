#pragma once

#include <zov_common/zov_common.h>

#include <memory>

/**
    Where the processor keeps the plug-in's client of the companion application's library. The
    window creates the client once per processor and puts it here; the processor deletes it. Until
    a window has made one, the slot is empty.
*/
class SolvaranLibraryAgentClient;

struct SolvaranLibraryAgentClientDeleter
{
    void operator() (SolvaranLibraryAgentClient* client) const noexcept;
};

using SolvaranLibraryAgentClientSlot = std::unique_ptr<SolvaranLibraryAgentClient, SolvaranLibraryAgentClientDeleter>;

