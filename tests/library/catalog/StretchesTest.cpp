#include <gtest/gtest.h>

#include "library/catalog/SolvaranStretches.h"

#include <random>
#include <utility>

// A large listing is ordered in stretches side by side and merged: whatever the size and however
// many elements compare equal, the order must be the one std::stable_sort gives.
TEST (Stretches, ASortInStretchesGivesTheOrderOfOneStableSort)
{
    struct Case
    {
        size_t size;
        int distinctKeys;
    };

    // Around the size where a second stretch starts, odd sizes, and ties of every density.
    const Case cases[] = { { 16383, 7 }, { 16384, 7 }, { 16385, 1 }, { 40001, 3 }, { 100003, 50 }, { 100003, 100003 } };
    std::mt19937 random (12345);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.size << " elements, " << c.distinctKeys << " keys");
        std::uniform_int_distribution<int> key (0, c.distinctKeys - 1);
        std::vector<std::pair<int, size_t>> elements;

        for (size_t i = 0; i < c.size; ++i)
            elements.emplace_back (key (random), i);   // the second member tells the original order

        const auto byKey = [] (const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) { return a.first < b.first; };
        auto expected = elements;
        std::stable_sort (expected.begin(), expected.end(), byKey);

        SolvaranLibrary::stableSortInStretches (elements, 8192, byKey);
        EXPECT_TRUE (elements == expected);
    }
}
