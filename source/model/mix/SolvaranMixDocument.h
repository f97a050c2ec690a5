#pragma once

#include "model/mix/SolvaranMixPlannerTypes.h"
#include "model/records/SolvaranPlaylistParseResult.h"

#include <map>
#include <optional>
#include <vector>

namespace SolvaranLibrary { struct Track; }

/**
    One Mix: name, target track count, planning settings, sharing details, Mix-wide exclusions,
    the playlist source pool and the ordered tracklist. A plain value that owns all its members;
    copies are deep, and a moved-from document is left with empty texts and containers.

    The tracklist invariants (roles only at the ends, incoming transitions only where they name the
    actual predecessor, display overrides only for tracks on the tracklist) are kept by
    normaliseSlots(), which the reader and every tracklist edit run. The readers stop at the first
    problem with one fixed message; the settings and sharing readers then leave their target
    untouched, the document reader leaves a partly filled document that no caller uses.
*/
struct SolvaranMixDocument
{
    /** The planning part of a document; a Mix settings preset stores one too. */
    struct Settings
    {
        KeyModel keyModel = KeyModel::benchmarkGuidedModal;
        KeyProfile keyProfile {};
        SolvaranMixPlanner::Strategy strategy;
        juce::String transitionPresetId = defaultTransitionPresetId();
        juce::String transitionPresetName = defaultTransitionPresetName();
        juce::StringArray groupIds;
        bool useSourcePlaylist = true;
        double targetLufs = -14.0;
        std::optional<double> targetBpm;
        KeyChangePolicy keyChangePolicy = KeyChangePolicy::preferStable;
        SearchMode searchMode = SearchMode::automatic;

        /** "factory/" + the id of the first factory transition preset, and that preset's name. */
        static juce::String defaultTransitionPresetId();
        static juce::String defaultTransitionPresetName();
    };

    struct TrackDisplayOverride
    {
        juce::String artist;
        juce::String title;
    };

    /** The association with the Mix web service. */
    struct Publication
    {
        juce::String id;
        juce::String url;
        juce::String serviceUrl;
        juce::String contentHash;
        juce::String pendingContentHash;
        bool pending = false;
    };

    struct Sharing
    {
        juce::String title;
        juce::String byline;
        juce::String recordingUrl;
        /** Keyed by the track's normalised reference; ordered by key. */
        std::map<juce::String, TrackDisplayOverride> trackDisplayOverrides;
        Publication publication;
    };

    struct LoadResult;

    static constexpr const char* fileFormat = "zov-solvaran-dj-mix";
    static constexpr int fileVersion = 1;

    juce::String name = "Untitled Mix";
    std::int32_t targetTrackCount = 10;
    Settings settings;
    Sharing sharing;
    juce::StringArray excludedPaths;
    juce::StringArray sourcePlaylistPaths;
    std::vector<SolvaranMixPlanner::Slot> slots;

    /** The longest Mix name kept, in characters: what the share page's one-line title shows. */
    static constexpr int maximumNameLength = 120;

    /** A Mix name as every list, status line and title shows it: one line (tabs and line breaks
        become blanks), trimmed, and cut to maximumNameLength characters. Every name a user types
        or a file brings in is stored through it; an empty name stays empty. */
    static juce::String oneLineName (const juce::String& name);

    //==============================================================================
    // Settings JSON

    static juce::var settingsToJson (const Settings& settings);
    /** settingsToJson() without "groupIds" and "useSourcePlaylist". */
    static juce::var settingsToPresetJson (const Settings& settings);
    /** Checks in a fixed order, the first failure wins; `settings` is replaced only on success. */
    static bool settingsFromJson (const juce::var& value, Settings& settings, juce::String& error);
    /** settingsFromJson() of a copy whose group filter is empty and playlist flag set. */
    static bool settingsFromPresetJson (const juce::var& value, Settings& settings, juce::String& error);

    //==============================================================================
    // Document JSON and files

