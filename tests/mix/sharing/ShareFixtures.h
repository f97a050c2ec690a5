/*
 * Builds in-memory tracks and a Mix that refers to them by path, as input for share snapshots.
 * Short specs become full tracks, and adding one extends the track list, the path-key index and
 * the Mix's slots together. The build step passes all three to the snapshot builder, so they must
 * stay in step.
 */
#pragma once

#include "library/exchange/ExchangeFixtures.h"
#include "mix/sharing/SolvaranMixShare.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <map>
#include <vector>

/** A small Library and Mix for the sharing tests: tracks named by path, with tags and keys. */
namespace shareFixtures
{
    struct TrackSpec
    {
        const char* path;
        const char* artist;
        const char* title;
        const char* startKey;
        const char* endKey;
        double bpm;
    };

    inline WeightedLevelAnalysis levelAt (double distributionLevelDb, double integratedLufs)
    {
        /* Only the integrated loudness is replaced; the rest of the analysis stays as the shared
           helper made it. */
        auto level = solvaran::test::makeLevelAnalysis (distributionLevelDb);
        level.integratedLufs = integratedLufs;
        return level;
    }

    inline SolvaranLibrary::Track makeTrack (const TrackSpec& spec)
    {
        SolvaranLibrary::Track track;
        track.path = spec.path;
        track.fileName = juce::File (spec.path).getFileName();
        track.status = "ok";
        track.identity.artist = spec.artist;
        track.identity.title = spec.title;
        track.startKey = spec.startKey;
        track.key = spec.startKey;
        track.endKey = spec.endKey;
        track.bpm = spec.bpm;
        track.durationSeconds = 300.0;
        track.levelAnalysis = levelAt (-10.0, -9.0);
        return track;
    }

    /** A listing, its path-key index and a Mix whose slots name every track in order. */
    struct Library
    {
        std::vector<SolvaranLibrary::Track> tracks;
        std::map<juce::String, int> index;
        SolvaranMixDocument mix;

        explicit Library (const std::vector<TrackSpec>& specs)
        {
            mix.name = "Friday Warm-up";
            for (const auto& spec : specs)
                add (makeTrack (spec));
        }

        void add (SolvaranLibrary::Track track)
        {
            /* Must run before the push_back below, while the size still equals the new track's
               position: 0 for the first, 2 for the third. A repeated path would redirect its key
               to the later track. */
            index[SolvaranLibrary::pathKey (track.path)] = (int) tracks.size();
            SolvaranMixPlanner::Slot slot;
            slot.path = track.path;
            mix.slots.push_back (slot);
            /* Moved last, because the index and the slot both read track.path above. */
            tracks.push_back (std::move (track));
        }

        SolvaranMixShare::BuildResult build (const std::vector<SolvaranLibrary::SavedGem>& gems = {}) const
        {
            return SolvaranMixShare::buildSnapshot (mix, tracks, index, gems);
        }
    };

    inline std::vector<TrackSpec> threeTracks()
    {
        /* The third track has blank tags and keys and a bpm of 0.0, which covers tracks without
           metadata. */
        return {
            { "/music/one.flac", "Ayla", "First Light", "C ionian", "C ionian", 124.0 },
            { "/music/two.flac", "Brann", "Second Wind", "G ionian", "Am aeolian", 124.4 },
            { "/music/three.flac", "", "", "", "", 0.0 },
        };
    }
}
