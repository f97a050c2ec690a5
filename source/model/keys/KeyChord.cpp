/*
 * Builds chord selections from keys, widens or narrows them step by step, and tests which keys
 * they admit. Everything rests on one table of seventh-chord shapes, indexed by mode, and on tone
 * sets indexed by pitch class from A. A selection starts in forKey, moves through fewer and
 * tryMore, and may change mode through retarget. fitsKey makes the matching decision, and
 * compatibleSameRootKeys and the label's key count are built on it. The functions keep no state
 * between calls; the steps change the selection passed in.
 */
#include "model/keys/KeyChord.h"

namespace
{
// The tones of one mode's chord, as semitones above the root.
struct SeventhChordShape
{
    int third;
    int fifth;
    int seventh;
    // In the locrian entry the literal is split before "5", since a hex escape would otherwise
    // swallow that digit.
    const char* suffix;     // UTF-8
    int colourTone;         // the tone that gives the modal voicing its colour
};

// Per mode index: ionian, aeolian, lydian, mixolydian, dorian, phrygian, locrian.
constexpr SeventhChordShape seventhChordShapes[numKeyModes] =
{
    { 4, 7, 11, "maj7", 5 },
    { 3, 7, 10, "m7", 8 },
    { 4, 7, 11, "maj7", 6 },
    { 4, 7, 10, "7", 9 },
    { 3, 7, 10, "m7", 9 },
    { 3, 7, 10, "m7", 1 },
    { 3, 6, 10, "m7\xe2\x99\xad" "5", 1 },
};

// Leaves the root's upper bound unchecked, because callers wrap root plus interval into 0..11.
const SeventhChordShape* shapeOf (Kv7Key key) noexcept
{
    if (key.isNoKey() || key.mode < 0 || key.mode >= numKeyModes)
        return nullptr;

    return &seventhChordShapes[key.mode];
}

bool isChordRoot (int root) noexcept        { return root >= 0 && root < numPitchClasses; }
// Stops at 5 although the shape table also has locrian, mode 6: such a key can be named and voiced
// but not used as a selection.
bool isChordMode (int mode) noexcept        { return mode >= 0 && mode <= 5; }

int countTones (const PitchClassSet& tones) noexcept
{
    int count = 0;

    for (auto tone : tones)
        count += tone ? 1 : 0;

    return count;
}

// For root D (5) and tone C (3) the difference -2 wraps to 10, a seventh, giving priority 3.
int priorityAbove (int pitchClass, int root) noexcept
{
    return chordTonePriority (wrapPitchClass (pitchClass - root));
}
} // namespace

//==============================================================================
PitchClassSet seventhChordPitchClasses (Kv7Key key) noexcept
{
    PitchClassSet tones {};

    // D dorian (root 5, mode 4) sets 5, 8, 0 and 3: D, F, A and C. No shape leaves the set empty.
    if (auto* shape = shapeOf (key))
        for (auto interval : { 0, shape->third, shape->fifth, shape->seventh })
            tones[(size_t) wrapPitchClass (key.root + interval)] = true;

    return tones;
}

// fewer() removes the highest rank first and more() adds the lowest first, so the two walk the
// same path in opposite directions. Tones outside the chord's usual intervals rank 0 and are
// dropped last.
int chordTonePriority (int interval) noexcept
{
    switch (wrapPitchClass (interval))
    {
        case 10: case 11:   return 3;
        case 6:  case 7:    return 2;
        case 3:  case 4:    return 1;
        default:            return 0;
    }
}

PitchClassSet modalVoicingPitchClasses (Kv7Key key) noexcept
{
    auto tones = seventhChordPitchClasses (key);

    // In no mode does the colour tone coincide with a chord tone, so a key always yields five
    // tones. D dorian adds 5 + 9, wrapped to 2, which is B.
    if (auto* shape = shapeOf (key))
        tones[(size_t) wrapPitchClass (key.root + shape->colourTone)] = true;

    return tones;
}

int chordToneMidiNote (int pitchClass, int root) noexcept
{
    if (! isChordRoot (pitchClass) || ! isChordRoot (root))
        return -1;

    constexpr int middleC = 60;
    constexpr int pitchClassOfC = 3;
    // The two offsets are wrapped separately so that no tone falls below the root. For root D, the
    // D is 60 + 2 = 62 and the C is 62 + 10 = 72. Results lie in 60..82.
    return middleC + wrapPitchClass (root - pitchClassOfC) + wrapPitchClass (pitchClass - root);
}

//==============================================================================
KeyChord KeyChord::forKey (Kv7Key key) noexcept
{
    // Does not check the key: no key or a locrian one gives a selection that isValid rejects.
    return { key, seventhChordPitchClasses (key), true };
}

bool KeyChord::isValid (const KeyChord& selection) noexcept
{
    // The root is checked against 0..11 as well: a larger root would name no tone of the selection.
    const auto& key = selection.key;

    // The range check must stay ahead of the tone lookup, which uses the root as an index.
    return isChordRoot (key.root)
        && isChordMode (key.mode)
        && selection.tones[(size_t) key.root]
        && (! selection.exact || selection.tones == seventhChordPitchClasses (key));
}

