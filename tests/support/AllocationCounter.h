#pragma once

namespace solvaran::test
{
    /**
        Counts the heap allocations of the calling thread while it is alive. Linking this counter
        into a test executable replaces every global operator new (plain, array, nothrow and
        aligned forms) with one that counts, so memory that a standard container or the framework
        gets through any of them is seen. Allocations of other threads are not counted.
        Memory taken with malloc() directly (juce::HeapBlock) is not seen.
    */
    class AllocationCounter
    {
    public:
        AllocationCounter();
        ~AllocationCounter();

        AllocationCounter (const AllocationCounter&) = delete;
        AllocationCounter& operator= (const AllocationCounter&) = delete;

        /** Allocations since construction. */
        long count() const;
    };
}
