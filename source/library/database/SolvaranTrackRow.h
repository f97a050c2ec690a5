#pragma once

#include "model/records/SolvaranLibraryTrack.h"

/*
    Stored library rows into track records. The listing row's columns are those of
    SolvaranTrackColumns.h (listingColumnList and listingJoins build its statement); the reader
    finds each by name. Runs on the thread that owns the statement.
*/

namespace SolvaranLibrary
{
    /** Resets the record to its defaults, then reads the key-result columns (key, keycode, key
        root, key mode, key root value, key accuracy, start key, start keycode, end key, end
        keycode) of the run that starts at `firstColumn`. With key and keycode both empty, root
        value and accuracy stay -1. The caller sets the profile. */
    void readKeyProfileRow (KeyProfileResult& result, const PluginSQLiteStatement& statement, int firstColumn);
}

/** How readTrackRow treats the stored JSON of a row. */
enum class StoredJsonReading
{
    read,                  // identity, key evidence and level analysis are parsed into the record
    readWithoutEvidence,   // the same, except that the key evidence is skipped (keyAnalysis stays empty)
    deferred,              // the three texts are kept in the record's deferred fields, unparsed
    deferredWithoutEvidence
};

/** Fills a default track from the row the statement is positioned on. Stored JSON that does not
    parse or that its reader refuses leaves that record as its reader left it; a track without a
    key row for the listing profile gets empty key texts with -1 numbers. */
void readTrackRow (SolvaranLibrary::Track& track, const PluginSQLiteStatement& statement, const KeyProfile& listingProfile,
                   StoredJsonReading reading = StoredJsonReading::read);

/** Reads the stored JSON a listing kept in the track's deferred fields, as readTrackRow would have,
    then brings the key fields in line with the track's key model as refreshTrackKeyFields does
    (only when key evidence was kept). Nothing happens to a track without deferred fields. */
void resolveDeferredTrackFields (SolvaranLibrary::Track& track);
