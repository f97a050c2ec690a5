#pragma once

#include "model/keys/Kv7Key.h"

#include <array>

/**
    Keys on the circle of fifths: the parent major key of a mode, the distance between parent keys,
    brighter and darker modes, the pitch collection of a key, the chord on each degree of a major
    key, and the relation between two keys with its one-sentence explanation.

    Pure functions on Kv7Key values (pitch classes counted from A); safe on every thread.
*/

/** Twelve pitch-class flags counted from A. */
using PitchClassSet = std::array<bool, numPitchClasses>;

/** One row of the degree table, in mode-index order. */
struct ModeDegreeInfo
{
    const char* numeral;        // degree of the parent major scale the mode starts on
    int fifthsToParent;         // fifths from the mode's tonic to its parent tonic; also brightness
    const char* numeralSuffix;  // UTF-8, appended to the numeral
    const char* chordSuffix;    // UTF-8, appended to a degree chord's root name
};

constexpr ModeDegreeInfo modeDegreeTable[numKeyModes] =
{
    { "I",   0,  "", "" },
    { "vi",  -3, "", "m" },
    { "IV",  1,  "", "" },
    { "V",   -1, "", "" },
    { "ii",  -2, "", "m" },
    { "iii", -4, "", "m" },
    { "vii", -5, "\xc2\xb0", "\xc2\xb0" },   // the degree sign, UTF-8
};

/** The degree row of a mode index 0..6, nullptr otherwise. */
constexpr const ModeDegreeInfo* modeDegreeInfo (int mode) noexcept
{
    return mode >= 0 && mode < numKeyModes ? &modeDegreeTable[mode] : nullptr;
}

/** The numeral with its suffix ("vi", "vii°"); empty outside 0..6. */
juce::String modeDegreeNumeral (int mode);

/** Fifths from a mode's tonic to its parent tonic (lydian +1 ... locrian -5); 0 outside 0..6. */
constexpr int fifthsToParent (int mode) noexcept
{
    return mode >= 0 && mode < numKeyModes ? modeDegreeTable[mode].fifthsToParent : 0;
}

/** Position of a pitch class on the circle of fifths, A at 0, E at 1, ... D at 11. */
constexpr int circlePosition (int pitchClass) noexcept
{
    return wrapPitchClass (pitchClass * 7);
}

/** The signed shortest move in fifths from a to b, -5..6; 0 when either is negative. */
int fifthsDistance (int a, int b) noexcept;

/** The pitch class of the key's parent major tonic; the root itself for an unknown mode; -1 for
    no key. */
int parentRoot (Kv7Key key) noexcept;

/** The key of a mode inside a parent major key's pitch collection (C with dorian gives D dorian).
    An unknown mode keeps the parent tonic; a negative tonic or mode -1 gives no key. */
Kv7Key modeKeyOfParent (int parentTonic, int mode) noexcept;

/** The key's seven scale tones (the parent major scale); all clear for no key. */
PitchClassSet keyPitchClassSet (Kv7Key key) noexcept;

/** The chord on a degree of a major key: the key's root is the major tonic and its mode field the
    degree index ("Am" for degree 1 of C). An unknown degree gives the tonic's name alone; a
    negative tonic or degree -1 gives an empty text. */
juce::String degreeChordName (Kv7Key parentKey, bool useFlats);

//==============================================================================
/** How one key moves to another on the circle of fifths. */
struct SolvaranModeRelation
{
    /** The form in which the key guide and key links pass keys around. */
    using State = Kv7Key;

    Kv7Key from;
    Kv7Key to;
    int fromParentRoot = -1;
    int toParentRoot = -1;
    int parentFifths = -1;         // signed move of the parent key in fifths, positive clockwise
    int modeStep = -1;             // brightness change, +1 one mode brighter
    int tonicFifths = 0;           // signed move of the tonic in fifths
    int sharedPitchClasses = 0;    // 0..7

    static SolvaranModeRelation between (Kv7Key from, Kv7Key to) noexcept;

    /** The explanation shown to the user ("Keep the pitch collection, change Ionian to aeolian,
        and share 7 of 7 pitches."). */
    static juce::String describe (const SolvaranModeRelation& relation);
};
