/*
 * Checks the music-theory model behind key and mode handling: pitch classes numbered from A = 0,
 * seven modes, the moves between any two keys, and chord targets that can be loosened or
 * tightened. The test entry point runs two helpers in turn, and they pass no data to each other.
 * The first compares parsing, catalogue lookup and circle-of-fifths arithmetic with fixed tables
 * and then sweeps each pair of keys. The second walks one D Dorian target from exact matching down
 * to its bare root, changing it in place, so its steps depend on their order; side experiments
 * work on copies. Each expectation is reported through PluginTests::expect with a message stating
 * the rule.
 */
#include "selftest/SolvaranTest.h"

#include "analysis/detect/SolvaranDetector.h"
#include "model/keys/KeyChord.h"
#include "model/keys/KeyCharacterCatalog.h"

namespace
{
    // Built through CharPointer_UTF8 so that JUCE reads the two bytes as one UTF-8 character
    // instead of two separate ones.
    const juce::String degreeSign (juce::CharPointer_UTF8 ("\xc2\xb0"));

    // Turns a position on the circle of fifths into a pitch class, since a fifth is seven
    // semitones. Position 0 is A; position 9 gives 63, which wraps to 3, or C. Callers also pass
    // negative positions, so the wrap has to fold those back into 0 to 11: -3 gives -21, which is
    // again 3.
    int rootAtPosition (int position) { return wrapPitchClass (position * 7); }

    int toneCount (const KeyChord& chord)
    {
        return (int) std::count (chord.tones.begin(), chord.tones.end(), true);
    }

    // Compares the notes alone; the key and the exact flag are ignored, so callers check those
    // separately.
    bool sameTones (const KeyChord& a, const PitchClassSet& tones) { return a.tones == tones; }

