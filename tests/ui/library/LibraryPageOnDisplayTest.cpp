#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <zov_common/utilities/PluginJsonText.h>

#include "fixtures/AudioFixtures.h"
#include "fixtures/ModalFixtures.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/ScanTestSupport.h"
#include "model/keys/TrackIdentity.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/LibraryFixtures.h"
#include "ui/keyguide/SolvaranKeyLinkComponent.h"
#include "ui/library/SolvaranFolderSelector.h"
#include "ui/library/SolvaranLibraryPage.h"
#include "ui/shared/SolvaranFallbackTypeface.h"
#include "ui/shared/SolvaranRatingStars.h"
#include "ui/shared/SolvaranTextMeasure.h"
#include "ui/shared/SolvaranTooltipWindow.h"
#include "ui/support/PaintedPixels.h"
#include "ui/support/PopupMenuChoice.h"
#include "ui/window/DisplayPointer.h"
#include "ui/window/WindowManagerView.h"

#include <map>

using namespace solvaran::test;
using Column = SolvaranLibraryPageLogic::Column;

// The page needs a real window for its mouse and keyboard paths: the outer test starts a private
// display and runs the LibraryPageOnDisplay tests again in a child of this program on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_LIBRARY_PAGE_DISPLAY";
    constexpr const char* firstFaceVariable = "SOLVARAN_TEST_LIBRARY_FIRST_FACE_DISPLAY";

    bool onDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    /** The page as the table sees it. */
    juce::TableListBoxModel& model (SolvaranLibraryPage& page) { return *page.table().getModel(); }

    /** The window around the page, as far as the page reaches it: the coordinator lists the
        library database and its results are handed in as the window's timer does. */
    struct PageRig : SolvaranLibraryPageLogic::Host
    {
        explicit PageRig (const std::vector<SolvaranLibrary::Track>& tracks, SolvaranGlobals* sharedSettings = nullptr,
                          std::vector<SolvaranLibrary::Group> groups = {})
            : settings (sharedSettings != nullptr ? *sharedSettings : ownSettings)
        {
            params.resetParams (true, true, true);
            manager.setColourScheme (params, false);

            if (! groups.empty())
            {
                EXPECT_TRUE (SolvaranLibrary::replaceGroups (database, groups).succeeded());
            }

            if (! tracks.empty())
            {
                EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, tracks).succeeded());
            }

            // Ratings are kept apart from the track rows.
            for (const auto& track : tracks)
            {
                if (track.personalRating > 0)
                {
                    EXPECT_TRUE (SolvaranLibrary::setRatings (database, texts ({ track.path }), track.personalRating).succeeded());
                }
            }

            page = std::make_unique<SolvaranLibraryPage> (manager, settings, *this, database.getFullPathName());
            page->setLibraryGroups (groups);
            window.addAndMakeVisible (*page);
            window.setSize (1152, 648);
            page->setBounds (window.getLocalBounds());
            manager.applyLookAndFeel (&window);
            window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window.setVisible (true);
            page->logic().refreshLibraryView (true, true);   // the window's first listing
        }

        ~PageRig() override
        {
            holdListings (false);   // a held listing would keep the coordinator from ending
            window.removeFromDesktop();
            page.reset();
        }

        /** The coordinator's reading of the library: counted as it starts, and held there while
            listings are held. */
        SolvaranLibraryCoordinator::Services countedCatalogReads()
        {
            SolvaranLibraryCoordinator::Services services;
            services.listCatalog = [this] (const SolvaranLibrary::Query& query)
            {
                ++catalogReads;
                std::unique_lock lock (listingGate);

                if (! holdAfterReading)
                {
                    listingReleased.wait (lock, [this] { return ! listingsHeld; });
                    lock.unlock();
                    return SolvaranLibrary::queryCatalog (query);
                }

                lock.unlock();
                auto read = SolvaranLibrary::queryCatalog (query);
                ++catalogReadsDone;
                lock.lock();
                listingReleased.wait (lock, [this] { return ! listingsHeld; });
                return read;
            };
            return services;
        }

        /** Held listings wait once the library has been read rather than before. */
        void holdAfterTheReading()
        {
            const std::scoped_lock lock (listingGate);
            holdAfterReading = true;
        }

        void holdListings (bool hold)
        {
            {
                const std::scoped_lock lock (listingGate);
                listingsHeld = hold;
            }

            listingReleased.notify_all();
        }

        /** Hands the coordinator's results to the page until the condition holds. */
        bool applyResultsUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
        {
            return dispatchUntil ([&]
            {
                for (auto& result : coordinator.takeRefreshResults())
                    page->applyRefreshResult (std::move (result));

                return condition();
            }, timeoutMs);
        }

        const SolvaranMixDocument& activeMix() override { return mix; }

        void postRefresh (const SolvaranLibraryPageLogic::RefreshRequest& request, bool newGeneration,
                          std::optional<SolvaranLibraryPageLogic::AgentSnapshot> snapshot) override
        {
            coordinator.requestRefresh (request, newGeneration, std::move (snapshot));
        }

        bool usesAgent() override { return false; }
        SolvaranLibraryAgentClient::State agentState() override { return {}; }
        bool requestAgentSnapshot (KeyModel, const KeyProfile&, bool) override { return false; }
        juce::String statusText() override { return "Ready"; }
        void showStatusMessage (const juce::String&) override {}
        void recheckPaths (const juce::StringArray& paths) override { coordinator.setRefreshPaths (paths); }

        /** Hands the coordinator's results to the page until the file names are listed in order. */
        bool waitForRows (const juce::StringArray& names)
        {
            return dispatchUntil ([&]
            {
                for (auto& result : coordinator.takeRefreshResults())
                    page->applyRefreshResult (std::move (result));

                juce::StringArray listed;

                for (const auto& track : page->logic().getRows())
                    listed.add (track.fileName);

                return page->logic().isViewCurrent() && listed == names;
            });
        }

        juce::StringArray listedNames() const
        {
            juce::StringArray listed;

            for (const auto& track : page->logic().getRows())
                listed.add (track.fileName);

            return listed;
        }

        /** A press and release at a point of the component, through the window's peer; the
            button and the keys held come with the press. */
        void click (juce::Component& target, juce::Point<int> point,
                    juce::ModifierKeys pressed = juce::ModifierKeys::leftButtonModifier)
        {
            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = window.getLocalPoint (&target, point).toFloat();
            const auto time = juce::Time::getMillisecondCounter() + (juce::uint32) (++clicks * 1000);   // never a double click
            const auto source = juce::MouseInputSource::InputSourceType::mouse;

            // The keys held reach the mouse events as the display's own events report them.
            const juce::ScopedValueSetter<juce::ModifierKeys> keys (juce::ModifierKeys::currentModifiers, pressed.withoutMouseButtons());
            peer->handleMouseEvent (source, at, pressed, 0.0f, 0.0f, time);
            peer->handleMouseEvent (source, at, pressed.withoutMouseButtons(), 0.0f, 0.0f, time + 10);
        }

        /** Brings the window to the front with the keyboard focus, as a click on it would. */
        bool focusWindow()
        {
            return dispatchUntil ([this]
            {
                if (! window.getPeer()->isFocused())
                    window.toFront (true);

                return window.getPeer()->isFocused();
            });
        }

        /** The keys, one press each, to the focused component as from the keyboard. */
        void type (const juce::String& text)
        {
            for (const auto c : text)
                window.getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        }

        void press (const juce::KeyPress& key) { window.getPeer()->handleKeyPress (key); }

        /** The item chosen from the combo box's list as the user chooses it: a click on the box
            opens the list, the item is chosen on the list's own window. True once the box shows it. */
        bool choose (juce::ComboBox& box, const juce::String& item)
        {
            click (box, box.getLocalBounds().getCentre());
            const auto problem = chooseFromPopupMenu (item);
            EXPECT_TRUE (problem.isEmpty()) << problem;
            return problem.isEmpty() && dispatchUntil ([&] { return box.getText() == item; });
        }

        /** A click into a row's cell, a little right of its left edge. */
        void clickCell (int columnId, int row, juce::ModifierKeys pressed = juce::ModifierKeys::leftButtonModifier)
        {
            const auto cell = page->table().getCellPosition (columnId, row, true);
            click (page->table(), { cell.getX() + 12, cell.getCentreY() }, pressed);
        }

        juce::StringArray selectedNames() const
        {
            juce::StringArray names;
            const auto selected = page->table().getSelectedRows();

            for (int i = 0; i < selected.size(); ++i)
                if (const auto* track = page->logic().trackAt (selected[i]))
                    names.add (track->fileName);

            return names;
        }

        int clicks = 0;

        TempFolder folder;
        juce::File database = folder.file ("solvaran-dj.sqlite");
        PluginParams params;
        PluginLookAndFeelManager manager;
        SolvaranGlobals ownSettings { false };
        SolvaranGlobals& settings;
        SolvaranMixDocument mix;
        std::atomic<int> catalogReads { 0 };
        std::atomic<int> catalogReadsDone { 0 };   // counted only while held after the reading
        std::mutex listingGate;
        std::condition_variable listingReleased;
        bool listingsHeld = false;
        bool holdAfterReading = false;
        SolvaranLibraryCoordinator coordinator { nullptr, countedCatalogReads() };
        juce::Component window;
        std::unique_ptr<SolvaranLibraryPage> page;
    };

    /** The reference keys of the tracks, in their order. */
    juce::StringArray referencesOf (const std::vector<SolvaranLibrary::Track>& tracks)
    {
        juce::StringArray references;

        for (const auto& track : tracks)
            references.add (track.referenceKey());

        return references;
    }

    /** Four tracks in two folders, each sorting differently by every column. */
    std::vector<SolvaranLibrary::Track> fourTracks (const juce::String& root)
    {
        struct Spec
        {
            const char* path;
            double bpm;
            int rating;
            double seconds;
            const char* key;
            const char* keycode;
        };

        const Spec specs[] = {
            { "/house/b.wav", 124.0, 2, 300.0, "C ionian", "08B" },
            { "/house/d.wav", 100.0, 5, 200.0, "Am aeolian", "08A" },
            { "/techno/a.wav", 140.0, 0, 400.0, "D dorian", "10A" },
            { "/techno/c.wav", 120.0, 4, 100.0, "F lydian", "07B" },
        };

        std::vector<SolvaranLibrary::Track> tracks;

        for (const auto& spec : specs)
        {
            auto track = makeLibraryTrack (root + spec.path);
            track.bpm = spec.bpm;
            track.personalRating = spec.rating;
            track.durationSeconds = spec.seconds;
            track.key = track.startKey = spec.key;
            track.keycode = track.startKeycode = spec.keycode;
            tracks.push_back (track);
        }

        return tracks;
    }

    /** The colours a component draws, painted alone on a transparent image: every pixel that is
        at least half covered, in the colour it was drawn in (its coverage taken out again). */
    std::vector<juce::Colour> inkIn (juce::Component& component, juce::Rectangle<int> area)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        std::vector<juce::Colour> ink;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() >= 128)
                    ink.push_back (pixel);

        return ink;
    }

    /** Pixels of an area of a component as drawn that stand out from its commonest colour (its
        ground): the ink of the text on it. */
    int textInkIn (juce::Component& component, juce::Rectangle<int> area)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        area = area.getIntersection (image.getBounds());
        std::map<juce::uint32, int> counts;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        if (counts.empty())
            return 0;

        const auto ground = juce::Colour (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);
        int ink = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                ink += std::abs (p.getRed() - ground.getRed()) + std::abs (p.getGreen() - ground.getGreen())
                           + std::abs (p.getBlue() - ground.getBlue()) > 96 ? 1 : 0;
            }

        return ink;
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }
}

