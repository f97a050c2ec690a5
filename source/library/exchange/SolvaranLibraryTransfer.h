#pragma once

#include "library/exchange/SolvaranCollectionFile.h"
#include "library/exchange/SolvaranMetadataFile.h"

/**
    Moving a library between machines and DJs: the metadata backup of the whole local library
    (export and import) and the export of a portable collection. The library coordinator runs each
    on its operation thread with its cancel check and progress callback; every call opens its own
    connections. A canceled operation reports `canceled` with an empty error and leaves an existing
    destination file as it was.
*/
namespace SolvaranLibrary
{
    /** Writes every local track (by file name) and every library group name to the file. */
    MetadataFile exportMetadata (const juce::File& databaseFile, const juce::File& metadataFile, const Operation& operation);

    /** Merges a metadata file into the library: creates its groups, writes its tracks by path
        (a track that moved since the backup is found by its portable id at its current path), then
        their ratings, then their tempo corrections, all in one transaction: a cancel, a failure or
        a killed process leaves the library as it was. The whole file is read and checked before
        anything is written; tracks that are not in the file are not touched. */
    MetadataFile importMetadata (const juce::File& databaseFile, const juce::File& metadataFile, const Operation& operation);

    /** Writes the local tracks of the groups (all when empty; "__ungrouped__" for tracks without a
        group) as a portable collection under the trimmed name, with their keys under the key
        profile. The name keeps one collection id across exports. */
    CollectionFile exportCollection (const juce::File& databaseFile, const juce::File& collectionFile, const juce::String& name,
                                     const KeyProfile& keyProfile, const juce::StringArray& groupIds, const Operation& operation);
}
