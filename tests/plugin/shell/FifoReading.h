#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
}
