#pragma once

#include "model/mix/SolvaranMixPlannerTypes.h"

#include <map>
#include <optional>
#include <vector>

/**
    One Mix: name, target track count, planning settings, sharing details, Mix-wide exclusions,
    the playlist source pool and the ordered tracklist. A plain value that owns all its members;
    copies are deep, and a moved-from document is left with empty texts and containers.

    The records hold no invariants of their own: the document reader and the planner's request
    validation check ranges and ids.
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

    juce::String name = "Untitled Mix";
    std::int32_t targetTrackCount = 10;
    Settings settings;
    Sharing sharing;
    juce::StringArray excludedPaths;
    juce::StringArray sourcePlaylistPaths;
    std::vector<SolvaranMixPlanner::Slot> slots;
};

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
