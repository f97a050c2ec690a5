#include "agent/server/SolvaranLibraryAgent.h"
#include "support/TestSupport.h"
#include "ui/keyguide/SolvaranKeyLinkComponent.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/window/EditorTestRig.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// Library tracks into the Mix from the window: the LIBRARY page's Add to Mix button and row menu,
// the key guide's Add and Replace, and the Mix table's key links. The outer test runs the
// EditorAddToMixOnDisplay tests in a child of this program on a private display.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_ADD_TO_MIX_DISPLAY";
    constexpr int mixKeyColumn = 4;
    constexpr int mixBpmColumn = 5;
    using LibraryColumn = SolvaranLibraryPageLogic::Column;

    /** What a table paints in one cell (without its row's background). */
    juce::Image paintedCell (juce::TableListBox& table, int row, int column)
    {
        const auto width = table.getHeader().getColumnWidth (column);
        juce::Image image (juce::Image::ARGB, width, table.getRowHeight(), true);
        juce::Graphics g (image);
        table.getModel()->paintCell (g, row, column, width, table.getRowHeight(), false);
        return image;
    }

    const juce::String lockNote ("\nAdded tracks are locked so generation keeps them. Use the Mix track menu to unlock them and allow replacement.");

    /** The plug-in window over an application serving eight tracks at 128 BPM whose files lie in
        a folder of the test's own: the first six in C ionian, the last two not analysed (no key). */
    struct AddRig
    {
        /** `adjust` changes the served tracks before the application serves them. */
        explicit AddRig (const std::function<void (std::vector<SolvaranLibrary::Track>&)>& adjust = {})
        {
            tracks = *plannerTestLibrary (8);

            // The files exist, so the application reports the tracks available, and serves them
            // by their ids.
            for (auto& track : tracks)
            {
                track.path = music.file (track.fileName).getFullPathName();
                track.portableId = "served-" + track.fileName;
                writeWavTrack (juce::File (track.path), 1000);
            }

            for (auto index : { 6, 7 })
            {
                tracks[(size_t) index].key.clear();
                tracks[(size_t) index].startKey.clear();
                tracks[(size_t) index].endKey.clear();
            }

            if (adjust != nullptr)
                adjust (tracks);

            source->setListing (listingOf (tracks));
            SolvaranLibraryAgent::Options options;
            options.port = rig.port;
            options.source = source;
            agent = std::make_unique<SolvaranLibraryAgent> (std::move (options));
            editor = rig.open();
        }

        ~AddRig()
        {
            editor.reset();
            agent.reset();
        }

        bool listed()
        {
            return dispatchUntilWindow ([this]
            {
                return editor->isLibraryShown() && library().logic().getNumRows() == (int) tracks.size()
                    && mix().getLogic().isLibraryListingReady();
            });
        }

        SolvaranLibraryPage& library() { return editor->getLibraryPage(); }
        SolvaranMixComponent& mix()     { return editor->getMixPage(); }
        const SolvaranMixDocument& document() { return rig.processor->mixSession.document(); }

        /** Selects the Library rows of these tracks (by index into `tracks`), nothing else. */
        void selectTracks (std::initializer_list<int> indices)
        {
            auto& table = library().table();
            table.deselectAllRows();

            for (auto index : indices)
                table.selectRow (library().logic().findRowByReference (tracks[(size_t) index].path), false, false);
        }

        juce::StringArray slotPaths()
        {
            juce::StringArray paths;

            for (const auto& s : document().slots)
                paths.add (s.path);

            return paths;
        }

        juce::String path (int index) const { return tracks[(size_t) index].path; }

        /** Presses and releases (`clicks` times) at a point of a component inside the window,
            through its peer. */
        void click (juce::Component& target, juce::Point<int> point, int clicks = 1)
        {
            auto* peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = editor->getLocalPoint (&target, point).toFloat();
            const auto time = juce::Time::getMillisecondCounter();
            const auto sourceType = juce::MouseInputSource::InputSourceType::mouse;

            for (int i = 0; i < clicks; ++i)
            {
                peer->handleMouseEvent (sourceType, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time + (juce::uint32) (20 * i));
                peer->handleMouseEvent (sourceType, at, juce::ModifierKeys(), 0.0f, 0.0f, time + (juce::uint32) (20 * i + 10));
            }
        }

        PlugInRig rig;
        TempFolder music;
        std::vector<SolvaranLibrary::Track> tracks;
        std::shared_ptr<GeneratedSource> source = std::make_shared<GeneratedSource>();
        std::unique_ptr<SolvaranLibraryAgent> agent;
        std::unique_ptr<Editor> editor;
    };
}

