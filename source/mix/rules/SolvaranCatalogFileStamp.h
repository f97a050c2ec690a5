#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>

/**
    What a catalog file was when the catalog last read or wrote it: whether it existed, its device
    and inode, size and modification time to the nanosecond. Every writer replaces the whole file
    through a new one, so a write by another window or process gives a different stamp even within
    the same second. A default stamp equals no stamp taken, so a catalog that never read its file
    counts as out of date.

    A value type without locks; taking one is a single stat of the path.
*/
struct SolvaranCatalogFileStamp
{
    /** The file as it is now; a missing file has a stamp too. */
    static SolvaranCatalogFileStamp of (const juce::File& file);

    bool operator== (const SolvaranCatalogFileStamp& other) const;
    bool operator!= (const SolvaranCatalogFileStamp& other) const { return ! operator== (other); }

    bool taken = false;
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
};
