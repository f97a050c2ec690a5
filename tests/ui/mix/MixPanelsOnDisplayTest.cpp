#include "agent/support/AgentTestPeers.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "ui/explorer/SolvaranGemFinderPage.h"
#include "ui/mix/MixPageTestFixtures.h"
#include "ui/mix/SolvaranExclusionsPage.h"
#include "ui/mix/SolvaranMixMap.h"
#include "ui/shared/SolvaranTextMeasure.h"
#include "ui/support/PaintedPixels.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// The panels need a display: the outer test runs the MixPanelsOnDisplay tests again in a child of
// this program started on a private display.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_MIX_PANELS_DISPLAY";

    /** A plug-in window on the MIX page whose agent client never finds an application; the test
        hands the Mix page its library directly. */
    struct MixRig
    {
        MixRig()
        {
            processor = makeProcessor();
            processor->setLibraryAgentClient (SolvaranLibraryAgentClientSlot (new SolvaranLibraryAgentClient (quickClientOptions (unusedPort()))));
            editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            editor->setActiveTab (Editor::mixPage);
            page().applyLibraryListing (library);
        }

        SolvaranMixComponent& page() { return editor->getMixPage(); }

        void setSlots (std::initializer_list<int> indices)
        {
            auto& slots = processor->mixSession.document().slots;
            slots.clear();

            for (auto index : indices)
                slots.push_back (mixpage::slot (library[(size_t) index].referenceKey()));

            page().refresh ({ SolvaranMixPageLogic::RefreshPart::all });
        }

        /** True once nothing of the window lies over the page (its loading card goes at the
            window's next tick after the page has a library). */
        bool pageUncovered()
        {
            return dispatchUntil ([this]
            {
                const auto centre = editor->getLocalPoint (&page(), page().getLocalBounds().getCentre());
                return editor->getComponentAt (centre) != nullptr && page().isParentOf (editor->getComponentAt (centre));
            });
        }

        /** A press and release (with the modifiers) at a point of a component inside the window,
            through the window's peer, as the user's mouse gives them; the centre by default. */
        void click (juce::Component& target, std::optional<juce::Point<int>> point = {},
                    juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
        {
            auto* peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = editor->getLocalPoint (&target, point.value_or (target.getLocalBounds().getCentre())).toFloat();
            const auto time = juce::Time::getMillisecondCounter();
            const auto source = juce::MouseInputSource::InputSourceType::mouse;
            const auto held = modifiers.withoutMouseButtons();
            // The framework reads the keyboard's modifiers from its current state, as a key
            // held during the click sets it.
            juce::ModifierKeys::currentModifiers = held;
            peer->handleMouseEvent (source, at, modifiers, 0.0f, 0.0f, time);
            peer->handleMouseEvent (source, at, held, 0.0f, 0.0f, time + 10);
            juce::ModifierKeys::currentModifiers = {};
        }

        /** A Mix of three tracks with its sharing page opened by Share Mix, as the user does;
            false when the page did not open. */
        bool openSharePage()
        {
            setSlots ({ 0, 14, 15 });

            if (! pageUncovered() || ! dispatchUntil ([this] { return page().shareMix.isEnabled(); }))
                return false;

            click (page().shareMix);
            return dispatchUntil ([this] { return page().sharePage->isVisible(); });
        }

        /** Recolours the window in the light or the dark theme, as an appearance change does. */
        void setTheme (bool dark)
        {
            editor->getLookAndFeelManager().updateThemeColours (dark);
            editor->getLookAndFeelManager().applyLookAndFeel (editor.get());
        }

        /** Types the text into the focused component through the window's peer. */
        void type (const juce::String& text)
        {
            auto* peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);

            for (auto c : text)
                peer->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
        }

        /** Whether `upper` lies above `lower` among the page's children. */
        bool isAbove (juce::Component& upper, juce::Component& lower)
        {
            return page().getIndexOfChildComponent (&upper) > page().getIndexOfChildComponent (&lower);
        }

        /** Renders a component to a PNG in the folder named by SOLVARAN_TEST_SNAPSHOTS, when set, for a look. */
        static void snapshot (juce::Component& component, const juce::String& name)
        {
            const auto folder = juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_SNAPSHOTS", {});

            if (folder.isEmpty())
                return;

            const auto image = component.createComponentSnapshot (component.getLocalBounds());
            juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));

            if (out.openedOk())
            {
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }

        std::vector<SolvaranLibrary::Track> library = mixpage::plannerLibrary (40);
        std::unique_ptr<SolvaranAudioProcessor> processor;
        std::unique_ptr<Editor> editor;
    };
}

TEST (MixPanels, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "MixPanelsOnDisplay.*", 20);
}

TEST (MixPanelsOnDisplay, ExclusionsPageListsScopesAndDisappearsWithTheLastOne)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2, 3 });
    EXPECT_FALSE (page.exclusions.isVisible());

    page.table.selectRow (1);
    page.getEdits().excludeAtPosition (true);
    page.table.selectRow (2);
    page.getEdits().excludeFromSegment();
    ASSERT_TRUE (page.exclusions.isVisible());
    EXPECT_GT (page.exclusions.getWidth(), 0) << "the bottom bar makes room for the button";

    MixRig::snapshot (page, "mix-tracklist");
    page.exclusions.triggerClick();
    auto& exclusions = page.getExclusionsPage();
    ASSERT_TRUE (dispatchUntil ([&] { return exclusions.isVisible(); }));
    EXPECT_EQ (exclusions.getBounds(), page.getLocalBounds());
    EXPECT_EQ (exclusions.countLabel.getText(), "2 exclusion scopes");
    EXPECT_EQ (exclusions.table.getNumRows(), 2);
    EXPECT_FALSE (exclusions.emptyLabel.isVisible());
    EXPECT_FALSE (exclusions.removeSelected.isEnabled());
    EXPECT_TRUE (exclusions.clearAll.isEnabled());

    // Header and button row of the side page frame.
    EXPECT_EQ (exclusions.back.getBounds(), juce::Rectangle<int> (14, 18, 116, 34));
    EXPECT_EQ (exclusions.title.getBounds(), juce::Rectangle<int> (140, 14, page.getWidth() - 154, 24));
    EXPECT_EQ (exclusions.removeSelected.getRight(), page.getWidth() - 14);
    EXPECT_GE (exclusions.removeSelected.getWidth(), 142);

    MixRig::snapshot (page, "mix-exclusions-page");

    exclusions.table.selectRow (0);
    exclusions.table.selectRow (1, false, false);
    EXPECT_TRUE (exclusions.removeSelected.isEnabled());
    exclusions.removeSelected.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! exclusions.isVisible(); }));
    EXPECT_FALSE (page.exclusions.isVisible());
    EXPECT_EQ (rig.processor->mixSession.history().revisions.back().action, "Remove Mix Exclusions");
}