TEST (LibraryPageWindow, ChecksPassOnAPrivateDisplay)
{
    if (onDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "LibraryPageOnDisplay.*", 27);
}

// A check of its own process: it needs one that has read no system face yet.
TEST (LibraryPageFirstFace, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (firstFaceVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (firstFaceVariable, "LibraryPageFirstFaceOnDisplay.*", 1);
}

// A name in a script the embedded faces lack takes its glyphs from an installed font, read whole
// from its file (16 to 20 MB for a CJK face). The window read it while it painted the name, and a
// host's first opening of the plug-in over such a library waited for it on the host's thread.
TEST (LibraryPageFirstFaceOnDisplay, ANameInAnotherScriptPaintsAtOnceAndTakesItsFaceWhenTheFaceArrives)
{
    if (! runningOnPrivateDisplay (firstFaceVariable))
        GTEST_SKIP() << "runs inside LibraryPageFirstFace.ChecksPassOnAPrivateDisplay";

    // Chinese, which no text of the window's own holds; the name's Latin part comes after it.
    const auto name = juce::String::fromUTF8 ("\xe6\x99\x9a\xe5\xae\x89 Mix.wav");   // 晚安 Mix.wav
    TempFolder music;
    music.file (name).create();
    // The framework resolves the name's bold font through its default look-and-feel, which the
    // plug-in's window makes its own before it builds its pages.
    PluginLookAndFeelManager windowStyle;
    windowStyle.adoptAsFrameworkDefault (1);
    PageRig rig ({ makeLibraryTrack (music.path().getChildFile (name).getFullPathName()) });

    // The listing is handed in and nothing is dispatched after it: the window has not painted the
    // row yet, so the paint below is the first to lay the name out in this process.
    ASSERT_TRUE (rig.applyResultsUntil ([&] { return rig.page->logic().getRows().size() == 1; }));
    auto& table = rig.page->table();
    const auto cell = table.getCellPosition (Column::track, 0, true);
    const auto paintedName = [&] { return table.createComponentSnapshot (cell, true, 1.0f); };
    const auto first = paintedName();

    // The first paint drew the name at once, its Chinese as the embedded face draws a character it
    // lacks; once the face has arrived, the name paints in it.
    ASSERT_TRUE (dispatchUntil ([&] { return ! samePixels (paintedName(), first); })) << "the name never took its face";
    const auto arrived = paintedName();

    // Where the first paint drew the embedded face's boxes (the first run of ink on the name's
    // line), the Chinese glyphs put ink where the boxes had none.
    const auto line = first.getBounds().withHeight (first.getHeight() / 2);
    const auto ground = commonestColour (first, line);
    const auto isInk = [&] (const juce::Image& image, int x, int y) { return channelDistance (image.getPixelAt (x, y), ground) > 96; };
    const auto inkInColumn = [&] (int x)
    {
        for (int y = line.getY(); y < line.getBottom(); ++y)
            if (isInk (first, x, y))
                return true;

        return false;
    };

    auto boxesStart = line.getX();

    while (boxesStart < line.getRight() && ! inkInColumn (boxesStart))
        ++boxesStart;

    ASSERT_LT (boxesStart, line.getRight()) << "the first paint drew no name";

    // The boxes end where a space's width of blank columns begins.
    auto boxesEnd = boxesStart;

    for (int blank = 0; boxesEnd < line.getRight() && blank < 4; ++boxesEnd)
        blank = inkInColumn (boxesEnd) ? 0 : blank + 1;

    int newInk = 0;

    for (int x = boxesStart; x < boxesEnd; ++x)
        for (int y = line.getY(); y < line.getBottom(); ++y)
            newInk += isInk (arrived, x, y) && ! isInk (first, x, y) ? 1 : 0;

    EXPECT_GT (newInk, 10) << "columns " << boxesStart << " to " << boxesEnd;

    // The window paints the name anew by itself: the display shows it in its face.
    WindowManagerView display;
    ASSERT_TRUE (display.problem().isEmpty()) << display.problem();
    const auto shown = [&]
    {
        const auto area = rig.window.getLocalArea (&table, cell);
        const auto onDisplay = display.shownPixels (rig.window.getPeer()->getNativeHandle(), area);
        return onDisplay.isValid() && samePixels (onDisplay, rig.window.createComponentSnapshot (area, true, 1.0f).convertedToFormat (juce::Image::RGB));
    };
    EXPECT_TRUE (dispatchUntil (shown));
}

TEST (LibraryPageOnDisplay, SearchWithABpmTermNarrowsTheRows)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" })) << rig.listedNames().joinIntoString (",");
    EXPECT_EQ (rig.page->trackCountLabel().getText(), "4 tracks");
    EXPECT_FALSE (rig.page->loadingOverlay().isVisible());

    rig.click (rig.page->searchToggle(), rig.page->searchToggle().getLocalBounds().getCentre());
    ASSERT_TRUE (rig.page->searchField().isVisible());
    rig.page->searchField().setText ("bpm:118-126", true);
    ASSERT_TRUE (rig.waitForRows ({ "b.wav", "c.wav" })) << rig.listedNames().joinIntoString (",");
    EXPECT_EQ (rig.page->searchToggle().getTooltip(), "Clear search: bpm:118-126\nShow folders");

    rig.page->searchField().setText ("bpm:300", true);
    ASSERT_TRUE (rig.waitForRows ({}));
    EXPECT_TRUE (rig.page->emptyStateLabel().isVisible());
    EXPECT_TRUE (rig.page->emptyStateLabel().getText().startsWith ("No matching tracks."));

    // A term the library cannot read is named, with how one is written, where no row shows.
    rig.page->searchField().setText ("deep bpm:fast", true);
    ASSERT_TRUE (dispatchUntil ([&rig]
    {
        for (auto& result : rig.coordinator.takeRefreshResults())
            rig.page->applyRefreshResult (std::move (result));

        return rig.page->logic().isViewCurrent() && rig.page->emptyStateLabel().getText().contains ("bpm:fast");
    })) << rig.page->emptyStateLabel().getText();
    EXPECT_EQ (rig.page->emptyStateLabel().getText(),
               "No matching tracks.\nThe search term \"bpm:fast\" cannot be read. Write a tempo above 0 as bpm:128, bpm:>=124, "
               "bpm:<100 or bpm:120-128.");
    EXPECT_TRUE (rig.page->emptyStateLabel().isVisible());

    // The toggle clears the search and shows every track again.
    rig.click (rig.page->searchToggle(), rig.page->searchToggle().getLocalBounds().getCentre());
    EXPECT_FALSE (rig.page->searchField().isVisible());
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));
    EXPECT_FALSE (rig.page->emptyStateLabel().isVisible());
}

TEST (LibraryPageOnDisplay, TheTwoLinesOfTheEmptyViewsMessageStandTogetherInTheMiddle)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));
    rig.click (rig.page->searchToggle(), rig.page->searchToggle().getLocalBounds().getCentre());
    rig.page->searchField().setText ("bpm:300", true);
    ASSERT_TRUE (rig.waitForRows ({}));

    auto& message = rig.page->emptyStateLabel();
    ASSERT_TRUE (message.isVisible());
    ASSERT_EQ (juce::StringArray::fromLines (message.getText()).size(), 2) << message.getText();
    ASSERT_GT (message.getHeight(), 200);

    // The runs of pixel rows that hold ink: one for each line.
    const auto image = message.createComponentSnapshot (message.getLocalBounds());
    const auto background = image.getPixelAt (0, 0);
    std::vector<juce::Range<int>> lines;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        auto ink = false;

        for (int x = 0; x < image.getWidth() && ! ink; ++x)
            ink = image.getPixelAt (x, y) != background;

        if (! ink)
            continue;

        if (! lines.empty() && lines.back().getEnd() == y)
            lines.back().setEnd (y + 1);
        else
            lines.push_back ({ y, y + 1 });
    }

    ASSERT_EQ (lines.size(), 2u);
    const auto lineHeight = std::ceil (message.getFont().getHeight());
    EXPECT_LE (lines[1].getStart() - lines[0].getEnd(), lineHeight) << "the lines stand apart";
    // The label is centred: so is the block of its lines.
    const auto middle = (lines[0].getStart() + lines[1].getEnd()) / 2;
    EXPECT_NEAR (middle, message.getHeight() / 2, lineHeight) << "the lines stand away from the middle";
}

TEST (LibraryPageOnDisplay, EveryColumnSortsBothWays)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));
    rig.page->table().getHeader().setColumnVisible (Column::location, true);

    const std::pair<int, juce::StringArray> cases[] = {
        { Column::bpm, { "d.wav", "c.wav", "b.wav", "a.wav" } },
        { Column::rating, { "b.wav", "c.wav", "d.wav", "a.wav" } },   // unrated last
        { Column::duration, { "c.wav", "d.wav", "b.wav", "a.wav" } },
        { Column::location, { "b.wav", "d.wav", "a.wav", "c.wav" } },
        { Column::track, { "a.wav", "b.wav", "c.wav", "d.wav" } },
    };

    for (const auto& [column, ascending] : cases)
    {
        rig.page->table().getHeader().setSortColumnId (column, true);
        EXPECT_TRUE (rig.waitForRows (ascending)) << column << ": " << rig.listedNames().joinIntoString (",");

        // Descending reverses, except that unrated tracks stay last.
        auto descending = ascending;
        std::reverse (descending.begin(), descending.end());

        if (column == Column::rating)
            descending = { "d.wav", "c.wav", "b.wav", "a.wav" };

        rig.page->table().getHeader().setSortColumnId (column, false);
        EXPECT_TRUE (rig.waitForRows (descending)) << column << ": " << rig.listedNames().joinIntoString (",");
    }

    rig.page->table().getHeader().setSortColumnId (Column::key, true);
    EXPECT_TRUE (dispatchUntil ([&rig] { return rig.page->logic().buildRequest (false).query.sortKey == SolvaranLibrary::SortKey::key; }));
    // Keys sort by their position on the wheel: all four listed, in some order the key rule decides.
    EXPECT_TRUE (dispatchUntil ([&rig]
    {
        for (auto& result : rig.coordinator.takeRefreshResults())
            rig.page->applyRefreshResult (std::move (result));

        return rig.page->logic().isViewCurrent() && rig.page->logic().getNumRows() == 4;
    }));
}

