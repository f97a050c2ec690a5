#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

/**
    Lets go of large records (a whole library's tracks, an index of them) on a thread of its own.
    Freeing a few hundred thousand track records takes seconds; the thread that drops them,
    above all the host's message thread, must not spend that time.

    release() takes the object (moved in) and returns at once; the object is destroyed later on
    the release thread, in the order handed over. Once the thread has freed large records (their
    freeing took a while) and nothing more waits, it gives the memory the allocator keeps free
    back to the system (with glibc), so that a library listed again and again does not leave the
    process as large as all its listings together. Hand over only objects whose destruction frees
    their own memory and nothing else: no component, nothing that must go on the message thread,
    nothing that refers to an object its owner destroys next.

    Threads: any thread may hand over. The release thread starts with the first hand-over and
    ends with the program (or with the plug-in's module), after freeing what it still holds.
*/
namespace SolvaranBackgroundRelease
{
    /** Queues the holder; destroying it (on the release thread) frees what it holds. */
    void hand (std::function<void()> holder);

    template <typename Object>
    void release (Object&& object)
    {
        static_assert (! std::is_lvalue_reference_v<Object>, "move the object in: a copy would be freed, not the original");
        auto held = std::make_shared<std::decay_t<Object>> (std::move (object));
        hand ([held = std::move (held)]() mutable { held.reset(); });
    }

    /** How many hand-overs the release thread has freed so far (for tests that wait for it). */
    std::uint64_t releasedCount();
}