// Each exclusion row shows its track in the text colour on the row's own background, the selected
// row carries the selection tint, and the striped rows between do not look selected.
TEST (MixPanelsOnDisplay, ExclusionRowsShowTheirTracksAndTheSelectionInBothThemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2, 3, 4 });
    auto& document = rig.processor->mixSession.document();
    document.excludedPaths.add (rig.library[20].referenceKey());
    document.slots[1].excludedPaths.add (rig.library[21].referenceKey());
    document.slots[3].excludedPaths.add (rig.library[22].referenceKey());
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });
    ASSERT_TRUE (rig.pageUncovered());

    rig.click (page.exclusions);
    auto& exclusions = page.getExclusionsPage();
    ASSERT_TRUE (dispatchUntil ([&] { return exclusions.isVisible(); }));
    auto& table = exclusions.table;
    ASSERT_EQ (table.getNumRows(), 3);
    rig.click (table, table.getCellPosition (2, 2, true).getCentre());
    ASSERT_TRUE (dispatchUntil ([&] { return table.getSelectedRow() == 2 && table.getNumSelectedRows() == 1; }));

    // A cell's area in the page's picture (rows paint no background of their own where the
    // page's shows through).
    constexpr int trackColumn = 3, scopeColumn = 2;
    const auto cellIn = [&] (int column, int row)
    {
        return exclusions.getLocalArea (&table, table.getCellPosition (column, row, true));
    };

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        rig.setTheme (dark);
        MixRig::snapshot (exclusions, juce::String ("mix-exclusions-rows-") + (dark ? "dark" : "light"));
        const auto accent = rig.editor->getLookAndFeelManager().getThemeColour (ThemeColour::accent);

        const auto image = paintedImage (exclusions);
        std::array<juce::Colour, 3> backgrounds;

        for (int row = 0; row < 3; ++row)
        {
            SCOPED_TRACE ("row " + juce::String (row));
            const auto track = cellIn (trackColumn, row);
            backgrounds[(size_t) row] = commonestColour (image, track);

            // The track's name on the first line and its reference on the second stand out.
            const auto firstLine = track.withHeight (track.getHeight() / 2);
            const auto secondLine = track.withTrimmedTop (track.getHeight() / 2);
            EXPECT_GE (channelDistance (farthestColour (image, firstLine, backgrounds[(size_t) row]), backgrounds[(size_t) row]), 100)
                << "the track name cannot be told from its row";
            EXPECT_GE (channelDistance (farthestColour (image, secondLine, backgrounds[(size_t) row]), backgrounds[(size_t) row]), 80)
                << "the reference cannot be told from its row";

            const auto scope = cellIn (scopeColumn, row);
            EXPECT_GE (channelDistance (farthestColour (image, scope, backgrounds[(size_t) row]), backgrounds[(size_t) row]), 80)
                << "the scope cannot be told from its row";
        }

        // Row 2 is selected, row 1 is an odd (striped) row, row 0 an even one.
        const auto& [even, odd, selected] = backgrounds;

        // The selection stands out from both kinds of unselected row as plainly as the Library's
        // does (its rows painted over the same ground).
        const auto libraryRow = [&] (int row, bool isSelected)
        {
            juce::Image picture (juce::Image::RGB, 4, 4, true);
            juce::Graphics g (picture);
            g.fillAll (even);
            rig.editor->getLibraryPage().table().getModel()->paintRowBackground (g, row, 4, 4, isSelected);
            return picture.getPixelAt (1, 1);
        };
        const auto librarySelected = libraryRow (2, true);
        EXPECT_GE (channelDistance (selected, even), channelDistance (librarySelected, even) - 2)
            << "the selected row looks more like an unselected one than in the Library";
        EXPECT_GE (channelDistance (selected, odd), channelDistance (librarySelected, libraryRow (1, false)) - 2)
            << "a striped row looks more like the selected one than in the Library";
        EXPECT_LT (channelDistance (odd, even), channelDistance (selected, even)) << "a striped row stands out more than the selection";
        EXPECT_LT (channelDistance (selected, accent), channelDistance (even, accent)) << "the selection is not tinted with the accent";
        EXPECT_LT (channelDistance (selected, accent), channelDistance (odd, accent)) << "a striped row is nearer the accent than the selection";
    }
}

// An empty field's placeholder reads at 4.5:1 and yet plainly quieter than the value of a field
// beside it, so that the empty field does not look filled in: the recording address on the
// sharing page beside the Mix title, the Mix BPM ("Auto ...") beside the track count, in both
// themes.
TEST (MixPanelsOnDisplay, PlaceholdersReadQuieterThanTheValuesBesideThem)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    ASSERT_TRUE (rig.openSharePage());
    auto& share = *page.sharePage;

    struct Pair
    {
        const char* what;
        juce::Component& parent;
        juce::TextEditor& empty;
        juce::TextEditor& filled;
    };

    for (const auto dark : { false, true })
    {
        rig.setTheme (dark);

        for (const auto& pair : { Pair { "recording address", share, share.recordingEditor, share.mixTitleEditor },
                                  Pair { "Mix BPM", page, page.mixBpmField, page.tracksField } })
        {
            SCOPED_TRACE (juce::String (dark ? "dark, " : "light, ") + pair.what);

            if (&pair.parent == &page)
            {
                rig.click (share.backButton);
                ASSERT_TRUE (dispatchUntil ([&] { return ! share.isVisible() && page.mixBpmField.isShowing(); }));
            }

            ASSERT_TRUE (pair.empty.isEmpty() && pair.empty.getTextToShowWhenEmpty().isNotEmpty() && ! pair.empty.hasKeyboardFocus (false));
            ASSERT_TRUE (pair.filled.getText().isNotEmpty());
            const auto image = paintedImage (pair.parent);
            const auto area = [&] (juce::Component& field) { return pair.parent.getLocalArea (&field, field.getLocalBounds().reduced (3)); };
            const auto placeholder = textContrast (image, area (pair.empty)), value = textContrast (image, area (pair.filled));
            EXPECT_GE (placeholder, 4.5);
            EXPECT_LE (placeholder, 0.8 * value) << "a value beside it reads at " << value;

            if (&pair.parent == &page)
            {
                rig.click (page.shareMix);
                ASSERT_TRUE (dispatchUntil ([&] { return share.isShowing(); }));
            }
        }
    }
}

// The catalog browser's search field, left for its lists, reads its placeholder at 4.5:1 in both
// themes: the transition presets' browser that the settings page's preset button opens.
TEST (MixPanelsOnDisplay, TheCatalogBrowsersSearchPlaceholderReadsInBothThemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2 });
    ASSERT_TRUE (rig.pageUncovered());
    auto& settings = *page.settingsPage;
    auto& browser = page.getPageDialogs().getBrowser();
    auto& field = browser.getSearchField();
    ASSERT_TRUE (dispatchUntil ([&] { return page.getLogic().isMixDocumentLoaded() && ! page.getLogic().isBusy(); }));

    for (const auto dark : { false, true })
    {
        rig.setTheme (dark);

        {
            SCOPED_TRACE (dark ? "dark" : "light");
            rig.click (page.settingsButton);
            ASSERT_TRUE (dispatchUntil ([&] { return settings.isVisible(); }));
            rig.click (settings.presetButton);

            ASSERT_TRUE (dispatchUntil ([&] { return browser.isVisible() && field.isShowing(); }));
            EXPECT_EQ (field.getTextToShowWhenEmpty(), "Search transition presets");

            // Tab goes on to the lists; the empty field then shows its placeholder.
            if (field.hasKeyboardFocus (false))
                rig.editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));

            ASSERT_TRUE (field.isEmpty() && ! field.hasKeyboardFocus (false));
            const auto image = paintedImage (browser);
            EXPECT_GE (textContrast (image, browser.getLocalArea (&field, field.getLocalBounds().reduced (3))), 4.5);

            browser.close();
            ASSERT_TRUE (dispatchUntil ([&] { return ! browser.isVisible(); }));
            rig.click (settings.back);
            ASSERT_TRUE (dispatchUntil ([&] { return ! settings.isVisible(); }));
        }
    }
}

