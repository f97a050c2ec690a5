#pragma once

#include "model/mix/SolvaranMixDocument.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace solvaran::test
{
    /** A publication association the document reader accepts. */
    inline SolvaranMixDocument::Publication samplePublication (const juce::String& id = "published-mix-0000000001")
    {
        SolvaranMixDocument::Publication publication;
        publication.id = id;
        publication.url = "https://mixes.example.invalid/m/" + id;
        publication.serviceUrl = "https://mixes.example.invalid";
        publication.contentHash = juce::String::repeatedString ("ab", 32);
        return publication;
    }

    /** Makes a file or folder immutable for a scope (no write, rename or delete, not even for
        root), standing in for a file system that refuses a change. Needs the right to set the
        flag and a file system that has it; isSet() tells. */
    class ScopedImmutable
    {
    public:
        explicit ScopedImmutable (const juce::File& file) : path (file.getFullPathName()) { set = change (true); }
        ~ScopedImmutable() { if (set) change (false); }
        ScopedImmutable (const ScopedImmutable&) = delete;
        ScopedImmutable& operator= (const ScopedImmutable&) = delete;
        bool isSet() const { return set; }

    private:
        bool change (bool on) const
        {
            const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK);
            if (fd < 0)
                return false;

            int flags = 0;
            auto ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ok && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
            ::close (fd);
            return ok;
        }

        juce::String path;
        bool set = false;
    };
}
