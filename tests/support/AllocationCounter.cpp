/*
 * Replaces the program's global operator new and delete so that heap requests can be counted per
 * thread. The new forms pass through one allocate function, which adds to a thread-local count
 * only while counting is switched on; the counter object resets and switches on that state when
 * built and switches it off when destroyed. Since the state belongs to the thread and not the
 * object, a counter must be read on the thread that built it, and a second one built there
 * restarts the first one's count.
 */
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
    thread_local bool countingAllocations = false;
    thread_local long allocationCount = 0;

    void* allocate (std::size_t size, std::size_t alignment) noexcept
    {
        // Counted before memory is requested, so a failed request counts too.
        if (countingAllocations)
            ++allocationCount;

        // malloc (0) may return null, which allocateOrThrow would take for exhausted memory.
        if (size == 0)
            size = 1;

        // The plain forms pass alignment 0 and end here; where max_align_t is aligned to 16, a
        // request for 64 goes on to posix_memalign.
        if (alignment <= alignof (std::max_align_t))
            return std::malloc (size);

        void* p = nullptr;
        return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
    }

    void* allocateOrThrow (std::size_t size, std::size_t alignment)
    {
        if (auto* p = allocate (size, alignment))
            return p;

        throw std::bad_alloc();
    }
}

namespace solvaran::test
{
    AllocationCounter::AllocationCounter()  { allocationCount = 0; countingAllocations = true; }
    AllocationCounter::~AllocationCounter() { countingAllocations = false; }
    long AllocationCounter::count() const   { return allocationCount; }
}

void* operator new (std::size_t size)                                  { return allocateOrThrow (size, 0); }
void* operator new[] (std::size_t size)                                { return allocateOrThrow (size, 0); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return allocate (size, 0); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a)              { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a)            { return allocateOrThrow (size, (std::size_t) a); }

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}

void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}

// Memory from malloc and posix_memalign alike is released with free, so every delete form can
// ignore size and alignment.
void operator delete (void* p) noexcept                                          { std::free (p); }
void operator delete[] (void* p) noexcept                                        { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                             { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                           { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                   { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                 { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                        { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                      { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept           { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept         { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
