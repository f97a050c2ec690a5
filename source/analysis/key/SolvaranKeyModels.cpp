/*
 * Derives keys from stored evidence, without touching audio. Gains of a key profile weight the
 * evidence bins, which then follow two routes: folded into a twelve-bin chroma for the mode
 * templates, or kept as 96 features per half for a linear head that scores 24 major and minor
 * keys. The guided model joins both: the head fixes root and family, and the templates pick the
 * mode at that root. The public functions mostly build the gain table and hand it to the internal
 * helpers, which report unusable evidence as an all-zero chroma, an untouched result or false.
 */
#include "analysis/key/SolvaranKeyModels.h"

#include "analysis/key/BenchmarkHeadWeights.h"

#include <cmath>

namespace
{
    using Evidence = SolvaranDetector::KeyAnalysis;

    constexpr int headOctaves = 8;
    constexpr int headBins = headOctaves * 12;
    constexpr double headFeaturePower = 0.375;
    constexpr KeyProfile unweightedProfile { KeyContourType::none, 83.0 };

    double binGain (const KeyProfile& normalised, double frequency)
    {
        return normalised.contour == KeyContourType::none ? 1.0 : keyProfileBinGain (normalised, frequency);
    }

    /** The profile's linear gain per evidence bin, worked out once per evaluation: the contour
        lookups dominate the cost of a key model. Bins beyond the cached count (evidence of more than
        sixteen octaves) are looked up when asked for. */
    struct BinGains
    {
        static constexpr size_t cachedBins = 192;

        // Keeps a reference to the evidence, which must outlive this object. The gains are a
        // snapshot, so later changes to the bin frequencies would not reach the cached entries.
        BinGains (const Evidence& e, const KeyProfile& profile)
            : evidence (e), normalised (normalizeKeyProfile (profile))
        {
            const auto count = std::min (cachedBins, evidence.binFrequencies.size());

            for (size_t i = 0; i < count; ++i)
                values[i] = binGain (normalised, evidence.binFrequencies[i]);
        }

        double operator[] (size_t i) const
        {
            // An index below 192 but past the end of the frequencies reads the initial 0; from 192
            // upwards the index must lie within binFrequencies, as nothing checks it here.
            return i < cachedBins ? values[i] : binGain (normalised, evidence.binFrequencies[i]);
        }

        const Evidence& evidence;
        KeyProfile normalised;
        std::array<double, cachedBins> values {};
    };

    // Guarantees twelve frequencies per octave, which the folding loop relies on when it indexes
    // bins up to octaveCount x 12.
    bool evidenceHeaderUsable (const Evidence& evidence)
    {
        return evidence.version == 1 && evidence.octaveCount > 0
            && evidence.binFrequencies.size() == (size_t) evidence.octaveCount * 12;
    }

    // Call after the header check, so that octaveCount is known to be positive. The positive
    // duration also keeps the divisor d1 + d2 in wholeChroma above zero.
    bool scopeUsable (const Evidence& evidence, const Evidence::Scope& scope)
    {
        const auto bins = (size_t) evidence.octaveCount * 12;
        return scope.analyzedSeconds > 0.0 && scope.octaveNoteValues.size() == bins;
    }

    /** Sums gain x value per pitch class and normalises; `valueAt` gives the scope's value of a bin. */
    template <typename ValueAt>
    Chroma weightedChroma (const BinGains& gains, ValueAt valueAt)
    {
        Chroma chroma {};
        const auto bins = (size_t) gains.evidence.octaveCount * 12;

        // Octaves collapse onto one pitch class: bins 3, 15 and 27 all add to class 3.
        for (size_t i = 0; i < bins; ++i)
            chroma[i % 12] += gains[i] * valueAt (i);

        double sum = 0.0;
        for (auto v : chroma)
            sum += v;

        // Without a positive sum the chroma is returned undivided, which keeps silent evidence at
        // zeros instead of NaN.
        if (sum > 0.0)
            for (auto& v : chroma)
                v /= sum;

        return chroma;
    }

    Chroma halfChroma (const BinGains& gains, const Evidence::Scope& scope)
    {
        if (! evidenceHeaderUsable (gains.evidence) || ! scopeUsable (gains.evidence, scope))
            return {};

        return weightedChroma (gains, [&] (size_t i) { return scope.octaveNoteValues[i]; });
    }