    /** The vocabulary, the key-character catalogue and the directed relations between all 84
        tonic and mode states. */
    void checkVocabularyAndRelations()
    {
        // Rows are indexed by mode number, not by scale degree, so their order must match
        // keyModeTable: Ionian, Aeolian, Lydian, Mixolydian, Dorian, Phrygian, Locrian. Brightness
        // is the number of fifths from the mode's tonic to its parent major key. The last row
        // omits the degree sign, which the loop below appends.
        struct ModeRow { const char* numeral; int brightness; const char* chord; };
        const ModeRow modeRows[numKeyModes] = {
            { "I", 0, "C" }, { "vi", -3, "Am" }, { "IV", 1, "F" }, { "V", -1, "G" },
            { "ii", -2, "Dm" }, { "iii", -4, "Em" }, { "vii", -5, "B" },
        };

        // Read as degrees, these indices run I, ii, iii, IV, V, vi. Mode 6, the vii, is absent,
        // which is why Locrian targets are rejected later on.
        PluginTests::expect (detectorModes() == std::vector<int> { 0, 4, 5, 2, 3, 1 },
                             "expected generic detector and Rev Azodev mode lists to use canonical degree order");

        const auto& catalog = keyCharacterReference();
        // The loader's own error text is appended so that a failure here shows its cause.
        PluginTests::expect (catalog.loaded, "expected the generated affective reference to load all 84 tonic and mode combinations: " + catalog.error);

        // Collects the result of all 84 lookups so that one expectation covers them together.
        bool addressed = true;

        for (int root = 0; root < numPitchClasses; ++root)
            for (int mode = 0; mode < numKeyModes; ++mode)
            {
                const auto* entry = keyCharacterEntry (catalog, { root, mode });
                // Entries are laid out by root and then by mode, so C Dorian { 3, 4 } sits at 3 *
                // 7 + 4 = 25. Comparing addresses proves the lookup returns the stored entry
                // itself, and doing it before reading the key keeps a null result from being
                // dereferenced.
                addressed = addressed && entry == &catalog.entries[(size_t) (root * numKeyModes + mode)]
                            && entry->key == Kv7Key { root, mode };
            }

        PluginTests::expect (addressed, "expected every Kv7Key root and scale value to address the loaded catalog directly");

        // The slash is banned from labels as well, which rules out double spellings such as a
        // sharp and a flat name side by side.
        for (const auto& entry : catalog.entries)
            PluginTests::expect (! entry.displayRoot.containsAnyOf ("#/") && ! entry.description.contains ("#"),
                                 "expected every displayed key-character label and description to use the application-wide flat spelling");

        const auto* cIonian = keyCharacterEntry (catalog, { 3, 0 });
        PluginTests::expect (cIonian != nullptr && cIonian->id == "c-ionian" && cIonian->description.startsWith ("Completely pure."),
                             "expected zero-based C root and Ionian mode indices to select the historical C-major description exactly");
        const auto* cDorian = keyCharacterEntry (catalog, { 3, 4 });
        // Capitalisation carries meaning here: modes with a major third are capitalised and those
        // with a minor third are lower case.
        PluginTests::expect (cIonian != nullptr && cDorian != nullptr && cIonian->modeName == "Ionian" && cDorian->modeName == "dorian",
                             "expected key-character catalog mode names to follow the product Major/minor display convention");

        // Includes the spellings that cross a natural semitone, where the letter and the sounding
        // note differ: cb is B (2), b# is C (3), fb is E (7) and e# is F (8).
        const std::pair<const char*, int> spellings[] = {
            { "a", 0 }, { "a#", 1 }, { "bb", 1 }, { "b", 2 }, { "cb", 2 }, { "c", 3 }, { "b#", 3 }, { "c#", 4 }, { "db", 4 },
            { "d", 5 }, { "d#", 6 }, { "eb", 6 }, { "e", 7 }, { "fb", 7 }, { "f", 8 }, { "e#", 8 }, { "f#", 9 }, { "gb", 9 },
            { "g", 10 }, { "g#", 11 }, { "ab", 11 },
        };

        for (const auto& [spelling, root] : spellings)
            PluginTests::expect (parsePitchClass (spelling) == root, "expected every supported enharmonic root alias to preserve its pitch class");

        // A failed parse yields -1, which cannot be confused with a pitch class because 0 already
        // means A.
        PluginTests::expect (parsePitchClass (" Bb ") == 1 && parsePitchClass ("unknown") == -1,
                             "expected root parsing to normalize case and whitespace while rejecting unknown names");

        for (int mode = 0; mode < numKeyModes; ++mode)
        {
            const auto& row = modeRows[mode];
            PluginTests::expect (parseModeName (keyModeTable[mode].name) == mode, "expected every canonical mode name to round trip through the relation parser");
            PluginTests::expect (fifthsToParent (mode) == row.brightness, "expected every mode to preserve its circle-of-fifths brightness");
            // Only the diminished seventh degree takes the sign, so mode 6 expects vii and the
            // chord B, each followed by it.
            const auto expectedNumeral = juce::String (row.numeral) + (mode == 6 ? degreeSign : juce::String());
            PluginTests::expect (modeDegreeNumeral (mode) == expectedNumeral, "expected every mode to preserve its parent-key Roman numeral");
            const auto expectedChord = juce::String (row.chord) + (mode == 6 ? degreeSign : juce::String());
            // The root passed here acts as the parent key rather than as the mode's own tonic: {
            // 3, 1 } must give Am, the vi of C, not Cm.
            PluginTests::expect (degreeChordName ({ 3, mode }, true) == expectedChord, "expected every mode to preserve its chord within a C-parent collection");
        }

        PluginTests::expect (parseModeName (" DORIAN ") == 4 && parseModeName ("unknown") == -1,
                             "expected mode parsing to normalize case and whitespace while rejecting unknown names");

        int relations = 0;

        for (int tonic = 0; tonic < numPitchClasses; ++tonic)
            for (int mode = 0; mode < numKeyModes; ++mode)
            {
                // Adding a mode's brightness to its tonic's circle position lands on the parent
                // major key. D Dorian: D is at position 11, 11 - 2 = 9, and position 9 is C.
                // Subtracting the same amount must lead back to the tonic.
                const auto parent = rootAtPosition (circlePosition (tonic) + fifthsToParent (mode));
                PluginTests::expect (rootAtPosition (circlePosition (parent) - fifthsToParent (mode)) == tonic,
                                     "expected every modal state to round trip through its parent-Ionian key");

                for (int destination = 0; destination < numPitchClasses; ++destination)
                    for (int destinationMode = 0; destinationMode < numKeyModes; ++destinationMode)
                    {
                        // Each ordered pair is visited, including a key paired with itself and
                        // both directions of any two keys, because the moves are signed.
                        const auto relation = SolvaranModeRelation::between ({ tonic, mode }, { destination, destinationMode });
                        PluginTests::expect (! relation.from.isNoKey() && ! relation.to.isNoKey(), "expected all 7,056 directed modal relations to be valid");
                        // Each fifth between parent keys replaces one note, so the count falls
                        // from 7 for the same collection to 2 at five fifths. It stays at 2 for
                        // six, since the last pair, such as C and Gb, still shares the two notes
                        // of a tritone.
                        PluginTests::expect (relation.sharedPitchClasses >= 2 && relation.sharedPitchClasses <= 7,
                                             "expected every pair of diatonic collections to report a bounded shared-pitch count");
                        // For C Ionian to A Aeolian the tonic moves +3: C's position 9 plus 3 is
                        // 12, which wraps round to A.
                        PluginTests::expect (rootAtPosition (circlePosition (tonic) + relation.tonicFifths) == destination,
                                             "expected parent-key move minus brightness move to derive the destination tonic");
                        ++relations;
                    }
            }

        // 12 roots times 7 modes is 84 states, and 84 times 84 is 7,056. The count guards against
        // the sweep shrinking unnoticed if either constant changes.
        PluginTests::expect (relations == 7056, "expected the relation model to span all directed pairs of 84 tonic/mode states");

        const auto relate = [] (int fromRoot, int fromMode, int toRoot, int toMode)
        {
            return SolvaranModeRelation::between ({ fromRoot, fromMode }, { toRoot, toMode });
        };
        // A relation counts as usable only when neither end is the no-key value; the cases below
        // test this before relying on its numbers.
        const auto valid = [] (const SolvaranModeRelation& r) { return ! r.from.isNoKey() && ! r.to.isNoKey(); };

        const auto cToG = relate (3, 0, 10, 0);
        PluginTests::expect (cToG.parentFifths == 1 && cToG.modeStep == 0 && cToG.tonicFifths == 1 && cToG.sharedPitchClasses == 6,
                             "expected C Ionian to G Ionian to be one clockwise parent-key fifth with the same mode");
        const auto cToA = relate (3, 0, 0, 1);
        // Both keys have C as parent, so the parent move is 0. Aeolian is three steps darker, and
        // 0 - (-3) gives the tonic move of +3 from C to A.
        PluginTests::expect (valid (cToA) && cToA.parentFifths == 0 && cToA.modeStep == -3 && cToA.tonicFifths == 3 && cToA.sharedPitchClasses == 7,
                             "expected C Ionian to A Aeolian to preserve the complete pitch collection");
        const auto parallel = relate (3, 0, 3, 1);
        // The parent goes from C to Eb, three fifths down, and the mode darkens by three; the two
        // moves cancel, so the tonic stays on C.
        PluginTests::expect (valid (parallel) && parallel.from.root == parallel.to.root && parallel.parentFifths == -3 && parallel.modeStep == -3,
                             "expected parallel Ionian to Aeolian to keep the tonic by balancing parent and brightness movement");
        // Root 6 is Eb. Its Dorian has Db as parent and its Aeolian has Gb, one fifth lower, so
        // exactly one note changes.
        const auto darker = relate (6, 4, 6, 1);
        PluginTests::expect (valid (darker) && darker.from.root == darker.to.root && darker.parentFifths == -1 && darker.modeStep == -1
                                 && darker.sharedPitchClasses == 6,
                             "expected the fixed-tonic Dorian to Aeolian gem relation to be parent -1 and one mode darker");
        // C Lydian belongs to G and C Locrian to Db, which are six fifths apart either way round.
        // The mode step is -6 going out and +6 coming back, so the parent move must take the same
        // sign; the opposite sign would make the tonic move 12 or -12 instead of 0.
        const auto tritoneOut = relate (3, 2, 3, 6);
        const auto tritoneBack = relate (3, 6, 3, 2);
        PluginTests::expect (valid (tritoneOut) && valid (tritoneBack) && tritoneOut.from.root == tritoneOut.to.root
                                 && tritoneBack.from.root == tritoneBack.to.root && tritoneOut.tonicFifths == 0 && tritoneBack.tonicFifths == 0,
                             "expected the tritone parent-key ambiguity to preserve a fixed tonic in both directions");
        PluginTests::expect (SolvaranModeRelation::describe (darker).contains ("one mode darker"),
                             "expected relation descriptions to explain directed brightness movement");
    }

