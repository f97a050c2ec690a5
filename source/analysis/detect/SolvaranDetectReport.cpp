/*
 * Turns one file's detection result into a tree of JSON values; text formatting is left to the
 * caller. The entry point fills a single object in a fixed sequence, and since the object keeps
 * its properties in insertion order, moving a call reorders the report. Plain facts, tempo and
 * keys are written for each outcome, failed detections included. Optional blocks follow only when
 * their data passes a check, and the two benchmark blocks also depend on complete key evidence and
 * a whole-track benchmark key. The key blocks are derived afresh from the stored evidence, and the
 * result itself is not changed.
 */
#include "analysis/detect/SolvaranDetectReport.h"
#include "analysis/key/KeyEvidence.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "model/records/WeightedLevelAnalysis.h"

juce::var tempoOrNull (double bpm)
{
    // The comparison is also false for a NaN, so that becomes null like 0 or a negative tempo.
    return bpm > 0.0 ? juce::var (bpm) : juce::var();
}

bool hasIdentity (const TrackIdentity& identity)
{
    // One filled field is enough. Nothing is trimmed, so a field of spaces counts as filled.
    return identity.artist.isNotEmpty() || identity.title.isNotEmpty() || identity.trackVersion.isNotEmpty()
        || identity.isrc.isNotEmpty() || identity.musicBrainzRecordingId.isNotEmpty()
        || identity.musicBrainzReleaseId.isNotEmpty() || ! identity.providerIds.empty();
}

namespace
{

    // The benchmark head on the whole track and both halves, without weighting.
    void addConventionalBlock (juce::DynamicObject& object, const SolvaranDetector::KeyAnalysis& evidence,
                               const KeyResult& whole, const SolvaranDetector::Options& options)
    {
        object.setProperty ("conventionalKeyModel", "public-benchmark-balanced-linear-v1");
        object.setProperty ("conventionalKeyResult", keyResultToJson (whole));
        // The second argument picks the part of the track: 0 whole, 1 start, 2 end. The
        // whole-track result comes from the caller, which needed it to decide whether to write
        // this block.
        object.setProperty ("conventionalKeyStartResult",
                            keyResultToJson (benchmarkHeadFlatResult (evidence, 1, options.useFlats, options.padKeycodes)));
        object.setProperty ("conventionalKeyEndResult",
                            keyResultToJson (benchmarkHeadFlatResult (evidence, 2, options.useFlats, options.padKeycodes)));
    }

    // The guided modal stage over every stored profile, and the chosen profile's result.
    void addModalBlock (juce::DynamicObject& object, const SolvaranDetector::Result& result,
                        const SolvaranDetector::Options& options)
    {
        juce::Array<juce::var> profiles;

        for (const auto& stored : result.keyProfiles)
        {
            const auto guided = guidedModalProfileResult (result.keyAnalysis, stored, options.useFlats, options.padKeycodes);

            // A profile is dropped only when key and keycode are both empty, so the array can be
            // shorter than the stored profile list.
            if (guided.keyResult.key.isNotEmpty() || guided.keyResult.keycode.isNotEmpty())
                profiles.add (conditionalKeyProfileResultsToJson (guided));
        }

        // Getting past this return proves that at least one profile is stored, which the front()
        // call below relies on.
        if (profiles.isEmpty())
            return;

        object.setProperty ("compatibilityAdjustedModalModel",
                            "public-benchmark-balanced-linear-v1+contour-profiled-zov-modal-v3");
        object.setProperty ("compatibilityAdjustedModalProfiles", profiles);

        // The choice falls from the active profile to ECMA-418 at 83.0, then to the first stored
        // profile. The id written below names the profile really used, which may differ from
        // activeKeyProfile.
        auto chosen = findProfileResult (result.keyProfiles, result.activeKeyProfile);

        if (! chosen.has_value())
            chosen = findProfileResult (result.keyProfiles, KeyProfile { KeyContourType::ecma418, 83.0 });

        if (! chosen.has_value())
            chosen = result.keyProfiles.front();

        const auto guided = guidedModalProfileResult (result.keyAnalysis, *chosen, options.useFlats, options.padKeycodes);
        object.setProperty ("compatibilityAdjustedModalProfile", keyProfileId (guided.profile));
        object.setProperty ("compatibilityAdjustedModalResult", keyResultToJson (guided.keyResult));
        object.setProperty ("compatibilityAdjustedModalConditionalModePercent", guided.conditionalModePercent);
    }
}