    // Averages the halves weighted by their analysed seconds, and needs both to be usable. With 60
    // s at value 3 and 30 s at value 6, a bin becomes (180 + 180) / 90 = 4, before its gain is
    // applied.
    Chroma wholeChroma (const BinGains& gains)
    {
        const auto& evidence = gains.evidence;

        if (! evidenceHeaderUsable (evidence) || ! scopeUsable (evidence, evidence.firstHalf)
            || ! scopeUsable (evidence, evidence.secondHalf))
            return {};

        const auto d1 = evidence.firstHalf.analyzedSeconds;
        const auto d2 = evidence.secondHalf.analyzedSeconds;
        const auto& first = evidence.firstHalf.octaveNoteValues;
        const auto& second = evidence.secondHalf.octaveNoteValues;

        return weightedChroma (gains, [&] (size_t i) { return (first[i] * d1 + second[i] * d2) / (d1 + d2); });
    }

    Chroma scopeChroma (const BinGains& gains, int selector)
    {
        switch (selector)
        {
            case wholeTrackScope:  return wholeChroma (gains);
            case firstHalfScope:   return halfChroma (gains, gains.evidence.firstHalf);
            case secondHalfScope:  return halfChroma (gains, gains.evidence.secondHalf);
            default:               return {};
        }
    }

    using HeadFeatures = std::array<double, headBins>;

    /** (max(value x gain, 0))^0.375, divided by the half's own sum; false when that sum is not positive. */
    bool headFeatures (const Evidence::Scope& half, const BinGains& gains, HeadFeatures& features)
    {
        if (half.octaveNoteValues.size() < (size_t) headBins || gains.evidence.binFrequencies.size() < (size_t) headBins)
            return false;

        double sum = 0.0;

        for (size_t i = 0; i < (size_t) headBins; ++i)
        {
            // The clamp must come before the power, since a negative base with a fractional
            // exponent gives NaN. The power compresses the range: values of 256 and 1 become 8 and
            // 1, so strong bins dominate less.
            features[i] = std::pow (std::max (half.octaveNoteValues[i] * gains[i], 0.0), headFeaturePower);
            sum += features[i];
        }

        // The negated test also stops a NaN sum. Dividing by the half's own sum afterwards keeps a
        // louder half from outweighing the other.
        if (! (sum > 0.0))
            return false;

        for (auto& x : features)
            x /= sum;

        return true;
    }

    // The table starts with one constant per class, followed by 192 weights per class: two halves
    // of eight octaves by twelve intervals. Class 1, half 0, octave 2, interval 7 lands at 2 + 192
    // + 0 + 24 + 7 = 225.
    double headWeight (int headClass, int half, int octave, int interval)
    {
        return benchmarkHeadWeights[2 + headClass * 192 + half * 96 + octave * 12 + interval];
    }

    // Scores all 24 keys with one shared set of weights by rotating the features to each tonic,
    // then turns the winner's lead into a percentage. Incomplete evidence, another octave count,
    // an unknown selector or a half without positive features gives back a default result.
    KeyResult headResult (const BinGains& gains, int selector, bool useFlats, bool padKeycodes)
    {
        KeyResult result;
        const auto& evidence = gains.evidence;

        if (! Evidence::hasCompleteEvidence (evidence) || evidence.octaveCount != headOctaves)
            return result;

        const Evidence::Scope* halves[2] = {};

        switch (selector)
        {
            case wholeTrackScope:  halves[0] = &evidence.firstHalf;  halves[1] = &evidence.secondHalf; break;
            // The head expects two halves, so a single-half scope supplies the same half twice.
            case firstHalfScope:   halves[0] = halves[1] = &evidence.firstHalf; break;
            case secondHalfScope:  halves[0] = halves[1] = &evidence.secondHalf; break;
            default:               return result;
        }

        HeadFeatures features[2];

        for (int h = 0; h < 2; ++h)
            if (! headFeatures (*halves[h], gains, features[h]))
                return result;

        // Candidates in the order C, C#, ... B, major before minor; the first strictly greatest wins.
        std::array<double, 24> scores {};
        int best = 0;

        for (int m = 0; m < 12; ++m)
        {
            // Candidates count from C but pitch classes count from A, hence the offset: C (m = 0)
            // is class 3 and A (m = 9) wraps to 0.
            const auto tonic = (m + 3) % 12;

            for (int k = 0; k < 2; ++k)
            {
                double score = benchmarkHeadWeights[k];

                // The modulo wraps inside the octave: for tonic 10 and interval 5 the feature is
                // class 3 of the same octave o, not of the next one. The weights have to be read
                // with that layout in mind.
                for (int h = 0; h < 2; ++h)
                    for (int o = 0; o < headOctaves; ++o)
                        for (int s = 0; s < 12; ++s)
                            score += headWeight (k, h, o, s) * features[h][(size_t) (o * 12 + (tonic + s) % 12)];

                const auto index = m * 2 + k;
                scores[(size_t) index] = score;

                // The score is stored before the comparison, so the first candidate is measured
                // against itself and a negative score for it still serves as the baseline.
                if (score > scores[(size_t) best])
                    best = index;
            }
        }

        // A softmax relative to the best score: exponents are at most 0, so nothing overflows, and
        // the winner's own term is 1. Two equal leaders far ahead of the rest give 100 / 2 = 50
        // percent; 24 equal scores give 4.
        double denominator = 0.0;
        for (auto score : scores)
            denominator += std::exp (score - scores[(size_t) best]);

        // Undoes the candidate numbering: index 19 is m = 9 and odd, so the root is (9 + 3) % 12 =
        // 0, A minor.
        const auto root = ((best / 2) + 3) % 12;
        const auto minor = best % 2 == 1;
        const Kv7Key key { root, minor ? 1 : 0 };

        result.root = keyRootName (key, useFlats);
        result.mode = minor ? "minor" : "major";
        result.key = result.root + " " + result.mode;
        result.keycode = wheelKeyCode (key, padKeycodes);
        result.rootValue = root;
        result.accuracyPercent = (std::int32_t) std::round (100.0 / denominator);
        return result;
    }

