// exportMetadata, importMetadata, exportCollection
#include "library/exchange/SolvaranLibraryTransfer.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranImportedTrackWriter.h"
#include "library/exchange/SolvaranExchangeJson.h"
#include "library/exchange/SolvaranExportListing.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "library/stores/SolvaranTrackRatings.h"

#include <sqlite3.h>
#include <unordered_map>

namespace SolvaranLibrary
{
    namespace
    {
        /** The tracks to export and the library's groups, both from one state of the library. */
        QueryResult listForExport (const juce::File& database, const KeyProfile& profile, const juce::StringArray& groupIds,
                                   const Operation& operation, GroupListing& groups)
        {
            Query query;
            query.databasePath = database.getFullPathName();
            query.groupIds = groupIds;
            query.keyProfile = profile;
            query.includeKeyProfiles = true;
            query.shouldCancel = operation.shouldCancel;
            return listTracksForExport (query, groups);
        }

        /** A backup track whose path the library does not know while its portable id is stored at
            another path (the file was moved or relinked since the backup) is restored onto the
            track at its current path. Writing it by its old path would insert a second row with
            the same portable id and fail the whole import on the unique constraint. */
        bool followMovedTracks (PluginSQLiteDatabase& db, std::vector<Track>& tracks, juce::String& error)
        {
            // Both statements are prepared once and reused for the whole list, so a large backup
            // costs two lookups per track at most rather than new SQL for each.
            PluginSQLiteStatement byPath (db, "select 1 from tracks where path=?", error);
            PluginSQLiteStatement byId (db, "select path from tracks where portable_id=?", error);

            // A statement that could not be prepared ends the import here, before a track's path
            // has been changed.
            if (byPath.statement == nullptr || byId.statement == nullptr)
                return false;

            for (auto& track : tracks)
            {
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so both are reset before the next track's values are bound.
                byPath.reset();
                byId.reset();

                if (! byPath.bindText (1, track.path, error) || ! byId.bindText (1, track.portableId, error))
                    return false;

                // A path the library knows wins, and the id is then not looked up. Example: the
                // backup has id P at /a/x.wav, the library has no row for that path but holds P at
                // /b/x.wav, so the track goes on to take /b/x.wav. If neither lookup finds a row,
                // the track is new and keeps the path from the backup.
                if (byPath.step() == SQLITE_ROW || byId.step() != SQLITE_ROW)
                    continue;

                // Name, folder and extension are derived again with the path, so the row cannot
                // pair the new location with the old name. The extension is lower-cased, as
                // metadataTrackFromJson does when it has to derive one.
                const juce::File current (byId.columnText (0));
                track.path = current.getFullPathName();
                track.fileName = current.getFileName();
                track.parentPath = current.getParentDirectory().getFullPathName();
                track.extension = current.getFileExtension().toLowerCase();
            }

            return true;
        }

        /** Copies a write's outcome into the result; true when the next step may run. */
        template <typename Result>
        bool carryOn (Result& result, const MutationResult& step)
        {
            // Both fields are overwritten on success too. Call it in step order and stop at the
            // first false, or a later successful step would wipe the error of an earlier one.
            result.canceled = step.canceled;
            result.error = step.error;
            return step.succeeded();
        }
    }

