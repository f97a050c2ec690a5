#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/TestSupport.h"
#include "common/gui/ThemeRig.h"
#include "mix/planner/PlannerFixtures.h"
#include "plugin/settings/SolvaranGlobals.h"
#include "ui/explorer/SolvaranGemFinderPage.h"
#include "ui/mix/SolvaranMixComponent.h"
#include "ui/support/MixPageTestHost.h"
#include "ui/support/PaintedPixels.h"
#include "ui/support/TextInk.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// The Mix page builds real widgets and the look-and-feel's fonts: the outer test starts a private
// display and runs the GemFinderOnDisplay tests again in a child of this program started on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_GEM_FINDER_DISPLAY";

    bool onPrivateDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    using RecordingHost = MixPageTestHost;

    /** A mouse press on the circle or the piano where the panel reads it. */
    void click (juce::Component& component, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        component.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                               0.0f, &component, &component, now, at, now, 1, false));
    }

    /** A Mix page over its own session: a C ionian source, then one following track, and a library
        with tracks in F ionian, F dorian and G ionian that no slot uses, and one in F ionian too slow
        for the Mix. */
    struct Rig
    {
        Rig()
        {
            page.setSize (1152, 648);
            auto library = plannerFixtures::makeLibrary ({ { "/m/source.wav", "C ionian", "", 128 },
                                                           { "/m/next.wav", "C ionian", "", 128 },
                                                           { "/m/f1.wav", "F ionian", "", 128 },
                                                           { "/m/f2.wav", "F dorian", "", 128 },
                                                           { "/m/g.wav", "G ionian", "", 128 },
                                                           { "/m/slow.wav", "F ionian", "", 90 } });
            page.applyLibraryListing (*library);

            auto& logic = page.getLogic();
            logic.document().slots.resize (2);
            logic.document().slots[0].path = "/m/source.wav";
            logic.document().slots[1].path = "/m/next.wav";
            logic.commitTracklistEdit ("Set Up");
        }

        SolvaranExplorerComponent& panel() { return page.getGemFinder().getPanel(); }

        /** Opens the panel on a slot and waits for its first candidates. */
        bool openOn (int slot)
        {
            page.table.selectRow (slot, false, true);
            page.getGemFinder().openGemFinder();
            return panel().isVisible() && waitForCandidates();
        }

        /** The same, in the look-and-feel of the window, as the user sees it. */
        bool openThemedOn (int slot)
        {
            host.theme.manager.applyLookAndFeel (&page);
            return openOn (slot);
        }

        bool waitForCandidates()
        {
            return dispatchUntil ([this] { return panel().countLabel.getText().isNotEmpty(); });
        }

        juce::StringArray references()
        {
            juce::StringArray list;
            for (const auto& row : panel().getCandidates())
                list.add (row.reference);
            return list;
        }

        TempFolder folder;
        RecordingHost host;
        SolvaranGlobals globals { false };
        SolvaranMixSession session { SolvaranMixSession::hostProjectMode };
        SolvaranMixComponent page { host, nullptr, nullptr, session, globals, folder.path() };
    };
}

TEST (GemFinderWindow, ChecksPassOnAPrivateDisplay)
{
    if (onPrivateDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "GemFinderOnDisplay.*", 9);
}

