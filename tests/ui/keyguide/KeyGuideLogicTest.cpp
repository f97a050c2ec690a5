/*
 * Checks the rules behind the key guide without opening a window: which words of a text become key
 * links, how keys and modes are named, how library tracks become rows, and how a Selection moves
 * between keys and views. The free functions are called with plain values and their results
 * compared. Selection holds state, so its tests are sequences in which a call starts from what the
 * calls before it left behind, and moving a line can change the values expected after it.
 */
#include "support/LibraryFixtures.h"
#include "ui/keyguide/SolvaranKeyGuideLogic.h"

#include <gtest/gtest.h>

#include <set>

using namespace solvaran::test;
using namespace SolvaranKeyGuide;

namespace
{
    // A State is a root and a mode. Roots count semitones up from A, so C is 3, D is 5 and F# is
    // 9; mode 0 is Major, 1 minor and 4 dorian.
    constexpr State cMajor { 3, 0 }, aMinor { 0, 1 }, dDorian { 5, 4 }, dMinor { 5, 1 };

    // Built from code points, so the expected texts do not depend on the encoding this source is
    // read in.
    const juce::String dot = juce::String::charToString (0x00b7);
    const juce::String arrow = juce::String::charToString (0x2192);

    // Leaving out end gives an empty end key, the case in which keyTracksFromLibrary uses the
    // start key for both.
    SolvaranLibrary::Track keyedTrack (const juce::String& path, const juce::String& start, const juce::String& end = {})
    {
        auto track = makeLibraryTrack (path);
        track.startKey = start;
        track.endKey = end;
        return track;
    }

    /** A guide reference that failed to load: labels fall back to root names, cards have no entry. */
    const KeyCharacterCatalog& emptyReference()
    {
        // Static, because the returned reference must outlive the call.
        static const KeyCharacterCatalog catalog;
        return catalog;
    }

    /** The texts of each found range. */
    juce::StringArray linkTexts (const juce::String& text, const std::vector<State>& keys, SolvaranKeyGuideView view)
    {
        juce::StringArray found;

        for (const auto& range : findKeyLinks (text, keys, view))
            found.add (text.substring (range.start, range.start + range.length));

        return found;
    }
}