    static juce::var toJson (const SolvaranMixDocument& document);
    static bool fromJson (const juce::var& value, SolvaranMixDocument& document, juce::String& error);

    /** Reads a versioned document text; `description` names the source in the messages. */
    static LoadResult load (const juce::String& text, const juce::String& description);

    /** Writes the document to the file; the caller names it (an empty file is not written). */
    static juce::String saveFile (const juce::File& file, const SolvaranMixDocument& document);

    /** Reads the document file the caller names, its full path naming it in the messages. A file
        that does not exist (the empty file among them) gives the default document and no error.
        The result's file is the file read. */
    static LoadResult loadFile (const juce::File& file);

    static juce::var slotToJson (const SolvaranMixPlanner::Slot& slot);
    static bool slotFromJson (const juce::var& value, SolvaranMixPlanner::Slot& slot, juce::String& error);
    /** Writes the slot's provenance with its approved path as "sourcePath". */
    static juce::var provenanceToJson (const SolvaranMixPlanner::Slot& slot);
    static bool provenanceFromJson (const juce::var& value, SolvaranMixPlanner::Slot& slot, juce::String& error);
    static juce::var sharingToJson (const Sharing& sharing);
    static bool sharingFromJson (const juce::var& value, Sharing& sharing, juce::String& error);
    static juce::var publicationToJson (const Publication& publication);
    static bool publicationFromJson (const juce::var& value, Publication& publication, juce::String& error);
    static juce::var overrideToJson (const juce::String& reference, const TrackDisplayOverride& displayOverride);
    static juce::var stringArrayToJson (const juce::StringArray& list);
    /** Strings in order, others skipped, exact repeats skipped; empty for a value that is no array. */
    static juce::StringArray stringArrayFromJson (const juce::var& value);
    static bool readEffectiveBpm (const juce::var& object, const char* key, std::optional<double>& bpm);
    static bool readComparisonMultiplier (const juce::var& object, const char* key, double& multiplier);

    /** Sets (artist or title not blank) or removes the override of the reference's path key. */
    static void setTrackDisplayOverride (Sharing& sharing, const juce::String& reference, TrackDisplayOverride displayOverride);
    /** The override stored for the reference's path key, or null. */
    static const TrackDisplayOverride* findTrackDisplayOverride (const Sharing& sharing, const juce::String& reference);

    //==============================================================================
    // Tracklist edits. Positions are 0-based; two references name the same track when their path
    // keys are equal. Every edit that changes the tracklist ends with normaliseSlots(). A failure
    // (a position outside the list, an empty reference, a self-pair, a track already used) gives
    // the failure result and leaves the document exactly as it was.

    /** Where a placed Gem landed; {-1, -1, 0} on failure. */
    struct GemPlacement
    {
        std::int32_t sourceIndex = -1;
        std::int32_t destinationIndex = -1;
        std::int32_t removedCount = 0;      // earlier occurrences of the two tracks taken out
    };