TEST (GemFinderOnDisplay, ListsTheCandidatesThatFitTheGuideAsItChanges)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    auto& panel = rig.panel();
    EXPECT_FALSE (panel.isVisible());

    ASSERT_TRUE (rig.openOn (0));
    EXPECT_EQ (panel.getSourceSlot(), 0);
    EXPECT_EQ (panel.subtitleLabel.getText(), "After track 1: source.wav | outgoing C Ionian");
    EXPECT_EQ (panel.targetLabel.getText(), "C Ionian | Cmaj7 | 4 notes | exact key");

    // The exact key C ionian: only the current next track is in C, and it may be offered again.
    EXPECT_EQ (rig.references(), juce::StringArray { "/m/next.wav" });
    EXPECT_TRUE (panel.playTrackButton.isEnabled());

    // The IV button picks F Lydian in the C parent: no track is in that exact key.
    panel.modeButtons[3]->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return panel.getGuide().key == Kv7Key { 8, 2 } && panel.countLabel.getText() == "0 candidates"; }));
    EXPECT_TRUE (rig.references().isEmpty());
    EXPECT_FALSE (panel.addButton.isEnabled());
    EXPECT_FALSE (panel.playCandidateButton.isEnabled());
    EXPECT_TRUE (panel.playTrackButton.isEnabled());

    // Broadened to the Fmaj7 notes, F ionian qualifies too.
    panel.fewerButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.references() == juce::StringArray { "/m/f1.wav" }; }));
    EXPECT_EQ (panel.countLabel.getText(), "1 candidate");
    EXPECT_TRUE (panel.addButton.isEnabled());

    // Down to the root alone, every F key qualifies; G never does.
    panel.fewerButton.triggerClick();
    panel.fewerButton.triggerClick();
    panel.fewerButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.references().size() == 2; }));
    EXPECT_TRUE (rig.references().contains ("/m/f2.wav"));
    EXPECT_FALSE (panel.fewerButton.isEnabled());

    for (const auto& row : panel.getCandidates())
        EXPECT_TRUE (KeyChord::fitsKey (panel.getGuide(), row.key)) << row.reference;

    // BACK TO MIX closes the panel and silences the chord.
    panel.chordButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.host.chordOn; }));
    panel.backButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! panel.isVisible(); }));
    EXPECT_FALSE (rig.host.chordOn);
    EXPECT_EQ (panel.getSourceSlot(), -1);
}

TEST (GemFinderOnDisplay, PlacingACandidateIsOneUndoRevision)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    const struct
    {
        const char* what;
        int placement;
        juce::StringArray after;
        const char* revision;
        const char* status;
    } cases[] = {
        { "insert", 0, { "/m/source.wav", "/m/f1.wav", "/m/next.wav" }, "Insert Track from Rev Azodev",
          "Added a Rev Azodev candidate after track 1. Source and candidate are locked" },
        { "replace", 1, { "/m/source.wav", "/m/f1.wav" }, "Replace Track from Rev Azodev",
          "Replaced Mix track 2 with a Rev Azodev candidate. Source and candidate are locked" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        auto& logic = rig.page.getLogic();
        ASSERT_TRUE (rig.openOn (0));
        rig.panel().modeButtons[3]->triggerClick();
        rig.panel().fewerButton.triggerClick();
        ASSERT_TRUE (dispatchUntil ([&] { return rig.references() == juce::StringArray { "/m/f1.wav" }; }));

        const auto revisionsBefore = rig.session.history().revisions.size();
        rig.page.getGemFinder().placeGemFinderCandidate ("/m/f1.wav", c.placement);

        juce::StringArray slots;
        for (const auto& slot : logic.document().slots)
            slots.add (slot.path);

        EXPECT_EQ (slots, c.after);
        EXPECT_TRUE (logic.document().slots[0].locked && logic.document().slots[1].locked);
        EXPECT_EQ (rig.session.history().revisions.size(), revisionsBefore + 1);
        EXPECT_EQ (logic.undoTooltip(), juce::String ("Undo ") + c.revision + " (Ctrl/Cmd+Z)");
        EXPECT_EQ (rig.host.messages.strings.getLast(), c.status);
        EXPECT_FALSE (rig.panel().isVisible());
        EXPECT_EQ (rig.page.table.getSelectedRow(), 1);

        // The candidate's slot records its transition as chosen by the guide; a track that now
        // follows the candidate has its new pair recorded too.
        const auto& placed = logic.document().slots[1];
        ASSERT_TRUE (placed.transitionProvenance.has_value());
        EXPECT_EQ (placed.approvedIncomingPath, "/m/source.wav");
        EXPECT_EQ (placed.transitionProvenance->destinationPath, "/m/f1.wav");
        EXPECT_EQ (placed.transitionProvenance->origin, TransitionOrigin::guidedTarget);
        EXPECT_EQ (placed.transitionProvenance->gemRank, 0);

        if (logic.document().slots.size() > 2)
        {
            const auto& following = logic.document().slots[2];
            ASSERT_TRUE (following.transitionProvenance.has_value());
            EXPECT_EQ (following.approvedIncomingPath, "/m/f1.wav");
            EXPECT_EQ (following.transitionProvenance->destinationPath, "/m/next.wav");
        }

        // One undo step gives back the Mix as it was.
        logic.undoOrRedo (false);
        juce::StringArray restored;
        for (const auto& slot : logic.document().slots)
            restored.add (slot.path);
        EXPECT_EQ (restored, (juce::StringArray { "/m/source.wav", "/m/next.wav" }));
    }
}