TEST (EditorAddToMix, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "EditorAddToMixOnDisplay.*", 8);
}

TEST (EditorAddToMixOnDisplay, TheButtonFollowsBothSelectionsAndAddsAsOneRevision)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    AddRig rig;
    auto& editor = rig.editor;
    auto& button = editor->addToMixButton;
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();

    // Placed left of Show in Folder on the LIBRARY tab only.
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getWidth(), 128);
    EXPECT_EQ (button.getRight() + 8, editor->showInFolderButton.getX());
    EXPECT_EQ (button.getY(), editor->showInFolderButton.getY());
    // The plug-in's library is the application's: no Rescan or Remove.
    EXPECT_FALSE (editor->rescanButton.isVisible() || editor->removeButton.isVisible());

    // Nothing selected: appending texts, nothing to add.
    EXPECT_FALSE (button.isEnabled());
    EXPECT_EQ (button.getButtonText(), "Add to Tracklist");
    EXPECT_EQ (button.getTooltip(), "Add selected ready tracks to the end of the tracklist" + lockNote);

    rig.selectTracks ({ 0, 1 });
    ASSERT_TRUE (button.isEnabled());
    button.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::mixPage; }));
    EXPECT_EQ (rig.slotPaths(), juce::StringArray (rig.path (0), rig.path (1)));
    EXPECT_TRUE (rig.document().slots[0].locked && rig.document().slots[1].locked);
    EXPECT_EQ (rig.mix().getLogic().undoTooltip(), "Undo Add Tracks to Tracklist (Ctrl/Cmd+Z)");
    EXPECT_EQ (editor->getStatusText(), "Added 2 locked tracks to the tracklist");
    EXPECT_FALSE (button.isVisible());
    // The Mix page's line under its table tells the row the add selected, not the one before,
    // and that row's actions are open.
    EXPECT_EQ (rig.mix().table.getSelectedRows().size(), 1);
    EXPECT_TRUE (rig.mix().statusLabel.getTooltip().startsWith ("Track 2 | ")) << rig.mix().statusLabel.getTooltip();
    EXPECT_TRUE (rig.mix().trackActions.isEnabled());

    // One selected Mix track: the button inserts after it.
    rig.mix().table.selectRow (0, false, true);
    editor->setActiveTab (Editor::libraryPage);
    EXPECT_EQ (button.getButtonText(), "Add After");
    EXPECT_EQ (button.getTooltip(), "Insert selected ready tracks after the selected track" + lockNote);
    rig.selectTracks ({ 2 });
    button.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::mixPage; }));
    EXPECT_EQ (rig.slotPaths(), juce::StringArray (rig.path (0), rig.path (2), rig.path (1)));
    EXPECT_EQ (rig.mix().getLogic().undoTooltip(), "Undo Add Track to Tracklist (Ctrl/Cmd+Z)");
    EXPECT_EQ (editor->getStatusText(), "Inserted 1 locked track after track 1");
    EXPECT_EQ (rig.mix().table.getSelectedRow(), 1);
    EXPECT_TRUE (rig.mix().statusLabel.getTooltip().startsWith ("Track 2 | ")) << rig.mix().statusLabel.getTooltip();

    // An unanalysed track in the selection disables the button; the menu's command still adds
    // the analysed one. Only unanalysed tracks: refused, the Mix unchanged.
    rig.mix().table.deselectAllRows();
    editor->setActiveTab (Editor::libraryPage);
    rig.selectTracks ({ 3, 6 });
    EXPECT_FALSE (button.isEnabled());
    ASSERT_TRUE (editor->addSelectedToMix (0));
    EXPECT_EQ (rig.slotPaths(), juce::StringArray (rig.path (0), rig.path (2), rig.path (1), rig.path (3)));

    editor->setActiveTab (Editor::libraryPage);
    rig.selectTracks ({ 6, 7 });
    EXPECT_FALSE (editor->addSelectedToMix (0));
    EXPECT_EQ (editor->getStatusText(), "Only analyzed tracks with a detected key can be added to a mix");
    EXPECT_EQ (editor->getActiveTab(), Editor::libraryPage);
    EXPECT_EQ (rig.document().slots.size(), 4u);
}

