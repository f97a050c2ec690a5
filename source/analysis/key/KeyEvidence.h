#pragma once

#include "analysis/detect/SolvaranDetector.h"
#include "analysis/key/KeyScoring.h"
#include "model/text/SolvaranStoredJson.h"

/*
    The key evidence record's lifecycle and its JSON form, and the presentable key results built
    from decisions. Pure functions over caller-owned data; any thread.
*/

class ChromaFilterBank;

/** Resets the record and fills its ids, versions, octave count, bin frequencies and two zeroed halves. */
void initKeyAnalysisRecord (SolvaranDetector::KeyAnalysis& record, const ChromaFilterBank& bank,
                            const SolvaranDetector::Options& options);

/** Adds one block to a half or segment, normalised to sum 1 and weighted by its seconds; silent or
    mismatched blocks add nothing. */
void accumulateEvidenceHalf (SolvaranDetector::KeyAnalysis::Scope& part, const std::vector<double>& blockValues, double seconds);

/** Normalises each half and segment to sum 1 and drops segments without seconds or with the wrong
    value count. */
void finishKeyEvidence (SolvaranDetector::KeyAnalysis& record);

/** The duration in whole seconds, or the exact duration when that is 0 or less. */
double halfBoundarySeconds (juce::int64 lengthInSamples, double sampleRate);

juce::var doubleArrayToJson (const std::vector<double>& values);
juce::var keyAnalysisToJson (const SolvaranDetector::KeyAnalysis& record);

/** The validating reader. False with the error text for anything it rejects; the record then never
    passes hasCompleteEvidence. */
bool keyAnalysisFromJson (SolvaranDetector::KeyAnalysis& record, const juce::var& json, juce::String& error);

/** The same reader over a stored row's parsed text (the same record and error for the same text). */
bool keyAnalysisFromJson (SolvaranDetector::KeyAnalysis& record, const StoredJsonView& json, juce::String& error);

//==============================================================================
/** Fills the texts of a result from a key and an accuracy, with the options' naming flags. */
void fillKeyResultTexts (Kv7Key key, int accuracyPercent, const SolvaranDetector::Options& options, KeyResult& result);

/** The whole, start and end results of a decision. */
void makeKeyResults (const KeyDecision& decision, KeyResult& whole, KeyResult& start, KeyResult& end,
                     const SolvaranDetector::Options& options);

/** Writes the final decisions of the states into the pass output. */
void storeProfileKeyResults (std::vector<KeyProfileState>& states, const SolvaranDetector::Options& options,
                             SolvaranDetector::KeyPassOutput& output);
