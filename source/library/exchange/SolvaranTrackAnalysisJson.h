#pragma once

#include "model/records/SolvaranLibraryTrack.h"

/**
    A track's analysis as flat members of the track's own JSON object, shared by the library
    metadata file, the portable collection file and the stored tracks of shared collections.
    Writing order: "sampleRate", "numChannels", "lengthInSamples", "durationSeconds", the ten key
    fields of the active key result, "keyProfiles", "keyAnalysis" (only complete evidence),
    "levelAnalysis" (only a valid analysis), "bpm", "bpmAccuracyPercent".

    Pure functions over caller-owned values; any thread.
*/
namespace SolvaranLibrary
{
    /** Adds the analysis members to the track's object, after the members already there. */
    void trackAnalysisToJson (juce::DynamicObject& object, const Track& track);

    /** Reads the analysis members into the track. The caller sets the track's active key profile
        first: the active key fields are read under it. `trackIndex` counts from 0 in the file's
        "tracks" array; messages count from 1. Fails at the first refused member with its message
        ("Solvaran DJ analysis track <n> contains no key profiles array.", "... a duplicate key
        profile.", "... invalid key analysis: <detail>", "... invalid level analysis: <detail>",
        or the key-profile entry's own message); the caller then discards the track. */
    bool trackAnalysisFromJson (const juce::var& object, int trackIndex, Track& track, juce::String& error);
}
