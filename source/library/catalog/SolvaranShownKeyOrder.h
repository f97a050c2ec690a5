#pragma once

#include "model/records/SolvaranLibraryTrack.h"

#include <vector>

namespace SolvaranLibrary
{
    /**
        The order of the library table's Key column: by the key each row shows, which is its start
        key when it has one (a track whose key changes reads "start -> end"), else its whole-track
        key. The listing's key order (listingOrder) goes by the whole-track key, so the two part for
        exactly the tracks whose key changes. Keyless rows come last and a mode the order does not
        know after the known ones of its root, in both directions; the file name, then the
        reference, break ties.

        Element i is the index of the track that comes i-th (for applyOrder). The tracks' key
        fields must be read already (no stored key evidence still to be read). Sorts on several
        threads for a large list.
    */
    std::vector<size_t> shownKeyOrder (const std::vector<Track>& tracks, bool descending);
}
