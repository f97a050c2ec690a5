/*
 * Drives the key guide page as a user would and checks its controls, its cards and the pixels it
 * paints. Each KeyGuideOnDisplay test builds a fresh PageRig, which puts the page in a desktop
 * window, and sends its mouse events through that window's peer, so hit testing and button
 * handling take part. Results are read back from the page, its Selection, the host callbacks or a
 * painted image. Fixed coordinates rest on the rig's window of 1152 by 648, unless a test resizes
 * it.
 */
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/LibraryFixtures.h"
#include "ui/keyguide/SolvaranKeyCharacterComponent.h"
#include "ui/support/PaintedPixels.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Page = SolvaranKeyCharacterComponent;
using State = SolvaranModeRelation::State;

// The page's mouse paths need a real window: the outer test starts a private display and runs the
// KeyGuideOnDisplay tests again in a child of this program on it.
namespace
{
    // Both runningOnPrivateDisplay and runTestsOnPrivateDisplay get this name. If the two
    // differed, the child would not recognise the display and its tests would skip.
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_KEY_GUIDE_DISPLAY";

    // The outer test and the inner ones check this in opposite senses, so a process runs only its
    // own share.
    bool onDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    // Roots count semitones up from A, so C is 3 and D is 5. The second number is the mode: 0
    // Major, 1 minor, 4 dorian.
    constexpr State cMajor { 3, 0 }, aMinor { 0, 1 }, dDorian { 5, 4 };

    // Owns a page in a real window for the length of one test. When the constructor returns, the
    // window is on show and its first messages are handled, so a test can click at once.
    struct PageRig
    {
        PageRig()
        {
            params.resetParams (true, true, true);
            manager.setColourScheme (params, false);
            page = std::make_unique<Page> (manager);
            window.addAndMakeVisible (*page);
            window.setSize (1152, 648);
            page->setBounds (window.getLocalBounds());
            manager.applyLookAndFeel (&window);
            // Only a component on the desktop has a peer of its own, and click sends its events
            // through that peer.
            window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window.setVisible (true);
            dispatchPendingMessages();
        }

        ~PageRig()
        {
            // Leaving the desktop deletes the peer first, so no more events arrive while the page
            // is destroyed.
            window.removeFromDesktop();
            page.reset();
        }

        /** A press and release through the window's peer; the release may land elsewhere. */
        void click (juce::Component& target, juce::Point<int> point, juce::Point<int> release, juce::ModifierKeys button)
        {
            // A card or its button is clicked where the user sees it: scrolled into view first.
            if (page->cardViewport.isParentOf (&target))
            {
                // findParentComponentOfClass looks at parents only. For a chord button it finds
                // the card; for a card itself it returns null and the target is cast instead. A
                // target that is neither a card nor inside one throws std::bad_cast.
                const auto* card = target.findParentComponentOfClass<Page::EntryCard>();
                page->cardViewport.setViewPosition (0, (card != nullptr ? *card : dynamic_cast<Page::EntryCard&> (target)).getY());
            }

            auto* peer = window.getPeer();
            // A fatal assertion leaves only this function: the calling test goes on after it.
            ASSERT_NE (peer, nullptr);
            // Converted after the scroll above, because scrolling moves the target within the
            // window.
            const auto at = window.getLocalPoint (&target, point).toFloat();
            const auto to = window.getLocalPoint (&target, release).toFloat();
            const auto time = juce::Time::getMillisecondCounter();
            const auto source = juce::MouseInputSource::InputSourceType::mouse;
            // Three events make one click: the press, a move with the button still down, and a
            // release with no button. When release equals point the move covers no distance;
            // otherwise the page sees a drag.
            peer->handleMouseEvent (source, at, button, 0.0f, 0.0f, time);
            peer->handleMouseEvent (source, to, button, 0.0f, 0.0f, time + 5);
            peer->handleMouseEvent (source, to, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
        }

        void click (juce::Component& target, juce::Point<int> point)
        {
            click (target, point, point, juce::ModifierKeys::leftButtonModifier);
        }

        /** The keys of the visible cards, in card order. */
        std::vector<State> visibleKeys()
        {
            std::vector<State> keys;

            // The cards exist in both views and the spare ones are hidden, so only visible ones
            // count.
            for (int i = 0; i < SolvaranKeyGuide::numCards; ++i)
                if (page->getCard (i).isVisible())
                    keys.push_back (page->getCard (i).getKey());

            return keys;
        }

        // Gives -1 when no visible card shows the key. Callers pass the result straight to
        // getCard, so the key must belong to the view on show, and the index must be looked up
        // again after a change of view.
        int cardIndexOf (State key)
        {
            for (int i = 0; i < SolvaranKeyGuide::numCards; ++i)
                if (page->getCard (i).isVisible() && page->getCard (i).getKey() == key)
                    return i;

            return -1;
        }

        // Members are destroyed in reverse order, so params and manager outlive the window and the
        // page. Keep that order.
        PluginParams params;
        PluginLookAndFeelManager manager;
        juce::Component window;
        std::unique_ptr<Page> page;
    };

