#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <functional>
#include <vector>

/**
    What the companion application serves to plug-ins for one key context: the whole catalog (local
    tracks and shared collections) in file-name order, whether each track's audio is available, the
    group selectors and the saved Gems. Each part carries its own error text, so a plug-in can tell
    which one is missing.

    buildLibrarySnapshot runs on the caller's thread (the library agent's worker), opens its own
    connections and keeps nothing between calls: every request builds a snapshot from scratch. The
    catalog, the group selectors and the Gems are read in one read transaction, so a snapshot
    shows one state of the library.
    `isSuperseded` is asked inside the catalog query (every 1000 SQLite instructions and before every
    row), before every shared collection and before every track's file check; once it answers true
    the build stops at that point and the snapshot is marked superseded, to be discarded. It is
    called on the building thread and, while a large library is read or its files are checked, on
    helper threads at the same time, so it must be cheap and thread-safe for its owner: it is asked
    for every row on every reading thread, and a lock taken there makes those threads queue on it
    (the agent reads a flag).

    Each track's file is looked at once (checkTrackAvailability); the agent takes the answer as it
    is, for the plug-in and for the files it serves.
*/
namespace SolvaranLibrary
{
    struct LibrarySnapshot
    {
        juce::String databasePath;                      // the database file actually used
        std::int32_t trackCount = 0;                    // the catalog's count
        bool superseded = false;                        // stopped early; discard the snapshot
        juce::String listingError;
        juce::String groupsError;
        juce::String gemsError;
        std::vector<Track> tracks;                      // empty when the catalog failed or was superseded
        std::vector<Track::Availability> availability;  // one per track, same order; shorter only when superseded
        std::vector<Group> groups;                      // local groups, then the shared-collection selectors
        std::vector<SavedGem> savedGems;
    };

    /** What a snapshot says of one track's audio, from one look at its file. A shared-collection
        track is available without one. A local track is available when its path is absolute (a
        leading "~" is the home folder) and names a regular file, a link to one included; its
        Finder tags then become the file's own. No path, a relative path, a folder, a missing file,
        a pipe or a device: unavailable, and the tags stay as listed. Any thread. */
    Track::Availability checkTrackAvailability (Track& track);

    /** Builds the snapshot of the database (empty file: the data folder's library) for a key model
        and key profile. The groups and Gems are listed even when the catalog failed. A database
        that does not exist gives an empty snapshot without errors and is not created. */
    LibrarySnapshot buildLibrarySnapshot (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile,
                                          const std::function<bool()>& isSuperseded);
}