// The second line of a track's cells (its incoming transition, its key's detail, its tempo's note)
// reads at 4.5:1 on every row the tracklist paints: a locked segment's tinted rows and an unlocked
// one's, the selected row and its segment's neighbours, in both themes.
TEST (MixPanelsOnDisplay, EveryRowsSecondLineReadsOnItsRowInBothThemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2, 3, 4 });
    auto& document = rig.processor->mixSession.document();
    document.slots[0].locked = document.slots[1].locked = document.slots[2].locked = true;
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });
    ASSERT_TRUE (rig.pageUncovered());

    auto& tracklist = page.table;
    constexpr int trackColumn = 3, keyColumn = 4, bpmColumn = 5;

    for (int row = 0; row < 5; ++row)
        ASSERT_NE (page.getLogic().trackForRow (row), nullptr) << row;

    // A cell's second line: below its first line, inside its text margins.
    const auto secondLine = [&] (int column, int row)
    {
        const auto cell = tracklist.getCellPosition (column, row, true);
        return juce::Rectangle<int> (cell.getX() + 8, cell.getY() + cell.getHeight() / 2 + 2, juce::jmin (cell.getWidth() - 16, 160),
                                     cell.getHeight() / 2 - 6);
    };

    for (const auto selected : { 1, 3 })   // inside the locked segment, then in the unlocked one
    {
        rig.click (tracklist, tracklist.getCellPosition (trackColumn, selected, true).getCentre());
        ASSERT_TRUE (dispatchUntil ([&] { return tracklist.getSelectedRow() == selected && tracklist.getNumSelectedRows() == 1; }));

        for (const bool dark : { false, true })
        {
            rig.setTheme (dark);
            const auto image = paintedImage (tracklist);

            for (int row = 0; row < 5; ++row)
                for (const auto& [column, what] : { std::pair { trackColumn, "transition" }, std::pair { keyColumn, "key detail" },
                                                    std::pair { bpmColumn, "tempo note" } })
                {
                    SCOPED_TRACE (juce::String (dark ? "dark" : "light") + ", row " + juce::String (row + 1) + " of 5 (rows 1-3 locked, "
                                  + juce::String (selected + 1) + " selected), " + what);
                    EXPECT_GE (textContrast (image, secondLine (column, row)), 4.5);
                }
        }
    }
}

// A slot whose track the ready library lacks names its file in the warning's hue, a locked slot's
// tag its name in the accent, and an entire-Mix exclusion its scope in the second accent; all read
// on their rows in both themes, selected or not: a contrast of 4.5 at least, measured in the
// painted pixels.
TEST (MixPanelsOnDisplay, MissingSlotsAndWholeMixScopesAreReadableOnTheirRowsInBothThemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    auto& document = rig.processor->mixSession.document();
    rig.setSlots ({ 0, 1, 2, 3 });
    document.slots[1].path = "/gone/first missing.wav";
    document.slots[3].path = "/gone/second missing.wav";
    document.slots[2].locked = document.slots[3].locked = true;
    document.excludedPaths.add (rig.library[20].referenceKey());
    document.excludedPaths.add (rig.library[21].referenceKey());
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });
    ASSERT_TRUE (rig.pageUncovered());
    ASSERT_TRUE (page.getLogic().isLibraryListingReady());
    ASSERT_EQ (page.getLogic().trackForRow (1), nullptr);

    // The second missing slot selected with the mouse, the first not.
    auto& tracklist = page.table;
    constexpr int trackColumn = 3, keyColumn = 4, scopeColumn = 2;
    rig.click (tracklist, tracklist.getCellPosition (trackColumn, 3, true).getCentre());
    ASSERT_TRUE (dispatchUntil ([&] { return tracklist.getSelectedRow() == 3 && tracklist.getNumSelectedRows() == 1; }));

    // The file name on the cell's first line, where it starts.
    const auto nameArea = [] (juce::Rectangle<int> cell)
    {
        return juce::Rectangle<int> (cell.getX() + 4, cell.getY() + 3, 120, cell.getHeight() / 2 + 2);
    };

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        rig.setTheme (dark);
        const auto image = paintedImage (tracklist);

        for (const auto row : { 1, 3 })
        {
            EXPECT_GE (textContrast (image, nameArea (tracklist.getCellPosition (trackColumn, row, true))), 4.5)
                << (row == 3 ? "the selected " : "the ") << "missing slot's file name";
            // "Unavailable" where the key would be, in the colours of the theme now shown.
            EXPECT_GE (textContrast (image, nameArea (tracklist.getCellPosition (keyColumn, row, true))), 4.5)
                << (row == 3 ? "the selected " : "the ") << "missing slot's key text";
        }

        // The LOCKED tag at the right end of a locked slot's first line writes its name in the accent.
        for (const auto row : { 2, 3 })
        {
            const auto cell = tracklist.getCellPosition (trackColumn, row, true);
            EXPECT_GE (textContrast (image, { cell.getRight() - 50, cell.getY() + 9, 44, 16 }), 4.5)
                << (row == 3 ? "the selected " : "the ") << "locked slot's tag";
        }
    }

    rig.setTheme (false);
    rig.click (page.exclusions);
    auto& exclusions = page.getExclusionsPage();
    ASSERT_TRUE (dispatchUntil ([&] { return exclusions.isVisible(); }));
    auto& table = exclusions.table;
    ASSERT_EQ (table.getNumRows(), 2);
    rig.click (table, table.getCellPosition (scopeColumn, 1, true).getCentre());
    ASSERT_TRUE (dispatchUntil ([&] { return table.getSelectedRow() == 1 && table.getNumSelectedRows() == 1; }));

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        rig.setTheme (dark);
        const auto image = paintedImage (table);

        for (const auto row : { 0, 1 })
        {
            SCOPED_TRACE (row == 1 ? "the selected row" : "an unselected row");
            const auto scope = table.getCellPosition (scopeColumn, row, true).reduced (6, 12);
            EXPECT_GE (textContrast (image, scope), 4.5) << "the \"Entire Mix\" scope";
            EXPECT_GE (textContrast (image, nameArea (table.getCellPosition (trackColumn, row, true))), 4.5) << "the excluded track";
        }
    }
}

