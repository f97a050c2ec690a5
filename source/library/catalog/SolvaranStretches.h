#pragma once

#include <zov_common/zov_common.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace SolvaranLibrary
{
    /** How many threads visitInStretches uses for `count` indices: up to eight (and the cores),
        never fewer than `minimumPerThread` indices each, at least one. */
    inline size_t stretchThreadCount (size_t count, size_t minimumPerThread)
    {
        const auto cores = (size_t) juce::jmax (1u, std::thread::hardware_concurrency());
        return juce::jlimit ((size_t) 1, juce::jmin (cores, (size_t) 8), count / juce::jmax ((size_t) 1, minimumPerThread));
    }

    /**
        Calls `visit (i)` for every index below `count`, in equal stretches side by side on
        stretchThreadCount threads: the calling thread takes the first stretch, and any stretch
        whose thread cannot be started, after it. Made for the file checks of a large library, each
        one stat call spent mostly walking the path in the kernel.

        A visit answering false stops every stretch before its next index; the answer is then
        false. `visit` must be safe to call from several threads for different indices.
    */
    template <typename Visit>
    bool visitInStretches (size_t count, size_t minimumPerThread, Visit&& visit)
    {
        const auto threadCount = stretchThreadCount (count, minimumPerThread);
        const auto width = (count + threadCount - 1) / threadCount;
        std::atomic<bool> stopped { false };

        const auto visitStretch = [&] (size_t first)
        {
            const auto end = juce::jmin (count, first + width);

            for (auto i = first; i < end && ! stopped.load (std::memory_order_relaxed); ++i)
                if (! visit (i))
                    stopped = true;
        };

        std::vector<std::thread> threads;
        std::vector<size_t> onThisThread { 0 };

        for (size_t t = 1; t < threadCount; ++t)
        {
            try
            {
                threads.emplace_back (visitStretch, t * width);
            }
            catch (const std::system_error&)
            {
                onThisThread.push_back (t);
            }
        }

        for (const auto t : onThisThread)
            visitStretch (t * width);

        for (auto& thread : threads)
            thread.join();

        return ! stopped;
    }

    /**
        Sorts as std::stable_sort does, in stretches side by side on stretchThreadCount threads
        (never fewer than `minimumPerThread` elements each), then merges neighbouring stretches
        pairwise, side by side too. Equal elements keep their order at every step, so the result
        is exactly the one sort's. `less` must be safe to call from several threads.
    */
    template <typename Element, typename Less>
    void stableSortInStretches (std::vector<Element>& elements, size_t minimumPerThread, Less&& less)
    {
        const auto size = elements.size();
        const auto pieces = stretchThreadCount (size, minimumPerThread);

        if (pieces < 2)
        {
            std::stable_sort (elements.begin(), elements.end(), less);
            return;
        }

        const auto at = [&elements, size] (size_t index) { return elements.begin() + (std::ptrdiff_t) juce::jmin (size, index); };
        const auto width = (size + pieces - 1) / pieces;

        visitInStretches (pieces, 1, [&] (size_t piece)
        {
            std::stable_sort (at (piece * width), at ((piece + 1) * width), less);
            return true;
        });

        for (auto run = width; run < size; run *= 2)
        {
            visitInStretches ((size + 2 * run - 1) / (2 * run), 1, [&] (size_t pair)
            {
                std::inplace_merge (at (2 * pair * run), at ((2 * pair + 1) * run), at ((2 * pair + 2) * run), less);
                return true;
            });
        }
    }
}