TEST (GemFinderOnDisplay, RefusedPlacementsLeaveTheMixAlone)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    auto& logic = rig.page.getLogic();
    const auto revisions = rig.session.history().revisions.size();

    // The last track has no following track to replace; a track already in the Mix is refused.
    ASSERT_TRUE (rig.openOn (1));
    rig.page.getGemFinder().placeGemFinderCandidate ("/m/f1.wav", 1);
    EXPECT_EQ (rig.host.messages.strings.getLast(), "There is no following Mix track to replace");
    rig.page.getGemFinder().placeGemFinderCandidate ("/m/source.wav", 0);
    EXPECT_EQ (rig.host.messages.strings.getLast(), "That track is already used elsewhere in the mix");

    // A track the tempo rules refuse (one the list never offered) is checked again on placing.
    ASSERT_TRUE (rig.openOn (0));
    rig.page.getGemFinder().placeGemFinderCandidate ("/m/slow.wav", 0);
    EXPECT_EQ (rig.host.messages.strings.getLast(),
               "That track no longer satisfies the current transition rules; refresh Rev Azodev and choose another candidate");

    // Once the panel is closed there is no source to place after.
    rig.panel().backButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! rig.panel().isVisible(); }));
    rig.page.getGemFinder().placeGemFinderCandidate ("/m/f1.wav", 0);
    EXPECT_EQ (rig.host.messages.strings.getLast(), "The Rev Azodev source track is no longer available");

    EXPECT_EQ (logic.document().slots.size(), 2u);
    EXPECT_EQ (rig.session.history().revisions.size(), revisions);
}

// Play Candidate plays a candidate at the rate its tempo takes in the Mix, as the tracklist plays
// its rows, and a candidate whose file went after the list was made says so instead of nothing.
TEST (GemFinderOnDisplay, PlayCandidatePlaysAtTheMixTempoOrSaysWhyItCannot)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    // A B ionian track at 121 BPM reaches the Mix's 128 a semitone up, in C ionian.
    auto library = plannerFixtures::makeLibrary ({ { "/m/source.wav", "C ionian", "", 128 },
                                                   { "/m/next.wav", "C ionian", "", 128 },
                                                   { "/m/up.wav", "B ionian", "", 121 } });
    rig.page.applyLibraryListing (*library);
    auto& logic = rig.page.getLogic();
    logic.document().settings.strategy.bpmStrategy = BpmStrategy::pitchShift;
    ASSERT_TRUE (logic.commitTracklistEdit ("Pitch Shift"));

    // On the display, so the button is pressed as the user's mouse presses it.
    rig.host.theme.manager.applyLookAndFeel (&rig.page);
    rig.page.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    rig.page.setVisible (true);
    ASSERT_TRUE (rig.openOn (0));
    auto& panel = rig.panel();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.references().contains ("/m/up.wav") && rig.references().contains ("/m/next.wav"); }))
        << rig.references().joinIntoString (", ");

    const auto pressPlayCandidate = [&] (const juce::String& reference)
    {
        panel.list.selectRow (rig.references().indexOf (reference));
        ASSERT_TRUE (panel.playCandidateButton.isEnabled()) << reference;
        auto* peer = rig.page.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = rig.page.getLocalPoint (&panel.playCandidateButton, panel.playCandidateButton.getLocalBounds().getCentre()).toFloat();
        const auto time = juce::Time::getMillisecondCounter();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
    };

    const struct
    {
        const char* reference;
        double rate;
    } playable[] { { "/m/up.wav", 128.0 / 121.0 }, { "/m/next.wav", 1.0 } };

    for (const auto& candidate : playable)
    {
        SCOPED_TRACE (candidate.reference);
        const auto before = rig.host.plays.size();
        pressPlayCandidate (candidate.reference);
        ASSERT_TRUE (dispatchUntil ([&] { return rig.host.plays.size() == before + 1; }));
        EXPECT_EQ (rig.host.plays.back().path, candidate.reference);
        EXPECT_EQ (rig.host.plays.back().row, -1) << "a candidate is no Mix row";
        EXPECT_NEAR (rig.host.plays.back().rate, candidate.rate, 1e-9);
    }

    // The file is gone since the list was made: nothing plays and the status line names the file.
    rig.host.unavailable.add ("/m/up.wav");
    const auto plays = rig.host.plays.size();
    pressPlayCandidate ("/m/up.wav");
    ASSERT_TRUE (dispatchUntil ([&] { return rig.host.messages.contains ("Audio file is unavailable: up.wav (/m)"); }))
        << rig.host.messages.joinIntoString ("\n");
    EXPECT_EQ (rig.host.plays.size(), plays);
    rig.page.removeFromDesktop();
}

