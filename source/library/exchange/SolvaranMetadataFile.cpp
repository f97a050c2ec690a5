/*
 * Converts library tracks and group names to the metadata backup document and reads such a
 * document back with strict checks. Writing makes one object per track and hands the finished
 * document over at the end. Reading goes from the format and version to the groups and then the
 * tracks, and the first refused member stops it with a message. One set of names spans the group
 * array and the tracks, so a group that a track alone mentions is still handed to the importer.
 * Callers should use the output lists after a true return only.
 */
#include "library/exchange/SolvaranMetadataFile.h"

#include "library/exchange/SolvaranExchangeJson.h"
#include "library/exchange/SolvaranExchangeText.h"
#include "library/exchange/SolvaranTrackAnalysisJson.h"
#include "library/database/SolvaranLibraryKeyFields.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranVersionedJson.h"

namespace SolvaranLibrary
{
    namespace
    {
        // Both bounds are inclusive: 40.0 and 300.0 are accepted, 39.9 and 300.1 are refused. They
        // are applied on reading, not on writing.
        constexpr double lowestBpmOverride = 40.0;
        constexpr double highestBpmOverride = 300.0;
        constexpr int highestRating = 5;

        // A juce::var converts text and booleans to a number without complaint. Testing the type
        // first means "120" in quotes is refused instead of being read as 120.
        bool isJsonNumber (const juce::var& value)
        {
            return value.isInt() || value.isInt64() || value.isDouble();
        }
    }

    bool metadataToJson (const std::vector<Track>& tracks, const std::vector<Group>& groups,
                         juce::var& document, const Operation& operation)
    {
        // The unique_ptr owns the object until release() passes it to the var, so a canceled build
        // frees it and leaves the caller's document unchanged.
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("format", metadataFormat);
        object->setProperty ("version", 1);
        object->setProperty ("exportedTimeMs", juce::Time::currentTimeMillis());

        juce::Array<juce::var> names;
        for (const auto& group : groups)
            names.add (group.name);
        object->setProperty ("groups", names);

        juce::Array<juce::var> entries;
        // The entry builder refers to the caller's tracks instead of copying them; it is used
        // within this call alone.
        const auto makeEntry = [&tracks] (int i) { return metadataTrackToJson (tracks[(size_t) i]); };

        if (! buildExchangeEntries ((int) tracks.size(), makeEntry, entries, operation))
            return false;

        object->setProperty ("tracks", entries);
        document = juce::var (object.release());
        return true;
    }

    juce::var metadataTrackToJson (const Track& track)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("portableId", track.portableId);
        object->setProperty ("path", track.path);
        object->setProperty ("fileName", track.fileName);
        object->setProperty ("parentPath", track.parentPath);
        object->setProperty ("extension", track.extension);
        object->setProperty ("group", track.group);
        object->setProperty ("personalRating", (int) track.personalRating);
        object->setProperty ("fileSize", track.fileSize);
        object->setProperty ("modifiedTimeMs", track.modifiedTimeMs);
        object->setProperty ("contentHash", track.contentHash);
        object->setProperty ("scannedTimeMs", track.scannedTimeMs);
        object->setProperty ("status", track.status);
        object->setProperty ("error", track.error);
        // The identity as stored, as the window and the plug-in read it. Completed from the file
        // name here, a title that is empty or unreadable in the library showed as the file's name
        // in the listing and the backup only, and an export then import stored that name as the
        // title. (Every row a scan writes is completed already, so this differs for damaged rows
        // alone.)
        object->setProperty ("identity", track.identity.toJson());

        // An unset correction is left out instead of being written as 0, because 0 lies below the
        // lowest accepted tempo and would make the reader refuse the track.
        if (track.bpmOverride.has_value())
            object->setProperty ("bpmOverride", *track.bpmOverride);

