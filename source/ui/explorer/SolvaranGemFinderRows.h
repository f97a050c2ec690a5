#pragma once

#include "mix/planner/SolvaranRevAzodev.h"

#include <functional>

/**
    The Rev Azodev's candidate list without a display: the planner's guided search for the tracks
    that may follow one Mix slot, turned into the rows the panel lists (at most 200, with a flag
    for more). A pure function of the request apart from the availability question; message
    thread (the search is synchronous and bounded by its limit).
*/
namespace SolvaranGemFinder
{
    constexpr int shownCandidateLimit = 200;

    struct CandidateRow
    {
        Kv7Key key;
        juce::String reference;
        juce::String title;
        juce::String keyText;
        juce::String bpmText;
        juce::String durationText;
        int rating = 0;
        double selectedToneEnergy = 0.0;
        bool canAudition = false;
        bool matchesSelectedKey = false;
        /** Why the track cannot be auditioned (auditionProblem); empty when it can. */
        juce::String auditionProblem;
    };

    struct CandidateList
    {
        std::vector<CandidateRow> rows;
        bool more = false;
    };

    /** The tracks the request's rules accept after slot `sourceSlot` whose incoming key fits the
        guide, strongest first. An invalid slot gives an empty list. `isAvailable` answers whether
        a local track's audio can be played now. */
    CandidateList findCandidates (const SolvaranMixPlanner::Request& request, int sourceSlot, const KeyChord& guide, KeyModel keyModel,
                                  const std::function<bool (const juce::String& path)>& isAvailable);

    /** Why a Library track cannot be auditioned: it has no local audio (a shared track), or its
        file is unavailable (named, with its folder); empty when its audio can be played. */
    juce::String auditionProblem (const SolvaranLibrary::Track& track, bool fileAvailable);

    /** Why the Rev Azodev lists nothing for the guide: no unused track the Mix's rules accept after
        the source track has a key in the target. `exactKey` is the guide's key described under the
        Mix's key model, empty once the match was broadened to the highlighted notes. */
    juce::String emptyListReason (const juce::String& exactKey);

    /** "128.0 BPM", "No BPM", with " (half-time)" or " (double-time)" for a factor of 2 or 0.5. */
    juce::String bpmText (double bpm, double tempoFactor);

    /** "12 candidates", "1 candidate", "200+ candidates". */
    juce::String countText (const CandidateList& list);
}