// An empty list says why it is empty, for the exact key and once broadened; a candidate whose file
// has gone keeps Play Candidate disabled and says why beside it. Every reason reads whole.
TEST (GemFinderOnDisplay, AnEmptyListAndACandidateThatCannotBeHeardSayWhy)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    rig.host.theme.manager.applyLookAndFeel (&rig.page);
    rig.page.setSize (1160, 682);
    rig.page.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    rig.page.setVisible (true);
    const juce::ScopeGuard offTheDesktop { [&] { rig.page.removeFromDesktop(); } };
    ASSERT_TRUE (rig.openOn (0));
    auto& panel = rig.panel();

    const auto press = [&] (juce::Component& button)
    {
        auto* peer = rig.page.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = rig.page.getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat();
        const auto time = juce::Time::getMillisecondCounter();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
    };

    const auto readsWhole = [] (juce::Label& label)
    {
        EXPECT_TRUE (label.isShowing()) << label.getText();
        EXPECT_EQ (wrappedTextProblem (label), "");
    };

    EXPECT_FALSE (panel.emptyLabel.isVisible()) << "a list with a candidate";

    // V: G mixolydian in the C parent; no track is in that exact key.
    press (*panel.modeButtons[4]);
    ASSERT_TRUE (dispatchUntil ([&] { return panel.getGuide().key == Kv7Key { 10, 3 } && panel.countLabel.getText() == "0 candidates"; }));
    EXPECT_EQ (panel.emptyLabel.getText(), "No unused Library track in G Mixolydian can follow this track under the current transition and "
                                           "tempo rules. Broaden Match also lists keys on the same root that share its chord.");
    readsWhole (panel.emptyLabel);

    // Broadened to the G7 notes: G ionian holds no F, so the list stays empty, and says so.
    press (panel.fewerButton);
    ASSERT_TRUE (dispatchUntil ([&] { return panel.emptyLabel.getText().startsWith ("No unused Library track whose key holds the highlighted notes"); }))
        << panel.emptyLabel.getText();
    EXPECT_EQ (panel.countLabel.getText(), "0 candidates");
    readsWhole (panel.emptyLabel);

    // Without the seventh, G ionian fits; its file has gone meanwhile.
    rig.host.unavailable.add ("/m/g.wav");
    press (panel.fewerButton);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.references() == juce::StringArray { "/m/g.wav" }; })) << rig.references().joinIntoString (", ");
    EXPECT_FALSE (panel.emptyLabel.isVisible());
    ASSERT_EQ (panel.list.getSelectedRow(), 0);
    EXPECT_FALSE (panel.playCandidateButton.isEnabled());
    EXPECT_EQ (panel.auditionReasonLabel.getText(), "Audio file is unavailable: g.wav (/m)");
    EXPECT_EQ (panel.playCandidateButton.getTooltip(), panel.auditionReasonLabel.getText());
    readsWhole (panel.auditionReasonLabel);
}

