/*
 * Builders that turn short literal specs into the library snapshot and slots a planner Request
 * takes, plus a compact form for reading a Result back. A spec becomes a track through makeTrack,
 * and makeLibrary gathers the tracks in spec order, so a track's index equals its spec's position.
 */
#pragma once

#include "mix/planner/SolvaranMixPlanner.h"

#include <memory>
#include <vector>

/** Small libraries for planner tests: tracks named by path with their keys and tempo. */
namespace plannerFixtures
{
    struct TrackSpec
    {
        const char* path;
        const char* startKey;
        const char* endKey;     // empty: the same as the start key
        double bpm;
        int rating = 0;
    };

    inline SolvaranLibrary::Track makeTrack (const TrackSpec& spec)
    {
        SolvaranLibrary::Track track;
        track.path = spec.path;
        track.fileName = juce::File (spec.path).getFileName();
        track.status = "ok";
        track.startKey = spec.startKey;
        track.key = spec.startKey;
        track.endKey = juce::String (spec.endKey).isNotEmpty() ? juce::String (spec.endKey) : juce::String (spec.startKey);
        track.bpm = spec.bpm;
        track.personalRating = spec.rating;
        // Both accuracies are fixed so that they never decide between two fixture tracks. Expected
        // scores depend on them: the 0.85 in the guided ranking test equals the mean of 80 and 90
        // percent.
        track.keyAccuracyPercent = 80;
        track.bpmAccuracyPercent = 90;
        return track;
    }

    // Duplicate paths are kept as given, which lets a test list one track twice.
    inline SolvaranMixPlanner::LibrarySnapshot makeLibrary (const std::vector<TrackSpec>& specs)
    {
        auto tracks = std::make_shared<std::vector<SolvaranLibrary::Track>>();
        for (const auto& spec : specs)
            tracks->push_back (makeTrack (spec));

        return tracks;
    }

    inline SolvaranMixPlanner::Slot lockedSlot (const char* path, bool intro = false, bool closer = false)
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = path;
        slot.locked = true;
        slot.intro = intro;
        slot.closer = closer;
        return slot;
    }

    inline juce::String pathsOf (const SolvaranMixPlanner::Result& result)
    {
        juce::StringArray paths;
        for (const auto& slot : result.slots)
            paths.add (juce::File (slot.path).getFileNameWithoutExtension());

        return paths.joinIntoString (",");
    }
}
