#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/database/SolvaranWriteBatch.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <vector>

/**
    Manual BPM corrections, stored by audio content hash so that one correction applies to every
    copy of the same audio and stops applying when the content changes. Stateless; one connection
    and one write transaction per call (or the caller's), on the caller's thread.
*/
namespace SolvaranLibrary
{
    /** A correction of one audio content; a BPM of 0 resets (deletes) it. */
    struct BpmCorrection
    {
        juce::String contentHash;   // normalised before use
        double bpm = 0.0;
    };

    constexpr double minimumBpmCorrection = 40.0;
    constexpr double maximumBpmCorrection = 300.0;

    /** All or nothing: an invalid hash, a BPM outside 40..300 (other than 0), two different BPMs for
        one content, a failure or a cancel leaves every stored correction as it was. `count` = the
        number of entries. */
    MutationResult setBpmOverrides (const juce::File& databaseFile, const std::vector<BpmCorrection>& corrections,
                                    const Operation& operation = {});

    /** The same into a target, which may be a caller's open write transaction (a refusal then
        leaves the rollback to the caller). */
    MutationResult setBpmOverrides (const WriteTarget& target, const std::vector<BpmCorrection>& corrections,
                                    const Operation& operation);

    /** The paths of the tracks whose audio content one of the corrections names (the tracks the
        corrections apply to), as the tracks table holds them; nothing, with the error, when the
        library cannot be read. */
    juce::StringArray pathsOfCorrectedTracks (const juce::File& databaseFile, const std::vector<BpmCorrection>& corrections,
                                              juce::String& error);

    /** A batch of one. */
    MutationResult setBpmOverride (const juce::File& databaseFile, const juce::String& contentHash, double bpm);

    /** The batch of the tracks that have a content hash: each its override, or 0 (reset) without one. */
    MutationResult writeBpmOverridesOf (const juce::File& databaseFile, const std::vector<Track>& tracks,
                                        const Operation& operation = {});
    MutationResult writeBpmOverridesOf (const WriteTarget& target, const std::vector<Track>& tracks,
                                        const Operation& operation);
}
