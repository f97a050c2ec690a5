/*
 * Tests the arithmetic that relates two modal keys through their parent major keys and the circle
 * of fifths. Mode indices lead to a parent root, parent roots to a signed distance in fifths, and
 * that distance together with the mode step to the tonic move, the shared pitches and a sentence.
 * Small tables fix the single steps first; the last test then checks every ordered pair of the 84
 * keys for the rules that must hold between these numbers. Missing keys use -1 and must pass
 * through without being taken for a real pitch class.
 */
#include <gtest/gtest.h>
#include "model/keys/SolvaranModeRelation.h"

#include "PitchClassNames.h"

namespace
{
const juce::String degree = juce::CharPointer_UTF8 ("\xc2\xb0");
} // namespace

TEST (SolvaranModeRelation, DegreeNumeralsAndChordsOfAMajorKey)
{
    const char* numerals[] = { "I", "vi", "IV", "V", "ii", "iii", "vii" };
    const char* chords[] = { "C", "Am", "F", "G", "Dm", "Em", "B" };

    for (int mode = 0; mode < 7; ++mode)
    {
        // Mode 6 is the seventh degree, the only diminished chord of a major key, so only it
        // carries the degree sign. The arrays follow the mode index and not the scale, which is
        // why "vi" comes second.
        const auto suffix = mode == 6 ? degree : juce::String();
        EXPECT_EQ (modeDegreeNumeral (mode), numerals[mode] + suffix);
        // The root given here is the tonic of the major key and the mode selects a degree of it,
        // so { 3, 1 } is the vi chord of C major, "Am", and not C aeolian.
        EXPECT_EQ (degreeChordName ({ 3, mode }, false), chords[mode] + suffix);
    }

    EXPECT_EQ (modeDegreeNumeral (7), "");
    EXPECT_EQ (modeDegreeNumeral (-1), "");
    EXPECT_EQ (modeDegreeInfo (7), nullptr);
    EXPECT_EQ (fifthsToParent (7), 0);

    // Spelling follows the flag; unknown degrees name the tonic; no tonic names nothing.
    EXPECT_EQ (degreeChordName ({ 6, 1 }, true), "Cm");    // Eb major's vi
    EXPECT_EQ (degreeChordName ({ 6, 5 }, true), "Gm");    // Eb major's iii
    EXPECT_EQ (degreeChordName ({ 6, 2 }, true), "Ab");
    EXPECT_EQ (degreeChordName ({ 6, 2 }, false), "G#");
    EXPECT_EQ (degreeChordName ({ 3, 9 }, false), "C");
    EXPECT_EQ (degreeChordName ({ -1, 0 }, false), "");
    EXPECT_EQ (degreeChordName ({ 3, -1 }, false), "");
}

