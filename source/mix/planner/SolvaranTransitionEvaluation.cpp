/*
 * Judges whether one track may follow another, how strong that step is, and how to word it for
 * display. The tempo fits of both tracks come first, because their semitone shifts move the keys
 * before the rule lookup. A draft settles compatibility and the base strength, chroma detail may
 * then add to the strength, and the texts are built last from the finished verdict. The wrappers
 * for saved gems, guided, locked and slot transitions differ only in the kind and record they pass
 * down the same path. A provenance record keeps the settings and values a transition was made
 * under, and the description compares it with the current ones.
 */
#include "mix/planner/SolvaranTransitionEvaluation.h"

#include "analysis/key/KeyScoring.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "analysis/key/SolvaranTrackKeys.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <cmath>
#include <optional>

namespace
{
    using SolvaranMixPlanner::TransitionKind;

    // Twelve roots times six modes give 72 keys, as many as a distribution has bins. A key outside
    // these ranges ends the draft before any transposing or rule lookup.
    bool isValidPlanningKey (Kv7Key key)
    {
        return key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5;
    }

    /** The shortest form with up to six significant digits: "128", "127.5". */
    juce::String bpmNumber (double value)
    {
        // "%g" yields at most 13 characters for a finite double, such as "-1.79769e+308", so the
        // buffer has ample room.
        char text[32];
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }

    // The last part of an explanation. Apart from the Mix BPM shown under keylock, it describes
    // the incoming track's fit only; the outgoing track's tempo is not mentioned.
    juce::String tempoText (const SolvaranMixPlanner::Strategy& strategy, const SolvaranMixPlanner::BpmFit& incoming,
                            double mixBpm)
    {
        const auto relationship = bpmRelationshipName (incoming.comparisonMultiplier);
        // An empty relationship name means that no multiplier needs mentioning, so the suffix
        // vanishes and "128 BPM" stands alone.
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

                // A negative number brings its own minus sign, so only the plus is added: 2 gives
                // "+2 st to 128 BPM", -1 gives "-1 st to 128 BPM".
                if (shift != 0)
                    return (shift > 0 ? "+" : "") + juce::String (shift) + " st to " + bpmNumber (incoming.effectiveBpm)
                         + " BPM" + suffix;

                return bpmNumber (incoming.effectiveBpm) + " BPM" + suffix + ", native";
            }
            case BpmStrategy::keylock:
            {
                // Keylock shows the Mix BPM as a whole number, so 127.5 reads "128 BPM". The guard
                // comes first because converting NaN or infinity to an integer is undefined; such
                // values show as 0.
                const auto rounded = std::isfinite (mixBpm) && mixBpm > 0.0 ? (juce::int64) std::round (mixBpm) : 0;
                return juce::String (rounded) + " BPM" + suffix + ", keylock";
            }
            default:
                return {};
        }
    }
}

// The total weight of a distribution, by which chromaDetailBits normalises. The bins need not add
// up to 1.
double distributionSum (const std::array<double, 72>& distribution)
{
    double sum = 0.0;
    for (auto bin : distribution)
        sum += bin;

    return sum;
}

// For callers without ready sums; both are computed here on each call.
double chromaDetailBits (const std::array<double, 72>& outgoing, const std::array<double, 72>& incoming,
                         const SolvaranTransitionProfile::RelationRule& rule)
{
    return chromaDetailBits (outgoing, incoming, rule, distributionSum (outgoing), distributionSum (incoming));
}

// Measures how much more weight the two distributions put on the rule's accepted key pairs than an
// even spread would. The result is in bits: 0 means no better than even, and -1 means that there
// was nothing to measure. The arguments a and b must be the sums of outgoing and incoming, in that
// order.
double chromaDetailBits (const std::array<double, 72>& outgoing, const std::array<double, 72>& incoming,
                         const SolvaranTransitionProfile::RelationRule& rule, double a, double b)
{
    // A distribution without weight cannot be normalised. The -1 keeps this case apart from a real
    // score of 0, and addChromaDetail marks it as not valid.
    if (a <= 0.0 || b <= 0.0)
        return -1.0;

    double mass = 0.0;
    // A pair packs both bins into one number, outgoing * 72 + incoming: 150 is outgoing bin 2 and
    // incoming bin 6. It must lie in 0 to 5183, or the outgoing index leaves the array.
    for (auto pair : rule.acceptedPairs)
        mass += outgoing[(size_t) pair / 72] * incoming[(size_t) pair % 72];

    // Dividing by both sums gives the same result as scaling each distribution to a total of 1
    // first.
    mass /= a * b;

    if (mass <= 0.0)
        return 0.0;

    // The part of all key pairs that the rule accepts, which is the weight an even spread would
    // give it. A broad rule therefore needs more mass for the same score.
    const auto share = (double) rule.acceptedPairs.size() / SolvaranTransitionProfile::pairCount;

    if (share <= 0.0)
        return 0.0;

    // A mass of 0.2 against a share of 0.1 is a ratio of 2, so 1 bit. A mass of 0.05 would give -1
    // bit and is raised to 0, which keeps negative results free for the unmeasurable case.
    return std::max (0.0, std::log2 (mass / share));
}

