#include "ui/explorer/SolvaranGemFinderGuide.h"

#include <gtest/gtest.h>

using namespace SolvaranGemFinder;

namespace
{
    constexpr Kv7Key cIonian { 3, 0 }, dDorian { 5, 4 };

    juce::String notesOf (const Guide& guide)
    {
        return keyGuideChordText (guide.chord.tones, guide.chord.key.root, true);
    }
}

TEST (GemFinderGuide, ParentsAndModesGiveTheExactKey)
{
    EXPECT_EQ (modeRootInParent (3, 4), 5);     // D dorian in C
    EXPECT_EQ (modeRootInParent (3, 1), 0);     // A aeolian in C
    EXPECT_EQ (parentRootOfKey (5, 4), 3);
    EXPECT_EQ (parentRootOfKey (2, 6), 3);      // B locrian in C

    Guide guide;
    guide.openFor ({ 0, 1 });                   // an A aeolian source: parent C, no mode button on
    EXPECT_EQ (guide.mixTrackParentRoot, 3);
    EXPECT_EQ (guide.incomingParentRoot, 3);
    EXPECT_TRUE (guide.chord.exact);

    EXPECT_TRUE (guide.selectTargetMode (4));
    EXPECT_FALSE (guide.selectTargetMode (4));
    EXPECT_EQ (guide.chord.key, dDorian);
    EXPECT_EQ (notesOf (guide), "D - F - A - C");
    EXPECT_EQ (guide.modeButtonText (4), "ii  dorian  |  Dm7");
    EXPECT_EQ (guideTargetDescription (guide.chord, true), "Dm dorian | Dm7 | 4 notes | exact key");

    const juce::StringArray chords { "Cmaj7", "Dm7", "Em7", "Fmaj7", "G7" };

    for (size_t i = 0; i < modeButtonModes.size(); ++i)
        EXPECT_TRUE (guide.modeButtonText (modeButtonModes[i]).endsWith ("|  " + chords[(int) i])) << i;

    // Another parent keeps the mode: G's dorian is A dorian.
    EXPECT_TRUE (guide.selectIncomingParent (10));
    EXPECT_EQ (guide.chord.key, (Kv7Key { 0, 4 }));
    EXPECT_FALSE (guide.selectIncomingParent (-1));
}

TEST (GemFinderGuide, NoteStepsBroadenAndNarrowTheTarget)
{
    Guide guide;
    guide.openFor (cIonian);
    EXPECT_EQ (guide.fewerButtonText(), "Broaden Match");
    EXPECT_FALSE (guide.canNarrow());

    // Exact, then the seventh chord relaxed, then B, G and E go; the root stays.
    const char* const steps[] = { "C - E - G - B", "C - E - G", "C - E", "C" };

    for (auto* expected : steps)
    {
        ASSERT_TRUE (guide.broaden());
        EXPECT_EQ (notesOf (guide), expected);
        EXPECT_FALSE (guide.chord.exact);
    }

    EXPECT_FALSE (guide.canBroaden());
    EXPECT_FALSE (guide.broaden());

    ASSERT_TRUE (guide.narrow());
    ASSERT_TRUE (guide.narrow());
    EXPECT_EQ (notesOf (guide), "C - E - G");
    EXPECT_EQ (guide.moreButtonText(), "More Notes");
    ASSERT_TRUE (guide.narrow());
    EXPECT_EQ (guide.moreButtonText(), "Exact Match");
    ASSERT_TRUE (guide.narrow());
    EXPECT_TRUE (guide.chord.exact);

    // C and E fit three same-root keys.
    guide.openFor (cIonian);
    guide.broaden();
    guide.toggleNote (10);   // G off
    guide.toggleNote (2);    // B off
    EXPECT_EQ (guideTargetDescription (guide.chord, true), "C - E | 2 notes | 3 compatible same-root keys");
}

TEST (GemFinderGuide, ThePianoAndCandidateClicksRespectTheTarget)
{
    Guide guide;
    guide.openFor (cIonian);
    EXPECT_FALSE (guide.toggleNote (3));     // the root
    EXPECT_FALSE (guide.toggleNote (5));     // exact: a note that is not highlighted does nothing
    EXPECT_TRUE (guide.toggleNote (7));      // E off: the target relaxes
    EXPECT_FALSE (guide.chord.exact);
    EXPECT_EQ (notesOf (guide), "C - G - B");
    EXPECT_TRUE (guide.toggleNote (5));      // D on
    EXPECT_EQ (notesOf (guide), "C - D - G - B");
    EXPECT_TRUE (guide.toggleNote (8));      // a fifth note refreshes without being added
    EXPECT_EQ (notesOf (guide), "C - D - G - B");

    // A candidate on another root leaves the target; one on the same root takes its mode.
    guide.openFor (cIonian);
    EXPECT_FALSE (guide.retargetTo (dDorian));
    EXPECT_FALSE (guide.retargetTo ({ -1, 0 }));
    EXPECT_TRUE (guide.retargetTo ({ 3, 3 }));
    EXPECT_EQ (guide.chord.key, (Kv7Key { 3, 3 }));
    EXPECT_EQ (guide.selectedMode, 3);
    EXPECT_EQ (guide.incomingParentRoot, 8);  // C mixolydian's parent is F
    EXPECT_EQ (guideTargetDescription (KeyChord::forKey ({ -1, -1 }), true), "Choose a solvaran target");
}
