#pragma once

#include "analysis/key/KeyScoring.h"
#include "analysis/detect/SolvaranDetector.h"
#include "model/keys/KeyResult.h"
#include "model/records/SolvaranLibraryTrack.h"

/*
    Key models: deciding a track's key again from its stored key evidence, without the audio, so
    that listings, the agent snapshot, the planner and the detect report can switch key model or
    key profile at any time.

      1 "benchmark-major-minor":  the benchmark head alone (a frozen linear classifier over both
                                  halves that decides root and major/minor).
      0 "benchmark-guided-modal": the head decides root and family; the modal templates pick the
                                  mode inside that family on the same root.
      2 "zov-modal":              the result the detector stored under the profile; nothing is
                                  recomputed.

    Everything runs per track inside library listings of thousands of tracks: fixed-size arrays on
    the stack, no allocation except the template set and the result texts, no audio access.
    Pure functions over caller-owned data; any thread.
*/

/** How reports name the benchmark head, and the head with its modal stage (model 0). */
constexpr const char* benchmarkHeadModelId = "public-benchmark-balanced-linear-v1";
constexpr const char* guidedModalModelId = "public-benchmark-balanced-linear-v1+contour-profiled-zov-modal-v3";

/** Evidence scopes of a track: the whole track, its first half or its second half. */
enum EvidenceScope : int { wholeTrackScope = 0, firstHalfScope = 1, secondHalfScope = 2 };

/** The profile-weighted chroma (12 values summing to 1, or all 0) of one scope's bin values. */
Chroma weightedEvidenceChroma (const SolvaranDetector::KeyAnalysis& evidence,
                               const SolvaranDetector::KeyAnalysis::Scope& scope, const KeyProfile& profile);

/** The chroma of both halves combined, each bin weighted by its half's duration. */
Chroma wholeTrackEvidence (const SolvaranDetector::KeyAnalysis& evidence, const KeyProfile& profile);

/** Selector 0 the whole track, 1 the first half, 2 the second half; 12 zeros otherwise. */
Chroma scopeEvidenceChroma (const SolvaranDetector::KeyAnalysis& evidence, int selector, const KeyProfile& profile);

/** The benchmark head's input for one half of eight-octave evidence: per bin
    (max(value x gain, 0))^0.375 under the profile, divided by the half's own sum. False (and the
    output unspecified) when the evidence has another bin count or the half has no energy. */
bool benchmarkHeadFeatures (const SolvaranDetector::KeyAnalysis& evidence, const SolvaranDetector::KeyAnalysis::Scope& half,
                            const KeyProfile& profile, std::array<double, 96>& features);

/** The benchmark head's decision of root and major/minor for a scope (0 both halves, 1 the first
    half twice, 2 the second half twice); an empty result (-1 numbers) when it cannot decide. */
KeyResult benchmarkHeadKeyResult (const SolvaranDetector::KeyAnalysis& evidence, int selector,
                                  const KeyProfile& profile, bool useFlats, bool padKeycodes);

/** The same without weighting ("none" at 83 dB SPL). */
KeyResult benchmarkHeadFlatResult (const SolvaranDetector::KeyAnalysis& evidence, int selector,
                                   bool useFlats, bool padKeycodes);

/** The key of one scope under model 0 or 1 into `result` and, for model 0, the chosen mode's
    share of its family in percent into `conditionalPercent`. Outputs stay untouched when the
    model cannot decide. Model 2 has nothing to compute here. */
void evaluateKeyModel (const SolvaranDetector::KeyAnalysis& evidence, const KeyProfile& profile, KeyModel model,
                       bool useFlats, bool padKeycodes, int selector, KeyResult& result, std::int32_t& conditionalPercent);

/** A profile's results under a model: model 2 returns the stored result whole; the others decide
    the whole track and both halves again under the stored (normalised) profile. */
KeyProfileResult keyModelResult (const SolvaranDetector::KeyAnalysis& evidence, const KeyProfileResult& stored,
                                 KeyModel model, bool useFlats, bool padKeycodes);

/** keyModelResult under model 1 with both naming flags set. */
KeyProfileResult benchmarkModelResult (const SolvaranDetector::KeyAnalysis& evidence, const KeyProfileResult& stored);

/** keyModelResult under model 0. */
KeyProfileResult guidedModalProfileResult (const SolvaranDetector::KeyAnalysis& evidence, const KeyProfileResult& stored,
                                           bool useFlats, bool padKeycodes);

/** Brings a library track's displayed key in line with a model (flat names, padded keycodes).
    Under model 2, or without complete evidence, the stored key fields stay. */
void refreshTrackKeyFields (SolvaranLibrary::Track& track, KeyModel model);

/** The two modal distributions of a track for the planner. */
struct EvidenceProjection
{
    ModalDistribution first {};
    ModalDistribution second {};
    bool valid = false;
};

/** Halves (0): each half's chroma under the track's active profile, scored by the template set;
    whole (1): the whole-track distribution in both. All zero and not valid without complete
    evidence. */
EvidenceProjection projectEvidence (const SolvaranLibrary::Track& track, int halvesOrWhole, ChromaSegment& templateSet);
