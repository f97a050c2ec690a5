/*
 * Pins how a key, a root counted in semitones from A paired with a mode index, becomes text or a
 * wheel code and how text becomes a key again. The writers differ in how they case the mode word
 * and in whether they say major and minor, while one parser has to read the output of all of them.
 * A part that is out of range or unreadable is -1 on the key side and an empty string on the text
 * side. The round trip test ties both directions together over all 84 keys, so a change to one
 * spelling usually has to be matched in the parser.
 */
#include <gtest/gtest.h>
#include "model/keys/Kv7Key.h"

#include <set>

namespace
{
// One row for the text writers: the flag chooses between sharp and flat names for the black keys,
// and an empty expected text means the key is refused.
struct TextCase
{
    Kv7Key key;
    bool useFlats;
    const char* expected;
};
} // namespace

TEST (Kv7Key, RootNamesFollowTheSpellingFlagOnBlackKeysOnly)
{
    EXPECT_EQ (keyRootName ({ 1, 0 }, false), "A#");
    EXPECT_EQ (keyRootName ({ 1, 0 }, true), "Bb");
    EXPECT_EQ (keyRootName ({ 2, 0 }, false), "B");
    EXPECT_EQ (keyRootName ({ 2, 0 }, true), "B");
    EXPECT_EQ (keyRootName ({ 12, 0 }, false), "");
    EXPECT_EQ (keyRootName ({ -1, 0 }, true), "");

    const char* flatNames[] = { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };

    // The name without a flag uses flats, so it must agree with the root name under the flat flag
    // for every pitch class.
    for (int pc = 0; pc < 12; ++pc)
    {
        EXPECT_EQ (pitchClassName (pc), flatNames[pc]);
        EXPECT_EQ (keyRootName ({ pc, 0 }, true), flatNames[pc]);
    }

    EXPECT_EQ (pitchClassName (12), "");
    EXPECT_EQ (pitchClassName (-1), "");
}

TEST (Kv7Key, ModeNamesCapitaliseOnlyMajorTypeModes)
{
    // The table order is the mode index used throughout: 0 and 1 are the plain major and minor
    // scales, followed by the other major types 2 and 3 and the other minor types 4 to 6.
    // Reordering it would change the meaning of every index in these tests.
    const char* stored[] = { "ionian", "aeolian", "lydian", "mixolydian", "dorian", "phrygian", "locrian" };
    const char* shown[]  = { "Ionian", "aeolian", "Lydian", "Mixolydian", "dorian", "phrygian", "locrian" };

    for (int mode = 0; mode < 7; ++mode)
    {
        EXPECT_EQ (keyModeName ({ 0, mode }), stored[mode]);
        EXPECT_EQ (keyModeDisplayName ({ 0, mode }), shown[mode]);
        ASSERT_NE (keyModeInfo (mode), nullptr);
        // Aeolian (1), dorian, phrygian and locrian (4 to 6) are minor types. The same split
        // decides which roots get an "m" in the texts and which display names stay in lower case.
        EXPECT_EQ (keyModeInfo (mode)->minorType, mode == 1 || mode >= 4);
    }

    for (int mode : { -1, 7, 100 })
    {
        EXPECT_EQ (keyModeName ({ 0, mode }), "");
        EXPECT_EQ (keyModeDisplayName ({ 0, mode }), "");
        EXPECT_EQ (keyModeInfo (mode), nullptr);
    }
}