    // True when keys holds each of the twelve roots in each given mode once, in whatever order.
    // Modes 0 and 1 ask for 24 entries; a missing, doubled or foreign key makes the sorted lists
    // differ.
    bool eachKeyOnce (const std::vector<State>& keys, const std::vector<int>& modes)
    {
        std::vector<State> expected;

        for (int root = 0; root < 12; ++root)
            for (auto mode : modes)
                expected.push_back ({ root, mode });

        auto sorted = keys;
        const auto less = [] (State a, State b) { return std::make_pair (a.root, a.mode) < std::make_pair (b.root, b.mode); };
        std::sort (sorted.begin(), sorted.end(), less);
        std::sort (expected.begin(), expected.end(), less);
        return sorted == expected;
    }

    SolvaranLibrary::Track keyedTrack (const juce::String& path, const juce::String& start, const juce::String& end = {})
    {
        auto track = makeLibraryTrack (path);
        track.startKey = start;
        track.endKey = end;
        return track;
    }
}

TEST (KeyGuideWindow, ChecksPassOnAPrivateDisplay)
{
    // In the child this test must not start yet another child.
    if (onDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "KeyGuideOnDisplay.*", 8);
}

TEST (KeyGuideOnDisplay, SwitchingViewsAndOrdersShowsEveryKeyOnce)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& page = *rig.page;

    // A fresh page: Major/minor, chromatic from C, C major selected, the list on dorian.
    EXPECT_TRUE (page.majorMinorButton.getToggleState());
    EXPECT_TRUE (page.chromaticButton.getToggleState());
    EXPECT_EQ (page.modeList.getText(), "minor: dorian");
    EXPECT_FALSE (page.modeList.isVisible());
    EXPECT_TRUE (eachKeyOnce (rig.visibleKeys(), { 0, 1 }));
    EXPECT_EQ (rig.visibleKeys().front(), cMajor);
    EXPECT_TRUE (page.getCard (0).isSelected());
    EXPECT_EQ (page.getCard (1).getBounds().getY(), page.getCard (0).getBounds().getY());   // two cards a row
    // Cards 0 and 1 fill the first row, so card 2 opens the second, one row height of 88 down.
    EXPECT_EQ (page.getCard (2).getBounds().getY(), 88);

    // Through the controls, as the user does.
    rig.click (page.advancedModesButton, page.advancedModesButton.getLocalBounds().getCentre());
    EXPECT_TRUE (page.getSelection().advancedModes());
    EXPECT_TRUE (page.modeList.isVisible());
    // The button keeps the root C and takes the mode from the list: C Major becomes C dorian, not
    // C Ionian.
    EXPECT_EQ (page.getSelection().selectedKey(), (State { 3, 4 }));
    EXPECT_TRUE (eachKeyOnce (rig.visibleKeys(), { 4 }));
    EXPECT_EQ (page.leftCaption.getText(), "minor: dorian");