TEST (LibraryPageOnDisplay, ClickingAColumnTitleReordersTheRowsHeldWithoutReadingTheLibraryAgain)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // Every name in four folders, and few tempos, ratings, lengths and keys: most neighbours tie on
    // the column, so the order rests on its tie-breaks. Every other file exists.
    TempFolder music;
    std::vector<SolvaranLibrary::Track> tracks;
    struct KeySpec { const char* key; const char* keycode; const char* root; const char* mode; int rootValue; };
    const KeySpec keys[] = { { "C ionian", "08B", "C", "ionian", 3 }, { "Am aeolian", "08A", "A", "aeolian", 0 },
                             { "D dorian", "10A", "D", "dorian", 5 }, { "", "", "", "", -1 } };

    for (int i = 0; i < 48; ++i)
    {
        const auto file = music.path().getChildFile ("crate " + juce::String (i / 12)).getChildFile ("track " + juce::String (i % 12) + ".wav");
        auto track = makeLibraryTrack (file.getFullPathName());
        const auto& key = keys[i % 4];
        track.key = key.key;
        track.keycode = key.keycode;
        track.keyRoot = key.root;
        track.keyMode = key.mode;
        track.keyRootValue = key.rootValue;
        track.bpm = 120.0 + 4.0 * (i % 3);
        track.personalRating = i % 6;
        track.durationSeconds = 200.0 + 100.0 * (i % 2);
        tracks.push_back (track);

        if (i % 2 == 0)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText ("audio"));
        }
    }

    PageRig rig (tracks);
    auto& logic = rig.page->logic();
    auto& header = rig.page->table().getHeader();
    header.setColumnVisible (Column::location, true);

    const auto availabilityKnown = [&]
    {
        for (int row = 0; row < logic.getNumRows(); ++row)
            if (logic.availabilityAt (row) == SolvaranLibrary::Track::Availability::unknown)
                return false;

        return logic.isViewCurrent() && logic.getNumRows() == 48;
    };

    ASSERT_TRUE (rig.applyResultsUntil (availabilityKnown));
    ASSERT_EQ (rig.catalogReads.load(), 1);

    // The rows a listing in that order would show now, read here apart from the page.
    const auto listedReferences = [&] (int column, bool forwards)
    {
        auto query = logic.buildRequest (false).query;
        query.databasePath = rig.database.getFullPathName();
        query.sortKey = SolvaranLibraryPageLogic::sortKeyForColumn (column);
        query.descending = ! forwards;
        juce::StringArray references;

        for (const auto& track : SolvaranLibrary::queryCatalog (query).tracks)
            references.add (track.referenceKey());

        return references;
    };

    const auto shownReferences = [&] { return referencesOf (logic.getRows()); };

    const auto rowsKeepTheirAvailability = [&]
    {
        for (int row = 0; row < logic.getNumRows(); ++row)
        {
            const auto expected = juce::File (logic.getRows()[(size_t) row].path).existsAsFile() ? SolvaranLibrary::Track::Availability::available
                                                                                                : SolvaranLibrary::Track::Availability::unavailable;

            if (logic.availabilityAt (row) != expected)
                return false;
        }

        return true;
    };

    // One track selected; it stays selected wherever its row goes.
    const auto chosen = tracks[7].referenceKey();
    rig.page->table().scrollToEnsureRowIsOnscreen (logic.findRowByReference (chosen));
    rig.clickCell (Column::duration, logic.findRowByReference (chosen));
    ASSERT_EQ (logic.referencesOfRows (rig.page->table().getSelectedRows()), texts ({ chosen }));

    const auto clickTitle = [&] (int column)
    {
        rig.click (header, header.getColumnPosition (header.getIndexOfColumnId (column, true)).getCentre());
    };

    // Each title clicked twice: its column in both directions (Track, the first order, reversed first).
    for (const auto column : { Column::track, Column::bpm, Column::rating, Column::duration, Column::location, Column::key })
    {
        for (int click = 0; click < (column == Column::track ? 1 : 2); ++click)
        {
            const auto before = shownReferences();
            clickTitle (column);
            const auto forwards = column != Column::track && click == 0;
            ASSERT_EQ (header.getSortColumnId(), (int) column);
            ASSERT_EQ (header.isSortedForwards(), forwards);

            // The order is made on the coordinator's thread: once the header has told the page
            // (asynchronously), the rows stay as they are until its listing is taken in.
            ASSERT_TRUE (dispatchUntil ([&]
            {
                const auto query = logic.buildRequest (false).query;
                return query.sortKey == SolvaranLibraryPageLogic::sortKeyForColumn (column) && query.descending == ! forwards;
            }));
            EXPECT_EQ (shownReferences(), before) << column << ": ordered on the message thread";
            EXPECT_FALSE (logic.isViewCurrent()) << column;

            // The new order comes as a listing would show it, and nothing was read.
            const auto expected = listedReferences (column, forwards);
            EXPECT_TRUE (rig.applyResultsUntil ([&] { return shownReferences() == expected; }))
                << column << (forwards ? " ascending: " : " descending: ") << shownReferences().joinIntoString (",");
            EXPECT_TRUE (logic.isViewCurrent());
            EXPECT_TRUE (rowsKeepTheirAvailability()) << column;
            EXPECT_EQ (logic.referencesOfRows (rig.page->table().getSelectedRows()), texts ({ chosen })) << column;
            EXPECT_EQ (rig.page->trackCountLabel().getText(), "48 tracks");
        }
    }

    EXPECT_EQ (rig.catalogReads.load(), 1) << "a new order read the library again";

    // Another program rates a track: the window lists anew, and the user orders the table while
    // that listing is still being read. It comes in the new order, with the new rating.
    ASSERT_TRUE (SolvaranLibrary::setRatings (rig.database, texts ({ tracks[1].path }), 5).succeeded());
    rig.holdListings (true);
    logic.refreshLibraryView (true, false);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.catalogReads.load() == 2; }));
    clickTitle (Column::rating);
    ASSERT_TRUE (dispatchUntil ([&] { return logic.buildRequest (false).query.sortKey == SolvaranLibrary::SortKey::rating; }));
    rig.holdListings (false);

    ASSERT_TRUE (rig.applyResultsUntil ([&]
    {
        const auto row = logic.findRowByReference (tracks[1].referenceKey());
        return availabilityKnown() && row >= 0 && logic.getRows()[(size_t) row].personalRating == 5;
    }));
    EXPECT_EQ (shownReferences(), listedReferences (Column::rating, true));
    EXPECT_TRUE (rowsKeepTheirAvailability());
    // The new order is a new request, but the reading under way can answer it: it goes on, and the
    // rows it brings are put in the new order.
    EXPECT_EQ (rig.catalogReads.load(), 2);
}

// The window lists the library anew after another program changed it, and the user types a search
// while that reading runs: each key is a new request, and none of them stops the reading. The
// search is answered from its rows once they are there, with the change, and the library is read
// once. A change the window asks to show after the reading began is read anew.
TEST (LibraryPageOnDisplay, ASearchTypedWhileTheLibraryIsReadIsAnsweredFromThatReading)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto tracks = fourTracks (music.path().getFullPathName());
    PageRig rig (tracks);
    auto& logic = rig.page->logic();
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" })) << rig.listedNames().joinIntoString (",");
    ASSERT_EQ (rig.catalogReads.load(), 1);

    const auto ratingOf = [&] (const SolvaranLibrary::Track& track)
    {
        const auto row = logic.findRowByReference (track.referenceKey());
        return row >= 0 ? logic.getRows()[(size_t) row].personalRating : -1;
    };

    // Another program rates b.wav; the window lists anew and the reading is held once it is done.
    ASSERT_TRUE (SolvaranLibrary::setRatings (rig.database, texts ({ tracks[0].path }), 5).succeeded());
    rig.holdAfterTheReading();
    rig.holdListings (true);
    logic.refreshLibraryView (true, false);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.catalogReadsDone.load() == 1; }));

    rig.click (rig.page->searchToggle(), rig.page->searchToggle().getLocalBounds().getCentre());
    ASSERT_TRUE (rig.focusWindow());
    ASSERT_TRUE (dispatchUntil ([&] { return rig.page->searchField().hasKeyboardFocus (false); }));
    rig.type ("house");
    ASSERT_TRUE (dispatchUntil ([&] { return logic.getSearchText() == "house"; }));
    rig.holdListings (false);

    EXPECT_TRUE (rig.waitForRows ({ "b.wav", "d.wav" })) << rig.listedNames().joinIntoString (",");
    EXPECT_EQ (ratingOf (tracks[0]), 5);
    EXPECT_EQ (rig.catalogReads.load(), 2) << "a key stopped the reading and the library was read again";

    // The reading for one change is done and held when the window asks to show a later one (a
    // finished operation's listing, a new request): that one is read anew.
    rig.holdListings (true);
    logic.refreshLibraryView (true, false);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.catalogReadsDone.load() == 2; }));
    ASSERT_TRUE (SolvaranLibrary::setRatings (rig.database, texts ({ tracks[1].path }), 1).succeeded());
    logic.refreshLibraryView (true, true);
    rig.holdListings (false);

    EXPECT_TRUE (rig.applyResultsUntil ([&] { return logic.isViewCurrent() && ratingOf (tracks[1]) == 1; }))
        << "d.wav rated " << ratingOf (tracks[1]);
    EXPECT_EQ (rig.listedNames(), texts ({ "b.wav", "d.wav" }));
    EXPECT_EQ (rig.catalogReads.load(), 4);
}

// What a user types into the search box, and the group and view filters chosen after it, are
// answered from the library the coordinator holds: each burst of keys gives the rows and order that
// the catalog listing gives for the same query, and the library is read once in all.
TEST (LibraryPageOnDisplay, TypedSearchesAndFiltersListWhatTheCatalogListsWithoutReadingTheLibraryAgain)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // Enough tracks that reading them again is plainly slower than choosing among them: six crates,
    // tempos 110-149, a few artists and ratings, one group.
    TempFolder music;
    std::vector<SolvaranLibrary::Track> tracks;

    for (int i = 0; i < 3000; ++i)
    {
        const auto file = music.path().getChildFile ("crate " + juce::String (i % 6))
                              .getChildFile ("track " + juce::String (i).paddedLeft ('0', 4) + ".wav");
        auto track = makeLibraryTrack (file.getFullPathName());
        track.bpm = 110.0 + (i % 40);
        track.identity.artist = i % 7 == 0 ? juce::String ("Night Driver") : "Artist " + juce::String (i % 50);
        track.groupId = i % 5 == 0 ? "peak" : "";
        tracks.push_back (track);
    }

    PageRig rig (tracks, nullptr, { { "peak", "Peak time", 0, 0, {}, {} } });
    auto& logic = rig.page->logic();

    // Ratings 1 to 5 on five tracks of every six, stored a rating at a time, then listed anew as
    // the window does after a change of the library.
    for (int rating = 1; rating <= 5; ++rating)
    {
        juce::StringArray rated;

        for (int i = rating; i < (int) tracks.size(); i += 6)
            rated.add (tracks[(size_t) i].path);

        ASSERT_TRUE (SolvaranLibrary::setRatings (rig.database, rated, rating).succeeded());
    }

    logic.refreshLibraryView (true, true);
    // The listing has ended, its planning tracks included: a request posted while a full reload
    // still runs takes the reload over. A library this size may take a while on a loaded machine.
    bool planned = false;
    ASSERT_TRUE (dispatchUntil ([&]
    {
        for (auto& result : rig.coordinator.takeRefreshResults())
        {
            planned = planned || (result.hasPlanning && result.applyPlanning);
            rig.page->applyRefreshResult (std::move (result));
        }

        return planned && logic.isViewCurrent() && logic.getNumRows() == 3000;
    }, 120000));
    const auto readsWhenListed = rig.catalogReads.load();

    // The rows the catalog lists for what the page asks now; the view filter as the coordinator
    // applies it (the catalog knows none).
    int catalogCount = 0;
    const auto catalogReferences = [&]
    {
        const auto request = logic.buildRequest (false);
        auto query = request.query;
        query.databasePath = rig.database.getFullPathName();
        auto catalog = SolvaranLibrary::queryCatalog (query);
        catalogCount = catalog.trackCount;

        if (request.viewFilter == ViewFilter::favourites)
            catalog.tracks.erase (std::remove_if (catalog.tracks.begin(), catalog.tracks.end(),
                                                  [] (const auto& track) { return track.personalRating <= 3; }),
                                  catalog.tracks.end());

        return referencesOf (catalog.tracks);
    };

    const auto shownReferences = [&] { return referencesOf (logic.getRows()); };

    // The search field and the combo boxes tell their changes through the message loop.
    auto& search = rig.page->searchField();
    const auto showsTheCatalog = [&] (const juce::String& what)
    {
        ASSERT_TRUE (dispatchUntil ([&]
        {
            return logic.getSearchText() == search.getText() && logic.getViewFilter() == rig.page->viewFilterBox().getSelectedId()
                && logic.selectedGroupItemId() == rig.page->groupFilterBox().getSelectedId();
        })) << what;
        const auto expected = catalogReferences();
        EXPECT_TRUE (rig.applyResultsUntil ([&] { return logic.isViewCurrent() && shownReferences() == expected; }))
            << what << ": " << shownReferences().size() << " rows shown, " << expected.size() << " listed";
        EXPECT_EQ (rig.page->trackCountLabel().getText(), SolvaranLibraryPageLogic::rowCountText (expected.size(), catalogCount))
            << what;
    };

    rig.click (rig.page->searchToggle(), rig.page->searchToggle().getLocalBounds().getCentre());
    ASSERT_TRUE (rig.focusWindow());
    ASSERT_TRUE (dispatchUntil ([&] { return search.isShowing() && search.hasKeyboardFocus (false); }));

    // Each key a request of its own, typed faster than they are answered.
    rig.type ("night");
    ASSERT_EQ (search.getText(), "night");
    showsTheCatalog ("night");
    EXPECT_LT (logic.getNumRows(), 3000);

    rig.type (" bpm:120-125");
    showsTheCatalog ("night bpm:120-125");

    for (int i = 0; i < 17; ++i)
        rig.press (juce::KeyPress (juce::KeyPress::backspaceKey));

    rig.type ("crate 3");
    ASSERT_EQ (search.getText(), "crate 3");
    showsTheCatalog ("crate 3");

    // The group and the view are chosen from their lists.
    ASSERT_TRUE (rig.choose (rig.page->groupFilterBox(), "Peak time"));
    showsTheCatalog ("crate 3 in the group");

    ASSERT_TRUE (rig.choose (rig.page->viewFilterBox(), "Favorites (4-5 stars)"));
    showsTheCatalog ("crate 3, the group's favourites");

    // Back in the search field, Escape clears the search: the whole group's favourites again.
    rig.click (search, search.getLocalBounds().getCentre());
    ASSERT_TRUE (dispatchUntil ([&] { return search.hasKeyboardFocus (false); }));
    rig.press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (dispatchUntil ([&] { return search.getText().isEmpty(); }));
    showsTheCatalog ("the group's favourites");

    EXPECT_EQ (rig.catalogReads.load(), readsWhenListed) << "a search or filter read the library again";
}

