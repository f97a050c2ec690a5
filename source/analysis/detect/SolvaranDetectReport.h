#pragma once

#include "analysis/detect/SolvaranDetector.h"

/** One file's object of the detect report: status, file facts, tempo (with its candidate curve when
    it was kept), the active profile's keys for the whole track and both halves, every profile's
    results, the key evidence, on request the conventional and compatibility-adjusted key models,
    the level analysis and the track identity. Members keep their documented order; optional ones
    are left out when they have nothing to say. Never fails. */
juce::var writeDetectReport (const SolvaranDetector::Result& result, const SolvaranDetector::Options& options,
                             bool conventional);

/** {"model": "kv7-spectral-score-v1", "candidates": [{"bpm", "score"}, ...]} in the list's order. */
juce::var bpmAnalysisToJson (const std::vector<SolvaranDetector::BpmCandidate>& analysis);

/** A tempo for a report: the number when above 0, else null. */
juce::var tempoOrNull (double bpm);

/** Whether a report shows the identity: any of title, artist, version, ISRC, the MusicBrainz ids,
    or a provider id is set. */
bool hasIdentity (const TrackIdentity& identity);