    // The destination is written in the last step, after the listing and the whole document are in
    // memory, so a failed listing or a cancel during encoding does not reach the file.
    MetadataFile exportMetadata (const juce::File& databaseFile, const juce::File& metadataFile, const Operation& operation)
    {
        auto result = beginExchange<MetadataFile> (databaseFile, metadataFile, operation);

        if (result.canceled)
            return result;

        // A default-constructed juce::File stands for "no destination chosen". The cancel test
        // comes first, so a canceled call does not also carry this message.
        if (metadataFile == juce::File())
        {
            result.error = "No Solvaran DJ metadata export path was provided.";
            return result;
        }

        GroupListing groups;
        // The default key profile and the empty group list select the whole library, whatever the
        // user is viewing.
        const auto listing = listForExport (result.databaseFile, KeyProfile {}, {}, operation, groups);

        if (listing.cancelled || listing.error.isNotEmpty())
        {
            result.canceled = listing.cancelled;
            result.error = listing.error;
            return result;
        }

        juce::var document;

        // Encoding fails for a cancel alone, so there is no message to pass on.
        if (! metadataToJson (listing.tracks, groups.groups, document, operation))
        {
            result.canceled = true;
            return result;
        }

        if (! writeExchangeJsonFile (metadataFile, "metadata", document, result.error, operation))
        {
            // The writer tells its two failures apart by the message: text means the write failed,
            // no text means it was canceled. The result therefore does not report both.
            result.canceled = result.error.isEmpty();
            return result;
        }

        // The count is set after the file is written; on the earlier returns it keeps its initial
        // 0.
        result.trackCount = listing.trackCount;
        return result;
    }

    // The order matters: the file is read and checked first, then groups are created so their ids
    // exist, tracks are pointed at those ids and at their current paths, and after that the rows
    // are written. A return before the commit leaves the transaction uncommitted.
    MetadataFile importMetadata (const juce::File& databaseFile, const juce::File& metadataFile, const Operation& operation)
    {
        auto result = beginExchange<MetadataFile> (databaseFile, metadataFile, operation);

        if (result.canceled)
            return result;

        juce::var document;

        if (! loadExchangeJsonFile (metadataFile, "metadata", document, result.error, operation))
        {
            result.canceled = result.error.isEmpty();
            return result;
        }

        std::vector<Track> tracks;
        juce::StringArray groupNames;

        if (! readMetadataFile (document, tracks, groupNames, result.error, operation))
        {
            // An empty message alone is not taken as a cancel here; the operation must confirm it.
            result.canceled = result.error.isEmpty() && operation.cancelled();
            return result;
        }

        if (operation.cancelled())
        {
            result.canceled = true;
            return result;
        }

        // A backup with neither tracks nor groups is a success with a count of 0, and no
        // transaction is opened for it.
        if (tracks.empty() && groupNames.isEmpty())
            return result;

        // Groups, tracks, ratings and tempo corrections land in one transaction: a cancel, a
        // failure or a killed process leaves the library as it was before the import.
        PluginSQLiteDatabase db;
        // The connection is declared before the transaction, so on return the transaction is
        // destroyed first, while its connection still exists.
        Transaction transaction (db, result.databaseFile, result.error);

        if (! transaction.isActive())
            return result;

        // The group, track, rating and tempo writers below share this target, which ties their
        // writes to the open transaction.
        const auto target = WriteTarget::within (db);
        std::vector<Group> groups;

        if (! ensureNamedGroups (target, groupNames, groups, result.error))
            return result;

        // Keys are lower-cased, here and in the lookup, so a track that says "house" finds the
        // group stored as "House". If two names fold to the same key, emplace keeps the first.
        std::unordered_map<std::string, juce::String> groupIds;
        for (const auto& group : groups)
            groupIds.emplace (group.name.toLowerCase().toStdString(), group.id);

        // Tracks without a group are skipped because readMetadataFile has already given them the
        // ungrouped id.
        for (auto& track : tracks)
            if (track.group.isNotEmpty())
                if (const auto found = groupIds.find (track.group.toLowerCase().toStdString()); found != groupIds.end())
                    track.groupId = found->second;

        // This must run before the tracks are written, since the writer goes by the path each
        // track holds at that moment.
        if (! followMovedTracks (db, tracks, result.error))
            return result;

        // Each identity as the backup holds it: the export wrote the library's own, and a title
        // it held empty stays empty rather than becoming the file's name.
        const auto written = upsertImportedTracks (target, tracks, operation);

        // The import's progress counts the tracks written; the ratings and tempo corrections that
        // follow are part of those tracks, so their own counts (often 0 of 0) must not replace it.
        Operation followUp;
        followUp.shouldCancel = operation.shouldCancel;

        // The chain stops at the first step that fails, so its error or cancel is what the result
        // keeps and the following steps are not run.
        if (! carryOn (result, written)
            || ! carryOn (result, setRating (target, tracks, followUp))
            || ! carryOn (result, writeBpmOverridesOf (target, tracks, followUp)))
            return result;

        // A cancel that arrives during the last write still discards the import; once past this
        // test the commit goes ahead.
        if (operation.cancelled())
        {
            result.canceled = true;
            return result;
        }

        if (! transaction.commit (result.error))
            return result;

        result.trackCount = written.count;
        return result;
    }