// A name stored with "e" and a combining accent and one stored with "é" as one letter are both
// found by "café" typed either way.
TEST (LibraryPageOnDisplay, AnAccentTypedEitherWayFindsTheNamesWrittenEitherWay)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto root = music.path().getFullPathName();
    const auto composed = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9"));
    const auto decomposed = juce::String (juce::CharPointer_UTF8 ("Cafe\xcc\x81"));
    PageRig rig ({ makeLibraryTrack (root + "/" + composed + " Nuit.wav"), makeLibraryTrack (root + "/" + decomposed + " Jour.wav"),
                   makeLibraryTrack (root + "/Cafe Plain.wav") });
    const juce::StringArray both { decomposed + " Jour.wav", composed + " Nuit.wav" };
    ASSERT_TRUE (rig.waitForRows ({ "Cafe Plain.wav", both[0], both[1] })) << rig.listedNames().joinIntoString (",");

    rig.click (rig.page->searchToggle(), rig.page->searchToggle().getLocalBounds().getCentre());
    ASSERT_TRUE (rig.focusWindow());
    auto& search = rig.page->searchField();
    ASSERT_TRUE (dispatchUntil ([&] { return search.isShowing() && search.hasKeyboardFocus (false); }));

    for (const auto& typed : { composed.toLowerCase(), decomposed.toLowerCase() })
    {
        rig.type (typed);
        ASSERT_EQ (search.getText(), typed);
        EXPECT_TRUE (rig.waitForRows (both)) << rig.listedNames().joinIntoString (",");

        for (int i = 0; i < typed.length(); ++i)
            rig.press (juce::KeyPress (juce::KeyPress::backspaceKey));

        ASSERT_TRUE (search.getText().isEmpty());
    }
}

TEST (LibraryPageOnDisplay, ADecomposedNameDrawsComposedAndASearchFindsANameAsItReads)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // Each name twice, composed and decomposed (as names copied from other systems arrive): Café,
    // 한국 spelt in jamo, and kana with a combining voicing mark.
    const std::pair<const char*, const char*> names[] = {
        { "Caf\xc3\xa9 Nuit.wav", "Cafe\xcc\x81 Nuit.wav" },
        { "\xed\x95\x9c\xea\xb5\xad Mix.wav", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xae\xe1\x86\xa8 Mix.wav" },
        { "\xe3\x81\x8c\xe3\x81\x8e.wav", "\xe3\x81\x8b\xe3\x82\x99\xe3\x81\x8d\xe3\x82\x99.wav" },
    };
    // A byte-order mark draws as nothing, a line separator as a blank.
    const auto hidden = juce::String::fromUTF8 ("Deep\xef\xbb\xbfHouse.wav"), separated = juce::String::fromUTF8 ("Night\xe2\x80\xa8" "Drive.wav");

    // The files are there, so every row reads as available alike.
    TempFolder music;
    const auto pathOf = [&music] (const juce::String& name)
    {
        music.file (name).create();
        return music.path().getFullPathName() + "/" + name;
    };
    std::vector<SolvaranLibrary::Track> tracks { makeLibraryTrack (pathOf (hidden)), makeLibraryTrack (pathOf (separated)) };

    for (const auto& [composed, decomposed] : names)
    {
        tracks.push_back (makeLibraryTrack (pathOf (juce::String::fromUTF8 (composed))));
        tracks.push_back (makeLibraryTrack (pathOf (juce::String::fromUTF8 (decomposed))));
    }

    PageRig rig (tracks);
    ASSERT_TRUE (dispatchUntil ([&]
    {
        for (auto& result : rig.coordinator.takeRefreshResults())
            rig.page->applyRefreshResult (std::move (result));

        return rig.page->logic().isViewCurrent() && rig.page->logic().getRows().size() == tracks.size();
    })) << rig.listedNames().joinIntoString (",");

    // The decomposed name's row paints what the composed name's row paints; the names themselves
    // are listed byte for byte as they came.
    auto& table = rig.page->table();
    const auto trackCell = [&] (const char* name)
    {
        const auto width = table.getHeader().getColumnWidth (Column::track);
        juce::Image image (juce::Image::ARGB, width, table.getRowHeight(), true);
        juce::Graphics g (image);
        model (*rig.page).paintCell (g, rig.page->logic().findRowByReference (pathOf (juce::String::fromUTF8 (name))), Column::track,
                                     width, table.getRowHeight(), false);
        return image;
    };

    // The faces of the names' scripts are read in the background: each name is painted once, so
    // that it asks for them, and compared once they have arrived.
    for (const auto& [composed, decomposed] : names)
    {
        trackCell (composed);
        trackCell (decomposed);
    }

    ASSERT_TRUE (dispatchUntil ([] { return ! SolvaranFallbackTypeface::isSearching(); }));
    SolvaranFallbackTypeface::showArrivedFaces();

    for (const auto& [composed, decomposed] : names)
    {
        EXPECT_TRUE (rig.listedNames().contains (juce::String::fromUTF8 (decomposed)));
        EXPECT_TRUE (samePixels (trackCell (decomposed), trackCell (composed))) << composed;
    }

    // A search for the name as it reads finds it.
    rig.click (rig.page->searchToggle(), rig.page->searchToggle().getLocalBounds().getCentre());
    ASSERT_TRUE (rig.focusWindow());
    auto& search = rig.page->searchField();
    ASSERT_TRUE (dispatchUntil ([&] { return search.isShowing() && search.hasKeyboardFocus (false); }));

    const std::pair<juce::String, juce::String> searches[] = { { "DeepHouse", hidden }, { "Night Drive", separated } };

    for (const auto& [typed, found] : searches)
    {
        rig.type (typed);
        EXPECT_TRUE (rig.waitForRows ({ found })) << typed << ": " << rig.listedNames().joinIntoString (",");

        for (int i = 0; i < typed.length(); ++i)
            rig.press (juce::KeyPress (juce::KeyPress::backspaceKey));
    }
}

TEST (LibraryPageOnDisplay, GroupAndFolderFiltersNarrowTheRows)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto root = music.path().getFullPathName();
    auto tracks = fourTracks (root);
    tracks[0].groupId = "peak";
    tracks[2].groupId = "peak";
    PageRig rig (tracks, nullptr, { { "peak", "Peak time", 0, 0, {}, {} } });
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));

    auto& groups = rig.page->groupFilterBox();
    groups.setSelectedId (SolvaranLibraryPageLogic::firstGroupItemId);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav" })) << rig.listedNames().joinIntoString (",");
    groups.setSelectedId (SolvaranLibraryPageLogic::ungroupedItem);
    ASSERT_TRUE (rig.waitForRows ({ "c.wav", "d.wav" })) << rig.listedNames().joinIntoString (",");

    // "Manage Groups..." asks the window and never stays selected.
    auto managed = 0;
    rig.page->actions.manageGroups = [&managed] { ++managed; };
    groups.setSelectedId (SolvaranLibraryPageLogic::manageGroupsItem);
    EXPECT_TRUE (dispatchUntil ([&managed] { return managed == 1; }));
    EXPECT_EQ (groups.getSelectedId(), (int) SolvaranLibraryPageLogic::ungroupedItem);

    groups.setSelectedId (SolvaranLibraryPageLogic::allGroupsItem);
    rig.page->folderSelectionChanged (texts ({ root + "/techno" }));
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "c.wav" })) << rig.listedNames().joinIntoString (",");

    // A view filter with nothing to show says so once the listing is in.
    rig.page->viewFilterBox().setSelectedId (3);
    ASSERT_TRUE (rig.waitForRows ({}));
    EXPECT_TRUE (rig.page->emptyStateLabel().getText().startsWith ("No matching tracks."));
}

TEST (LibraryPageOnDisplay, ClickingAStarRatesAndClickingItAgainClears)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));

    std::vector<std::pair<int, int>> ratings;
    rig.page->actions.setRating = [&ratings] (int row, int rating) { ratings.emplace_back (row, rating); };

    auto& table = rig.page->table();
    const auto width = table.getHeader().getColumnWidth (Column::rating);
    const auto firstStar = (int) RatingStarGeometry::firstCentre ((float) width);

    // Row 0 (a.wav, unrated): the fourth star. Row 1 (b.wav, 2 stars): its own second star clears.
    const std::tuple<int, int, std::pair<int, int>> clicks[] = {
        { 0, firstStar + 3 * 21, { 0, 4 } },
        { 1, firstStar + 21, { 1, 0 } },
        { 2, firstStar - 5, { 2, 1 } },
    };

    for (const auto& [row, x, expected] : clicks)
    {
        const auto cell = table.getCellPosition (Column::rating, row, true);
        rig.click (table, { cell.getX() + x, cell.getCentreY() });
        ASSERT_TRUE (dispatchUntil ([&] { return ! ratings.empty(); })) << row;
        EXPECT_EQ (ratings.back(), expected) << row;
        ratings.clear();
    }
}