TEST (EditorAddToMixOnDisplay, TheRowMenuInsertsOrReplacesWithTheMixPagesTexts)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    AddRig rig;
    auto& editor = rig.editor;
    auto& menus = editor->getLibraryMenus();
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();

    const auto items = [&menus]
    {
        std::map<int, std::pair<juce::String, bool>> found;
        const auto menu = menus.buildTrackMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 1 || it.getItem().itemID == 2)
                found[it.getItem().itemID] = { it.getItem().text, it.getItem().isEnabled };

        return found;
    };

    // No Mix track selected: append, no replace entry; two rows read in the plural.
    rig.selectTracks ({ 0 });
    auto entries = items();
    EXPECT_EQ (entries[1].first, "Add to End of Tracklist and Lock");
    EXPECT_TRUE (entries[1].second);
    EXPECT_EQ (entries.count (2), 0u);
    rig.selectTracks ({ 0, 1 });
    EXPECT_EQ (items()[1].first, "Add Selected Tracks to End of Tracklist and Lock");

    rig.selectTracks ({ 0, 1 });
    menus.performTrackMenuItem (1);
    ASSERT_EQ (rig.document().slots.size(), 2u);

    // With a Mix track selected and one Library row: insert after it, or replace it.
    rig.mix().table.selectRow (1, false, true);
    editor->setActiveTab (Editor::libraryPage);
    rig.selectTracks ({ 4 });
    entries = items();
    EXPECT_EQ (entries[1].first, "Insert After Selected Track and Lock");
    ASSERT_EQ (entries.count (2), 1u);
    EXPECT_EQ (entries[2].first, "Replace Selected Track and Lock");
    EXPECT_TRUE (entries[2].second);

    menus.performTrackMenuItem (2);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::mixPage; }));
    EXPECT_EQ (rig.slotPaths(), juce::StringArray (rig.path (0), rig.path (4)));
    EXPECT_EQ (rig.mix().getLogic().undoTooltip(), "Undo Replace Tracklist Track (Ctrl/Cmd+Z)");

    // An unanalysed row disables both entries.
    editor->setActiveTab (Editor::libraryPage);
    rig.selectTracks ({ 7 });
    entries = items();
    EXPECT_FALSE (entries[1].second);
    EXPECT_FALSE (entries[2].second);
}

TEST (EditorAddToMixOnDisplay, TheKeyGuidesButtonsPlaceItsSelectedTrack)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    AddRig rig;
    auto& editor = rig.editor;
    auto& guide = editor->getKeyGuide();
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();

    // C ionian (root 3 from A) lists the six analysed tracks; nothing is selected in the list yet.
    editor->showKeyGuide (3, 0, true);
    ASSERT_EQ (guide.getRows().size(), 6u);
    EXPECT_FALSE (guide.addButton.isEnabled());
    EXPECT_FALSE (guide.replaceButton.isEnabled());
    EXPECT_EQ (guide.addButton.getButtonText(), "Add to Tracklist");

    // Choosing a track in the guide selects it in the Library too; Add appends it and shows MIX.
    guide.getTrackList().selectRow (2);
    const auto chosen = guide.getTracks()[(size_t) guide.getRows()[2]].reference;
    const auto* selected = rig.library().logic().trackAt (rig.library().table().getSelectedRow());
    ASSERT_NE (selected, nullptr);
    EXPECT_EQ (selected->path, chosen);
    ASSERT_TRUE (guide.addButton.isEnabled());
    EXPECT_FALSE (guide.replaceButton.isEnabled());
    guide.addButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::mixPage; }));
    EXPECT_EQ (rig.slotPaths(), juce::StringArray (chosen));
    EXPECT_EQ (rig.mix().getLogic().undoTooltip(), "Undo Add Track to Tracklist (Ctrl/Cmd+Z)");

    // With that Mix track selected the guide offers to insert after it or to replace it.
    rig.mix().table.selectRow (0, false, true);
    editor->showKeyGuide (3, 0, true);
    EXPECT_EQ (guide.addButton.getButtonText(), "Add After");
    EXPECT_EQ (guide.replaceButton.getTooltip(), "Replace the selected track with the selected Library track\nThe replacement is "
                                                 "locked so generation keeps it. Use the Mix track menu to unlock it and allow replacement.");
    guide.getTrackList().selectRow (4);
    const auto replacement = guide.getTracks()[(size_t) guide.getRows()[4]].reference;
    ASSERT_TRUE (guide.replaceButton.isEnabled());
    guide.replaceButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::mixPage; }));
    EXPECT_EQ (rig.slotPaths(), juce::StringArray (replacement));
    EXPECT_EQ (rig.mix().getLogic().undoTooltip(), "Undo Replace Tracklist Track (Ctrl/Cmd+Z)");

    // A double-click on a row previews its track through the window's playback, as a Mix preview
    // of no row: it marks no Library row and plays no further Library rows after it.
    rig.rig.processor->getTrackPlayer().prepareToPlay (512, 2, 44100.0);
    editor->showKeyGuide (3, 0, true);
    auto& list = guide.getTrackList();
    const auto previewed = guide.getTracks()[(size_t) guide.getRows()[1]].path;
    rig.click (list, list.getRowPosition (1, true).getCentre(), 2);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isTrackPlaying (juce::File (previewed)); })) << editor->getStatusText();
    EXPECT_EQ (editor->getPlayback().getPlaySource(), SolvaranPlaybackController::Source::mix);
    EXPECT_EQ (editor->getPlayback().getPlayRow(), -1);
    EXPECT_FALSE (editor->getPlayback().isPlayingThrough());
}

