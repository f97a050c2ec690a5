/*
 * Scores chroma vectors against mode templates at all twelve roots and turns the accumulated
 * scores into key decisions with a confidence. States are created first, one per distinct profile,
 * and each gets its own segment of template sets. Chroma gathers in a segment until enough weight
 * is pending; a flush then scales it to sum 1 and adds its template scores to the sets. Running
 * decisions write start and end keys into the state, and the final decision flushes the remainder
 * and combines itself with those keys. Scores keep growing across flushes until the segment is
 * reset.
 */
#include "analysis/key/KeyScoring.h"
#include "analysis/key/ChromaFilterBank.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    // Must be exceeded, not just reached, before pending chroma is scored.
    constexpr double scoringThresholdWeight = 0.1;

    // One mode and its one or two template variants. The type flag and name are handed on to
    // templateKey, which turns them into a key.
    struct TemplateRow
    {
        bool majorType;
        const char* modeName;
        int templateCount;
        // Index k is the distance in semitones above the root, so 7 is the fifth. With a
        // templateCount of 1 the second row is all zero and is not copied into the set.
        Chroma weights[2];
    };

    // Tonic 0.20, third and fifth 0.16, the other four scale tones 0.12; every profile sums to 1.
    constexpr TemplateRow modeTemplateTable[] = {
        { true,  "ionian",     1, { { 0.20, 0, 0.12, 0, 0.16, 0.12, 0, 0.16, 0, 0.12, 0, 0.12 } } },
        { true,  "lydian",     1, { { 0.20, 0, 0.12, 0, 0.16, 0, 0.12, 0.16, 0, 0.12, 0, 0.12 } } },
        { true,  "mixolydian", 1, { { 0.20, 0, 0.12, 0, 0.16, 0.12, 0, 0.16, 0, 0.12, 0.12, 0 } } },
        { false, "aeolian",    2, { { 0.20, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0.12, 0 },
                                    { 0.20, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0, 0.12 } } },
        { false, "dorian",     2, { { 0.20, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0, 0.12, 0.12, 0 },
                                    { 0.20, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0, 0.12, 0, 0.12 } } },
        { false, "phrygian",   1, { { 0.20, 0.12, 0, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0.12, 0 } } },
    };

    // A key counts when it has both a root and a mode; -1 in either means none.
    bool isKey (Kv7Key key) { return key.root >= 0 && key.mode != -1; }
}

//==============================================================================
void ModeTemplateSet::scoreRotations (const Chroma& chroma)
{
    // The chroma twice over, so that every rotation reads one contiguous run.
    double twice[24];
    for (int i = 0; i < 24; ++i)
        twice[i] = chroma[(size_t) (i % 12)];

    // Rotation r treats pitch class r as the root. For r = 7 the fifth, k = 7, reads twice[14],
    // which is chroma[2], so no modulo is needed in the inner loop.
    for (int r = 0; r < 12; ++r)
    {
        bool first = true;
        double best = 0.0;

        for (auto& t : templates)
        {
            double sum = 0.0;
            for (int k = 0; k < 12; ++k)
                sum += twice[r + k] * t[(size_t) k];

            // The best variant counts, not the sum, so a mode with two templates gains no
            // advantage over a mode with one.
            if (first || sum > best)
                best = sum;
            first = false;
        }
        // Adds to the earlier scores instead of replacing them, so a set's total grows with the
        // number of flushes.
        scores[(size_t) r] += std::max (0.0, best);
    }
}

bool ModeTemplateSet::isEmpty() const
{
    return std::none_of (scores.begin(), scores.end(), [] (double s) { return s > 0.0; });
}

double ModeTemplateSet::totalScore() const
{
    double sum = 0.0;
    for (auto s : scores)
        sum += s;
    return sum;
}

// A set without scores and a rotation outside 0 to 11 both give 0, so maxShare and minShare need
// no check of their own.
double ModeTemplateSet::rootShare (int rotation) const
{
    auto total = totalScore();
    if (! (total > 0.0) || rotation < 0 || rotation > 11)
        return 0.0;
    return scores[(size_t) rotation] / total;
}

double ModeTemplateSet::maxShare() const
{
    double best = rootShare (0);
    for (int r = 1; r < 12; ++r)
        best = std::max (best, rootShare (r));
    return best;
}