TEST (LibraryPageOnDisplay, ClickingAKeyNameOpensTheKeyGuideAtThatKey)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    auto tracks = fourTracks (music.path().getFullPathName());
    tracks[0].endKey = "Am aeolian";   // b.wav: C ionian, then A aeolian
    tracks[0].endKeycode = "08A";
    PageRig rig (tracks);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));

    std::vector<std::pair<Kv7Key, SolvaranKeyGuideView>> opened;
    rig.page->actions.openKeyGuide = [&opened] (Kv7Key key, SolvaranKeyGuideView view) { opened.emplace_back (key, view); };

    auto& table = rig.page->table();
    auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (table.getCellComponent (Column::key, 1));
    ASSERT_NE (link, nullptr);
    ASSERT_EQ (link->getLinkAreas().size(), 2u);

    // The second key name of b.wav's row: A aeolian in the advanced modes view.
    rig.click (*link, link->getLinkAreas()[1].bounds.getCentre().toInt());
    ASSERT_TRUE (dispatchUntil ([&] { return ! opened.empty(); }));
    EXPECT_EQ (opened[0].first, (Kv7Key { 0, 1 }));
    EXPECT_EQ (opened[0].second, SolvaranKeyGuideView::advancedModes);
    EXPECT_EQ (table.getSelectedRow(), 1);   // the press selected the row too

    // Beside the key names the row takes the click and no guide opens.
    opened.clear();
    const auto cell = table.getCellPosition (Column::key, 2, true);
    EXPECT_FALSE (link->hitTest (link->getWidth() - 2, link->getHeight() - 2));
    rig.click (table, { cell.getRight() - 3, cell.getBottom() - 3 });
    ASSERT_TRUE (dispatchUntil ([&] { return table.getSelectedRow() == 2; }));
    EXPECT_TRUE (opened.empty());
}

TEST (LibraryPageOnDisplay, ColumnLayoutSurvivesTheSettingsFile)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto tracks = fourTracks (music.path().getFullPathName());

    {
        SolvaranGlobals settings (true);
        ASSERT_TRUE (settings.usesSettingsFile());
        PageRig rig (tracks, &settings);
        auto& header = rig.page->table().getHeader();
        EXPECT_FALSE (rig.page->table().customised);
        header.moveColumn (Column::duration, 1);
        header.setColumnVisible (Column::location, true);
        rig.page->table().storeLayoutIfChanged (true);   // as the header's mouse-up does

        // Two clicks on the Duration column's title: sorted by duration, descending. (The loading
        // card covers the header until the rows are in.)
        ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));
        const auto title = header.getColumnPosition (header.getIndexOfColumnId (Column::duration, true)).getCentre();
        rig.click (header, title);
        rig.click (header, title);
        ASSERT_EQ (header.getSortColumnId(), (int) Column::duration);
        ASSERT_FALSE (header.isSortedForwards());
    }

    SolvaranGlobals reloaded (true);
    EXPECT_TRUE (reloaded.columnLayouts.getValue ("library", {}).contains ("TABLELAYOUT"));
    PageRig rig (tracks, &reloaded);
    const auto& header = rig.page->table().getHeader();
    EXPECT_TRUE (rig.page->table().customised);
    EXPECT_EQ (header.getColumnIdOfIndex (0, true), (int) Column::play);
    EXPECT_EQ (header.getColumnIdOfIndex (1, true), (int) Column::duration);
    EXPECT_TRUE (header.isColumnVisible (Column::location));

    // The sort comes back with the layout, and the first listing asks for it.
    EXPECT_EQ (header.getSortColumnId(), (int) Column::duration);
    EXPECT_FALSE (header.isSortedForwards());
    const auto request = rig.page->logic().buildRequest (false);
    EXPECT_EQ (request.query.sortKey, SolvaranLibrary::SortKey::duration);
    EXPECT_TRUE (request.query.descending);
    EXPECT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "d.wav", "c.wav" })) << rig.listedNames().joinIntoString (",");

    // A customised layout keeps its widths when the window changes size.
    const auto keyWidth = header.getColumnWidth (Column::key);
    rig.page->setSize (1440, 900);
    EXPECT_EQ (header.getColumnWidth (Column::key), keyWidth);
}

TEST (LibraryPageOnDisplay, LayoutFollowsTheWindowAndTheTooltipWaitsPerCell)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig ({});
    auto& page = *rig.page;

    // Before the first listing the loading card covers the table; an empty library then asks
    // for audio.
    EXPECT_TRUE (page.loadingOverlay().isVisible());
    EXPECT_EQ (page.loadingOverlay().getBounds(), page.table().getBounds());
    ASSERT_TRUE (rig.waitForRows ({}));
    EXPECT_FALSE (page.loadingOverlay().isVisible());
    EXPECT_TRUE (page.emptyStateLabel().getText().startsWith ("Add audio to your library."));
    EXPECT_EQ (page.emptyStateLabel().getY(), page.table().getY() + SolvaranLibraryPage::headerHeight);

    // The empty-library text is muted as the window's other quiet labels are, by the look-and-feel,
    // never by a colour of its own; the search field writes on its middle line in the fancy face.
    EXPECT_TRUE ((bool) page.emptyStateLabel().getProperties()["muted"]);
    EXPECT_FALSE (page.emptyStateLabel().isColourSpecified (juce::Label::textColourId));
    auto& search = page.searchField();
    EXPECT_EQ (search.getJustificationType().getFlags(), juce::Justification::centredLeft);
    EXPECT_EQ (search.getTopIndent(), 0);
    EXPECT_EQ (search.getFont(), rig.manager.getFancyFont (13.0f));

    // The filter row: search toggle, flexible field, then the fixed-width choosers at the right.
    EXPECT_EQ (page.searchToggle().getBounds(), juce::Rectangle<int> (0, 0, 34, 34));
    EXPECT_EQ (page.trackCountLabel().getRight(), 1152);
    EXPECT_EQ (page.trackCountLabel().getWidth(), 120);
    EXPECT_EQ (page.referenceSplBox().getWidth(), 184);
    EXPECT_EQ (page.contourBox().getWidth(), 220);
    EXPECT_EQ (page.groupFilterBox().getWidth(), 164);
    EXPECT_EQ (page.viewFilterBox().getWidth(), 150);
    EXPECT_EQ (page.table().getY(), 42);
    EXPECT_EQ (page.table().getBottom(), 648);

    // Not customised: the Key and Track columns follow the width, within their floors.
    const auto& header = page.table().getHeader();
    EXPECT_GE (header.getColumnWidth (Column::key), 270);
    EXPECT_GE (header.getColumnWidth (Column::track), 160);
    page.setSize (700, 400);
    EXPECT_GE (header.getColumnWidth (Column::key), 270);
    EXPECT_EQ (header.getColumnWidth (Column::track), 160);

    // Other tabs hide the page's controls.
    page.setActiveTab (1);
    EXPECT_FALSE (page.table().isVisible());
    EXPECT_FALSE (page.searchToggle().isVisible());
    EXPECT_FALSE (page.emptyStateLabel().isVisible());
    page.setActiveTab (0);
    EXPECT_TRUE (page.table().isVisible());

    // The tooltip window restarts its delay for another cell of the same table.
    struct ClockedTips : SolvaranTooltipWindow
    {
        using SolvaranTooltipWindow::SolvaranTooltipWindow;
        juce::Point<float> pointerPosition() const override { return position; }
        juce::uint32 now() const override { return time; }
        juce::Point<float> position;
        juce::uint32 time = 1000;
    };

    struct TipLabel : juce::Label
    {
        TipLabel() { setTooltip ("A tip"); }
    };

    ClockedTips tips (&rig.window, 1500);
    TipLabel label;
    rig.window.addAndMakeVisible (label);
    label.setBounds (500, 0, 100, 30);
    tips.position = label.getScreenBounds().getCentre().toFloat();

    EXPECT_EQ (tips.getTipFor (label), "");            // timing starts
    tips.time += 1499;
    EXPECT_EQ (tips.getTipFor (label), "");
    tips.time += 1;
    EXPECT_EQ (tips.getTipFor (label), "A tip");        // rested for the delay
    tips.position += juce::Point<float> (8.0f, 8.0f);   // within 12 pixels: still the same tip
    EXPECT_EQ (tips.getTipFor (label), "A tip");
    tips.position += juce::Point<float> (10.0f, 0.0f);  // moved away: timing starts again
    EXPECT_EQ (tips.getTipFor (label), "");
    EXPECT_EQ (tips.getWatchedComponent(), &label);

    label.setTooltip ({});                              // no tip: nothing watched
    EXPECT_EQ (tips.getTipFor (label), "");
    EXPECT_EQ (tips.getWatchedComponent(), nullptr);

    label.setTooltip ("A tip");
    tips.getTipFor (label);
    {
        TipLabel doomed;
        tips.getTipFor (doomed);
        EXPECT_EQ (tips.getWatchedComponent(), &doomed);
    }
    EXPECT_EQ (tips.getWatchedComponent(), nullptr);    // deleted while watched
}

TEST (LibraryPageOnDisplay, ATaggedFileShowsItsNameInTheRowAndItsTagsInTheTooltipAndSearch)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // The tags as the scan reads them from the file, stored and listed the way the window lists.
    TempFolder music;
    const auto file = music.file ("Night Transit.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (440.0, 44100.0, 0.2), 44100.0, error)) << error;
    ASSERT_TRUE (writeAudioTags (file, { { "ARTIST", "Aster Vale" }, { "TITLE", "Night Transit" }, { "SUBTITLE", "Extended Mix" } },
                                 error)) << error;

    auto tagged = makeLibraryTrack (file.getFullPathName());
    tagged.identity = readTrackIdentityTags (file.getFullPathName());
    auto untagged = makeLibraryTrack (music.file ("Sable North - Slow Orbit (Dub Mix).wav").getFullPathName());
    untagged.identity = readTrackIdentityTags (untagged.path);

    PageRig rig ({ tagged, untagged });
    ASSERT_TRUE (rig.waitForRows ({ "Night Transit.wav", "Sable North - Slow Orbit (Dub Mix).wav" }))
        << rig.listedNames().joinIntoString (",");

    // The row's first line is the file name; the tooltip names the recording.
    const auto tip = juce::StringArray::fromLines (model (*rig.page).getCellTooltip (0, Column::track));
    EXPECT_TRUE (tip.contains ("Artist: Aster Vale")) << tip.joinIntoString ("|");
    EXPECT_TRUE (tip.contains ("Title: Night Transit")) << tip.joinIntoString ("|");
    EXPECT_TRUE (tip.contains ("Version: Extended Mix")) << tip.joinIntoString ("|");

    // Without tags the file name stands in.
    const auto fallback = juce::StringArray::fromLines (model (*rig.page).getCellTooltip (1, Column::track));
    EXPECT_TRUE (fallback.contains ("Artist: Sable North")) << fallback.joinIntoString ("|");
    EXPECT_TRUE (fallback.contains ("Title: Slow Orbit")) << fallback.joinIntoString ("|");
    EXPECT_TRUE (fallback.contains ("Version: Dub Mix")) << fallback.joinIntoString ("|");

    // A word only the tags hold finds the track.
    rig.page->logic().setSearchText ("aster vale");
    ASSERT_TRUE (rig.waitForRows ({ "Night Transit.wav" })) << rig.listedNames().joinIntoString (",");
}