TEST (EditorAddToMixOnDisplay, AKeyInTheMixTableOpensTheKeyGuideThere)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    AddRig rig;
    auto& editor = rig.editor;
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();

    rig.selectTracks ({ 0 });
    ASSERT_TRUE (editor->addSelectedToMix (0));
    auto& table = rig.mix().table;
    table.deselectAllRows();

    SolvaranKeyLinkComponent* link = nullptr;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        link = dynamic_cast<SolvaranKeyLinkComponent*> (table.getCellComponent (mixKeyColumn, 0));
        return link != nullptr && link->isShowing() && ! link->getLinkAreas().empty();
    }));
    EXPECT_EQ (link->getTooltip(), "Open the Key Guide for this key");

    // The press selects the row; the release on the key name opens the guide at C ionian, with
    // the way back to the MIX page.
    rig.click (*link, link->getLinkAreas()[0].bounds.getCentre().toInt());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::keyGuidePage; }));
    EXPECT_EQ (editor->getKeyGuide().getSelection().selectedKey(), (Kv7Key { 3, 0 }));
    EXPECT_EQ (editor->getKeyGuide().titleLabel.getText(), "MIX  /  KEY GUIDE");
    EXPECT_TRUE (table.isRowSelected (0));

    // The Find Next Gem row has no key link.
    EXPECT_EQ (dynamic_cast<SolvaranKeyLinkComponent*> (table.getCellComponent (mixKeyColumn, 1)), nullptr);
}

TEST (EditorAddToMixOnDisplay, TheKeyGuideShowsItsFailuresInTheStatusLine)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    // The sixth track comes from a shared collection: metadata for planning, no audio here.
    AddRig rig ([] (std::vector<SolvaranLibrary::Track>& tracks)
    {
        tracks[5].collectionId = "crate-1";
        tracks[5].collectionName = "Friend's Crate";
        tracks[5].collectionTrackId = "t5";
    });
    auto& editor = rig.editor;
    auto& guide = editor->getKeyGuide();
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();

    editor->showKeyGuide (3, 0, true);
    int sharedRow = -1;

    for (int row = 0; row < (int) guide.getRows().size(); ++row)
        if (guide.getTracks()[(size_t) guide.getRows()[(size_t) row]].metadataOnly)
            sharedRow = row;

    ASSERT_GE (sharedRow, 0);
    auto& list = guide.getTrackList();
    list.scrollToEnsureRowIsOnscreen (sharedRow);
    rig.click (list, list.getRowPosition (sharedRow, true).getCentre(), 2);

    const juce::String message ("This shared track has metadata for planning, but no local audio file");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == message; }));
    EXPECT_TRUE (editor->statusLabel.isShowing()) << "the message is shown on the page the user is on";
    EXPECT_LE (guide.getBottom(), editor->statusLabel.getY()) << "the status row lies below the guide";
    EXPECT_EQ (editor->getActiveTab(), Editor::keyGuidePage);
}

TEST (EditorAddToMixOnDisplay, TheKeyGuidesChordKeepsSoundingWhenTheChordLevelChanges)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    AddRig rig;
    auto& editor = rig.editor;
    auto& guide = editor->getKeyGuide();
    auto& chord = rig.rig.processor->getChordPreview();
    auto* level = rig.rig.processor->getFloatParameter (PluginParamSlots::chordGain);
    ASSERT_NE (level, nullptr);
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();
    editor->showKeyGuide (3, 0, true);

    SolvaranKeyCharacterComponent::EntryCard* card = nullptr;

    for (int i = 0; i < SolvaranKeyGuide::numCards; ++i)
        if (guide.getCard (i).isVisible() && guide.getCard (i).getKey().root == 3 && guide.getCard (i).getKey().mode == 0)
            card = &guide.getCard (i);

    ASSERT_NE (card, nullptr);
    guide.cardViewport.setViewPosition (0, card->getY());
    rig.click (card->chordButton, card->chordButton.getLocalBounds().getCentre());
    ASSERT_TRUE (card->isVoicingActive());
    ASSERT_TRUE (chord.gate.load());
    const auto word = chord.chordWord.load();

    // The host (or the Rev Azodev's slider) changes the chord level: the guide's chord goes on.
    level->setValueNotifyingHost (level->convertTo0to1 (-9.0f));
    dispatchWindowTicks (2);
    EXPECT_TRUE (chord.gate.load()) << "the level change silenced the guide's chord";
    EXPECT_EQ (chord.chordWord.load(), word);
    EXPECT_TRUE (card->isVoicingActive());

    // Its button still stops it at the first click.
    rig.click (card->chordButton, card->chordButton.getLocalBounds().getCentre());
    EXPECT_FALSE (card->isVoicingActive());
    EXPECT_FALSE (chord.gate.load());
}

