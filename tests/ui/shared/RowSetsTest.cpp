#include "ui/shared/SolvaranRowSets.h"

#include <gtest/gtest.h>

namespace
{
    std::vector<int> rowsIn (const juce::SparseSet<int>& set)
    {
        std::vector<int> rows;
        SolvaranRowSets::forEachRow (set, [&] (int row) { rows.push_back (row); });
        return rows;
    }
}

// A selection made in one go holds exactly the rows given, as the set built row by row would:
// the same rows, the same ranges, visited in order.
TEST (RowSets, ASetMadeInOneGoHoldsTheRowsGivenAsOneMadeRowByRow)
{
    struct Case
    {
        const char* name;
        std::vector<int> rows;
    };

    const Case cases[] {
        { "none", {} },
        { "one row", { 7 } },
        { "the first row", { 0 } },
        { "one run", { 3, 4, 5, 6 } },
        { "scattered, out of order, repeated", { 9, 2, 5, 2, 3, 12, 9, 0 } },
        { "runs and single rows", { 1, 2, 3, 7, 10, 11, 20, 21, 22, 23, 30 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::SparseSet<int> rowByRow;

        for (const auto row : c.rows)
            rowByRow.addRange ({ row, row + 1 });

        const auto made = SolvaranRowSets::setOf (c.rows);
        EXPECT_TRUE (made == rowByRow);
        EXPECT_EQ (made.getNumRanges(), rowByRow.getNumRanges());

        auto expected = c.rows;
        std::sort (expected.begin(), expected.end());
        expected.erase (std::unique (expected.begin(), expected.end()), expected.end());
        EXPECT_EQ (rowsIn (made), expected);
    }
}

// Every other row of a whole library: the set is made and read through in one go.
TEST (RowSets, EveryOtherRowOfAWholeLibraryIsMadeAndVisitedWhole)
{
    std::vector<int> rows;

    for (int row = 400000; --row >= 0;)
        if (row % 2 == 0)
            rows.push_back (row);

    const auto made = SolvaranRowSets::setOf (rows);
    EXPECT_EQ (made.getNumRanges(), 200000);
    EXPECT_EQ (made.size(), 200000);

    const auto visited = rowsIn (made);
    ASSERT_EQ (visited.size(), 200000u);
    EXPECT_EQ (visited.front(), 0);
    EXPECT_EQ (visited.back(), 399998);
}
