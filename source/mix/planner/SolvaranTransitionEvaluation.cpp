#include "mix/planner/SolvaranTransitionEvaluation.h"

#include "analysis/key/SolvaranTrackKeys.h"

#include <cmath>

namespace
{
    using SolvaranMixPlanner::TransitionKind;

    bool isValidPlanningKey (Kv7Key key)
    {
        return key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5;
    }

    /** The shortest form with up to six significant digits: "128", "127.5". */
    juce::String bpmNumber (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }

    juce::String tempoText (const SolvaranMixPlanner::Strategy& strategy, const SolvaranMixPlanner::BpmFit& incoming,
                            double mixBpm)
    {
        const auto relationship = bpmRelationshipName (incoming.comparisonMultiplier);
        const auto suffix = relationship.isNotEmpty() ? " equivalent, " + relationship : juce::String();

        switch (strategy.bpmStrategy)
        {
            case BpmStrategy::none:
                return "BPM ignored";
            case BpmStrategy::roundedMatch:
                return bpmNumber (incoming.effectiveBpm) + " BPM" + suffix;
            case BpmStrategy::pitchShift:
            {
                const auto shift = incoming.pitchShiftSemitones;

                if (shift != 0)
                    return (shift > 0 ? "+" : "") + juce::String (shift) + " st to " + bpmNumber (incoming.effectiveBpm)
                         + " BPM" + suffix;

                return bpmNumber (incoming.effectiveBpm) + " BPM" + suffix + ", native";
            }
            case BpmStrategy::keylock:
            {
                const auto rounded = std::isfinite (mixBpm) && mixBpm > 0.0 ? (juce::int64) std::round (mixBpm) : 0;
                return juce::String (rounded) + " BPM" + suffix + ", keylock";
            }
            default:
                return {};
        }
    }
}

double chromaDetailBits (const std::array<double, 72>& outgoing, const std::array<double, 72>& incoming,
                         const SolvaranTransitionProfile::RelationRule& rule)
{
    double a = 0.0, b = 0.0;
    for (size_t i = 0; i < 72; ++i)
    {
        a += outgoing[i];
        b += incoming[i];
    }

    if (a <= 0.0 || b <= 0.0)
        return -1.0;

    double mass = 0.0;
    for (auto pair : rule.acceptedPairs)
        mass += outgoing[(size_t) pair / 72] * incoming[(size_t) pair % 72];

    mass /= a * b;

    if (mass <= 0.0)
        return 0.0;

    const auto share = (double) rule.acceptedPairs.size() / SolvaranTransitionProfile::pairCount;

    if (share <= 0.0)
        return 0.0;

    return std::max (0.0, std::log2 (mass / share));
}

