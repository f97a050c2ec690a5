/*
 * Turns a row selection of the LIBRARY page into tracks for the Mix: one function copies out the
 * tracks that qualify, the other tells whether the whole selection does.
 */
#include "ui/library/SolvaranLibraryAddToMix.h"

#include "ui/shared/SolvaranRowSets.h"

namespace SolvaranLibraryAddToMix
{
    namespace
    {
        const Track* eligibleTrackAt (const SolvaranLibraryPageLogic& logic, int row)
        {
            const auto* track = logic.trackAt (row);
            return track != nullptr && track->isEligible (logic.availabilityAt (row), false) ? track : nullptr;
        }
    }

    std::vector<Track> eligibleTracks (const SolvaranLibraryPageLogic& logic, const juce::SparseSet<int>& selected)
    {
        std::vector<Track> tracks;

        SolvaranRowSets::forEachRow (selected, [&] (int row)
        {
            if (const auto* track = eligibleTrackAt (logic, row))
                tracks.push_back (*track);
        });

        return tracks;
    }

    bool isAddable (const SolvaranLibraryPageLogic& logic, const juce::SparseSet<int>& selected)
    {
        // Without this test an empty selection would answer true, because the loop below would
        // visit nothing and leave `addable` as it starts.
        if (selected.isEmpty())
            return false;

        // The stored key fields decide eligibility, so the rows need not be read in full here
        // (a selection of the whole library stays cheap).
        const auto& rows = logic.getRows();
        auto addable = true;

        SolvaranRowSets::forEachRow (selected, [&] (int row)
        {
            // The bounds stand before the index because && stops at the first false: with 5 rows,
            // a selected row 5 makes the answer false and rows[5] is not read.
            addable = addable && row >= 0 && row < (int) rows.size() && rows[(size_t) row].isEligible (logic.availabilityAt (row), false);
        });

        return addable;
    }
}
