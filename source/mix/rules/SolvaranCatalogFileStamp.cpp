/*
 * Reduces a path to the stat fields that tell one state of a file from another, and compares two
 * such readings.
 */
#include "mix/rules/SolvaranCatalogFileStamp.h"

#include <sys/stat.h>

#include <tuple>

SolvaranCatalogFileStamp SolvaranCatalogFileStamp::of (const juce::File& file)
{
    SolvaranCatalogFileStamp stamp;
    stamp.taken = true;
    struct stat info {};

    // Any stat failure gives a taken stamp with exists false, so two readings of a missing file
    // are equal.
    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;

    stamp.exists = true;
    stamp.device = (std::uint64_t) info.st_dev;
    stamp.inode = (std::uint64_t) info.st_ino;
    stamp.size = (std::int64_t) info.st_size;
    stamp.modifiedSeconds = (std::int64_t) info.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = (std::int64_t) info.st_mtim.tv_nsec;
    return stamp;
}

bool SolvaranCatalogFileStamp::operator== (const SolvaranCatalogFileStamp& other) const
{
    const auto fields = [] (const SolvaranCatalogFileStamp& s)
    {
        return std::tie (s.exists, s.device, s.inode, s.size, s.modifiedSeconds, s.modifiedNanoseconds);
    };

    // A stamp not taken is unequal even to itself.
    return taken && other.taken && fields (*this) == fields (other);
}