double ModeTemplateSet::minShare() const
{
    double least = rootShare (0);
    for (int r = 1; r < 12; ++r)
        least = std::min (least, rootShare (r));
    return least;
}

// The twelve shares sum to 1 by construction, apart from rounding, so it is enough to tell a
// scored set from an empty one.
double ModeTemplateSet::shareSum() const
{
    return totalScore() > 0.0 ? 1.0 : 0.0;
}

Kv7Key keyFromModeName (const ModeTemplateSet& set, int rotation)
{
    return templateKey (set.majorType, set.modeName, rotation, true);
}

Kv7Key candidateKey (const ModeTemplateSet& set, int rotation, bool modal)
{
    return templateKey (set.majorType, set.modeName, rotation, modal);
}

void ModeTemplateSet::appendCandidates (std::vector<KeyCandidate>& list, bool modal, double shareScale) const
{
    for (int r = 0; r < 12; ++r)
    {
        // A positive scale puts candidates of different sets on one footing; otherwise the share
        // is relative to this set's own total.
        auto share = shareScale > 0.0 ? scores[(size_t) r] / shareScale : rootShare (r);
        list.push_back ({ candidateKey (*this, r, modal), share });
    }
}

//==============================================================================
void buildModeTemplates (ChromaSegment& segment)
{
    // A library's reading scores every row's stored evidence with a fresh segment, three times
    // a row: the sets are made once per thread and copied, which spares their names and the
    // growing list, and shares no name's count between threads.
    thread_local const ChromaSegment fresh = []
    {
        ChromaSegment made;
        made.templateSets.reserve (std::size (modeTemplateTable));

        for (auto& row : modeTemplateTable)
        {
            ModeTemplateSet set;
            set.majorType = row.majorType;
            set.modeName = row.modeName;
            // Copies just the variants in use, because an all-zero template would take part in the
            // scoring for nothing.
            set.templates.assign (row.weights, row.weights + row.templateCount);
            made.templateSets.push_back (std::move (set));
        }

        return made;
    }();

    // Replaces the whole segment, including scores and pending chroma it may already hold.
    segment = fresh;
}

// The weight decides when to flush but does not scale the chroma. With w = 0.04 the third call
// brings the weight to 0.12, past 0.1, and scores all three together.
void ChromaSegment::add (const Chroma& x, double w)
{
    weight += w;
    for (size_t i = 0; i < 12; ++i)
        chroma[i] += x[i];

    if (weight > scoringThresholdWeight)
        flush();
}

void ChromaSegment::flush()
{
    double sum = 0.0;
    for (auto v : chroma)
        sum += v;

    // Makes a flush count by the shape of its chroma, not by its level. Silent chroma stays zero
    // and adds nothing to the scores.
    if (sum > 0.0)
        for (auto& v : chroma)
            v /= sum;

    for (auto& set : templateSets)
        set.scoreRotations (chroma);

    // Clears the pending part after it has been scored, so no chroma is counted twice; the sets'
    // scores stay.
    weight = 0.0;
    chroma.fill (0.0);
}

// Lets a remainder below the threshold still count at the end of a stretch.
void ChromaSegment::flushIfPending()
{
    if (weight > 0.0)
        flush();
}

// Clears scores and pending chroma but keeps the templates, so the segment can be used again
// without rebuilding.
void ChromaSegment::reset()
{
    weight = 0.0;
    chroma.fill (0.0);
    for (auto& set : templateSets)
        set.scores.fill (0.0);
}

bool ChromaSegment::hasNoEvidence() const
{
    return std::all_of (templateSets.begin(), templateSets.end(), [] (const ModeTemplateSet& s) { return s.isEmpty(); });
}