TEST (Kv7Key, ModalAndDisplayTextsOfKeys)
{
    // A minor-type mode adds "m" to the root, so { 1, 4 } gives "Bbm dorian" with flats and "A#m
    // dorian" with sharps. If either part is out of range the whole text is empty, rather than
    // half a key.
    const TextCase modal[] = {
        { { 3, 0 }, false, "C ionian" },   { { 3, 1 }, false, "Cm aeolian" }, { { 5, 4 }, false, "Dm dorian" },
        { { 8, 2 }, false, "F lydian" },   { { 2, 6 }, false, "Bm locrian" }, { { 1, 4 }, true, "Bbm dorian" },
        { { 1, 4 }, false, "A#m dorian" }, { { 3, -1 }, false, "" },          { { -1, 0 }, false, "" },
        { { 12, 0 }, false, "" },          { { 3, 7 }, false, "" },
    };

    for (auto& c : modal)
        EXPECT_EQ (modalKeyText (c.key, c.useFlats), c.expected) << c.key.root << "/" << c.key.mode;

    const TextCase display[] = {
        { { 3, 0 }, false, "C Ionian" },   { { 3, 1 }, false, "Cm aeolian" }, { { 5, 4 }, false, "Dm dorian" },
        { { 10, 3 }, false, "G Mixolydian" }, { { 8, 2 }, false, "F Lydian" }, { { 1, 2 }, true, "Bb Lydian" },
        { { 3, -1 }, false, "" },
    };

    for (auto& c : display)
        EXPECT_EQ (displayKeyText (c.key, c.useFlats), c.expected) << c.key.root << "/" << c.key.mode;
}

TEST (Kv7Key, NormalizeModeWordCaseRecasesOnlyWordsAfterABlank)
{
    // Only a mode word that follows a blank is recased, and the root is left as written, so "c
    // ionian" keeps its small c. "Cmajor" and "CDORIAN" have no blank and stay unchanged. Both
    // keys of a pair such as "c ionian / g MIXOLYDIAN" are handled.
    const std::pair<const char*, const char*> cases[] = {
        { "C MAJOR", "C Major" },
        { "A MINOR", "A minor" },
        { "Dm AEOLIAN", "Dm aeolian" },
        { "c ionian / g MIXOLYDIAN", "c Ionian / g Mixolydian" },
        { "F lydian", "F Lydian" },
        { "Em Phrygian", "Em phrygian" },
        { "Bm LOCRIAN", "Bm locrian" },
        { "Cmajor", "Cmajor" },
        { "CDORIAN", "CDORIAN" },
        { "", "" },
    };

    for (auto& [in, out] : cases)
        EXPECT_EQ (normalizeModeWordCase (in), out) << in;
}

TEST (Kv7Key, KeyTextForModelUsesMajorMinorWordsOnlyUnderTheMajorMinorModel)
{
    EXPECT_EQ (keyTextForModel (KeyModel::benchmarkMajorMinor, 3, 0, false), "C Major");
    EXPECT_EQ (keyTextForModel (KeyModel::benchmarkMajorMinor, 0, 1, false), "A minor");
    EXPECT_EQ (keyTextForModel (KeyModel::benchmarkMajorMinor, 1, 1, true), "Bb minor");
    // Only modes 0 and 1 have a major or minor word; other modes fall back to the display text
    // even under this model.
    EXPECT_EQ (keyTextForModel (KeyModel::benchmarkMajorMinor, 8, 2, false), "F Lydian");
    EXPECT_EQ (keyTextForModel (KeyModel::benchmarkGuidedModal, 3, 0, false), "C Ionian");
    EXPECT_EQ (keyTextForModel (KeyModel::zovModal, 0, 1, false), "Am aeolian");

    for (auto model : { KeyModel::benchmarkGuidedModal, KeyModel::benchmarkMajorMinor, KeyModel::zovModal })
    {
        // Mode 6 is refused here although the plain text writers accept it, so an empty result
        // does not prove that the key itself is out of range.
        EXPECT_EQ (keyTextForModel (model, 3, 6, false), "") << "locrian is never a model key";
        EXPECT_EQ (keyTextForModel (model, 12, 0, false), "");
        EXPECT_EQ (keyTextForModel (model, -1, 0, false), "");
        EXPECT_EQ (keyTextForModel (model, 3, -1, false), "");
    }
}

