/*
 * Supplies the planner with its track list, progress reports and the classification of a
 * transition between two tracks. Classification runs from strongest to weakest evidence: a saved
 * Gem pair, then an approval stored in the slot, then two locked neighbours, and otherwise a
 * normal transition. The methods only read the request.
 */
#include "model/mix/SolvaranMixPlannerRequest.h"

#include "model/text/SolvaranLibraryPaths.h"

namespace SolvaranMixPlanner
{
    Request::Request (LibrarySnapshot snapshot) : library (std::move (snapshot)) {}

    const std::vector<SolvaranLibrary::Track>& Request::tracks() const
    {
        // A static list lets the null case return a reference that stays valid after the call.
        static const std::vector<SolvaranLibrary::Track> none;
        return library != nullptr ? *library : none;
    }

    void Request::reportProgress (const Request& request, double fraction)
    {
        if (request.onProgress)
            request.onProgress (juce::jlimit (0.0, 1.0, fraction));
    }

    TransitionKindRecord Request::transitionKind (int position, const juce::String& outgoingPath,
                                                  const juce::String& incomingPath) const
    {
        // Position 0 has no predecessor to form a transition with. With three slots, only
        // positions 1 and 2 go on.
        if (position <= 0 || position >= (int) slots.size())
            return {};

        const auto& slot = slots[(size_t) position];

        // An approval counts only while the slot still holds the incoming track and its stored
        // predecessor matches the outgoing one, so replacing either track voids it. Locks aren't
        // needed.
        if (slot.approval != SlotApproval::none && slot.approvedIncomingPath.isNotEmpty()
            && isSamePathKey (slot.path, incomingPath) && isSamePathKey (slot.approvedIncomingPath, outgoingPath))
        {
            if (slot.approval == SlotApproval::guidedHarmony)
                return { TransitionKind::guidedHarmony, 0, true };

            if (slot.approval == SlotApproval::savedGem)
                return { TransitionKind::savedGem, 0, true };
        }

        if (isLockedPairAt (position, outgoingPath, incomingPath))
            return { TransitionKind::lockedPair, 0, true };

        return {};
    }

    bool Request::isLockedPairAt (int position, const juce::String& outgoingPath, const juce::String& incomingPath) const
    {
        if (position <= 0 || position >= (int) slots.size())
            return false;

        // The range check above keeps position - 1 at 0 or more.
        const auto& previous = slots[(size_t) position - 1];
        const auto& slot = slots[(size_t) position];
        return previous.locked && slot.locked && isSamePathKey (previous.path, outgoingPath) && isSamePathKey (slot.path, incomingPath);
    }

    TransitionKindRecord Request::savedGemCount (int position, const juce::String& outgoingPath,
                                                 const juce::String& incomingPath) const
    {
        // Gems are matched before any position check, so a pair counts even at position 0. The
        // first match in list order supplies the rank, and a rank of -2 becomes 0.
        for (const auto& gem : savedGems)
            if (isSamePathPair ({ gem.sourcePath, gem.destinationPath }, outgoingPath, incomingPath))
                return { TransitionKind::savedGem, juce::jmax (0, gem.rank), true };

        return transitionKind (position, outgoingPath, incomingPath);
    }
}
