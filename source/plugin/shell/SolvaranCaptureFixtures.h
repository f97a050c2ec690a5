#pragma once

#include "model/records/SolvaranLibraryTrack.h"

/**
    The demonstration state a capture run starts from: ten short silent audio files with tags, a
    library of ten analysed tracks in two groups with ratings, one tempo correction and four saved
    Gems, a hand-made Mix, three generated Mixes with their share files, and the choice of the
    active Mix. Written into the capture's own (empty) data folder before the window opens, so
    every capture shows the same numbers whatever the user's library holds.

    Every function reports its first failure as one text and stops there; files already written
    stay (the folder is then no longer empty and a second run against it is refused).
*/
struct SolvaranCaptureFixtureRow
{
    const char* folder;         // below "audio" in the data folder
    const char* fileName;
    const char* artist;         // the three tags; empty ones are not written
    const char* title;
    const char* subtitle;
    const char* groupId;
    const char* key;
    const char* keycode;
    const char* endKey;         // empty: the track ends in its key
    const char* endKeycode;
    double durationSeconds;
    double detectedBpm;
    double bpmCorrection;       // 0: none
    double distributionLevelDb;
    double integratedLufs;
    int rating;                 // 0: unrated
    int keyAccuracyPercent;
    int bpmAccuracyPercent;
};

/** The ten rows, in the library's order (a row's index + 1 numbers its portable id). */
const std::vector<SolvaranCaptureFixtureRow>& captureFixtureRows();

/** Writes the whole demonstration state into the application data folder. */
bool prepareCaptureState (juce::String& error);

/** The same with the process arguments that choose which demonstration Mix is active. */
bool prepareCaptureState (const juce::StringArray& processArguments, juce::String& error);

/** One 0.1 s silent stereo WAV file (44.1 kHz, 16 bits). */
bool writeCaptureSilentAudio (const juce::File& file, juce::String& error);

/** The row's ARTIST, TITLE and SUBTITLE tags; a row without any leaves the file untouched. */
bool writeCaptureTrackTags (const juce::File& file, const SolvaranCaptureFixtureRow& row, juce::String& error);

/** The library record of a written fixture file: the file's facts, the row's analysis results. */
SolvaranLibrary::Track makeCaptureTrack (const juce::File& file, const SolvaranCaptureFixtureRow& row, int index);

/** Stores the four demonstration Gems between the fixture tracks. */
bool makeCaptureGems (const juce::File& databaseFile, const std::vector<SolvaranLibrary::Track>& tracks, juce::String& error);

/** Which demonstration share Mix the capture's views ask for ("general-purpose",
    "parallel-intervals", "steady-harmony"), empty when none does. */
juce::String captureShareMixChoice (const juce::StringArray& processArguments);

/** The hand-made Mix, the three generated share Mixes with their share files in "share-review",
    and the active Mix (the chosen share Mix, else the hand-made one). */
bool buildCaptureMixFixtures (const std::vector<SolvaranLibrary::Track>& tracks, const juce::String& shareChoice,
                              juce::String& error);
