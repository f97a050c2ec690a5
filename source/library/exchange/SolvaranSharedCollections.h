#pragma once

#include "library/exchange/SolvaranCollectionRecords.h"
#include "model/text/SolvaranLibraryPaths.h"

/**
    Shared collections: portable collections received from other DJs, kept apart from the local
    tracks. Their tracks have no path; each is referred to by its collection reference
    "sdjcollection:1:..." (Track::referenceKey), under which ratings, Gems and Mix slots name it.
*/
namespace SolvaranLibrary
{
    /** Sets the rating on every track whose reference is in the set (local and shared-collection
        tracks alike). Returns whether any track changed. Changes only the given list; the callers
        run it on the message thread. */
    bool applyPersonalRating (std::vector<Track>& tracks, const PathKeySet& references, int rating);
}
