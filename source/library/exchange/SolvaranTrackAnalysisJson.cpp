/*
 * Writes a track's analysis as members of its JSON object and reads the same members back. The two
 * optional analyses are left out when they do not qualify, and reading accepts their absence; the
 * key profiles array is written even when empty, because reading refuses an object without one.
 * Reading fills the track step by step and stops at the first refusal, so a refused track is left
 * partly filled.
 */
#include "library/exchange/SolvaranTrackAnalysisJson.h"

#include "analysis/key/KeyEvidence.h"
#include "library/database/SolvaranLibraryKeyFields.h"
#include "model/records/SolvaranStoredTempo.h"
#include "model/text/SolvaranVersionedJson.h"

namespace SolvaranLibrary
{
    void trackAnalysisToJson (juce::DynamicObject& object, const Track& track)
    {
        object.setProperty ("sampleRate", track.sampleRate);
        object.setProperty ("numChannels", (int) track.numChannels);
        object.setProperty ("lengthInSamples", track.lengthInSamples);
        object.setProperty ("durationSeconds", track.durationSeconds);

        keyFieldsToJson (object, activeProfileKeyResult (track));

        juce::Array<juce::var> profiles;
        profiles.ensureStorageAllocated ((int) track.keyProfiles.size());

        for (const auto& row : track.keyProfiles)
            profiles.add (keyProfileToJson (row));

        // Set outside any condition: a track without rows gets an empty array, which the reader
        // accepts, while a missing one fails the whole track.
        object.setProperty ("keyProfiles", profiles);

        if (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (track.keyAnalysis))
            object.setProperty ("keyAnalysis", keyAnalysisToJson (track.keyAnalysis));

        if (isValidLevelAnalysis (track.levelAnalysis))
            object.setProperty ("levelAnalysis", levelAnalysisToJson (track.levelAnalysis));

        object.setProperty ("bpm", track.bpm);
        object.setProperty ("bpmAccuracyPercent", (int) track.bpmAccuracyPercent);
    }

    bool trackAnalysisFromJson (const juce::var& object, int trackIndex, Track& track, juce::String& error)
    {
        const auto prefix = "Solvaran DJ analysis track " + juce::String (trackIndex + 1);

        track.sampleRate = readDoublePropertyFromJson (object, "sampleRate");
        track.numChannels = readIntPropertyFromJson (object, "numChannels", 0);
        track.lengthInSamples = readInt64PropertyFromJson (object, "lengthInSamples");
        track.durationSeconds = readDoublePropertyFromJson (object, "durationSeconds");

        KeyProfileResult active;
        // The profile comes from the track, not from the JSON, so it must be in place before the
        // key fields are read and handed back to the track.
        active.profile = track.activeKeyProfile;
        keyFieldsFromJson (object, active);
        setTrackKeyProfileResult (track, active);

        // The pointer is null when the member is missing or is not an array; an empty array passes
        // and leaves the track without rows.
        const auto* entries = object.getProperty ("keyProfiles", {}).getArray();

        if (entries == nullptr)
        {
            error = prefix + " contains no key profiles array.";
            return false;
        }

        track.keyProfiles.clear();
        track.keyProfiles.reserve ((size_t) entries->size());

        for (const auto& entry : *entries)
        {
            KeyProfileResult row;

            if (! readKeyProfileProperty (entry, trackIndex, row, error))
                return false;

            // Compares the new row with the rows accepted so far, so the finished list holds each
            // profile at most once.
            for (const auto& earlier : track.keyProfiles)
            {
                if (keyProfilesEqual (earlier.profile, row.profile))
                {
                    error = prefix + " contains a duplicate key profile.";
                    return false;
                }
            }

            track.keyProfiles.push_back (std::move (row));
        }

        // An absent member is no error and leaves the track's key analysis as the caller passed
        // it; the level analysis below works the same way.
        if (hasJsonValue (object, "keyAnalysis"))
        {
            juce::String detail;

            if (! keyAnalysisFromJson (track.keyAnalysis, object["keyAnalysis"], detail))
            {
                error = prefix + " contains invalid key analysis: " + detail;
                return false;
            }
        }

        if (hasJsonValue (object, "levelAnalysis"))
        {
            juce::String detail;

            if (! levelAnalysisFromJson (track.levelAnalysis, object["levelAnalysis"], detail))
            {
                error = prefix + " contains invalid level analysis: " + detail;
                return false;
            }
        }

        track.bpm = readableTempo (readDoublePropertyFromJson (object, "bpm"));
        // The fallback is -1 rather than 0, which keeps a missing accuracy apart from a stored
        // accuracy of 0 percent.
        track.bpmAccuracyPercent = readIntPropertyFromJson (object, "bpmAccuracyPercent", -1);
        return true;
    }
}