    CollectionFile exportCollection (const juce::File& databaseFile, const juce::File& collectionFile, const juce::String& name,
                                     const KeyProfile& keyProfile, const juce::StringArray& groupIds, const Operation& operation)
    {
        auto result = beginExchange<CollectionFile> (databaseFile, collectionFile, operation);
        auto& collection = result.collection;
        // The name is stored trimmed before the first return, so a name of blanks fails the empty
        // test below and a canceled result still carries the name.
        collection.name = name.trim();

        if (result.canceled)
            return result;

        if (collectionFile == juce::File())
        {
            result.error = "No Solvaran DJ collection export path was provided.";
            return result;
        }

        if (collection.name.isEmpty())
        {
            result.error = "A Solvaran DJ collection requires a name.";
            return result;
        }

        GroupListing groups;
        const auto listing = listForExport (result.databaseFile, keyProfile, groupIds, operation, groups);

        if (listing.cancelled || listing.error.isNotEmpty())
        {
            result.canceled = listing.cancelled;
            result.error = listing.error;
            return result;
        }

        // The id obtained here goes into the document, so this has to come before encoding. It
        // comes after the listing so that a canceled or failed listing records no export.
        if (! recordLocalCollectionExport (result.databaseFile, collection.name, collection.id, result.error))
            return result;

        collection.formatVersion = 1;
        collection.exportedTimeMs = juce::Time::currentTimeMillis();
        collection.trackCount = listing.trackCount;

        // Members are counted from the listed tracks, not taken from the library's group counts,
        // so the totals describe what this collection contains.
        std::unordered_map<std::string, int> tracksPerGroup;

        for (const auto& track : listing.tracks)
        {
            if (track.groupId.isEmpty())
                ++collection.ungroupedTrackCount;
            else
                ++tracksPerGroup[track.groupId.toStdString()];
        }

        for (const auto& group : groups.groups)
        {
            // Groups with no exported track are left out. Using find instead of the index operator
            // avoids adding zero entries to the map.
            const auto found = tracksPerGroup.find (group.id.toStdString());

            if (found == tracksPerGroup.end())
                continue;

            auto exported = group;
            // Positions are renumbered without gaps: if the library has A, B and C and nothing
            // from B is exported, A gets 0 and C gets 1. The exported copy is changed, not the
            // listing.
            exported.sortOrder = (int) collection.groups.size();
            exported.trackCount = found->second;
            collection.groups.push_back (exported);
        }

        std::vector<CollectionTrack> tracks;
        tracks.reserve (listing.tracks.size());

        for (const auto& track : listing.tracks)
        {
            // Tracks in a collection are identified by this id, so a single track without one
            // fails the export before the file is written.
            if (track.portableId.isEmpty())
            {
                result.error = "A local track has no persistent portable identifier; rebuild the pre-release Solvaran DJ library.";
                return result;
            }

            tracks.push_back ({ track.portableId, track });
        }

        juce::var document;

        // Unlike metadataToJson, a false here may also be an encoding failure, so the operation is
        // asked which of the two it was.
        if (! collectionToJson (collection, tracks, document, operation))
        {
            if (operation.cancelled())
                result.canceled = true;
            else
                result.error = "Could not encode the Solvaran DJ collection.";

            return result;
        }

        if (! writeExchangeJsonFile (collectionFile, "collection", document, result.error, operation))
            result.canceled = result.error.isEmpty();

        return result;
    }
}
