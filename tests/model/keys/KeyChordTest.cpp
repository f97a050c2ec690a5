/*
 * Checks how a chord selection is built from a key, thinned out, filled up again, matched against
 * other keys, moved to a new mode and turned into MIDI notes. A selection holds a key, a set of
 * twelve tone flags and an exact flag; exact ties it to the full seventh chord of its key, while a
 * relaxed one may hold fewer tones. Pitch classes count from A, so A is 0, C is 3 and D is 5, and
 * tone lists are written in that order rather than upward from the root.
 */
#include <gtest/gtest.h>
#include "model/keys/KeyChord.h"

#include "PitchClassNames.h"

namespace
{
const Kv7Key dDorian { 5, 4 };

// Each name must be one that parsePitchClass recognises, because its result is used directly as an
// array index. Order and repeats in the list make no difference.
PitchClassSet tonesOf (std::initializer_list<const char*> names)
{
    PitchClassSet set {};

    for (auto* name : names)
        set[(size_t) parsePitchClass (name)] = true;

    return set;
}

// Builds the selection field by field, so tests can make ones that forKey would not, such as a
// chord without its root.
KeyChord relaxed (Kv7Key key, std::initializer_list<const char*> names)
{
    return { key, tonesOf (names), false };
}
} // namespace

TEST (KeyChord, SeventhChordsAndVoicingsOfEveryModeFamily)
{
    // Columns are key, seventh chord, modal voicing and symbol; the voicing is the seventh chord
    // plus the one tone named at the end of the row. The last symbol is split in two because a hex
    // escape would otherwise take in the 5 that follows it.
    const std::tuple<Kv7Key, const char*, const char*, const char*> cases[] = {
        { { 3, 0 }, "B C E G", "B C E F G", "Cmaj7" },            // C ionian (+F)
        { { 0, 1 }, "A C E G", "A C E F G", "Am7" },              // A aeolian (+F)
        { { 8, 2 }, "A C E F", "A B C E F", "Fmaj7" },            // F lydian (+B)
        { { 10, 3 }, "B D F G", "B D E F G", "G7" },              // G mixolydian (+E)
        { { 5, 4 }, "A C D F", "A B C D F", "Dm7" },              // D dorian (+B)
        { { 7, 5 }, "B D E G", "B D E F G", "Em7" },              // E phrygian (+F)
        { { 2, 6 }, "A B D F", "A B C D F", "Bm7\xe2\x99\xad" "5" }, // B locrian (+C)
    };

    for (auto& [key, seventh, voicing, symbol] : cases)
    {
        EXPECT_EQ (pitchClassNames (seventhChordPitchClasses (key)), seventh) << symbol;
        EXPECT_EQ (pitchClassNames (modalVoicingPitchClasses (key)), voicing) << symbol;
        // The expected symbol is read explicitly as UTF-8, since one of them holds a character
        // outside ASCII.
        EXPECT_EQ (KeyChord::name (KeyChord::forKey (key), false), juce::String (juce::CharPointer_UTF8 (symbol)));
    }

    // No mode, no root and a mode past the last one: each gives an empty chord and an empty name.
    for (Kv7Key none : { Kv7Key { 3, -1 }, Kv7Key { -1, 0 }, Kv7Key { 3, 7 } })
    {
        EXPECT_EQ (pitchClassNames (seventhChordPitchClasses (none)), "");
        EXPECT_EQ (pitchClassNames (modalVoicingPitchClasses (none)), "");
        EXPECT_EQ (KeyChord::name (KeyChord::forKey (none), false), "");
    }

    // 15 mod 12 is 3, so this is C ionian again. The validity check further down is stricter and
    // refuses root 12.
    EXPECT_EQ (pitchClassNames (seventhChordPitchClasses ({ 15, 0 })), "B C E G") << "the root is taken mod 12";
    // The flag picks the spelling of the same root, 1 step above A: flat when true, sharp when
    // false.
    EXPECT_EQ (KeyChord::name (KeyChord::forKey ({ 1, 3 }), true), "Bb7");
    EXPECT_EQ (KeyChord::name (KeyChord::forKey ({ 1, 3 }), false), "A#7");
}

