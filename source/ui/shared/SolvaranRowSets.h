#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

/**
    Selections of table rows at a library's size. A juce::SparseSet answers an index by walking
    its ranges, and sorts all its ranges at every range added: row by row, a selection of scattered
    rows (all tracks selected, then sorted by another column) costs the square of its size. These
    visit and build one in time linear in its rows.
*/
namespace SolvaranRowSets
{
    /** Calls `visit` with each row of the set, in increasing order. */
    template <typename Visit>
    void forEachRow (const juce::SparseSet<int>& rows, Visit&& visit)
    {
        for (const auto& range : rows.getRanges())
            for (auto row = range.getStart(); row < range.getEnd(); ++row)
                visit (row);
    }

    /** The set of the given rows (any order, repeats allowed). It is made as one range from the
        first row to the last with the gaps taken out from the first on: each gap splits the last
        range, the one step the set does without going through all its ranges. */
    inline juce::SparseSet<int> setOf (std::vector<int> rows)
    {
        juce::SparseSet<int> set;

        if (rows.empty())
            return set;

        std::sort (rows.begin(), rows.end());
        set.addRange ({ rows.front(), rows.back() + 1 });

        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i] > rows[i - 1] + 1)
                set.removeRange ({ rows[i - 1] + 1, rows[i] });

        return set;
    }
}
