/*
 * Turns a track collection into a portable JSON document and reads such a document back. Writing
 * runs from collectionToJson() through one collectionTrackToJson() call per track, which reduces
 * the track's path to a bare file name. Reading in readCollectionFile() goes from header to groups
 * to tracks, and each stage relies on the one before: tracks are matched against the group list
 * already checked and sorted. The counts a document declares are compared with what its arrays
 * hold, so one whose parts disagree is refused. A refusal empties the track list.
 */
#include "library/exchange/SolvaranCollectionFile.h"

#include "library/exchange/SolvaranExchangeJson.h"
#include "library/exchange/SolvaranExchangeText.h"
#include "library/exchange/SolvaranTrackAnalysisJson.h"
#include "library/database/SolvaranLibraryKeyFields.h"
#include "model/text/SolvaranVersionedJson.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace SolvaranLibrary
{
    namespace
    {
        /** Members that describe the sender's own files and habits. */
        constexpr const char* privateTrackMembers[] = {
            "path", "parentPath", "finderTags", "group", "personalRating", "fileSize", "modifiedTimeMs",
            "contentHash", "scannedTimeMs", "status", "error", "bpmOverride",
        };

        // The same four members that collectionToJson() writes for a group; an entry lacking a
        // value for one of them is refused as incomplete.
        constexpr const char* groupMembers[] = { "id", "name", "sortOrder", "trackCount" };

        // Returns the extension with its dot, so "Set.MP3" gives ".mp3". The leading slash makes
        // the bare name an absolute path, the form juce::File expects.
        juce::String lowerCaseExtension (const juce::String& fileName)
        {
            return juce::File::createFileWithoutCheckingPath ("/" + fileName).getFileExtension().toLowerCase();
        }

        /** Reads the "groups" array into the header; false with the message for the first refused entry. */
        bool readCollectionGroups (const juce::Array<juce::var>& entries, RemoteCollection& collection,
                                   juce::int64& groupedTracks, juce::String& error)
        {
            std::unordered_set<std::string> ids;
            std::unordered_set<int> sortOrders;
            CaseInsensitiveNames names;
            groupedTracks = 0;
            collection.groups.reserve ((size_t) entries.size());

            for (int g = 0; g < entries.size(); ++g)
            {
                const auto prefix = "Solvaran DJ collection group " + juce::String (g + 1);
                const auto& entry = entries.getReference (g);

                if (entry.getDynamicObject() == nullptr)
                {
                    error = prefix + " must contain a JSON object.";
                    return false;
                }

                for (const auto* member : groupMembers)
                {
                    if (! hasJsonValue (entry, member))
                    {
                        error = prefix + " is incomplete.";
                        return false;
                    }
                }

                Group group;
                group.id = readKeyPropertyFromJson (entry, "id").trim();
                group.name = readKeyPropertyFromJson (entry, "name").trim();
                // The fallback of -1 lies outside the valid range, so a number that cannot be read
                // fails the checks below instead of passing as 0.
                group.sortOrder = readIntPropertyFromJson (entry, "sortOrder", -1);
                group.trackCount = readIntPropertyFromJson (entry, "trackCount", -1);

                // The three insertions double as duplicate tests, since each yields false when the
                // value was already there. The sets live for the whole array, so two groups clash
                // wherever they stand in it: sort orders 0, 1, 0 are refused at the third entry.
                // The ungrouped key is refused as an id because it stands for having no group.
                const bool valid = group.id.isNotEmpty() && group.id != ungroupedGroupKey
                                   && group.name.isNotEmpty() && ! isReservedGroupName (group.name)
                                   && group.sortOrder >= 0 && group.trackCount >= 0
                                   && ids.insert (group.id.toStdString()).second
                                   && names.add (group.name)
                                   && sortOrders.insert (group.sortOrder).second;

                if (! valid)
                {
                    error = "Solvaran DJ collection contains invalid or duplicate group metadata.";
                    return false;
                }

                // Summed in 64 bits, because several counts that each fit an int can exceed one
                // together.
                groupedTracks += group.trackCount;
                collection.groups.push_back (std::move (group));
            }

            // Sort orders are unique by now, so the result does not depend on the order of the
            // entries in the file. They may have gaps: 5, 0, 2 becomes 0, 2, 5.
            std::sort (collection.groups.begin(), collection.groups.end(),
                       [] (const Group& a, const Group& b) { return a.sortOrder < b.sortOrder; });
            return true;
        }
    }

    // Keeps what follows the last separator: "C:\Music\Set.mp3" gives "Set.mp3", and
    // "/Music/a\b.mp3" gives "a\b.mp3". A text without a separator comes back whole, and one
    // ending in a separator gives an empty string, which collectionTrackFromJson() refuses.
    juce::String portableFileName (const juce::String& pathOrFileName)
    {
        // On this system a backslash is part of a file name ("a\b.mp3" is one name); only a
        // Windows path (a drive letter, or a network share) separates its folders with them.
        const auto isWindowsPath = (pathOrFileName.length() >= 3 && pathOrFileName[1] == ':'
                                    && (pathOrFileName[2] == '\\' || pathOrFileName[2] == '/'))
                                 || pathOrFileName.startsWith ("\\\\");
        const auto text = isWindowsPath ? pathOrFileName.replaceCharacter ('\\', '/') : pathOrFileName;
        const auto slash = text.lastIndexOfChar ('/');
        return slash < 0 ? text : text.substring (slash + 1);
    }

    // The total is taken from the track list, but the group and ungrouped counts are copied from
    // the collection as they are. The caller must make them agree with the tracks, or
    // readCollectionFile() will refuse the result. With 10 tracks, groups of 4 and 3 need an
    // ungrouped count of 3.
    bool collectionToJson (const RemoteCollection& collection, const std::vector<CollectionTrack>& tracks,
                           juce::var& document, const Operation& operation)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("format", collectionFormat);
        object->setProperty ("version", 1);
        object->setProperty ("collectionId", collection.id);
        object->setProperty ("name", collection.name);
        object->setProperty ("exportedTimeMs", collection.exportedTimeMs);
        object->setProperty ("trackCount", (int) tracks.size());

        juce::Array<juce::var> groups;
        for (const auto& group : collection.groups)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("id", group.id);
            entry->setProperty ("name", group.name);
            entry->setProperty ("sortOrder", group.sortOrder);
            entry->setProperty ("trackCount", group.trackCount);
            groups.add (juce::var (entry.release()));
        }

        object->setProperty ("groups", groups);
        object->setProperty ("ungroupedTrackCount", collection.ungroupedTrackCount);

        juce::Array<juce::var> entries;
        const auto makeEntry = [&tracks] (int i) { return collectionTrackToJson (tracks[(size_t) i]); };

        if (! buildExchangeEntries ((int) tracks.size(), makeEntry, entries, operation))
            return false;

        object->setProperty ("tracks", entries);
        // The document is assigned only here, so a build that stops early leaves the caller's
        // value as it was. Until the release, the unique_ptr frees the object on an early return;
        // afterwards the var holds it by reference count.
        document = juce::var (object.release());
        return true;
    }

    // The name falls back to the path when the track has no file name, and both pass through
    // portableFileName(), so no folder reaches the entry by this way. A track without a group gets
    // no "groupId" member at all, which the reader counts as ungrouped.
    juce::var collectionTrackToJson (const Track& track, const juce::String& trackId)
    {
        const auto displayName = portableFileName (track.fileName.isNotEmpty() ? track.fileName : track.path);

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("id", trackId);
        object->setProperty ("fileName", displayName);
        object->setProperty ("extension", lowerCaseExtension (displayName));

        if (track.groupId.isNotEmpty())
            object->setProperty ("groupId", track.groupId);

        object->setProperty ("activeKeyProfile", keyProfileId (track.activeKeyProfile));
        object->setProperty ("identity", identityWithFileNameFallback (track.identity, displayName).toJson());
        trackAnalysisToJson (*object, track);

        // A corrected tempo travels as the tempo itself; that it was corrected stays private.
        if (track.bpmOverride.has_value())
        {
            // Must follow trackAnalysisToJson(), so that the corrected tempo replaces the analysed
            // one and the accuracy figure written with it can be taken out.
            object->setProperty ("bpm", *track.bpmOverride);
            object->removeProperty ("bpmAccuracyPercent");
        }

        return juce::var (object.release());
    }

    juce::var collectionTrackToJson (const CollectionTrack& track)
    {
        return collectionTrackToJson (track.track, track.id);
    }

    // Returns true only when every check has passed. On false, an empty error means the operation
    // was cancelled and any other text says what was refused. The collection may then be partly
    // filled, so callers should use it only after success.
    bool readCollectionFile (const juce::var& document, RemoteCollection& collection,
                             std::vector<CollectionTrack>& tracks, juce::String& error, const Operation& operation)
    {
        tracks.clear();

        // The message may be `error` itself, as when a helper has already filled it; assigning it
        // to itself keeps the text.
        auto refuse = [&] (const juce::String& message)
        {
            tracks.clear();
            error = message;
            return false;
        };

        if (document.getDynamicObject() == nullptr)
            return refuse ("Solvaran DJ collection must contain a JSON object.");

        if (readKeyPropertyFromJson (document, "format") != collectionFormat)
            return refuse ("This is not a Solvaran DJ portable collection file.");

        // Reset only once the format matches, so a document of another kind leaves the caller's
        // header alone. A missing version reads as 0 and is refused below.
        collection = {};
        collection.formatVersion = readIntPropertyFromJson (document, "version", 0);

        if (collection.formatVersion != 1)
            return refuse ("This Solvaran DJ collection version is not supported.");

        collection.id = readKeyPropertyFromJson (document, "collectionId").trim();
        collection.name = readKeyPropertyFromJson (document, "name").trim();
        collection.exportedTimeMs = readInt64PropertyFromJson (document, "exportedTimeMs");
        collection.importedTimeMs = juce::Time::currentTimeMillis();

        if (collection.id.isEmpty() || collection.name.isEmpty() || collection.exportedTimeMs <= 0)
            return refuse ("Solvaran DJ collection identity is incomplete.");

        const auto* entries = document["tracks"].getArray();

        if (entries == nullptr)
            return refuse ("Solvaran DJ collection must contain a tracks array.");

        const auto count = entries->size();

        if (! hasJsonValue (document, "trackCount") || readIntPropertyFromJson (document, "trackCount", -1) != count)
            return refuse ("Solvaran DJ collection track count does not match its tracks array.");

        const auto* groupEntries = document["groups"].getArray();

        if (groupEntries == nullptr || ! hasJsonValue (document, "ungroupedTrackCount"))
            return refuse ("Solvaran DJ collection grouping metadata is incomplete.");

        juce::int64 groupedTracks = 0;

        if (! readCollectionGroups (*groupEntries, collection, groupedTracks, error))
            return refuse (error);

        collection.ungroupedTrackCount = readIntPropertyFromJson (document, "ungroupedTrackCount", -1);

        // Compares the header with itself before any track is read: 10 tracks with groups of 4 and
        // 3 pass only with 3 ungrouped. The sum is 64-bit because groupedTracks is.
        if (collection.ungroupedTrackCount < 0 || collection.ungroupedTrackCount + groupedTracks != count)
            return refuse ("Solvaran DJ collection group counts do not match its tracks array.");

        // Maps a group id to its position in the sorted list, which groupCounts shares. Reordering
        // the groups after this point would credit tracks to the wrong group.
        std::unordered_map<std::string, size_t> groupIndex;
        for (size_t g = 0; g < collection.groups.size(); ++g)
            groupIndex.emplace (collection.groups[g].id.toStdString(), g);

        std::vector<int> groupCounts (collection.groups.size(), 0);
        int ungroupedCount = 0;
        std::unordered_set<std::string> trackIds;
        tracks.reserve ((size_t) count);
        operation.report (0, count);

        for (int i = 0; i < count; ++i)
        {
            // Asked before each track, so a cancel takes effect within one entry; the empty
            // message marks it as no error of the file.
            if (operation.cancelled())
                return refuse ({});

            CollectionTrack track;

            if (! collectionTrackFromJson (entries->getReference (i), i, track, error))
                return refuse (error);

            if (! trackIds.insert (track.id.toStdString()).second)
                return refuse ("Solvaran DJ collection contains a duplicate track identifier.");

            if (track.track.groupId.isNotEmpty())
            {
                const auto found = groupIndex.find (track.track.groupId.toStdString());

                if (found == groupIndex.end())
                    return refuse ("Solvaran DJ collection track " + juce::String (i + 1) + " references an unknown group.");

                // The name comes from the header's group, since a track entry carrying its own
                // "group" member is refused as private.
                track.track.group = collection.groups[found->second].name;
                ++groupCounts[found->second];
            }
            else
            {
                ++ungroupedCount;
            }

            tracks.push_back (std::move (track));
            operation.report (i + 1, count);
        }

        if (ungroupedCount != collection.ungroupedTrackCount)
            return refuse ("Solvaran DJ collection ungrouped track count does not match its tracks array.");

        // The totals can agree while single groups do not: groups declared as 4 and 3 but holding
        // 5 and 2 still add up to 7. Only this comparison notices.
        for (size_t g = 0; g < collection.groups.size(); ++g)
            if (groupCounts[g] != collection.groups[g].trackCount)
                return refuse ("Solvaran DJ collection group track count does not match its tracks array.");

        collection.trackCount = (int) tracks.size();

        // Catches a cancel made during the last progress report, after the loop has stopped
        // asking.
        if (operation.cancelled())
            return refuse ({});

        return true;
    }

    // Fills one track from its entry. The index counts from 0 and messages from 1, so index 0 is
    // reported as "track 1". Whether the group exists and the id is unique is left to
    // readCollectionFile(), which sees the whole document.
    bool collectionTrackFromJson (const juce::var& object, int trackIndex, CollectionTrack& track, juce::String& error)
    {
        const auto prefix = "Solvaran DJ collection track " + juce::String (trackIndex + 1);

        auto refuse = [&] (const char* problem)
        {
            error = prefix + problem;
            return false;
        };

        const auto* dynamic = object.getDynamicObject();

        if (dynamic == nullptr)
            return refuse (" must contain a JSON object.");

        // Present at all, whatever the value: such a file was not made by an export.
        for (const auto* member : privateTrackMembers)
            if (dynamic->hasProperty (member))
                return refuse (" contains private local-library metadata.");

        track.id = readKeyPropertyFromJson (object, "id").trim();
        if (track.id.isEmpty())
            return refuse (" has no portable identifier.");

        auto& t = track.track;
        t.portableId = track.id;
        t.groupId = readKeyPropertyFromJson (object, "groupId").trim();
        // Reduced again on reading, so a document that names "/Music/a.mp3" yields just "a.mp3".
        t.fileName = portableFileName (readKeyPropertyFromJson (object, "fileName"));

        if (t.fileName.isEmpty())
            return refuse (" has no display filename.");

        // Derived from the file name; the entry's own "extension" member is not read, so the two
        // cannot disagree.
        t.extension = lowerCaseExtension (t.fileName);

        juce::String detail;
        if (! TrackIdentity::fromJson (t.identity, object["identity"], detail))
        {
            error = prefix + " contains invalid identity metadata: " + detail;
            return false;
        }

        if (! parseKeyProfileId (readKeyPropertyFromJson (object, "activeKeyProfile"), t.activeKeyProfile))
            return refuse (" contains an invalid active key profile.");

        // The analysis fields come last, and their reader's verdict and message become those of
        // the whole track.
        return trackAnalysisFromJson (object, trackIndex, t, error);
    }
}