TEST (KeyChord, ValidityRequiresAChordModeTheRootToneAndAnUneditedExactChord)
{
    EXPECT_TRUE (KeyChord::isValid (KeyChord::forKey (dDorian)));
    EXPECT_TRUE (KeyChord::isValid (relaxed (dDorian, { "D" })));
    // F and A both belong to the D dorian chord, so only the absent D makes this invalid.
    EXPECT_FALSE (KeyChord::isValid (relaxed (dDorian, { "F", "A" }))) << "root tone missing";
    EXPECT_FALSE (KeyChord::isValid (KeyChord::forKey ({ 2, 6 }))) << "locrian is never a selection";
    EXPECT_FALSE (KeyChord::isValid (KeyChord::forKey ({ -1, 0 })));
    // Wrapped round, root 12 would be A, which is set, yet the root is not reduced here.
    EXPECT_FALSE (KeyChord::isValid (KeyChord { { 12, 0 }, tonesOf ({ "A" }), false })) << "root beyond the tones";

    auto edited = KeyChord::forKey (dDorian);
    // The exact flag stays set while C is gone, so the tones no longer match the chord that the
    // flag promises.
    edited.tones[(size_t) parsePitchClass ("C")] = false;
    EXPECT_FALSE (KeyChord::isValid (edited));

    // A locrian chord can be built and named, but no step changes it and it does not even fit its
    // own key.
    auto locrian = KeyChord::forKey ({ 2, 6 });
    EXPECT_FALSE (KeyChord::fewer (locrian));
    EXPECT_FALSE (KeyChord::tryMore (locrian));
    EXPECT_FALSE (KeyChord::fitsKey (locrian, { 2, 6 }));
}

TEST (KeyChord, FewerLeavesExactThenDropsSeventhFifthThird)
{
    // Starts exact, so the first step only clears the flag and leaves all four tones. The next
    // three remove C, the seventh, then A, the fifth, then F, the third.
    auto selection = KeyChord::forKey (dDorian);
    const char* steps[] = { "A C D F", "A D F", "D F", "D" };

    ASSERT_TRUE (KeyChord::fewer (selection));
    EXPECT_FALSE (selection.exact);
    EXPECT_EQ (pitchClassNames (selection.tones), steps[0]);

    for (int i = 1; i < 4; ++i)
    {
        ASSERT_TRUE (KeyChord::fewer (selection));
        EXPECT_EQ (pitchClassNames (selection.tones), steps[i]);
    }

    // The root is the last tone and cannot be removed; a refused step leaves the selection as it
    // was.
    EXPECT_FALSE (KeyChord::fewer (selection));
    EXPECT_EQ (pitchClassNames (selection.tones), "D");
}

TEST (KeyChord, FewerBreaksEqualRanksByTheLowestPitchClass)
{
    // Both sevenths over C (Bb and B) rank 3: Bb (1 from A) goes before B (2).
    auto selection = relaxed ({ 3, 0 }, { "C", "Bb", "B" });
    ASSERT_TRUE (KeyChord::fewer (selection));
    EXPECT_EQ (pitchClassNames (selection.tones), "B C");
}

TEST (KeyChord, MoreRestoresRootThirdFifthSeventhThenSetsExact)
{
    // Root and third are present, so the steps add A, then C, and the third sets only the exact
    // flag. Filling the last tone does not make the selection exact by itself.
    auto selection = relaxed (dDorian, { "D", "F" });

    ASSERT_TRUE (KeyChord::tryMore (selection));
    EXPECT_EQ (pitchClassNames (selection.tones), "A D F");
    ASSERT_TRUE (KeyChord::tryMore (selection));
    EXPECT_EQ (pitchClassNames (selection.tones), "A C D F");
    EXPECT_FALSE (selection.exact);
    ASSERT_TRUE (KeyChord::tryMore (selection));
    EXPECT_TRUE (selection.exact);
    EXPECT_EQ (pitchClassNames (selection.tones), "A C D F");
    EXPECT_FALSE (KeyChord::tryMore (selection)) << "an exact selection has no further step";

    // From the root alone the third comes back first.
    auto rootOnly = relaxed (dDorian, { "D" });
    ASSERT_TRUE (KeyChord::more (rootOnly));
    EXPECT_EQ (pitchClassNames (rootOnly.tones), "D F");

    // As many tones as the chord, but foreign ones: replaced by the chord, still relaxed.
    auto foreign = relaxed (dDorian, { "D", "E", "G", "B" });
    ASSERT_TRUE (KeyChord::more (foreign));
    EXPECT_EQ (pitchClassNames (foreign.tones), "A C D F");
    EXPECT_FALSE (foreign.exact);
}

