#pragma once

#include <zov_common/zov_common.h>

#include "model/records/SolvaranKeyAnalysis.h"
#include "model/records/WeightedLevelAnalysis.h"
#include "model/keys/KeyProfile.h"
#include "model/keys/KeyResult.h"
#include "model/keys/Kv7Key.h"
#include "model/keys/TrackIdentity.h"

#include <optional>
#include <vector>

namespace SolvaranMixPlanner
{
    struct Strategy;
}

namespace SolvaranLibrary
{
    /** A Finder-style tag of a file: a name and a colour 0..7 (0 = uncoloured). */
    struct FinderTag
    {
        juce::String name;
        std::int32_t colour = 0;
    };

    /**
        One library track as every subsystem sees it. A plain value that owns all its members (no
        back references, no locks); listings hand out immutable vectors of tracks that any thread
        may read. Copies are deep; a move hands over texts, lists and vectors and leaves the source
        with its numbers and with empty texts and containers.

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

        /** The tempo override when present, else the detected tempo. */
        double effectiveBpm() const noexcept { return bpmOverride.has_value() ? *bpmOverride : bpm; }

        /** Both collection id and collection track id are set. */
        bool isSharedCollectionTrack() const noexcept
        {
            return collectionId.isNotEmpty() && collectionTrackId.isNotEmpty();
        }

        /** How Mixes, ratings and Gems refer to the track: for a shared-collection track
            "sdjcollection:1:<length of collection id>:<collection id><collection track id>",
            otherwise its path. */
        juce::String referenceKey() const;

        /** Both planning keys, transposed by the shift, are allowed by the strategy's roots and modes. */
        bool matchesKeyFilter (const SolvaranMixPlanner::Strategy& strategy, int semitoneShift) const;

        /** The effective tempo is admitted at the Mix BPM, and both planning keys, transposed by the
            shift the admission applies, are allowed. */
        bool admitsAtMixBpm (const SolvaranMixPlanner::Strategy& strategy, double mixBpm) const;
    };
}

/** Copies a profile's results into the track's key fields; the active profile becomes the
    normalised profile. */
void setTrackKeyProfileResult (SolvaranLibrary::Track& track, const KeyProfileResult& result);

/** The reverse: the track's key fields as a profile result (halves with key and keycode only,
    conditional percentages -1). */
KeyProfileResult activeProfileKeyResult (const SolvaranLibrary::Track& track);
