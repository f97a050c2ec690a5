#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/database/SolvaranWriteBatch.h"
#include "model/records/SolvaranLibraryTrack.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <vector>

/**
    Personal ratings (1 to 5 stars), kept apart from the track rows under the path key of each
    track's reference, so they survive removal and re-import and reach shared-collection tracks.
    Stateless; one connection and one write transaction per call (or the caller's), on the caller's
    thread.
*/
namespace SolvaranLibrary
{
    /** One rating (0 clears) for the distinct references; refuses ratings outside 0..5 with "A
        personal track rating must be between 1 and 5, or zero to clear it" and an empty selection
        with "Select at least one track to rate". `count` = distinct references written. */
    MutationResult setRatings (const juce::File& databaseFile, const juce::StringArray& references, int rating,
                               const Operation& operation = {});

    /** Each track's own rating under its reference key (0 clears; above 5 fails the batch). */
    MutationResult setRating (const juce::File& databaseFile, const std::vector<Track>& tracks,
                              const Operation& operation = {});

    /** The same into a target, which may be a caller's open write transaction. */
    MutationResult setRating (const WriteTarget& target, const std::vector<Track>& tracks, const Operation& operation);
}
