#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace solvaran::test
{
    /** Runs `program` (a run of the application that writes to the FIFO at `fifo`, made here)
        while the test reads the FIFO, and gives back every byte that came through it. The test
        holds the FIFO open for reading from the start, so the program's open never waits, and
        reads as the program writes, so the program never waits on a full pipe either. */
    inline juce::MemoryBlock readThroughFifo (const juce::File& fifo, const std::function<void()>& program)
    {
        juce::MemoryBlock received;

        if (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
            return received;

        // Opened for reading and writing, which on Linux neither waits for a writer nor sees the
        // end of the data while the program has not opened it yet.
        const auto descriptor = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (descriptor < 0)
            return received;

        std::atomic<bool> finished { false };
        std::thread runner ([&] { program(); finished = true; });

        const auto drain = [&]
        {
            char buffer[65536];

            for (ssize_t count; (count = ::read (descriptor, buffer, sizeof (buffer))) > 0;)
                received.append (buffer, (size_t) count);
        };

        while (! finished)
        {
            pollfd wanted { descriptor, POLLIN, 0 };
            ::poll (&wanted, 1, 100);   // woken by data; the time-out only looks at `finished` again
            drain();
        }

        runner.join();
        drain();   // what the program wrote before it ended
        ::close (descriptor);
        return received;
    }

    /** A FIFO (made here) whose reader opened it and never reads, filled to the brim: a program
        that opens it finds its reader, and its first write waits for good. */
    struct StalledFifo
    {
        /** With `room`, the pipe takes that many bytes more (up to a page) and then nothing. */
        explicit StalledFifo (const juce::File& fifoToMake, size_t room = 0) : fifo (fifoToMake)
        {
            if (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
                return;

            // Read and write on Linux: opened without waiting, the test is the pipe's reader.
            descriptor = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

            // Filled in pages, then byte by byte, until it takes nothing more.
            const std::vector<char> page (4096, 'x');

            for (const auto size : { page.size(), size_t (1) })
                while (descriptor >= 0 && ::write (descriptor, page.data(), size) > 0) {}

            full = descriptor >= 0 && errno == EAGAIN;

            if (full && room > 0)
            {
                std::vector<char> taken (room);
                full = ::read (descriptor, taken.data(), room) == (ssize_t) room;
            }
        }

        ~StalledFifo()
        {
            if (descriptor >= 0)
                ::close (descriptor);
        }

        /** How many bytes wait in the pipe. */
        int bytesHeld() const
        {
            int held = 0;
            return descriptor >= 0 && ::ioctl (descriptor, FIONREAD, &held) == 0 ? held : 0;
        }

        StalledFifo (const StalledFifo&) = delete;
        StalledFifo& operator= (const StalledFifo&) = delete;

        const juce::File fifo;
        int descriptor = -1;
        bool full = false;
    };

    /** A FIFO made at `fifo` for a run to write into: one nobody opens for reading, or (with
        `readerTakesNothing`) a StalledFifo, held in `stalled`. True when it is ready. */
    inline bool makeFifo (const juce::File& fifo, bool readerTakesNothing, std::optional<StalledFifo>& stalled)
    {
        if (! readerTakesNothing)
            return ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0;

        stalled.emplace (fifo);
        return stalled->full;
    }
}