TEST (Kv7Key, KeyModelVocabularyFallsBackToTheFirstModel)
{
    EXPECT_EQ (keyModelId (KeyModel::benchmarkGuidedModal), "benchmark-guided-modal");
    EXPECT_EQ (keyModelId (KeyModel::benchmarkMajorMinor), "benchmark-major-minor");
    EXPECT_EQ (keyModelId (KeyModel::zovModal), "zov-modal");
    EXPECT_EQ (keyModelDisplayName (KeyModel::zovModal), "Chroma-Driven Modal");
    // An unknown model borrows the id and the name of the first model, but its description stays
    // empty.
    EXPECT_EQ (keyModelDisplayName ((KeyModel) 7), "Benchmark-Guided Modal");
    EXPECT_EQ (keyModelId ((KeyModel) -1), "benchmark-guided-modal");
    EXPECT_EQ (keyModelDescription (KeyModel::benchmarkMajorMinor), "Contour shapes benchmark root and Major/minor.");
    EXPECT_EQ (keyModelDescription ((KeyModel) 7), "");
    EXPECT_EQ (keyModelDescription ((KeyModel) -1), "");
}

TEST (Kv7Key, ParseKeyModelAcceptsOnlyExactIdsAndKeepsTheOldValueOtherwise)
{
    auto model = KeyModel::benchmarkGuidedModal;
    EXPECT_TRUE (parseKeyModel (" Zov-Modal ", model));
    EXPECT_EQ (model, KeyModel::zovModal);

    // The variable still holds the model from the successful parse above, so each refusal also
    // proves that the output was left alone. Underscores or blanks in place of the dashes are not
    // accepted as aliases.
    for (auto* rejected : { "zov_modal", "", "zov", "zov-modal-x", "benchmark major minor" })
    {
        EXPECT_FALSE (parseKeyModel (rejected, model)) << rejected;
        EXPECT_EQ (model, KeyModel::zovModal);
    }

    // Every id reads back as its own model.
    for (int index = 0; index < 3; ++index)
    {
        KeyModel parsed = KeyModel::zovModal;
        // Upper-casing the id first makes the loop cover case-insensitive reading for each model
        // as well.
        EXPECT_TRUE (parseKeyModel (keyModelId ((KeyModel) index).toUpperCase(), parsed));
        EXPECT_EQ ((int) parsed, index);
    }
}

