#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

/**
    The key vocabulary: a key value, the seven modes, the names and texts of keys, the key models,
    the parsers that read keys back from user or file text, and the wheel keycodes.

    Everything here is a constant table or a pure function: no state, no allocation beyond the
    returned texts, safe to call from any thread. Library listings call these per track.
*/

/** A musical key: root pitch class counted from A (0 A, 1 A#/Bb, ... 11 G#/Ab) and a mode index
    into the mode table (0 ionian, 1 aeolian, 2 lydian, 3 mixolydian, 4 dorian, 5 phrygian,
    6 locrian). A negative root or a mode of -1 means no key. */
struct Kv7Key
{
    std::int32_t root = -1;
    std::int32_t mode = -1;

    bool isNoKey() const noexcept                           { return root < 0 || mode == -1; }
    bool operator== (const Kv7Key& other) const noexcept    { return root == other.root && mode == other.mode; }
    bool operator!= (const Kv7Key& other) const noexcept    { return ! operator== (other); }
};

constexpr int numKeyModes = 7;
constexpr int numPitchClasses = 12;

/** A value wrapped into the pitch classes 0..11 (negative values wrap upward). */
constexpr int wrapPitchClass (int value) noexcept
{
    return ((value % numPitchClasses) + numPitchClasses) % numPitchClasses;
}

/** One row of the mode table. The row order is the mode index stored in the library, the Mix
    documents and the transition rules, so it must never change. */
struct KeyModeInfo
{
    const char* name;       // lower-case table name, the stored form
    bool minorType;         // the mode's third is minor
    int wheelOffset;        // wheel steps from the mode's ring position to its parent major key
    const char* letter;     // keycode letter
};

constexpr KeyModeInfo keyModeTable[numKeyModes] =
{
    { "ionian",     false,  0, "B" },
    { "aeolian",    true,   0, "A" },
    { "lydian",     false,  1, "L" },
    { "mixolydian", false, -1, "M" },
    { "dorian",     true,   1, "D" },
    { "phrygian",   true,  -1, "P" },
    { "locrian",    true,  -2, "C" },
};

/** The row of a mode index 0..6, nullptr for any other value. */
constexpr const KeyModeInfo* keyModeInfo (int mode) noexcept
{
    return mode >= 0 && mode < numKeyModes ? &keyModeTable[mode] : nullptr;
}

/** How a track's key is decided from its stored key evidence; stored as an integer. */
enum class KeyModel : int
{
    benchmarkGuidedModal = 0,
    benchmarkMajorMinor  = 1,
    zovModal             = 2
};

//==============================================================================
// Pitch-class names

/** The root's name, sharp spelling by default ("A#"), flat spelling for the five black keys with
    the flat flag ("Bb"). Empty for a root outside 0..11. */
juce::String keyRootName (Kv7Key key, bool useFlats);

/** The flat-preferring name of a pitch class 0..11 ("A", "Bb", ... "Ab"); empty otherwise. */
juce::String pitchClassName (int pitchClass);

//==============================================================================
// Mode names

/** The lower-case table name of the key's mode; empty outside 0..6. */
juce::String keyModeName (Kv7Key key);

/** The mode name as shown: capitalised for the major-type modes ("Ionian"), unchanged for the
    minor-type ones ("aeolian"). Empty outside 0..6. */
juce::String keyModeDisplayName (Kv7Key key);

//==============================================================================
// Key texts

/** The raw modal form stored with analysis results: "C ionian", "Cm aeolian", "Bbm dorian".
    Empty for no key, a root above 11 or a mode outside 0..6. */
juce::String modalKeyText (Kv7Key key, bool useFlats);

/** The modal form with the display mode word: "C Ionian", "Cm aeolian", "F Lydian". */
juce::String displayKeyText (Kv7Key key, bool useFlats);

/** Re-cases every mode word that follows a blank into its display form ("C MAJOR" -> "C Major",
    " AEOLIAN" -> " aeolian"). Only for showing a stored text; stored texts keep their case. */
juce::String normalizeModeWordCase (const juce::String& text);

/** The display text of a key under a key model. Under benchmark-major-minor, ionian reads
    "<root> Major" and aeolian "<root> minor"; everything else is displayKeyText(). Empty for a
    root outside 0..11 or a mode outside 0..5. */
juce::String keyTextForModel (KeyModel model, int root, int mode, bool useFlats);

//==============================================================================
// Key models

/** The model's id ("zov-modal"); any value other than 1 and 2 reads as 0. */
juce::String keyModelId (KeyModel model);
/** The model's display name; any value other than 1 and 2 reads as 0. */
juce::String keyModelDisplayName (KeyModel model);
/** The model's one-line description; empty for a value outside 0..2. */
juce::String keyModelDescription (KeyModel model);

/** Reads a model id (trimmed, lower-cased, compared exactly; "_" is not read as "-"). On success
    stores the model and returns true; otherwise leaves the output untouched. */
bool parseKeyModel (const juce::String& text, KeyModel& model);

//==============================================================================
// Parsers (each trims and lower-cases its input)

/** One of the 21 root spellings ("c", "c#", "db", "cb", "e#", ...) as a pitch class counted from
    A; -1 for anything else. */
int parsePitchClass (juce::StringRef text);

/** "major" 0, "minor" 1, a table name its index; -1 for anything else. */
int parseModeName (juce::StringRef text);

/** Reads the raw modal form: a root token, an optional "m" glued to it, a blank and a mode word.
    The "m" never decides the mode: "Am" alone is {0, -1}, which is no key. */
Kv7Key parseKeyText (const juce::String& text);

//==============================================================================
// Template keys

/** The key a detector template stands for at a rotation (the tonic pitch class, wrapped into
    0..11). With the modal flag the mode is the table index of the template's mode name (no key
    for a name outside the table); without it, 0 for a major template and 1 for a minor one. */
Kv7Key templateKey (bool majorType, juce::StringRef modeName, int rotation, bool modal);

/** The same for any template record with `majorType` and `modeName` members. */
template <typename ModeTemplate>
Kv7Key templateKey (const ModeTemplate& modeTemplate, int rotation, bool modal)
{
    return templateKey (modeTemplate.majorType, modeTemplate.modeName, rotation, modal);
}

//==============================================================================
// Keycodes

/** The wheel keycode: the number 1..12 of the key's parent major key on the wheel and the mode's
    letter ("8B" C ionian, "8A" A aeolian, "8D" D dorian). With the zero-pad flag, numbers below 10
    get a leading "0" ("08B"). Empty for no key or a root above 11. */
juce::String wheelKeyCode (Kv7Key key, bool zeroPad);

/** wheelKeyCode() with zero padding, for keycodes that must sort as text. */
juce::String keyWheelCode (Kv7Key key);
