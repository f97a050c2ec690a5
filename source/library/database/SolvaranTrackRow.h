#pragma once

#include "model/records/SolvaranLibraryTrack.h"

/*
    Stored library rows into track records. The library's catalog query selects, per track, the
    twenty stored track columns, the ten key columns of the listing's key profile, the group id and
    name, the rating and the tempo correction, in that order. Runs on the thread that owns the
    statement.
*/

namespace SolvaranLibrary
{
    /** Number of key columns of one key-profile row. */
    constexpr int keyProfileColumnCount = 10;

    /** Resets the record to its defaults, then reads ten key columns from `column` on (advancing it):
        key, keycode, key root, key mode, key root value, key accuracy, start key, start keycode,
        end key, end keycode. With key and keycode both empty, root value and accuracy stay -1.
        The caller sets the profile. */
    void readKeyProfileRow (KeyProfileResult& result, const PluginSQLiteStatement& statement, int& column);
}

/** Fills a default track from the row the statement is positioned on. Stored JSON that does not
    parse or that its reader refuses leaves that record as its reader left it; a track without a
    key row for the listing profile gets empty key texts with -1 numbers. Without withKeyEvidence
    the stored key evidence is not parsed and keyAnalysis stays empty. */
void readTrackRow (SolvaranLibrary::Track& track, const PluginSQLiteStatement& statement, const KeyProfile& listingProfile,
                   bool withKeyEvidence = true);
