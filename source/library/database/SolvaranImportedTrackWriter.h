#pragma once

#include "library/database/SolvaranTrackWriter.h"

namespace SolvaranLibrary
{
    /** upsertTracks for the metadata import: each identity is stored as the backup carries it,
        not completed from the file name. The export writes the library's own identity, so a title
        the library held empty stays empty, rather than coming back as the file's name. (Every
        row a scan writes is completed already; this differs for damaged rows alone.) */
    MutationResult upsertImportedTracks (const WriteTarget& target, const std::vector<Track>& tracks, const Operation& operation);
}