bool KeyChord::fewer (KeyChord& selection) noexcept
{
    if (! isValid (selection))
        return false;

    // Leaving exact matching counts as a step of its own and keeps all four tones. From D dorian
    // the steps are exact, D F A C, D F A, D F, D, and then false.
    if (selection.exact)
    {
        selection.exact = false;
        return true;
    }

    // A valid selection contains its root, so two or more tones guarantee that the loop finds one
    // to drop.
    if (countTones (selection.tones) < 2)
        return false;

    const auto root = selection.key.root;
    int dropped = -1;

    // The strict comparison keeps the lower pitch class when priorities tie.
    for (int pc = 0; pc < numPitchClasses; ++pc)
        if (pc != root && selection.tones[(size_t) pc]
             && (dropped < 0 || priorityAbove (pc, root) > priorityAbove (dropped, root)))
            dropped = pc;

    selection.tones[(size_t) dropped] = false;
    return true;
}

// Neither validates the selection nor refuses an exact one, for which it would report a change;
// tryMore adds both checks.
bool KeyChord::more (KeyChord& selection) noexcept
{
    const auto chord = seventhChordPitchClasses (selection.key);

    if (selection.tones == chord)
    {
        selection.exact = true;
        return true;
    }

    // As many tones as the chord but not the same ones means some are foreign, as after retarget.
    // The chord replaces them all, and exact matching waits for the next step.
    if (countTones (selection.tones) >= countTones (chord))
    {
        selection.tones = chord;
        selection.exact = false;
        return true;
    }

    const auto root = selection.key.root;
    int added = -1;

    // Foreign tones stay while the set is still small. D and F under D ionian first gain F sharp,
    // then A; the next step swaps the four for D, F sharp, A and C sharp.
    for (int pc = 0; pc < numPitchClasses; ++pc)
        if (chord[(size_t) pc] && ! selection.tones[(size_t) pc]
             && (added < 0 || priorityAbove (pc, root) < priorityAbove (added, root)))
            added = pc;

    if (added < 0)
        return false;

    selection.tones[(size_t) added] = true;
    return true;
}

bool KeyChord::tryMore (KeyChord& selection) noexcept
{
    return isValid (selection) && ! selection.exact && more (selection);
}

KeyChord KeyChord::retarget (const KeyChord& selection, Kv7Key newKey) noexcept
{
    if (! isValid (selection) || newKey.root < 0 || ! isChordMode (newKey.mode) || newKey.root != selection.key.root)
        return selection;

    auto result = selection;
    result.key = newKey;

    // isValid demands that an exact selection hold its key's own chord, so the tones must follow
    // the key. Relaxed tones stay and may then lie outside the new chord or scale.
    if (result.exact)
        result.tones = seventhChordPitchClasses (newKey);

    return result;
}

bool KeyChord::fitsKey (const KeyChord& selection, Kv7Key candidate) noexcept
{
    if (! isValid (selection) || candidate.isNoKey())
        return false;

    if (selection.exact)
        return candidate == selection.key;

    if (candidate.root != selection.key.root)
        return false;

    // D, F and A fit D dorian, phrygian and aeolian, but not ionian, which has F sharp. A locrian
    // candidate is not refused here: D and F alone fit it.
    const auto scale = keyPitchClassSet (candidate);

    for (int pc = 0; pc < numPitchClasses; ++pc)
        if (selection.tones[(size_t) pc] && ! scale[(size_t) pc])
            return false;

    return true;
}

juce::String KeyChord::name (const KeyChord& selection, bool useFlats)
{
    const auto& key = selection.key;

    if (key.root < 0 || key.mode < 0 || key.mode >= numKeyModes)
        return {};

    // The root is wrapped, so 17 is named like 5. The suffix goes through CharPointer_UTF8 because
    // the locrian one contains a flat sign outside ASCII.
    return keyRootName ({ wrapPitchClass (key.root), key.mode }, useFlats)
         + juce::String (juce::CharPointer_UTF8 (seventhChordShapes[key.mode].suffix));
}

std::vector<Kv7Key> compatibleSameRootKeys (const KeyChord& selection)
{
    if (! KeyChord::isValid (selection))
        return {};

    if (selection.exact)
        return { selection.key };

    // Degree order: ionian, dorian, phrygian, lydian, mixolydian, aeolian.
    static constexpr int degreeOrder[] = { 0, 4, 5, 2, 3, 1 };
    std::vector<Kv7Key> keys;

    // The selected key itself can be absent from the result: relaxed D and F under D ionian admit
    // dorian, phrygian and aeolian only.
    for (const auto mode : degreeOrder)
        if (const Kv7Key candidate { selection.key.root, mode }; KeyChord::fitsKey (selection, candidate))
            keys.push_back (candidate);

    return keys;
}

juce::String guideTargetDescription (const KeyChord& selection, bool useFlats)
{
    if (! KeyChord::isValid (selection))
        return "Choose a solvaran target";

    if (selection.exact)
        return displayKeyText (selection.key, useFlats) + " | " + KeyChord::name (selection, useFlats) + " | 4 notes | exact key";

    juce::StringArray names;

    // Stepping upward from the root puts it first; plain pitch-class order would print D F A as A,
    // D, F.
    for (int step = 0; step < numPitchClasses; ++step)
        if (const auto pc = wrapPitchClass (selection.key.root + step); selection.tones[(size_t) pc])
            names.add (keyRootName ({ pc, 0 }, useFlats));

    // Can be 0, since a step of more() may leave both a minor and a major third, which none of the
    // six modes contains.
    const auto keyCount = (int) compatibleSameRootKeys (selection).size();
    return names.joinIntoString (" - ")
         + " | " + juce::String (names.size()) + (names.size() == 1 ? " note" : " notes")
         + " | " + juce::String (keyCount) + (keyCount == 1 ? " compatible same-root key" : " compatible same-root keys");
}