    // Writes to result and conditionalPercent only on success, so after an early return both keep
    // what the caller put there. The benchmarkMajorMinor model leaves conditionalPercent alone
    // even on success; every other model value takes the template route.
    void evaluateModel (const BinGains& gains, KeyModel model, bool useFlats, bool padKeycodes, int selector,
                        KeyResult& result, std::int32_t& conditionalPercent)
    {
        const auto head = headResult (gains, selector, useFlats, padKeycodes);

        if (head.key.isEmpty() && head.keycode.isEmpty())
            return;

        if (model == KeyModel::benchmarkMajorMinor)
        {
            result = head;
            return;
        }

        ChromaSegment segment;
        buildModeTemplates (segment);
        // A weight of 1.0 is above the 0.1 threshold of add, so the templates are scored at once
        // and no flush is needed.
        segment.add (scopeChroma (gains, selector), 1.0);

        if (segment.hasNoEvidence())
            return;

        const auto root = head.rootValue;

        if (root < 0 || root > 11)
            return;

        // The same family choice as the detector's: ties go to lydian or dorian over ionian or
        // aeolian, and to mixolydian or phrygian over both.
        const auto choice = modeWithinFamily (segment, root, head.mode == "minor", true);

        if (choice.key.isNoKey())
            return;

        result.key = modalKeyText (choice.key, useFlats);
        result.keycode = wheelKeyCode (choice.key, padKeycodes);
        result.root = keyRootName (choice.key, useFlats);
        result.mode = keyModeName (choice.key);
        result.rootValue = root;
        // The two percentages answer different questions: this one is the head's certainty about
        // root and family, while the conditional one rates the mode once those are fixed. A choice
        // confidence of 0.62 is stored as 62.
        result.accuracyPercent = head.accuracyPercent;
        conditionalPercent = (std::int32_t) std::round (100.0 * choice.confidence);
    }
}

// When false comes from a sum that is not positive, features has already been overwritten with
// undivided values, so use it only after true.
bool benchmarkHeadFeatures (const Evidence& evidence, const Evidence::Scope& half, const KeyProfile& profile,
                            std::array<double, 96>& features)
{
    if (evidence.octaveCount != headOctaves)
        return false;

    return headFeatures (half, BinGains (evidence, profile), features);
}

Chroma weightedEvidenceChroma (const Evidence& evidence, const Evidence::Scope& scope, const KeyProfile& profile)
{
    return halfChroma (BinGains (evidence, profile), scope);
}

Chroma wholeTrackEvidence (const Evidence& evidence, const KeyProfile& profile)
{
    return wholeChroma (BinGains (evidence, profile));
}

// An unknown selector and unusable evidence both give an all-zero chroma, so the caller cannot
// tell them apart.
Chroma scopeEvidenceChroma (const Evidence& evidence, int selector, const KeyProfile& profile)
{
    return scopeChroma (BinGains (evidence, profile), selector);
}