TEST (SolvaranModeRelation, CircleOfFifthsPositionsAndDistances)
{
    const char* circle[] = { "A", "E", "B", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D" };

    // Looks each pitch class up by its place on a circle that starts at A and climbs in fifths: E
    // is pitch class 7 and sits at position 1.
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_EQ (juce::String (circle[circlePosition (pc)]), pitchClassName (pc));

    EXPECT_EQ (wrapPitchClass (-1), 11);
    EXPECT_EQ (wrapPitchClass (-13), 11);
    EXPECT_EQ (wrapPitchClass (25), 1);

    // The shorter way round wins, so C to Db is -5 and not 7. A tritone is equally far both ways
    // and gives +6 in either direction. A missing root gives 0, the same as two equal roots, so
    // callers have to check for missing roots themselves.
    const std::tuple<int, int, int> distances[] = {
        { 3, 9, 6 }, { 9, 3, 6 }, { 3, 8, -1 }, { 3, 10, 1 }, { 3, 3, 0 }, { 3, 4, -5 }, { 3, 2, 5 },
        { -1, 3, 0 }, { 3, -1, 0 },
    };

    for (auto& [a, b, expected] : distances)
        EXPECT_EQ (fifthsDistance (a, b), expected) << a << " -> " << b;
}

TEST (SolvaranModeRelation, ParentKeysAndScalesOfEveryMode)
{
    // The seven modes of C major, in mode-index order.
    const Kv7Key modesOfC[] = { { 3, 0 }, { 0, 1 }, { 8, 2 }, { 10, 3 }, { 5, 4 }, { 7, 5 }, { 2, 6 } };

    for (int mode = 0; mode < 7; ++mode)
    {
        const auto key = modesOfC[mode];
        EXPECT_EQ (parentRoot (key), 3) << modalKeyText (key, false);
        EXPECT_EQ (modeKeyOfParent (3, mode), key);
        EXPECT_EQ (pitchClassNames (keyPitchClassSet (key)), "A B C D E F G");
        EXPECT_EQ (wheelKeyCode (key, false).getIntValue(), 8) << "one collection, one wheel number";
    }

    for (int root = 0; root < 12; ++root)
        for (int mode = 0; mode < 7; ++mode)
            EXPECT_EQ (modeKeyOfParent (parentRoot ({ root, mode }), mode), (Kv7Key { root, mode }));

    // An unknown mode number makes the key its own parent, and its pitches are those of the major
    // scale on its root. A negative root or mode counts as missing instead and gives -1.
    EXPECT_EQ (parentRoot ({ 5, 9 }), 5);
    EXPECT_EQ (parentRoot ({ 5, -1 }), -1);
    EXPECT_EQ (parentRoot ({ -1, 0 }), -1);
    EXPECT_EQ (modeKeyOfParent (3, 9), (Kv7Key { 3, 9 }));
    EXPECT_EQ (modeKeyOfParent (-1, 0), (Kv7Key { -1, -1 }));
    EXPECT_EQ (modeKeyOfParent (3, -1), (Kv7Key { -1, -1 }));
    EXPECT_EQ (pitchClassNames (keyPitchClassSet ({ 5, 9 })), "A B Db D E Gb G");   // D major scale
    EXPECT_EQ (pitchClassNames (keyPitchClassSet ({ 5, -1 })), "");
}

TEST (SolvaranModeRelation, RelationsAndTheirSentences)
{
    // In every row with two real keys, tonicFifths is parentFifths minus modeStep: C ionian to A
    // aeolian is 0 - (-3) = 3. A positive parent move is clockwise and a positive mode step is
    // brighter. Each fifth between the parents costs one shared pitch, except that six fifths
    // still share 2, because two sets of seven out of twelve must overlap by at least two.
    struct Case
    {
        Kv7Key from, to;
        int parentFifths, modeStep, tonicFifths, shared;
        const char* sentence;
    };

    const Case cases[] = {
        { { 3, 0 }, { 10, 0 }, 1, 0, 1, 6,
          "Move the parent key 1 fifth clockwise, keep Ionian, and share 6 of 7 pitches." },
        { { 3, 0 }, { 0, 1 }, 0, -3, 3, 7,
          "Keep the pitch collection, change Ionian to aeolian, and share 7 of 7 pitches." },
        { { 3, 0 }, { 3, 1 }, -3, -3, 0, 4,
          "Move the parent key 3 fifths counter-clockwise, change Ionian to aeolian, and share 4 of 7 pitches on the same tonic." },
        { { 5, 4 }, { 5, 1 }, -1, -1, 0, 6,
          "Move the parent key 1 fifth counter-clockwise, move one mode darker, and share 6 of 7 pitches on the same tonic." },
        { { 5, 1 }, { 5, 4 }, 1, 1, 0, 6,
          "Move the parent key 1 fifth clockwise, move one mode brighter, and share 6 of 7 pitches on the same tonic." },
        { { 3, 0 }, { 3, 0 }, 0, 0, 0, 7,
          "Keep the pitch collection, keep Ionian, and share 7 of 7 pitches on the same tonic." },
        // Parents a tritone apart: the sign that keeps the tonic still wins.
        { { 3, 2 }, { 3, 6 }, -6, -6, 0, 2,
          "Move the parent key 6 fifths counter-clockwise, change Lydian to locrian, and share 2 of 7 pitches on the same tonic." },
        { { 3, 6 }, { 3, 2 }, 6, 6, 0, 2,
          "Move the parent key 6 fifths clockwise, change locrian to Lydian, and share 2 of 7 pitches on the same tonic." },
        // Tritone with the same mode: a tie, which goes clockwise.
        { { 3, 0 }, { 9, 0 }, 6, 0, 6, 2,
          "Move the parent key 6 fifths clockwise, keep Ionian, and share 2 of 7 pitches." },
        // Tritone where counter-clockwise keeps the tonic move smaller (5 instead of 7).
        { { 3, 0 }, { 4, 3 }, -6, -1, -5, 2,
          "Move the parent key 6 fifths counter-clockwise, move one mode darker, and share 2 of 7 pitches." },
        // Missing keys.
        { { 3, -1 }, { 3, 0 }, -1, -1, 0, 0, "Unknown modal relationship" },
        { { 3, 0 }, { -1, 0 }, -1, -1, 0, 0, "Unknown modal relationship" },
    };

    for (auto& c : cases)
    {
        const auto relation = SolvaranModeRelation::between (c.from, c.to);
        SCOPED_TRACE (c.sentence);
        EXPECT_EQ (relation.from, c.from);
        EXPECT_EQ (relation.to, c.to);
        EXPECT_EQ (relation.parentFifths, c.parentFifths);
        EXPECT_EQ (relation.modeStep, c.modeStep);
        EXPECT_EQ (relation.tonicFifths, c.tonicFifths);
        EXPECT_EQ (relation.sharedPitchClasses, c.shared);
        EXPECT_EQ (SolvaranModeRelation::describe (relation), c.sentence);

        // The -1 in parentFifths is also a real move of one fifth, so a missing key has to be
        // recognised by its parent roots or by a shared count of 0.
        if (c.from.isNoKey() || c.to.isNoKey())
        {
            EXPECT_EQ (relation.fromParentRoot, -1);
            EXPECT_EQ (relation.toParentRoot, -1);
        }
        else
        {
            EXPECT_EQ (relation.fromParentRoot, parentRoot (c.from));
            EXPECT_EQ (relation.toParentRoot, parentRoot (c.to));
        }
    }
}

TEST (SolvaranModeRelation, EveryPairMovesTheTonicByItsCircleDistance)
{
    for (int a = 0; a < 84; ++a)
    {
        for (int b = 0; b < 84; ++b)
        {
            // Each number from 0 to 83 encodes one key, with the root in the quotient and the mode
            // in the remainder: 30 is root 4, mode 2.
            const Kv7Key from { a / 7, a % 7 }, to { b / 7, b % 7 };
            const auto relation = SolvaranModeRelation::between (from, to);
            const auto back = SolvaranModeRelation::between (to, from);
            SCOPED_TRACE (modalKeyText (from, false) + " -> " + modalKeyText (to, false));

            EXPECT_GE (relation.parentFifths, -6);
            EXPECT_LE (relation.parentFifths, 6);
            // Both sides are wrapped because the tonic move may take the long way round: 7 and -5
            // are the same place on the circle.
            EXPECT_EQ (wrapPitchClass (relation.tonicFifths),
                       wrapPitchClass (circlePosition (to.root) - circlePosition (from.root)));
            EXPECT_EQ (relation.parentFifths == 0, relation.sharedPitchClasses == 7);
            EXPECT_EQ (relation.sharedPitchClasses, back.sharedPitchClasses);
            EXPECT_EQ (relation.modeStep, -back.modeStep);

            // At a tritone the sign is a choice, so the way back need not be the negative: C
            // ionian to Gb ionian is +6 both ways. What must hold is that taking the other
            // direction, which shifts the tonic move by 12, would not make that move smaller.
            if (std::abs (relation.parentFifths) == 6)
                EXPECT_LE (std::abs (relation.tonicFifths), std::abs (relation.tonicFifths + (relation.parentFifths > 0 ? -12 : 12)));
            else
                EXPECT_EQ (relation.parentFifths, -back.parentFifths);
        }
    }
}