    /** Chord targets of the Rev Azodev, their Fewer and More steps, retargeting, the audition
        voicings and the display spellings. */
    void checkChordTargetsAndSpellings()
    {
        const auto d = parsePitchClass ("D");
        const auto compatibleCount = [] (const KeyChord& target) { return (int) compatibleSameRootKeys (target).size(); };
        // Changes its argument when it succeeds, so pass a copy if the original is still needed.
        // The checks come first, so tryMore is not run on an invalid target or on one that is
        // already exact.
        const auto moreSucceeds = [] (KeyChord& target) { return KeyChord::isValid (target) && ! target.exact && KeyChord::tryMore (target); };

        // This target is loosened in place through the rest of the function: exact, then four,
        // three, two and one required notes. Moving any of the calls to fewer changes what the
        // later expectations see.
        auto target = KeyChord::forKey ({ d, 4 });
        PluginTests::expect (KeyChord::isValid (target) && target.exact && target.key.root == d, "expected an exact modal target to retain its tonic");
        PluginTests::expect (toneCount (target) == 4, "expected an exact target to expose its tonic seventh for auditioning");
        PluginTests::expect (guideTargetDescription (target, true).contains ("exact key"),
                             "expected the initial target to communicate exact root-and-mode matching");

        for (const auto* note : { "D", "F", "A", "C" })
            PluginTests::expect (target.tones[(size_t) parsePitchClass (note)], "expected D Dorian auditioning to include " + juce::String (note));

        // Keeps the voicings seen so far so that each new mode can be compared with all the
        // earlier ones.
        std::vector<PitchClassSet> voicings;

        for (int mode = 0; mode < numKeyModes; ++mode)
        {
            const auto voicing = modalVoicingPitchClasses ({ d, mode });
            // The seventh chord alone cannot tell modes apart: Dorian, Phrygian and Aeolian on D
            // all give D, F, A, C, and Ionian and Lydian share a major seventh chord. The fifth
            // note has to separate them.
            PluginTests::expect (std::count (voicing.begin(), voicing.end(), true) == 5,
                                 "expected each modal preview to combine its tonic seventh with one defining colour tone");
            const auto scale = keyPitchClassSet ({ d, mode });

            for (int pc = 0; pc < numPitchClasses; ++pc)
                PluginTests::expect (! voicing[(size_t) pc] || scale[(size_t) pc], "expected every modal-preview tone to belong to the selected mode");

            PluginTests::expect (std::find (voicings.begin(), voicings.end(), voicing) == voicings.end(),
                                 "expected every same-root mode to have a distinct audition voicing");
            voicings.push_back (voicing);
        }

        for (int root = 0; root < numPitchClasses; ++root)
        {
            const auto rootNote = chordToneMidiNote (root, root);
            PluginTests::expect (rootNote >= 60 && rootNote <= 71, "expected every chord root to use the central C4-B4 octave");
            const auto chord = seventhChordPitchClasses ({ root, 4 });
            // Starts one below the root so that the root itself, met at step 0, passes the
            // strictly ascending check.
            auto previous = rootNote - 1;

            for (int step = 0; step < numPitchClasses; ++step)
            {
                // Walks upward from the root instead of from pitch class 0, so the notes are met
                // in the order they should sound. With B (2) as root, the seventh is A (0): a
                // smaller number that must still produce a higher note.
                const auto pc = wrapPitchClass (root + step);

                if (! chord[(size_t) pc])
                    continue;

                const auto note = chordToneMidiNote (pc, root);
                PluginTests::expect (note >= rootNote && note <= rootNote + 11, "expected every chord tone to be voiced within the octave above its root");
                PluginTests::expect (note > previous, "expected chord tones to ascend from the root without an inversion");
                previous = note;
            }
        }

        // Both arguments are tried just outside 0 to 11 on either side; a negative result marks
        // that there is no note to play.
        PluginTests::expect (chordToneMidiNote (12, 0) < 0 && chordToneMidiNote (-1, 0) < 0 && chordToneMidiNote (0, 12) < 0
                                 && chordToneMidiNote (0, -1) < 0,
                             "expected invalid pitch classes and roots not to produce MIDI notes");

        PluginTests::expect (KeyChord::fitsKey (target, { d, 4 }) && ! KeyChord::fitsKey (target, { d, 1 }),
                             "expected exact scope to accept only the requested analyzed mode");
        // forKey still returns a target for Locrian; it is isValid that reports it as unusable, so
        // callers have to ask.
        PluginTests::expect (! KeyChord::isValid (KeyChord::forKey ({ d, 6 })),
                             "expected detector-dependent targets to keep Locrian unavailable until the detector supports it");

        // The first step drops only the exact flag and keeps all four notes, so the match widens
        // from one mode to each supported mode on D that contains them.
        PluginTests::expect (KeyChord::fewer (target), "expected Fewer to leave exact matching by one explicit step");
        const auto minorModes = compatibleSameRootKeys (target);
        // The result order matters to this comparison: Dorian, Phrygian, Aeolian follows the
        // detector's list with the unsuitable modes left out.
        PluginTests::expect (toneCount (target) == 4 && minorModes == std::vector<Kv7Key> { { d, 4 }, { d, 5 }, { d, 1 } },
                             "expected the first relaxation step to retain all four D minor seventh tones and admit same-root modes containing them");
        const auto fourNotes = guideTargetDescription (target, true);
        PluginTests::expect (fourNotes.startsWith ("D - F - A - C") && fourNotes.contains ("compatible same-root keys"),
                             "expected the four-note relaxed target to make its fixed-root scope visible");
        // F Ionian contains D, F, A and C as well, so it would pass if matching looked at the
        // notes alone; the differing root is what excludes it.
        PluginTests::expect (KeyChord::fitsKey (target, { d, 1 }) && ! KeyChord::fitsKey (target, { parsePitchClass ("F"), 0 }),
                             "expected every relaxed target to require the selected root even when another root's collection contains every required pitch");

        // Removes the seventh, C. The same three modes still fit, because Dorian, Phrygian and
        // Aeolian all contain the minor triad.
        PluginTests::expect (KeyChord::fewer (target), "expected the next Fewer step to remove one non-root chord tone");
        PitchClassSet triad {};

        for (const auto* note : { "D", "F", "A" })
            triad[(size_t) parsePitchClass (note)] = true;

        PluginTests::expect (! target.exact && sameTones (target, triad) && compatibleCount (target) == 3,
                             "expected the next relaxation step to remove one tone while retaining the D root");
        const auto threeNotes = guideTargetDescription (target, true);
        PluginTests::expect (threeNotes.startsWith ("D - F - A") && threeNotes.contains ("compatible same-root keys"),
                             "expected a relaxed target to communicate its pitches and fixed-root scope");

        // Works on a copy, since the triad in target is needed again further down.
        auto rootless = target;
        rootless.tones[(size_t) d] = false;
        PluginTests::expect (! KeyChord::isValid (rootless), "expected every relaxed query to require its selected chord root");

        // Climbs back up on a second copy, reversing the two steps taken so far: the seventh
        // returns first, and only then the exact flag.
        auto tightened = target;
        PluginTests::expect (moreSucceeds (tightened), "expected More to restore one chord tone");
        PluginTests::expect (! tightened.exact && compatibleCount (tightened) == 3,
                             "expected restoring the fourth chord tone to preserve the visible same-root chord-match step");
        const auto fourTones = tightened.tones;
        // With all four notes already present, More has nothing to add but exactness, so the notes
        // must stay identical while the matches drop from three to one.
        PluginTests::expect (moreSucceeds (tightened) && tightened.exact && tightened.tones == fourTones,
                             "expected the next More step to restore exact matching without changing the notes");
        PluginTests::expect (compatibleCount (tightened) == 1, "expected one additional narrowing step to restore exact root-and-mode matching");
        PluginTests::expect (! (KeyChord::isValid (tightened) && ! tightened.exact), "expected exact matching to be the narrowest available state");

        // On a relaxed target, retargeting to the same root swaps the mode but keeps the reduced
        // set of notes, so a choice of three notes is not undone.
        const auto toAeolian = KeyChord::retarget (target, { d, 1 });
        PluginTests::expect (! toAeolian.exact && toAeolian.key == Kv7Key { d, 1 },
                             "expected candidate selection to update a relaxed target's mode without changing its required root");
        PluginTests::expect (toAeolian.tones == target.tones && toneCount (toAeolian) == 3, "expected candidate selection to preserve an intentional three-note target");
        const auto elsewhere = KeyChord::retarget (target, { parsePitchClass ("C"), 0 });
        // A candidate on another root leaves a relaxed target wholly unchanged: key, notes and
        // exact flag are each compared.
        PluginTests::expect (elsewhere.key == target.key && elsewhere.tones == target.tones && elsewhere.exact == target.exact,
                             "expected a relaxed target not to retarget to a candidate with a different modal root");
        // An exact target behaves differently: its notes are rebuilt from the new key's seventh
        // chord. D Dorian and D Aeolian share those notes, so the changed key is what shows that
        // the retarget took effect.
        const auto rebuilt = KeyChord::retarget (KeyChord::forKey ({ d, 4 }), { d, 1 });
        PluginTests::expect (rebuilt.exact && rebuilt.key == Kv7Key { d, 1 } && rebuilt.tones == seventhChordPitchClasses ({ d, 1 }),
                             "expected same-root retargeting to rebuild an exact four-note target");

        // Continues from the triad, which the copies above left untouched. D and F still imply a
        // minor third, so the major-type modes stay excluded.
        PluginTests::expect (KeyChord::fewer (target), "expected Fewer to remove the fifth after the seventh");
        PluginTests::expect (toneCount (target) == 2 && target.tones[(size_t) d] && target.tones[(size_t) parsePitchClass ("F")]
                                 && compatibleCount (target) == 3,
                             "expected the D-F dyad to retain the three compatible detector-supported modes rooted on D");
        PluginTests::expect (KeyChord::fewer (target), "expected Fewer to remove the third while retaining the root");
        // With the third gone nothing separates major from minor, so the count rises from three to
        // all six modes in the detector's list.
        PluginTests::expect (toneCount (target) == 1 && compatibleCount (target) == 6,
                             "expected the tonic alone to admit every detector-supported mode rooted on that tonic");
        // The root is never removed; fewer returns false here, which tells the caller that no
        // broader step exists.
        PluginTests::expect (! KeyChord::fewer (target), "expected the root-only query to be the broadest available state");

        // Two spellings exist side by side: modalKeyText keeps the lower-case raw form, while
        // displayKeyText applies the capitalisation shown to users. Swapping one for the other
        // would alter the raw text.
        const Kv7Key bbLydian { 1, 2 };
        PluginTests::expect (modalKeyText (bbLydian, true) == "Bb lydian", "expected the KV7-compatible raw key spelling to remain unchanged");
        PluginTests::expect (displayKeyText (bbLydian, true) == "Bb Lydian", "expected Major modes to use title casing in the UI");
        PluginTests::expect (displayKeyText ({ 1, 4 }, true) == "Bbm dorian", "expected minor modes to retain their conventional lowercase spelling");
        PluginTests::expect (keyModeDisplayName ({ 3, 3 }) == "Mixolydian", "expected relation controls to use display-mode spelling");
        PluginTests::expect (keyModeDisplayName ({ 3, 4 }) == "dorian", "expected relation controls to retain minor-mode lowercase spelling");
        // Works on text holding more than one key and corrects in both directions: major is raised
        // to Major, while DORIAN is lowered to dorian.
        PluginTests::expect (normalizeModeWordCase ("C major -> D DORIAN") == "C Major -> D dorian",
                             "expected persisted conventional and modal key spellings to follow the product display convention");

        // The stored fields stay in their raw lower-case form; keyText adjusts the case while
        // joining start and end key, so older entries need no rewriting.
        SolvaranLibrary::Track track;
        track.startKey = "Bb lydian";
        track.endKey = "C mixolydian";
        PluginTests::expect (track.keyText (false) == "Bb Lydian " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + " C Mixolydian",
                             "expected existing lowercase analysis stored in the library to be normalized only when displayed");
    }
}

void SolvaranTest::runFactorizedModalRelationsTest()
{
    checkVocabularyAndRelations();
    checkChordTargetsAndSpellings();
}