// Settles everything that does not need the distributions themselves, only whether they are valid.
// Each early return leaves compatible unset. The fits must have been made from the same strategy
// and the BPMs passed beside them; the BPMs serve only to refuse missing tempos.
KeyTransitionDraft draftKeyTransition (Kv7Key outgoing, Kv7Key incoming, bool outgoingDistributionsValid,
                                       bool incomingDistributionsValid, const SolvaranMixPlanner::Strategy& strategy,
                                       double outgoingBpm, double incomingBpm, const SolvaranMixPlanner::BpmFit& fitOut,
                                       const SolvaranMixPlanner::BpmFit& fitIn, TransitionKind kind,
                                       const SolvaranMixPlanner::TransitionKindRecord& record)
{
    KeyTransitionDraft draft;
    auto& verdict = draft.verdict;
    verdict.kind = kind;
    verdict.special = record.special;
    // The rank is taken from the record, not from the kind argument, and only when the record is
    // itself a special saved gem. A negative rank counts as 0.
    verdict.gemRank = record.special && record.kind == TransitionKind::savedGem ? juce::jmax (0, record.gemRank) : 0;

    const auto ignoresTempo = strategy.bpmStrategy == BpmStrategy::none;

    // Written as a negated comparison so that a NaN tempo is refused too, which "<= 0.0" would let
    // through. These refusals do not set tempoRefused, so they end up without an explanation.
    if (! isValidPlanningKey (outgoing) || ! isValidPlanningKey (incoming)
        || (! ignoresTempo && (! (outgoingBpm > 0.0) || ! (incomingBpm > 0.0))))
        return draft;

    // A failed fit refuses the pair under every BPM strategy, while the allowance between the two
    // effective tempos is skipped when tempo is ignored. The flag lets evaluateKeyTransition
    // explain this refusal.
    if (! fitOut.fitted || ! fitIn.fitted
        || (! ignoresTempo && ! withinBpmAllowance (strategy.maximumBpmDifference, fitOut.effectiveBpm, fitIn.effectiveBpm)))
    {
        verdict.tempoRefused = true;
        return draft;
    }

    // Each key moves by its own track's shift, so the rule is looked up for the keys as they will
    // sound. The distributions must later move by the same amounts.
    const auto shiftedOut = transposeKey (outgoing, fitOut.pitchShiftSemitones);
    const auto shiftedIn = transposeKey (incoming, fitIn.pitchShiftSemitones);

    const auto& profile = strategy.transitionProfile;
    // A negative rule means that the profile has no relation for this pair. The rank is used below
    // only where a rule was found.
    const auto rule = profile.ruleForPair (shiftedOut.root, shiftedOut.mode, shiftedIn.root, shiftedIn.mode);
    const auto rank = profile.enabledRank (rule);

    // A locked pair that satisfies the profile anyway is judged as a normal one, so it earns its
    // rule's strength and its rule name as heading instead of the locked pair's 0.
    if (kind == TransitionKind::lockedPair && rule >= 0)
    {
        verdict.kind = TransitionKind::normal;
        verdict.special = false;
    }
    else if (rule < 0 && kind == TransitionKind::normal)
    {
        // Only a normal transition needs a rule. Locked, guided and saved gem transitions go on
        // with a rule index below 0, which later code must test before indexing the rules.
        return draft;
    }

    verdict.ruleIndex = rule;
    // Only the incoming track's shift is reported here; the draft carries both for the
    // distributions.
    verdict.pitchShiftSemitones = strategy.bpmStrategy == BpmStrategy::pitchShift ? fitIn.pitchShiftSemitones : 0;

    const auto n = countEnabledRules (profile);
    verdict.compatible = true;

    // The rule rank sets the coarse order. With 5 enabled rules, a normal match of rank 0 gets 500
    // and one of rank 4 gets 100. A guided transition starts at 600 and gains up to 100 more from
    // its rule, and a saved gem of rank 3 gets 640 + 60 = 700. The normal case can rely on a rule,
    // since pairs without one have already returned.
    switch (verdict.kind)
    {
        case TransitionKind::normal:        verdict.strength = (n - rank) * 100.0; break;
        case TransitionKind::lockedPair:    verdict.strength = 0.0; break;
        case TransitionKind::guidedHarmony: verdict.strength = (n + 1) * 100.0 + (rule >= 0 ? (n - rank) * 20.0 : 0.0); break;
        case TransitionKind::savedGem:      verdict.strength = (n + 1) * 100.0 + 40.0 + 20.0 * verdict.gemRank; break;
    }

    // The tempo part is worth up to 20 points. Under pitch shift it falls by 10 per semitone of
    // the incoming fit: half a semitone leaves 15, and two or more leave 0. Matched and keylocked
    // tempos get the full 20, and ignored tempo adds nothing.
    if (strategy.bpmStrategy == BpmStrategy::pitchShift)
        verdict.strength += 20.0 - std::min (10.0 * std::abs (fitIn.semitones), 20.0);
    else if (strategy.bpmStrategy == BpmStrategy::roundedMatch || strategy.bpmStrategy == BpmStrategy::keylock)
        verdict.strength += 20.0;

    // A found rule is required because addChromaDetail uses its index without a further test.
    draft.detailApplies = strategy.useChromaDetailRanking && rule >= 0 && outgoingDistributionsValid && incomingDistributionsValid;
    draft.outgoingShift = fitOut.pitchShiftSemitones;
    draft.incomingShift = fitIn.pitchShiftSemitones;
    return draft;
}