TransitionEvaluation evaluateKeyTransition (Kv7Key outgoing, Kv7Key incoming,
                                           const KeyDistributionPair& outgoingDistributions,
                                           const KeyDistributionPair& incomingDistributions,
                                           const SolvaranMixPlanner::Strategy& strategy,
                                           double outgoingBpm, double incomingBpm, double mixBpm,
                                           TransitionKind kind, const SolvaranMixPlanner::TransitionKindRecord& record,
                                           bool withTexts)
{
    TransitionEvaluation evaluation;
    evaluation.kind = kind;
    evaluation.bpmStrategy = strategy.bpmStrategy;
    evaluation.special = record.special;
    evaluation.gemRank = record.special && record.kind == TransitionKind::savedGem ? juce::jmax (0, record.gemRank) : 0;

    const auto ignoresTempo = strategy.bpmStrategy == BpmStrategy::none;

    if (! isValidPlanningKey (outgoing) || ! isValidPlanningKey (incoming)
        || (! ignoresTempo && (! (outgoingBpm > 0.0) || ! (incomingBpm > 0.0))))
        return evaluation;

    const auto fitOut = admitTrackBpm (strategy, outgoingBpm, mixBpm);
    const auto fitIn = admitTrackBpm (strategy, incomingBpm, mixBpm);

    if (! fitOut.fitted || ! fitIn.fitted
        || (! ignoresTempo && ! withinBpmAllowance (strategy.maximumBpmDifference, fitOut.effectiveBpm, fitIn.effectiveBpm)))
    {
        if (withTexts)
            evaluation.explanation = describeBpmAllowanceFailure (strategy, outgoingBpm, incomingBpm, mixBpm);

        return evaluation;
    }

    const auto shiftedOut = transposeKey (outgoing, fitOut.pitchShiftSemitones);
    const auto shiftedIn = transposeKey (incoming, fitIn.pitchShiftSemitones);
    const auto distributionsOut = transposeKeyDistributions (outgoingDistributions, fitOut.pitchShiftSemitones);
    const auto distributionsIn = transposeKeyDistributions (incomingDistributions, fitIn.pitchShiftSemitones);

    const auto& profile = strategy.transitionProfile;
    const auto rule = profile.ruleForPair (shiftedOut.root, shiftedOut.mode, shiftedIn.root, shiftedIn.mode);
    const auto rank = profile.enabledRank (rule);

    if (kind == TransitionKind::lockedPair && rule >= 0)
    {
        evaluation.kind = TransitionKind::normal;
        evaluation.special = false;
    }
    else if (rule < 0 && kind == TransitionKind::normal)
    {
        return evaluation;
    }

    if (rule >= 0)
    {
        evaluation.ruleIndex = rule;
        evaluation.relationRuleId = profile.rules[(size_t) rule].id;
        evaluation.relationRuleName = profile.rules[(size_t) rule].name;
    }

    evaluation.pitchShiftSemitones = strategy.bpmStrategy == BpmStrategy::pitchShift ? fitIn.pitchShiftSemitones : 0;

    const auto n = countEnabledRules (profile);
    evaluation.compatible = true;

    switch (evaluation.kind)
    {
        case TransitionKind::normal:        evaluation.strength = (n - rank) * 100.0; break;
        case TransitionKind::lockedPair:    evaluation.strength = 0.0; break;
        case TransitionKind::guidedHarmony: evaluation.strength = (n + 1) * 100.0 + (rule >= 0 ? (n - rank) * 20.0 : 0.0); break;
        case TransitionKind::savedGem:      evaluation.strength = (n + 1) * 100.0 + 40.0 + 20.0 * evaluation.gemRank; break;
    }

    if (strategy.bpmStrategy == BpmStrategy::pitchShift)
        evaluation.strength += 20.0 - std::min (10.0 * std::abs (fitIn.semitones), 20.0);
    else if (strategy.bpmStrategy == BpmStrategy::roundedMatch || strategy.bpmStrategy == BpmStrategy::keylock)
        evaluation.strength += 20.0;

    if (withTexts)
    {
        juce::String head;
        const auto ruleName = rule >= 0 ? " | " + evaluation.relationRuleName : juce::String();

        switch (evaluation.kind)
        {
            case TransitionKind::normal:        head = evaluation.relationRuleName; break;
            case TransitionKind::lockedPair:    head = juce::String::fromUTF8 ("Outside profile \xc2\xb7 kept because locked"); break;
            case TransitionKind::guidedHarmony: head = "Rev Azodev" + ruleName; break;
            case TransitionKind::savedGem:
                head = "Saved gem" + (evaluation.gemRank >= 1 ? " " + juce::String (evaluation.gemRank) : juce::String()) + ruleName;
                break;
        }

        evaluation.explanation = head + " | " + tempoText (strategy, fitIn, mixBpm);
    }

    if (strategy.useChromaDetailRanking && rule >= 0 && distributionsOut.valid && distributionsIn.valid)
    {
        const auto bits = chromaDetailBits (distributionsOut.second, distributionsIn.first, profile.rules[(size_t) rule]);
        evaluation.chromaDetailBits = bits;
        evaluation.chromaDetailValid = bits >= 0.0;

        if (bits >= 0.0)
            evaluation.strength += 30.0 * juce::jlimit (0.0, 1.0, 4.0 * bits);
    }

    return evaluation;
}

bool acceptsTransition (const SolvaranMixPlanner::Request& request, const SolvaranMixDocument::Settings& settings,
                        double mixBpm, int position, const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to)
{
    const auto answer = request.savedGemCount (position, from.referenceKey(), to.referenceKey());
    const auto kind = answer.special ? answer.kind : TransitionKind::normal;
    const auto scope = (int) settings.strategy.keyMatchingScope;

    const auto evaluation = evaluateKeyTransition (scopeEndKey (from, scope), scopeStartKey (to, scope), {}, {},
                                                   settings.strategy, from.effectiveBpm(), to.effectiveBpm(), mixBpm,
                                                   kind, answer, false);
    return evaluation.compatible;
}