TEST (MixPanelsOnDisplay, MixMapShowsTheRouteOfTheCurrentMix)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    auto& map = page.getMixMapPage();

    // Tracks the Library no longer holds (the application's library this window sees holds
    // none), whose file is gone or still there: the map stays shut, and the advice names the map
    // and tells to add the file again or remove the track; no drive reconnected brings such a
    // track back. (A track the Library holds whose file cannot be found is told to reconnect it:
    // the application's window shows that, EditorLibraryOnDisplay.)
    TempFolder folder;
    const auto present = folder.file ("Left The Library.wav");
    ASSERT_TRUE (present.replaceWithText ("audio"));
    struct Case { juce::String slotPath; juce::String advice; };
    const Case cases[] = {
        { "/gone/Missing Track.wav",
          "Track 2 is unavailable; add its file to the Library again or remove the track from the Mix before opening the Mix Map" },
        { present.getFullPathName(),
          "Track 2 is unavailable; add its file to the Library again or remove the track from the Mix before opening the Mix Map" },
    };

    bool applicationToldMissing = false;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slotPath);
        rig.setSlots ({ 0, 14, 15 });
        rig.processor->mixSession.document().slots[1].path = c.slotPath;
        page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });
        ASSERT_TRUE (page.mixMap.isEnabled());
        // The map button does nothing until the page holds the Library and the Mix (a loaded
        // machine can still be reading them here), and the window tells the missing application
        // once, as its client first fails: the refusal must come after that message, or that
        // message replaces it.
        ASSERT_TRUE (dispatchUntil ([&]
        {
            auto& logic = page.getLogic();
            applicationToldMissing = applicationToldMissing || rig.editor->getStatusText() == SolvaranLibraryAgentClient::notRunningText;
            return logic.isMixDocumentLoaded() && logic.isLibraryListingReady() && ! logic.isDocumentOperationPending()
                   && applicationToldMissing;
        })) << rig.editor->getStatusText();
        ASSERT_TRUE (rig.pageUncovered());
        rig.click (page.mixMap);
        EXPECT_TRUE (dispatchUntil ([&] { return rig.editor->getStatusText() == c.advice; })) << rig.editor->getStatusText();
        EXPECT_FALSE (map.isVisible());
    }

    rig.setSlots ({ 0, 14, 15 });
    ASSERT_TRUE (page.mixMap.isEnabled());

    page.mixMap.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return map.isVisible(); }));
    EXPECT_EQ (map.title.getText(), "MIX  /  MAP");

    // The view places every track at its incoming key: the first at C ionian, twelve o'clock.
    auto& view = map.view;
    ASSERT_EQ (view.getSnapshot().tracks.size(), 3u);
    const auto keys = view.incomingKeys();
    EXPECT_EQ (keys[0], (SolvaranMixMapGeometry::Key { 3, 0 }));
    const auto wheel = view.wheel();
    const auto first = SolvaranMixMapGeometry::keyPosition (keys[0], wheel);
    EXPECT_NEAR (first.x, wheel.centreX, 0.01f);
    EXPECT_NEAR (first.y, wheel.centreY - wheel.innerRadius, 0.01f);
    EXPECT_TRUE (view.navigation.getText().startsWith (view.getSnapshot().tracks[0].title));
    EXPECT_FALSE (view.previous.isEnabled());
    EXPECT_TRUE (view.next.isEnabled());

    view.next.triggerClick();
    view.next.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return view.getSelectedIndex() == 2; }));
    EXPECT_FALSE (view.next.isEnabled());

    // The transitions between tracks are drawn in the accent and stand out from the map: nearly
    // opaque into the active (selected) track, faint into the others.
    const auto outgoing = view.outgoingKeys();

    for (const auto& [width, height, dark] : { std::tuple { 1152, 648, false }, std::tuple { 1440, 900, true } })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        rig.editor->setSize (width, height);
        rig.setTheme (dark);
        MixRig::snapshot (map, "mix-map-" + juce::String (width) + (dark ? "-dark" : "-light"));

        const auto image = paintedImage (view);
        const auto background = view.findColour (juce::ResizableWindow::backgroundColourId);
        const auto accent = rig.editor->getLookAndFeelManager().getThemeColour (ThemeColour::accent);
        ASSERT_GE (channelDistance (accent, background), 60) << "the accent itself does not stand out";

        for (int track = 1; track < 3; ++track)
        {
            SCOPED_TRACE ("the transition into track " + juce::String (track + 1));
            const auto points = SolvaranMixMapGeometry::keyPathPoints (outgoing[(size_t) track - 1], keys[(size_t) track], view.wheel());
            ASSERT_EQ (points.size(), 25u);
            ASSERT_GT (std::hypot (points.back().x - points.front().x, points.back().y - points.front().y), 30.0f)
                << "the fixture's keys should lie apart";

            // The middle of the arc, away from the discs at its ends.
            const auto middle = juce::Point<float> (points[12].x, points[12].y).roundToInt();
            const auto route = farthestColour (image, juce::Rectangle<int> (3, 3).withCentre (middle), background);
            const auto drawn = background.interpolatedWith (accent, track == view.getSelectedIndex() ? 0.94f : 0.42f);
            EXPECT_GE (channelDistance (route, background), 20) << "the route cannot be seen";
            EXPECT_LT (channelDistance (route, drawn), channelDistance (route, background)) << "the route is not drawn in the accent";
        }
    }

    map.back.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! map.isVisible(); }));

    // An empty snapshot says so and disables the arrows.
    view.setSnapshot ({});
    EXPECT_EQ (view.navigation.getText(), "No Mix tracks");
    EXPECT_FALSE (view.previous.isEnabled() || view.next.isEnabled());
}

// Share Mix opens the sharing page over the tracklist; another side page takes its place, and a
// Mix that can no longer be shared closes it.
TEST (MixPanelsOnDisplay, ShareMixOpensTheSharingPageUntilAnotherPageOrAnEmptyMix)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 14, 15 });
    ASSERT_TRUE (dispatchUntil ([&] { return page.shareMix.isEnabled(); }));

    auto& share = *page.sharePage;
    page.shareMix.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return share.isVisible(); }));
    EXPECT_EQ (share.getBounds(), page.getLocalBounds());

    page.mixMap.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return page.getMixMapPage().isVisible(); }));
    EXPECT_FALSE (share.isVisible());

    page.shareMix.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return share.isVisible(); }));
    EXPECT_FALSE (page.getMixMapPage().isVisible());

    rig.setSlots ({});
    EXPECT_TRUE (dispatchUntil ([&] { return ! share.isVisible() && ! page.shareMix.isEnabled(); }));
}

