/*
 * Runs the real Gems page in a window against a saved-Gem database in a temporary folder. A page
 * action, be it a click, a button or a menu item, reaches DatabaseHost through the Page::Host
 * callbacks; the host writes to the database or the Mix and, after a database change, reloads the
 * page from the stored list. The tests compare both ends, the stored data and what the page shows.
 * Clicks, buttons and alerts work through the message loop, so their effects are awaited with
 * dispatchUntil before the next step.
 */
#include "common/gui/ThemeRig.h"
#include "library/stores/SolvaranSavedGems.h"
#include "model/mix/SolvaranMixDocument.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/TestSupport.h"
#include "ui/gems/SolvaranGemComponent.h"
#include "ui/shared/SolvaranRatingGeometry.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Page = SolvaranGemComponent;
using Gem = SolvaranLibrary::SavedGem;

// The page needs a display for its table, menus and alerts: the outer test starts a private one
// and runs the GemsOnDisplay tests again in a child of this program started on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_GEMS_DISPLAY";

    bool onPrivateDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    // Looks at the front modal component alone. The cast gives null when nothing is modal and also
    // when the modal component is not an alert, so tests can wait on it for opening and for
    // closing.
    juce::AlertWindow* currentAlert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    /** The window's part: changes go to a real saved-Gem database, and the page is reloaded from
        it afterwards as the window's next library refresh does; placements go into a Mix document. */
    struct DatabaseHost : Page::Host
    {
        // The files hold plain text, not audio: they need to exist, because isTrackAvailable asks
        // the disk. The page is made in the body, once the settings and theme members exist, and
        // it starts without a reload.
        DatabaseHost()
        {
            for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
                music.file (name).replaceWithText ("audio");

            page = std::make_unique<Page> (*this, settings);
            window.addAndMakeVisible (*page);
            window.setBounds (0, 0, 1132, 560);
            page->setBounds (window.getLocalBounds());
            // Puts the window on the desktop and so gives it the peer that click() sends its
            // events to.
            window.addToDesktop (0);
            window.setVisible (true);
        }

        ~DatabaseHost() override
        {
            window.removeFromDesktop();
            page.reset();
        }

        juce::String path (const char* name) { return music.file (name).getFullPathName(); }

        // Writes to the database without telling the page, which shows the Gem after the next
        // reload(). The assertion returns from this helper alone, so a failed save is reported but
        // the test goes on.
        void store (const char* source, const char* destination, int rank)
        {
            Gem gem;
            gem.sourcePath = path (source);
            gem.destinationPath = path (destination);
            gem.sourceFileName = source;
            gem.destinationFileName = destination;
            gem.transitionSummary = "Perfect fifth";
            gem.rank = rank;
            ASSERT_TRUE (SolvaranLibrary::saveGem (database, gem).succeeded());
        }

        void reload()
        {
            auto listing = SolvaranLibrary::listSavedGems (database);
            page->loadSavedGems (std::move (listing.gems), listing.error);
        }

        /** The stored rank of the pair, or -1 when it is not stored. */
        int storedRank (const char* source, const char* destination)
        {
            // The loop refers to a member of the returned temporary, which keeps the whole listing
            // alive until the loop ends. Source and destination must both match, as pairs are
            // directed.
            for (const auto& gem : SolvaranLibrary::listSavedGems (database).gems)
                if (gem.sourcePath == path (source) && gem.destinationPath == path (destination))
                    return gem.rank;

            return -1;
        }

        int storedCount() { return (int) SolvaranLibrary::listSavedGems (database).gems.size(); }

        /** A press and release at a point of the component, through the window's peer. */
        void click (juce::Component& target, juce::Point<int> point, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
        {
            // The point is converted to window coordinates, because the peer belongs to the window
            // and not to the child component. The second event has no button set, which makes it
            // the release.
            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = window.getLocalPoint (&target, point).toFloat();
            const auto time = juce::Time::getMillisecondCounter();
            const auto source = juce::MouseInputSource::InputSourceType::mouse;
            peer->handleMouseEvent (source, at, button, 0.0f, 0.0f, time);
            peer->handleMouseEvent (source, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
        }

        /** The centre of a cell, in the table's coordinates. */
        juce::Point<int> cellCentre (int row, int column, float xInColumn = -1.0f)
        {
            // The row position is asked for relative to the table itself, so header and scrolling
            // are included. The column is given by id but looked up by its index among the visible
            // columns. A negative xInColumn picks the centre; otherwise it is an offset from the
            // column's left edge, cut to whole pixels.
            auto& table = page->table;
            const auto rowArea = table.getRowPosition (row, true);
            const auto columnArea = table.getHeader().getColumnPosition (table.getHeader().getIndexOfColumnId (column, true));
            const auto x = xInColumn < 0.0f ? columnArea.getCentreX() : columnArea.getX() + (int) xInColumn;
            return { x, rowArea.getCentreY() };
        }

        // Host
        PluginLookAndFeelManager& getLookAndFeelManager() override { return theme.manager; }
        void showStatusMessage (const juce::String& text) override { messages.add (text); }
        // The row is recorded with the name, as in b.wav@1, since one file can appear in several
        // rows.
        void playGemTrack (const juce::File& track, int row) override { played.add (track.getFileName() + "@" + juce::String (row)); }
        bool isTrackPlaying (const juce::File&) override { return false; }
        // The absolute-path test comes first because juce::File asserts on a relative path in
        // debug builds.
        bool isTrackAvailable (const juce::String& trackPath) override { return juce::File::isAbsolutePath (trackPath) && juce::File (trackPath).existsAsFile(); }
        juce::var getTrackDragDescription (const juce::StringArray& paths) override { return paths.joinIntoString ("\n"); }
        bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&) override { return false; }
        void showTrackInLibrary (const juce::String& trackPath) override { shownInLibrary.add (trackPath); }
        bool canManageLibrary() override { return true; }
        void renameTrackFile (const juce::File&) override {}
        bool hasSelectedMixTrack() override { return selectedMixTrack >= 0; }

        void placeGemPair (const Gem& gem, int placement) override
        {
            // Placement 0 appends, 1 inserts after the selected track and 2 replaces the list.
            // With the Mix a, b and track 0 selected, placement 1 gives gap 1, so the pair lands
            // in slots 1 and 2. Each outcome is kept, which lets a test wait for a given number of
            // placements.
            const auto gap = placement == 0 ? (int) mix.slots.size() : placement == 1 ? selectedMixTrack + 1 : 0;
            placements.push_back (SolvaranMixDocument::placeGemPair (mix, gem.sourcePath, gem.destinationPath, gap, placement == 2));
        }

        // The page gets the new rank through the reload, so what it shows comes from the database.
        // gem is not read after the reload, which replaces the page's list.
        void setGemRank (const Gem& gem, int rank) override
        {
            EXPECT_TRUE (SolvaranLibrary::setGemRank (database, gem.sourcePath, gem.destinationPath, rank).succeeded());
            reload();
        }

        void removeSavedGem (const Gem& gem) override
        {
            EXPECT_TRUE (SolvaranLibrary::deleteGem (database, gem.sourcePath, gem.destinationPath).succeeded());
            reload();
        }

        void clearSavedGems() override
        {
            EXPECT_TRUE (SolvaranLibrary::clearGems (database).succeeded());
            reload();
        }

        // Members are built in this order and destroyed in reverse: folder must precede database,
        // whose initialiser uses it, and window outlives page, which is its child.
        TempFolder folder, music;
        juce::File database = folder.file ("solvaran-dj.sqlite");
        ThemeRig theme;
        SolvaranGlobals settings { false };
        SolvaranMixDocument mix;
        int selectedMixTrack = -1;
        std::vector<SolvaranMixDocument::GemPlacement> placements;
        juce::StringArray messages, played, shownInLibrary;
        juce::Component window;
        std::unique_ptr<Page> page;
    };

    // An asterisk after the name marks a locked slot, so one comparison covers both order and
    // locks.
    juce::StringArray mixPaths (const SolvaranMixDocument& mix)
    {
        juce::StringArray paths;

        for (const auto& slot : mix.slots)
            paths.add (juce::File (slot.path).getFileName() + (slot.locked ? "*" : ""));

        return paths;
    }
}

