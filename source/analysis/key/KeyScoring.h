#pragma once

#include "analysis/detect/SolvaranDetector.h"
#include "model/keys/Kv7Key.h"
#include "model/keys/KeyProfile.h"

#include <array>
#include <vector>

/*
    Scoring twelve-bin chroma against the interval templates of the six detector modes, and
    deciding keys from the gathered scores. Everything here works on data owned by the caller; one
    thread per analysis pass or evaluation.

    Shares: a set's own share of a rotation is its score over the sum of that set's twelve scores.
    The aeolian and dorian sets score each rotation with the better of two templates, so their sums
    run larger and their own shares come out diluted; ranking candidates across sets by own shares
    therefore favours the single-template sets (a plain natural-minor chroma would lose to its
    phrygian neighbour). Ranking and the modal distribution use comparable shares instead: the
    score over the mean of the set sums (over the sets that have scores), which puts every set on
    one scale while keeping the shares' total and mean. The confidence of a decision is still
    measured on the own shares.
*/

using Chroma = std::array<double, 12>;

struct KeyCandidate
{
    Kv7Key key;
    double share = 0.0;
};

/** One mode's templates (weights per interval above the tonic) and their accumulated scores. */
struct ModeTemplateSet
{
    bool majorType = true;
    juce::String modeName;
    std::vector<Chroma> templates;
    /** Accumulated best template score per rotation (rotation = tonic pitch class counted from A). */
    Chroma scores {};

    /** Adds the best template score (floored at 0) of every rotation to the scores. */
    void scoreRotations (const Chroma& chroma);

    bool isEmpty() const;
    double totalScore() const;
    /** The rotation's score over this set's own total; 0 when the total is not positive. */
    double rootShare (int rotation) const;
    double maxShare() const;
    double minShare() const;
    /** 1 for a set with scores, 0 otherwise. */
    double shareSum() const;

    /** Appends twelve candidates, rotations 0..11, each with its share: the set's own share by
        default, or the score divided by `shareScale` when that is given and positive (comparable
        shares, see ChromaSegment::comparableShareScale). */
    void appendCandidates (std::vector<KeyCandidate>& list, bool modal, double shareScale = 0.0) const;
};

/** The key a set stands for at a rotation, from its mode name (no key for an unknown name). */
Kv7Key keyFromModeName (const ModeTemplateSet& set, int rotation);

/** The key a candidate of the set carries: the set's mode when modal, else major or minor. */
Kv7Key candidateKey (const ModeTemplateSet& set, int rotation, bool modal);


/** Chroma gathered until it is worth scoring, and the template sets that score it. */
struct ChromaSegment
{
    double weight = 0.0;
    Chroma chroma {};
    std::vector<ModeTemplateSet> templateSets;

    /** Gathers; scores once more than 0.1 has gathered. */
    void add (const Chroma& x, double w);
    /** Normalises, scores and clears the gathered chroma, whatever its weight. */
    void flush();
    void flushIfPending();
    /** Weight, chroma and every set's scores to 0. */
    void reset();
    bool hasNoEvidence() const;

    /** The mean over the sets with scores of each set's total score; 0 when no set has scores.
        Scores divided by it are comparable across sets. */
    double comparableShareScale() const;
};

/** Fills the segment with the six template sets (ionian, lydian, mixolydian, aeolian, dorian,
    phrygian), all scores 0. */
void buildModeTemplates (ChromaSegment& segment);

using ModalDistribution = std::array<double, 72>;   ///< index mode x 12 + root, modes 0..5

/** The root-and-mode distribution of the current scores (comparable shares, summing to 1 when
    any set has scores). */
ModalDistribution rootModeDistribution (const ChromaSegment& segment);

/** Resets the segment, scores the chroma at once and returns the distribution. */
ModalDistribution keyStateDistribution (const Chroma& chroma, ChromaSegment& segment);

struct FamilyModeChoice
{
    Kv7Key key;
    double confidence = 0.0;
};

/** The mode of the family (aeolian/dorian/phrygian or ionian/lydian/mixolydian) with the largest
    distribution value at a root. */
FamilyModeChoice modeWithinFamily (const ChromaSegment& segment, int root, bool minorFamily, bool modal);

/** A decided key of one or two scopes. */
struct KeyDecision
{
    Kv7Key startKey;
    Kv7Key endKey;
    double confidence = 0.0;
};

/** The decision of the segment's current scores: best candidate by comparable share (ties go to
    the later set, then the higher rotation), confidence from the own shares. */
KeyDecision decideKey (const ChromaSegment& segment, bool modal);

/** Everything the detector keeps per evaluated profile during one pass. */
struct KeyProfileState
{
    KeyProfile profile;
    std::vector<double> contourWeights;   ///< one linear gain per analysis bin (calibrated only)
    ChromaSegment segment;
    Kv7Key startKey;
    Kv7Key endKey;
    double confidence = 0.0;
};

class ChromaFilterBank;

/** One state per distinct evaluated profile (then the active one, unless already there); the
    compatibility extractor gets one state for the active profile without contour weights. */
std::vector<KeyProfileState> createKeyModelState (const ChromaFilterBank& bank, const SolvaranDetector::Options& options);

/** The linear gain a key profile applies to a bin at a frequency. */
double keyProfileBinGain (const KeyProfile& profile, double frequency);

/** The running decision after a block of the first or the second half. */
void updateRunningKeys (std::vector<KeyProfileState>& states, bool secondHalf, const SolvaranDetector::Options& options);

/** Clears every state's segment when the pass enters the second half; keys and confidence stay. */
void resetKeySegments (std::vector<KeyProfileState>& states);

/** The final decision of a state at the end of the pass. */
KeyDecision decideHalfKey (KeyProfileState& state, const SolvaranDetector::Options& options);