TEST (MixPanelsOnDisplay, TrackCellsShowTagsAndTheSameKeyStrip)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    rig.library[0].personalRating = 5;
    rig.library[2].personalRating = 2;
    auto& page = rig.page();
    page.applyLibraryListing (rig.library);
    rig.setSlots ({ 0, 1, 2, 3 });
    auto& slots = rig.processor->mixSession.document().slots;
    slots[0].locked = slots[0].intro = true;
    slots[3].intro = slots[3].closer = true;       // both roles: only INTRO shows
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });

    const auto texts = [&] (int row)
    {
        juce::StringArray list;

        for (const auto& tag : page.trackTags (row))
            list.add (tag.text + (tag.outlined ? " (outlined)" : ""));

        return list.joinIntoString (", ");
    };

    const auto star = juce::String::charToString ((juce::juce_wchar) 0x2605);
    EXPECT_EQ (texts (0), "5" + star + ", INTRO, LOCKED (outlined)");
    EXPECT_EQ (texts (1), "");
    EXPECT_EQ (texts (2), "2" + star + " (outlined)");
    EXPECT_EQ (texts (3), "INTRO");

    // Unlocked slots in C ionian have several same-key choices: their Track cell holds the strip
    // (its arrows and position label; a cell without one holds at most the table's placeholder).
    const auto hasStrip = [&] (int row)
    {
        auto* cell = page.table.getCellComponent (3, row);
        return cell != nullptr && cell->getNumChildComponents() == 3;
    };

    ASSERT_TRUE (dispatchUntil ([&] { return hasStrip (1); }));
    EXPECT_FALSE (hasStrip (0)) << "a locked slot has no strip";
    const auto count = page.getEdits().sameKeyChoicesFor (1)->size();
    EXPECT_GT (page.sameKeyStripWidth (juce::Font (12.0f), count), 72);

    const auto before = slots[1].path;
    auto* strip = page.table.getCellComponent (3, 1);
    juce::Button* nextButton = nullptr;

    for (auto* child : strip->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == juce::String::charToString ((juce::juce_wchar) 0x203a))
            nextButton = button;

    ASSERT_NE (nextButton, nullptr);
    EXPECT_TRUE (nextButton->isEnabled());
    EXPECT_EQ (nextButton->getRight(), strip->getWidth() - 3);
    nextButton->triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return slots[1].path != before; }));
    EXPECT_EQ (rig.processor->mixSession.history().revisions.back().action, "Choose Same-Key Mix Track");

    ASSERT_TRUE (rig.pageUncovered());
    // Selecting the row names its place among the choices in the summary.
    rig.click (page.table, page.table.getCellPosition (2, 1, true).getCentre());
    ASSERT_EQ (page.table.getSelectedRow(), 1);
    const auto position = page.getEdits().sameKeyChoiceIndex (1);
    ASSERT_GE (position, 1) << "the next choice";
    EXPECT_TRUE (page.statusLabel.getText().endsWith (" | same-key choice " + juce::String (position + 1) + "/" + juce::String (count)))
        << page.statusLabel.getText();

    for (const auto& [width, height, dark] : { std::tuple { 1152, 648, false }, std::tuple { 1440, 900, true } })
    {
        rig.editor->setSize (width, height);
        rig.editor->getLookAndFeelManager().updateThemeColours (dark);
        rig.editor->sendLookAndFeelChange();
        MixRig::snapshot (page, "mix-cells-" + juce::String (width) + (dark ? "-dark" : "-light"));
    }
}

TEST (MixPanelsOnDisplay, FindNextGemRowOpensTheRevAzodevOnTheLastTrack)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2 });
    const auto button = [&page]() -> SolvaranTextButton*
    {
        if (auto* cell = page.table.getCellComponent (3, 3))
            for (auto* child : cell->getChildren())
                if (auto* found = dynamic_cast<SolvaranTextButton*> (child))
                    return found;

        return nullptr;
    };

    ASSERT_TRUE (dispatchUntil ([&] { return button() != nullptr; }));
    EXPECT_EQ (button()->getButtonText(), "FIND NEXT GEM");
    EXPECT_EQ (button()->getTooltip(), "Choose the next track by parent key, mode, and an auditioned chord");
    EXPECT_TRUE (button()->isEnabled());
    EXPECT_TRUE (button()->isShowing());
    EXPECT_EQ (dynamic_cast<juce::Button*> (page.table.getCellComponent (1, 3)), nullptr) << "no play button in the row";

    button()->triggerClick();
    auto& gemFinder = page.getGemFinder().getPanel();
    ASSERT_TRUE (dispatchUntil ([&] { return gemFinder.isVisible(); }));
    EXPECT_EQ (page.table.getSelectedRow(), 2);
    EXPECT_EQ (page.table.getNumSelectedRows(), 1);

    // Another Mix opened with the view reset: the Rev Azodev and the side pages close, no row stays selected.
    page.showSettingsPage();
    ASSERT_TRUE (page.settingsPage->isVisible());
    page.resetForOpenedMix();
    EXPECT_FALSE (gemFinder.isVisible());
    EXPECT_FALSE (page.settingsPage->isVisible());
    EXPECT_EQ (page.table.getNumSelectedRows(), 0);

    // Without the last slot's track there is nothing to find a follower for.
    rig.processor->mixSession.document().slots[2].path = "/missing/track.wav";
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });
    ASSERT_TRUE (dispatchUntil ([&] { return button() != nullptr && ! button()->isEnabled(); }));
}

TEST (MixPanelsOnDisplay, AutoSizeFitsTheWidestHeaderOrCellText)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    const juce::String longName = "An extended club mix whose file name runs far past every other row.wav";
    rig.library[1].fileName = longName;
    page.applyLibraryListing (rig.library);
    rig.setSlots ({ 0, 1, 2 });
    auto& slots = rig.processor->mixSession.document().slots;

    for (auto& s : slots)
        s.locked = true;     // locked slots carry no same-key strip

    slots[0].intro = true;
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });

    auto& manager = rig.editor->getLookAndFeelManager();
    const auto label = manager.getFont (13.0f);
    const auto small = manager.getFont (10.5f);
    const auto header = manager.getFancyFont (13.0f).boldened();
    const auto width = [] (const juce::Font& font, const juce::String& text) { return measureTextBounds (font, text).getWidth(); };

    EXPECT_EQ (page.getColumnAutoSizeWidth (1), 36);

    // Time: the wider of the header and the longest duration.
    auto time = width (header, "Time") + 8.0f;

    for (int row = 0; row < 3; ++row)
        time = juce::jmax (time, width (label, page.getLogic().timeText (row)) + 16.0f);

    EXPECT_EQ (page.getColumnAutoSizeWidth (7), (int) std::ceil (time));

    // Route: three rows never outgrow the header.
    EXPECT_EQ (page.getColumnAutoSizeWidth (2), (int) std::ceil (juce::jmax (width (header, "Route") + 8.0f, width (label, "3") + 40.0f)));

    // Track: the long bold file name beside its row's tags.
    auto tags = 0.0f;

    for (const auto& tag : page.trackTags (1))
        tags += (float) tag.width + 5.0f;

    const auto track = page.getColumnAutoSizeWidth (3);
    EXPECT_GE (track, (int) std::ceil (19.0f + tags + width (label.boldened(), longName)));

    rig.library[1].fileName = "short.wav";
    page.applyLibraryListing (rig.library);
    EXPECT_LT (page.getColumnAutoSizeWidth (3), track);

    // Key: the badge of the Intro slot in the small font.
    EXPECT_GE (page.getColumnAutoSizeWidth (4), (int) std::ceil (width (small, page.getLogic().slotBadgeText (0)) + 20.0f));
    EXPECT_EQ (page.getLogic().slotBadgeText (0), "INTRO | SEGMENT 1 | LOCKED");
}

