/*
 * Decides whether key evidence is complete enough to use, checking names, versions and scope model
 * first and then the length of each list against the octave count.
 */
#include "model/records/SolvaranKeyAnalysis.h"

namespace
{
    bool hasCompleteScope (const SolvaranKeyAnalysis::Scope& scope, size_t valueCount)
    {
        return scope.analyzedSeconds > 0.0 && scope.octaveNoteValues.size() == valueCount;
    }
}

bool SolvaranKeyAnalysis::hasCompleteEvidence (const SolvaranKeyAnalysis& record)
{
    if (record.algorithm.isEmpty() || record.featureExtractor.isEmpty())
        return false;
    if (record.algorithmVersion != 1 || record.version != 1 || record.scopeModel != scopeModelHalves)
        return false;
    if (record.octaveCount <= 0)
        return false;

    // Five octaves need 60 values. The check above keeps a negative count from becoming a huge
    // size here, and casting first avoids signed overflow.
    const auto valueCount = (size_t) record.octaveCount * 12;
    if (record.binFrequencies.size() != valueCount)
        return false;
    if (! hasCompleteScope (record.firstHalf, valueCount) || ! hasCompleteScope (record.secondHalf, valueCount))
        return false;

    for (auto& segment : record.temporalSegments)
        if (! hasCompleteScope (segment, valueCount))
            return false;

    return true;
}
