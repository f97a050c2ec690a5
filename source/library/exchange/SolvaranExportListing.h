#pragma once

#include "library/stores/SolvaranLibraryGroups.h"
#include "model/records/SolvaranLibraryQuery.h"

/**
    The listing behind the metadata and collection exports: every local track, or those of the
    query's groups ("__ungrouped__" for tracks without a group), with the key fields of the query's
    key profile, every stored key-profile row, group id and name, rating and tempo correction,
    ordered by file name. The search text, sort, paging and key model of the query are not used.

    Reads only: a missing database is an empty library and is not created. Polls the query's
    cancel predicate once per row; runs on the caller's thread with its own connection. The
    tracks, their key-profile rows and the library groups (every group with its member count)
    come from one read transaction, so an export shows one state of the library; a failed group
    listing fails the whole listing.
*/
namespace SolvaranLibrary
{
    QueryResult listTracksForExport (const Query& query, GroupListing& groups);
}
