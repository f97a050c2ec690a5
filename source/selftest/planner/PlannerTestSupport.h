#pragma once

#include "selftest/SolvaranTest.h"
#include "mix/planner/SolvaranRevAzodev.h"
#include "model/mix/SolvaranTransitionPreset.h"
#include "analysis/detect/SolvaranDetector.h"

#include <set>

/** Small pieces the transition and planner tests share. */
namespace plannerSelfTest
{
    /** A library snapshot holding copies of the tracks, in order. */
    inline SolvaranMixPlanner::LibrarySnapshot libraryOf (const std::vector<SolvaranLibrary::Track>& tracks)
    {
        return std::make_shared<const std::vector<SolvaranLibrary::Track>> (tracks);
    }

    /** An authorisation of a special transition kind. */
    inline SolvaranMixPlanner::TransitionKindRecord authorised (SolvaranMixPlanner::TransitionKind kind, int gemRank = 0)
    {
        return { kind, gemRank, true };
    }

    inline Kv7Key keyOf (const juce::String& text) { return parseTrackKeyText (text); }

    /** The seventh-chord guide of a key, matching that key only. */
    inline KeyChord exactGuide (const juce::String& keyText)
    {
        return KeyChord::forKey (keyOf (keyText));
    }

    inline bool holdsPath (const SolvaranMixPlanner::Result& result, int slot, const SolvaranLibrary::Track& track)
    {
        return slot >= 0 && slot < (int) result.slots.size() && result.slots[(size_t) slot].path == track.path;
    }
}