    for (int id = 1; id <= 7; ++id)
    {
        // Sent synchronously, so the page has changed its cards before the next line; an
        // asynchronous notice would still wait in the message queue.
        page.modeList.setSelectedId (id, juce::sendNotificationSync);
        const auto mode = SolvaranKeyGuide::modeForListId (id);

        // Each mode starts in chromatic order, so pressing fifths first makes both clicks change
        // something.
        for (auto* orderButton : { &page.fifthsButton, &page.chromaticButton })
        {
            rig.click (*orderButton, orderButton->getLocalBounds().getCentre());
            const auto keys = rig.visibleKeys();
            EXPECT_TRUE (eachKeyOnce (keys, { mode })) << id;
            const auto& roots = orderButton == &page.fifthsButton ? SolvaranKeyGuide::fifthsRoots : SolvaranKeyGuide::chromaticRoots;
            ASSERT_EQ (keys.size(), 12u);
            // Both orders begin with C, so the second root is the first to tell them apart: G, 10,
            // in fifths and 4 in chromatic order.
            EXPECT_EQ (keys[1].root, roots[1]) << id;
            EXPECT_EQ (page.modeKeyboard.getHighlightedMode(), mode);
        }
    }

    rig.click (page.majorMinorButton, page.majorMinorButton.getLocalBounds().getCentre());
    EXPECT_TRUE (eachKeyOnce (rig.visibleKeys(), { 0, 1 }));
    EXPECT_EQ (page.getSelection().selectedKey(), (State { 3, 1 }));   // locrian's family is minor

    // The stored order shows only in the advanced view.
    page.setTonicOrder (1);
    // With two cards a root, index 2 is the second root. It is still the chromatic 4, although
    // fifths were just asked for.
    EXPECT_EQ (rig.visibleKeys()[2].root, 4);
    page.selectModalKey ({ 3, 6 });
    // One card a root now: index 1 is G, 3 + 7 = 10, from the order stored earlier.
    EXPECT_EQ (rig.visibleKeys()[1].root, 10);
    EXPECT_TRUE (page.getCard (0).getTitle().endsWith ("locrian"));
    EXPECT_EQ (page.leftCaption.getText(), "minor: locrian");
}

TEST (KeyGuideOnDisplay, TheTrackListHoldsTracksThatStartOrEndInTheKey)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& page = *rig.page;
    // The first track belongs to two keys. The locrian one is dropped on the way in, which leaves
    // indices 0 to 2 for the others.
    page.setLibraryTracks ({
        keyedTrack ("/m/c-to-a.wav", "C ionian", "Am aeolian"),
        keyedTrack ("/m/d-dorian.wav", "Dm dorian"),
        keyedTrack ("/m/a.wav", "Am aeolian"),
        keyedTrack ("/m/b-locrian.wav", "Bm locrian"),
    });

    const auto listed = [&page]
    {
        juce::StringArray names;

        // A row holds an index into getTracks(), not a position in the list on screen.
        for (auto index : page.getRows())
            names.add (page.getTracks()[(size_t) index].title);

        return names;
    };

    // D minor stays empty although there is a D dorian track, since root and mode must both match.
    // B locrian can be selected but lists nothing, as locrian tracks are left out.
    const struct
    {
        State key;
        bool advanced;
        juce::StringArray names;
        const char* caption;
        const char* count;
    } cases[] = {
        { cMajor, false, texts ({ "c-to-a.wav" }), "TRACKS IN C Major", "1 TRACK" },
        { aMinor, false, texts ({ "c-to-a.wav", "a.wav" }), "TRACKS IN A minor", "2 TRACKS" },
        { { 5, 1 }, false, {}, "TRACKS IN D minor", "0 TRACKS" },
        { dDorian, true, texts ({ "d-dorian.wav" }), "TRACKS IN D dorian", "1 TRACK" },
        { { 2, 6 }, true, {}, "TRACKS IN B locrian", "0 TRACKS" },
    };

    for (const auto& c : cases)
    {
        // selectKey would turn D dorian into its family key D minor, so modal keys go through
        // selectModalKey.
        if (c.advanced)
            page.selectModalKey (c.key);
        else
            page.selectKey (c.key);

        EXPECT_EQ (listed(), c.names) << c.caption;
        EXPECT_EQ (page.tracksCaption.getText(), c.caption);
        EXPECT_EQ (page.trackCount.getText(), c.count);
        EXPECT_EQ (page.emptyMessage.isVisible(), c.names.isEmpty()) << c.caption;
        EXPECT_EQ (page.getTrackList().getModel()->getNumRows(), c.names.size());
    }

    // A card click lists that card's key; the buttons wait for a row and a placement function.
    page.selectKey (cMajor);
    // The selectKey call has brought the Major/minor view back, so an A minor card is on show and
    // can be found.
    auto& aMinorCard = page.getCard (rig.cardIndexOf (aMinor));
    // This point hits the card's own surface and not its chord button.
    rig.click (aMinorCard, { 30, 50 });
    EXPECT_EQ (page.getSelection().selectedKey(), aMinor);
    EXPECT_EQ (listed(), texts ({ "c-to-a.wav", "a.wav" }));
    EXPECT_FALSE (page.addButton.isEnabled());

    std::vector<std::pair<juce::String, int>> placed;
    juce::StringArray selected;
    page.setHostCallbacks ([&selected] (const Page::KeyTrack& track) { selected.add (track.title); }, nullptr,
                           [&placed] (const juce::String& reference, int placement) { placed.emplace_back (reference, placement); });
    // The A minor rows are tracks 0 and 2, so row 1 stands for a.wav at index 2.
    page.getTrackList().selectRow (1);
    EXPECT_EQ (selected, texts ({ "a.wav" }));
    EXPECT_TRUE (page.addButton.isEnabled());
    EXPECT_FALSE (page.replaceButton.isEnabled());   // the Mix page has not offered replacing

    // This enables the replace button as well as renaming the add button; a click on a disabled
    // button would place nothing.
    page.setPlacementOptions ({ "Add After", "tip", "Insert", "Replace it", "replace tip", true, true });
    EXPECT_EQ (page.addButton.getButtonText(), "Add After");
    rig.click (page.replaceButton, page.replaceButton.getLocalBounds().getCentre());
    ASSERT_EQ (placed.size(), 1u);
    // The placement gets the track's path as its reference, and 1 from the replace button.
    EXPECT_EQ (placed[0], std::make_pair (juce::String ("/m/a.wav"), 1));

    // A new selection clears the list's selection, and with it the buttons.
    page.selectKey (cMajor);
    EXPECT_FALSE (page.addButton.isEnabled());
}

