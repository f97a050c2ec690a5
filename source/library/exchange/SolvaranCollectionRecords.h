#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "model/records/SolvaranLibraryTrack.h"

namespace SolvaranLibrary
{
    /** One track of a shared collection: the sender's portable id and the track. */
    struct CollectionTrack
    {
        juce::String id;
        Track track;
    };
}
