#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <vector>

/**
    Saved Gems: directed track pairs the user keeps, with an optional rank 1..5 and the evidence
    shown when saved. Gems refer to tracks by the path keys of their paths or collection references,
    never by row, so they outlive a track's removal. Each write is one statement; stateless, one
    connection per call, on the caller's thread. `canceled` is never set.
*/
namespace SolvaranLibrary
{
    struct SavedGemListing
    {
        juce::File databaseFile;
        int count = 0;
        juce::String error;
        std::vector<SavedGem> gems;
    };

    /** Stores the Gem or refreshes a stored one (paths, names, evidence, update time), keeping its
        creation time and, when no new rank is given, its rank. Creates the database. */
    MutationResult saveGem (const juce::File& databaseFile, const SavedGem& gem);

    /** Sets (or with 0 clears) the rank; "The saved gem no longer exists" when nothing changed. */
    MutationResult setGemRank (const juce::File& databaseFile, const juce::String& sourcePath,
                               const juce::String& destinationPath, int rank);

    /** `count` = Gems deleted (0 or 1); a missing Gem or database is no error. */
    MutationResult deleteGem (const juce::File& databaseFile, const juce::String& sourcePath,
                              const juce::String& destinationPath);

    /** Deletes every Gem; `count` = Gems deleted. */
    MutationResult clearGems (const juce::File& databaseFile);

    /** Grouped by source (file name ignoring case, then key); within a source ranked Gems 5 down to
        1, then the unranked; then by destination file name and key. */
    SavedGemListing listSavedGems (const juce::File& databaseFile);

    /** The listing of listSavedGems on an open connection (inside the caller's read transaction). */
    void readSavedGems (PluginSQLiteDatabase& db, SavedGemListing& listing);
}
