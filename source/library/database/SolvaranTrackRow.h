#pragma once

#include "model/records/SolvaranLibraryTrack.h"

#include <string>
#include <unordered_map>

/*
    Stored library rows into track records. The listing row's columns are those of
    SolvaranTrackColumns.h (listingColumnList and listingJoins build its statement); the reader
    finds each by name. Runs on the thread that owns the statement.
*/

namespace SolvaranLibrary
{
    /**
        What one reading thread keeps between the rows of a listing.

        Texts that repeat across rows (folders, extensions, statuses, keys, groups) are made once
        and shared by the records (a juce::String copy shares its text); the same stored bytes
        always give the same text as PluginSQLiteStatement::columnText. At most a bounded number
        of distinct texts is kept; the rest are read as they come.

        Stored JSON a listing leaves unread is copied into large blocks that the rows share, not
        into a text of its own per row: a whole library's JSON is hundreds of megabytes, and
        small allocations of it cost a page fault for every 4 KiB.
    */
    class ListingTexts
    {
    public:
        juce::String column (const PluginSQLiteStatement& statement, int column);

        /** The column's stored bytes, kept unread: DeferredText::toString later reads them as
            columnText would now. NULL and empty columns give an empty text. */
        DeferredText keep (const PluginSQLiteStatement& statement, int column);

    private:
        std::unordered_map<std::string, juce::String> texts;
        std::string lookup;
        std::shared_ptr<char> block;
        size_t blockSize = 0, blockUsed = 0;
    };

    /** Resets the record to its defaults, then reads the key-result columns (key, keycode, key
        root, key mode, key root value, key accuracy, start key, start keycode, end key, end
        keycode) of the run that starts at `firstColumn`. With key and keycode both empty, root
        value and accuracy stay -1. The caller sets the profile. */
    void readKeyProfileRow (KeyProfileResult& result, const PluginSQLiteStatement& statement, int firstColumn,
                            ListingTexts* repeated = nullptr);
}

/** How readTrackRow treats the stored JSON of a row. */
enum class StoredJsonReading
{
    read,                  // identity, key evidence and level analysis are parsed into the record
    readWithoutEvidence,   // the same, except that the key evidence is skipped (keyAnalysis stays empty)
    deferred,              // the three texts are kept in the record's deferred fields, unparsed
    deferredWithoutEvidence,
    deferredExceptEvidence // identity and level analysis kept as in deferred; the key evidence is
                           // parsed for the caller to bring the key fields in line, then let go
};

/** Fills a default track from the row the statement is positioned on. Stored JSON that does not
    parse or that its reader refuses leaves that record as its reader left it; a track without a
    key row for the listing profile gets empty key texts with -1 numbers. */
void readTrackRow (SolvaranLibrary::Track& track, const PluginSQLiteStatement& statement, const KeyProfile& listingProfile,
                   StoredJsonReading reading = StoredJsonReading::read, SolvaranLibrary::ListingTexts* repeated = nullptr);

/** Reads the stored JSON a listing kept in the track's deferred fields, as readTrackRow would have,
    then brings the key fields in line with the track's key model as refreshTrackKeyFields does
    (only when key evidence was kept). Nothing happens to a track without deferred fields. */
void resolveDeferredTrackFields (SolvaranLibrary::Track& track);