TEST (MixPanelsOnDisplay, TheWindowsKeyContextChoosersSetTheMixKeyProfile)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& library = rig.editor->getLibraryPage();
    auto& contour = library.contourBox();
    juce::ComboBox* level = nullptr;

    for (auto* child : library.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getTooltip().contains ("reference SPL"))
            level = box;

    ASSERT_NE (level, nullptr);
    const auto& history = rig.processor->mixSession.history();
    const auto& profile = rig.processor->mixSession.document().settings.keyProfile;
    const auto presetId = [] (double spl)
    {
        const auto& presets = referenceSplPresets();

        for (size_t i = 0; i < presets.size(); ++i)
            if (std::abs (presets[i].spl - spl) < 0.001)
                return (int) i + 1;

        return 0;
    };

    // ECMA-418 does not depend on the level: a level choice leaves the Mix as it is and the
    // chooser returns to the Mix's level.
    ASSERT_EQ (profile.contour, KeyContourType::ecma418);
    EXPECT_EQ (contour.getSelectedId(), 2);
    const auto revisions = history.revisions.size();
    level->setSelectedId (presetId (92.0), juce::sendNotificationSync);
    EXPECT_EQ (history.revisions.size(), revisions);
    EXPECT_EQ (level->getSelectedId(), presetId (83.0));

    // A contour that depends on the level: one named revision, announced, the level chooser opens.
    contour.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (profile.contour, KeyContourType::iso226_2023);
    EXPECT_EQ (history.revisions.size(), revisions + 1);
    EXPECT_EQ (history.revisions.back().action, "Change Key Profile");
    EXPECT_EQ (rig.editor->getStatusText(), "Using " + keyProfileDisplayName (profile));
    EXPECT_TRUE (level->isEnabled());

    level->setSelectedId (presetId (92.0), juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (profile.referenceSpl, 92.0);
    EXPECT_EQ (history.revisions.size(), revisions + 2);

    // Undo brings the earlier profile back, and the choosers follow the Mix.
    rig.page().undoOrRedo (false);
    EXPECT_DOUBLE_EQ (profile.referenceSpl, 83.0);
    EXPECT_EQ (level->getSelectedId(), presetId (83.0));
    EXPECT_EQ (contour.getSelectedId(), 4);
}

TEST (MixPanelsOnDisplay, TheCatalogBrowserAndTheRevAzodevStayInFrontAfterALayout)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2 });
    ASSERT_TRUE (rig.pageUncovered());
    auto& settings = *page.settingsPage;
    auto& browser = page.getPageDialogs().getBrowser();
    auto& revAzodev = page.getGemFinder().getPanel();

    // The transition preset browser opens over the settings page, and stays over it when the
    // window is resized (every layout of the page).
    rig.click (page.settingsButton);
    ASSERT_TRUE (dispatchUntil ([&] { return settings.isVisible(); }));
    rig.click (settings.presetButton);
    ASSERT_TRUE (dispatchUntil ([&] { return browser.isVisible(); }));
    EXPECT_TRUE (rig.isAbove (browser, settings));

    rig.editor->setSize (rig.editor->getWidth() + 40, rig.editor->getHeight() + 24);
    EXPECT_EQ (browser.getBounds(), page.getLocalBounds());
    EXPECT_TRUE (settings.isVisible());
    EXPECT_TRUE (rig.isAbove (browser, settings)) << "the browser went behind the settings page";

    // The Rev Azodev, opened from the tracklist, is left open by Settings and comes back to the
    // front at the next layout.
    browser.close();
    rig.click (settings.back);
    ASSERT_TRUE (dispatchUntil ([&] { return ! settings.isVisible(); }));
    SolvaranTextButton* findNextGem = nullptr;
    ASSERT_TRUE (dispatchUntil ([&]
    {
        if (auto* cell = page.table.getCellComponent (3, 3))
            for (auto* child : cell->getChildren())
                if (auto* button = dynamic_cast<SolvaranTextButton*> (child))
                    findNextGem = button;

        return findNextGem != nullptr && findNextGem->isShowing();
    }));
    rig.click (*findNextGem);
    ASSERT_TRUE (dispatchUntil ([&] { return revAzodev.isVisible(); }));

    page.showSettingsPage();
    ASSERT_TRUE (settings.isVisible());
    ASSERT_TRUE (revAzodev.isVisible());
    rig.editor->setSize (rig.editor->getWidth() - 40, rig.editor->getHeight() - 24);
    EXPECT_TRUE (rig.isAbove (revAzodev, settings)) << "the Rev Azodev went behind the settings page";
    EXPECT_EQ (revAzodev.getBounds(), page.getLocalBounds());

    // The allowed keys page opened from the settings page goes over the Rev Azodev; a layout brings the Rev
    // Azodev back over it. Its back button then brings the settings page to the front, over the
    // Rev Azodev, without taking the keyboard focus; the next layout puts the Rev Azodev on top.
    page.showSettingsPage();
    ASSERT_TRUE (rig.isAbove (settings, revAzodev));
    rig.click (settings.allowedKeys);
    auto& allowedKeys = *page.allowedKeysPage;
    ASSERT_TRUE (dispatchUntil ([&] { return allowedKeys.isVisible(); }));
    EXPECT_TRUE (rig.isAbove (allowedKeys, revAzodev));
    rig.editor->setSize (rig.editor->getWidth() + 40, rig.editor->getHeight() + 24);
    EXPECT_TRUE (rig.isAbove (revAzodev, allowedKeys));

    allowedKeys.back.triggerClick();   // under the Rev Azodev now, out of the pointer's reach
    ASSERT_TRUE (dispatchUntil ([&] { return settings.isVisible() && ! allowedKeys.isVisible(); }));
    EXPECT_TRUE (rig.isAbove (settings, revAzodev)) << "the settings page came back behind the Rev Azodev";
    EXPECT_FALSE (settings.hasKeyboardFocus (true));
    rig.editor->setSize (rig.editor->getWidth() - 40, rig.editor->getHeight() - 24);
    EXPECT_TRUE (rig.isAbove (revAzodev, settings));

    // Opening the sharing page (as the capture views do, past the Rev Azodev) closes the Rev
    // Azodev, so no later layout brings it back over the sharing page.
    page.showSharePage();
    ASSERT_TRUE (page.sharePage->isVisible());
    EXPECT_FALSE (revAzodev.isVisible());
    EXPECT_FALSE (settings.isVisible());
    rig.editor->setSize (rig.editor->getWidth() + 40, rig.editor->getHeight() + 24);
    EXPECT_TRUE (page.sharePage->isVisible());
    EXPECT_FALSE (revAzodev.isVisible()) << "the Rev Azodev stayed open under the sharing page";
}

TEST (MixPanelsOnDisplay, AnOpenSharingPageFollowsTheMixAndTheLibraryAndKeepsTypedDetails)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    ASSERT_TRUE (rig.openSharePage());
    auto& share = *page.sharePage;
    ASSERT_EQ (share.trackList.getModel()->getNumRows(), 3);

    // A track added to the Mix, and a title changed in the library, show at once.
    rig.setSlots ({ 0, 14, 15, 16 });
    EXPECT_EQ (share.trackList.getModel()->getNumRows(), 4);
    rig.library[14].identity.title = "Renamed In The Library";
    page.applyLibraryListing (rig.library);
    EXPECT_TRUE (share.tracklistEditor.getText().contains ("Renamed In The Library")) << share.tracklistEditor.getText();

    // Details typed but not yet committed survive the refresh; leaving the field records them.
    rig.click (share.mixTitleEditor);
    ASSERT_TRUE (dispatchUntil ([&] { return share.mixTitleEditor.hasKeyboardFocus (true); }));
    share.mixTitleEditor.selectAll();
    rig.type ("Sunday Set");
    dispatchPendingMessages();   // the editor reports its change on the message loop, as between keystrokes
    ASSERT_EQ (share.mixTitleEditor.getText(), "Sunday Set");
    rig.library[15].identity.title = "Also Renamed";
    page.applyLibraryListing (rig.library);
    EXPECT_TRUE (share.tracklistEditor.getText().contains ("Also Renamed"));
    EXPECT_EQ (share.mixTitleEditor.getText(), "Sunday Set");

    rig.click (share.creatorEditor);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.processor->mixSession.document().sharing.title == "Sunday Set"; }));
}