// A character beyond U+FFFF is stored escaped as a surrogate pair; the row's tooltip showed its
// two halves as two boxes.
TEST (LibraryPageOnDisplay, AnEmojiInAScannedFilesNameAndTagsShowsWholeInItsRowAndTooltip)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    const juce::String emoji = juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80");
    const juce::String title = "Emoji " + emoji + " Title";
    const juce::String artist = "DJ " + juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa7"));

    PageRig rig ({});
    ASSERT_TRUE (rig.waitForRows ({}));

    // A real file, named and tagged as a user has it, scanned by the application's batch scanner.
    TempFolder music;
    const auto file = music.file (title + ".flac");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::flac, makeSine (440.0, 44100.0, 1.0), 44100.0, error)) << error;
    ASSERT_TRUE (writeAudioTags (file, { { "TITLE", title }, { "ARTIST", artist } }, error)) << error;
    juce::String output;
    ASSERT_EQ (runApplication (music.path(), { "--solvaran-scan", "--solvaran-scan-db=" + rig.database.getFullPathName(),
                                               "--solvaran-scan-path=" + file.getFullPathName() }, output), 0) << output;

    rig.page->logic().refreshLibraryView (true, true);
    ASSERT_TRUE (rig.waitForRows ({ title + ".flac" })) << rig.listedNames().joinIntoString (",");

    // The row draws its file name.
    auto& table = rig.page->table();
    const auto cell = table.getCellPosition (Column::track, 0, true);
    EXPECT_GT (textInkIn (table, cell), 50);

    // The display's pointer rests on the row: the tooltip shows, naming the recording whole. The
    // real pointer is moved, as the tooltip follows where the display says the pointer is.
    DisplayPointer pointer;
    ASSERT_TRUE (pointer.problem().isEmpty()) << pointer.problem();
    SolvaranTooltipWindow tips (&rig.window, 200);
    pointer.moveTo (table.localPointToGlobal (juce::Point<int> (cell.getX() + 20, cell.getCentreY())));
    ASSERT_TRUE (dispatchUntil ([&] { return tips.isVisible(); }));

    // The tip shown is the one of the component under the pointer, which has rested long enough.
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    ASSERT_NE (under, nullptr);
    const auto tip = juce::StringArray::fromLines (tips.getTipFor (*under));
    EXPECT_TRUE (tip.contains ("Title: " + title)) << tip.joinIntoString ("|");
    EXPECT_TRUE (tip.contains ("Artist: " + artist)) << tip.joinIntoString ("|");
    EXPECT_TRUE (isValidUtf8Text (tip.joinIntoString ("\n")));
    EXPECT_GT (textInkIn (tips, tips.getLocalBounds()), 100);
}

TEST (LibraryPageOnDisplay, AutoSizeMeasuresTheWidestTextsWithoutReadingEveryRow)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // Many short names and, deep in the listing, one long one; each row with stored identity and
    // level JSON that the listing keeps unread until the row is shown.
    TempFolder music;
    const auto root = music.path().getFullPathName();
    std::vector<SolvaranLibrary::Track> tracks;
    const juce::String longName ("Zz a very long file name that is wider than any other in this library.wav");

    for (int i = 0; i < 3000; ++i)
        tracks.push_back (makeLibraryTrack (root + "/t" + juce::String (i).paddedLeft ('0', 4) + ".wav"));

    tracks.push_back (makeLibraryTrack (root + "/" + longName));

    PageRig rig (tracks);
    bool planned = false;
    const auto listed = [&]
    {
        return dispatchUntil ([&]
        {
            for (auto& result : rig.coordinator.takeRefreshResults())
            {
                planned = planned || result.hasPlanning;
                rig.page->applyRefreshResult (std::move (result));
            }

            return planned && rig.page->logic().isViewCurrent() && rig.page->logic().getNumRows() == 3001;
        });
    };
    ASSERT_TRUE (listed());

    // The first listing read every row whole, for the Mix page's tracks, and searches and filters
    // choose among those rows; a listing under another key profile reads the library again and
    // leaves the rows' stored JSON unread.
    rig.mix.settings.keyProfile.contour = KeyContourType::none;
    rig.page->logic().refreshLibraryView (false, true);
    ASSERT_TRUE (listed());

    const auto& rows = rig.page->logic().getRows();
    ASSERT_EQ (rows.back().fileName, longName);
    const auto unread = [&rows] { return (int) std::count_if (rows.begin(), rows.end(), [] (const auto& t) { return t.hasDeferredFields(); }); };
    const auto unreadBefore = unread();
    ASSERT_GT (unreadBefore, 2900);   // only the rows on screen were read

    const auto trackWidth = model (*rig.page).getColumnAutoSizeWidth (Column::track);
    const auto locationWidth = model (*rig.page).getColumnAutoSizeWidth (Column::location);
    EXPECT_EQ (unread(), unreadBefore);

    // The long name sets both widths: wider than a short row could make them. The track column
    // takes the name in the row's bold font and the 8 pixels the cell leaves free on either side,
    // so the whole name shows without an ellipsis.
    const auto bold = rig.manager.getFont (13.0f).boldened();
    EXPECT_EQ (trackWidth, (int) std::ceil (measureTextBounds (bold, longName).getWidth() + 16.0f));
    EXPECT_GT (locationWidth, (int) rig.manager.getFont (13.0f).getStringWidthFloat (rows.back().path) - 2);

    // Without the long row the track column is far narrower.
    tracks.pop_back();
    PageRig shortRig (tracks);
    ASSERT_TRUE (dispatchUntil ([&]
    {
        for (auto& result : shortRig.coordinator.takeRefreshResults())
            shortRig.page->applyRefreshResult (std::move (result));

        return shortRig.page->logic().isViewCurrent() && shortRig.page->logic().getNumRows() == 3000;
    }));
    EXPECT_LT (model (*shortRig.page).getColumnAutoSizeWidth (Column::track), trackWidth);
}

TEST (LibraryPageOnDisplay, TheSelectionStaysWithItsTracksWhenAListingReordersTheRows)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));

    // Ratings are written as the window's operation does, and the library is listed again.
    const auto rate = [&rig] (const juce::String& path, int rating)
    {
        EXPECT_TRUE (SolvaranLibrary::setRatings (rig.database, texts ({ path }), rating).succeeded());
        rig.page->logic().refreshLibraryView (true, true);
    };
    rig.page->actions.setRating = [&rig, &rate] (int row, int rating) { rate (rig.page->logic().trackAt (row)->path, rating); };

    auto& table = rig.page->table();
    table.getHeader().setSortColumnId (Column::rating, false);
    ASSERT_TRUE (rig.waitForRows ({ "d.wav", "c.wav", "b.wav", "a.wav" }));

    // Five stars for the unrated bottom row: it moves to the top, and the highlight with it.
    const auto width = table.getHeader().getColumnWidth (Column::rating);
    const auto fifthStar = (int) RatingStarGeometry::firstCentre ((float) width) + 4 * 21;
    const auto cell = table.getCellPosition (Column::rating, 3, true);
    rig.click (table, { cell.getX() + fifthStar, cell.getCentreY() });
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "d.wav", "c.wav", "b.wav" })) << rig.listedNames().joinIntoString (",");
    EXPECT_EQ (rig.selectedNames(), texts ({ "a.wav" }));

    // Two rows picked with the control key; a change elsewhere reorders them and both stay chosen.
    rig.clickCell (Column::track, 1);
    rig.clickCell (Column::track, 3, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (rig.selectedNames(), texts ({ "d.wav", "b.wav" }));
    rate (rig.page->logic().trackAt (2)->path, 1);   // c.wav
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "d.wav", "b.wav", "c.wav" })) << rig.listedNames().joinIntoString (",");
    EXPECT_EQ (rig.selectedNames(), texts ({ "d.wav", "b.wav" }));

    // A track that is no longer listed leaves nothing selected in its place.
    rig.clickCell (Column::track, 0);
    ASSERT_EQ (rig.selectedNames(), texts ({ "a.wav" }));
    rig.page->searchField().setText ("d.wav", true);
    ASSERT_TRUE (rig.waitForRows ({ "d.wav" }));
    EXPECT_EQ (table.getNumSelectedRows(), 0);
}

TEST (LibraryPageOnDisplay, ARightClickInsideTheSelectionKeepsItAndOutsideSelectsTheRowAlone)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));

    // What the row menu would act on when it opens.
    std::vector<juce::StringArray> menus;
    rig.page->actions.showTrackMenu = [&] (int, const juce::MouseEvent&) { menus.push_back (rig.selectedNames()); };

    auto& table = rig.page->table();
    rig.clickCell (Column::track, 0);
    rig.clickCell (Column::track, 2, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (rig.selectedNames(), texts ({ "a.wav", "c.wav" }));

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto rightClickKeyName = [&] (int row)
    {
        auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (table.getCellComponent (Column::key, row));
        ASSERT_NE (link, nullptr);
        ASSERT_FALSE (link->getLinkAreas().empty());
        rig.click (*link, link->getLinkAreas()[0].bounds.getCentre().toInt(), right);
    };

    const struct
    {
        const char* where;
        std::function<void()> rightClick;
        juce::StringArray menuSelection;
    } cases[] = {
        { "a selected row's track cell", [&] { rig.clickCell (Column::track, 2, right); }, texts ({ "a.wav", "c.wav" }) },
        { "a selected row's BPM cell", [&] { rig.clickCell (Column::bpm, 0, right); }, texts ({ "a.wav", "c.wav" }) },
        { "a selected row's key name", [&] { rightClickKeyName (0); }, texts ({ "a.wav", "c.wav" }) },
        { "a row outside the selection", [&] { rig.clickCell (Column::track, 1, right); }, texts ({ "b.wav" }) },
        { "a key name outside the selection", [&] { rightClickKeyName (3); }, texts ({ "d.wav" }) },
    };

    for (const auto& entry : cases)
    {
        menus.clear();
        entry.rightClick();
        ASSERT_TRUE (dispatchUntil ([&] { return ! menus.empty(); })) << entry.where;
        EXPECT_EQ (menus.size(), 1u) << entry.where;
        EXPECT_EQ (menus.front(), entry.menuSelection) << entry.where;
        EXPECT_EQ (rig.selectedNames(), entry.menuSelection) << entry.where;
    }

    // A plain press on a key name still picks its row alone.
    auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (table.getCellComponent (Column::key, 1));
    ASSERT_NE (link, nullptr);
    rig.clickCell (Column::track, 2, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (rig.selectedNames(), texts ({ "c.wav", "d.wav" }));
    rig.click (*link, link->getLinkAreas()[0].bounds.getCentre().toInt());
    EXPECT_EQ (rig.selectedNames(), texts ({ "b.wav" }));
}

TEST (LibraryPageOnDisplay, CheckingAFolderInTheSelectorShowsTheListingAsLoadingAtOnce)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto root = music.path().getFullPathName();
    PageRig rig (fourTracks (root));
    SolvaranFolderSelector selector;
    rig.page->setFolderSelector (&selector);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));

    // Nothing excluded from the Mix: the view says so once its listing is in.
    rig.page->viewFilterBox().setSelectedId (3);
    ASSERT_TRUE (rig.waitForRows ({}));
    ASSERT_TRUE (rig.page->emptyStateLabel().getText().startsWith ("No matching tracks."));
    ASSERT_FALSE (rig.page->loadingOverlay().isVisible());

    // A folder checked in the selector's tree (its rows call this): the page waits for the new
    // listing instead of showing the old one's answer.
    selector.setFolderChecked (root + "/techno", true, juce::sendNotification);
    EXPECT_TRUE (rig.page->emptyStateLabel().getText().startsWith ("Loading library...")) << rig.page->emptyStateLabel().getText();
    EXPECT_TRUE (rig.page->loadingOverlay().isVisible());
    EXPECT_TRUE (selector.getTooltip().startsWith (root + "/techno\n"));

    rig.page->viewFilterBox().setSelectedId (1);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "c.wav" }));
    EXPECT_EQ (rig.page->trackCountLabel().getText(), "2 tracks");
    EXPECT_FALSE (rig.page->emptyStateLabel().isVisible());

    // Unchecking it again shows the count of the new listing.
    selector.setFolderChecked (root + "/techno", false, juce::sendNotification);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));
    EXPECT_EQ (rig.page->trackCountLabel().getText(), "4 tracks");
}