TEST (KeyGuideOnDisplay, ChordButtonsSoundOneVoicingAndStopAsTheyShould)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& page = *rig.page;
    std::vector<std::pair<State, bool>> calls;
    page.setModalVoicingCallback ([&calls] (State key, bool play) { calls.emplace_back (key, play); });

    auto& cCard = page.getCard (rig.cardIndexOf (cMajor));
    auto& dCard = page.getCard (rig.cardIndexOf ({ 5, 0 }));
    // The tooltip uses the modal name Ionian even in the Major/minor view.
    EXPECT_EQ (cCard.chordButton.getTooltip(), "Play C Ionian modal voicing");

    rig.click (cCard.chordButton, cCard.chordButton.getLocalBounds().getCentre());
    EXPECT_TRUE (cCard.isVoicingActive());
    EXPECT_EQ (cCard.chordButton.getTooltip(), "Stop C Ionian modal voicing");

    rig.click (dCard.chordButton, dCard.chordButton.getLocalBounds().getCentre());
    // The old card's button resets without being clicked, because the voicing has moved on.
    EXPECT_FALSE (cCard.isVoicingActive());
    EXPECT_TRUE (dCard.isVoicingActive());

    // The voicing follows the selection while it sounds.
    page.selectKey (aMinor);
    EXPECT_TRUE (page.getCard (rig.cardIndexOf (aMinor)).isVoicingActive());

    // Hiding the page (a tab switch) stops it; every button then shows the play triangle.
    page.setVisible (false);
    // Showing the page again does not resume the chord, but the clicks below need a visible page.
    page.setVisible (true);

    // The stop for A minor comes from hiding the page; the moves before it appear as plays without
    // a stop between them.
    const std::vector<std::pair<State, bool>> expected { { cMajor, true }, { { 5, 0 }, true }, { aMinor, true }, { aMinor, false } };
    EXPECT_EQ (calls, expected);

    for (int i = 0; i < SolvaranKeyGuide::numCards; ++i)
        EXPECT_FALSE (page.getCard (i).isVoicingActive()) << i;

    // The same button twice: play, then stop.
    calls.clear();
    // The button plays its own card's key, C, although A minor was the last key selected.
    rig.click (cCard.chordButton, cCard.chordButton.getLocalBounds().getCentre());
    rig.click (cCard.chordButton, cCard.chordButton.getLocalBounds().getCentre());
    EXPECT_EQ (calls, (std::vector<std::pair<State, bool>> { { cMajor, true }, { cMajor, false } }));
}

