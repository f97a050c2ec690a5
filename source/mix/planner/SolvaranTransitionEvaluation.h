#pragma once

#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/mix/SolvaranMixDocument.h"
#include "model/mix/SolvaranMixPlannerRequest.h"

/*
    Judging one directed transition (outgoing key and tempo followed by incoming key and tempo)
    under a planning strategy: whether the transition profile accepts it within the tempo policy,
    how strong it is, and a short explanation. Pure functions; any thread.
*/

struct TransitionEvaluation
{
    juce::String relationRuleId;
    juce::String relationRuleName;
    juce::String explanation;
    SolvaranMixPlanner::TransitionKind kind = SolvaranMixPlanner::TransitionKind::normal;
    BpmStrategy bpmStrategy = BpmStrategy::roundedMatch;
    double chromaDetailBits = 0.0;
    double strength = 0.0;
    std::int32_t ruleIndex = -1;
    std::int32_t gemRank = 0;
    std::int32_t pitchShiftSemitones = 0;
    bool compatible = false;
    bool special = false;
    bool chromaDetailValid = false;
};

/** How much better than chance (in bits) the two key distributions land on pairs the rule
    accepts; -1 without evidence, 0 when not better. */
double chromaDetailBits (const std::array<double, 72>& outgoing, const std::array<double, 72>& incoming,
                         const SolvaranTransitionProfile::RelationRule& rule);

/** The core pair evaluation. Keys must be valid planning keys; tempos are fitted to the Mix BPM;
    the profile's owning rule decides unless the kind is special. */
TransitionEvaluation evaluateKeyTransition (Kv7Key outgoing, Kv7Key incoming,
                                           const KeyDistributionPair& outgoingDistributions,
                                           const KeyDistributionPair& incomingDistributions,
                                           const SolvaranMixPlanner::Strategy& strategy,
                                           double outgoingBpm, double incomingBpm, double mixBpm,
                                           SolvaranMixPlanner::TransitionKind kind,
                                           const SolvaranMixPlanner::TransitionKindRecord& record, bool withTexts);

/** Whether the planner's alternatives may use the pair from `from` to `to` at a position: the
    saved-Gem and slot kinds of the request, the keys of the settings' key matching scope, both
    tracks' effective tempos and the Mix BPM. */
bool acceptsTransition (const SolvaranMixPlanner::Request& request, const SolvaranMixDocument::Settings& settings,
                        double mixBpm, int position, const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to);
