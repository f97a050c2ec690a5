#pragma once

#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/mix/SolvaranMixDocument.h"
#include "model/mix/SolvaranMixPlannerRequest.h"

/*
    Judging one directed transition (outgoing key and tempo followed by incoming key and tempo)
    under a planning strategy: whether the transition profile accepts it within the tempo policy,
    how strong it is, and a short explanation. Pure functions; any thread.
*/

/** How much better than chance (in bits) the two key distributions land on pairs the rule
    accepts; -1 without evidence, 0 when not better. */
double chromaDetailBits (const std::array<double, 72>& outgoing, const std::array<double, 72>& incoming,
                         const SolvaranTransitionProfile::RelationRule& rule);

/** chromaDetailBits() with each distribution's bins already summed in bin order (distributionSum()). */
double chromaDetailBits (const std::array<double, 72>& outgoing, const std::array<double, 72>& incoming,
                         const SolvaranTransitionProfile::RelationRule& rule, double outgoingSum, double incomingSum);

/** The bins of a distribution added in their order, as chromaDetailBits() adds them. */
double distributionSum (const std::array<double, 72>& distribution);

/** What the route search needs of one pair: whether it is accepted and how strong it is, with
    the owning rule's index but no texts. The search judges tens of millions of pairs on several
    threads; texts (even shared ones, whose reference counts every thread would touch) would cost
    more than the judgement itself. */
struct KeyTransitionVerdict
{
    SolvaranMixPlanner::TransitionKind kind = SolvaranMixPlanner::TransitionKind::normal;
    double chromaDetailBits = 0.0;
    double strength = 0.0;
    std::int32_t ruleIndex = -1;
    std::int32_t gemRank = 0;
    std::int32_t pitchShiftSemitones = 0;
    bool compatible = false;
    bool special = false;
    bool chromaDetailValid = false;
    bool tempoRefused = false;      // the tempos do not fit the Mix BPM or each other
};

/** The verdict on one directed transition with its texts: the owning rule's id and name and a
    short explanation. */
struct TransitionEvaluation : KeyTransitionVerdict
{
    juce::String relationRuleId;
    juce::String relationRuleName;
    juce::String explanation;
    BpmStrategy bpmStrategy = BpmStrategy::roundedMatch;
};

/** The core pair evaluation without texts. Keys must be valid planning keys; tempos are fitted to
    the Mix BPM; the profile's owning rule decides unless the kind is special. */
KeyTransitionVerdict judgeKeyTransition (Kv7Key outgoing, Kv7Key incoming,
                                         const KeyDistributionPair& outgoingDistributions,
                                         const KeyDistributionPair& incomingDistributions,
                                         const SolvaranMixPlanner::Strategy& strategy,
                                         double outgoingBpm, double incomingBpm, double mixBpm,
                                         SolvaranMixPlanner::TransitionKind kind,
                                         const SolvaranMixPlanner::TransitionKindRecord& record);

/** The most the chroma detail adds to a transition's strength. */
constexpr double maximumChromaDetailStrength = 30.0;

/**
    judgeKeyTransition() in two steps, for a search that drops most pairs on their strength alone:
    the draft holds the verdict with everything but the chroma detail, which adds at most
    maximumChromaDetailStrength and only when `detailApplies`; addChromaDetail() then completes
    the verdict exactly as judgeKeyTransition() makes it. The tempo fits come in already made
    (admitTrackBpm() of each track at the Mix BPM), since a search pairs each track at one Mix
    BPM with thousands of others.
*/
struct KeyTransitionDraft
{
    KeyTransitionVerdict verdict;
    bool detailApplies = false;
    std::int32_t outgoingShift = 0;
    std::int32_t incomingShift = 0;
};

KeyTransitionDraft draftKeyTransition (Kv7Key outgoing, Kv7Key incoming, bool outgoingDistributionsValid,
                                       bool incomingDistributionsValid, const SolvaranMixPlanner::Strategy& strategy,
                                       double outgoingBpm, double incomingBpm, const SolvaranMixPlanner::BpmFit& outgoingFit,
                                       const SolvaranMixPlanner::BpmFit& incomingFit, SolvaranMixPlanner::TransitionKind kind,
                                       const SolvaranMixPlanner::TransitionKindRecord& record);

