#pragma once

#include "model/records/SolvaranLibraryTrack.h"

namespace SolvaranLibrary
{
    /** The first step of Track::sortsBefore: below zero when `track` comes first by the sort key
        alone (with its rules for unkeyed and unrated tracks, which go last in both directions),
        above zero when `other` does, zero when the key ties and the file name and reference key
        decide. */
    int compareOnSortKey (const Track& track, const Track& other, SortKey sortKey, bool descending);
}