TEST (GemsWindow, ChecksPassOnAPrivateDisplay)
{
    if (onPrivateDisplay())
        GTEST_SKIP();

    // The filter must match the suite name used below, and 5 equals the number of tests in that
    // suite, so a new test there changes it.
    runTestsOnPrivateDisplay (onDisplayVariable, "GemsOnDisplay.*", 5);
}

TEST (GemsOnDisplay, ListsTheStoredGemsAndKeepsTheSelectionAcrossReloads)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemsWindow.ChecksPassOnAPrivateDisplay";

    DatabaseHost host;
    auto& page = *host.page;
    EXPECT_TRUE (page.emptyLabel.isVisible());
    EXPECT_EQ (page.summaryLabel.getText(), "0 gems from 0 sources");
    EXPECT_TRUE (page.clearButton.isVisible());
    EXPECT_FALSE (page.clearButton.isEnabled());
    EXPECT_FALSE (page.removeButton.isEnabled());

    host.store ("a.wav", "b.wav", 0);
    host.store ("a.wav", "c.wav", 4);
    host.store ("b.wav", "d.wav", 0);
    host.reload();

    // The rows are now 0 heading a, 1 c (rank 4), 2 b (unrated), 3 heading b, 4 d.
    EXPECT_FALSE (page.emptyLabel.isVisible());
    EXPECT_EQ (page.summaryLabel.getText(), "3 gems from 2 sources");
    EXPECT_EQ (page.table.getNumRows(), 5);
    EXPECT_EQ (page.getLogic().trackPath (1), host.path ("c.wav")) << "rated Gems of a source come first";
    EXPECT_TRUE (page.clearButton.isEnabled());

    // The window's selectGem: the pair is selected, REMOVE GEM follows the row kind.
    EXPECT_TRUE (page.selectGem (host.path ("a.wav"), host.path ("b.wav")));
    EXPECT_EQ (page.table.getSelectedRow(), 2);
    EXPECT_TRUE (page.removeButton.isEnabled());
    EXPECT_FALSE (page.selectGem (host.path ("b.wav"), host.path ("a.wav")));
    EXPECT_EQ (page.table.getSelectedRow(), 2) << "an unknown pair leaves the selection";

    // Another Gem is saved elsewhere: the reload keeps the pair selected at its new row.
    host.store ("a.wav", "d.wav", 5);
    host.reload();
    // d with rank 5 and c with rank 4 now come before b, so the pair moves from row 2 to row 3.
    // Keeping the row number instead of the pair would leave c selected.
    EXPECT_EQ (page.table.getSelectedRow(), 3);
    EXPECT_EQ (page.getLogic().trackPath (3), host.path ("b.wav"));

    // A heading row disables REMOVE GEM; Delete there does nothing.
    page.table.selectRow (0);
    EXPECT_FALSE (page.removeButton.isEnabled());
    page.deleteKeyPressed (0);
    EXPECT_EQ (host.storedCount(), 4);

    // A list that fails to load empties the page and says why.
    page.loadSavedGems ({}, "disk I/O error");
    EXPECT_EQ (page.table.getNumRows(), 0);
    EXPECT_EQ (page.table.getSelectedRow(), -1);
    EXPECT_TRUE (page.emptyLabel.isVisible());
    EXPECT_EQ (host.messages.strings.getLast(), "Could not load saved gems: disk I/O error");
}