        // The analysis members are added to the same object last, which keeps them behind the
        // track's own members.
        trackAnalysisToJson (*object, track);
        return juce::var (object.release());
    }

    bool readMetadataFile (const juce::var& document, std::vector<Track>& tracks, juce::StringArray& groupNames,
                           juce::String& error, const Operation& operation)
    {
        // Both outputs are emptied first so that nothing from an earlier read is mixed in. Later
        // failures in the track loop clear the tracks, but groupNames may keep the names read so
        // far.
        groupNames.clear();
        tracks.clear();

        if (operation.cancelled())
            return false;

        auto refuse = [&error] (const juce::String& message)
        {
            error = message;
            return false;
        };

        if (document.getDynamicObject() == nullptr)
            return refuse ("Solvaran DJ metadata must contain a JSON object.");

        if (readKeyPropertyFromJson (document, "format") != metadataFormat)
            return refuse ("This is not a Solvaran DJ metadata library file.");

        // A missing version is refused as well; the fallback of 0 can't pass for version 1.
        if (! hasJsonValue (document, "version") || readIntPropertyFromJson (document, "version", 0) != 1)
            return refuse ("This Solvaran DJ metadata library version is not supported.");

        const auto* groups = document["groups"].getArray();

        if (groups == nullptr)
            return refuse ("Solvaran DJ metadata must contain a groups array.");

        // This set is filled by the group array and then by the tracks, which is how a group named
        // in both places is listed once.
        CaseInsensitiveNames names;

        for (const auto& entry : *groups)
        {
            const auto name = entry.toString().trim();

            // In the array a repeated name is an error. In the track loop below, the same failed
            // add is the normal case of a group already known.
            if (name.isEmpty() || isReservedGroupName (name) || ! names.add (name))
                return refuse ("Solvaran DJ metadata contains an invalid or duplicate library group.");

            groupNames.add (name);
        }

        const auto* entries = document["tracks"].getArray();

        if (entries == nullptr)
            return refuse ("Solvaran DJ metadata must contain a tracks array.");

        const auto count = entries->size();
        tracks.reserve ((size_t) count);
        operation.report (0, count);

        for (int i = 0; i < count; ++i)
        {
            // Cancel is polled per track, and the tracks read so far are dropped so that a partial
            // list does not reach the importer.
            if (operation.cancelled())
            {
                tracks.clear();
                return false;
            }

            Track track;

            if (! metadataTrackFromJson (entries->getReference (i), i, track, error))
            {
                tracks.clear();
                return false;
            }

            // With the array ["House"] and tracks in "House", "Techno" and "Techno", groupNames
            // ends as House, Techno. A named group has no id yet; importMetadata fills it in once
            // the groups exist in the library.
            if (track.group.isEmpty())
                track.groupId = ungroupedGroupKey;
            else if (names.add (track.group))
                groupNames.add (track.group);

            tracks.push_back (std::move (track));
            operation.report (i + 1, count);
        }

        // Catches a cancel that came during the last track, or with an empty array, where the loop
        // does not poll at all.
        if (operation.cancelled())
        {
            tracks.clear();
            return false;
        }

        return true;
    }

    bool metadataTrackFromJson (const juce::var& object, int trackIndex, Track& track, juce::String& error)
    {
        const auto prefix = "Solvaran DJ metadata track " + juce::String (trackIndex + 1);

        auto refuse = [&] (const char* problem)
        {
            error = prefix + problem;
            return false;
        };

        if (object.getDynamicObject() == nullptr)
            return refuse (" must contain a JSON object.");

        // The id is trimmed, but the path below is taken as it stands, because blanks can be part
        // of a file name.
        track.portableId = readKeyPropertyFromJson (object, "portableId").trim();
        if (track.portableId.isEmpty())
            return refuse (" has no portable identifier.");

        track.path = readKeyPropertyFromJson (object, "path");
        if (track.path.isEmpty())
            return refuse (" has no file path.");

        // Tracks are keyed by path: a collection reference or a relative path would become a
        // track that names no local file.
        if (track.path.startsWith (collectionReferencePrefix) || ! track.path.startsWithChar ('/'))
            return refuse (" has a file path that is not an absolute local path.");

        track.fileName = readKeyPropertyFromJson (object, "fileName");
        track.parentPath = readKeyPropertyFromJson (object, "parentPath");
        track.extension = readKeyPropertyFromJson (object, "extension");
        track.group = readKeyPropertyFromJson (object, "group").trim();

        // The read below falls back to 0, which is a valid rating, so without this test a missing
        // field would pass as a rating of 0.
        if (! object.getDynamicObject()->hasProperty ("personalRating"))
            return refuse (" has no personal rating field.");

        const auto rating = readIntPropertyFromJson (object, "personalRating", 0);
        if (rating < 0 || rating > highestRating)
            return refuse (" contains an invalid personal rating.");

        track.personalRating = rating;

        // Location fields missing from the file are derived from the path: "/Music/Set/One.WAV"
        // gives "One.WAV", "/Music/Set" and ".wav". Values that are present are kept as read.
        const juce::File file (track.path);
        if (track.fileName.isEmpty())
            track.fileName = file.getFileName();
        if (track.parentPath.isEmpty())
            track.parentPath = file.getParentDirectory().getFullPathName();
        if (track.extension.isEmpty())
            track.extension = file.getFileExtension().toLowerCase();

        track.fileSize = readInt64PropertyFromJson (object, "fileSize");
        track.modifiedTimeMs = readInt64PropertyFromJson (object, "modifiedTimeMs");
        // The raw text is kept next to the normalised hash because an empty result has two
        // meanings: no hash was given, which is accepted, or the text was malformed, which is
        // refused below.
        const auto hashText = readKeyPropertyFromJson (object, "contentHash").trim();
        track.contentHash = normaliseContentHash (hashText);
        track.scannedTimeMs = readInt64PropertyFromJson (object, "scannedTimeMs");
        track.status = readKeyPropertyFromJson (object, "status");
        track.error = readKeyPropertyFromJson (object, "error");

        if (hashText.isNotEmpty() && track.contentHash.isEmpty())
            return refuse (" contains an invalid content hash.");

        if (hasJsonValue (object, "bpmOverride"))
        {
            const auto value = object["bpmOverride"];
            const auto bpm = isJsonNumber (value) ? (double) value : 0.0;

            // The range is written as a negated "inside" test so that NaN, for which both
            // comparisons are false, is refused too. A correction also needs a content hash, so
            // the hash has to be read before this point.
            if (! isJsonNumber (value) || ! (bpm >= lowestBpmOverride && bpm <= highestBpmOverride) || track.contentHash.isEmpty())
                return refuse (" contains an invalid manual BPM correction.");

            track.bpmOverride = bpm;
        }

        juce::String detail;
        if (! TrackIdentity::fromJson (track.identity, object["identity"], detail))
        {
            error = prefix + " contains invalid identity metadata: " + detail;
            return false;
        }

        // The analysis is read last and decides the outcome. On false the track may be partly
        // filled, and readMetadataFile discards it.
        return trackAnalysisFromJson (object, trackIndex, track, error);
    }
}