juce::var bpmAnalysisToJson (const std::vector<SolvaranDetector::BpmCandidate>& analysis)
{
    juce::Array<juce::var> candidates;
    candidates.ensureStorageAllocated ((int) analysis.size());

    for (const auto& candidate : analysis)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("bpm", candidate.bpm);
        entry->setProperty ("score", candidate.score);
        // The var takes a counted reference to the object, so the unique_ptr must let go of it or
        // it would be deleted twice.
        candidates.add (juce::var (entry.release()));
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("model", "kv7-spectral-score-v1");
    object->setProperty ("candidates", candidates);
    return juce::var (object.release());
}

juce::var writeDetectReport (const SolvaranDetector::Result& result, const SolvaranDetector::Options& options,
                             bool conventional)
{
    auto object = std::make_unique<juce::DynamicObject>();
    auto& o = *object;

    // This is the message text, not the numeric status, so a failed read shows as "audio read
    // failed".
    o.setProperty ("status", result.message);
    o.setProperty ("sampleRate", result.sampleRate);
    o.setProperty ("numChannels", result.numChannels);
    o.setProperty ("lengthInSamples", result.lengthInSamples);
    o.setProperty ("bpm", tempoOrNull (result.bpm));
    // The result holds one tempo for the file: 128.0 gives bpm 128, bpmStart 128 and bpmEnd null.
    // Without a tempo all three are null and the accuracy stays -1.
    o.setProperty ("bpmStart", tempoOrNull (result.bpm));
    o.setProperty ("bpmEnd", juce::var());
    o.setProperty ("bpmAccuracyPercent", result.bpmAccuracyPercent);

    if (! result.bpmAnalysis.empty())
        o.setProperty ("bpmAnalysis", bpmAnalysisToJson (result.bpmAnalysis));

    o.setProperty ("key", result.keyResult.key);
    o.setProperty ("keyStart", result.keyStartResult.key);
    o.setProperty ("keyEnd", result.keyEndResult.key);
    o.setProperty ("keycode", result.keyResult.keycode);
    o.setProperty ("keycodeStart", result.keyStartResult.keycode);
    o.setProperty ("keycodeEnd", result.keyEndResult.keycode);
    o.setProperty ("keyAccuracyPercent", result.keyResult.accuracyPercent);
    o.setProperty ("keyResult", keyResultToJson (result.keyResult));
    o.setProperty ("keyStartResult", keyResultToJson (result.keyStartResult));
    o.setProperty ("keyEndResult", keyResultToJson (result.keyEndResult));
    o.setProperty ("activeKeyProfile", keyProfileId (result.activeKeyProfile));

    juce::Array<juce::var> profiles;
    for (const auto& profile : result.keyProfiles)
        profiles.add (keyProfileResultsToJson (profile));
    // Written even when empty, unlike the optional members.
    o.setProperty ("keyProfiles", profiles);

    const auto complete = SolvaranDetector::KeyAnalysis::hasCompleteEvidence (result.keyAnalysis);

    if (complete)
        o.setProperty ("keyAnalysis", keyAnalysisToJson (result.keyAnalysis));

    if (conventional && complete)
    {
        const auto whole = benchmarkHeadFlatResult (result.keyAnalysis, 0, options.useFlats, options.padKeycodes);

        // Without a whole-track benchmark key neither block is written, even if a half alone would
        // give one.
        if (whole.key.isNotEmpty() || whole.keycode.isNotEmpty())
        {
            addConventionalBlock (o, result.keyAnalysis, whole, options);
            addModalBlock (o, result, options);
        }
    }

    if (isValidLevelAnalysis (result.levelAnalysis))
        o.setProperty ("levelAnalysis", levelAnalysisToJson (result.levelAnalysis));

    if (hasIdentity (result.identity))
        o.setProperty ("identity", result.identity.toJson());

    // Ownership passes to the returned var here; `o` refers to the same object, so further
    // properties must be set before this line.
    return juce::var (object.release());
}