TEST (Kv7Key, ParsePitchClassReadsTheTwentyOneSpellings)
{
    // Seven letters, each plain, sharp or flat, make the 21 spellings. Some cross a letter
    // boundary: "Cb" is 2 like B, and "E#" is 8 like F. Outer blanks are trimmed, but a blank
    // inside, a double accidental or a sharp sign outside ASCII is refused.
    const std::pair<const char*, int> cases[] = {
        { "a", 0 },  { "A#", 1 }, { "Bb", 1 }, { "b", 2 },  { "Cb", 2 },  { "c", 3 },   { "B#", 3 },
        { " C# ", 4 }, { "db", 4 }, { "D", 5 }, { "d#", 6 }, { "EB", 6 }, { "e", 7 },   { "Fb", 7 },
        { "f", 8 },  { "E#", 8 }, { "F#", 9 }, { "Gb", 9 }, { "g", 10 },  { "G#", 11 }, { "Ab", 11 },
        { "H", -1 }, { "c##", -1 }, { "dbb", -1 }, { "", -1 }, { "  ", -1 }, { "C\xe2\x99\xaf", -1 },
        { "c #", -1 }, { "cm", -1 },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (parsePitchClass (juce::String::fromUTF8 (text)), expected) << text;
}

TEST (Kv7Key, ParseModeNameReadsTableNamesAndMajorMinor)
{
    const std::pair<const char*, int> cases[] = {
        { "major", 0 }, { "Minor", 1 }, { "ionian", 0 }, { "AEOLIAN", 1 }, { "lydian", 2 },
        { "mixolydian", 3 }, { " Dorian ", 4 }, { "phrygian", 5 }, { "locrian", 6 },
        { "maj", -1 }, { "min", -1 }, { "", -1 }, { "dorians", -1 }, { "m", -1 },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (parseModeName (text), expected) << text;
}

TEST (Kv7Key, ParseKeyTextTakesTheModeFromTheModeWordOnly)
{
    // Root and mode are read separately, so one can be found while the other is -1. The "m" on the
    // root is dropped without setting a mode: "Am ionian" is { 0, 0 } and "Am" alone has no mode.
    // Only one "m" is removed, so "Cmm" names no pitch. Blanks separate the two words but a tab
    // does not, which is why "C\tmajor" yields neither part.
    const std::pair<const char*, Kv7Key> cases[] = {
        { "Am aeolian", { 0, 1 } },
        { "Am ionian", { 0, 0 } },
        { "C major", { 3, 0 } },
        { "Bbm dorian", { 1, 4 } },
        { "Am", { 0, -1 } },
        { "cm", { 3, -1 } },
        { "  c# minor   ", { 4, 1 } },
        { "  c#   minor ", { 4, 1 } },
        { "Cbm locrian", { 2, 6 } },
        { "E# lydian", { 8, 2 } },
        { "m aeolian", { -1, 1 } },
        { "", { -1, -1 } },
        { "H minor", { -1, 1 } },
        { "C maj", { 3, -1 } },
        { "C\tmajor", { -1, -1 } },
        { "Cmm aeolian", { -1, 1 } },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (parseKeyText (text), expected) << text;
}

TEST (Kv7Key, EveryKeyRoundTripsThroughItsTexts)
{
    for (int root = 0; root < 12; ++root)
    {
        for (int mode = 0; mode < 7; ++mode)
        {
            const Kv7Key key { root, mode };

            for (bool useFlats : { false, true })
            {
                for (auto text : { modalKeyText (key, useFlats), displayKeyText (key, useFlats) })
                {
                    EXPECT_EQ (parseKeyText (text), key) << text;
                    EXPECT_EQ (parseKeyText (text.toUpperCase()), key) << text;
                    EXPECT_EQ (parseKeyText (text.toLowerCase()), key) << text;
                    EXPECT_EQ (parseKeyText ("  " + text + "\n"), key) << text;
                    // Only the part from the first blank on is upper-cased, giving for example
                    // "Bbm DORIAN". The root must keep its case because the normaliser does not
                    // repair it. Modal and display texts both have to end as the display text.
                    const auto shoutedMode = text.upToFirstOccurrenceOf (" ", false, false)
                                           + text.fromFirstOccurrenceOf (" ", true, false).toUpperCase();
                    EXPECT_EQ (normalizeModeWordCase (shoutedMode), displayKeyText (key, useFlats)) << shoutedMode;
                }

                // Only these two modes are written with the major and minor words; the other modes
                // get the display text, which was parsed above.
                if (mode <= 1)
                {
                    EXPECT_EQ (parseKeyText (keyTextForModel (KeyModel::benchmarkMajorMinor, root, mode, useFlats)), key);
                }
            }
        }
    }
}

TEST (Kv7Key, TextThatIsNotAKeyIsRefusedAsNoKey)
{
    juce::String longText;
    for (int i = 0; i < 2000; ++i)
        longText << "C# ";

    // A key counts as missing when either half is: "major" has no root and "Am" has no mode. A
    // wheel code such as "8A" is not read as a key, and extra words after the mode make the text
    // unreadable instead of being ignored.
    for (auto text : { juce::String(), juce::String ("   "), juce::String ("major"), juce::String ("Am"),
                       juce::String ("8A"), juce::String ("C"), juce::String ("Xm aeolian"),
                       juce::String::fromUTF8 ("C\xe2\x99\xaf minor"), juce::String::fromUTF8 ("\xc3\xa9 dorian"),
                       juce::String ("C dorian minor"), longText, juce::String ("\t\n") })
        EXPECT_TRUE (parseKeyText (text).isNoKey()) << text;
}

TEST (Kv7Key, TemplateKeysWrapTheRotationAndReadTheModeName)
{
    // The rotation is wrapped into 0 to 11, so -1 becomes 11 and 14 becomes 2. The last flag
    // chooses whether the mode name is read or only the major or minor type, which gives mode 0 or
    // 1. An unknown name such as "harmonic" gives no key at all when the name is to be read.
    EXPECT_EQ (templateKey (true, "lydian", 3, true), (Kv7Key { 3, 2 }));
    EXPECT_EQ (templateKey (true, "lydian", 3, false), (Kv7Key { 3, 0 }));
    EXPECT_EQ (templateKey (false, "dorian", -1, true), (Kv7Key { 11, 4 }));
    EXPECT_EQ (templateKey (false, "dorian", 14, false), (Kv7Key { 2, 1 }));
    EXPECT_EQ (templateKey (false, "harmonic", 0, true), (Kv7Key { -1, -1 }));

    // The struct is local to this test, so the overload called below has to be a template that
    // works on the members of whatever type it is given.
    struct Template { bool majorType; juce::String modeName; };
    EXPECT_EQ (templateKey (Template { false, "phrygian" }, -13, true), (Kv7Key { 11, 5 }));
}

//==============================================================================
TEST (Kv7Key, WheelKeyCodesOfKnownKeys)
{
    // The number belongs to the parent major key and the letter to the mode. C lydian shares the
    // notes of G major, one fifth above C, so it is 9L while C ionian is 8B. The flag pads the
    // number to two digits, and a missing key gives an empty code.
    const std::tuple<Kv7Key, bool, const char*> cases[] = {
        { { 3, 0 }, false, "8B" },  { { 0, 1 }, false, "8A" },  { { 0, 0 }, false, "11B" },
        { { 3, 2 }, false, "9L" },  { { 5, 4 }, false, "8D" },  { { 7, 5 }, false, "8P" },
        { { 2, 6 }, false, "8C" },  { { 7, 0 }, false, "12B" }, { { 11, 1 }, false, "1A" },
        { { 8, 2 }, false, "8L" },  { { 2, 2 }, false, "2L" },  { { 10, 3 }, false, "8M" },
        { { 3, 0 }, true, "08B" },  { { 7, 0 }, true, "12B" },  { { 11, 1 }, true, "01A" },
        { { 2, 6 }, true, "08C" },
        { { 3, 9 }, false, "8B" },   // an unknown mode reads the major ring with the ionian letter
        { { 3, -1 }, false, "" },   { { -1, 0 }, false, "" },  { { 12, 0 }, true, "" },
    };

    for (auto& [key, zeroPad, expected] : cases)
        EXPECT_EQ (wheelKeyCode (key, zeroPad), expected) << key.root << "/" << key.mode;

    // This shorter form pads the number, so 1 is written as "01B".
    EXPECT_EQ (keyWheelCode ({ 0, 0 }), "11B");
    EXPECT_EQ (keyWheelCode ({ 2, 0 }), "01B");
}

TEST (Kv7Key, WheelNumbersStepByOneFifthAndCoverTheWholeWheel)
{
    for (int mode = 0; mode < 7; ++mode)
    {
        std::set<juce::String> seen;

        for (int root = 0; root < 12; ++root)
        {
            const auto code = wheelKeyCode ({ root, mode }, false);
            const auto fifthUp = wheelKeyCode ({ wrapPitchClass (root + 7), mode }, false);
            // Seven semitones up is one fifth and one step on the wheel. The remainder wraps 12
            // back to 1, while 8 simply becomes 9. getIntValue reads the leading digits and stops
            // at the mode letter.
            EXPECT_EQ (fifthUp.getIntValue(), code.getIntValue() % 12 + 1) << code;
            EXPECT_TRUE (code.endsWith (keyModeInfo (mode)->letter));
            seen.insert (code);
        }

        // Twelve different codes from twelve roots mean that no two roots share a wheel number
        // within a mode.
        EXPECT_EQ (seen.size(), 12u);
    }
}