TEST (KeyChord, RelaxedSelectionsAdmitOnlyKeysOnTheSameRootWhoseScaleHoldsTheTones)
{
    const auto dF = relaxed (dDorian, { "D", "F" });
    const auto dOnly = relaxed (dDorian, { "D" });
    const auto exact = KeyChord::forKey (dDorian);

    // F is the minor third of D, so the D-F column holds for the modes with F natural and fails
    // for ionian, lydian and mixolydian, which have F sharp. D alone fits every mode on D, and the
    // exact chord fits only its own key.
    const std::tuple<Kv7Key, bool, bool, bool> cases[] = {
        // key               D-F    D alone  exact D dorian
        { { 5, 0 },          false, true,    false },   // D ionian
        { { 5, 1 },          true,  true,    false },   // D aeolian
        { { 5, 2 },          false, true,    false },   // D lydian
        { { 5, 3 },          false, true,    false },   // D mixolydian
        { { 5, 4 },          true,  true,    true },    // D dorian
        { { 5, 5 },          true,  true,    false },   // D phrygian
        { { 5, 6 },          true,  true,    false },   // D locrian
        { { 8, 0 },          false, false,   false },   // F ionian holds D and F, but another root
        { { 5, -1 },         false, false,   false },
        { { -1, 4 },         false, false,   false },
    };

    for (auto& [key, fitsDF, fitsRoot, fitsExact] : cases)
    {
        SCOPED_TRACE (modalKeyText (key, false));
        EXPECT_EQ (KeyChord::fitsKey (dF, key), fitsDF);
        EXPECT_EQ (KeyChord::fitsKey (dOnly, key), fitsRoot);
        EXPECT_EQ (KeyChord::fitsKey (exact, key), fitsExact);
    }
}

TEST (KeyChord, RetargetFollowsANewModeOnTheSameRootOnly)
{
    const auto dF = relaxed (dDorian, { "D", "F" });

    auto toAeolian = KeyChord::retarget (dF, { 5, 1 });
    EXPECT_EQ (toAeolian.key, (Kv7Key { 5, 1 }));
    EXPECT_EQ (pitchClassNames (toAeolian.tones), "D F");
    EXPECT_FALSE (toAeolian.exact);

    // Refused targets, in order: another root, locrian on the same root although it holds D and F,
    // no mode, and no root. Each returns the selection unchanged.
    for (Kv7Key other : { Kv7Key { 7, 5 }, Kv7Key { 5, 6 }, Kv7Key { 5, -1 }, Kv7Key { -1, 1 } })
    {
        auto unchanged = KeyChord::retarget (dF, other);
        EXPECT_EQ (unchanged.key, dDorian);
        EXPECT_EQ (unchanged.tones, dF.tones);
    }

    // D aeolian and D dorian share the seventh chord D F A C, so the tones stay the same while the
    // key changes.
    auto exactAeolian = KeyChord::retarget (KeyChord::forKey (dDorian), { 5, 1 });
    EXPECT_TRUE (exactAeolian.exact);
    EXPECT_EQ (exactAeolian.key, (Kv7Key { 5, 1 }));
    EXPECT_EQ (pitchClassNames (exactAeolian.tones), "A C D F");
    EXPECT_TRUE (KeyChord::isValid (exactAeolian));

    // An exact selection takes the new key's chord instead of keeping its tones: D F sharp A C
    // sharp, printed with flats and from A.
    auto exactIonian = KeyChord::retarget (KeyChord::forKey (dDorian), { 5, 0 });
    EXPECT_EQ (pitchClassNames (exactIonian.tones), "A Db D Gb");
}

TEST (KeyChord, ChordTonesSoundUpwardFromTheRootFromMiddleC)
{
    // Columns are tone, root and note. The root is placed at or above middle C, 60, and the tone
    // is the first match at or above that root. C over D is 62 + 10 = 72, not 60, and G over Ab is
    // 68 + 11 = 79.
    const std::tuple<const char*, const char*, int> cases[] = {
        { "D", "D", 62 }, { "F", "D", 65 }, { "A", "D", 69 }, { "C", "D", 72 },
        { "C", "A", 72 }, { "A", "A", 69 }, { "C", "C", 60 }, { "B", "C", 71 },
        { "Ab", "Ab", 68 }, { "G", "Ab", 79 },
    };

    for (auto& [tone, root, note] : cases)
        EXPECT_EQ (chordToneMidiNote (parsePitchClass (tone), parsePitchClass (root)), note) << tone << " over " << root;

    // Tone and root must both lie in 0 to 11. Here 12 is not wrapped to A but gives -1, which is
    // no MIDI note.
    EXPECT_EQ (chordToneMidiNote (12, 0), -1);
    EXPECT_EQ (chordToneMidiNote (-1, 0), -1);
    EXPECT_EQ (chordToneMidiNote (0, 12), -1);
}