// Texts that side pages colour when they are built take the colours of a theme chosen on the
// CONFIG page while the side page stays open: the sharing page's section headings and recording
// placeholder, the rule builder's title and captions.
TEST (MixPanelsOnDisplay, SidePageTextsFollowAThemeChosenOnTheConfigPage)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& editor = *rig.editor;
    auto& page = rig.page();
    auto& config = editor.getConfigPage();

    /** Chooses a theme on the CONFIG page and comes back to the Mix page, as the user does. */
    const auto chooseTheme = [&] (bool dark)
    {
        rig.click (editor.configButton);
        ASSERT_TRUE (dispatchUntil ([&] { return config.isShowing(); }));
        rig.click (dark ? config.darkButton : config.lightButton);
        ASSERT_TRUE (dispatchUntil ([&] { return editor.getLookAndFeelManager().isDark() == dark; }));
        rig.click (editor.mixButton);
    };

    /** How far the ink of an area of a side page stands from the area's background. */
    const auto inkAgainstBackground = [] (juce::Component& sidePage, juce::Component& child)
    {
        const auto image = paintedImage (sidePage);
        const auto area = sidePage.getLocalArea (&child, child.getLocalBounds());
        const auto background = commonestColour (image, area);
        return channelDistance (farthestColour (image, area, background), background);
    };

    // Each page sees both switches, whichever theme it was built in.
    ASSERT_TRUE (rig.openSharePage());
    auto& share = *page.sharePage;
    ASSERT_TRUE (share.recordingEditor.isEmpty()) << "the placeholder shows only in an empty field";

    for (const auto dark : { false, true, false })
    {
        SCOPED_TRACE (juce::String ("sharing page, ") + (dark ? "dark theme" : "light theme"));
        chooseTheme (dark);
        ASSERT_TRUE (dispatchUntil ([&] { return share.isShowing(); }));

        for (auto* heading : { &share.mixTitleLabel, &share.recordingLabel, &share.copyReadyLabel })
            EXPECT_GE (inkAgainstBackground (share, *heading), 100) << heading->getText() << " cannot be read";

        EXPECT_GE (inkAgainstBackground (share, share.recordingEditor), 40) << "the recording placeholder cannot be read";
    }

    rig.click (share.backButton);
    ASSERT_TRUE (dispatchUntil ([&] { return ! share.isVisible(); }));
    rig.click (page.settingsButton);
    ASSERT_TRUE (dispatchUntil ([&] { return page.settingsPage->isShowing(); }));
    rig.click (page.settingsPage->addRule);
    ASSERT_TRUE (dispatchUntil ([&] { return page.ruleEditor != nullptr && page.ruleEditor->isShowing(); }));
    auto& builder = *page.ruleEditor;

    for (const auto dark : { true, false, true })
    {
        SCOPED_TRACE (juce::String ("rule builder, ") + (dark ? "dark theme" : "light theme"));
        chooseTheme (dark);
        ASSERT_TRUE (dispatchUntil ([&] { return builder.isShowing(); }));
        EXPECT_GE (inkAgainstBackground (builder, builder.titleLabel), 100) << "the title cannot be read";

        for (auto* caption : { &builder.nameLabel, &builder.sourceModeLabel, &builder.relationshipLabel })
            EXPECT_GE (inkAgainstBackground (builder, *caption), 80) << caption->getText() << " cannot be read";
    }
}

TEST (MixPanelsOnDisplay, AHostProjectRestoreClosesTheSidePagesAndTheBrowser)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 14, 15 });
    ASSERT_TRUE (rig.pageUncovered());
    auto& session = rig.processor->mixSession;
    auto& settings = *page.settingsPage;
    auto& browser = page.getPageDialogs().getBrowser();

    // The settings page with the preset browser over it, then a restored project: both close.
    rig.click (page.settingsButton);
    ASSERT_TRUE (dispatchUntil ([&] { return settings.isVisible(); }));
    rig.click (settings.presetButton);
    ASSERT_TRUE (dispatchUntil ([&] { return browser.isVisible(); }));

    auto restored = session.document();
    restored.slots.pop_back();
    session.restoreProjectState (restored);
    ASSERT_TRUE (dispatchUntil ([&] { return session.document().slots.size() == 2; }));
    EXPECT_FALSE (settings.isVisible());
    EXPECT_FALSE (browser.isVisible());

    // The Mix map of the old Mix does not stay open over the restored one.
    page.applyLibraryListing (rig.library);
    ASSERT_TRUE (dispatchUntil ([&] { return page.mixMap.isEnabled(); }));
    rig.click (page.mixMap);
    ASSERT_TRUE (dispatchUntil ([&] { return page.getMixMapPage().isVisible(); }));
    page.table.selectRow (0);

    restored.slots.pop_back();
    session.restoreProjectState (restored);
    ASSERT_TRUE (dispatchUntil ([&] { return session.document().slots.size() == 1; }));
    EXPECT_FALSE (page.getMixMapPage().isVisible());
    EXPECT_EQ (page.table.getNumSelectedRows(), 0);
}

// A project with a Mix of a big library's exclusions, restored by the host on its own thread while
// the page is open: the page keeps the Mix it shows until the restored one is read, then shows it,
// with the settings page opened over the old one closed.
TEST (MixPanelsOnDisplay, ALargeMixTheHostRestoresWhileThePageIsOpenIsShownOnceRead)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 14, 15 });
    ASSERT_TRUE (rig.pageUncovered());
    ASSERT_EQ (page.table.getNumRows(), 4) << "a row per slot and the one after the last";

    auto projectMix = rig.processor->mixSession.document();
    projectMix.slots.pop_back();

    for (int i = 0; i < 40000; ++i)
        projectMix.excludedPaths.add ("/home/dj/Music/Artist " + juce::String (i % 700) + "/Album/" + juce::String (i) + ".flac");

    juce::MemoryBlock block;
    {
        auto source = makeProcessor();
        source->mixSession.document() = projectMix;
        ASSERT_TRUE (source->mixSession.commit ("Edit", projectMix));
        source->getStateInformation (block);
    }

    auto& settings = *page.settingsPage;
    rig.click (page.settingsButton);
    ASSERT_TRUE (dispatchUntil ([&] { return settings.isVisible(); }));

    std::thread ([&] { rig.processor->setStateInformation (block.getData(), (int) block.getSize()); }).join();

    ASSERT_TRUE (dispatchUntil ([&] { return page.table.getNumRows() == 3; }));
    EXPECT_FALSE (settings.isVisible());
    EXPECT_EQ (rig.processor->mixSession.document(), projectMix);
}