// Completes a draft with the part of the strength that needs the distributions. The outgoing track
// contributes its second half and the incoming one its first, the two sides that meet.
// Compatibility does not change here. The optional sums must belong to exactly these halves as
// passed in, before any shift.
void addChromaDetail (KeyTransitionDraft& draft, const KeyDistributionPair& outgoingDistributions,
                      const KeyDistributionPair& incomingDistributions, const SolvaranMixPlanner::Strategy& strategy,
                      const double* outgoingSecondSum, const double* incomingFirstSum)
{
    if (! draft.detailApplies)
        return;

    auto& verdict = draft.verdict;

    // The planner evaluates millions of transitions, most of them without a shift: the
    // distributions (two 72-bin halves each) are copied only when they move.
    // (Nor is a place for a moved copy cleared unless it is needed.)
    std::optional<KeyDistributionPair> movedOut, movedIn;
    // Both branches are existing objects, so the reference binds without a copy. It may point into
    // the optional above, which must therefore live as long as the reference.
    const auto& distributionsOut = draft.outgoingShift == 0 ? outgoingDistributions
                                                            : movedOut.emplace (transposeKeyDistributions (outgoingDistributions, draft.outgoingShift));
    const auto& distributionsIn = draft.incomingShift == 0 ? incomingDistributions
                                                           : movedIn.emplace (transposeKeyDistributions (incomingDistributions, draft.incomingShift));
    // A ready sum describes the unmoved half, so it is used only at shift 0; after a move, or when
    // none was given, the sum is taken anew.
    const auto outgoingSum = draft.outgoingShift == 0 && outgoingSecondSum != nullptr ? *outgoingSecondSum
                                                                                      : distributionSum (distributionsOut.second);
    const auto incomingSum = draft.incomingShift == 0 && incomingFirstSum != nullptr ? *incomingFirstSum
                                                                                     : distributionSum (distributionsIn.first);
    const auto bits = chromaDetailBits (distributionsOut.second, distributionsIn.first,
                                        strategy.transitionProfile.rules[(size_t) verdict.ruleIndex], outgoingSum, incomingSum);
    verdict.chromaDetailBits = bits;
    verdict.chromaDetailValid = bits >= 0.0;

    // A quarter of a bit already earns the full bonus: 0.1 bits give 0.4 of the maximum, and 0.25
    // or more give all of it.
    if (bits >= 0.0)
        verdict.strength += maximumChromaDetailStrength * juce::jlimit (0.0, 1.0, 4.0 * bits);

    // Cleared so that a second call on the same draft cannot add the bonus twice.
    draft.detailApplies = false;
}

// Runs the whole judgement in one call: both fits, the draft, then the chroma detail without ready
// sums. It builds no texts.
KeyTransitionVerdict judgeKeyTransition (Kv7Key outgoing, Kv7Key incoming,
                                         const KeyDistributionPair& outgoingDistributions,
                                         const KeyDistributionPair& incomingDistributions,
                                         const SolvaranMixPlanner::Strategy& strategy,
                                         double outgoingBpm, double incomingBpm, double mixBpm,
                                         TransitionKind kind, const SolvaranMixPlanner::TransitionKindRecord& record)
{
    // A pair the draft refuses for its keys or tempos never reads the fits.
    const auto fitOut = admitTrackBpm (strategy, outgoingBpm, mixBpm);
    const auto fitIn = admitTrackBpm (strategy, incomingBpm, mixBpm);

    auto draft = draftKeyTransition (outgoing, incoming, outgoingDistributions.valid, incomingDistributions.valid, strategy,
                                     outgoingBpm, incomingBpm, fitOut, fitIn, kind, record);
    addChromaDetail (draft, outgoingDistributions, incomingDistributions, strategy);
    return draft.verdict;
}