TEST (EditorAddToMixOnDisplay, AHalfBpmShowsTheWholeBpmThePlannerUses)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    // The planner counts 132.5 BPM as 133; beside it a track at 133.0 and one at 132.0.
    AddRig rig ([] (std::vector<SolvaranLibrary::Track>& tracks)
    {
        tracks[0].bpm = 132.5;
        tracks[1].bpm = 133.0;
        tracks[2].bpm = 132.0;
    });
    auto& editor = rig.editor;
    auto& library = rig.library();
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();

    const auto libraryRow = [&] (int index) { return library.logic().findRowByReference (rig.path (index)); };
    const auto libraryBpmCell = [&] (int index) { return paintedCell (library.table(), libraryRow (index), LibraryColumn::bpm); };

    // The Library row reads as the 133.0 track's, not as the 132.0 track's, and so does its tooltip.
    EXPECT_TRUE (samePixels (libraryBpmCell (0), libraryBpmCell (1)));
    EXPECT_FALSE (samePixels (libraryBpmCell (0), libraryBpmCell (2)));
    EXPECT_TRUE (library.table().getModel()->getCellTooltip (libraryRow (0), LibraryColumn::bpm).contains ("\nAssumed BPM: 133\n"));

    // A Mix opened by the 133.0 track is at 133 BPM: the 132.5 track joins it as native and its
    // row and tooltip say 133, like the first row's.
    rig.selectTracks ({ 1 });
    ASSERT_TRUE (editor->addSelectedToMix (0));
    editor->setActiveTab (Editor::libraryPage);
    rig.selectTracks ({ 0 });
    rig.mix().table.deselectAllRows();
    ASSERT_TRUE (editor->addSelectedToMix (0));
    ASSERT_EQ (rig.slotPaths(), juce::StringArray (rig.path (1), rig.path (0)));

    auto& mixTable = rig.mix().table;
    mixTable.deselectAllRows();
    EXPECT_EQ (rig.mix().getLogic().getEffectiveMixBpm(), std::optional<double> (133.0));
    const auto bpmCell = rig.mix().getLogic().bpmCellTexts (1);
    EXPECT_EQ (bpmCell.first, "133") << bpmCell.second;
    const auto tooltip = mixTable.getModel()->getCellTooltip (1, mixBpmColumn);
    EXPECT_TRUE (tooltip.contains ("\nAssumed BPM: 133\n")) << tooltip;
}

TEST (EditorAddToMixOnDisplay, AKeyIsSpelledAlikeOnTheLibraryAndMixPages)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAddToMix.ChecksPassOnAPrivateDisplay";

    AddRig rig ([] (std::vector<SolvaranLibrary::Track>& tracks)
    {
        tracks[0].key = tracks[0].startKey = "Gb lydian";
        tracks[0].endKey = "Bb lydian";
    });
    auto& editor = rig.editor;
    auto& library = rig.library();
    ASSERT_TRUE (rig.listed()) << editor->getStatusText();

    const auto spelled = "Key: Gb Lydian " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " Bb Lydian";
    const auto row = library.logic().findRowByReference (rig.path (0));
    const auto libraryTooltip = library.table().getModel()->getCellTooltip (row, LibraryColumn::key);
    EXPECT_TRUE (libraryTooltip.contains (spelled + "\n") || libraryTooltip.contains (spelled + " (")) << libraryTooltip;

    rig.selectTracks ({ 0 });
    ASSERT_TRUE (editor->addSelectedToMix (0));
    const auto mixTooltip = rig.mix().table.getModel()->getCellTooltip (0, mixKeyColumn);
    EXPECT_TRUE (mixTooltip.contains ("\n" + spelled + "\n")) << mixTooltip;
}