TEST (GemsOnDisplay, ClickingStarsRatesAndClearsInTheDatabase)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemsWindow.ChecksPassOnAPrivateDisplay";

    DatabaseHost host;
    host.store ("a.wav", "b.wav", 0);
    host.reload();
    auto& page = *host.page;
    const auto width = page.table.getHeader().getColumnWidth (Page::ratingColumn);
    // Star positions follow the live column width. The stars are 21 apart, so the third is at
    // first + 42 and the fifth at first + 84.
    const auto first = RatingStarGeometry::firstCentre ((float) width);

    // Third star, through the window's peer.
    host.click (page.table, host.cellCentre (1, Page::ratingColumn, first + 42.0f));
    // The wait matters: whether the next click sets or clears depends on the rank the page holds
    // by then.
    ASSERT_TRUE (dispatchUntil ([&] { return host.storedRank ("a.wav", "b.wav") == 3; }));
    EXPECT_EQ (page.getLogic().gemForRow (1)->rank, 3);

    // The same star again clears it; the fifth sets five.
    host.click (page.table, host.cellCentre (1, Page::ratingColumn, first + 42.0f));
    ASSERT_TRUE (dispatchUntil ([&] { return host.storedRank ("a.wav", "b.wav") == 0; }));
    host.click (page.table, host.cellCentre (1, Page::ratingColumn, first + 84.0f));
    ASSERT_TRUE (dispatchUntil ([&] { return host.storedRank ("a.wav", "b.wav") == 5; }));

    // Heading rows and other columns rate nothing; the row menu's rating items do.
    host.click (page.table, host.cellCentre (0, Page::ratingColumn, first));
    host.click (page.table, host.cellCentre (1, Page::relationshipColumn));
    // No change is expected, so there is no condition to wait for; the queue is emptied before the
    // rank is checked.
    dispatchPendingMessages();
    EXPECT_EQ (host.storedRank ("a.wav", "b.wav"), 5);
    // Rating items are 100 plus the rank, so 102 stores 2 and 100 clears. They act at once,
    // without the message loop.
    page.runMenuItem (1, 102);
    EXPECT_EQ (host.storedRank ("a.wav", "b.wav"), 2);
    page.runMenuItem (1, 100);
    EXPECT_EQ (host.storedRank ("a.wav", "b.wav"), 0);
}