// The mean total of the sets that have scored: totals 2, 4 and 0 give 3. A score of 1 then reads
// as 0.33 in either scored set, where their own totals would give 0.5 and 0.25.
double ChromaSegment::comparableShareScale() const
{
    double sum = 0.0;
    int count = 0;
    for (auto& set : templateSets)
    {
        auto total = set.totalScore();
        if (total > 0.0)
        {
            sum += total;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

//==============================================================================
ModalDistribution rootModeDistribution (const ChromaSegment& segment)
{
    ModalDistribution distribution {};
    std::array<bool, 72> written {};
    auto scale = segment.comparableShareScale();

    for (auto& set : segment.templateSets)
    {
        for (int r = 0; r < 12; ++r)
        {
            auto key = keyFromModeName (set, r);
            if (! isKey (key) || ! isDetectorMode (key.mode))
                continue;

            // Slots run mode by mode, so mode 4 with root 3 lands at 51. modeWithinFamily reads
            // the same layout.
            auto slot = (size_t) (key.mode * 12 + key.root);
            distribution[slot] = scale > 0.0 ? set.scores[(size_t) r] / scale : 0.0;
            written[slot] = true;
        }
    }

    // Shares on the common scale sum to the number of scoring sets, not to 1, so six of them need
    // dividing by 6. Without any score the distribution stays all zero.
    double sum = 0.0;
    for (size_t i = 0; i < distribution.size(); ++i)
        if (written[i])
            sum += distribution[i];

    if (sum > 0.0)
        for (auto& v : distribution)
            v /= sum;

    return distribution;
}

// Overwrites the segment the caller passes, whose template sets must already be built. The weight
// of 1.0 is above the threshold, so add() scores the chroma at once and nothing stays pending.
ModalDistribution keyStateDistribution (const Chroma& chroma, ChromaSegment& segment)
{
    segment.reset();
    segment.add (chroma, 1.0);
    return rootModeDistribution (segment);
}

FamilyModeChoice modeWithinFamily (const ChromaSegment& segment, int root, bool minorFamily, bool modal)
{
    if (root < 0 || root > 11)
        return {};

    auto distribution = rootModeDistribution (segment);
    auto at = [&] (int mode) { return distribution[(size_t) (mode * 12 + root)]; };

    const int modeX = minorFamily ? 1 : 0;   // aeolian / ionian
    const int modeY = minorFamily ? 4 : 2;   // dorian / lydian
    const int modeZ = minorFamily ? 5 : 3;   // phrygian / mixolydian
    auto x = at (modeX), y = at (modeY), z = at (modeZ);
    auto s = x + y + z;

    // No share in this family means no choice, and it keeps the division by s below from being
    // 0/0.
    if (! (s > 0.0))
        return {};

    // Ties go to the later mode: with x = 0.2, y = 0.2 and z = 0.1 the pick is modeY, and its
    // share within the family is 0.2 / 0.5 = 0.4.
    auto h = std::max (x, 0.0);
    int firstPick = y >= h ? modeY : (x >= 0.0 ? modeX : -1);
    auto e = std::max (y, h);
    int chosen = z >= e ? modeZ : firstPick;

    // Without modal naming the family alone matters, so the plain major or minor mode is returned
    // with full share.
    if (! modal)
        return { { root, minorFamily ? 1 : 0 }, 1.0 };

    if (chosen < 0)
        return {};

    return { { root, chosen }, at (chosen) / s };
}

KeyDecision decideKey (const ChromaSegment& segment, bool modal)
{
    if (segment.templateSets.empty())
        return {};

    // Best candidate by comparable share. Equal shares favour the candidate offered last (the
    // later set, then the higher rotation), as a stable ascending sort taking its last element
    // would; a single scan with ">=" gives the same without building and sorting 72 candidates.
    const auto scale = segment.comparableShareScale();
    const ModeTemplateSet* bestSet = nullptr;
    int bestRotation = 0;
    double bestShare = 0.0;
    for (auto& set : segment.templateSets)
    {
        for (int r = 0; r < 12; ++r)
        {
            const auto share = scale > 0.0 ? set.scores[(size_t) r] / scale : 0.0;
            if (bestSet == nullptr || share >= bestShare)
            {
                bestSet = &set;
                bestRotation = r;
                bestShare = share;
            }
        }
    }

    // The confidence stays on the sets' own shares.
    double hi = 0.0, lo = 0.0, sum = 0.0;
    bool first = true;
    for (auto& set : segment.templateSets)
    {
        const auto total = set.totalScore();
        for (int r = 0; r < 12; ++r)
        {
            const auto share = total > 0.0 ? set.scores[(size_t) r] / total : 0.0;
            hi = std::max (hi, share);
            // The first share seeds the minimum; starting from 0 would hold it at 0 whatever the
            // shares are.
            lo = first ? share : std::min (lo, share);
            sum += share;
            first = false;
        }
    }
    const auto mean = sum / (12.0 * (double) segment.templateSets.size());
    // How far the top share stands above the mean, relative to the full spread. When all sets have
    // scored the mean is 1/12, so hi = 0.20 and lo = 0.02 give about 0.65. Equal shares have no
    // spread and give 0.
    const auto confidence = hi - lo > 0.0 ? std::clamp ((hi - mean) / (hi - lo), 0.0, 1.0) : 0.0;

    if (! (bestShare > 0.0))
        return {};

    // The end key stays empty here; decideHalfKey works it out from the running keys.
    return { candidateKey (*bestSet, bestRotation, modal), {}, confidence };
}

//==============================================================================
double keyProfileBinGain (const KeyProfile& profile, double frequency)
{
    // Frequency and level go in single precision, and the single-precision gain is kept.
    auto normal = normalizeKeyProfile (profile);
    return (double) contourGainAt (keyContourLoudnessContour (normal.contour), false,
                                   (float) frequency, (float) normal.referenceSpl);
}

std::vector<KeyProfileState> createKeyModelState (const ChromaFilterBank& bank, const SolvaranDetector::Options& options)
{
    std::vector<KeyProfileState> states;

    auto addState = [&] (const KeyProfile& requested, bool weighted)
    {
        auto profile = normalizeKeyProfile (requested);
        // Compared after normalising, so two requests that come to the same profile share one
        // state.
        for (auto& s : states)
            if (keyProfilesEqual (s.profile, profile))
                return;

        KeyProfileState state;
        state.profile = profile;
        if (weighted)
        {
            // One gain per filter bank bin, in the order of binFrequencies. An unweighted state
            // keeps this list empty.
            auto& frequencies = bank.binFrequencies();
            state.contourWeights.resize (frequencies.size());
            for (size_t i = 0; i < frequencies.size(); ++i)
                state.contourWeights[i] = keyProfileBinGain (profile, frequencies[i]);
        }
        buildModeTemplates (state.segment);
        states.push_back (std::move (state));
    };

    if (options.keyFeatureExtractor == KeyFeatureExtractor::legacyKv7)
    {
        addState (options.activeKeyProfile, false);
    }
    else
    {
        for (auto& profile : options.keyProfiles)
            addState (profile, true);
        // Added last so that the active profile has a state even when keyProfiles omits it; if it
        // is listed, the duplicate check drops it.
        addState (options.activeKeyProfile, true);
    }
    return states;
}

void updateRunningKeys (std::vector<KeyProfileState>& states, bool secondHalf, const SolvaranDetector::Options& options)
{
    for (auto& state : states)
    {
        // Works on scores already flushed; chroma still pending is not part of this decision.
        auto d = decideKey (state.segment, options.modalKeys);
        // An undecided segment keeps the keys and confidence found earlier.
        if (! isKey (d.startKey))
            continue;

        // Without a separate end key, a decision in the second half replaces the start key.
        if (secondHalf && options.separateEndKey)
            state.endKey = d.startKey;
        else
            state.startKey = d.startKey;

        state.confidence = d.confidence;
    }
}

// The states' start keys, end keys and confidence survive, which lets decideHalfKey join an
// earlier stretch with the current one.
void resetKeySegments (std::vector<KeyProfileState>& states)
{
    for (auto& state : states)
        state.segment.reset();
}

KeyDecision decideHalfKey (KeyProfileState& state, const SolvaranDetector::Options& options)
{
    state.segment.flushIfPending();

    // A segment without scores yields no keys and a confidence of 0.01, whatever running keys the
    // state holds.
    if (state.segment.hasNoEvidence())
        return { {}, {}, 0.01 };

    auto d = decideKey (state.segment, options.modalKeys);
    auto startKey = state.startKey;
    auto endKey = state.endKey;

    // With a running start key the fresh decision becomes the end key, taking the place of a
    // stored one; otherwise it becomes the start key.
    if (isKey (startKey))
        endKey = d.startKey;
    else
        startKey = d.startKey;

    // A stored 0.0 is taken as no earlier confidence. Otherwise the weaker value wins, so 0.7 and
    // 0.5 give 0.5.
    auto confidence = state.confidence == 0.0 ? d.confidence : std::min (state.confidence, d.confidence);

    if (! options.separateEndKey)
        endKey = {};

    return { startKey, endKey, confidence };
}