TEST (MixPanelsOnDisplay, FindNextGemFromTheMenuOfSeveralRowsOpensForTheRowAlone)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2 });
    ASSERT_TRUE (rig.pageUncovered());
    auto& revAzodev = page.getGemFinder().getPanel();

    // Rows 1 and 2 selected by clicks (the second with Ctrl); Track Actions opens row 1's menu.
    rig.click (page.table, page.table.getCellPosition (2, 0, true).getCentre());
    ASSERT_EQ (page.table.getSelectedRow(), 0);
    rig.click (page.table, page.table.getCellPosition (2, 1, true).getCentre(),
               juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier));
    ASSERT_EQ (page.table.getNumSelectedRows(), 2) << page.table.getSelectedRow();
    rig.click (page.trackActions);

    juce::AccessibilityHandler* item = nullptr;
    ASSERT_TRUE (dispatchUntil ([&]
    {
        if (auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            for (auto* child : menu->getChildren())
                if (auto* handler = child->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == "Find Next Gem...")
                    item = handler;

        return item != nullptr;
    }));
    ASSERT_TRUE (item->getActions().invoke (juce::AccessibilityActionType::press));

    ASSERT_TRUE (dispatchUntil ([&] { return revAzodev.isVisible(); })) << "the item did nothing";
    EXPECT_EQ (page.table.getNumSelectedRows(), 1);
    EXPECT_EQ (page.table.getSelectedRow(), 0);
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST (MixPanelsOnDisplay, AGemsRankStarIsPaintedInItsTransitionLine)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    rig.setSlots ({ 0, 1, 2 });

    // The first two tracks were planned as a pair and saved as a Gem afterwards: the second row's
    // transition line reads "GEM <rank>★ · " and the summary the planner gave the pair.
    auto& destination = rig.processor->mixSession.document().slots[1];
    destination.approvedIncomingPath = rig.library[0].referenceKey();
    destination.transitionProvenance = TransitionProvenance {};
    destination.transitionProvenance->summary = "Steady Harmony | 128 BPM";
    destination.transitionProvenance->destinationPath = destination.path;
    ASSERT_TRUE (rig.pageUncovered());

    const auto paintRow = [&] (int rank)
    {
        SolvaranLibrary::SavedGem gem;
        gem.sourcePath = rig.library[0].referenceKey();
        gem.destinationPath = rig.library[1].referenceKey();
        gem.sourceFileName = rig.library[0].fileName;
        gem.destinationFileName = rig.library[1].fileName;
        gem.rank = rank;
        page.loadSavedGems ({ gem }, {});
        dispatchPendingMessages();
        return page.table.createComponentSnapshot (page.table.getRowPosition (1, true));
    };

    const auto four = paintRow (4), three = paintRow (3);
    MixRig::snapshot (page.table, "gem-row");

    // The rank's digit: where the two paintings differ.
    juce::Rectangle<int> digit;

    for (int y = 0; y < four.getHeight(); ++y)
        for (int x = 0; x < four.getWidth(); ++x)
            if (four.getPixelAt (x, y) != three.getPixelAt (x, y))
                digit = digit.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : digit.getUnion ({ x, y, 1, 1 });

    ASSERT_FALSE (digit.isEmpty()) << "the rank is not painted";

    // The star is the ink that follows the digit on its line, up to the next gap.
    const auto band = digit.expanded (0, 3).getIntersection (four.getBounds());
    const auto background = four.getPixelAt (digit.getX() - 2, band.getY());
    const auto isInk = [&] (int x, int y)
    {
        const auto c = four.getPixelAt (x, y);
        return std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                 + std::abs (c.getBlue() - background.getBlue()) > 90;
    };
    const auto columnHasInk = [&] (int x)
    {
        for (int y = band.getY(); y < band.getBottom(); ++y)
            if (isInk (x, y))
                return true;

        return false;
    };

    auto x = digit.getRight();

    while (x < four.getWidth() && columnHasInk (x))
        ++x;   // the digit's own anti-aliased edge

    while (x < four.getWidth() && ! columnHasInk (x))
        ++x;

    juce::Rectangle<int> star;

    for (; x < four.getWidth() && columnHasInk (x); ++x)
        for (int y = band.getY(); y < band.getBottom(); ++y)
            if (isInk (x, y))
                star = star.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : star.getUnion ({ x, y, 1, 1 });

    // A star is solid at its middle; the box a face draws for a character it lacks is hollow (at
    // this size its sides stand apart as two thin strokes).
    ASSERT_FALSE (star.isEmpty()) << "nothing painted after the rank";
    EXPECT_TRUE (star.getWidth() >= 4 && star.getHeight() >= 4 && isInk (star.getCentreX(), star.getCentreY()))
        << "the rank's star is painted hollow, as the missing-glyph box: " << star.toString();
}

// Muted texts of the side pages read at 4.5:1 in both themes: the sharing page's track details on
// a plain and on a selected row, and the Mix Map's key names and its "MODE / IN → OUT" note.
TEST (MixPanelsOnDisplay, MutedTextsOfTheSharingPageAndTheMixMapAreReadableInBothThemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixPanels.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    ASSERT_TRUE (rig.openSharePage());
    auto& share = *page.sharePage;
    auto& tracks = share.trackList;
    ASSERT_EQ (tracks.getModel()->getNumRows(), 3);
    rig.click (tracks, tracks.getRowPosition (1, true).getCentre());
    ASSERT_TRUE (dispatchUntil ([&] { return tracks.getSelectedRow() == 1; }));

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        rig.setTheme (dark);
        const auto image = paintedImage (tracks);

        for (const auto row : { 0, 1 })
        {
            // The key and tempo on the row's second line.
            const auto bounds = tracks.getRowPosition (row, true);
            const auto detail = juce::Rectangle<int> (40, bounds.getY() + bounds.getHeight() / 2 - 2, 160, bounds.getHeight() / 2);
            EXPECT_GE (textContrast (image, detail), 4.5) << (row == 1 ? "the selected" : "a plain") << " row's key and tempo";
        }
    }

    page.mixMap.triggerClick();
    auto& map = page.getMixMapPage();
    ASSERT_TRUE (dispatchUntil ([&] { return map.isVisible(); }));
    auto& view = map.view;
    // No route over the wheel, so each text is measured on the page alone.
    view.setSnapshot ({});

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        rig.setTheme (dark);
        const auto image = paintedImage (view);
        const auto w = view.wheel();

        for (int k = 0; k < 12; ++k)
        {
            const auto angle = juce::degreesToRadians ((float) k * 30.0f - 90.0f);
            const auto corner = juce::Point<float> (w.centreX, w.centreY)
                              + juce::Point<float> (std::cos (angle), std::sin (angle)) * (w.outerRadius + 22.0f) - juce::Point<float> (18.0f, 9.0f);
            EXPECT_GE (textContrast (image, juce::Rectangle<float> (corner.x, corner.y, 36.0f, 18.0f).toNearestInt()), 4.5)
                << "the key name at " << k << " o'clock of the fifths";
        }

        EXPECT_GE (textContrast (image, juce::Rectangle<float> (w.centreX - 34.0f, w.centreY - 13.0f, 68.0f, 12.0f).toNearestInt()), 4.5)
            << "MODE";
        EXPECT_GE (textContrast (image, juce::Rectangle<float> (w.centreX - 38.0f, w.centreY + 1.0f, 76.0f, 12.0f).toNearestInt()), 4.5)
            << "IN -> OUT";
    }
}