TEST (GemFinderOnDisplay, ThePanelCoversThePageWithTheTwoPanelsLaidOut)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    ASSERT_TRUE (rig.openThemedOn (0));
    auto& panel = rig.panel();
    panel.modeButtons[3]->triggerClick();
    for (int step = 0; step < 4; ++step)
        panel.fewerButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return panel.getCandidates().size() == 2u; }));

    // 1152 x 648: the left panel takes 48 % of the width inside the margins, the circle row 205.
    EXPECT_EQ (panel.getBounds(), rig.page.getLocalBounds());
    EXPECT_EQ (panel.backButton.getBounds(), juce::Rectangle<int> (14, 18, 116, 34));
    EXPECT_EQ (panel.circle.getBounds(), juce::Rectangle<int> (26, 113, 205, 205));
    EXPECT_EQ (panel.modeButtons[0]->getBounds(), juce::Rectangle<int> (239, 113, 302, 26));
    EXPECT_EQ (panel.list.getBounds(), juce::Rectangle<int> (575, 111, 551, 473));
    EXPECT_EQ (panel.addButton.getBounds(), juce::Rectangle<int> (1030, 592, 96, 30));

    // A at the top, fifths clockwise (C at nine o'clock), 0.39 of the 181-pixel content box out.
    const auto near = [] (juce::Point<float> a, juce::Point<float> b) { return a.getDistanceFrom (b) < 0.01f; };
    EXPECT_TRUE (near (panel.circle.keyPosition (0), { 102.5f, 102.5f - 0.39f * 181.0f }));
    EXPECT_TRUE (near (panel.circle.keyPosition (3), { 102.5f - 0.39f * 181.0f, 102.5f }));

    // The piano starts on the guide root.
    EXPECT_EQ (panel.piano.pitchClassAt (panel.piano.keyBounds (60 + 5).getCentre()), 8) << "the F key is F";
    EXPECT_EQ (panel.piano.keyBounds (65).getX(), 0.0f) << "the octave starts on the root F";

    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("SOLVARAN_GEM_FINDER_SNAPSHOTS", {}); folder.isNotEmpty())
        for (const auto dark : { false, true })
            for (const auto size : { juce::Point<int> (1152, 648), juce::Point<int> (1440, 900) })
            {
                rig.host.theme.manager.setColourScheme (rig.host.theme.params, dark);
                rig.host.theme.manager.applyLookAndFeel (&rig.page);
                rig.page.setSize (size.x, size.y);
                juce::PNGImageFormat png;
                juce::FileOutputStream out (juce::File (folder).getChildFile ("gem-finder-" + juce::String (size.x) + (dark ? "-dark" : "-light") + ".png"));
                out.setPosition (0);
                out.truncate();
                png.writeImageToStream (panel.createComponentSnapshot (panel.getLocalBounds()), out);
            }

    // Clicks: a piano key toggles its note (never the root); the circle picks the parent dot within
    // 28 pixels and ignores a click far from every dot.

    click (panel.piano, panel.piano.keyBounds (65).getCentre().withY (panel.piano.getHeight() - 5.0f));
    EXPECT_EQ (std::count (panel.getGuide().tones.begin(), panel.getGuide().tones.end(), true), 1) << "the root stays";
    click (panel.piano, panel.piano.keyBounds (69).getCentre().withY (panel.piano.getHeight() - 5.0f));
    EXPECT_TRUE (panel.getGuide().tones[0]) << "A is highlighted";

    click (panel.circle, { 1.0f, 1.0f });
    EXPECT_EQ (panel.getGuideState().incomingParentRoot, 3);
    click (panel.circle, panel.circle.keyPosition (8) + juce::Point<float> (10.0f, 10.0f));
    EXPECT_EQ (panel.getGuideState().incomingParentRoot, 8);
    EXPECT_EQ (panel.getGuide().key, (Kv7Key { 1, 2 })) << "Bb Lydian, the IV of the F parent";
    EXPECT_TRUE (panel.getGuide().exact);
}

// The piano shows the octave from the guide's root: when that octave starts or ends on a black key
// (Bb, or the Ab after an A root), the black key still stands on the keyboard: the white keys
// reach both edges of the piano, so every column of its lower half is a key.
TEST (GemFinderOnDisplay, APianoOctaveThatStartsOrEndsOnABlackKeyStandsOnItsWhiteKeys)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    ASSERT_TRUE (rig.openThemedOn (0));
    auto& panel = rig.panel();
    auto& piano = panel.piano;

    const struct
    {
        int parent, modeButton, root;   // pitch classes counted from A
        const char* name;
    } octaves[] = {
        { 10, 1, 0, "A dorian (G parent): A up to Ab" },
        { 1, 0, 1, "Bb Ionian: Bb up to A" },
    };

    for (const auto& octave : octaves)
    {
        SCOPED_TRACE (octave.name);
        click (panel.circle, panel.circle.keyPosition (octave.parent));
        panel.modeButtons[(size_t) octave.modeButton]->triggerClick();
        ASSERT_TRUE (dispatchUntil ([&] { return panel.getGuide().key.root == octave.root; })) << panel.getGuide().key.root;

        for (const auto size : { juce::Point<int> (1152, 648), juce::Point<int> (1440, 900) })
        {
            rig.page.setSize (size.x, size.y);
            ASSERT_GT (piano.getWidth(), 100);
            const auto image = piano.createComponentSnapshot (piano.getLocalBounds());
            const auto y = (int) (piano.getHeight() * 0.7f);
            int bare = 0;

            for (int x = 0; x < image.getWidth(); ++x)
                bare += image.getPixelAt (x, y).getAlpha() == 0 ? 1 : 0;

            EXPECT_EQ (bare, 0) << "columns under no key at " << size.x;
        }
    }
}

