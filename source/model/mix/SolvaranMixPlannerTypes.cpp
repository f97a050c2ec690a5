/*
 * Field-by-field equality for the planner's value types. The slot comparison walks two tracklists
 * in step and reaches the provenance comparison through the optional each slot holds, while the
 * strategy comparison stands apart from both. Each function names its fields by hand, so a field
 * added to one of these structs has no effect on equality until it is added here too.
 */
#include "model/mix/SolvaranMixPlannerTypes.h"

bool operator== (const TransitionProvenance& a, const TransitionProvenance& b)
{
    // Apart from the key profile, numbers are compared exactly. An unset effective BPM equals
    // another unset one but never a stored 0.0.
    return a.summary == b.summary && a.relationRuleId == b.relationRuleId && a.relationRuleName == b.relationRuleName
        && a.transitionProfileName == b.transitionProfileName && a.destinationPath == b.destinationPath
        && keyProfilesEqual (a.keyProfile, b.keyProfile) && a.outgoingKey == b.outgoingKey
        && a.incomingKey == b.incomingKey && a.keyModel == b.keyModel && a.origin == b.origin
        && a.keyMatchingScope == b.keyMatchingScope && a.bpmStrategy == b.bpmStrategy && a.targetBpm == b.targetBpm
        && a.sourceEffectiveBpm == b.sourceEffectiveBpm && a.destinationEffectiveBpm == b.destinationEffectiveBpm
        && a.sourceBpmComparisonMultiplier == b.sourceBpmComparisonMultiplier
        && a.destinationBpmComparisonMultiplier == b.destinationBpmComparisonMultiplier
        && a.sourcePitchShiftSemitones == b.sourcePitchShiftSemitones
        && a.destinationPitchShiftSemitones == b.destinationPitchShiftSemitones && a.gemRank == b.gemRank;
}

bool mixSlotsEqual (const std::vector<SolvaranMixPlanner::Slot>& a, const std::vector<SolvaranMixPlanner::Slot>& b)
{
    // Must come first, because the loop indexes b with positions taken from a.
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];

        // Two empty provenances are equal, an empty and a filled one differ. The order of
        // excludedPaths counts.
        if (x.path != y.path || x.locked != y.locked || x.intro != y.intro || x.closer != y.closer
            || x.approvedIncomingPath != y.approvedIncomingPath || x.approval != y.approval
            || x.transitionProvenance != y.transitionProvenance || x.excludedPaths != y.excludedPaths)
            return false;
    }

    return true;
}

bool SolvaranMixPlanner::operator== (const Strategy& a, const Strategy& b)
{
    // Tolerances of 5.0 and 4.999 cents make two strategies differ.
    return profilesEqual (a.transitionProfile.rules, b.transitionProfile.rules) && a.allowedRoots == b.allowedRoots
        && a.allowedModes == b.allowedModes && a.keyMatchingScope == b.keyMatchingScope && a.bpmStrategy == b.bpmStrategy
        && a.pitchShiftMaximumSemitones == b.pitchShiftMaximumSemitones
        && a.pitchShiftToleranceCents == b.pitchShiftToleranceCents && a.maximumBpmAdjustment == b.maximumBpmAdjustment
        && a.maximumBpmDifference == b.maximumBpmDifference && a.includeHalfDoubleTime == b.includeHalfDoubleTime
        && a.useChromaDetailRanking == b.useChromaDetailRanking;
}
