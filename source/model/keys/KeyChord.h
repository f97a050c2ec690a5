#pragma once

#include "model/keys/SolvaranModeRelation.h"

#include <vector>

/**
    A chord selection for searching the library by chord instead of by exact key. It starts as the
    seventh chord of a key (exact: only that key matches) and steps to fewer required tones
    (broader matching) or back to more (narrower, up to the exact key again).

    A plain value; all operations are pure functions, safe on every thread.
*/
struct KeyChord
{
    Kv7Key key;                 // the selected key; its root is the chord root
    PitchClassSet tones {};     // required pitch classes, counted from A
    bool exact = false;         // only the key itself (same root and mode) matches

    /** The exact selection of a key: its seventh-chord tones with `exact` set. */
    static KeyChord forKey (Kv7Key key) noexcept;

    /** Root 0..11, mode 0..5 (never locrian), the root's tone set, and for an exact selection the
        tones are exactly the key's seventh chord. */
    static bool isValid (const KeyChord& selection) noexcept;

    /** One step toward broader matching: first leaves exact matching, then drops the non-root
        tone of the highest priority (seventh, then fifth, then third). True when something
        changed; the root is never removed. */
    static bool fewer (KeyChord& selection) noexcept;

    /** One step toward narrower matching: restores the missing seventh-chord tone of the lowest
        priority, replaces foreign tones by the seventh chord, or finally sets `exact`. */
    static bool more (KeyChord& selection) noexcept;

    /** more() for a valid selection that is not exact; false otherwise. */
    static bool tryMore (KeyChord& selection) noexcept;

    /** The selection after the user picks another key on the same root (mode 0..5): the key is
        replaced, an exact selection takes the new key's seventh chord, a relaxed one keeps its
        tones. Any other key leaves the selection unchanged. */
    static KeyChord retarget (const KeyChord& selection, Kv7Key newKey) noexcept;

    /** Whether a library track's key satisfies the selection: an exact selection admits only its
        own key; a relaxed one admits keys on the same root whose scale holds every tone. */
    static bool fitsKey (const KeyChord& selection, Kv7Key candidate) noexcept;

    /** The chord symbol of the selected key ("Dm7", "Cmaj7", "G7", "Bm7♭5"); the tones do not
        change it. Empty for a negative root or a mode outside 0..6. */
    static juce::String name (const KeyChord& selection, bool useFlats);
};

/** Root, third, fifth and seventh of the key's mode (root taken mod 12); nothing for no key or a
    mode outside 0..6. */
PitchClassSet seventhChordPitchClasses (Kv7Key key) noexcept;

/** Rank of a chord tone by its interval above the root: sevenths 3, fifths 2, thirds 1, else 0. */
int chordTonePriority (int interval) noexcept;

/** The seventh chord plus the mode's colour tone, for the five-note chord preview. */
PitchClassSet modalVoicingPitchClasses (Kv7Key key) noexcept;

/** The MIDI note of a chord tone, voiced upward from the root in the octave from middle C;
    -1 when the pitch class or the root is outside 0..11. */
int chordToneMidiNote (int pitchClass, int root) noexcept;

/** The keys on a selection's root that it admits, in degree order ionian, dorian, phrygian,
    lydian, mixolydian, aeolian (never locrian): the selected key alone for an exact selection,
    every mode whose scale holds all the tones for a relaxed one, nothing for an invalid one. */
std::vector<Kv7Key> compatibleSameRootKeys (const KeyChord& selection);

/** The label of a selection: "Choose a solvaran target" when invalid; exact: the key, its chord
    and "4 notes | exact key"; relaxed: the tones from the root upward ("D - F - A"), their count
    and the number of compatible same-root keys, the parts joined by " | ". */
juce::String guideTargetDescription (const KeyChord& selection, bool useFlats);