KeyResult benchmarkHeadKeyResult (const Evidence& evidence, int selector, const KeyProfile& profile,
                                  bool useFlats, bool padKeycodes)
{
    return headResult (BinGains (evidence, profile), selector, useFlats, padKeycodes);
}

KeyResult benchmarkHeadFlatResult (const Evidence& evidence, int selector, bool useFlats, bool padKeycodes)
{
    return benchmarkHeadKeyResult (evidence, selector, unweightedProfile, useFlats, padKeycodes);
}

void evaluateKeyModel (const Evidence& evidence, const KeyProfile& profile, KeyModel model, bool useFlats,
                       bool padKeycodes, int selector, KeyResult& result, std::int32_t& conditionalPercent)
{
    evaluateModel (BinGains (evidence, profile), model, useFlats, padKeycodes, selector, result, conditionalPercent);
}

KeyProfileResult keyModelResult (const Evidence& evidence, const KeyProfileResult& stored, KeyModel model,
                                 bool useFlats, bool padKeycodes)
{
    // The zovModal result is not recomputed from evidence; the stored one is passed through as it
    // is.
    if (model == KeyModel::zovModal)
        return stored;

    KeyProfileResult result;
    result.profile = normalizeKeyProfile (stored.profile);
    // One gain table serves all three scopes below, which avoids repeating the contour lookups.
    // Only the profile is carried over from the stored result, so a scope that cannot be evaluated
    // keeps default fields rather than old values.
    const BinGains gains (evidence, result.profile);

    evaluateModel (gains, model, useFlats, padKeycodes, wholeTrackScope, result.keyResult, result.conditionalModePercent);
    evaluateModel (gains, model, useFlats, padKeycodes, firstHalfScope, result.keyStartResult,
                   result.startConditionalModePercent);
    evaluateModel (gains, model, useFlats, padKeycodes, secondHalfScope, result.keyEndResult,
                   result.endConditionalModePercent);
    return result;
}

KeyProfileResult benchmarkModelResult (const Evidence& evidence, const KeyProfileResult& stored)
{
    return keyModelResult (evidence, stored, KeyModel::benchmarkMajorMinor, true, true);
}

KeyProfileResult guidedModalProfileResult (const Evidence& evidence, const KeyProfileResult& stored,
                                           bool useFlats, bool padKeycodes)
{
    return keyModelResult (evidence, stored, KeyModel::benchmarkGuidedModal, useFlats, padKeycodes);
}

void refreshTrackKeyFields (SolvaranLibrary::Track& track, KeyModel model)
{
    track.keyModel = model;

    // The track's model has already been changed at this point, but its key fields stay as they
    // were when the model is zovModal or the evidence is incomplete.
    if (model == KeyModel::zovModal || ! Evidence::hasCompleteEvidence (track.keyAnalysis))
        return;

    const auto stored = activeProfileKeyResult (track);
    setTrackKeyProfileResult (track, keyModelResult (track.keyAnalysis, stored, model, true, true));
}

// Uses the caller's templateSet as scratch space: it must already hold its mode templates, since
// they are not built here, and its scores are replaced by each distribution. After a halves
// projection it holds the second half's scores.
EvidenceProjection projectEvidence (const SolvaranLibrary::Track& track, int halvesOrWhole, ChromaSegment& templateSet)
{
    EvidenceProjection projection;
    const auto& evidence = track.keyAnalysis;

    if (! Evidence::hasCompleteEvidence (evidence))
        return projection;

    // 0 projects each half separately, 1 puts the whole-track distribution in both places, and
    // another value returns before valid is set. In either projection the valid flag says only
    // that the evidence was complete, not that a chroma had content.
    if (halvesOrWhole == 0)
    {
        projection.first = keyStateDistribution (weightedEvidenceChroma (evidence, evidence.firstHalf, track.activeKeyProfile), templateSet);
        projection.second = keyStateDistribution (weightedEvidenceChroma (evidence, evidence.secondHalf, track.activeKeyProfile), templateSet);
    }
    else if (halvesOrWhole == 1)
    {
        projection.first = keyStateDistribution (wholeTrackEvidence (evidence, track.activeKeyProfile), templateSet);
        projection.second = projection.first;
    }
    else
    {
        return projection;
    }

    projection.valid = true;
    return projection;
}