// In both themes the selected dot's name stands out from the dot's fill, and the piano tells the
// white keys outside the guide's scale from those inside it.
TEST (GemFinderOnDisplay, TheSelectedDotsNameAndTheOutOfScaleKeysShowInBothThemes)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    ASSERT_TRUE (rig.openThemedOn (0));
    auto& panel = rig.panel();

    // A dorian in the G parent: F is a white key outside the scale, B and D white keys inside it,
    // none of the three highlighted by the Am7 chord.
    click (panel.circle, panel.circle.keyPosition (10));
    panel.modeButtons[1]->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return panel.getGuide().key == Kv7Key { 0, 4 }; }));

    for (const auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        rig.host.theme.manager.setColourScheme (rig.host.theme.params, dark);
        rig.host.theme.manager.applyLookAndFeel (&rig.page);
        const auto image = paintedImage (panel);

        // The G dot: its fill around the name, and the name's ink on it.
        const auto dot = panel.getLocalArea (&panel.circle, juce::Rectangle<float> (30.0f, 30.0f)
                                                                .withCentre (panel.circle.keyPosition (10))).toNearestInt();
        const auto fill = commonestColour (image, dot.reduced (3));
        const auto ink = farthestColour (image, dot.withSizeKeepingCentre (14, 12), fill);
        EXPECT_GT (channelDistance (ink, fill), 100) << "name " << ink.toDisplayString (false) << " on " << fill.toDisplayString (false);

        // A point of each white key below the black keys and above its name.
        const auto keyColour = [&] (int note)
        {
            const auto key = panel.piano.keyBounds (note);
            const auto at = panel.getLocalPoint (&panel.piano, juce::Point<float> (key.getCentreX(), 0.66f * key.getHeight()));
            return image.getPixelAt (juce::roundToInt (at.x), juce::roundToInt (at.y));
        };

        const auto outside = keyColour (77), inside = keyColour (74), insideToo = keyColour (71);
        EXPECT_GT (channelDistance (outside, inside), 30) << "F " << outside.toDisplayString (false) << ", D " << inside.toDisplayString (false);
        EXPECT_GT (channelDistance (outside, insideToo), 30) << "F " << outside.toDisplayString (false) << ", B " << insideToo.toDisplayString (false);
    }
}

// A candidate's detail line (key, BPM, duration, fit) is muted beside its title but reads at 4.5:1
// on a plain and on a selected row, in both themes.
TEST (GemFinderOnDisplay, CandidateDetailsAreReadableOnPlainAndSelectedRowsInBothThemes)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemFinderWindow.ChecksPassOnAPrivateDisplay";

    Rig rig;
    auto& panel = rig.panel();
    ASSERT_TRUE (rig.openThemedOn (0));

    // Down to the root of F, two candidates.
    panel.modeButtons[3]->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return panel.getGuide().key == Kv7Key { 8, 2 }; }));

    for (int i = 0; i < 4; ++i)
        panel.fewerButton.triggerClick();

    ASSERT_TRUE (dispatchUntil ([&] { return rig.references().size() == 2; }));
    panel.list.selectRow (0);
    auto& manager = rig.host.theme.manager;

    for (const auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        manager.setColourScheme (rig.host.theme.params, dark);
        manager.applyLookAndFeel (&rig.page);
        const auto image = paintedImage (panel.list);

        for (const auto row : { 0, 1 })
        {
            SCOPED_TRACE (row == 0 ? "the selected row" : "a plain row");
            const auto bounds = panel.list.getRowPosition (row, true);
            EXPECT_GE (textContrast (image, { 9, bounds.getY() + 27, bounds.getWidth() - 18, 20 }), 4.5) << "the candidate's detail";
        }
    }
}