TEST (KeyGuideOnDisplay, CardsAndTheModeKeyboardAnswerOnlyRealClicks)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& page = *rig.page;
    auto& keyboard = page.modeKeyboard;
    // Seven keys over more than 70 pixels are more than 10 pixels each, so the fractions below
    // land on different pixels.
    ASSERT_GT (keyboard.getWidth(), 70);
    const auto keyWidth = keyboard.getWidth() / 7.0f;
    const auto upper = (int) (keyboard.getHeight() * 0.3f), lower = (int) (keyboard.getHeight() * 0.9f);

    // The black key between C and D and the edge within 0.27 keys of it take nothing above 58 %.
    EXPECT_EQ (keyboard.keyIndexAt ({ (int) keyWidth, upper }), -1);
    // 0.8 is 0.2 key widths from the border at 1.0, inside the 0.27 the black key takes. Lower
    // down the same x is key 0, C.
    EXPECT_EQ (keyboard.keyIndexAt ({ (int) (keyWidth * 0.8f), upper }), -1);
    EXPECT_EQ (keyboard.keyIndexAt ({ (int) (keyWidth * 0.8f), lower }), 0);
    // The middle of key 2 is half a key from both its borders, so it answers in the upper part
    // too.
    EXPECT_EQ (keyboard.keyIndexAt ({ (int) (keyWidth * 2.5f), upper }), 2);
    EXPECT_EQ (keyboard.keyIndexAt ({ -1, lower }), -1);

    // F minor: A keeps F minor, G opens F Mixolydian in the advanced view.
    page.selectKey ({ 8, 1 });
    // 5.5 key widths is the middle of key 5, which is A when C is 0. A stands for mode 1, which F
    // minor already has.
    rig.click (keyboard, { (int) (keyWidth * 5.5f), lower });
    EXPECT_EQ (page.getSelection().selectedKey(), (State { 8, 1 }));
    EXPECT_FALSE (page.getSelection().advancedModes());
    // Key 4 is G, mode 3: the root F stays and only the mode changes.
    rig.click (keyboard, { (int) (keyWidth * 4.5f), lower });
    EXPECT_EQ (page.getSelection().selectedKey(), (State { 8, 3 }));
    EXPECT_TRUE (page.getSelection().advancedModes());
    EXPECT_EQ (page.modeList.getText(), "Major: Mixolydian");

    // A card takes a left click released in place, not a drag away nor a right click.
    page.selectKey (cMajor);
    auto& card = page.getCard (rig.cardIndexOf (aMinor));
    // The release lies 10 pixels below the press, enough to count as a drag.
    rig.click (card, { 40, 50 }, { 40, 60 }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (page.getSelection().selectedKey(), cMajor);
    rig.click (card, { 40, 50 }, { 40, 50 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (page.getSelection().selectedKey(), cMajor);
    // The same point now works, which shows that the two refused clicks were not simply aimed
    // beside the card.
    rig.click (card, { 40, 50 });
    EXPECT_EQ (page.getSelection().selectedKey(), aMinor);
    EXPECT_TRUE (card.isSelected());
}

TEST (KeyGuideOnDisplay, HeaderAndLayoutFollowTheWindow)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& page = *rig.page;

    // The name is trimmed, put in capitals for the title and the button, and used as given in the
    // tooltip.
    page.setHeader ("  mix ");
    EXPECT_EQ (page.titleLabel.getText(), "MIX  /  KEY GUIDE");
    EXPECT_EQ (page.backButton.getButtonText(), "BACK TO MIX");
    EXPECT_EQ (page.backButton.getTooltip(), "Return to mix");
    page.setHeader ({});
    EXPECT_EQ (page.titleLabel.getText(), "KEY GUIDE");
    EXPECT_EQ (page.backButton.getButtonText(), "BACK");
    EXPECT_EQ (page.backButton.getTooltip(), "Close the key guide");

    auto backs = 0;
    page.onBack = [&backs] { ++backs; };
    rig.click (page.backButton, page.backButton.getLocalBounds().getCentre());
    EXPECT_EQ (backs, 1);

    // 1152 wide: 14 inset, header 42, the back button 140 wide and 34 high.
    EXPECT_EQ (page.backButton.getBounds(), juce::Rectangle<int> (14, 18, 140, 34));
    // The back button above is centred in the header: 14 + (42 - 34) / 2 = 18. The content starts
    // 14 further in, at 28, and ends equally far from the right edge, at 1124.
    EXPECT_EQ (page.majorMinorButton.getBounds(), juce::Rectangle<int> (28, 80, 132, 30));
    EXPECT_EQ (page.cardViewport.getX(), 28);
    EXPECT_EQ (page.getTrackList().getRight(), 1152 - 28);
    EXPECT_EQ (page.modeKeyboard.getBottom(), page.replaceButton.getBottom());
    EXPECT_EQ (page.replaceButton.getWidth(), 96);

    // A page narrower than 68 gives the whole width to the track list.
    page.setSize (60, 400);
    // At 60 pixels the card area collapses to zero, and the list's width must not turn negative
    // either.
    EXPECT_EQ (page.cardViewport.getWidth(), 0);
    EXPECT_GE (page.getTrackList().getWidth(), 0);
}

// The black keys of the mode keyboard lie over the white keys' borders: a border under a black
// key would show through it as a seam, so a black key reads the same across the boundary of the
// two white keys it stands on, in both themes.
TEST (KeyGuideOnDisplay, TheModeKeyboardsBlackKeysShowNoWhiteKeyBorderThroughThem)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& keyboard = rig.page->modeKeyboard;
    ASSERT_GT (keyboard.getWidth(), 70);
    const auto keyWidth = keyboard.getWidth() / 7.0f;
    const auto y = (int) (keyboard.getHeight() * 0.3f);
    // The largest difference in a single channel. The channels are bytes that widen to int before
    // the subtraction, so std::abs gets the signed result.
    const auto difference = [] (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
    };

    for (const auto dark : { false, true })
    {
        rig.manager.setColourScheme (rig.params, dark);
        rig.manager.applyLookAndFeel (&rig.window);
        const auto image = keyboard.createComponentSnapshot (keyboard.getLocalBounds());

        // D|E and F|G: the keys on both sides are of one family and neither is highlighted (C major).
        for (const auto boundary : { 2, 4 })
        {
            // Border n lies n key widths from the left edge: 2 ends key 1, D, and 4 ends key 3, F.
            const auto centre = juce::roundToInt ((float) boundary * keyWidth);
            // A sample beside the border yet still on the black key, as the colour the border
            // columns must match.
            const auto inside = image.getPixelAt (centre + juce::roundToInt (0.16f * keyWidth), y);
            // Makes sure the sample is on a black key; equal pixels of a white key would otherwise
            // pass too.
            EXPECT_LT (inside.getPerceivedBrightness(), 0.2f) << "a black key";

            // Five columns catch a border drawn a pixel or two off. A difference of 1 in a channel
            // is allowed.
            for (auto x = centre - 2; x <= centre + 2; ++x)
                EXPECT_LE (difference (image.getPixelAt (x, y), inside), 1) << (dark ? "dark" : "light") << " boundary " << boundary
                                                                          << " x " << x;
        }
    }
}

