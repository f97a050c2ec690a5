/*
 * Walks the caller's list once and gives the named tracks one rating, changing them in place.
 */
#include "library/exchange/SolvaranSharedCollections.h"

namespace SolvaranLibrary
{
    bool applyPersonalRating (std::vector<Track>& tracks, const PathKeySet& references, int rating)
    {
        bool changed = false;

        for (auto& track : tracks)
        {
            const auto reference = track.referenceKey();

            // A track already at this rating is passed over, so a repeated call with the same
            // arguments returns false.
            if (reference.isEmpty() || ! references.contains (reference) || track.personalRating == rating)
                continue;

            track.personalRating = rating;
            changed = true;
        }

        return changed;
    }
}