TEST (GemsOnDisplay, RemovesOneGemOrClearsAllAfterConfirmation)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemsWindow.ChecksPassOnAPrivateDisplay";

    DatabaseHost host;
    host.store ("a.wav", "b.wav", 0);
    host.store ("a.wav", "c.wav", 0);
    host.store ("b.wav", "c.wav", 0);
    host.reload();
    auto& page = *host.page;

    ASSERT_TRUE (page.selectGem (host.path ("a.wav"), host.path ("c.wav")));
    page.removeButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return host.storedCount() == 2; }));
    EXPECT_EQ (host.storedRank ("a.wav", "c.wav"), -1);
    // The rows are now 0 heading a, 1 b, 2 heading b, 3 c, so the menu call on row 3 below hits
    // the pair b to c.
    EXPECT_EQ (page.summaryLabel.getText(), "2 gems from 2 sources");
    EXPECT_EQ (page.table.getSelectedRow(), -1) << "the removed pair is not selected again";

    // The row menu's remove item.
    page.runMenuItem (3, 7);
    EXPECT_EQ (host.storedRank ("b.wav", "c.wav"), -1);

    // CLEAR GEMS... asks first; Cancel keeps everything, Clear Gems removes every Gem.
    host.store ("c.wav", "d.wav", 0);
    host.reload();
    page.clearButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() != nullptr; }));
    EXPECT_EQ (currentAlert()->getName(), "Clear all saved Gems?");
    currentAlert()->exitModalState (0);
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() == nullptr; }));
    // Without this the count could be read before the answer arrives, and the check would pass
    // even if Cancel removed Gems.
    dispatchPendingMessages();   // the alert's answer is delivered after it closes
    EXPECT_EQ (host.storedCount(), 2);

    page.clearButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() != nullptr; }));
    currentAlert()->exitModalState (1);
    ASSERT_TRUE (dispatchUntil ([&] { return host.storedCount() == 0; }));
    EXPECT_TRUE (page.emptyLabel.isVisible());
    EXPECT_FALSE (page.clearButton.isEnabled());
}