TEST (LibraryPageOnDisplay, TheKeyColumnSortsByTheKeysTheRowsShow)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto root = music.path().getFullPathName();

    struct Spec
    {
        const char* name;
        int wholeRoot;   // counted from A
        const char* wholeMode;
        const char* wholeKey;
        const char* startKey;
        const char* endKey;
    };

    // "change.wav" reads "Ebm dorian -> Bb lydian" though its whole-track key is B aeolian.
    const Spec specs[] = {
        { "change.wav", 2, "aeolian", "Bm aeolian", "Ebm dorian", "Bb lydian" },
        { "b-aeolian.wav", 2, "aeolian", "Bm aeolian", "", "" },
        { "b-dorian.wav", 2, "dorian", "Bm dorian", "", "" },
        { "c-ionian.wav", 3, "ionian", "C ionian", "", "" },
        { "keyless.wav", -1, "", "", "", "" },
    };

    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto& spec : specs)
    {
        auto track = makeLibraryTrack (root + "/" + spec.name);
        track.keyRootValue = spec.wholeRoot;
        track.keyMode = spec.wholeMode;
        track.key = spec.wholeKey;
        track.startKey = spec.startKey;
        track.endKey = spec.endKey;
        tracks.push_back (track);
    }

    // One file exists: its row must be the one that ends up available, wherever the rows go.
    touchFile (juce::File (root + "/b-dorian.wav"), "x");

    PageRig rig (tracks);
    ASSERT_TRUE (rig.waitForRows ({ "b-aeolian.wav", "b-dorian.wav", "c-ionian.wav", "change.wav", "keyless.wav" }));
    ASSERT_TRUE (rig.page->logic().trackAt (3)->keyText (false).startsWith ("Ebm dorian"));

    const std::pair<bool, juce::StringArray> cases[] = {
        { true, { "b-dorian.wav", "b-aeolian.wav", "c-ionian.wav", "change.wav", "keyless.wav" } },
        { false, { "change.wav", "c-ionian.wav", "b-aeolian.wav", "b-dorian.wav", "keyless.wav" } },
    };

    for (const auto& [forwards, expected] : cases)
    {
        rig.page->table().getHeader().setSortColumnId (Column::key, forwards);
        EXPECT_TRUE (rig.waitForRows (expected)) << forwards << ": " << rig.listedNames().joinIntoString (",");

        // The availability that follows the listing lands on the rows it names.
        const auto& logic = rig.page->logic();
        const auto present = logic.findRowByReference (root + "/b-dorian.wav");
        ASSERT_TRUE (dispatchUntil ([&]
        {
            for (auto& result : rig.coordinator.takeRefreshResults())
                rig.page->applyRefreshResult (std::move (result));

            return logic.availabilityAt (present) == SolvaranLibrary::Track::Availability::available;
        })) << forwards;

        for (int row = 0; row < logic.getNumRows(); ++row)
            if (row != present)
                EXPECT_EQ (logic.availabilityAt (row), SolvaranLibrary::Track::Availability::unavailable) << forwards << " " << row;
    }
}

TEST (LibraryPageOnDisplay, LowTriadsShowTheirOwnFamilyUnderTheMixKeyModel)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // Held sine triads with the third below A3, analysed by the detector's key pass and stored as a
    // scan stores them; the page lists them under the Mix's key model, which decides the family
    // again from the stored evidence.
    const struct
    {
        const char* name;
        double rootHz;
        bool minor;
        const char* storedKey;
        const char* storedKeycode;
        const char* shown;
        Kv7Key linked;
    } specs[] = {
        { "c-minor.wav", 130.81, true, "Cm aeolian", "05A", "05A \xc2\xb7 Cm aeolian", { 3, 1 } },
        { "db-major.wav", 138.59, false, "Db ionian", "03B", "03B \xc2\xb7 Db Ionian", { 4, 0 } },
    };

    TempFolder music;
    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto& spec : specs)
    {
        const auto audio = makeHeldTriad (spec.rootHz, spec.minor, 44100.0, 8.0, 1, 2);
        SolvaranDetector::Options options;
        options.keyProfiles = { KeyProfile {} };
        KeyPassOutcome outcome;
        ASSERT_TRUE (analyseKeyOfBuffer (audio, 44100.0, options, outcome));

        auto track = makeLibraryTrack (music.path().getFullPathName() + "/" + spec.name);
        track.keyAnalysis = outcome.keyAnalysis;
        track.key = track.startKey = spec.storedKey;
        track.keycode = track.startKeycode = spec.storedKeycode;
        track.keyRoot = keyRootName (spec.linked, true);
        track.keyMode = keyModeName (spec.linked);
        track.keyRootValue = spec.linked.root;
        tracks.push_back (track);
    }

    PageRig rig (tracks);
    ASSERT_EQ (rig.mix.settings.keyModel, KeyModel::benchmarkGuidedModal);
    ASSERT_TRUE (rig.waitForRows ({ "c-minor.wav", "db-major.wav" }));

    std::vector<Kv7Key> opened;
    rig.page->actions.openKeyGuide = [&opened] (Kv7Key key, SolvaranKeyGuideView) { opened.push_back (key); };

    for (int row = 0; row < (int) std::size (specs); ++row)
    {
        const auto& spec = specs[row];
        SCOPED_TRACE (spec.name);
        EXPECT_EQ (rig.page->logic().trackAt (row)->keyText (true), juce::String::fromUTF8 (spec.shown));

        // The key name the row shows opens the key guide at that key.
        auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (rig.page->table().getCellComponent (Column::key, row));
        ASSERT_NE (link, nullptr);
        ASSERT_FALSE (link->getLinkAreas().empty());
        opened.clear();
        rig.click (*link, link->getLinkAreas()[0].bounds.getCentre().toInt());
        ASSERT_TRUE (dispatchUntil ([&] { return ! opened.empty(); }));
        EXPECT_EQ (opened[0], spec.linked);
    }
}

TEST (LibraryPageOnDisplay, KeyNamesAreLinksInTheLinkColourAndAKeylessRowKeepsItsOwnColour)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // The files exist, so no row is written in the missing files' colour.
    TempFolder music;
    const auto root = music.path().getFullPathName();
    auto tracks = fourTracks (root);
    auto keyless = makeLibraryTrack (root + "/e.wav");
    keyless.key = keyless.startKey = keyless.endKey = keyless.keycode = keyless.startKeycode = keyless.endKeycode = {};
    keyless.keyRootValue = -1;
    keyless.keyMode = {};
    tracks.push_back (keyless);

    for (const auto& track : tracks)
        touchFile (juce::File (track.path), "x");

    PageRig rig (tracks);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" })) << rig.listedNames().joinIntoString (",");
    ASSERT_TRUE (dispatchUntil ([&rig]
    {
        for (auto& result : rig.coordinator.takeRefreshResults())
            rig.page->applyRefreshResult (std::move (result));

        return rig.page->logic().availabilityAt (4) == SolvaranLibrary::Track::Availability::available;
    }));

    // Links read in the accent that stands out on the background: the source colour on a light
    // one, the target colour on a dark one.
    const auto background = rig.manager.getThemeColour (ThemeColour::panel);
    const auto light = juce::jmax (background.getRed(), background.getGreen(), background.getBlue()) >= 128;
    const auto linkColour = rig.manager.getThemeColour (light ? ThemeColour::accent : ThemeColour::secondAccent);
    auto& table = rig.page->table();

    // A row's own colour is the one its file name is written in, on the Track cell's first line.
    const auto rowColour = [&table] (int row)
    {
        auto* rowComponent = table.getComponentForRowNumber (row);

        if (rowComponent == nullptr)
            return juce::Colour();

        auto& header = table.getHeader();
        const auto column = header.getColumnPosition (header.getIndexOfColumnId (Column::track, true));
        const auto ink = inkIn (*rowComponent, column.withHeight (rowComponent->getHeight() / 2));
        return ink.empty() ? juce::Colour() : *std::max_element (ink.begin(), ink.end(), [] (auto a, auto b) { return a.getAlpha() < b.getAlpha(); });
    };

    const struct
    {
        int row;
        const char* what;
        bool link;
    } cases[] = {
        { 0, "a keyed row's key name", true },
        { 3, "another keyed row's key name", true },
        { 4, "a keyless row's dash", false },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.what);
        const auto own = rowColour (entry.row);
        ASSERT_FALSE (own.isTransparent()) << "no file name drawn";
        ASSERT_GT (channelDistance (linkColour, own), 40) << "the two looks could not be told apart";
        const auto expected = entry.link ? linkColour : own;

        auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (table.getCellComponent (Column::key, entry.row));
        ASSERT_NE (link, nullptr);
        ASSERT_EQ (link->getLinkAreas().empty(), ! entry.link);

        // A key name is looked at where its link lies; a keyless cell on its first line, above the
        // quieter note beneath.
        const auto area = entry.link ? link->getLinkAreas()[0].bounds.toNearestInt() : link->getLocalBounds().withHeight (link->getHeight() / 2 - 3);
        const auto ink = inkIn (*link, area);
        ASSERT_FALSE (ink.empty());

        const auto worst = *std::max_element (ink.begin(), ink.end(), [&] (auto a, auto b)
        {
            return channelDistance (a, expected) < channelDistance (b, expected);
        });
        EXPECT_LE (channelDistance (worst, expected), 6)
            << worst.toDisplayString (true) << " where " << expected.toDisplayString (true) << " was expected";
    }
}

TEST (LibraryPageOnDisplay, TheLoadingCardHidesTheTableWholeAndCentresItsTexts)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    auto& page = *rig.page;
    auto& overlay = page.loadingOverlay();
    ASSERT_TRUE (overlay.isVisible());

    // Opaque: it paints every pixel it covers, and the page over the table shows the card alone.
    EXPECT_TRUE (overlay.isOpaque());
    const auto card = overlay.createComponentSnapshot (overlay.getLocalBounds(), true, 1.0f);
    auto seeThrough = 0;

    for (int y = 0; y < card.getHeight(); ++y)
        for (int x = 0; x < card.getWidth(); ++x)
            seeThrough += card.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;

    EXPECT_EQ (seeThrough, 0);
    EXPECT_TRUE (samePixels (page.createComponentSnapshot (page.table().getBounds(), true, 1.0f), card));

    // The title and the message sit in the middle of their rows. Their rows span the card's width.
    ASSERT_EQ (overlay.getNumChildComponents(), 3);

    for (int child = 0; child < 2; ++child)
    {
        auto* label = dynamic_cast<juce::Label*> (overlay.getChildComponent (child));
        ASSERT_NE (label, nullptr);
        SCOPED_TRACE (label->getText().toStdString());
        const auto row = label->getBounds();
        const auto paper = card.getPixelAt (row.getX(), row.getY());
        auto left = row.getRight(), right = row.getX() - 1;

        for (int y = row.getY(); y < row.getBottom(); ++y)
            for (int x = row.getX(); x < row.getRight(); ++x)
                if (channelDistance (card.getPixelAt (x, y), paper) > 24)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        ASSERT_LE (left, right) << "no text drawn";
        EXPECT_NEAR ((left + right + 1) / 2.0, row.getCentreX(), 2.0) << left << ".." << right << " in " << row.toString();
    }
}