// Turns a verdict into an evaluation. The rule's id and name are filled in for a compatible pair
// even without texts; withTexts governs only the explanation.
TransitionEvaluation evaluateKeyTransition (Kv7Key outgoing, Kv7Key incoming,
                                           const KeyDistributionPair& outgoingDistributions,
                                           const KeyDistributionPair& incomingDistributions,
                                           const SolvaranMixPlanner::Strategy& strategy,
                                           double outgoingBpm, double incomingBpm, double mixBpm,
                                           TransitionKind kind, const SolvaranMixPlanner::TransitionKindRecord& record,
                                           bool withTexts)
{
    const auto verdict = judgeKeyTransition (outgoing, incoming, outgoingDistributions, incomingDistributions, strategy,
                                             outgoingBpm, incomingBpm, mixBpm, kind, record);

    TransitionEvaluation evaluation;
    // Assigns just the verdict part of the evaluation, so the fields that the evaluation adds keep
    // their defaults until set below.
    static_cast<KeyTransitionVerdict&> (evaluation) = verdict;
    evaluation.bpmStrategy = strategy.bpmStrategy;

    // Tested before compatible, because a tempo refusal is also incompatible but is the one
    // refusal that gets an explanation.
    if (verdict.tempoRefused)
    {
        if (withTexts)
            evaluation.explanation = describeBpmAllowanceFailure (strategy, outgoingBpm, incomingBpm, mixBpm);

        return evaluation;
    }

    if (! verdict.compatible)
        return evaluation;

    const auto rule = verdict.ruleIndex;
    const auto& profile = strategy.transitionProfile;

    if (rule >= 0)
    {
        evaluation.relationRuleId = profile.rules[(size_t) rule].id;
        evaluation.relationRuleName = profile.rules[(size_t) rule].name;
    }

    if (withTexts)
    {
        juce::String head;
        // Carries its own separator, so a guided or saved gem transition without a rule leaves no
        // empty part between two bars.
        const auto ruleName = rule >= 0 ? " | " + evaluation.relationRuleName : juce::String();

        // Uses the judged kind, not the requested one: a locked pair that met a rule is headed by
        // the rule's name. A saved gem of rank 2 reads "Saved gem 2", one of rank 0 just "Saved
        // gem".
        switch (evaluation.kind)
        {
            case TransitionKind::normal:        head = evaluation.relationRuleName; break;
            case TransitionKind::lockedPair:    head = juce::String::fromUTF8 ("Outside profile \xc2\xb7 kept because locked"); break;
            case TransitionKind::guidedHarmony: head = "Rev Azodev" + ruleName; break;
            case TransitionKind::savedGem:
                head = "Saved gem" + (evaluation.gemRank >= 1 ? " " + juce::String (evaluation.gemRank) : juce::String()) + ruleName;
                break;
        }

        // The parts are joined by " | ", and partFromFirstSeparator later cuts at the first of
        // them to replace the heading. A changed separator must change in both places.
        evaluation.explanation = head + " | " + tempoText (strategy, admitTrackBpm (strategy, incomingBpm, mixBpm), mixBpm);
    }

    return evaluation;
}

// A plain yes or no for two tracks at a position. It judges the keys where the tracks meet and
// their tempos; the strategy's allowed roots and modes are not tested here, as they are in
// evaluateTransition.
bool acceptsTransition (const SolvaranMixPlanner::Request& request, const SolvaranMixDocument::Settings& settings,
                        double mixBpm, int position, const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to)
{
    const auto answer = request.savedGemCount (position, from.referenceKey(), to.referenceKey());
    // The kind in the answer counts only when it is marked special. Otherwise the pair is normal
    // and needs a rule.
    const auto kind = answer.special ? answer.kind : TransitionKind::normal;
    const auto scope = (int) settings.strategy.keyMatchingScope;

    // Empty distributions suffice, since chroma detail affects the strength and never the
    // compatibility that is returned.
    const auto evaluation = evaluateKeyTransition (scopeEndKey (from, scope), scopeStartKey (to, scope), {}, {},
                                                   settings.strategy, from.effectiveBpm(), to.effectiveBpm(), mixBpm,
                                                   kind, answer, false);
    return evaluation.compatible;
}

namespace
{
    const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");

    // The outgoing track meets the next one at its end, so its end key counts; the incoming track
    // below is taken at its start.
    Kv7Key outgoingKeyOf (const SolvaranLibrary::Track& track, KeyMatchingScope scope)
    {
        return scopeEndKey (track, (int) scope);
    }

    Kv7Key incomingKeyOf (const SolvaranLibrary::Track& track, KeyMatchingScope scope)
    {
        return scopeStartKey (track, (int) scope);
    }

