#pragma once

#include "audio/ChordPreviewSynth.h"
#include "library/stores/SolvaranSavedGems.h"

#include <vector>

/**
    The window's side of the chord preview and two small helpers of its pages: requests from the
    pages become the processor's chord state, the key guide's key becomes a five-note chord, a
    saved Gem's row is found after the library changed its rank, and a plain drag description
    gives its existing files.

    Threads: the message thread. The chord state is written word first, then level, then gate,
    each as one relaxed atomic store (each field means something on its own); the audio thread
    reads them without a lock.
*/
namespace SolvaranChordPreview
{
    /** The quietest and loudest levels a chord sounds at, in dB. */
    constexpr float minimumLevelDb = -36.0f;
    constexpr float maximumLevelDb = 0.0f;

    /** Sounds or releases a chord. Only a request that switches the chord on replaces the word
        (the twelve flags and the root clamped to -1..11, stored as root + 1); the level is clamped
        to -36..0 dB and written as a linear gain every time (0 for a level that is not a number);
        then the gate. */
    void setChordPreview (ChordPreviewSynth& synth, const std::array<bool, 12>& pitchClasses, int root, bool on,
                          float levelDb) noexcept;

    /** The key guide's chord of a key: its seventh chord with the mode's colour tone; nothing
        sounds for no key (the word of an empty chord is still sent when switching on). */
    void setKeyChord (ChordPreviewSynth& synth, Kv7Key key, bool on, float levelDb) noexcept;

    /** The first saved Gem whose source and destination name the given tracks (path keys), or -1. */
    int findSavedGem (const std::vector<SolvaranLibrary::SavedGem>& gems, const juce::String& sourcePath,
                      const juce::String& destinationPath);

    /** The existing files (not folders) that a drag description names: the string elements of an
        array, each once (compared as the file system compares names). False, with `files` empty,
        when none exists or the description is not an array. */
    bool collectExistingFiles (const juce::var& description, juce::StringArray& files);
}
