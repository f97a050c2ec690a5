#pragma once

#include <zov_common/zov_common.h>

#include "model/mix/SolvaranTransitionProfile.h"
#include "model/keys/KeyProfile.h"
#include "model/keys/Kv7Key.h"
#include "model/mix/SolvaranMixOptions.h"

#include <cstdint>
#include <optional>

/**
    The authored record of a directed transition into a tracklist position, kept apart from the
    Mix's current settings. A plain value.
*/
struct TransitionProvenance
{
    juce::String summary;
    juce::String relationRuleId;
    juce::String relationRuleName;
    juce::String transitionProfileName;
    juce::String destinationPath;
    KeyProfile keyProfile {};
    Kv7Key outgoingKey {};
    Kv7Key incomingKey {};
    KeyModel keyModel = KeyModel::benchmarkGuidedModal;
    TransitionOrigin origin = TransitionOrigin::generated;
    KeyMatchingScope keyMatchingScope = KeyMatchingScope::splitTrack;
    BpmStrategy bpmStrategy = BpmStrategy::roundedMatch;
    double targetBpm = 0.0;
    std::optional<double> sourceEffectiveBpm;
    std::optional<double> destinationEffectiveBpm;
    double sourceBpmComparisonMultiplier = 1.0;
    double destinationBpmComparisonMultiplier = 1.0;
    std::int32_t sourcePitchShiftSemitones = 0;
    std::int32_t destinationPitchShiftSemitones = 0;
    std::int32_t gemRank = 0;
};

/** Texts, keys, model, origin, scope, strategy and numbers equal; key profiles within 0.001 dB SPL. */
bool operator== (const TransitionProvenance& a, const TransitionProvenance& b);
inline bool operator!= (const TransitionProvenance& a, const TransitionProvenance& b) { return ! (a == b); }

namespace SolvaranMixPlanner
{
    /** The planning block shared by the Mix settings and the planner request. */
    struct Strategy
    {
        SolvaranTransitionProfile transitionProfile = SolvaranTransitionProfile::generalPurpose();
        std::uint16_t allowedRoots = 4095;  // bit r: root r counted from A may be used
        std::uint8_t allowedModes = 63;     // bit m: mode m (0 ionian .. 5 phrygian); locrian has no bit
        KeyMatchingScope keyMatchingScope = KeyMatchingScope::splitTrack;
        BpmStrategy bpmStrategy = BpmStrategy::roundedMatch;
        std::int32_t pitchShiftMaximumSemitones = 1;
        double pitchShiftToleranceCents = 5.0;
        std::int32_t maximumBpmAdjustment = 0;
        std::int32_t maximumBpmDifference = 0;
        bool includeHalfDoubleTime = false;
        bool useChromaDetailRanking = true;
    };

    /** Every field equal; the profiles by their rule lists. */
    bool operator== (const Strategy& a, const Strategy& b);
    inline bool operator!= (const Strategy& a, const Strategy& b) { return ! (a == b); }

    /** One position of a Mix's tracklist. */
    struct Slot
    {
        juce::String path;                  // track path or shared-collection reference; empty = open
        bool locked = false;
        bool intro = false;
        bool closer = false;
        juce::String approvedIncomingPath;
        SlotApproval approval = SlotApproval::none;
        std::optional<TransitionProvenance> transitionProvenance;
        juce::StringArray excludedPaths;
    };
}

/** Same number of positions and, position by position, equal fields and provenances. */
bool mixSlotsEqual (const std::vector<SolvaranMixPlanner::Slot>& a, const std::vector<SolvaranMixPlanner::Slot>& b);
