#pragma once

#include <cstdint>

namespace SolvaranLibrary
{
    /** How many path keys (pathKey) the calling thread has worked out so far. Working out a key
        reads and rewrites the text of a path, slow enough that a thread that must stay responsive
        (the host's message thread) must never do it for every track of a large library; tests
        watch that with this count. */
    std::uint64_t pathKeysWorkedOutOnThisThread() noexcept;
}
