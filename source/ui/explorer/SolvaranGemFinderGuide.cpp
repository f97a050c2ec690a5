/*
 * Keeps the listener's choice of incoming parent, mode and highlighted notes consistent as each is
 * changed. openFor seeds all of it from one key. After that, choosing a mode or a parent rebuilds
 * the chord from both, while the note steps and toggles edit only the chord. The button texts and
 * enabled states are derived from the chord on demand, so nothing has to be kept in step with
 * them.
 */
#include "ui/explorer/SolvaranGemFinderGuide.h"

#include "model/keys/SolvaranModeRelation.h"

namespace SolvaranGemFinder
{
    namespace
    {
        int countNotes (const PitchClassSet& notes)
        {
            return (int) std::count (notes.begin(), notes.end(), true);
        }

        // A negative root or mode turns the whole key into -1, -1, so forKey is not handed half a
        // key.
        KeyChord exactKey (int root, int mode)
        {
            if (root < 0 || mode < 0)
                return KeyChord::forKey ({ -1, -1 });

            return KeyChord::forKey ({ root, mode });
        }

        // The exact flag counts too: the same key and tones with a different flag are two
        // different chords.
        bool sameChord (const KeyChord& a, const KeyChord& b)
        {
            return a.key == b.key && a.tones == b.tones && a.exact == b.exact;
        }
    }

    int modeRootInParent (int parentRoot, int mode)
    {
        const auto key = modeKeyOfParent (wrapPitchClass (parentRoot), mode);
        return key.isNoKey() ? wrapPitchClass (parentRoot) : key.root;
    }

    // A negative answer from parentRoot is replaced by the key's own wrapped root.
    int parentRootOfKey (int root, int mode)
    {
        const auto parent = parentRoot ({ wrapPitchClass (root), mode });
        return parent < 0 ? wrapPitchClass (root) : parent;
    }

    juce::String keyGuideChordText (const PitchClassSet& notes, int root, bool useFlats)
    {
        juce::StringArray names;

        for (int step = 0; step < numPitchClasses; ++step)
        {
            // Counting starts at the root and wraps, so the order follows the chord: root 7 with
            // notes 2, 7 and 11 meets them at steps 0, 4 and 7 and reads "G - B - D".
            const auto pitchClass = wrapPitchClass (root + step);

            if (notes[(size_t) pitchClass])
                names.add (keyRootName ({ pitchClass, 0 }, useFlats));
        }

        return names.joinIntoString (" - ");
    }

    //==============================================================================
    void Guide::openFor (Kv7Key outgoing)
    {
        // No other method here writes mixTrackParentRoot, so it still tells the source's parent
        // after the incoming one has moved.
        mixTrackParentRoot = incomingParentRoot = parentRootOfKey (outgoing.root, outgoing.mode);
        selectedMode = outgoing.mode;
        chord = KeyChord::forKey (outgoing);
    }

    bool Guide::selectTargetMode (int mode)
    {
        // Choosing the current mode again returns early and so keeps any notes edited by hand.
        if (mode == -1 || mode == selectedMode)
            return false;

        selectedMode = mode;
        // The parent stays and the root moves with the mode; hand-edited notes are dropped.
        // Without a parent the chord has no key, but selectedMode is kept for selectIncomingParent
        // to use.
        chord = incomingParentRoot >= 0 ? exactKey (modeRootInParent (incomingParentRoot, mode), mode) : exactKey (-1, -1);
        return true;
    }

    bool Guide::selectIncomingParent (int pitchClass)
    {
        if (pitchClass < 0 || pitchClass == incomingParentRoot)
            return false;

        incomingParentRoot = pitchClass;
        chord = selectedMode >= 0 ? exactKey (modeRootInParent (pitchClass, selectedMode), selectedMode) : exactKey (-1, -1);
        return true;
    }

    bool Guide::broaden()
    {
        // The validity test comes first so that fewer is not called on an invalid chord.
        return KeyChord::isValid (chord) && KeyChord::fewer (chord);
    }

    bool Guide::narrow()
    {
        return KeyChord::tryMore (chord);
    }

    bool Guide::toggleNote (int pitchClass)
    {
        // The root cannot be switched off, since the chord is read from it.
        if (pitchClass < 0 || pitchClass >= numPitchClasses || pitchClass == chord.key.root)
            return false;

        auto& note = chord.tones[(size_t) pitchClass];

        if (! note)
        {
            // An exact match accepts removals only; a note can be added once the flag is cleared.
            if (chord.exact)
                return false;

            // Toggling stops at four notes: with three lit the fourth is added, with four lit the
            // chord stays as it is.
            if (countNotes (chord.tones) <= 3)
                note = true;

            return true;   // refreshed either way
        }

        // Removing a note ends the exact match but leaves chord.key unchanged.
        chord.exact = false;
        note = false;
        return true;
    }

    bool Guide::retargetTo (Kv7Key candidateKey)
    {
        if (candidateKey.root < 0 || candidateKey.mode == -1)
            return false;

        const auto result = KeyChord::retarget (chord, candidateKey);

        // Compared before anything is stored, so an unchanged chord leaves the parent and mode
        // alone as well.
        if (sameChord (result, chord))
            return false;

        incomingParentRoot = parentRootOfKey (candidateKey.root, candidateKey.mode);
        selectedMode = candidateKey.mode;
        chord = result;
        return true;
    }

    juce::String Guide::fewerButtonText() const
    {
        return chord.exact ? "Broaden Match" : "Fewer Notes";
    }

    bool Guide::canBroaden() const
    {
        // An exact match can be broadened whatever its note count; otherwise two notes are needed
        // so that one remains.
        return chord.exact || countNotes (chord.tones) > 1;
    }

    juce::String Guide::moreButtonText() const
    {
        // Exact Match is offered only when the notes equal the key's whole seventh chord; until
        // then the button adds notes.
        return ! chord.exact && chord.tones == seventhChordPitchClasses (chord.key) ? "Exact Match" : "More Notes";
    }

    bool Guide::canNarrow() const
    {
        return ! chord.exact;
    }

    juce::String Guide::modeButtonText (int mode) const
    {
        const auto key = incomingParentRoot >= 0 ? Kv7Key { modeRootInParent (incomingParentRoot, mode), mode } : Kv7Key {};
        return modeDegreeNumeral (mode) + "  " + keyModeDisplayName ({ 0, mode }) + "  |  " + KeyChord::name (KeyChord::forKey (key), true);
    }
}