    // Tests both keys of the track whatever the matching scope, so a track can be refused for the
    // key that does not take part in this transition.
    bool keysAllowedAtFit (const SolvaranLibrary::Track& track, const SolvaranMixPlanner::BpmFit& fit,
                           const SolvaranMixPlanner::Strategy& strategy)
    {
        return keyAllowedByStrategy (transposeKey (trackStartKey (track), fit.pitchShiftSemitones), strategy)
            && keyAllowedByStrategy (transposeKey (trackEndKey (track), fit.pitchShiftSemitones), strategy);
    }

    // Keeps the separator so that the result can follow a new heading: "Saved gem | 128 BPM" gives
    // " | 128 BPM". A text without a separator gives an empty string.
    juce::String partFromFirstSeparator (const juce::String& text)
    {
        const auto at = text.indexOf (" | ");
        return at >= 0 ? text.substring (at) : juce::String();
    }

    // Names a multiplier where a blank would leave one side of the arrow empty.
    juce::String relationshipOrNative (double multiplier)
    {
        const auto name = bpmRelationshipName (multiplier);
        return name.isNotEmpty() ? name : juce::String ("native");
    }

    juce::String shortBpm (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }
}

// Builds the mode templates and projects the track's evidence anew on each call, so
// evaluateTransition calls it only when chroma detail ranking is on.
KeyDistributionPair trackKeyDistributions (const SolvaranLibrary::Track& track, KeyMatchingScope scope)
{
    ChromaSegment templates;
    buildModeTemplates (templates);
    const auto projection = projectEvidence (track, scope == KeyMatchingScope::wholeTrack ? 1 : 0, templates);

    KeyDistributionPair pair;
    pair.first = projection.first;
    pair.second = projection.second;
    pair.valid = projection.valid;
    return pair;
}

// The common path for two library tracks, always with texts. The kind and the record must agree,
// because the draft takes the kind from the argument but the special flag and the gem rank from
// the record.
TransitionEvaluation evaluateTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                         const SolvaranMixPlanner::Strategy& strategy, TransitionKind kind,
                                         const SolvaranMixPlanner::TransitionKindRecord& record, double mixBpm)
{
    const auto fitOut = admitTrackBpm (strategy, outgoing.effectiveBpm(), mixBpm);
    const auto fitIn = admitTrackBpm (strategy, incoming.effectiveBpm(), mixBpm);

    // The allowed keys bind every kind, saved gems and locked pairs included. This test precedes
    // the tempo verdict, so a pair that fails both comes back without an explanation.
    if (! keysAllowedAtFit (outgoing, fitOut, strategy) || ! keysAllowedAtFit (incoming, fitIn, strategy))
        return {};

    // Left empty when the ranking is off, in which case the draft does not use them.
    KeyDistributionPair out, in;

    if (strategy.useChromaDetailRanking)
    {
        out = trackKeyDistributions (outgoing, strategy.keyMatchingScope);
        in = trackKeyDistributions (incoming, strategy.keyMatchingScope);
    }

    return evaluateKeyTransition (outgoingKeyOf (outgoing, strategy.keyMatchingScope), incomingKeyOf (incoming, strategy.keyMatchingScope),
                                  out, in, strategy, outgoing.effectiveBpm(), incoming.effectiveBpm(), mixBpm, kind, record, true);
}

// The gem is passed with rank 0, so its text carries no number; buildTransitionProvenance can put
// one in when it knows the rank.
TransitionEvaluation evaluateSavedGemTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                                 const SolvaranMixPlanner::Strategy& strategy, bool isSavedGem, double mixBpm)
{
    if (isSavedGem)
        return evaluateTransition (outgoing, incoming, strategy, TransitionKind::savedGem, { TransitionKind::savedGem, 0, true }, mixBpm);

    return evaluateTransition (outgoing, incoming, strategy, TransitionKind::normal, {}, mixBpm);
}

// Needs no rule to be compatible, though a matching one adds strength and its name. Allowed keys
// and tempo limits still apply.
TransitionEvaluation evaluateGuidedTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                               const SolvaranMixPlanner::Strategy& strategy, double mixBpm)
{
    return evaluateTransition (outgoing, incoming, strategy, TransitionKind::guidedHarmony, { TransitionKind::guidedHarmony, 0, true }, mixBpm);
}

// Keeps a pair that no rule covers, with only the tempo part as its strength. If a rule does cover
// it, the draft turns it into a normal transition.
TransitionEvaluation evaluateLockedTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                               const SolvaranMixPlanner::Strategy& strategy, double mixBpm)
{
    return evaluateTransition (outgoing, incoming, strategy, TransitionKind::lockedPair, { TransitionKind::lockedPair, 0, true }, mixBpm);
}