// A card's description wraps at its words to the card's width, in its own font: one that is wider
// than the card takes more lines, never a condensed single line, in both views and at both sizes.
TEST (KeyGuideOnDisplay, CardDescriptionsWrapAtTheirWordsAndAreNeverSqueezedOntoOneLine)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& page = *rig.page;
    // This has to match the font the cards draw with, or the width check below would predict the
    // wrong number of lines.
    const auto font = rig.manager.getFont (10.5f);
    int wrapped = 0;

    for (const auto& [width, height] : { std::pair { 1152, 648 }, std::pair { 1440, 900 } })
        for (const auto advanced : { false, true })
        {
            // The window is a plain component that does not resize its children, so the page's
            // bounds are set again after it.
            rig.window.setSize (width, height);
            page.setBounds (rig.window.getLocalBounds());
            advanced ? page.selectModalKey (dDorian) : page.selectKey (cMajor);

            for (int i = 0; i < SolvaranKeyGuide::numCards; ++i)
            {
                auto& card = page.getCard (i);

                if (! card.isVisible())
                    continue;

                // The tooltip holds the title, the description and the hint, a blank line apart.
                const auto description = card.getTooltip().fromFirstOccurrenceOf ("\n\n", false, false)
                                                          .upToFirstOccurrenceOf ("\n\n", false, false);
                ASSERT_TRUE (description.isNotEmpty()) << card.getTitle();
                const auto image = card.createComponentSnapshot (card.getLocalBounds());
                const auto ground = image.getPixelAt (card.getWidth() / 2, 3);
                int top = -1, bottom = -1;

                // The scan begins below the title, so only the description's ink counts, and keeps
                // clear of the card's edges.
                for (int y = 27; y < card.getHeight() - 6; ++y)
                    for (int x = 12; x < card.getWidth() - 10; ++x)
                    {
                        const auto pixel = image.getPixelAt (x, y);

                        if (std::abs (pixel.getRed() - ground.getRed()) + std::abs (pixel.getGreen() - ground.getGreen())
                            + std::abs (pixel.getBlue() - ground.getBlue()) > 90)
                        {
                            // The first inked row sets top once, and each later one moves bottom
                            // down. The break leaves only the inner loop, since one inked pixel is
                            // enough for a row.
                            top = top < 0 ? y : top;
                            bottom = y;
                            break;
                        }
                    }

                // Without ink both ends are still -1, and the height below would come out as 1 and
                // pass for a single line.
                ASSERT_GE (top, 0) << card.getTitle();
                const auto inked = (float) (bottom - top + 1);
                const auto wider = font.getStringWidthFloat (description) > (float) (card.getWidth() - 20);
                SCOPED_TRACE (card.getTitle() + " at " + juce::String (width) + (advanced ? " advanced" : ""));

                if (wider)
                {
                    // Two lines reach past 1.5 font heights and one stays under 1.2. For a height
                    // of 10.5 the limits are 15.75 and 12.6 pixels.
                    EXPECT_GT (inked, 1.5f * font.getHeight()) << "one line for a description wider than the card";
                    ++wrapped;
                }
                else
                {
                    EXPECT_LT (inked, 1.2f * font.getHeight()) << "a description that fits takes one line";
                }
            }
        }

    // If all the texts fitted, the wrapping branch would not run and the test would pass without
    // checking it.
    EXPECT_GT (wrapped, 0) << "no description was wider than its card";
}

