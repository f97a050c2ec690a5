#pragma once

#include "model/mix/SolvaranMixDocument.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <functional>
#include <map>
#include <vector>

/**
    The public description of a Mix: the share snapshot, its JSON and content hash, the copy-ready
    tracklist and the share file ".sdjshare".

    A snapshot is a plain value without file paths, library ids or private planner state. It is
    built on the caller's thread (the message thread for the share page and the Mix editor) and
    copied into publication calls that run on other threads. Every function here is a pure function
    of its arguments except exportFile(), which writes the files it is given, and missingTrackOf()
    (with buildSnapshot() for a slot the listing lacks), which looks whether one file is there and
    may ask the caller whether its Library holds the track; none keeps state.
*/
namespace SolvaranMixShare
{
    /** The address of the product's public page: the link of an unpublished Mix's tracklist. */
    constexpr const char* productPageUrl = "https://www.zovsoftware.com/sdj/";

    constexpr int titleLimit = 120;
    constexpr int bylineLimit = 80;
    constexpr int trackArtistLimit = 160;
    constexpr int trackTitleLimit = 240;
    constexpr int incomingTransitionLimit = 500;
    constexpr int strategyLabelLimit = 120;
    constexpr int recordingUrlLimit = 2048;
    constexpr double trackGainReferenceLufs = -14.0;

    constexpr const char* fileFormat = "zov-solvaran-dj-share";
    constexpr int fileVersion = 1;

    /** One published track. Keys use the Kv7Key numbering and carry modes 0..5 only; -1, -1 is no key. */
    struct TrackRow
    {
        juce::String artist;
        juce::String title;
        juce::String key;
        juce::String incomingTransition;
        int startKey[2] { -1, -1 };     // root, mode
        int endKey[2] { -1, -1 };
        double gainDb = 0.0;
        bool hasGain = false;
        double bpm = 0.0;
        double durationSeconds = 0.0;
        std::int32_t position = 0;
        std::int32_t pitchShiftSemitones = 0;
        bool intro = false;
        bool closer = false;
    };

    struct Snapshot
    {
        juce::String title;
        juce::String byline;
        juce::String recordingUrl;
        juce::String productUrl = productPageUrl;
        juce::String tracklistText;
        juce::String transitionProfile;
        juce::String keyMatching;
        juce::String keyChange;
        juce::String bpm;
        juce::String keyProfile;
        juce::String summary;
        double mixBpm = 0.0;
        bool hasMixBpm = false;
        double mixBusGainDb = 0.0;
        bool hasMixBusGain = false;
        double targetLufs = -14.0;
        std::vector<TrackRow> tracks;
    };

    /** Why the Library listing lacks a slot's track, as the advice to the user tells it apart. */
    enum class MissingTrack
    {
        fileNotFound,   ///< the Library holds the track, but its audio file cannot be found (a drive or folder not attached)
        notInLibrary    ///< the Library no longer holds the track (whatever its file), or holds no ready track of a file that is there
    };

    /** Whether the Library holds a track under a path; asked only of a slot the listing lacks. */
    using LibraryHolds = std::function<bool (const juce::String& path)>;

    /** Which case a slot's track the listing lacks is in: fileNotFound when the slot names a local
        file that is not there (one look at that path) and the Library holds its track (asked only
        then); notInLibrary otherwise. Without `libraryHolds` no track counts as held. */
    MissingTrack missingTrackOf (const juce::String& slotPath, const LibraryHolds& libraryHolds);

    /** What the user is told of a slot (from 0) the listing lacks, ending with `beforeWhat` (as
        "before sharing this Mix"): reconnect a file that cannot be found; add again, or remove
        from the Mix, a track the Library no longer holds. */
    juce::String missingTrackText (int slot, MissingTrack missing, const juce::String& beforeWhat);

    /** The same advice as a line under the slot's file name on the share page. */
    juce::String missingTrackDetail (MissingTrack missing);

    /** A snapshot and why it could not be built; the snapshot is usable only with an empty error. */
    struct BuildResult
    {
        Snapshot snapshot;
        juce::String error;
        /** The slot (from 0) that stopped the build because the listing lacks its track; -1 when
            none did. */
        int unavailableSlot = -1;
        /** Why the listing lacks that slot's track. */
        MissingTrack missingTrack = MissingTrack::notInLibrary;
    };

    /** The snapshot of the document (its sharing details are the ones published) over a Library
        listing, the path-key index of that listing and the saved Gems. Stops at the first slot
        that is not in the listing (told apart by missingTrackOf with `libraryHolds`), or at a
        refused recording address. */
    BuildResult buildSnapshot (const SolvaranMixDocument& document, const std::vector<SolvaranLibrary::Track>& tracks,
                               const std::map<juce::String, int>& indexByPathKey,
                               const std::vector<SolvaranLibrary::SavedGem>& savedGems,
                               const LibraryHolds& libraryHolds = {});

    /** The Mix tempo a snapshot states: the settings' target BPM, else the first track's BPM as a
        whole number, rounded by the BPM strategy; 0 when there is none. */
    double snapshotMixBpm (const SolvaranMixDocument::Settings& settings, double firstTrackBpm);

    /** The row's start and end keys and key text for the track under the strategy's key matching
        scope, shifted by the row's pitchShiftSemitones. */
    void setRowKeys (TrackRow& row, const SolvaranLibrary::Track& track, const SolvaranMixPlanner::Strategy& strategy);

    /** The share JSON: format, version, title, byline and recording (when set), strategy, tracks. */
    juce::var toJson (const Snapshot& snapshot);

    /** toJson() followed by "productUrl" and "tracklistText". */
    juce::var toFileJson (const Snapshot& snapshot);

    /** SHA-256 of the share JSON in the framework's multi-line rendering (15 decimal places), as 64
        lower-case hexadecimal digits. Stored documents keep these hashes, so the rendering must
        never change. */
    juce::String contentHash (const Snapshot& snapshot);

    /** Title, byline, the numbered rows and the closing label with the link (the product page when
        the link is empty); every line ends with a line feed. */
    juce::String tracklistText (const Snapshot& snapshot, const juce::String& link);

    /** "Artist - Title", the one that is present, or "Track <position>". */
    juce::String trackLine (const TrackRow& row);

    /** Writes the share file (".sdjshare" added to a path without extension) and, when asked, the
        tracklist beside it with ".txt". Returns an empty text or the first failure's message; the
        share file may already be written when the tracklist fails. */
    juce::String exportFile (const Snapshot& snapshot, const juce::File& path, bool withTracklist);

    struct MixBusGain
    {
        double meanLevelDb = -std::numeric_limits<double>::infinity();
        double gainDb = -std::numeric_limits<double>::infinity();
        int contributingTracks = 0;
        int trackCount = 0;
    };

    /** The gain that brings the Mix, each track already at its own gain to -14 LUFS, to the target:
        energy mean of (integrated loudness + track gain) over the pairs with finite values. */
    MixBusGain mixBusGain (const std::vector<std::pair<double, double>>& levelAndLoudness, int trackCount, double targetLufs);

    /** Trimmed, tabs and line breaks turned into blanks, cut to the first `maximumLength` characters. */
    juce::String toSingleLineText (const juce::String& text, int maximumLength);
}