/** Adds the chroma detail to a draft whose detail applies; the distributions are the tracks' own,
    before any shift. The sums, when given, are distributionSum() of the outgoing track's second
    half and of the incoming track's first half; they stand for a half that is not shifted. */
void addChromaDetail (KeyTransitionDraft& draft, const KeyDistributionPair& outgoingDistributions,
                      const KeyDistributionPair& incomingDistributions, const SolvaranMixPlanner::Strategy& strategy,
                      const double* outgoingSecondSum = nullptr, const double* incomingFirstSum = nullptr);

/** judgeKeyTransition() with the owning rule's id and name, and with texts the explanation. */
TransitionEvaluation evaluateKeyTransition (Kv7Key outgoing, Kv7Key incoming,
                                           const KeyDistributionPair& outgoingDistributions,
                                           const KeyDistributionPair& incomingDistributions,
                                           const SolvaranMixPlanner::Strategy& strategy,
                                           double outgoingBpm, double incomingBpm, double mixBpm,
                                           SolvaranMixPlanner::TransitionKind kind,
                                           const SolvaranMixPlanner::TransitionKindRecord& record, bool withTexts);

/** The verdicts on a position's incoming transition: as authored and under the current rules,
    with the stored provenance compared against the current settings. */
struct TransitionExplanation
{
    TransitionEvaluation incoming;
    TransitionEvaluation current;
    juce::String summary;
    juce::String details;
    bool fromProvenance = false;
    bool changedSinceAuthored = false;
};

/** A track's two key distributions under the key matching scope (split-track: first and second
    half; whole-track: the whole track twice); not valid without complete key evidence. */
KeyDistributionPair trackKeyDistributions (const SolvaranLibrary::Track& track, KeyMatchingScope scope);

/** The pair of tracks: all four keys, transposed by each track's tempo fit, must be allowed; the
    keys of the strategy's scope meet; texts are always built. */
TransitionEvaluation evaluateTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                         const SolvaranMixPlanner::Strategy& strategy, SolvaranMixPlanner::TransitionKind kind,
                                         const SolvaranMixPlanner::TransitionKindRecord& record, double mixBpm);

TransitionEvaluation evaluateSavedGemTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                                 const SolvaranMixPlanner::Strategy& strategy, bool isSavedGem, double mixBpm);
TransitionEvaluation evaluateGuidedTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                               const SolvaranMixPlanner::Strategy& strategy, double mixBpm);
TransitionEvaluation evaluateLockedTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                               const SolvaranMixPlanner::Strategy& strategy, double mixBpm);

/** The kind from the incoming slot's approval of exactly this predecessor, or two locked slots. */
TransitionEvaluation evaluateSlotTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                             const SolvaranMixPlanner::Slot& outgoingSlot, const SolvaranMixPlanner::Slot& incomingSlot,
                                             const SolvaranMixPlanner::Strategy& strategy, double mixBpm, bool forceSavedGem);

/** The authored record of the transition outgoing -> incoming under the settings. */
TransitionProvenance buildTransitionProvenance (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                                const SolvaranMixDocument::Settings& settings, const juce::String& profileLabel,
                                                TransitionOrigin origin, double mixBpm, const TransitionEvaluation& evaluation,
                                                int gemRank);

/** The summary and detail lines of a position's incoming transition. */
TransitionExplanation describeIncomingTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                                  const SolvaranMixPlanner::Slot& outgoingSlot, const SolvaranMixPlanner::Slot& incomingSlot,
                                                  const SolvaranMixDocument::Settings& settings, double mixBpm,
                                                  const juce::String& profileLabel, bool forceSavedGem);

/** Whether the planner's alternatives may use the pair from `from` to `to` at a position: the
    saved-Gem and slot kinds of the request, the keys of the settings' key matching scope, both
    tracks' effective tempos and the Mix BPM. */
bool acceptsTransition (const SolvaranMixPlanner::Request& request, const SolvaranMixDocument::Settings& settings,
                        double mixBpm, int position, const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to);