    /** Removes every position, every Mix-wide exclusion and every display override. */
    static void clearTracklist (SolvaranMixDocument& document);
    /** Puts the default settings back; false when they already were. */
    static bool resetSettings (SolvaranMixDocument& document);
    /** Places the saved Gem as a locked pair at the gap (with replace: as the whole tracklist);
        earlier occurrences of both tracks are taken out, the gap keeping its place between the
        same unrelated tracks. */
    static GemPlacement placeGemPair (SolvaranMixDocument& document, const juce::String& source,
                                      const juce::String& destination, int gap, bool replace);
    /** Inserts (or, with replaceNext, overwrites) the position after the anchor with the track,
        locked and approved from the anchor as guided-harmony; the anchor is locked. The new
        position, or -1. */
    static int insertGuidedTrack (SolvaranMixDocument& document, int anchor, const juce::String& reference, bool replaceNext);
    /** On: moves the position to the front as the locked Intro (returns 0). Off: clears the role
        (returns the position). -1 for a position outside the list. */
    static int setIntro (SolvaranMixDocument& document, int position, bool on);
    /** On: the position becomes the locked Closer and every later position is removed. Off:
        clears the role. The position, or -1. */
    static int setCloser (SolvaranMixDocument& document, int position, bool on);
    /** Removes the distinct positions inside the list; returns how many. Adds no exclusion. */
    static int removePositions (SolvaranMixDocument& document, const std::vector<int>& positions);
    /** Excludes the track Mix-wide and removes its occurrences; returns how many. */
    static int excludeTrack (SolvaranMixDocument& document, const juce::String& reference);
    /** Path keys of the Mix-wide, then the position-scoped exclusions, each once. */
    static juce::StringArray collectExcludedPaths (const SolvaranMixDocument& document);
    /** Whether any position has exclusions of its own. */
    static bool hasPositionExclusions (const SolvaranMixDocument& document);
    /** Whether the Mix excludes anything, Mix-wide or at a position. */
    static bool hasExclusions (const SolvaranMixDocument& document);
    /** Empties the Mix-wide and every position's exclusions, keeping the positions; returns how
        many entries were removed. */
    static int clearExclusions (SolvaranMixDocument& document);

    /** Rewrites every reference to a moved track (positions, approvals, provenances, exclusion
        lists, source-playlist paths, display overrides) to the track's current reference. The
        lookup maps the path key of an old location to the track's index in `tracks`. Returns the
        number of changes; normalises when there was any. */
    static int relinkMovedTracks (SolvaranMixDocument& document, const std::vector<SolvaranLibrary::Track>& tracks,
                                  const std::map<juce::String, int>& movedTracks);

    /** The document of a new Mix made from a playlist: its name, its paths as the playlist source
        pool and as open positions, a target of one track per path (1 to 999), and the settings
        with the playlist pool in place of the group filter. */
    static SolvaranMixDocument makeNew (const PlaylistParseResult& playlist, const Settings& settings);

    /** Roles only at the ends, incoming transitions only where they hold, overrides pruned. */
    static void normaliseSlots (SolvaranMixDocument& document);
    static void pruneDisplayOverrides (Sharing& sharing, const std::vector<SolvaranMixPlanner::Slot>& slots);
};

/** Neither key: true (result untouched); one of them: false; both: stored (root, mode) and true
    only for a root 0..11 and a mode 0..5. */
bool readOptionalKeyPair (const juce::var& object, const char* rootKey, const char* modeKey, int (&result)[2]);

bool operator== (const SolvaranMixDocument::Settings& a, const SolvaranMixDocument::Settings& b);
inline bool operator!= (const SolvaranMixDocument::Settings& a, const SolvaranMixDocument::Settings& b) { return ! (a == b); }
bool operator== (const SolvaranMixDocument& a, const SolvaranMixDocument& b);
inline bool operator!= (const SolvaranMixDocument& a, const SolvaranMixDocument& b) { return ! (a == b); }

/** What loading a document gives: the document (the defaults on failure) and an error text. */
struct SolvaranMixDocument::LoadResult
{
    juce::File file;        // the file the text came from; left empty by the document loader
    SolvaranMixDocument document;
    juce::String error;     // empty on success
};

bool operator== (const SolvaranMixDocument::TrackDisplayOverride& a, const SolvaranMixDocument::TrackDisplayOverride& b);
bool operator== (const SolvaranMixDocument::Publication& a, const SolvaranMixDocument::Publication& b);
bool operator== (const SolvaranMixDocument::Sharing& a, const SolvaranMixDocument::Sharing& b);
inline bool operator!= (const SolvaranMixDocument::Publication& a, const SolvaranMixDocument::Publication& b) { return ! (a == b); }
inline bool operator!= (const SolvaranMixDocument::Sharing& a, const SolvaranMixDocument::Sharing& b) { return ! (a == b); }