TEST (KeyGuideLogic, KeyLinksCoverRootAndModeWordOnly)
{
    const auto text = "08B " + dot + " C Major " + arrow + " 11A " + dot + " F# minor";
    const State fSharpMinor { 9, 1 };
    const auto majorMinor = SolvaranKeyGuideView::majorMinor, advanced = SolvaranKeyGuideView::advancedModes;

    // The view decides which word is searched for. D dorian in the Major/minor view is looked for
    // as D minor, which the first text lacks, and C Major in the advanced view as C Ionian. The
    // codes 08B and 11A stay outside the links.
    const struct
    {
        juce::String text;
        std::vector<State> keys;
        SolvaranKeyGuideView view;
        juce::StringArray expected;
    } cases[] = {
        { text, { cMajor, fSharpMinor }, majorMinor, texts ({ "C Major", "F# minor" }) },
        { text, { cMajor, fSharpMinor }, advanced, {} },                         // "Ionian" and "aeolian" do not occur
        { text, { dDorian, fSharpMinor }, majorMinor, texts ({ "F# minor" }) },  // a missing word leaves the position alone
        { "10A " + dot + " Eb dorian", { State { 6, 4 } }, advanced, texts ({ "Eb dorian" }) },
        { "C IONIAN", { cMajor }, advanced, texts ({ "C IONIAN" }) },            // case is ignored
        { text, {}, majorMinor, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (linkTexts (c.text, c.keys, c.view), c.expected) << c.text;

    // The second key is searched after the first one's word: the same word twice links twice.
    const auto ranges = findKeyLinks ("C minor " + arrow + " D minor", { State { 3, 1 }, dMinor }, majorMinor);
    // Stops the test on a wrong count, since the lines below index the second range.
    ASSERT_EQ (ranges.size(), 2u);
    EXPECT_EQ (ranges[1].key, dMinor);
    // "C minor " takes positions 0 to 7, the arrow 8 and the space after it 9, so D stands at 10.
    EXPECT_EQ (ranges[1].start, 10);
}

TEST (KeyGuideLogic, LabelsFollowTheView)
{
    const auto& reference = keyCharacterReference();
    // Without the loaded data the labels would come from the root-name fallback.
    ASSERT_TRUE (reference.loaded) << reference.error;

    EXPECT_EQ (keyLabel (reference, cMajor, false), "C Major");
    EXPECT_EQ (keyLabel (reference, aMinor, false), "A minor");
    EXPECT_EQ (keyLabel (reference, cMajor, true), "C Ionian");
    EXPECT_EQ (keyLabel (reference, dDorian, false), "D dorian");
    EXPECT_EQ (keyLabel (reference, { 8, 2 }, true), "F Lydian");
    EXPECT_EQ (keyLabel (reference, {}, false), "");
    EXPECT_EQ (keyLabel (emptyReference(), { 13, 0 }, false), "Bb Major");   // the root name of root mod 12

    // Numbers outside the modes still get an answer: -1 has no family text and 9 reads as Major.
    EXPECT_EQ (modeFamilyText (-1), "");
    EXPECT_EQ (modeFamilyText (9), "Major");
    EXPECT_EQ (modeListText (6), "minor: locrian");
    // Id 0 is what a juce::ComboBox reports when nothing is selected; it falls back to mode 4,
    // dorian. The other way round, mode -1 gets id 2 and not the empty id 0.
    EXPECT_EQ (modeForListId (0), 4);
    EXPECT_EQ (listIdForMode (-1), 2);
}

TEST (KeyGuideLogic, LibraryTracksBecomeKeyTracks)
{
    auto overridden = keyedTrack ("/music/override.wav", "C ionian", "Am aeolian");
    overridden.bpm = 123.4;
    // Two different tempos show which one wins: the override 124.0 replaces 123.4.
    overridden.bpmOverride = 124.0;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 1:02:05 in the detail text.
    overridden.durationSeconds = 3725.0;
    overridden.group = "House";

    auto shared = keyedTrack ({}, "D dorian");
    // With neither path nor file name, the title has to come from the track's reference.
    shared.fileName = {};
    shared.collectionId = "c1";
    shared.collectionTrackId = "t1";
    shared.collectionName = "Friends";

    auto untitled = keyedTrack ("/music/dir/untitled.wav", "C ionian");
    // The path is kept, so the title is taken from its last part.
    untitled.fileName = {};

    const auto library = std::vector<SolvaranLibrary::Track> {
        overridden,
        keyedTrack ("/music/locrian.wav", "B locrian"),    // locrian keys never count: left out
        shared,
        untitled,
    };

    const auto tracks = keyTracksFromLibrary (library);
    // Four tracks go in and three come out, so later ones move up: shared is at 2 in library and
    // at 1 in tracks.
    ASSERT_EQ (tracks.size(), 3u);

    EXPECT_EQ (tracks[0].title, "override.wav");
    EXPECT_EQ (tracks[0].source, "House");
    EXPECT_EQ (tracks[0].startKey, cMajor);
    EXPECT_EQ (tracks[0].endKey, aMinor);
    EXPECT_DOUBLE_EQ (tracks[0].bpm, 124.0);
    EXPECT_FALSE (tracks[0].metadataOnly);

    EXPECT_TRUE (tracks[1].metadataOnly);
    EXPECT_EQ (tracks[1].source, "Shared collection  /  Friends");
    EXPECT_EQ (tracks[1].title, tracks[1].reference);
    EXPECT_EQ (tracks[1].endKey, dDorian);   // no end key: the start key again

    EXPECT_EQ (tracks[2].title, "untitled.wav");
    EXPECT_EQ (tracks[2].source, "Ungrouped");

    const auto& reference = keyCharacterReference();
    EXPECT_EQ (trackDetailText (reference, tracks[0], false),
               "C Major " + arrow + " A minor  " + dot + "  124.0 BPM  " + dot + "  1:02:05");

    // The tooltip names the reference only when it differs from the title.
    const auto tooltip = trackTooltip (reference, tracks[0], false);
    EXPECT_EQ (tooltip, "override.wav\n/music/override.wav\nKey: C Major " + arrow + " A minor\nHouse\nDouble-click to preview\n"
                        "Right-click for Mix placement options");
    EXPECT_EQ (trackTooltip (reference, tracks[1], true).upToFirstOccurrenceOf ("\n", false, false), tracks[1].title);
    EXPECT_TRUE (trackTooltip (reference, tracks[1], true).contains ("Metadata-only shared track; local preview is unavailable"));

    // Start or end in the key, both fields compared.
    EXPECT_EQ (matchingTrackIndices (tracks, cMajor), (std::vector<int> { 0, 2 }));
    // The first track starts in C Major and ends in A minor, so it is found under both keys.
    EXPECT_EQ (matchingTrackIndices (tracks, aMinor), (std::vector<int> { 0 }));
    // D minor shares only its root with the D dorian track, which is not enough for a match.
    EXPECT_EQ (matchingTrackIndices (tracks, dMinor), (std::vector<int> {}));
    EXPECT_EQ (matchingTrackIndices (tracks, dDorian), (std::vector<int> { 1 }));
    EXPECT_EQ (matchingTrackIndices (tracks, {}), (std::vector<int> {}));

    EXPECT_EQ (trackCountText (1), "1 TRACK");
    EXPECT_EQ (trackCountText (0), "0 TRACKS");
    EXPECT_EQ (tracksCaption ({}), "LIBRARY TRACKS");
    EXPECT_EQ (emptyListMessage ("C Major"), "No ready Library tracks include C Major.");
}

TEST (KeyGuideLogic, EveryViewAndOrderShowsEachKeyOnce)
{
    // A new Selection shows the Major/minor view in chromatic order with C Major selected.
    Selection selection (keyCharacterReference());

    const auto visibleKeys = [&selection]
    {
        std::vector<State> keys;

        // The cards include hidden ones, so the flag decides whether a key counts as shown.
        for (const auto& card : selection.cards())
            if (card.visible)
                keys.push_back (card.key);

        return keys;
    };

    const auto distinct = [] (const std::vector<State>& keys)
    {
        // std::pair brings the ordering that std::set needs, root first and then mode.
        std::set<std::pair<int, int>> seen;

        for (const auto& key : keys)
            seen.insert ({ key.root, key.mode });

        return seen.size();
    };

    auto keys = visibleKeys();
    ASSERT_EQ (keys.size(), 24u);
    EXPECT_EQ (distinct (keys), 24u);
    EXPECT_EQ (keys[0], cMajor);
    EXPECT_EQ (keys[1], (State { 3, 1 }));
    EXPECT_TRUE (selection.cards()[0].selected);
    EXPECT_EQ (selection.cards()[0].title, "08B  " + dot + "  C Major");

    // Fifths in the Major/minor view only change the stored order.
    EXPECT_FALSE (selection.setTonicOrder (1));
    // Two cards share a root here, so index 2 is the second root, 4, one semitone above C.
    EXPECT_EQ (visibleKeys()[2].root, 4);

    for (int mode = 0; mode < numKeyModes; ++mode)
    {
        for (int order = 0; order < 2; ++order)
        {
            // selectModalKey opens the advanced view, so the order set next takes effect on the
            // cards.
            selection.selectModalKey ({ 5, mode });
            selection.setTonicOrder (order);
            keys = visibleKeys();
            ASSERT_EQ (keys.size(), 12u) << mode;
            EXPECT_EQ (distinct (keys), 12u) << mode;
            const auto& roots = order == 0 ? chromaticRoots : fifthsRoots;

            for (size_t i = 0; i < keys.size(); ++i)
                EXPECT_EQ (keys[i], (State { roots[i], mode })) << mode << " " << order;

            EXPECT_TRUE (selection.cards()[2].selected) << mode;   // D is third in both orders
            EXPECT_TRUE (selection.cards()[0].title.endsWith (keyModeDisplayName ({ 0, mode })));
        }
    }
}

TEST (KeyGuideLogic, SelectionMovesBetweenViews)
{
    Selection selection (keyCharacterReference());

    // Unlike keyLabel, which takes 13 as 13 mod 12, a selection does not wrap the root: 14 becomes
    // C and not B.
    selection.selectKey ({ 14, 4 });     // an invalid root becomes C, dorian's family minor
    EXPECT_EQ (selection.selectedKey(), (State { 3, 1 }));
    EXPECT_FALSE (selection.pendingScroll);

    // Lydian belongs to the Major family, so A Lydian is selected as A Major in this view.
    selection.selectKey ({ 0, 2 });
    EXPECT_EQ (selection.selectedKey(), (State { 0, 0 }));
    // The target worked out next is 792 + 12 - 150 + 32 = 686, inside the scroll range that ends
    // at 1056 - 300 = 756.
    EXPECT_TRUE (selection.pendingScroll);
    // A's row (position 9) in the middle of a 300 high viewport over 1056.
    EXPECT_EQ (selection.scrollTarget (300, 1056), 88 * 9 + 12 - 150 + 32);

    // A mode of -1 is replaced by dorian, while the root D is kept.
    selection.selectModalKey ({ 5, -1 });
    EXPECT_EQ (selection.selectedKey(), dDorian);
    EXPECT_TRUE (selection.advancedModes());

    // Dorian is of the minor family, so D dorian becomes D minor.
    selection.showMajorMinor();
    EXPECT_EQ (selection.selectedKey(), dMinor);
    EXPECT_FALSE (selection.advancedModes());

    // The keyboard in the Major/minor view: A keeps the tonic in minor, G opens Mixolydian.
    selection.selectKey ({ 8, 1 });
    selection.selectModeFromKeyboard (1);
    EXPECT_EQ (selection.selectedKey(), (State { 8, 1 }));
    EXPECT_FALSE (selection.advancedModes());
    selection.selectModeFromKeyboard (3);
    EXPECT_EQ (selection.selectedKey(), (State { 8, 3 }));
    EXPECT_TRUE (selection.advancedModes());
    EXPECT_EQ (selection.listMode(), 3);
    EXPECT_EQ (selection.highlightedMode(), 3);

    selection.selectCard ({ -1, 0 });    // not a key: ignored
    EXPECT_EQ (selection.selectedKey(), (State { 8, 3 }));
}

TEST (KeyGuideLogic, OneVoicingSoundsAndFollowsTheSelection)
{
    Selection selection (keyCharacterReference());
    std::vector<std::pair<State, bool>> calls;
    selection.toggleVoicing (cMajor);    // no function: nothing sounds
    EXPECT_TRUE (selection.soundingKey().isNoKey());

    selection.setVoicingFunction ([&calls] (State key, bool play) { calls.emplace_back (key, play); });
    selection.toggleVoicing (cMajor);
    selection.toggleVoicing ({ 5, 0 });                    // moves without a stop in between
    selection.selectCard (aMinor);                         // the selection carries it along
    selection.toggleVoicing (aMinor);                      // the same key again stops it
    selection.selectCard (cMajor);                         // silent: a selection sounds nothing

    // Five steps lead to four calls, because the last selectCard finds nothing sounding. A play
    // that arrives while another key sounds has to be taken as a replacement.
    const std::vector<std::pair<State, bool>> expected { { cMajor, true }, { { 5, 0 }, true }, { aMinor, true }, { aMinor, false } };
    EXPECT_EQ (calls, expected);

    // A new function stops the voicing through the old one first.
    selection.toggleVoicing (cMajor);
    // Empties the record, so that only the stop caused by the exchange can appear in it.
    calls.clear();
    std::vector<State> second;
    selection.setVoicingFunction ([&second] (State key, bool) { second.push_back (key); });
    EXPECT_EQ (calls, (std::vector<std::pair<State, bool>> { { cMajor, false } }));
    // The new function is not told to play: the voicing does not move over to it.
    EXPECT_TRUE (second.empty());
}