// Picks the kind by precedence: a forced or approved saved gem, then approved guided harmony, then
// a locked pair, then normal.
TransitionEvaluation evaluateSlotTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                             const SolvaranMixPlanner::Slot& outgoingSlot, const SolvaranMixPlanner::Slot& incomingSlot,
                                             const SolvaranMixPlanner::Strategy& strategy, double mixBpm, bool forceSavedGem)
{
    // An approval belongs to one particular predecessor. Once another track stands before the
    // incoming slot, the paths differ and the approval no longer counts.
    const auto approved = SolvaranLibrary::pathKey (outgoing.referenceKey()) == SolvaranLibrary::pathKey (incomingSlot.approvedIncomingPath);

    if (forceSavedGem || (approved && incomingSlot.approval == SlotApproval::savedGem))
        return evaluateTransition (outgoing, incoming, strategy, TransitionKind::savedGem, { TransitionKind::savedGem, 0, true }, mixBpm);

    if (approved && incomingSlot.approval == SlotApproval::guidedHarmony)
        return evaluateGuidedTransition (outgoing, incoming, strategy, mixBpm);

    // One lock is not enough, as the other track could still be exchanged; both slots must be
    // locked.
    if (outgoingSlot.locked && incomingSlot.locked)
        return evaluateLockedTransition (outgoing, incoming, strategy, mixBpm);

    return evaluateTransition (outgoing, incoming, strategy, TransitionKind::normal, {}, mixBpm);
}

// Records a transition together with the settings behind it, in the form
// describeIncomingTransition compares later. The fits and keys are computed here, but the rule and
// text are copied from the evaluation, which must therefore come from the same tracks, strategy
// and Mix BPM.
TransitionProvenance buildTransitionProvenance (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                                const SolvaranMixDocument::Settings& settings, const juce::String& profileLabel,
                                                TransitionOrigin origin, double mixBpm, const TransitionEvaluation& evaluation,
                                                int gemRank)
{
    const auto& strategy = settings.strategy;
    const auto fitOut = admitTrackBpm (strategy, outgoing.effectiveBpm(), mixBpm);
    const auto fitIn = admitTrackBpm (strategy, incoming.effectiveBpm(), mixBpm);
    const auto rank = juce::jmax (gemRank, (int) evaluation.gemRank);
    const auto& explanation = evaluation.explanation;

    TransitionProvenance provenance;

    // A manual edit uses the explanation only if the pair is compatible, so a tempo refusal reads
    // "Manual placement". For a saved gem the heading is replaced rather than extended: with rank
    // 2, both "Saved gem | 128 BPM" and "Saved gem 1 | 128 BPM" become "Saved gem 2 | 128 BPM".
    if (origin == TransitionOrigin::manualEdit)
        provenance.summary = evaluation.compatible && explanation.isNotEmpty() ? explanation : juce::String ("Manual placement");
    else if (origin == TransitionOrigin::savedGem && rank > 0 && explanation.startsWith ("Saved gem"))
        provenance.summary = "Saved gem " + juce::String (rank) + partFromFirstSeparator (explanation);
    else
        provenance.summary = explanation.isNotEmpty() ? explanation : juce::String ("Retained transition");

    provenance.relationRuleId = evaluation.relationRuleId;
    provenance.relationRuleName = evaluation.relationRuleName;
    provenance.transitionProfileName = profileLabel;
    provenance.destinationPath = incoming.referenceKey();
    provenance.keyProfile = settings.keyProfile;
    provenance.keyModel = settings.keyModel;
    provenance.keyMatchingScope = strategy.keyMatchingScope;
    provenance.bpmStrategy = strategy.bpmStrategy;
    provenance.origin = origin;
    provenance.targetBpm = mixBpm;
    // Stored after shift and normalisation. The later comparison applies the same steps in the
    // same order, so a difference there is a real change of key.
    provenance.outgoingKey = normalizedKey (transposeKey (outgoingKeyOf (outgoing, strategy.keyMatchingScope), fitOut.pitchShiftSemitones));
    provenance.incomingKey = normalizedKey (transposeKey (incomingKeyOf (incoming, strategy.keyMatchingScope), fitIn.pitchShiftSemitones));

    // The tempos stay empty when tempo is ignored or a fit failed, and the later comparison skips
    // an empty one instead of reporting a change.
    if (strategy.bpmStrategy != BpmStrategy::none)
    {
        if (fitOut.fitted)
            provenance.sourceEffectiveBpm = fitOut.effectiveBpm;

        if (fitIn.fitted)
            provenance.destinationEffectiveBpm = fitIn.effectiveBpm;
    }

    provenance.sourceBpmComparisonMultiplier = fitOut.comparisonMultiplier;
    provenance.destinationBpmComparisonMultiplier = fitIn.comparisonMultiplier;
    provenance.sourcePitchShiftSemitones = fitOut.pitchShiftSemitones;
    provenance.destinationPitchShiftSemitones = fitIn.pitchShiftSemitones;
    provenance.gemRank = rank;
    return provenance;
}

