#pragma once

#include <zov_common/zov_common.h>

#include "model/records/SolvaranSharedDoubles.h"

#include <cstdint>
#include <vector>

/**
    The key evidence of a track: per-bin energy of its two halves (and optional time segments),
    from which a key can be decided again under any profile without the audio. Stored as the JSON
    record "zov-solvaran-key-analysis" (writer and reader in analysis/key/KeyEvidence.h).

    The detector names this record SolvaranDetector::KeyAnalysis; it lives here because library
    tracks hold it. A plain value: copy it freely, share it between threads only read-only. Its
    lists of numbers are shared between copies (SolvaranSharedDoubles), so a copy costs little
    however much evidence it carries.
*/
struct SolvaranKeyAnalysis
{
    /** The evidence of one stretch of the track: one value per analysis bin, in the order of
        binFrequencies, and the audio duration the values cover. */
    struct Scope
    {
        SolvaranSharedDoubles octaveNoteValues;
        double analyzedSeconds = 0.0;
    };

    juce::String algorithm;
    juce::String featureExtractor;
    juce::String scopeModel;
    std::int32_t algorithmVersion = 0;
    std::int32_t version = 0;
    std::int32_t octaveCount = 0;
    SolvaranSharedDoubles binFrequencies;
    Scope firstHalf;
    Scope secondHalf;
    std::vector<Scope> temporalSegments;

    /** The scope model every complete record carries. */
    static constexpr const char* scopeModelHalves = "kv7-first-second-half";

    /** The test every consumer applies before using evidence. */
    static bool hasCompleteEvidence (const SolvaranKeyAnalysis& record);
};
