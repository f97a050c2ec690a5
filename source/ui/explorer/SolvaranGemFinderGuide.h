#pragma once

#include "model/keys/KeyChord.h"

/**
    The Rev Azodev's guide target without a display: the incoming parent key chosen on the key
    circle, the mode chosen with the five mode buttons, and the notes that the note steps and the
    piano highlight over the guide root, with the texts that describe them. The note arithmetic
    itself is the key vocabulary's KeyChord. Message thread only; a plain value.
*/
namespace SolvaranGemFinder
{
    /** The five mode buttons' modes: degrees I, ii, iii, IV and V of the parent key. */
    constexpr std::array<int, 5> modeButtonModes { 0, 4, 5, 2, 3 };

    /** The root of a mode inside the ionian collection on the parent root; the parent root for a
        mode outside 0..6. */
    int modeRootInParent (int parentRoot, int mode);
    /** The inverse: the ionian root whose collection holds the key. */
    int parentRootOfKey (int root, int mode);

    /** The highlighted note names from the root upward, joined by " - " ("C - E - G"). */
    juce::String keyGuideChordText (const PitchClassSet& notes, int root, bool useFlats);

    struct Guide
    {
        KeyChord chord;
        int mixTrackParentRoot = -1;
        int incomingParentRoot = -1;
        int selectedMode = -1;

        /** Opening for a source track's outgoing key: both parents its parent, the exact key. */
        void openFor (Kv7Key outgoing);

        // Each returns whether the guide changed (and the candidates need a refresh).
        bool selectTargetMode (int mode);
        bool selectIncomingParent (int pitchClass);
        bool broaden();
        bool narrow();
        bool toggleNote (int pitchClass);
        bool retargetTo (Kv7Key candidateKey);

        juce::String fewerButtonText() const;
        bool canBroaden() const;
        juce::String moreButtonText() const;
        bool canNarrow() const;

        /** A mode button's text: "ii  dorian  |  Dm7" under the incoming parent. */
        juce::String modeButtonText (int mode) const;
    };
}