// A track's detail line under its title is muted but reads at 4.5:1 on a plain and on a selected
// row, in both themes.
TEST (KeyGuideOnDisplay, TrackDetailsAreReadableOnPlainAndSelectedRowsInBothThemes)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside KeyGuideWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig;
    auto& page = *rig.page;
    // Both tracks start or end in A minor, which gives the two rows needed: row 0 stays plain and
    // row 1 is selected.
    page.setLibraryTracks ({ keyedTrack ("/m/c-to-a.wav", "C ionian", "Am aeolian"), keyedTrack ("/m/a.wav", "Am aeolian") });
    page.selectKey (aMinor);
    auto& list = page.getTrackList();
    ASSERT_EQ (list.getModel()->getNumRows(), 2);
    // With true the row's position is relative to the list itself, the component the click is
    // aimed at.
    rig.click (list, list.getRowPosition (1, true).getCentre());
    // Stops here if the click failed, as row 1 would then be measured as a plain row.
    ASSERT_TRUE (list.isRowSelected (1));

    for (const auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        rig.manager.setColourScheme (rig.params, dark);
        rig.manager.applyLookAndFeel (&rig.window);
        const auto image = solvaran::test::paintedImage (list);

        for (const auto row : { 0, 1 })
        {
            const auto bounds = list.getRowPosition (row, true);
            // The rectangle starts 27 pixels down the row and is 20 high, with 9 left out on both
            // sides. Keeping the title out matters, as its contrast could hide a detail line that
            // is too faint.
            EXPECT_GE (solvaran::test::textContrast (image, { 9, bounds.getY() + 27, bounds.getWidth() - 18, 20 }), 4.5)
                << (row == 1 ? "the selected" : "a plain") << " row's detail";
        }
    }
}