// At the window's smallest size the Library page is 1120 pixels wide. The track count of a whole
// collection, a view of 99,999 of its 100,000 tracks, reads whole there at every interface size:
// the label draws what a label as wide as it likes draws, nothing cut or squeezed.
TEST (LibraryPageOnDisplay, TheTrackCountOfAWholeCollectionReadsWholeAtTheSmallestWindow)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    PageRig rig ({});
    ASSERT_TRUE (rig.waitForRows ({}));
    auto& page = *rig.page;
    page.setBounds (16, 16, 1120, 600);

    // A search's listing of that collection, handed over as the window's timer hands it.
    SolvaranLibraryCoordinator::RefreshResult listing;
    listing.hasListing = listing.applyListing = listing.isFinal = true;
    listing.totalCount = 100000;
    listing.tracks.resize (99999);
    listing.availability.assign (listing.tracks.size(), SolvaranLibrary::Track::Availability::available);
    page.applyRefreshResult (std::move (listing));

    auto& count = page.trackCountLabel();
    ASSERT_EQ (count.getText(), "99999 of 100000 tracks");
    ASSERT_TRUE (count.isShowing());
    EXPECT_EQ (count.getRight(), 1120);

    juce::Label unbounded;
    unbounded.setLookAndFeel (&count.getLookAndFeel());
    unbounded.getProperties() = count.getProperties();
    unbounded.setFont (count.getFont());
    unbounded.setJustificationType (count.getJustificationType());
    unbounded.setBorderSize (count.getBorderSize());
    unbounded.setText (count.getText(), juce::dontSendNotification);
    unbounded.setSize (count.getWidth() + 400, count.getHeight());
    unbounded.setColour (juce::Label::textColourId, count.findColour (juce::Label::textColourId));

    for (const auto scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        const auto shown = count.createComponentSnapshot (count.getLocalBounds(), true, scale);
        // The unbounded label's text ends at the same distance from its right edge.
        const auto whole = unbounded.createComponentSnapshot (unbounded.getLocalBounds().removeFromRight (count.getWidth()), true, scale);
        EXPECT_TRUE (samePixels (shown, whole)) << "the count is cut short in " << count.getWidth() << " pixels";
    }

    unbounded.setLookAndFeel (nullptr);
}

TEST (LibraryPageOnDisplay, TheTrackCountAndTheLoadingMessageAreWrittenInTheMutedTextColour)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    PageRig rig (fourTracks (music.path().getFullPathName()));
    auto& overlay = rig.page->loadingOverlay();
    ASSERT_TRUE (overlay.isVisible());
    auto* message = dynamic_cast<juce::Label*> (overlay.getChildComponent (1));
    ASSERT_NE (message, nullptr);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav" }));
    ASSERT_EQ (rig.page->trackCountLabel().getText(), "4 tracks");

    const std::pair<const char*, juce::Label*> cases[] = {
        { "the track count", &rig.page->trackCountLabel() },
        { "the loading message", message },
    };

    for (const auto& [what, label] : cases)
    {
        SCOPED_TRACE (what);

        // The same text written by the window's look-and-feel as a muted label and as a plain one.
        const auto drawnAs = [label = label] (bool muted)
        {
            juce::Label twin;
            twin.setLookAndFeel (&label->getLookAndFeel());
            twin.getProperties() = label->getProperties();
            twin.getProperties().set ("muted", muted);
            twin.setColour (juce::Label::textColourId, label->findColour (juce::Label::textColourId));
            twin.setColour (juce::Label::backgroundColourId, label->findColour (juce::Label::backgroundColourId));
            twin.setFont (label->getFont());
            twin.setJustificationType (label->getJustificationType());
            twin.setBorderSize (label->getBorderSize());
            twin.setText (label->getText(), juce::dontSendNotification);
            twin.setSize (label->getWidth(), label->getHeight());
            auto image = twin.createComponentSnapshot (twin.getLocalBounds(), true, 1.0f);
            twin.setLookAndFeel (nullptr);
            return image;
        };

        const auto shown = label->createComponentSnapshot (label->getLocalBounds(), true, 1.0f);
        const auto muted = drawnAs (true), plain = drawnAs (false);
        ASSERT_FALSE (samePixels (muted, plain)) << "muted and plain text look alike";
        EXPECT_TRUE (samePixels (shown, muted));
        EXPECT_FALSE (samePixels (shown, plain));
    }
}

// A row that warns (its analysis failed, its file is gone) writes its name in the warning's hue,
// but dark enough on the light theme's rows and light enough on the dark theme's to be read:
// every line of the Track cell keeps a contrast of 4.5 against its row, selected or not. The key
// names, links in an accent on every row, keep it as well.
TEST (LibraryPageOnDisplay, RowsThatWarnAreReadableOnTheirRowsInBothThemes)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto root = music.path().getFullPathName();
    std::vector<SolvaranLibrary::Track> tracks;

    // a and b failed their analysis and are there; c and d are gone from the disk; e and f are
    // there and analysed.
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav" })
    {
        auto track = makeLibraryTrack (root + "/" + name);
        const auto failed = juce::String (name) < "c";
        const auto missing = ! failed && juce::String (name) < "e";

        if (failed)
            track.error = "unsupported audio format";

        if (! missing)
            touchFile (juce::File (track.path), "x");

        tracks.push_back (track);
    }

    PageRig rig (tracks);
    ASSERT_TRUE (rig.waitForRows ({ "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav" })) << rig.listedNames().joinIntoString (",");
    using Availability = SolvaranLibrary::Track::Availability;
    ASSERT_TRUE (dispatchUntil ([&rig]
    {
        for (auto& result : rig.coordinator.takeRefreshResults())
            rig.page->applyRefreshResult (std::move (result));

        return rig.page->logic().availabilityAt (0) == Availability::available
            && rig.page->logic().availabilityAt (3) == Availability::unavailable
            && rig.page->logic().availabilityAt (5) == Availability::available;
    }));
    ASSERT_EQ (rig.page->logic().trackAt (0)->statusText (Availability::available), "Analysis failed: unsupported audio format");

    // One row of each kind selected, one not.
    const auto adding = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    rig.clickCell (Column::duration, 1);
    rig.clickCell (Column::duration, 3, adding);
    rig.clickCell (Column::key, 5, adding);
    ASSERT_EQ (rig.selectedNames(), juce::StringArray ({ "b.wav", "d.wav", "f.wav" }));

    auto& table = rig.page->table();
    const char* rows[] = { "failed", "failed and selected", "missing", "missing and selected", "analysed", "analysed and selected" };

    const struct
    {
        const char* what;
        bool dark, paleAccent;
    } themes[] = {
        { "light theme", false, false },
        { "dark theme", true, false },
        // Colours of the user's own: an accent nearly as light as the rows it is written on.
        { "light theme with a pale accent", false, true },
    };

    for (const auto& theme : themes)
    {
        SCOPED_TRACE (theme.what);
        rig.manager.setColourScheme (rig.params, theme.dark);

        if (theme.paleAccent)
        {
            std::array<juce::Colour, 4> colours;

            for (const auto colour : { ThemeColour::accent, ThemeColour::panel, ThemeColour::secondAccent, ThemeColour::text })
                colours[(size_t) colour] = rig.manager.getThemeColour (colour);

            colours[(size_t) ThemeColour::accent] = colours[(size_t) ThemeColour::accent].withLightness (0.68f);
            rig.manager.setBaseColours (colours, false);
        }

        rig.manager.applyLookAndFeel (&rig.window);
        const auto image = paintedImage (table);

        for (int row = 0; row < (int) std::size (rows); ++row)
        {
            SCOPED_TRACE (rows[row]);
            const auto cell = table.getCellPosition (Column::track, row, true);
            // The file name on the upper line, the status and place on the lower one, each
            // measured where the text starts.
            const auto upper = juce::Rectangle<int> (cell.getX() + 8, cell.getY() + 3, 240, cell.getHeight() / 2 + 2);
            const auto lower = juce::Rectangle<int> (cell.getX() + 8, cell.getY() + cell.getHeight() / 2 - 1, 240, cell.getHeight() / 2 - 2);
            const auto duration = table.getCellPosition (Column::duration, row, true).reduced (8, 12);

            // The key name is measured where its link lies.
            auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (table.getCellComponent (Column::key, row));
            ASSERT_NE (link, nullptr);
            ASSERT_FALSE (link->getLinkAreas().empty()) << "no key name written as a link";
            const auto keyName = table.getLocalArea (link, link->getLinkAreas()[0].bounds.toNearestInt());

            const std::pair<const char*, juce::Rectangle<int>> texts[] = {
                { "the file name", upper },
                { "the status line", lower },
                { "the duration", duration },
                { "the key name", keyName },
            };

            for (const auto& [what, area] : texts)
                EXPECT_GE (textContrast (image, area), 4.5) << what;
        }
    }
}

// Each view chosen from the view list shows the rows of the whole library it selects, in the
// table's order, with each row's file as it is; and a file that goes shows under "Unavailable
// files" once the window looks at the files again (its answer to a change of the library).
TEST (LibraryPageOnDisplay, EachViewShowsItsRowsInOrderAndAFileThatGoesShowsOnceTheWindowLooksAgain)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryPageWindow.ChecksPassOnAPrivateDisplay";

    // Twelve tracks: ratings, two without a key, three without their file, one left out of the Mix.
    TempFolder music;
    std::vector<SolvaranLibrary::Track> tracks;

    for (int i = 0; i < 12; ++i)
    {
        const auto file = music.path().getChildFile ("track " + juce::String (11 - i).paddedLeft ('0', 2) + ".wav");
        auto track = makeLibraryTrack (file.getFullPathName());
        track.bpm = 120.0 + (i % 4);
        track.personalRating = i % 5;

        if (i % 6 == 2)
        {
            track.key.clear();
            track.keycode.clear();
            track.keyRoot.clear();
        }

        if (i % 4 != 1)
            EXPECT_TRUE (file.replaceWithText ("audio"));

        tracks.push_back (track);
    }

    PageRig rig (tracks);
    rig.mix.excludedPaths.add (tracks[3].path);
    auto& logic = rig.page->logic();
    ASSERT_TRUE (rig.applyResultsUntil ([&] { return logic.isViewCurrent() && logic.getNumRows() == 12; }));

    const auto shown = [&]
    {
        juce::StringArray rows;

        for (int row = 0; row < logic.getNumRows(); ++row)
            rows.add (logic.trackAt (row)->fileName + (logic.availabilityAt (row) == SolvaranLibrary::Track::Availability::unavailable ? " (missing)" : ""));

        return rows;
    };

    // What the view shows: the catalog's listing in its order, with each file as it is now.
    const auto expected = [&]
    {
        const auto request = logic.buildRequest (false);
        auto query = request.query;
        query.databasePath = rig.database.getFullPathName();
        juce::StringArray rows;

        for (const auto& track : SolvaranLibrary::queryCatalog (query).tracks)
        {
            const auto there = juce::File (track.path).existsAsFile();
            const auto availability = there ? SolvaranLibrary::Track::Availability::available : SolvaranLibrary::Track::Availability::unavailable;

            if (SolvaranLibraryCoordinator::matchesViewFilter (track, availability, request.excludedPathKeys.contains (SolvaranLibrary::pathKey (track.path)),
                                                               request.viewFilter))
                rows.add (track.fileName + (there ? "" : " (missing)"));
        }

        return rows;
    };

    const auto showsItsRows = [&] (const juce::String& view)
    {
        const auto rows = expected();
        EXPECT_TRUE (rig.applyResultsUntil ([&] { return logic.isViewCurrent() && shown() == rows; }))
            << view << ": shows " << shown().joinIntoString (", ") << "; lists " << rows.joinIntoString (", ");
    };

    // The rows by name, then by rating (the Rating column's sort, highest first).
    for (const auto& view : { "Ready to mix", "Excluded from mix", "Needs attention", "Unavailable files", "Favorites (4-5 stars)", "All tracks" })
    {
        ASSERT_TRUE (rig.choose (rig.page->viewFilterBox(), view));
        showsItsRows (view);
    }

    rig.page->table().getHeader().setSortColumnId (SolvaranLibraryPageLogic::Column::rating, false);

    for (const auto& view : { "Favorites (4-5 stars)", "Needs attention", "Ready to mix", "Unavailable files" })
    {
        ASSERT_TRUE (rig.choose (rig.page->viewFilterBox(), view));
        showsItsRows (juce::String (view) + " by rating");
    }

    // A file goes, and the library changes: the window lists anew and looks at every file again.
    ASSERT_TRUE (juce::File (tracks[0].path).deleteFile());
    logic.refreshLibraryView (true, false);
    showsItsRows ("Unavailable files after the file went");
    EXPECT_TRUE (shown().contains (tracks[0].fileName + " (missing)"));
}
