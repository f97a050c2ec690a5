/*
 * Settles which key a library track counts as having, stepping from the most specific stored text
 * back to broader ones, or deciding it again from stored evidence under the zovModal model.
 */
#include "analysis/key/SolvaranTrackKeys.h"

#include "analysis/key/SolvaranKeyModels.h"

namespace
{
    Kv7Key storedWholeTrackKey (const SolvaranLibrary::Track& track)
    {
        // A root without a mode name is not enough to build a key, so such a track goes through
        // its key text instead.
        if (track.keyRootValue >= 0 && track.keyMode.isNotEmpty())
            return { track.keyRootValue, parseModeName (track.keyMode) };

        return parseKeyText (track.key);
    }
}

Kv7Key effectiveTrackKey (const SolvaranLibrary::Track& track)
{
    if (track.keyModel != KeyModel::zovModal)
        return storedWholeTrackKey (track);

    if (! SolvaranDetector::KeyAnalysis::hasCompleteEvidence (track.keyAnalysis))
        return {};

    const auto chroma = wholeTrackEvidence (track.keyAnalysis, track.activeKeyProfile);
    double sum = 0.0;
    for (auto v : chroma)
        sum += v;

    // Written this way round so that a NaN sum yields no key, just as an all-zero chroma does.
    if (! (sum > 0.0))
        return {};

    ChromaSegment segment;
    buildModeTemplates (segment);
    segment.add (chroma, 1.0);
    segment.flushIfPending();
    return decideKey (segment, true).startKey;
}

Kv7Key scopeStartKey (const SolvaranLibrary::Track& track, int scope)
{
    if (scope == 0)
        return track.startKey.isNotEmpty() ? parseKeyText (track.startKey) : storedWholeTrackKey (track);

    if (scope == 1)
        return effectiveTrackKey (track);

    return {};
}

Kv7Key scopeEndKey (const SolvaranLibrary::Track& track, int scope)
{
    if (scope == 0)
        return track.endKey.isNotEmpty() ? parseKeyText (track.endKey) : scopeStartKey (track, 0);

    if (scope == 1)
        return effectiveTrackKey (track);

    return {};
}