TEST (GemsOnDisplay, PlacesThePairIntoTheMixAndPlaysAvailableRows)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemsWindow.ChecksPassOnAPrivateDisplay";

    DatabaseHost host;
    host.store ("a.wav", "b.wav", 0);
    host.store ("c.wav", "d.wav", 0);
    host.reload();
    auto& page = *host.page;

    // The rows are 0 heading a, 1 b, 2 heading c, 3 d.
    page.runMenuItem (1, 1);   // append a -> b
    EXPECT_EQ (mixPaths (host.mix), juce::StringArray ({ "a.wav*", "b.wav*" }));

    host.selectedMixTrack = 0;
    page.runMenuItem (3, 2);   // insert c -> d after track 1
    EXPECT_EQ (mixPaths (host.mix), juce::StringArray ({ "a.wav*", "c.wav*", "d.wav*", "b.wav*" }));

    // Replacing asks first.
    page.runMenuItem (1, 3);
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() != nullptr; }));
    EXPECT_EQ (currentAlert()->getName(), "Replace the Mix tracklist?");
    currentAlert()->exitModalState (1);
    // Two placements came before, so a size of 3 shows that the replacement has run after the
    // alert was answered.
    ASSERT_TRUE (dispatchUntil ([&] { return host.placements.size() == 3; }));
    EXPECT_EQ (mixPaths (host.mix), juce::StringArray ({ "a.wav*", "b.wav*" }));

    // Playing: a missing file neither plays nor is stepped onto.
    host.music.file ("c.wav").deleteFile();
    page.playRow (2);   // c.wav heading row
    EXPECT_TRUE (host.played.isEmpty());
    page.playRow (1);
    EXPECT_EQ (host.played, juce::StringArray ("b.wav@1"));
    EXPECT_EQ (page.table.getSelectedRow(), 1);
    // Row 2 is c.wav, now deleted, so stepping goes from 1 to 3 and from 3 back to 1.
    EXPECT_EQ (page.findAdjacentPlayableRow (host.path ("b.wav"), 1, 1), 3);
    EXPECT_EQ (page.findAdjacentPlayableRow (host.path ("d.wav"), -1, 3), 1);

    // Drag out only a single available row.
    EXPECT_EQ (page.getDragSourceDescription (juce::SparseSet<int> {}).toString(), "");
    juce::SparseSet<int> one;
    // The end of a range is exclusive: 3 to 4 is row 3 alone, while 0 to 2 below covers rows 0 and
    // 1.
    one.addRange ({ 3, 4 });
    EXPECT_EQ (page.getDragSourceDescription (one).toString(), host.path ("d.wav"));
    juce::SparseSet<int> two;
    two.addRange ({ 0, 2 });
    EXPECT_TRUE (page.getDragSourceDescription (two).isVoid());

    // Show in folder with neither the file nor its folder (the other cases open the file manager).
    page.revealSavedTrack (juce::File ("/nonexistent-folder-of-gems/x.wav"));
    EXPECT_EQ (host.messages.strings.getLast(), "The saved track and its former folder are unavailable");
}

TEST (GemsOnDisplay, LaysOutTheBandsAndFillsTheTableWithTheRelationshipColumn)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside GemsWindow.ChecksPassOnAPrivateDisplay";

    DatabaseHost host;
    auto& page = *host.page;
    using R = juce::Rectangle<int>;
    // The numbers follow the size set by DatabaseHost, 1132 by 560. The buttons take the bottom 30
    // pixels from 530 on, and the table runs from 70 to 522, which leaves a gap of 8 above them.
    // The remove button starts at 1020 and the clear button ends at 1012, again 8 apart.
    EXPECT_EQ (page.summaryLabel.getBounds(), R (1132 - 260, 0, 260, 32));
    EXPECT_EQ (page.titleLabel.getBounds(), R (0, 0, 1132 - 260, 32));
    EXPECT_EQ (page.helpLabel.getBounds(), R (0, 34, 1132, 28));
    EXPECT_EQ (page.removeButton.getBounds(), R (1132 - 112, 560 - 30, 112, 30));
    EXPECT_EQ (page.clearButton.getBounds(), R (1132 - 112 - 8 - 112, 560 - 30, 112, 30));
    EXPECT_EQ (page.table.getBounds(), R (0, 70, 1132, 560 - 30 - 8 - 70));
    EXPECT_EQ (page.emptyLabel.getBounds(), page.table.getBounds().withTrimmedTop (34));

    auto& header = page.table.getHeader();
    // The columns fill the rows, leaving room for the vertical scroll bar that many Gems bring.
    EXPECT_EQ (header.getTotalWidth(), page.table.getWidth() - 2 - page.table.getLookAndFeel().getDefaultScrollbarWidth());

    // A narrow page keeps the relationship column at 280 at least.
    page.setSize (500, 400);
    EXPECT_EQ (header.getColumnWidth (Page::relationshipColumn), 280);

    // A layout the user arranged is left alone.
    header.setColumnWidth (Page::relationshipColumn, 300);
    page.table.storeLayoutIfChanged (false);
    // An assertion, because the last check means nothing unless the table has marked its layout as
    // customised.
    ASSERT_TRUE (page.table.customised);
    page.setSize (1132, 560);
    EXPECT_EQ (header.getColumnWidth (Page::relationshipColumn), 300);
}
