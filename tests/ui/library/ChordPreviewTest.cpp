/*
 * Calls the chord preview's functions on a bare ChordPreviewSynth and reads back its chordWord,
 * level and gate. In the word, bit n stands for pitch class n, and the root plus one sits from bit
 * 12 up, with 0 for no root. The last two tests need no synth: they look up saved gems by path and
 * filter a list of dragged-in values down to files.
 */
#include "support/TestSupport.h"
#include "ui/library/SolvaranChordPreview.h"

#include <gtest/gtest.h>

#include <limits>

using namespace solvaran::test;

namespace
{
    std::array<bool, 12> tones (std::initializer_list<int> pitchClasses)
    {
        std::array<bool, 12> set {};

        for (auto pc : pitchClasses)
            set[(size_t) pc] = true;

        return set;
    }

    std::uint32_t word (const ChordPreviewSynth& synth) { return synth.chordWord.load(); }
}

TEST (ChordPreview, RequestsBecomeTheProcessorsChordState)
{
    const struct
    {
        int root;
        float levelDb;
        std::uint32_t rootCode;
        float gain;
    } cases[] = {
        { 3, -60.0f, 4, std::pow (10.0f, -1.8f) },    // quieter than -36 dB sounds at -36 dB
        { 3, 3.0f, 4, 1.0f },                          // louder than 0 dB sounds at 0 dB
        { 0, -20.0f, 1, 0.1f },
        { -1, -6.0f, 0, std::pow (10.0f, -0.3f) },     // no root
        { -7, -6.0f, 0, std::pow (10.0f, -0.3f) },
        { 14, -6.0f, 12, std::pow (10.0f, -0.3f) },    // clamped to the last pitch class
    };

    for (const auto& c : cases)
    {
        ChordPreviewSynth synth;
        SolvaranChordPreview::setChordPreview (synth, tones ({ 0, 4, 7 }), c.root, true, c.levelDb);

        // 0x91 is bits 0, 4 and 7 for the three tones. Root 3 is stored as 4, which gives 0x4091;
        // the negative roots are stored as 0 and leave the upper bits clear.
        EXPECT_EQ (word (synth), 0x91u | (c.rootCode << 12)) << c.root;
        EXPECT_NEAR (synth.level.load(), c.gain, 1.0e-6f) << c.levelDb;
        EXPECT_TRUE (synth.gate.load());
    }
}

TEST (ChordPreview, ALevelThatIsNoNumberSoundsNothing)
{
    // The window hands on the host's parameter value as it is; a damaged one must not reach the
    // audio thread as a gain.
    ChordPreviewSynth synth;
    // NaN compares false with both limits, so a plain range check could let it through. The gain
    // must be exactly 0 while the gate still opens.
    SolvaranChordPreview::setChordPreview (synth, tones ({ 0, 4, 7 }), 0, true, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (synth.level.load(), 0.0f);
    EXPECT_TRUE (synth.gate.load());
}

TEST (ChordPreview, SwitchingOffKeepsTheChordAndStillTakesTheLevel)
{
    ChordPreviewSynth synth;
    SolvaranChordPreview::setChordPreview (synth, tones ({ 1, 5, 8 }), 1, true, 0.0f);
    const auto sounding = word (synth);

    // With the switch off, the new tones and root are ignored, yet -20 dB still arrives as a gain
    // of 0.1.
    SolvaranChordPreview::setChordPreview (synth, tones ({ 2 }), 2, false, -20.0f);

    EXPECT_EQ (word (synth), sounding) << "the voices release with their own pitches";
    EXPECT_FALSE (synth.gate.load());
    EXPECT_NEAR (synth.level.load(), 0.1f, 1.0e-6f);
}

TEST (ChordPreview, AKeysChordIsItsSeventhChordWithTheModesColourTone)
{
    // Pitch classes count from A: C 3, E flat 6, G 10, B flat 1, A 0.
    ChordPreviewSynth synth;
    SolvaranChordPreview::setKeyChord (synth, Kv7Key { 3, 4 }, true, -12.0f);   // C dorian
    // Pitch class 3 gives root code 4; the A is the colour tone added to C, E flat, G and B flat.
    EXPECT_EQ (word (synth), (1u << 3 | 1u << 6 | 1u << 10 | 1u << 1 | 1u << 0) | (4u << 12));

    SolvaranChordPreview::setKeyChord (synth, Kv7Key {}, true, -12.0f);
    EXPECT_EQ (word (synth), 0u) << "no key sounds nothing";
}

TEST (ChordPreview, SavedGemsAreFoundByBothPaths)
{
    std::vector<SolvaranLibrary::SavedGem> gems (3);
    gems[0].sourcePath = "/m/a.wav";  gems[0].destinationPath = "/m/b.wav";
    gems[1].sourcePath = "/m/a.wav";  gems[1].destinationPath = "/m/c.wav";
    gems[2].sourcePath = "/m/a.wav";  gems[2].destinationPath = "/m/c.wav";

    // Entries 1 and 2 are equal, so the first match wins. Paths are compared after "/./" is
    // resolved, and swapped paths match nothing.
    EXPECT_EQ (SolvaranChordPreview::findSavedGem (gems, "/m/a.wav", "/m/c.wav"), 1);
    EXPECT_EQ (SolvaranChordPreview::findSavedGem (gems, "/m/./a.wav", "/m/b.wav"), 0);
    EXPECT_EQ (SolvaranChordPreview::findSavedGem (gems, "/m/b.wav", "/m/a.wav"), -1);
}

TEST (ChordPreview, OnlyExistingFilesOfAPlainDescriptionAreCollected)
{
    TempFolder folder;
    const auto file = folder.file ("a.wav");
    file.replaceWithText ("x");

    // Only the existing file may remain, and only once: the folder, the missing file, the repeat,
    // the number and the relative path drop out.
    juce::Array<juce::var> items { folder.path().getFullPathName(), folder.file ("missing.wav").getFullPathName(),
                                   file.getFullPathName(), file.getFullPathName(), 42, "relative.wav" };
    juce::StringArray files { "stale" };

    EXPECT_TRUE (SolvaranChordPreview::collectExistingFiles (items, files));
    EXPECT_EQ (files, juce::StringArray (file.getFullPathName()));

    // A lone string is not a list: the call returns false and still empties the earlier result.
    EXPECT_FALSE (SolvaranChordPreview::collectExistingFiles (juce::var (file.getFullPathName()), files));
    EXPECT_TRUE (files.isEmpty());
}
