#pragma once

#include "ui/library/SolvaranLibraryPageLogic.h"

#include <vector>

/**
    Which of the LIBRARY page's selected rows may go into the Mix. A track is eligible when it has
    a key, no analysis error, and is not known to be unavailable unless it is a shared-collection
    track (SolvaranLibrary::Track::isEligible without a tempo requirement).

    GUI-free; message thread only (rows are read through the page logic, which completes them).
*/
namespace SolvaranLibraryAddToMix
{
    using Track = SolvaranLibrary::Track;

    /** The eligible tracks of the selected rows, in the order of the rows; rows that do not exist
        are skipped. */
    std::vector<Track> eligibleTracks (const SolvaranLibraryPageLogic& logic, const juce::SparseSet<int>& selected);

    /** At least one row is selected and every selected row exists and is eligible. */
    bool isAddable (const SolvaranLibraryPageLogic& logic, const juce::SparseSet<int>& selected);

    /** The status text when no selected track is eligible. */
    inline constexpr const char* nothingEligibleText = "Only analyzed tracks with a detected key can be added to a mix";
}
