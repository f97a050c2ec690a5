#pragma once

#include <zov_common/zov_common.h>

#include "model/records/SolvaranKeyAnalysis.h"
#include "model/records/WeightedLevelAnalysis.h"
#include "model/keys/KeyProfile.h"
#include "model/keys/KeyResult.h"
#include "model/keys/Kv7Key.h"
#include "model/keys/TrackIdentity.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace SolvaranLibrary
{
    /** A Finder-style tag of a file: a name and a colour 0..7 (0 = uncoloured). */
    struct FinderTag
    {
        juce::String name;
        std::int32_t colour = 0;

        /** "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange" for 1..7; empty otherwise. */
        static juce::String colourName (int colour);
    };

    /**
        A stored text a listing kept without reading it: its bytes as stored (not yet checked as
        UTF-8), in a block of memory the listing's rows share. Each text keeps its block alive.
        Copies share the block; a move leaves the source empty.
    */
    class DeferredText
    {
    public:
        DeferredText() = default;
        DeferredText (std::shared_ptr<const char> owner, const char* bytes, size_t size) noexcept;
        DeferredText (const DeferredText&) = default;
        DeferredText& operator= (const DeferredText&) = default;
        DeferredText (DeferredText&& other) noexcept;
        DeferredText& operator= (DeferredText&& other) noexcept;

        bool isEmpty() const noexcept      { return size == 0; }
        bool isNotEmpty() const noexcept   { return size != 0; }

        /** The text as PluginSQLiteStatement::columnText reads the same bytes. */
        juce::String toString() const;

        /** The stored bytes, unchecked. */
        std::string_view bytesView() const noexcept  { return { bytes, size }; }

    private:
        std::shared_ptr<const char> owner;
        const char* bytes = nullptr;
        size_t size = 0;
    };

    /** The orders of a listing, as the command line's sort option numbers them. */
    enum class SortKey : std::int32_t
    {
        name = 0,
        location = 1,
        key = 2,
        keycode = 3,
        bpm = 4,
        rating = 5,
        duration = 6,
        scanned = 7
    };

    /** The group key that selects local tracks without a group (and collection tracks without one
        after the collection's prefix). */
    constexpr const char* ungroupedGroupKey = "__ungrouped__";

    /**
        One library track as every subsystem sees it. A plain value that owns all its members (no
        back references, no locks); listings hand out immutable vectors of tracks that any thread
        may read. Copies are deep, except that the key evidence's lists of numbers are shared until
        a copy changes its own (SolvaranSharedDoubles); a move hands over texts, lists and vectors
        and leaves the source with its numbers and with empty texts and containers.

        Missing values are sentinels: empty texts, -1 for root values and accuracies, 0 for tempos
        and sizes, an absent tempo override.
    */
    struct Track
    {
        /** Kept beside the tracks of a snapshot (one value per track), never inside the record. */
        enum class Availability : std::int32_t { unknown = 0, available = 1, unavailable = 2 };

        juce::String portableId;
        juce::String path;
        juce::String fileName;
        juce::String parentPath;
        juce::String extension;
        juce::String groupId;
        juce::String group;
        juce::String collectionId;
        juce::String collectionName;
        juce::String collectionTrackId;
        juce::String contentHash;
        juce::StringArray pathAliases;
        std::vector<FinderTag> finderTags;
        std::int32_t personalRating = 0;
        juce::int64 fileSize = 0;
        juce::int64 modifiedTimeMs = 0;
        juce::int64 scannedTimeMs = 0;
        juce::String status;
        juce::String error;
        double sampleRate = 0.0;
        std::int32_t numChannels = 0;
        juce::int64 lengthInSamples = 0;
        double durationSeconds = 0.0;
        TrackIdentity identity;

        // The whole-track key of the listing's key context, then the two halves' texts.
        juce::String key;
        juce::String keycode;
        juce::String keyRoot;
        juce::String keyMode;
        std::int32_t keyRootValue = -1;
        std::int32_t keyAccuracyPercent = -1;
        juce::String startKey;
        juce::String startKeycode;
        juce::String endKey;
        juce::String endKeycode;
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile activeKeyProfile {};             // always normalised

        std::vector<KeyProfileResult> keyProfiles;  // every stored row, ordered by profile id
        SolvaranKeyAnalysis keyAnalysis;   // the detector's SolvaranDetector::KeyAnalysis
        WeightedLevelAnalysis levelAnalysis;
        double bpm = 0.0;
        std::int32_t bpmAccuracyPercent = -1;
        std::optional<double> bpmOverride;          // 40..300 when present

        // The stored JSON of the identity, key evidence and level analysis of a listing that left
        // reading them to when the row is shown or played (resolveDeferredTrackFields); empty once
        // read, and in every other listing. The key fields then still hold the stored keys and
        // keyModel the model they are yet to be brought in line with.
        DeferredText deferredIdentityJson;
        DeferredText deferredKeyEvidenceJson;
        DeferredText deferredLevelJson;

        /** Some stored JSON of the row is still to be read. */
        bool hasDeferredFields() const noexcept
        {
            return deferredIdentityJson.isNotEmpty() || deferredKeyEvidenceJson.isNotEmpty() || deferredLevelJson.isNotEmpty();
        }

        /** The tempo override when present, else the detected tempo. */
        double effectiveBpm() const noexcept { return bpmOverride.has_value() ? *bpmOverride : bpm; }

        bool hasBpmOverride() const noexcept { return bpmOverride.has_value(); }

        /** `key` or `startKey` is set. */
        bool hasKey() const noexcept { return key.isNotEmpty() || startKey.isNotEmpty(); }

        /** Both collection id and collection track id are set. */
        bool isSharedCollectionTrack() const noexcept
        {
            return collectionId.isNotEmpty() && collectionTrackId.isNotEmpty();
        }

        /** How Mixes, ratings and Gems refer to the track: for a shared-collection track
            "sdjcollection:1:<length of collection id>:<collection id><collection track id>",
            otherwise its path. */
        juce::String referenceKey() const;

        /** The path keys of the reference key and of the given reference are the same text. */
        bool matchesReference (const juce::String& reference) const;

        /** An empty list passes every track. A local track passes on its group id (or
            "__ungrouped__" without one); a shared-collection track on "sdj-shared-collection:<id>"
            or "sdj-shared-group:<id>:<group id or __ungrouped__>". Exact text. */
        bool matchesGroupFilter (const juce::StringArray& groupKeys) const;

        /** Empty for a shared-collection track or an empty path; else `parentPath`, or the parent
            folder of `path` when that is empty. */
        juce::String folderPath() const;

        /** An empty folder passes every track; otherwise the file lies strictly inside the folder at
            any depth (a folder is not inside itself). Shared-collection tracks are in no folder. */
        bool isInFolder (const juce::String& folder) const;

        /** An empty list passes every track; otherwise isInFolder of any entry. */
        bool isInAnyFolder (const juce::StringArray& folders) const;

        /** Can be planned into a Mix: a key, no error, a tempo when one is required, and not known
            to be unavailable unless it is a shared-collection track. */
        bool isEligible (Availability availability, bool requireBpm) const;

        /** The start key (with its keycode and a middle dot when asked) and, when the end differs,
            an arrow and the end key; "-" without any key. */
        juce::String keyText (bool withKeycode) const;

        /** What the listing's status column says; empty when there is nothing to report. */
        juce::String statusText (Availability availability) const;

        /** "Shared collection: <name>[ / <group>]" for a shared-collection track, else the path. */
        juce::String sourceLabel() const;

        /** The strict weak order of listings (use with a stable sort). Unkeyed and unrated tracks
            go last in both directions; ties fall to the file name, then the reference key, which
            the direction never reverses. */
        bool sortsBefore (const Track& other, SortKey sortKey, bool descending) const;
    };
}

namespace SolvaranLibrary
{
    /** Trimmed and lower-cased when it is then 64 hexadecimal digits; otherwise empty. */
    juce::String normaliseContentHash (const juce::String& text);

    /** The file name without folder (either slash) and without its last extension; a name whose
        only dot is its first character gives the empty text. */
    juce::String fileBaseNameOf (const juce::String& path);

    /** "m:ss" below an hour, "h:mm:ss" from an hour on, after rounding to whole seconds (halves
        away from zero); the fallback for a result of 0 or less. */
    juce::String formatDuration (double seconds, const juce::String& fallback);

    /** Rank of a mode name, case ignored: major/ionian 0, minor/dorian 1, phrygian 2, lydian 3,
        mixolydian 4, aeolian 5, locrian 6, anything else 7. */
    int modeSortIndex (const juce::String& modeName);
}

/** Copies a profile's results into the track's key fields; the active profile becomes the
    normalised profile. */
void setTrackKeyProfileResult (SolvaranLibrary::Track& track, const KeyProfileResult& result);

/** The reverse: the track's key fields as a profile result (halves with key and keycode only,
    conditional percentages -1). */
KeyProfileResult activeProfileKeyResult (const SolvaranLibrary::Track& track);