// Explains the step into the incoming slot. With a stored record that fits this pair, the text
// tells what was chosen then and lists what differs now; otherwise it rests on the fresh
// evaluation alone.
TransitionExplanation describeIncomingTransition (const SolvaranLibrary::Track& outgoing, const SolvaranLibrary::Track& incoming,
                                                  const SolvaranMixPlanner::Slot& outgoingSlot, const SolvaranMixPlanner::Slot& incomingSlot,
                                                  const SolvaranMixDocument::Settings& settings, double mixBpm,
                                                  const juce::String& profileLabel, bool forceSavedGem)
{
    const auto& strategy = settings.strategy;
    TransitionExplanation x;
    x.incoming = evaluateSlotTransition (outgoing, incoming, outgoingSlot, incomingSlot, strategy, mixBpm, forceSavedGem);
    // Judged as a normal transition whatever the slots say, to learn which rule the current
    // profile finds by itself.
    x.current = evaluateTransition (outgoing, incoming, strategy, TransitionKind::normal, {}, mixBpm);

    const auto& stored = incomingSlot.transitionProvenance;
    // The record must have been approved for this predecessor and made for the path now in the
    // slot. Without both tests, a reordered or replaced track would show the history of another
    // pair.
    const auto applies = stored.has_value() && incomingSlot.approvedIncomingPath.isNotEmpty()
                      && isSamePathKey (incomingSlot.approvedIncomingPath, outgoing.referenceKey())
                      && isSamePathKey (stored->destinationPath, incomingSlot.path);

    if (! applies)
    {
        x.summary = x.incoming.explanation;

        // Swaps the locked heading for a neutral one and keeps the tempo part, as in "Retained
        // transition | 128 BPM".
        if (x.incoming.compatible && x.incoming.kind == TransitionKind::lockedPair)
            x.summary = "Retained transition" + partFromFirstSeparator (x.incoming.explanation);

        // Refusals for keys or missing tempos bring no text of their own, so they get this one.
        if (x.summary.isEmpty())
            x.summary = "No compatible transition under current rules";

        x.details = "Incoming transition: " + x.summary;
        return x;
    }

    const auto& p = *stored;
    const auto fitOut = admitTrackBpm (strategy, outgoing.effectiveBpm(), mixBpm);
    const auto fitIn = admitTrackBpm (strategy, incoming.effectiveBpm(), mixBpm);
    const auto outKey = normalizedKey (transposeKey (outgoingKeyOf (outgoing, strategy.keyMatchingScope), fitOut.pitchShiftSemitones));
    const auto inKey = normalizedKey (transposeKey (incomingKeyOf (incoming, strategy.keyMatchingScope), fitIn.pitchShiftSemitones));

    // A record with a rule has changed if that rule no longer applies or another one takes its
    // place. A record without a rule has changed as soon as the profile finds one.
    const auto ruleChanged = p.relationRuleId.isNotEmpty() ? (! x.current.compatible || x.current.relationRuleId != p.relationRuleId)
                                                           : x.current.compatible;
    const auto keyModelChanged = settings.keyModel != p.keyModel;
    const auto keyProfileChanged = ! keyProfilesEqual (settings.keyProfile, p.keyProfile);
    const auto scopeChanged = strategy.keyMatchingScope != p.keyMatchingScope;
    const auto policyChanged = strategy.bpmStrategy != p.bpmStrategy;
    const auto keysChanged = outKey != p.outgoingKey || inKey != p.incomingKey;
    const auto shiftsChanged = fitOut.pitchShiftSemitones != p.sourcePitchShiftSemitones
                            || fitIn.pitchShiftSemitones != p.destinationPitchShiftSemitones;
    const auto multipliersChanged = fitOut.comparisonMultiplier != p.sourceBpmComparisonMultiplier
                                 || fitIn.comparisonMultiplier != p.destinationBpmComparisonMultiplier;
    // Differences up to 0.01 BPM count as equal: 128.005 against 128 is no change, 128.02 is one.
    const auto mixBpmChanged = std::abs (p.targetBpm - mixBpm) > 0.01;
    // Effective tempos are compared only under the same BPM strategy, because a change of strategy
    // is reported by itself.
    const auto effectiveBpmChanged = ! policyChanged
        && ((p.sourceEffectiveBpm.has_value() && std::abs (*p.sourceEffectiveBpm - fitOut.effectiveBpm) > 0.01)
            || (p.destinationEffectiveBpm.has_value() && std::abs (*p.destinationEffectiveBpm - fitIn.effectiveBpm) > 0.01));
    // A text here means that the pair fails the current tempo rules, which counts as a change even
    // if every stored value still matches.
    const auto failure = describeBpmAllowanceFailure (strategy, outgoing.effectiveBpm(), incoming.effectiveBpm(), mixBpm);

    x.summary = p.summary;
    x.fromProvenance = true;
    x.changedSinceAuthored = ruleChanged || keyModelChanged || keyProfileChanged || scopeChanged || policyChanged || keysChanged
                          || shiftsChanged || multipliersChanged || mixBpmChanged || effectiveBpmChanged || failure.isNotEmpty();

    // The lines up to the keys show stored values, worded with the stored key model, so they still
    // tell how the transition was made after the settings change.
    juce::StringArray lines;
    lines.add ("Incoming transition: " + p.summary);
    lines.add ("Origin: " + juce::String (optionInfo (p.origin).label));

    if (p.transitionProfileName.isNotEmpty())
        lines.add ("Transition profile: " + p.transitionProfileName);

    lines.add ("Key detector: " + keyModelDisplayName (p.keyModel));
    lines.add ("Key profile: " + keyProfileDisplayName (p.keyProfile));
    lines.add ("Key matching: " + juce::String (optionInfo (p.keyMatchingScope).label));
    lines.add ("BPM strategy: " + juce::String (optionInfo (p.bpmStrategy).label));

    // Shown as soon as one side has a relationship; the other side then reads "native".
    if (bpmRelationshipName (p.sourceBpmComparisonMultiplier).isNotEmpty() || bpmRelationshipName (p.destinationBpmComparisonMultiplier).isNotEmpty())
        lines.add ("BPM relationship: " + relationshipOrNative (p.sourceBpmComparisonMultiplier) + arrow
                   + relationshipOrNative (p.destinationBpmComparisonMultiplier));

    const auto storedOut = keyTextForModel (p.keyModel, p.outgoingKey.root, p.outgoingKey.mode, true);
    const auto storedIn = keyTextForModel (p.keyModel, p.incomingKey.root, p.incomingKey.mode, true);

    // Left out unless both keys have a text, so the arrow does not point to or from a blank.
    if (storedOut.isNotEmpty() && storedIn.isNotEmpty())
        lines.add ("Original boundary keys: " + storedOut + arrow + storedIn);

    if (x.changedSinceAuthored)
    {
        // Only what differs is listed, with its current value, and a tempo failure comes first.
        juce::StringArray items;

        if (failure.isNotEmpty())
            items.add (failure);

        if (ruleChanged)
            items.add ((x.current.compatible ? x.current.explanation : juce::String ("No compatible profile match"))
                       + (profileLabel.isNotEmpty() ? " under " + profileLabel : juce::String()));

        if (keyModelChanged)
            items.add ("key detector " + keyModelDisplayName (settings.keyModel));

        if (keyProfileChanged)
            items.add ("key profile " + keyProfileDisplayName (settings.keyProfile));

        if (scopeChanged)
            items.add ("key matching " + juce::String (optionInfo (strategy.keyMatchingScope).label));

        if (policyChanged)
            items.add ("BPM strategy " + juce::String (optionInfo (strategy.bpmStrategy).label));

        if (multipliersChanged)
            items.add ("BPM relationship " + relationshipOrNative (fitOut.comparisonMultiplier) + arrow + relationshipOrNative (fitIn.comparisonMultiplier));

        // Shown with one decimal although the test is finer, so a move from 128 to 128.02 is
        // listed as "Mix BPM 128.0".
        if (mixBpmChanged)
            items.add ("Mix BPM " + juce::String (mixBpm, 1));

        // Both fits must have succeeded before their tempos are quoted. Under keylock the figures
        // are labelled as original tempos.
        if (effectiveBpmChanged && fitOut.fitted && fitIn.fitted)
            items.add ((strategy.bpmStrategy == BpmStrategy::keylock ? "original BPM " : "effective BPM ")
                       + shortBpm (fitOut.effectiveBpm) + arrow + shortBpm (fitIn.effectiveBpm));

        // One entry serves both causes, since the keys shown already include the shifts. They are
        // named by the current key model, unlike the stored keys above.
        if (keysChanged || shiftsChanged)
        {
            const auto keyText = [&settings] (Kv7Key key)
            {
                const auto text = keyTextForModel (settings.keyModel, key.root, key.mode, true);
                return text.isNotEmpty() ? text : juce::String ("unknown");
            };
            items.add ("boundary keys " + keyText (outKey) + arrow + keyText (inKey));
        }

        lines.add ("Current settings: " + items.joinIntoString ("; "));
    }

    x.details = lines.joinIntoString ("\n");
    return x;
}
