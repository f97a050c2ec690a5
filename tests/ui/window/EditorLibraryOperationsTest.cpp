#include "library/catalog/SolvaranCatalogListing.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/coordinator/CoordinatorTestSupport.h"
#include "library/scan/ScanTestSupport.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "mix/sharing/PublicationFixtures.h"
#include "mix/sharing/SolvaranMixPublication.h"
#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "support/LibraryFixtures.h"
#include "fixtures/AudioFixtures.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"
#include "ui/shared/SolvaranItemsAlert.h"
#include "ui/shared/SolvaranRatingGeometry.h"
#include "ui/shared/SolvaranTextMeasure.h"
#include "ui/support/FrameworkFileDialog.h"
#include "ui/support/PaintedPixels.h"
#include "ui/library/SolvaranPlaybackController.h"
#include "ui/mix/SolvaranMixMap.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/support/PopupMenuChoice.h"
#include "ui/window/DisplayPointer.h"
#include "ui/window/EditorTestRig.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <cstdio>
#include <unistd.h>
#include <map>
#include <memory>
#include <mutex>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// The application's window with its library: it needs a display and a data folder of its own, so
// the outer test starts a private display and runs the EditorLibraryOnDisplay tests again in a
// child of this program with a temporary home folder.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_LIBRARY_DISPLAY";

    bool onDisplay() { return juce::SystemStats::getEnvironmentVariable (onDisplayVariable, {}).isNotEmpty(); }

    /** The application as far as its window sees it: a processor made as the standalone program
        makes it, and the application's scan queue on the data folder's library. */
    struct ApplicationRig
    {
        ApplicationRig()
        {
            EXPECT_TRUE (emptied);
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
            database.getParentDirectory().createDirectory();
            processor = makeProcessor();
            processor->setLibraryServices ({ nullptr, &queue });
        }

        ~ApplicationRig()
        {
            for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
                if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (i))
                    modal->exitModalState (0);

            dispatchUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
            editor.reset();
            processor.reset();
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        }

        juce::File addTrack (const juce::String& name, bool present,
                             const std::function<void (SolvaranLibrary::Track&)>& adjust = {})
        {
            const auto file = music.getChildFile (name);
            touchFile (file, name);
            auto track = makeLibraryTrack (file.getFullPathName(), hashOf ((char) ('a' + name.length() % 6)));

            if (adjust)
                adjust (track);

            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { track }).succeeded());

            if (! present)
            {
                EXPECT_TRUE (file.deleteFile());
            }

            return file;
        }

        Editor& open()
        {
            editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            return *editor;
        }

        int rows() { return editor->getLibraryPage().logic().getNumRows(); }

        juce::String answeredStatus;

        /** The window's playlist import for the Mix page, answered through its timer: whether the
            tracks were imported, or nothing when no answer came. The status line as the answer
            came is kept in `answeredStatus` (a scan it started may end in the same tick). */
        std::optional<bool> importPlaylist (const juce::File& playlist)
        {
            std::optional<bool> imported;
            editor->importPlaylistToLibrary (playlist, [&] (bool answer)
            {
                imported = answer;
                answeredStatus = editor->getStatusText();
            });
            dispatchUntilWindow ([&] { return imported.has_value(); });
            return imported;
        }

        juce::AlertWindow* waitForDialog (const juce::String& title)
        {
            juce::AlertWindow* found = nullptr;
            dispatchUntilWindow ([&]
            {
                auto* modal = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
                found = modal != nullptr && modal->getName() == title ? modal : nullptr;
                return found != nullptr;
            });
            return found;
        }

        /** Keys reach the focused component only in the window that has the focus (it is asked
            again until the display has mapped the window and handed the focus over). */
        bool focusWindow()
        {
            return dispatchUntilWindow ([this]
            {
                if (! editor->getPeer()->isFocused())
                    editor->toFront (true);

                return editor->getPeer()->isFocused();
            });
        }

        /** The focused component takes the key as from the keyboard; true when something consumed it. */
        bool press (const juce::KeyPress& key) { return editor->getPeer()->handleKeyPress (key); }

        /** A track of the library with a real audio file (or its file gone), in a group or none. */
        juce::File addAudioTrack (const juce::String& name, bool present, const juce::String& groupId = {})
        {
            const auto file = music.getChildFile (name);
            juce::String error;
            EXPECT_TRUE (music.createDirectory());
            EXPECT_TRUE (solvaran::fixtures::writeAudioFixture (file, solvaran::fixtures::FixtureFormat::wav,
                                                               solvaran::fixtures::makeSine (440.0, 44100.0, 0.5), 44100.0, error))
                << error;
            auto track = makeLibraryTrack (file.getFullPathName(), hashOf ((char) ('a' + name.length() % 6)));
            track.fileSize = file.getSize();
            track.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
            track.groupId = groupId;
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { track }).succeeded());

            if (! present)
            {
                EXPECT_TRUE (file.deleteFile());
            }

            return file;
        }

        /** first.wav and second.wav with their audio and gone.wav without, listed in the window
            opened on the LIBRARY tab. */
        struct ListedFiles
        {
            juce::File first, second, gone;
        };

        ListedFiles openOnListedFiles()
        {
            ListedFiles files { addAudioTrack ("first.wav", true), addAudioTrack ("second.wav", true), addAudioTrack ("gone.wav", false) };
            open().setActiveTab (0);
            EXPECT_TRUE (dispatchUntilWindow ([&] { return rows() == 3; }));
            return files;
        }

        /** Mouse events at a point of the component, through the peer of its window, `time`
            milliseconds after the first: buttons and keys as given (none is a release). */
        void mouse (juce::Component& target, juce::Point<int> point, juce::ModifierKeys mods, juce::uint32 time)
        {
            auto* peer = target.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = peer->getComponent().getLocalPoint (&target, point).toFloat();

            // The keys held reach the mouse events as the display's own events report them.
            const juce::ScopedValueSetter<juce::ModifierKeys> keys (juce::ModifierKeys::currentModifiers, mods.withoutMouseButtons());
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, 0.0f, 0.0f, startTime + time);
        }

        void click (juce::Component& target, juce::Point<int> point,
                    juce::ModifierKeys pressed = juce::ModifierKeys::leftButtonModifier)
        {
            startTime += 1000;   // apart from any earlier click: never a double click
            mouse (target, point, pressed, 0);
            mouse (target, point, pressed.withoutMouseButtons(), 10);
        }

        void doubleClick (juce::Component& target, juce::Point<int> point)
        {
            startTime += 1000;
            const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

            for (juce::uint32 time : { 0u, 20u })
            {
                mouse (target, point, left, time);
                mouse (target, point, {}, time + 10);
            }
        }

        /** A point inside a Library row's cell, a little right of its left edge. */
        juce::Point<int> cellPoint (int columnId, const juce::File& file)
        {
            auto& page = editor->getLibraryPage();
            const auto row = page.logic().findRowByReference (file.getFullPathName());
            EXPECT_GE (row, 0) << file.getFileName();
            const auto cell = page.table().getCellPosition (columnId, row, true);
            return { cell.getX() + 12, cell.getCentreY() };
        }

        /** The file names of the Library's rows, in the table's order. */
        juce::String listedNames()
        {
            auto& logic = editor->getLibraryPage().logic();
            juce::StringArray names;

            for (int row = 0; row < logic.getNumRows(); ++row)
                names.add (logic.trackAt (row)->fileName);

            return names.joinIntoString ("|");
        }

        juce::StringArray selectedPaths()
        {
            auto& page = editor->getLibraryPage();
            juce::StringArray paths;
            const auto selected = page.table().getSelectedRows();

            for (int i = 0; i < selected.size(); ++i)
                if (const auto* track = page.logic().trackAt (selected[i]))
                    paths.add (track->path);

            return paths;
        }

        /** The group "Peak time" and tracks (name, in the group), then whatever `beforeOpening`
            does; the window opened on the LIBRARY tab and its group filter set to the group from
            the keyboard: All Groups, Ungrouped, then the group. */
        void openFilteredByGroup (const std::vector<std::pair<const char*, bool>>& tracks, std::function<void()> beforeOpening = {})
        {
            EXPECT_TRUE (SolvaranLibrary::replaceGroups (database, { { "peak", "Peak time", 0, 0, {}, {} } }).succeeded());
            int inGroup = 0;

            for (const auto& [name, grouped] : tracks)
            {
                addAudioTrack (name, true, grouped ? "peak" : "");
                inGroup += grouped ? 1 : 0;
            }

            if (beforeOpening)
                beforeOpening();

            open().setActiveTab (Editor::libraryPage);
            auto& page = editor->getLibraryPage();
            auto& groups = page.groupFilterBox();
            ASSERT_TRUE (dispatchUntilWindow ([&] { return rows() == (int) tracks.size() && groups.getNumItems() >= 3; }));

            // Keys reach the window that has the focus, once the display has handed it over.
            ASSERT_TRUE (focusWindow());
            groups.grabKeyboardFocus();
            ASSERT_TRUE (dispatchUntilWindow ([&] { return groups.hasKeyboardFocus (false); }));
            press (juce::KeyPress (juce::KeyPress::downKey));
            press (juce::KeyPress (juce::KeyPress::downKey));
            ASSERT_EQ (groups.getText(), "Peak time");
            ASSERT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rows() == inGroup; }));
        }

        /** From the group filter set by openFilteredByGroup, one key down more: "Manage
            Groups...", whose dialog comes up; there the group's row is clicked and then Delete. */
        void deleteTheGroupInGroupManagement (juce::Component::SafePointer<SolvaranLibraryGroupDialog>& dialog)
        {
            press (juce::KeyPress (juce::KeyPress::downKey));
            ASSERT_TRUE (dispatchUntilWindow ([&]
            {
                if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
                    dialog = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

                return dialog != nullptr;
            }));

            int groupRow = -1;

            for (int row = 0; row < dialog->list.getModel()->getNumRows(); ++row)
                if (dialog->groupIndexOfRow (row) == 0)
                    groupRow = row;

            ASSERT_GE (groupRow, 0);
            const auto rowArea = dialog->list.getRowPosition (groupRow, true);
            click (dialog->list, rowArea.getCentre().withX (rowArea.getX() + 40));
            ASSERT_EQ (dialog->list.getSelectedRow(), groupRow);
            click (dialog->deleteButton);
        }

        /** The window opened on LIBRARY, once the table lists `tracks` rows and the Mix page has
            the library and can record edits (the application's Mix has opened). */
        bool openForMixEdits (int tracks)
        {
            open().setActiveTab (Editor::libraryPage);
            auto& logic = editor->getMixPage().getLogic();
            return dispatchUntilWindow ([&]
            {
                return rows() == tracks && editor->getLibraryPage().logic().isViewCurrent() && logic.isLibraryListingReady()
                    && logic.editRefusal().isEmpty();
            });
        }

        /** The track's Library row clicked, then Add to Mix: true when MIX shows it alone. */
        bool addAloneToMix (const juce::File& track)
        {
            click (editor->getLibraryPage().table(), cellPoint (SolvaranLibraryPageLogic::Column::track, track));
            click (editor->addToMixButton);
            const auto& slots = processor->mixSession.document().slots;
            return editor->getActiveTab() == Editor::mixPage && slots.size() == 1 && slots[0].path == track.getFullPathName();
        }

        /** Back on LIBRARY, "Excluded from mix" chosen from the keyboard (two items down from
            "All tracks"); true once its listing has `listed` rows. */
        bool showExcludedFromMix (int listed)
        {
            click (editor->libraryButton);
            auto& page = editor->getLibraryPage();
            auto& views = page.viewFilterBox();

            if (! focusWindow())
                return false;

            views.grabKeyboardFocus();

            if (! dispatchUntilWindow ([&] { return views.hasKeyboardFocus (false); }))
                return false;

            press (juce::KeyPress (juce::KeyPress::downKey));
            press (juce::KeyPress (juce::KeyPress::downKey));
            EXPECT_EQ (views.getText(), "Excluded from mix");
            return dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rows() == listed; });
        }

        /** The track's row clicked, F2, and the new name (without extension) confirmed in the
            rename dialog, as the user renames from the table; false when a step did not come. */
        bool renameFromTheTable (const juce::File& track, const juce::String& newName)
        {
            auto& table = editor->getLibraryPage().table();

            if (! focusWindow())
                return false;

            click (table, cellPoint (SolvaranLibraryPageLogic::Column::track, track));
            EXPECT_EQ (selectedPaths(), juce::StringArray (track.getFullPathName()));

            if (! dispatchUntilWindow ([&] { return table.hasKeyboardFocus (true); }) || ! press (juce::KeyPress (juce::KeyPress::F2Key)))
                return false;

            auto* dialog = waitForDialog ("Rename File");

            if (dialog == nullptr)
                return false;

            dialog->getTextEditor ("name")->setText (newName);
            dialog->exitModalState (1);
            return true;
        }

        /** The track's row clicked: true once it is the one row selected and the table has the focus. */
        bool selectAloneInTheTable (const juce::File& track)
        {
            auto& table = editor->getLibraryPage().table();
            click (table, cellPoint (SolvaranLibraryPageLogic::Column::track, track));
            return dispatchUntilWindow ([&] { return table.hasKeyboardFocus (true); })
                   && selectedPaths() == juce::StringArray (track.getFullPathName());
        }

        /** The dialog with the title confirmed, as its default button does; false when none came. */
        bool confirmDialog (const juce::String& title)
        {
            auto* dialog = waitForDialog (title);

            if (dialog != nullptr)
                dialog->exitModalState (1);

            return dialog != nullptr;
        }

        /** The track's row selected alone, its BPM cell double-clicked and the BPM typed and confirmed. */
        bool correctBpmFromTheCell (const juce::File& track, const juce::String& bpm)
        {
            if (! selectAloneInTheTable (track))
                return false;

            doubleClick (editor->getLibraryPage().table(), cellPoint (SolvaranLibraryPageLogic::Column::bpm, track));
            auto* dialog = waitForDialog ("Correct BPM");

            if (dialog == nullptr)
                return false;

            dialog->getTextEditor ("0")->setText (bpm);
            dialog->exitModalState (1);
            return true;
        }

        /** The track's row opened with the right button, "Move to Group..." chosen and the first
            group ticked and confirmed in the dialog. */
        bool moveToFirstGroupFromTheMenu (const juce::File& track)
        {
            auto& table = editor->getLibraryPage().table();
            click (table, cellPoint (SolvaranLibraryPageLogic::Column::track, track), juce::ModifierKeys::rightButtonModifier);

            if (const auto problem = chooseFromPopupMenu ("Move to Group..."); problem.isNotEmpty())
                return false;

            juce::Component::SafePointer<SolvaranLibraryGroupDialog> groups;

            if (! dispatchUntilWindow ([&]
                {
                    if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
                        groups = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

                    return groups != nullptr;
                }))
                return false;

            for (int i = 0; i < groups->list.getModel()->getNumRows(); ++i)
            {
                if (groups->groupIndexOfRow (i) == 0)
                {
                    const auto rowArea = groups->list.getRowPosition (i, true);
                    click (groups->list, rowArea.getCentre().withX (rowArea.getX() + 40));
                }
            }

            click (groups->okButton);
            return true;
        }

        /** The Mix page's first row, clicked. */
        void selectFirstMixRow()
        {
            auto& table = editor->getMixPage().table;
            click (table, table.getCellPosition (2, 0, true).getCentre());
            EXPECT_EQ (table.getSelectedRow(), 0);
        }

        /** A click at the centre of a component of the window, as the user's mouse makes it. */
        void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

        /** The play button of a Library row, clicked. */
        void clickPlayButton (const juce::File& file)
        {
            auto& page = editor->getLibraryPage();
            auto* button = page.table().getCellComponent (SolvaranLibraryPageLogic::Column::play,
                                                          page.logic().findRowByReference (file.getFullPathName()));
            ASSERT_NE (button, nullptr) << file.getFileName();
            click (*button);
        }

        /** The Library's rows, in the table's order, and the Mix page's tracks show what a fresh
            listing of the library gives, as `shown` tells a track. */
        void expectListedAndPlannedAsStored (size_t count, const std::function<juce::String (const SolvaranLibrary::Track&)>& shown)
        {
            SolvaranLibrary::Query query;
            query.databasePath = database.getFullPathName();
            query.keyModel = processor->mixSession.document().settings.keyModel;
            query.keyProfile = processor->mixSession.document().settings.keyProfile;
            const auto expected = SolvaranLibrary::queryCatalog (query);
            ASSERT_TRUE (expected.error.isEmpty()) << expected.error;
            ASSERT_EQ (expected.tracks.size(), count);
            ASSERT_EQ (rows(), (int) count);
            auto& logic = editor->getLibraryPage().logic();
            auto& mix = editor->getMixPage().getLogic();

            for (size_t i = 0; i < expected.tracks.size(); ++i)
            {
                const auto& track = expected.tracks[i];
                SCOPED_TRACE (track.fileName);
                const auto* row = logic.trackAt ((int) i);
                const auto* planned = mix.findTrack (track.path);
                ASSERT_TRUE (row != nullptr && planned != nullptr);
                EXPECT_EQ (shown (*row), shown (track));
                EXPECT_EQ (shown (*planned), shown (track));
            }
        }

        juce::uint32 startTime = juce::Time::getMillisecondCounter();

        bool noDialog() { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }

        /** Lets the window's timer, which takes library changes and listings in, run for a second,
            and waits until no Library listing is outstanding: a listing that a change before this
            asked for is on screen by the time this returns. */
        bool letTheWindowTakeInListings()
        {
            struct Ticks final : juce::Timer
            {
                int count = 0;
                void timerCallback() override { ++count; }
            } ticks;

            ticks.startTimerHz (10);
            return dispatchUntilWindow ([&] { return ticks.count >= 10 && editor->getLibraryPage().logic().isViewCurrent(); });
        }

        juce::File database = getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite");
        juce::File music = getApplicationDataFolder().getSiblingFile ("music");
        // The tests of one child share its home folder: each starts from an empty library.
        const bool emptied = getApplicationDataFolder().deleteRecursively() && music.deleteRecursively();
        SteeredAnalysis analysis;
        SolvaranScanQueue queue { queueOptions (database, 1, analysis) };
        // The queue restores on its own thread: done before a test sets the library up.
        const bool queueStarted = queue.waitUntilIdle (20000);
        std::unique_ptr<SolvaranAudioProcessor> processor;
        std::unique_ptr<Editor> editor;
    };

    /** Holds the first `most` readings of one kind (the whole library, its outline, the saved
        Gems) as they begin, until released or until the reading is asked to stop; counts the
        readings held. */
    class HeldReadings
    {
    public:
        explicit HeldReadings (SolvaranLibrary::LibraryReading kind, int most = std::numeric_limits<int>::max())
        {
            SolvaranLibrary::holdLibraryReadingsWith ([kind, most, state = state] (SolvaranLibrary::LibraryReading reading,
                                                                                    const std::function<bool()>& stopAsked)
            {
                if (reading != kind)
                    return;

                std::unique_lock<std::mutex> lock (state->mutex);

                if (state->begun >= most)
                    return;

                ++state->begun;
                state->condition.notify_all();

                // Nothing tells of a stop asked for: it is looked at between short waits.
                while (! state->released && ! stopAsked())
                    state->condition.wait_for (lock, std::chrono::milliseconds (10));
            });
        }

        ~HeldReadings()
        {
            SolvaranLibrary::holdLibraryReadingsWith ({});
            release();
        }

        void release()
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            state->released = true;
            state->condition.notify_all();
        }

        /** Lets the window work until `count` readings have begun; false when they do not. */
        bool waitForBegun (int count)
        {
            return dispatchUntilWindow ([&]
            {
                const std::lock_guard<std::mutex> lock (state->mutex);
                return state->begun >= count;
            });
        }

    private:
        // Shared with the hold, which a reading may still be leaving once this is gone.
        struct State
        {
            std::mutex mutex;
            std::condition_variable condition;
            int begun = 0;
            bool released = false;
        };

        std::shared_ptr<State> state = std::make_shared<State>();
    };

    /** Another program's commit of the SQL on its own connection: true when it was stored. */
    bool storeElsewhere (const juce::File& database, const juce::String& sql)
    {
        PluginSQLiteDatabase other;
        juce::String error;
        const auto stored = other.open (database, error) && other.exec ("begin immediate transaction;" + sql + ";commit", error);
        EXPECT_TRUE (stored) << error;
        return stored;
    }

    /** SQL that stores a copy of the track at `from` (with its key readings) as the track at `to`. */
    juce::String copiedTrackSql (const juce::File& from, const juce::File& to)
    {
        const auto quoted = [] (const juce::File& file) { return "'" + file.getFullPathName() + "'"; };
        return "create temp table copied as select * from tracks where path=" + quoted (from) + ";"
               "update copied set path=" + quoted (to) + ",portable_id=portable_id||'-copy',file_name='" + to.getFileName() + "';"
               "insert into tracks select * from copied;"
               "create temp table copiedKeys as select * from track_key_profiles where path=" + quoted (from) + ";"
               "update copiedKeys set path=" + quoted (to) + ";"
               "insert into track_key_profiles select * from copiedKeys";
    }

    juce::String ratingSql (const juce::File& track, int rating)
    {
        const auto path = "'" + track.getFullPathName() + "'";
        return "insert or replace into track_ratings (reference_key,reference,rating,updated_time_ms) values (" + path + "," + path + ","
               + juce::String (rating) + ",1)";
    }
}

TEST (EditorLibraryWindow, ChecksPassOnAPrivateDisplay)
{
    if (onDisplay())
        GTEST_SKIP();

    TempFolder home;
    home.file (".config").createDirectory();
    runTestsOnPrivateDisplay (onDisplayVariable, "EditorLibraryOnDisplay.*", 56,
                              { "HOME=" + home.path().getFullPathName(),
                                "XDG_CONFIG_HOME=" + home.file (".config").getFullPathName(),
                                "XDG_DATA_HOME=" + home.file (".local/share").getFullPathName() });
}

TEST (EditorLibraryOnDisplay, TheCheckOffersTheMissingFilesAndTheirRemovalReachesTheTable)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_TRUE (getApplicationDataFolder().getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", "/nowhere")));
    rig.addTrack ("here.wav", true);
    rig.addTrack ("gone.wav", false);

    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    EXPECT_TRUE (editor.libraryMenuButton.isVisible());
    EXPECT_FALSE (editor.cancelWorkButton.isVisible());

    editor.getLibraryMenus().performLibraryMenuItem (12);
    auto* dialog = rig.waitForDialog ("Check unavailable files?");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);

    // The window's timer reports the check by asking about what it found.
    dialog = rig.waitForDialog ("Remove unavailable files?");
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (editor.cancelWorkButton.isVisible() || editor.libraryMenuButton.isVisible());
    dialog->exitModalState (1);

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Removed 1 track from the library"; }))
        << editor.getStatusText();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));
    EXPECT_EQ (editor.getLibraryPage().logic().getRows()[0].fileName, "here.wav");
    EXPECT_TRUE (dispatchUntilWindow ([&] { return editor.libraryMenuButton.isVisible() && ! editor.cancelWorkButton.isVisible(); }));
}

TEST (EditorLibraryOnDisplay, RescanAndRemoveActOnTheSelectionOnlyOnTheLibraryTab)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto first = rig.addTrack ("first.wav", true);
    const auto second = rig.addTrack ("second.wav", true);
    const auto gone = rig.addTrack ("gone.wav", false);
    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 3; }));
    editor.setActiveTab (0);

    auto& logic = editor.getLibraryPage().logic();
    auto& table = editor.getLibraryPage().table();
    const auto select = [&] (const std::vector<juce::File>& files)
    {
        table.deselectAllRows();

        for (const auto& file : files)
            table.selectRow (logic.findRowByReference (file.getFullPathName()), false, false);
    };
    const auto goneRow = logic.findRowByReference (gone.getFullPathName());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.availabilityAt (goneRow) == SolvaranLibrary::Track::Availability::unavailable; }));

    // The bottom row on the LIBRARY tab: Add to Mix, Show in Folder, Rescan, Remove.
    auto& rescan = editor.rescanButton;
    auto& remove = editor.removeButton;
    ASSERT_TRUE (rescan.isVisible() && remove.isVisible());
    EXPECT_EQ (rescan.getWidth(), 80);
    EXPECT_EQ (remove.getWidth(), 80);
    EXPECT_EQ (editor.showInFolderButton.getRight() + 8, rescan.getX());
    EXPECT_EQ (rescan.getRight() + 8, remove.getX());
    EXPECT_EQ (remove.getY(), editor.addToMixButton.getY());
    EXPECT_EQ (rescan.getTooltip(), "Analyze the selected tracks again");
    EXPECT_EQ (remove.getTooltip(), "Remove the selected tracks from the library without deleting their audio files");

    editor.setActiveTab (1);
    EXPECT_FALSE (rescan.isVisible() || remove.isVisible());
    editor.setActiveTab (0);
    ASSERT_TRUE (rescan.isVisible() && remove.isVisible());

    // Enabled states by selection: (rescan, remove).
    const struct
    {
        std::vector<juce::File> files;
        bool rescanEnabled, removeEnabled;
    } cases[] = {
        { {}, false, false },
        { { gone }, false, true },            // an unavailable file can be removed but not analysed
        { { first, gone }, true, true },
        { { second }, true, true },
    };

    for (const auto& entry : cases)
    {
        select (entry.files);
        EXPECT_EQ (rescan.isEnabled(), entry.rescanEnabled) << entry.files.size();
        EXPECT_EQ (remove.isEnabled(), entry.removeEnabled) << entry.files.size();
    }

    // Rescan queues the selected available files only.
    rig.analysis.hold();
    select ({ gone, first });
    rescan.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.analysis.startedPaths().size() == 1; }));
    rig.analysis.release();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return ! rig.queue.getSummary().busy; }));
    EXPECT_EQ (rig.analysis.startedPaths(), juce::StringArray (first.getFullPathName()));

    // Remove asks first, then takes the selected tracks out of the database and leaves their files.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 3; }));
    select ({ second, gone });
    ASSERT_TRUE (remove.isEnabled());
    remove.triggerClick();
    auto* dialog = rig.waitForDialog ("Remove from library?");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);

    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; })) << editor.getStatusText();
    EXPECT_EQ (rowsOf (rig.database, "select path from tracks"), first.getFullPathName().toStdString());
    EXPECT_TRUE (second.existsAsFile());
    select ({ first });
    EXPECT_TRUE (dispatchUntilWindow ([&] { return remove.isEnabled(); }));   // once the operation has finished
}

TEST (EditorLibraryOnDisplay, CancelTakesTheLibraryButtonsPlaceWhileAnalysesRunAndStopsThem)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    ApplicationRig rig;
    rig.analysis.hold();
    auto& editor = rig.open();
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };

    // The header ends with Add Files, Add Folder and the Library menu; the plug-in's buttons are hidden.
    const auto right = editor.getWidth() - 16;
    const juce::Rectangle<int> libraryPlace (right - 82, 16, 82, 38);
    EXPECT_EQ (editor.libraryMenuButton.getBounds(), libraryPlace);
    EXPECT_EQ (editor.addFolderButton.getBounds(), juce::Rectangle<int> (right - 82 - 8 - 104, 16, 104, 38));
    EXPECT_EQ (editor.addFilesButton.getBounds(), juce::Rectangle<int> (right - 298, 16, 96, 38));
    EXPECT_FALSE (editor.manageInAppButton.isVisible() || editor.appLibraryLabel.isVisible());
    EXPECT_EQ (editor.addFilesButton.getTooltip(), "Choose audio files to add to the analysis queue");
    EXPECT_EQ (editor.addFolderButton.getTooltip(), "Choose a folder to find and analyze supported audio files");
    EXPECT_EQ (editor.libraryMenuButton.getTooltip(), "Refresh, import, export, or clean up the Solvaran DJ library");
    EXPECT_EQ (editor.cancelWorkButton.getTooltip(), "Cancel the active library operation or analysis queue");

    const auto file = rig.music.getChildFile ("new.wav");
    touchFile (file, "new");
    rig.queue.enqueue ({ file.getFullPathName() });
    ASSERT_TRUE (rig.analysis.waitForStarted (1));

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.cancelWorkButton.isVisible() && editor.cancelWorkButton.isEnabled(); }));
    EXPECT_FALSE (editor.libraryMenuButton.isVisible());
    EXPECT_EQ (editor.cancelWorkButton.getBounds(), libraryPlace);
    EXPECT_TRUE (editor.addFilesButton.isVisible() && editor.addFolderButton.isVisible());

    // Once a message the window showed as it opened has had its time, the line shows the progress.
    clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds;
    EXPECT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith ("Analyzing 1"); }))   // discovery may still run
        << editor.getStatusText();

    editor.cancelWorkButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Stopping active analyses..."
                                                   || ! editor.cancelWorkButton.isVisible(); }));
    rig.analysis.release();

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.libraryMenuButton.isVisible() && ! editor.cancelWorkButton.isVisible(); }));
    EXPECT_EQ (rig.analysis.canceledPaths(), juce::StringArray (file.getFullPathName()));

    // The renaming service refuses a file the library cannot rename, without a dialog.
    editor.renameTrackFile ("sdjcollection:1:2:c1t1");
    EXPECT_EQ (editor.getStatusText(), "This shared track has no local audio file to rename");
}

TEST (EditorLibraryOnDisplay, TheMixPagesPlaylistImportReusesAnalysedTracksAndQueuesTheRest)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto known = rig.music.getChildFile ("known.wav");
    touchFile (known, "known");
    auto track = makeLibraryTrack (known.getFullPathName(), hashOf ('a'));
    track.fileSize = known.getSize();
    track.modifiedTimeMs = known.getLastModificationTime().toMilliseconds();
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, { track }).succeeded());

    const auto fresh = rig.music.getChildFile ("fresh.wav");
    touchFile (fresh, "fresh");
    const auto playlist = rig.music.getChildFile ("set.m3u");
    ASSERT_TRUE (playlist.replaceWithText (known.getFullPathName() + "\n" + fresh.getFullPathName() + "\n"));

    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    EXPECT_EQ (rig.importPlaylist (playlist), true);
    EXPECT_EQ (rig.answeredStatus, "Imported playlist | reused 1 analyzed tracks | queued 1 for analysis");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    ASSERT_TRUE (rig.queue.waitUntilIdle (10000));
    EXPECT_EQ (rig.analysis.startedPaths(), juce::StringArray (fresh.getFullPathName()));

    // A refusal answers false, so the Mix page makes no Mix from the playlist: an unreadable
    // playlist, and a library database that belongs to another program.
    EXPECT_EQ (rig.importPlaylist (rig.music.getChildFile ("missing.m3u")), false);
    EXPECT_NE (editor.getStatusText(), "Imported playlist | reused 1 analyzed tracks | queued 1 for analysis");

    const auto foreign = rig.music.getChildFile ("foreign.sqlite");
    execSql (foreign, "create table notes (id integer primary key, body text)");
    ASSERT_TRUE (foreign.moveFileTo (rig.database));
    EXPECT_EQ (rig.importPlaylist (playlist), false);
    EXPECT_TRUE (rig.answeredStatus.startsWith ("Could not check existing playlist tracks: ")) << rig.answeredStatus;
    EXPECT_EQ (rig.analysis.startedPaths(), juce::StringArray (fresh.getFullPathName()));
}

namespace
{
    /** A library the window may read but not write, with one analysed track and a playlist of
        it and a new file; the window open on it with the library listed. */
    struct ReadOnlyLibrary
    {
        ReadOnlyLibrary()
        {
            known = rig.addAudioTrack ("known.wav", true);
            const auto fresh = rig.music.getChildFile ("fresh.wav");
            touchFile (fresh, "fresh");
            playlist = rig.music.getChildFile ("set.m3u");
            EXPECT_TRUE (playlist.replaceWithText (known.getFullPathName() + "\n" + fresh.getFullPathName() + "\n"));
            writeProtectLibrary (rig.database);
            editor = &rig.open();
            editor->setActiveTab (Editor::libraryPage);
        }

        bool refusedHere() const
        {
            return editor->getStatusText().startsWith ("Could not add audio to the analysis queue: ")
                && editor->getStatusText().containsIgnoreCase ("readonly");
        }

        /** Nothing was stored and nothing analysed. */
        void expectNothingQueued()
        {
            EXPECT_EQ (queryValue (rig.database, "select count(*) from scan_requests"), "0");
            EXPECT_EQ (queryValue (rig.database, "select count(*) from tracks"), "1");
            EXPECT_TRUE (rig.analysis.startedPaths().isEmpty());
        }

        ApplicationRig rig;
        juce::File known, playlist;
        Editor* editor = nullptr;
    };
}

// A library the window may read but not write: every way of queueing audio says why nothing was
// queued and shows no Cancel for work that never starts.
TEST (EditorLibraryOnDisplay, AudioTheLibraryCannotQueueIsReportedAndNothingWaits)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ReadOnlyLibrary library;
    auto& rig = library.rig;
    auto& editor = *library.editor;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    // Rescan of the selected row.
    rig.click (editor.getLibraryPage().table(), rig.cellPoint (SolvaranLibraryPageLogic::Column::track, library.known));
    ASSERT_TRUE (editor.rescanButton.isEnabled());
    rig.click (editor.rescanButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return library.refusedHere(); })) << editor.getStatusText();
    EXPECT_FALSE (editor.cancelWorkButton.isVisible());

    // The window's timer keeps the reason up: no run started whose end would say otherwise.
    ASSERT_TRUE (dispatchWindowTicks (5));
    EXPECT_TRUE (library.refusedHere()) << editor.getStatusText();
    EXPECT_FALSE (editor.cancelWorkButton.isVisible());

    // The window's playlist import, the service the Mix page calls, answers the same.
    EXPECT_EQ (rig.importPlaylist (library.playlist), false);
    EXPECT_TRUE (library.refusedHere()) << editor.getStatusText();

    library.expectNothingQueued();
}

// Add Folder on a folder holding a file the library takes, seven audio files whose names are not
// UTF-8 and seven links that lead nowhere: the status line counts all fourteen skipped files, and
// a list that outlasts the message names each of them with the reason.
TEST (EditorLibraryOnDisplay, AddFolderCountsAndListsEveryFileItSkips)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    if (const auto problem = FrameworkFileDialog::problem(); problem.isNotEmpty())
        GTEST_SKIP() << problem;

    ApplicationRig rig;
    const auto crate = rig.music.getChildFile ("crate");
    ASSERT_TRUE (crate.createDirectory());
    touchFile (crate.getChildFile ("ok.wav"), "ok");
    constexpr int eachKind = 7;
    std::vector<std::string> latin1;
    juce::StringArray expected;

    // The framework's own folder walk, which empties the music folder for the next test, cannot
    // take a name that is not UTF-8.
    const juce::ScopeGuard removeLatin1 { [&latin1] { for (const auto& name : latin1) ::unlink (name.c_str()); } };

    for (int i = 0; i < eachKind; ++i)
    {
        latin1.push_back (crate.getFullPathName().toStdString() + "/caf\xe9" + std::to_string (i) + ".wav");
        auto* written = std::fopen (latin1.back().c_str(), "wb");
        ASSERT_NE (written, nullptr);
        std::fputs ("audio", written);
        std::fclose (written);
        expected.add (crate.getFullPathName() + "/caf" + juce::String::charToString (0xfffd) + juce::String (i)
                      + ".wav: the file name is not UTF-8 text; rename the file");

        const auto link = crate.getChildFile ("gone" + juce::String (i) + ".wav");
        ASSERT_EQ (::symlink (crate.getChildFile ("nowhere.wav").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        expected.add (link.getFullPathName() + ": it does not exist (or it is a link that leads nowhere)");
    }

    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    rig.click (editor.addFolderButton);
    auto* dialog = FrameworkFileDialog::waitForOpen();
    ASSERT_NE (dialog, nullptr);
    // The folder is opened in the dialog and chosen as it is, its name box left empty.
    auto* browser = FrameworkFileDialog::find<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    browser->setRoot (crate);
    browser->setFileName ({});
    FrameworkFileDialog::answer (*dialog, juce::File(), "Open", [] (juce::Component& button) { dynamic_cast<juce::Button&> (button).triggerClick(); });

    // The group the folder's tracks go into is asked for next: none.
    SolvaranLibraryGroupDialog* groups = nullptr;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
            groups = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

        return groups != nullptr;
    }));
    groups->okButton.triggerClick();

    // The count on the status line is whole, however little of the line there is.
    const juce::String told = "1 track scanned | 14 files skipped";
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == told; })) << editor.getStatusText();
    EXPECT_EQ (editor.statusLabel.getTooltip(), told);

    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return alert != nullptr && alert->isShowing();
    }));
    const juce::Component::SafePointer<juce::AlertWindow> list (alert);

    // Once the message has gone, the list still names every skipped file and why.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return ! editor.getStatusText().contains ("skipped"); })) << editor.getStatusText();
    ASSERT_NE (list.getComponent(), nullptr);
    ASSERT_TRUE (list->isShowing());
    EXPECT_EQ (list->getName(), "14 files were not added to the library");
    auto* box = dynamic_cast<juce::TextEditor*> (list->findChildWithID (SolvaranItemsAlert::itemsBoxId));
    ASSERT_NE (box, nullptr);
    auto shown = juce::StringArray::fromLines (box->getText());
    shown.removeEmptyStrings();
    shown.sort (false);
    expected.sort (false);
    EXPECT_EQ (shown, expected);

    EXPECT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));
    EXPECT_EQ (rig.listedNames(), "ok.wav");
    list->exitModalState (0);
}

// A listed file moved away: its play button fails, and the row shows the file unavailable. Put
// back, the file is looked for again on the retry schedule (2, 5, 15, 30 and 60 seconds): the row
// shows it available and its play button plays it, with no search typed or library refreshed.
TEST (EditorLibraryOnDisplay, AFileThatComesBackIsShownAndPlaysAgainOnTheRetrySchedule)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Availability = SolvaranLibrary::Track::Availability;
    ApplicationRig rig;
    const auto file = rig.addAudioTrack ("back.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (0);
    auto& logic = editor.getLibraryPage().logic();
    const auto availability = [&] { return logic.availabilityAt (logic.findRowByReference (file.getFullPathName())); };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1 && availability() == Availability::available; }))
        << editor.getStatusText();

    auto& player = rig.processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    const auto away = file.getSiblingFile ("away.wav");
    ASSERT_TRUE (file.moveFileTo (away));
    const auto& playbackStatus = editor.getPlayback().controls().statusText;

    {
        // The failed play shows the row unavailable before the reading it asks for (which looks
        // at every file, long at a large library) has even taken the library.
        HeldReadings held (SolvaranLibrary::LibraryReading::whole);
        rig.clickPlayButton (file);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return playbackStatus.startsWith ("Playback failed"); })) << playbackStatus;
        EXPECT_EQ (playbackStatus, "Playback failed: Audio file does not exist");
        ASSERT_TRUE (held.waitForBegun (1));
        EXPECT_EQ (availability(), Availability::unavailable) << "the row waits for a reading of every file";
    }

    ASSERT_TRUE (dispatchUntilWindow ([&] { return availability() == Availability::unavailable && logic.isViewCurrent(); }))
        << playbackStatus;
    EXPECT_EQ (playbackStatus, "Playback failed: Audio file does not exist");
    EXPECT_FALSE (player.isLoaded());

    // The file comes back after the schedule's first look has found it still gone.
    const auto& schedule = logic.recheckSchedule();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return schedule.attempt >= 2; }))
        << "the window has not looked for the file again; looks armed: " << schedule.attempt;
    ASSERT_TRUE (away.moveFileTo (file));
    // Every look of the schedule fits in this bound, with room for a slow machine.
    constexpr int wholeScheduleMs = (2 + 5 + 15 + 30 + 60 + 60) * 1000;
    ASSERT_TRUE (dispatchUntil ([&] { return availability() == Availability::available; }, wholeScheduleMs))
        << editor.getStatusText();

    rig.clickPlayButton (file);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying() && player.getCurrentPath() == file.getFullPathName(); }))
        << playbackStatus;
}

// A listed file moved away shows its row unavailable. Put back while its row still shows it so
// (between the window's looks, or after the last one): the row's play button looks at the file
// once more and plays it, the row shows it available, and the Mix page has the track again for
// planning, with no refresh asked for by the user, and without the whole library read again
// for one track (at 100,000 tracks a reading costs tens of seconds of CPU).
TEST (EditorLibraryOnDisplay, PlayFindsAFilePutBackWhileItsRowShowsItUnavailable)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Availability = SolvaranLibrary::Track::Availability;
    ApplicationRig rig;
    const auto file = rig.addAudioTrack ("back.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& logic = editor.getLibraryPage().logic();
    const auto& mix = editor.getMixPage().getLogic();
    const auto availability = [&] { return logic.availabilityAt (logic.findRowByReference (file.getFullPathName())); };
    const auto planned = [&] { return mix.isLibraryListingReady() && mix.findTrack (file.getFullPathName()) != nullptr; };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1 && availability() == Availability::available && planned(); }))
        << editor.getStatusText();

    auto& player = rig.processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    const auto away = file.getSiblingFile ("away.wav");
    ASSERT_TRUE (file.moveFileTo (away));
    const auto& playbackStatus = editor.getPlayback().controls().statusText;
    rig.clickPlayButton (file);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return availability() == Availability::unavailable && logic.isViewCurrent() && ! planned(); }))
        << playbackStatus;

    // The file comes back just after one of the window's looks found it still gone: the next
    // look is seconds away, as the last one is for ever once the looks have stopped.
    const auto& schedule = logic.recheckSchedule();
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return schedule.attempt >= 3 && schedule.nextTimeMs - juce::Time::getMillisecondCounterHiRes() > 10000.0;
    })) << "looks armed: " << schedule.attempt;
    ASSERT_TRUE (away.moveFileTo (file));
    ASSERT_EQ (availability(), Availability::unavailable);

    const auto readings = SolvaranLibrary::wholeCatalogReadings();
    rig.clickPlayButton (file);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying() && player.getCurrentPath() == file.getFullPathName(); }))
        << playbackStatus;
    EXPECT_EQ (availability(), Availability::available);
    EXPECT_TRUE (dispatchUntilWindow (planned)) << "the Mix page does not have the track back";
    EXPECT_EQ (availability(), Availability::available);
    EXPECT_TRUE (dispatchUntilWindow ([&] { return logic.isViewCurrent(); }));
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read again for one track";
}

// A Mix of three tracks, two of whose files are gone: one the Library still holds (its drive
// unplugged, the row shown unavailable after its play button failed), one another program took
// out of the Library. Mix Map, clicked, tells the track the Library no longer holds to be added
// again or removed, though its file is gone too; once that track is out of the Mix, it tells the
// one the Library holds to reconnect its drive or folder.
TEST (EditorLibraryOnDisplay, TheMixMapAdvisesAMissingTrackByWhetherTheLibraryHoldsIt)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto kept = rig.addAudioTrack ("kept.wav", true);
    const auto removed = rig.addAudioTrack ("removed.wav", true);
    const auto unplugged = rig.addAudioTrack ("unplugged.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getMixPage();
    auto& mixLogic = page.getLogic();
    const auto planned = [&] (const juce::File& file) { return mixLogic.isLibraryListingReady() && mixLogic.findTrack (file.getFullPathName()) != nullptr; };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 3 && planned (kept) && planned (removed) && planned (unplugged); }))
        << editor.getStatusText();

    auto& slots = rig.processor->mixSession.document().slots;
    slots.clear();

    for (const auto* file : { &kept, &removed, &unplugged })
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = file->getFullPathName();
        slots.push_back (slot);
    }

    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });

    for (const auto* file : { &removed, &unplugged })
        ASSERT_TRUE (file->moveFileTo (file->getSiblingFile ("away " + file->getFileName())));

    ASSERT_TRUE (storeElsewhere (rig.database, "delete from tracks where path='" + removed.getFullPathName() + "'"));
    rig.clickPlayButton (unplugged);
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return rig.rows() == 2 && ! planned (removed) && ! planned (unplugged) && planned (kept) && editor.getLibraryPage().logic().isViewCurrent();
    })) << editor.getStatusText();

    editor.setActiveTab (Editor::mixPage);
    const auto mapAdvice = [&] (const juce::String& advice)
    {
        if (! dispatchUntilWindow ([&] { return mixLogic.isMixDocumentLoaded() && ! mixLogic.isDocumentOperationPending() && page.mixMap.isEnabled(); }))
            return false;

        rig.click (page.mixMap);
        return dispatchUntilWindow ([&] { return editor.getStatusText() == advice; });
    };

    EXPECT_TRUE (mapAdvice ("Track 2 is unavailable; add its file to the Library again or remove the track from the Mix before opening the Mix Map"))
        << editor.getStatusText();
    EXPECT_FALSE (page.getMixMapPage().isVisible());

    slots.erase (slots.begin() + 1);
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });
    EXPECT_TRUE (mapAdvice ("Track 2's audio file cannot be found; reconnect its drive or folder before opening the Mix Map"))
        << editor.getStatusText();
    EXPECT_FALSE (page.getMixMapPage().isVisible());
}

// The Mix page's "Import Playlist...": the playlist chosen in the file dialog is refused by the
// library, so the page makes no Mix whose tracks never reach the library.
TEST (EditorLibraryOnDisplay, AMixPagePlaylistTheLibraryCannotQueueMakesNoMix)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    if (const auto problem = FrameworkFileDialog::problem(); problem.isNotEmpty())
        GTEST_SKIP() << problem;

    ReadOnlyLibrary library;
    auto& rig = library.rig;
    auto& editor = *library.editor;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    auto& mixLogic = editor.getMixPage().getLogic();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mixLogic.isMixDocumentLoaded() && ! mixLogic.isBusy(); }));
    const auto mixes = mixLogic.getCatalogEntries().size();
    const auto catalog = getApplicationDataFolder().getChildFile ("mixes.json");
    const auto catalogText = catalog.loadFileAsString();
    editor.setActiveTab (Editor::mixPage);

    editor.getMixPage().getDocumentCommands().choosePlaylistImport();
    auto* dialog = FrameworkFileDialog::waitForOpen();
    ASSERT_NE (dialog, nullptr);
    // The framework's own button is pressed as its keyboard shortcut presses it: a click sent
    // to the dialog's peer after the window's own clicks does not reach it in this program.
    FrameworkFileDialog::answer (*dialog, library.playlist, "Open", [] (juce::Component& button) { dynamic_cast<juce::Button&> (button).triggerClick(); });
    ASSERT_TRUE (dispatchUntilWindow ([]
    {
        return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()) == nullptr;
    }));
    // The refusal comes back from the library's thread; the page then drops the import.
    EXPECT_TRUE (dispatchUntilWindow ([&] { return library.refusedHere() && ! mixLogic.isDocumentOperationPending(); }))
        << editor.getStatusText();
    EXPECT_EQ (mixLogic.getCatalogEntries().size(), mixes);
    EXPECT_EQ (catalog.loadFileAsString(), catalogText);

    library.expectNothingQueued();
}

// The library holds a file under a path through a linked folder (written before links were
// followed, or by another program). The window's Rescan of its row, and Add Folder of the folder
// the link leads to, analyse and update that row: one file stays one track, with its rating and
// group.
TEST (EditorLibraryOnDisplay, RescanAndAddFolderUpdateATrackStoredThroughALinkedFolder)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    if (const auto problem = FrameworkFileDialog::problem(); problem.isNotEmpty())
        GTEST_SKIP() << problem;

    ApplicationRig rig;
    const auto disk = rig.music.getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory());
    ASSERT_EQ (symlink (disk.getFullPathName().toRawUTF8(), rig.music.getChildFile ("Music").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (rig.database, { { "peak", "Peak time", 0, 0, {}, {} } }).succeeded());
    // The audio is written through the link, into the linked folder.
    const auto stored = rig.addAudioTrack ("Music/tone.wav", true, "peak").getFullPathName();
    ASSERT_TRUE (disk.getChildFile ("tone.wav").existsAsFile());
    execSql (rig.database, "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('"
                               + stored + "','" + stored + "',4,1)");

    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    const auto expectOneTrack = [&] (int analyses)
    {
        ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.analysis.startedPaths().size() == analyses && ! rig.queue.getSummary().busy; }))
            << editor.getStatusText();
        EXPECT_EQ (rig.analysis.startedPaths()[analyses - 1], stored);
        EXPECT_EQ (rowsOf (rig.database, "select path,status from tracks"), (stored + "|ok").toStdString());
        EXPECT_EQ (rowsOf (rig.database, "select path,group_id from track_group_membership"), (stored + "|peak").toStdString());
        EXPECT_EQ (rowsOf (rig.database, "select reference,rating from track_ratings"), (stored + "|4").toStdString());
        ASSERT_TRUE (rig.letTheWindowTakeInListings());
        EXPECT_EQ (rig.rows(), 1);
    };

    rig.click (editor.getLibraryPage().table(), rig.cellPoint (SolvaranLibraryPageLogic::Column::track, juce::File (stored)));
    ASSERT_TRUE (editor.rescanButton.isEnabled());
    rig.click (editor.rescanButton);
    expectOneTrack (1);

    rig.click (editor.addFolderButton);
    auto* dialog = FrameworkFileDialog::waitForOpen();
    ASSERT_NE (dialog, nullptr);
    FrameworkFileDialog::answer (*dialog, disk, "Open", [] (juce::Component& button) { dynamic_cast<juce::Button&> (button).triggerClick(); });

    // The folder's group is asked for: the track's own.
    juce::Component::SafePointer<SolvaranLibraryGroupDialog> groups;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
            groups = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

        return groups != nullptr;
    }));

    for (int row = 0; row < groups->list.getModel()->getNumRows(); ++row)
    {
        if (groups->groupIndexOfRow (row) == 0)
        {
            const auto rowArea = groups->list.getRowPosition (row, true);
            rig.click (groups->list, rowArea.getCentre().withX (rowArea.getX() + 40));
            ASSERT_TRUE (groups->isRowChecked (row));
        }
    }

    rig.click (groups->okButton);
    expectOneTrack (2);
}

// The library holds one file under two paths (doubled by an earlier version: its own path and a
// link of another name). The window's Rescan analyses and updates the rows the user chose: either
// row alone, the other keeping its analysis, or both rows selected together, each; the library
// keeps both rows.
TEST (EditorLibraryOnDisplay, RescanOfAFileStoredUnderTwoPathsUpdatesTheRowChosen)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto tone = rig.addAudioTrack ("tone.wav", true);
    const auto alias = rig.music.getChildFile ("alias.wav");
    ASSERT_EQ (symlink (tone.getFullPathName().toRawUTF8(), alias.getFullPathName().toRawUTF8()), 0);
    auto aliasTrack = makeLibraryTrack (alias.getFullPathName(), hashOf ('f'));
    aliasTrack.fileSize = tone.getSize();
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, { aliasTrack }).succeeded());
    const auto scanTimeOf = [&] (const juce::File& file)
    {
        return queryValue (rig.database, "select scanned_time_ms from tracks where path='" + file.getFullPathName() + "'");
    };

    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    auto& table = editor.getLibraryPage().table();

    const std::vector<juce::File> choices[] = { { alias }, { tone }, { alias, tone } };

    for (const auto& chosen : choices)
    {
        juce::StringArray chosenPaths;

        for (const auto& file : chosen)
            chosenPaths.add (file.getFullPathName());

        SCOPED_TRACE (chosenPaths.joinIntoString (" and "));
        const auto scannedBefore = std::map<juce::String, juce::String> { { alias.getFullPathName(), scanTimeOf (alias) },
                                                                           { tone.getFullPathName(), scanTimeOf (tone) } };
        const auto analyses = rig.analysis.startedPaths().size();

        // The first row chosen by a click, the next added with Shift.
        rig.click (table, rig.cellPoint (SolvaranLibraryPageLogic::Column::track, chosen.front()));

        if (chosen.size() > 1)
            rig.click (table, rig.cellPoint (SolvaranLibraryPageLogic::Column::track, chosen.back()),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));

        ASSERT_EQ (rig.selectedPaths().size(), (int) chosen.size());
        ASSERT_TRUE (editor.rescanButton.isEnabled());
        rig.click (editor.rescanButton);
        ASSERT_TRUE (dispatchUntilWindow ([&]
        {
            return rig.analysis.startedPaths().size() >= analyses + chosen.size() && ! rig.queue.getSummary().busy;
        })) << editor.getStatusText() << " / " << rig.analysis.startedPaths().joinIntoString ("|");

        auto started = rig.analysis.startedPaths();
        started.removeRange (0, analyses);
        started.sort (false);
        chosenPaths.sort (false);
        EXPECT_EQ (started, chosenPaths);

        for (const auto& [path, before] : scannedBefore)
            EXPECT_EQ (scanTimeOf (juce::File (path)) != before, chosenPaths.contains (path)) << path;

        EXPECT_EQ (queryValue (rig.database, "select count(*) from tracks").getIntValue(), 2);
        ASSERT_TRUE (rig.letTheWindowTakeInListings());
        EXPECT_EQ (rig.rows(), 2);
    }
}

// A scan that touched a few tracks reads those tracks, not the whole library: a rescanned row and
// the Mix page's planner show its new analysis, a file dropped on the window joins the rows, and
// the other rows stay as they were.
TEST (EditorLibraryOnDisplay, AScanOfAFewTracksReadsThemAloneIntoTheLibraryAndTheMix)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto files = rig.openOnListedFiles();
    auto& editor = *rig.editor;
    auto& logic = editor.getLibraryPage().logic();
    auto& mix = editor.getMixPage().getLogic();

    // The tempo the Library row and the Mix page's track of a file show; 0 for neither.
    const auto listedBpm = [&] (const juce::File& file)
    {
        const auto* row = logic.trackAt (logic.findRowByReference (file.getFullPathName()));
        return row != nullptr ? row->bpm : 0.0;
    };
    const auto plannedBpm = [&] (const juce::File& file)
    {
        const auto* track = mix.findTrack (file.getFullPathName());
        return track != nullptr ? track->bpm : 0.0;
    };

    // Stored at 124 BPM; the analysis finds 120.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.isLibraryListingReady() && plannedBpm (files.second) == 124.0; }));
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    const auto readings = SolvaranLibrary::wholeCatalogReadings();

    rig.click (editor.getLibraryPage().table(), rig.cellPoint (SolvaranLibraryPageLogic::Column::track, files.second));
    ASSERT_TRUE (editor.rescanButton.isEnabled());
    rig.click (editor.rescanButton);
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return ! rig.queue.getSummary().busy && listedBpm (files.second) == 120.0 && plannedBpm (files.second) == 120.0;
    })) << listedBpm (files.second) << " " << plannedBpm (files.second);

    const auto fresh = rig.music.getChildFile ("fresh.wav");
    touchFile (fresh, "fresh");
    editor.fileDragEnter ({ fresh.getFullPathName() }, 10, 10);
    editor.filesDropped ({ fresh.getFullPathName() }, 10, 10);

    // Its group is asked for: none.
    juce::Component::SafePointer<SolvaranLibraryGroupDialog> groups;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
            groups = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

        return groups != nullptr;
    }));
    rig.click (groups->okButton);
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return ! rig.queue.getSummary().busy && rig.rows() == 4 && listedBpm (fresh) == 120.0 && plannedBpm (fresh) == 120.0;
    })) << rig.listedNames() << " / " << editor.getStatusText() << " / " << rig.analysis.startedPaths().joinIntoString ("|")
        << " / " << queryValue (rig.database, "select group_concat(path||':'||bpm) from tracks");

    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (rig.analysis.startedPaths(), juce::StringArray (files.second.getFullPathName(), fresh.getFullPathName()));
    EXPECT_EQ (rig.listedNames(), "first.wav|fresh.wav|gone.wav|second.wav");
    EXPECT_EQ (listedBpm (files.first), 124.0);
    EXPECT_EQ (plannedBpm (files.first), 124.0);
    EXPECT_EQ (plannedBpm (files.gone), 0.0) << "a track whose file is gone is planned";
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read again for a few tracks";
}

// Another program (a database tool, a second copy of the application) changes a few tracks: a
// rating, a track removed, a track stored, a track taken out of its group and that group renamed;
// it saves a Gem too.
// The window reads those tracks alone: a search typed right after the change is answered without
// a reading of the whole library and finds the stored track, and then the Library's rows and the
// Mix page's tracks are those a fresh listing gives.
TEST (EditorLibraryOnDisplay, AnotherProgramsChangeOfAFewTracksIsReadAloneAndASearchAfterItWaitsForNoWholeReading)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (rig.database, { { "peak", "Peak time", 0, 0, {}, {} } }).succeeded());
    const auto a = rig.addAudioTrack ("a.wav", true, "peak");
    const auto b = rig.addAudioTrack ("b.wav", true);
    const auto c = rig.addAudioTrack ("c.wav", true, "peak");
    const auto d = rig.addAudioTrack ("d.wav", true);
    const auto fresh = rig.music.getChildFile ("fresh.wav");
    ASSERT_TRUE (a.copyFileTo (fresh));

    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& mix = editor.getMixPage().getLogic();
    const auto listed = [&] (const juce::String& names)
    {
        return dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.listedNames() == names; });
    };
    ASSERT_TRUE (listed ("a.wav|b.wav|c.wav|d.wav"));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.isLibraryListingReady() && mix.findTrack (d.getFullPathName()) != nullptr; }));
    ASSERT_TRUE (rig.letTheWindowTakeInListings());

    ASSERT_TRUE (editor.getGemsPage().getLogic().getGems().empty());

    // The search field open, with the keyboard focus.
    ASSERT_TRUE (rig.focusWindow());
    rig.click (page.searchToggle());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.searchField().hasKeyboardFocus (false); }));
    const auto readings = SolvaranLibrary::wholeCatalogReadings();

    PluginSQLiteDatabase other;
    juce::String error;
    ASSERT_TRUE (other.open (rig.database, error)) << error;
    const auto quoted = [] (const juce::File& file) { return "'" + file.getFullPathName() + "'"; };
    ASSERT_TRUE (other.exec ("begin immediate transaction;"
                             "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values (" + quoted (b) + ","
                                 + quoted (b) + ",4,1);"
                             "delete from tracks where path=" + quoted (d) + ";"
                             + copiedTrackSql (a, fresh) + ";"
                             "delete from track_group_membership where path=" + quoted (c) + ";"
                             "update library_groups set name='Peak hour' where id='peak';"
                             "insert into gem_transitions (source_path_key,destination_path_key,source_path,destination_path,"
                                 "source_file_name,destination_file_name,created_time_ms,updated_time_ms) values (" + quoted (a) + ","
                                 + quoted (b) + "," + quoted (a) + "," + quoted (b) + ",'a.wav','b.wav',1,1);"
                             "commit", error)) << error;

    // Typed right after the change.
    for (const auto key : juce::String ("fresh"))
        rig.press (juce::KeyPress ((int) key, {}, key));

    EXPECT_TRUE (listed ("fresh.wav"));
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the search waited for a reading of the whole library";

    rig.click (page.searchToggle());
    ASSERT_TRUE (listed ("a.wav|b.wav|c.wav|fresh.wav"));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.findTrack (fresh.getFullPathName()) != nullptr; }));
    ASSERT_TRUE (rig.letTheWindowTakeInListings());

    // What the rows and the Mix page's tracks show of each track, against a fresh listing.
    const auto shown = [] (const SolvaranLibrary::Track& track)
    {
        return track.fileName + "|" + track.groupId + "|" + track.group + "|" + juce::String (track.personalRating) + "|"
             + juce::String (track.bpm) + "|" + track.key;
    };
    ASSERT_NO_FATAL_FAILURE (rig.expectListedAndPlannedAsStored (4, shown));

    EXPECT_EQ (mix.findTrack (d.getFullPathName()), nullptr) << "a removed track is still planned";
    EXPECT_EQ (editor.getGemsPage().getLogic().getGems().size(), 1u) << "the Gem saved elsewhere is not shown";
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read again for a few tracks";
}

// An edit of a few tracks reads those tracks alone: the row of a track moved to a group, corrected
// in its tempo or renamed changes in place, a removed one leaves, and the Mix page's track follows
// each, as does a Gem the rename took along or the user removed, without a reading of the whole
// library (at 100,000 tracks each such reading doubled the window's memory and kept the old row
// on screen for minutes). A removed track the Mix holds is no longer there to plan.
TEST (EditorLibraryOnDisplay, AnEditOfATrackReadsThatTrackAloneIntoTheLibraryTheMixAndTheGems)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    ApplicationRig rig;
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (rig.database, { { "peak", "Peak time", 0, 0, {}, {} } }).succeeded());
    const auto a = rig.addAudioTrack ("a.wav", true, "peak");
    const auto b = rig.addAudioTrack ("b.wav", true);
    const auto c = rig.addAudioTrack ("c.wav", true);
    const auto d = rig.addAudioTrack ("d.wav", true);
    const auto renamed = a.getSiblingFile ("opener.wav");

    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = a.getFullPathName();
    gem.destinationPath = b.getFullPathName();
    gem.sourceFileName = a.getFileName();
    gem.destinationFileName = b.getFileName();
    ASSERT_TRUE (SolvaranLibrary::saveGem (rig.database, gem).succeeded());

    ASSERT_TRUE (rig.openForMixEdits (4));
    auto& editor = *rig.editor;
    auto& page = editor.getLibraryPage();
    auto& table = page.table();
    auto& mix = editor.getMixPage().getLogic();
    auto& gems = editor.getGemsPage();
    ASSERT_TRUE (rig.addAloneToMix (d));
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (rig.focusWindow());
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gems.getLogic().getGems().size() == 1; }));

    const auto row = [&] (const juce::File& file) { return page.logic().trackAt (page.logic().findRowByReference (file.getFullPathName())); };
    const auto planned = [&] (const juce::File& file) { return mix.findTrack (file.getFullPathName()); };
    const auto selectAlone = [&] (const juce::File& file) { return rig.selectAloneInTheTable (file); };
    const auto confirm = [&] (const juce::String& title) { return rig.confirmDialog (title); };

    const struct
    {
        const char* edit;
        std::function<bool()> make;
        std::function<bool()> shown;
    } edits[] = {
        { "Move to Group from the row's menu", [&]
          {
              return rig.moveToFirstGroupFromTheMenu (b);
          },
          [&] { return row (b) != nullptr && row (b)->group == "Peak time" && planned (b) != nullptr && planned (b)->group == "Peak time"; } },

        { "a BPM correction from the BPM cell", [&]
          {
              return rig.correctBpmFromTheCell (c, "62");
          },
          [&] { return row (c) != nullptr && row (c)->effectiveBpm() == 62.0 && planned (c) != nullptr && planned (c)->effectiveBpm() == 62.0; } },

        { "a rename with F2", [&] { return rig.renameFromTheTable (a, "opener"); },
          [&]
          {
              const auto& saved = gems.getLogic().getGems();
              // The old name finds the renamed track through its earlier path.
              return rig.listedNames() == "b.wav|c.wav|d.wav|opener.wav" && planned (renamed) != nullptr
                  && planned (renamed)->path == renamed.getFullPathName() && saved.size() == 1
                  && saved[0].sourcePath == renamed.getFullPathName();
          } },

        { "a saved Gem removed on GEMS", [&]
          {
              editor.setActiveTab (Editor::gemsPage);
              rig.click (gems.table, gems.table.getRowPosition (1, true).getCentre());

              if (! dispatchUntilWindow ([&] { return gems.table.hasKeyboardFocus (true); }) || ! rig.press (juce::KeyPress (juce::KeyPress::deleteKey)))
                  return false;

              return confirm ("Remove saved gem?");
          },
          [&] { return gems.getLogic().getGems().empty() && mix.getSavedGems().empty(); } },

        { "Remove with the Delete key", [&]
          {
              editor.setActiveTab (Editor::libraryPage);
              return selectAlone (d) && rig.press (juce::KeyPress (juce::KeyPress::deleteKey)) && confirm ("Remove from library?");
          },
          [&]
          {
              return row (d) == nullptr && page.trackCountLabel().getText() == "3 tracks" && mix.isLibraryListingReady() && planned (d) == nullptr;
          } },
    };

    for (const auto& entry : edits)
    {
        SCOPED_TRACE (entry.edit);
        const auto readings = SolvaranLibrary::wholeCatalogReadings();
        ASSERT_TRUE (entry.make());
        ASSERT_TRUE (dispatchUntilWindow (entry.shown)) << editor.getStatusText() << " / " << rig.listedNames();
        ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.noDialog() && ! editor.getLibraryCoordinator().getOperationStatus().active; }));
        ASSERT_TRUE (rig.letTheWindowTakeInListings());
        EXPECT_TRUE (entry.shown());
        EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read again for one track";
    }

    // The rows and the Mix page's tracks show what a fresh listing gives.
    rig.expectListedAndPlannedAsStored (3, [] (const SolvaranLibrary::Track& track)
    {
        return track.path + "|" + track.group + "|" + juce::String (track.effectiveBpm()) + "|" + track.key;
    });
}

// Remove with the Delete key takes the row away before the Mix page's tracks are made again
// without it: while the planning tracks are held back, the row is gone and the status line tells
// the removal, and Generate waits (the Mix page still holds the removed track); then the Mix
// page's tracks follow, and a tracklist generated from them leaves the removed track out.
TEST (EditorLibraryOnDisplay, ARemovedTracksRowLeavesBeforeTheMixPagesTracksAreMadeAgainAndGenerateWaitsForThem)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    Gate planningHeld;   // outlives the rig, whose refresh thread may wait in it
    ApplicationRig rig;
    rig.addAudioTrack ("a.wav", true);
    const auto b = rig.addAudioTrack ("b.wav", true);
    rig.addAudioTrack ("c.wav", true);
    rig.processor->mixSession.document().targetTrackCount = 2;
    ASSERT_TRUE (rig.openForMixEdits (3));
    auto& editor = *rig.editor;
    auto& page = editor.getLibraryPage();
    auto& table = page.table();
    auto& mixPage = editor.getMixPage();
    auto& mix = mixPage.getLogic();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (rig.focusWindow());
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    ASSERT_NE (mix.findTrack (b.getFullPathName()), nullptr);

    const juce::ScopeGuard letGo { [&] { planningHeld.release(); } };
    std::atomic<bool> planningReached { false };
    editor.getLibraryCoordinator().beforePlanningChangesTaken = [&] { planningReached = true; planningHeld.pass(); };

    rig.click (table, rig.cellPoint (Column::track, b));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return table.hasKeyboardFocus (true); }));
    ASSERT_EQ (rig.selectedPaths(), juce::StringArray (b.getFullPathName()));
    ASSERT_TRUE (rig.press (juce::KeyPress (juce::KeyPress::deleteKey)));
    auto* dialog = rig.waitForDialog ("Remove from library?");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);

    // The planning tracks are being made (and held there): the row is gone all the same.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return planningReached.load(); }));
    const auto rowGone = [&] { return page.logic().findRowByReference (b.getFullPathName()) < 0 && rig.listedNames() == "a.wav|c.wav"; };
    EXPECT_TRUE (dispatchUntilWindow (rowGone)) << "the row stayed while the planning tracks were made: " << rig.listedNames();
    EXPECT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith ("Removed"); })) << editor.getStatusText();
    EXPECT_NE (mix.findTrack (b.getFullPathName()), nullptr) << "the Mix page's tracks were not held back";

    // Generate clicked meanwhile would plan from tracks that still hold the removed one.
    const auto slotPaths = [&]
    {
        juce::StringArray paths;

        for (const auto& slot : rig.processor->mixSession.document().slots)
            paths.add (slot.path);

        return paths;
    };
    const auto slotsBefore = slotPaths();
    rig.click (editor.mixButton);
    EXPECT_FALSE (mixPage.generateButton.isEnabled()) << "Generate was offered while the Mix page held the removed track";
    rig.click (mixPage.generateButton);
    EXPECT_FALSE (mix.isGenerating()) << "a generation started from tracks that hold the removed one";

    planningHeld.release();
    EXPECT_TRUE (dispatchUntilWindow ([&] { return mix.findTrack (b.getFullPathName()) == nullptr && mix.isLibraryListingReady(); }));
    EXPECT_TRUE (dispatchUntilWindow ([&] { return mixPage.generateButton.isEnabled(); })) << "Generate stayed refused";
    EXPECT_EQ (slotPaths(), slotsBefore);
    rig.click (mixPage.generateButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return ! mix.isGenerating() && slotPaths().size() == 2; })) << slotPaths().joinIntoString ("|");
    EXPECT_FALSE (slotPaths().contains (b.getFullPathName())) << slotPaths().joinIntoString ("|");
    editor.getLibraryCoordinator().beforePlanningChangesTaken = nullptr;
}

// The status line tells an edit only once its rows show it. The refresh is held before it reads
// the edited tracks into its rows, as a large library holds it for a while: the removed row has
// left (and its selection with it) by the time "Removed" shows, and a rename, a group move or a
// BPM correction is not told while its row still shows the track as it was; once the refresh
// goes on, the message comes with the changed row. One edit follows another program's write,
// which gives that refresh more to do.
TEST (EditorLibraryOnDisplay, TheStatusLineTellsAnEditOnlyOnceItsRowShowsIt)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    Gate readingHeld;   // outlives the rig, whose refresh thread may wait in it
    ApplicationRig rig;
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (rig.database, { { "peak", "Peak time", 0, 0, {}, {} } }).succeeded());
    const auto a = rig.addAudioTrack ("a.wav", true);
    const auto b = rig.addAudioTrack ("b.wav", true);
    const auto c = rig.addAudioTrack ("c.wav", true);
    const auto d = rig.addAudioTrack ("d.wav", true);
    const auto renamed = a.getSiblingFile ("opener.wav");
    ASSERT_TRUE (rig.openForMixEdits (4));
    auto& editor = *rig.editor;
    auto& page = editor.getLibraryPage();
    auto& table = page.table();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (rig.focusWindow());
    ASSERT_TRUE (rig.letTheWindowTakeInListings());

    const juce::ScopeGuard letGo { [&] { readingHeld.release(); } };
    std::atomic<int> readingsReached { 0 };
    editor.getLibraryCoordinator().beforeChangedTracksTaken = [&] { ++readingsReached; readingHeld.pass(); };

    const auto row = [&] (const juce::File& file) { return page.logic().trackAt (page.logic().findRowByReference (file.getFullPathName())); };
    const auto selectAlone = [&] (const juce::File& file) { return rig.selectAloneInTheTable (file); };
    const auto confirm = [&] (const juce::String& title) { return rig.confirmDialog (title); };

    const struct
    {
        const char* edit;
        bool afterAWriteElsewhere;
        std::function<bool()> make;
        juce::String told;                  // how the status line begins once it tells the edit
        bool rowChangesAtOnce;              // the row changes before its tracks are read again
        std::function<bool()> rowShowsIt;
    } edits[] = {
        { "Remove with the Delete key", false,
          [&] { return selectAlone (b) && rig.press (juce::KeyPress (juce::KeyPress::deleteKey)) && confirm ("Remove from library?"); },
          "Removed 1 track", true,
          [&] { return row (b) == nullptr && rig.listedNames() == "a.wav|c.wav|d.wav" && rig.selectedPaths().isEmpty()
                       && page.trackCountLabel().getText() == "3 tracks"; } },
        { "a rename with F2", false, [&] { return rig.renameFromTheTable (a, "opener"); }, "Renamed a.wav to opener.wav", false,
          [&] { return row (renamed) != nullptr && row (renamed)->path == renamed.getFullPathName() && rig.listedNames() == "c.wav|d.wav|opener.wav"; } },
        { "a BPM correction from the BPM cell, after another program's write", true, [&]
          {
              return rig.correctBpmFromTheCell (c, "62");
          },
          "Corrected", false, [&] { return row (c) != nullptr && row (c)->effectiveBpm() == 62.0; } },
        { "Move to Group from the row's menu", false, [&]
          {
              return rig.moveToFirstGroupFromTheMenu (d);
          },
          "Moved 1 track", false, [&] { return row (d) != nullptr && row (d)->group == "Peak time"; } },
    };

    for (const auto& entry : edits)
    {
        SCOPED_TRACE (entry.edit);
        readingHeld.close();
        const auto reachedBefore = readingsReached.load();

        if (entry.afterAWriteElsewhere)
        {
            ASSERT_TRUE (storeElsewhere (rig.database, ratingSql (d, 2)));
            ASSERT_TRUE (dispatchWindowTicks (6));
        }

        const auto told = [&] { return editor.getStatusText().startsWith (entry.told); };
        ASSERT_FALSE (told());
        ASSERT_TRUE (entry.make());

        // The edit is stored and its result taken; the refresh waits to read the edited tracks.
        ASSERT_TRUE (dispatchUntilWindow ([&]
        {
            return rig.noDialog() && ! editor.getLibraryCoordinator().getOperationStatus().active && readingsReached > reachedBefore;
        }));
        ASSERT_TRUE (dispatchWindowTicks (5));

        if (entry.rowChangesAtOnce)
        {
            EXPECT_TRUE (entry.rowShowsIt()) << "the row stayed while its tracks were read again: " << rig.listedNames();
            EXPECT_TRUE (told()) << editor.getStatusText();
        }
        else
        {
            EXPECT_FALSE (told()) << "told while the row shows the track as it was: " << rig.listedNames();
            EXPECT_FALSE (entry.rowShowsIt());
        }

        // From here on the line tells the edit only beside the changed row.
        bool toldBeforeTheRow = false;
        readingHeld.release();
        EXPECT_TRUE (dispatchUntilWindow ([&]
        {
            toldBeforeTheRow = toldBeforeTheRow || (told() && ! entry.rowShowsIt());
            return told() && entry.rowShowsIt();
        })) << editor.getStatusText() << " / " << rig.listedNames();
        EXPECT_FALSE (toldBeforeTheRow) << editor.getStatusText() << " / " << rig.listedNames();
        ASSERT_TRUE (rig.letTheWindowTakeInListings());
        EXPECT_TRUE (entry.rowShowsIt()) << rig.listedNames();
    }

    editor.getLibraryCoordinator().beforeChangedTracksTaken = nullptr;
    rig.expectListedAndPlannedAsStored (3, [] (const SolvaranLibrary::Track& track)
    {
        return track.path + "|" + track.group + "|" + juce::String (track.effectiveBpm()) + "|" + juce::String (track.personalRating);
    });
}

// Another program's write while a generation runs: the window reads no whole library beside the
// tracks the generation holds; once the generation has ended, the write is taken in as a change
// of the track it touched, into the rows and the Mix page's tracks, still without a whole reading.
TEST (EditorLibraryOnDisplay, AWriteElsewhereDuringAGenerationIsTakenAfterItWithoutAWholeReading)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    Gate generationHeld;   // outlives the rig, whose generator's worker may wait in it
    ApplicationRig rig;
    const auto a = rig.addAudioTrack ("a.wav", true);
    rig.addAudioTrack ("b.wav", true);
    rig.addAudioTrack ("c.wav", true);
    rig.processor->mixSession.document().targetTrackCount = 3;
    ASSERT_TRUE (rig.openForMixEdits (3));
    auto& editor = *rig.editor;
    auto& mixPage = editor.getMixPage();
    auto& mix = mixPage.getLogic();
    ASSERT_TRUE (rig.letTheWindowTakeInListings());

    const juce::ScopeGuard letGo { [&] { generationHeld.release(); } };
    mix.getGenerator().beforeOutcomePublished = [&] { generationHeld.pass(); };
    const auto readings = SolvaranLibrary::wholeCatalogReadings();
    rig.click (editor.mixButton);
    ASSERT_TRUE (mixPage.generateButton.isEnabled());
    rig.click (mixPage.generateButton);
    ASSERT_TRUE (generationHeld.waitForEntered (1));

    // Written and seen by the window's timer while the generation holds the Mix page's tracks.
    ASSERT_TRUE (storeElsewhere (rig.database, ratingSql (a, 4)));
    ASSERT_TRUE (dispatchWindowTicks (6));
    EXPECT_TRUE (mix.isGenerating());
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read beside the generation";

    generationHeld.release();
    const auto ratingOf = [&] (const juce::File& file)
    {
        const auto* track = mix.findTrack (file.getFullPathName());
        return track != nullptr ? track->personalRating : -1;
    };
    auto& page = editor.getLibraryPage();
    const auto listedRating = [&]
    {
        const auto* row = page.logic().trackAt (page.logic().findRowByReference (a.getFullPathName()));
        return row != nullptr ? row->personalRating : -1;
    };
    EXPECT_TRUE (dispatchUntilWindow ([&] { return ! mix.isGenerating() && ratingOf (a) == 4 && listedRating() == 4; }))
        << "the write was not taken after the generation: " << ratingOf (a) << " " << listedRating();
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read for one track's change";
    mix.getGenerator().beforeOutcomePublished = nullptr;
}

// Another program saves a Gem, and the window's reading of the Gems after that write waits before
// it is published; meanwhile a Gem is removed on GEMS. The removal's own Gems are newer than that
// reading: once it is let go, the removed Gem stays away from both pages.
TEST (EditorLibraryOnDisplay, AGemRemovedWhileAnOlderReadingOfTheGemsWaitsNeverComesBack)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto a = rig.addAudioTrack ("a.wav", true);
    const auto b = rig.addAudioTrack ("b.wav", true);
    const auto c = rig.addAudioTrack ("c.wav", true);

    SolvaranLibrary::SavedGem removed;
    removed.sourcePath = a.getFullPathName();
    removed.destinationPath = b.getFullPathName();
    removed.sourceFileName = a.getFileName();
    removed.destinationFileName = b.getFileName();
    ASSERT_TRUE (SolvaranLibrary::saveGem (rig.database, removed).succeeded());

    auto& editor = rig.open();
    auto& gems = editor.getGemsPage();
    auto& mix = editor.getMixPage().getLogic();
    ASSERT_TRUE (rig.focusWindow());
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gems.getLogic().getGems().size() == 1 && mix.getSavedGems().size() == 1; }));

    // Only the window's first reading of the Gems waits: the removal's reading goes on.
    HeldReadings held (SolvaranLibrary::LibraryReading::savedGems, 1);
    const auto quoted = [] (const juce::File& file) { return "'" + file.getFullPathName() + "'"; };
    const auto keyOf = [] (const juce::File& file) { return "'" + SolvaranLibrary::pathKey (file.getFullPathName()) + "'"; };
    ASSERT_TRUE (storeElsewhere (rig.database, "insert into gem_transitions (source_path_key,destination_path_key,source_path,"
                                               "destination_path,source_file_name,destination_file_name,created_time_ms,updated_time_ms) values ("
                                               + keyOf (b) + "," + keyOf (c) + "," + quoted (b) + "," + quoted (c) + ",'b.wav','c.wav',1,1)"));
    ASSERT_TRUE (held.waitForBegun (1));

    editor.setActiveTab (Editor::gemsPage);
    rig.click (gems.table, gems.table.getRowPosition (1, true).getCentre());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gems.table.hasKeyboardFocus (true); }));
    ASSERT_TRUE (rig.press (juce::KeyPress (juce::KeyPress::deleteKey)));
    auto* dialog = rig.waitForDialog ("Remove saved gem?");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);

    const auto onlyTheOtherGem = [&] (const std::vector<SolvaranLibrary::SavedGem>& saved)
    {
        return saved.size() == 1 && saved[0].sourcePath == b.getFullPathName() && saved[0].destinationPath == c.getFullPathName();
    };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return onlyTheOtherGem (gems.getLogic().getGems()) && onlyTheOtherGem (mix.getSavedGems()); }))
        << editor.getStatusText();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.noDialog() && ! editor.getLibraryCoordinator().getOperationStatus().active; }));

    held.release();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_TRUE (onlyTheOtherGem (gems.getLogic().getGems())) << gems.getLogic().getGems().size() << " Gems on GEMS";
    EXPECT_TRUE (onlyTheOtherGem (mix.getSavedGems())) << mix.getSavedGems().size() << " Gems on the Mix page";
}

// Another program writes the library again and again while the window reads it for the first
// time (a database tool's ratings, a command-line scan storing a track): the reading goes on to its
// end, the Mix page has the library once it ends, and what was written meanwhile follows, read
// without another whole reading.
TEST (EditorLibraryOnDisplay, WritesElsewhereDuringTheFirstReadingNeverStartItAgain)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto a = rig.addAudioTrack ("a.wav", true);
    const auto b = rig.addAudioTrack ("b.wav", true);
    const auto fresh = rig.music.getChildFile ("fresh.wav");
    ASSERT_TRUE (a.copyFileTo (fresh));

    // The first reading holds once it has taken the library's state: what is written after that
    // is not in it.
    HeldReadings held (SolvaranLibrary::LibraryReading::whole);
    const auto readings = SolvaranLibrary::wholeCatalogReadings();
    auto& editor = rig.open();
    editor.setActiveTab (Editor::mixPage);
    auto& mix = editor.getMixPage().getLogic();
    ASSERT_TRUE (held.waitForBegun (1));

    // Three commits, each seen by the window's timer before the next.
    for (const auto& sql : { ratingSql (a, 4), ratingSql (b, 2), copiedTrackSql (a, fresh) })
    {
        ASSERT_TRUE (storeElsewhere (rig.database, sql));
        ASSERT_TRUE (dispatchWindowTicks (4));
    }

    EXPECT_FALSE (mix.isLibraryListingReady());
    held.release();

    const auto ratingOf = [&] (const juce::File& file)
    {
        const auto* track = mix.findTrack (file.getFullPathName());
        return track != nullptr ? track->personalRating : -1;
    };
    EXPECT_TRUE (dispatchUntilWindow ([&] { return mix.isLibraryListingReady(); })) << "the Mix page never had the library";
    EXPECT_TRUE (dispatchUntilWindow ([&] { return ratingOf (a) == 4 && ratingOf (b) == 2 && ratingOf (fresh) == 0; }))
        << "the Mix page's tracks miss what was written meanwhile: " << ratingOf (a) << " " << ratingOf (b) << " " << ratingOf (fresh);

    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    EXPECT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.listedNames() == "a.wav|b.wav|fresh.wav"; }))
        << rig.listedNames();
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (page.logic().trackAt (page.logic().findRowByReference (a.getFullPathName()))->personalRating, 4);
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings() - readings, 1u) << "the whole library was read again";
}

// A search typed while the window compares the library with its rows after another program's
// write is answered first, from the rows the window holds, while the comparison waits; once the
// comparison is done the search lists what the other program stored, with no key typed again.
TEST (EditorLibraryOnDisplay, ASearchAfterAWriteElsewhereIsAnsweredBeforeTheLibraryIsCompared)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto a = rig.addAudioTrack ("a.wav", true);
    const auto b = rig.addAudioTrack ("b.wav", true);
    const auto fresh = rig.music.getChildFile ("fresh.wav");
    ASSERT_TRUE (a.copyFileTo (fresh));

    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& mix = editor.getMixPage().getLogic();
    const auto listed = [&] (const juce::String& names)
    {
        return dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.listedNames() == names; });
    };
    ASSERT_TRUE (listed ("a.wav|b.wav"));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.isLibraryListingReady(); }));
    ASSERT_TRUE (rig.letTheWindowTakeInListings());

    ASSERT_TRUE (rig.focusWindow());
    rig.click (page.searchToggle());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.searchField().hasKeyboardFocus (false); }));

    // The comparison the write brings holds until released or stopped.
    HeldReadings held (SolvaranLibrary::LibraryReading::outline);
    const auto readings = SolvaranLibrary::wholeCatalogReadings();
    ASSERT_TRUE (storeElsewhere (rig.database, ratingSql (b, 4) + ";" + copiedTrackSql (a, fresh)));
    ASSERT_TRUE (held.waitForBegun (1));

    for (const auto key : juce::String ("fresh"))
        rig.press (juce::KeyPress ((int) key, {}, key));

    // The rows held know no such track.
    EXPECT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.rows() == 0; }))
        << "the search waited for the comparison: " << rig.listedNames();

    held.release();
    EXPECT_TRUE (listed ("fresh.wav"));
    EXPECT_TRUE (dispatchUntilWindow ([&] { return mix.findTrack (fresh.getFullPathName()) != nullptr; }));

    rig.click (page.searchToggle());
    ASSERT_TRUE (listed ("a.wav|b.wav|fresh.wav"));
    EXPECT_EQ (page.logic().trackAt (1)->personalRating, 4);
    EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read for a few tracks";
}

// Undo and Redo on the Mix page keep the Mix's listing when the step leaves the key context as it
// was: the window lists the library view again, but reads no whole library with its key evidence,
// which at 100,000 tracks held twice the window's memory for seconds at every undo.
TEST (EditorLibraryOnDisplay, AnUndoThatKeepsTheKeyContextKeepsTheMixListingAndReadsNoWholeLibrary)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto first = rig.addAudioTrack ("first.wav", true);
    rig.addAudioTrack ("second.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& mixPage = editor.getMixPage();
    auto& mix = mixPage.getLogic();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.listedNames() == "first.wav|second.wav"; }));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.isLibraryListingReady(); }));
    ASSERT_TRUE (rig.letTheWindowTakeInListings());

    const auto centre = [] (juce::Component& c) { return c.getLocalBounds().getCentre(); };
    rig.click (page.table(), rig.cellPoint (SolvaranLibraryPageLogic::Column::track, first));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.addToMixButton.isEnabled(); }));
    rig.click (editor.addToMixButton, centre (editor.addToMixButton));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getActiveTab() == Editor::mixPage && mixPage.undoButton.isEnabled(); }));
    ASSERT_EQ (rig.processor->mixSession.document().slots.size(), 1u);
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    const auto readings = SolvaranLibrary::wholeCatalogReadings();

    struct Step { const char* name; juce::Button& button; size_t slots; const char* status; };
    const Step steps[] = {
        { "undo", mixPage.undoButton, 0, "Undid Add Track to Tracklist" },
        { "redo", mixPage.redoButton, 1, "Redid Add Track to Tracklist" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        rig.click (step.button, centre (step.button));
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == step.status; })) << editor.getStatusText();
        EXPECT_EQ (rig.processor->mixSession.document().slots.size(), step.slots);
        EXPECT_TRUE (mix.isLibraryListingReady());
        ASSERT_TRUE (rig.letTheWindowTakeInListings());
        EXPECT_TRUE (page.logic().isViewCurrent());
        EXPECT_EQ (rig.listedNames(), "first.wav|second.wav");
        EXPECT_NE (mix.findTrack (first.getFullPathName()), nullptr);
        EXPECT_EQ (SolvaranLibrary::wholeCatalogReadings(), readings) << "the whole library was read again";
    }

    // Another key profile needs planning tracks made for it, and so does the undo that takes it
    // back: each waits for a whole reading before Generate can plan again.
    const auto& profile = rig.processor->mixSession.document().settings.keyProfile;
    const auto contourBefore = profile.contour;
    editor.setActiveTab (Editor::libraryPage);
    page.contourBox().setSelectedId (4, juce::sendNotificationSync);
    ASSERT_NE (profile.contour, contourBefore);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.isLibraryListingReady() && SolvaranLibrary::wholeCatalogReadings() == readings + 1; }));

    editor.setActiveTab (Editor::mixPage);
    rig.click (mixPage.undoButton, centre (mixPage.undoButton));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Undid Change Key Profile"; })) << editor.getStatusText();
    EXPECT_EQ (profile.contour, contourBefore);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.isLibraryListingReady() && SolvaranLibrary::wholeCatalogReadings() == readings + 2; }));
    EXPECT_NE (mix.findTrack (first.getFullPathName()), nullptr);
}

// A library that cannot be read when the window opens is not shown as an empty one, which would
// have the user add it all again: the page says that the library could not be read, why, and how
// to read it again; the status line keeps saying so after its message has gone, never "Ready";
// and once the library can be read, Refresh Library in the Library menu lists its tracks.
TEST (EditorLibraryOnDisplay, ALibraryThatCannotBeReadIsToldOnThePageNotShownEmpty)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    ApplicationRig rig;
    ASSERT_TRUE (rig.database.createDirectory());   // a folder where the library file should be
    auto& editor = rig.open();
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& shown = page.emptyStateLabel();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && shown.isShowing(); })) << shown.getText();

    const auto reason = page.logic().listingErrorText();
    ASSERT_TRUE (reason.isNotEmpty());
    EXPECT_TRUE (shown.getText().startsWith ("The library could not be read.\n" + reason + "\n")) << shown.getText();
    EXPECT_TRUE (shown.getText().contains ("choose Refresh Library in the Library menu")) << shown.getText();
    EXPECT_FALSE (shown.getText().contains ("Add audio to your library")) << shown.getText();
    EXPECT_TRUE (editor.getStatusText().contains (reason)) << editor.getStatusText();

    // Long after the message has faded, the line still says why nothing is listed.
    clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0;
    ASSERT_TRUE (dispatchWindowTicks (3));
    EXPECT_EQ (editor.getStatusText(), "The library could not be read: " + reason);

    // The cause put right, the user reads the library again from the Library menu.
    ASSERT_TRUE (rig.database.deleteRecursively());
    rig.addAudioTrack ("kept.wav", true);
    ASSERT_TRUE (rig.focusWindow());
    rig.click (editor.libraryMenuButton);
    ASSERT_EQ (chooseFromPopupMenu ("Refresh Library"), "");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));
    EXPECT_FALSE (shown.isVisible()) << shown.getText();
    clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0;
    ASSERT_TRUE (dispatchWindowTicks (3));
    EXPECT_EQ (editor.getStatusText(), "Ready");
}

// Another program holds the library's write lock while the user asks for a rescan: the window
// does not wait for the lock. It goes on handling the user (a page switch) and its timer while the
// request waits, and reports the request's end afterwards: stored once the lock is let go, or
// refused with the library's reason when it is held past the busy timeout.
TEST (EditorLibraryOnDisplay, RescanUnderAnotherProgramsLockLeavesTheWindowWorkingAndReportsLater)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto track = rig.addAudioTrack ("track.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));
    const auto analysed = [&rig] { return rig.analysis.startedPaths().size(); };
    const auto refused = [&editor] { return editor.getStatusText().startsWith ("Could not add audio to the analysis queue: "); };

    for (const auto letGo : { true, false })
    {
        SCOPED_TRACE (letGo ? "lock let go" : "lock held");
        PluginSQLiteDatabase other;
        juce::String error;
        ASSERT_TRUE (other.open (rig.database, error) && other.exec ("begin immediate transaction", error)) << error;

        rig.click (editor.getLibraryPage().table(), rig.cellPoint (SolvaranLibraryPageLogic::Column::track, track));
        ASSERT_TRUE (editor.rescanButton.isEnabled());
        rig.click (editor.rescanButton);
        EXPECT_EQ (editor.getStatusText(), SolvaranLibraryCommands::addingText);

        // The lock is still held: the window switches pages at the user's click and its timer ticks.
        rig.click (editor.configButton);
        EXPECT_EQ (editor.getActiveTab(), (int) Editor::configPage);
        rig.click (editor.libraryButton);
        EXPECT_EQ (editor.getActiveTab(), (int) Editor::libraryPage);
        ASSERT_TRUE (dispatchWindowTicks (2));
        EXPECT_FALSE (refused()) << editor.getStatusText();
        EXPECT_EQ (analysed(), letGo ? 0 : 1);

        if (letGo)
        {
            ASSERT_TRUE (other.exec ("rollback", error)) << error;
            EXPECT_TRUE (dispatchUntilWindow ([&] { return analysed() == 1; })) << "stored once the lock was let go";
            ASSERT_TRUE (dispatchUntilWindow ([&] { return ! editor.getLibraryCommands().isStoringRequests(); }));
            EXPECT_FALSE (refused()) << editor.getStatusText();
            ASSERT_TRUE (rig.queue.waitUntilIdle (20000));
        }
        else
        {
            ASSERT_TRUE (dispatchUntilWindow (refused)) << editor.getStatusText();
            EXPECT_TRUE (editor.getStatusText().containsIgnoreCase ("locked")) << editor.getStatusText();
            EXPECT_FALSE (editor.cancelWorkButton.isVisible());
            ASSERT_TRUE (other.exec ("rollback", error)) << error;
            EXPECT_TRUE (rig.queue.waitUntilIdle (20000));
            EXPECT_EQ (analysed(), 1) << "the refused request queued nothing";
        }
    }
}

TEST (EditorLibraryOnDisplay, F2RenamesTheOneSelectedTrackWhileTheTableHasTheFocus)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    rig.addTrack ("a.wav", true);
    rig.addTrack ("b.wav", true);
    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));

    ASSERT_TRUE (rig.focusWindow());

    editor.setActiveTab (Editor::libraryPage);   // a first start opens on the settings page
    auto& page = editor.getLibraryPage();
    auto& table = page.table();
    const juce::KeyPress f2 (juce::KeyPress::F2Key);

    // In the search field F2 is not the window's.
    page.setSearchExpanded (true);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.searchField().hasKeyboardFocus (false); }));
    table.selectRow (0);
    EXPECT_FALSE (rig.press (f2));
    EXPECT_TRUE (rig.noDialog());

    // With several rows selected the key is taken and nothing opens.
    table.grabKeyboardFocus();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return table.hasKeyboardFocus (true); }));
    table.selectRangeOfRows (0, 1);
    EXPECT_TRUE (rig.press (f2));
    EXPECT_TRUE (rig.noDialog());

    // One row: its rename dialog, and the file and its record take the new name.
    table.selectRow (0);
    const auto old = juce::File (page.logic().getRows()[0].path);
    ASSERT_TRUE (rig.press (f2));
    auto* dialog = rig.waitForDialog ("Rename File");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), old.getFileNameWithoutExtension());
    dialog->getTextEditor ("name")->setText ("Opener");
    dialog->exitModalState (1);

    const auto renamed = old.getSiblingFile ("Opener.wav");
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return renamed.existsAsFile() && queryValue (rig.database, "select count(*) from tracks where path='" + renamed.getFullPathName() + "'") == "1";
    }));
    EXPECT_FALSE (old.exists());
    EXPECT_EQ (queryValue (rig.database, "select count(*) from tracks where path='" + old.getFullPathName() + "'"), "0");

    // On another page the key is not the Library's.
    editor.setActiveTab (Editor::mixPage);
    EXPECT_FALSE (rig.press (f2));
    EXPECT_TRUE (rig.noDialog());
}

// A result stays on the status line for its time: the listings that follow the operation bring
// only progress texts, which give way. A message that comes later, such as the preview's, takes
// the line at once; with no audio device the preview says so over the file's own length.
TEST (EditorLibraryOnDisplay, AResultOutlivesTheListingsAfterItAndTheNewestMessageWins)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    // Ten seconds at 22.05 kHz: counted at the output's usual 44.1 kHz it would last five.
    const auto slow = rig.music.getChildFile ("slow.wav");
    ASSERT_TRUE (slow.getParentDirectory().createDirectory());
    juce::String error;
    ASSERT_TRUE (solvaran::fixtures::writeAudioFixture (slow, solvaran::fixtures::FixtureFormat::wav,
                                                        solvaran::fixtures::makeSine (440.0, 22050.0, 10.0, 0.5f, 2), 22050.0, error)) << error;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, { makeLibraryTrack (slow.getFullPathName(), hashOf ('f')) }).succeeded());
    const auto other = rig.addTrack ("other.wav", true);

    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    ASSERT_TRUE (rig.focusWindow());

    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& table = page.table();
    table.grabKeyboardFocus();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return table.hasKeyboardFocus (true); }));
    table.selectRow (page.logic().findRowByReference (other.getFullPathName()));

    ASSERT_TRUE (rig.press (juce::KeyPress (juce::KeyPress::F2Key)));
    auto* dialog = rig.waitForDialog ("Rename File");
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Opener");
    dialog->exitModalState (1);

    const juce::String renamed ("Renamed other.wav to Opener.wav");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == renamed; })) << editor.getStatusText();

    // The listing after the rename arrives first without and then with the files' availability.
    const auto opener = other.getSiblingFile ("Opener.wav").getFullPathName();
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        const auto row = page.logic().findRowByReference (opener);
        return row >= 0 && page.logic().availabilityAt (row) == SolvaranLibrary::Track::Availability::available
            && page.logic().isViewCurrent();
    }));
    EXPECT_EQ (editor.getStatusText(), renamed) << "the listing's progress texts waited for the result";

    // A click on the slow track's play button: the preview's messages are newer than the result.
    const auto row = page.logic().findRowByReference (slow.getFullPathName());
    auto* button = table.getCellComponent (SolvaranLibraryPageLogic::Column::play, row);
    ASSERT_NE (button, nullptr);
    const auto at = editor.getLocalPoint (button, button->getLocalBounds().getCentre()).toFloat();
    const auto time = juce::Time::getMillisecondCounter();
    editor.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                        0.0f, 0.0f, time);
    editor.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);

    // The window's timer hands the loaded track over and updates the line in the same tick. The
    // rig's processor has no audio device: it is never prepared.
    auto& player = rig.processor->getTrackPlayer();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isLoaded(); }));
    EXPECT_TRUE (editor.getStatusText().startsWith ("Playback failed: No audio output device is available")) << editor.getStatusText();
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (editor.getPlaybackBar().timeLabel.getText(), "0:00 / 0:10");
}

// A listing that starts from an empty table says so when the line reads "Ready", also after an
// earlier message has faded: the line's text counts, not the message last shown there. The
// listing's final result turns the loading text back into "Ready".
TEST (EditorLibraryOnDisplay, AnEmptyTableSaysLoadingLibraryOnceAnEarlierMessageHasFaded)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    ApplicationRig rig;
    const auto first = rig.addTrack ("first.wav", true);
    const auto second = rig.addTrack ("second.wav", true);
    auto& editor = rig.open();
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();

    const auto availableListed = [&]
    {
        for (const auto& file : { first, second })
        {
            const auto row = page.logic().findRowByReference (file.getFullPathName());

            if (row < 0 || page.logic().availabilityAt (row) != SolvaranLibrary::Track::Availability::available)
                return false;
        }

        return rig.rows() == 2;
    };

    ASSERT_TRUE (dispatchUntilWindow (availableListed)) << rig.rows();
    ASSERT_TRUE (rig.focusWindow());

    // A message of the user's own: the first track shown in its folder.
    juce::File revealed;
    editor.revealInFileManager = [&revealed] (const juce::File& file) { revealed = file; return juce::Result::ok(); };
    rig.click (page.table(), rig.cellPoint (SolvaranLibraryPageLogic::Column::track, first));
    ASSERT_TRUE (editor.showInFolderButton.isEnabled());
    rig.click (editor.showInFolderButton);
    ASSERT_EQ (revealed, first);
    ASSERT_EQ (editor.getStatusText(), "Showing first.wav");

    // Its time runs out: the line reads "Ready" again, no track being loaded.
    clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Ready"; })) << editor.getStatusText();

    // A search that matches nothing, typed while the table is full: nothing to say.
    rig.click (page.searchToggle());
    auto& search = page.searchField();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return search.hasKeyboardFocus (false); }));
    ASSERT_TRUE (rig.press (juce::KeyPress ('|', juce::ModifierKeys(), '|')));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.rows() == 0; })) << rig.rows();
    EXPECT_EQ (editor.getStatusText(), "Ready");

    // Escape clears it: the listing starts from the empty table and the line says it is loading
    // until the listing's final result, with every file's availability, is in. The field answers
    // the key with a message of its own; the line is read by the message queued right behind it,
    // before any tick of the window's timer could bring a result of the listing it started.
    ASSERT_TRUE (search.hasKeyboardFocus (false));
    ASSERT_TRUE (rig.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    auto lineAfterEscape = std::make_shared<std::optional<juce::String>>();
    juce::MessageManager::callAsync ([lineAfterEscape, window = juce::Component::SafePointer<Editor> (&editor)]
    {
        if (window != nullptr)
            *lineAfterEscape = window->getStatusText();
    });
    ASSERT_TRUE (dispatchUntilWindow ([&] { return lineAfterEscape->has_value(); }));
    EXPECT_TRUE (search.getText().isEmpty());
    EXPECT_EQ (**lineAfterEscape, "Loading library...");
    ASSERT_TRUE (dispatchUntilWindow (availableListed)) << rig.rows();
    EXPECT_EQ (editor.getStatusText(), "Ready");
}

TEST (EditorLibraryOnDisplay, AnImportFromAMixLinkSwitchesTheGroupFilterToTheCollection)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using namespace publicationFixtures;
    const auto body = publishedSundaySet();
    LocalHttpServer server ([&body] (const juce::String&) { return ok (body); });
    const ScopedCommandLine commandLine (juce::StringArray (juce::String (SolvaranMixPublication::serviceUrlOption) + "=" + server.address()));

    ApplicationRig rig;
    rig.addTrack ("local.wav", true);
    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    editor.getLibraryMenus().performLibraryMenuItem (6);
    auto* dialog = rig.waitForDialog ("Import Collection from Mix Link");
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("url")->setText (mixLink (server.address()));
    dialog->exitModalState (1);

    juce::String collectionId;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        const auto collections = SolvaranLibrary::listRemoteCollections (rig.database).collections;
        collectionId = collections.empty() ? juce::String() : collections[0].id;
        return collectionId.isNotEmpty();
    }));
    EXPECT_EQ (server.requests().size(), 1);

    // The filter moves to the new collection, which the table then lists instead of the local track.
    auto& logic = editor.getLibraryPage().logic();
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return logic.getGroupFilter() == "sdj-shared-collection:" + collectionId && logic.isViewCurrent() && rig.rows() == 2;
    })) << logic.getGroupFilter() << " " << rig.rows();

    for (const auto& row : logic.getRows())
        EXPECT_EQ (row.collectionId, collectionId) << row.fileName;

    EXPECT_TRUE (editor.getLibraryPage().groupFilterBox().getText().contains ("Sunday Set"))
        << editor.getLibraryPage().groupFilterBox().getText();
}

TEST (EditorLibraryOnDisplay, DoubleClickingALibraryRowPlaysItAndTheBpmCellCorrectsIt)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    ApplicationRig rig;
    const auto files = rig.openOnListedFiles();
    const auto &first = files.first, &second = files.second, &gone = files.gone;
    auto& editor = *rig.editor;
    auto& logic = editor.getLibraryPage().logic();
    auto& table = editor.getLibraryPage().table();
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return logic.availabilityAt (logic.findRowByReference (gone.getFullPathName())) == SolvaranLibrary::Track::Availability::unavailable;
    }));

    auto& player = rig.processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    const auto loaded = [&player] (const juce::File& file)
    {
        return dispatchUntilWindow ([&] { return player.isLoaded() && player.getCurrentPath() == file.getFullPathName(); });
    };

    // Another row selected first: a double click picks its own row alone.
    rig.click (table, rig.cellPoint (Column::track, second));
    rig.doubleClick (table, rig.cellPoint (Column::track, first));
    ASSERT_TRUE (loaded (first)) << editor.getStatusText();
    EXPECT_EQ (rig.selectedPaths(), juce::StringArray (first.getFullPathName()));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.isTrackPlaying (first); }));

    // A double click plays: the row already playing goes on playing, and a paused one plays on.
    rig.doubleClick (table, rig.cellPoint (Column::track, first));
    EXPECT_TRUE (editor.isTrackPlaying (first));
    rig.clickPlayButton (first);
    ASSERT_FALSE (editor.isTrackPlaying (first));
    rig.doubleClick (table, rig.cellPoint (Column::duration, first));
    EXPECT_TRUE (editor.isTrackPlaying (first));
    EXPECT_EQ (player.getCurrentPath(), first.getFullPathName());

    rig.doubleClick (table, rig.cellPoint (Column::duration, second));
    ASSERT_TRUE (loaded (second)) << editor.getStatusText();

    // An unavailable file says so (through the playback's message) and the playing track stays.
    rig.doubleClick (table, rig.cellPoint (Column::track, gone));
    const auto& playbackStatus = editor.getPlayback().controls().statusText;
    EXPECT_TRUE (dispatchUntilWindow ([&] { return playbackStatus == "Audio file is unavailable"; })) << playbackStatus;
    EXPECT_EQ (player.getCurrentPath(), second.getFullPathName());

    // The BPM cell corrects the tempo instead of playing.
    rig.doubleClick (table, rig.cellPoint (Column::bpm, first));
    auto* dialog = rig.waitForDialog ("Correct BPM");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (0);
    EXPECT_EQ (player.getCurrentPath(), second.getFullPathName());
}

// A drop target reads the drag's files as a text/uri-list: each is a file URI with every byte
// of its path but the unreserved characters and "/" percent-encoded, so names with "#", "%",
// blanks, other alphabets and emoji arrive whole.
TEST (EditorLibraryOnDisplay, LibraryRowsDraggedOutOfTheWindowLeaveAsTheirFilesEncodedAsUris)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    DisplayPointer pointer;
    ASSERT_TRUE (pointer.problem().isEmpty()) << pointer.problem();
    ApplicationRig rig;
    const auto hashed = rig.addAudioTrack ("Track #1 100% Pure.wav", true);
    const auto foreign = rig.addAudioTrack (juce::String::fromUTF8 ("\xe6\x9d\xb1\xe4\xba\xac Nacht \xf0\x9f\x98\x80 (F#m).wav"), true);
    const auto gone = rig.addAudioTrack ("gone.wav", false);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 3; }));
    auto& table = editor.getLibraryPage().table();
    const auto window = (unsigned long) (juce::pointer_sized_uint) editor.getPeer()->getNativeHandle();
    ASSERT_NE (pointer.dragSelectionOwner(), window);

    // The folder's own path needs no escaping, so the expected lists are written out here.
    const auto folder = rig.music.getFullPathName();
    ASSERT_TRUE (folder.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/")) << folder;
    const auto uriOf = [&] (const char* encodedName) { return "file://" + folder + "/" + encodedName; };
    juce::StringArray expected { uriOf ("Track%20%231%20100%25%20Pure.wav"), uriOf ("%E6%9D%B1%E4%BA%AC%20Nacht%20%F0%9F%98%80%20%28F%23m%29.wav") };
    expected.sort (false);

    // All three rows chosen, one of them without its file, and dragged from the first.
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    rig.click (table, rig.cellPoint (Column::track, hashed));
    rig.click (table, rig.cellPoint (Column::track, foreign), ctrl);
    rig.click (table, rig.cellPoint (Column::track, gone), ctrl);
    ASSERT_EQ (rig.selectedPaths().size(), 3);

    // The display's own pointer pressed on the row and moved down it. The framework floats the
    // drag's picture in a window of its own under the pointer, so while the button is really held
    // it finds no window of the program there and hands the drag to the display at once: the
    // window takes the display's drag selection.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto from = table.localPointToGlobal (rig.cellPoint (Column::track, hashed));
    pointer.moveTo (from);
    pointer.pressLeft();

    // A check that stops half-way lets go where the window still sees it, for the next test.
    const juce::ScopeGuard letGo { [&]
    {
        pointer.releaseLeft();
        dispatchUntilWindow ([&] { return ! mouse.isDragging(); });
    } };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mouse.isDragging(); }));

    for (int step = 1; step <= 4; ++step)
        pointer.moveTo (from + juce::Point<int> (0, step * 12));

    ASSERT_TRUE (dispatchUntilWindow ([&] { return pointer.dragSelectionOwner() == window; }));

    // Out of the window, on the display's free part, a drop target asking the window for the files
    // gets the rows' own files, those that exist.
    const auto bounds = editor.getScreenBounds();
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    const auto outside = bounds.getRight() + 40 < screen.getRight() ? juce::Point<int> (bounds.getRight() + 30, from.y)
                                                                     : juce::Point<int> (from.x, bounds.getBottom() + 30);
    ASSERT_TRUE (screen.contains (outside) && ! bounds.contains (outside)) << bounds.toString() << " in " << screen.toString();
    pointer.moveTo (outside);
    pointer.requestDraggedFiles();
    std::optional<juce::String> files;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return (files = pointer.draggedFiles()).has_value(); }));
    auto offered = juce::StringArray::fromTokens (*files, "\r\n", {});
    offered.removeEmptyStrings();
    offered.sort (false);
    EXPECT_EQ (offered.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_FALSE (editor.isDragAndDropActive());

    // Let go over nothing that takes it: nothing is moved or deleted.
    pointer.releaseLeft();
    EXPECT_TRUE (dispatchUntilWindow ([&] { return ! mouse.isDragging(); }));
    EXPECT_TRUE (hashed.existsAsFile() && foreign.existsAsFile());
    EXPECT_EQ (pointer.errors(), 0);
}

// The group the Library is filtered by goes, deleted in the window or by another program: once the
// window loads the groups without it, the group box says All Groups and the rows of all groups are
// listed with it. Another program's deletion comes to light as soon as the window notices the
// change, with nothing done in the window, and at the window's next loading of the groups, such as
// the one that opens Move to Group, whether the user then moves the track or not.
TEST (EditorLibraryOnDisplay, DeletingTheGroupThatFiltersTheLibraryShowsAllGroupsAgain)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    const SolvaranLibrary::Group peak { "peak", "Peak time", 0, 0, {}, {} }, warm { "warm", "Warm up", 1, 0, {}, {} };

    // Another program deletes the group; then Move to Group from a listed row's menu, where the
    // user picks "Warm up" and clicks OK, or changes their mind and clicks Cancel.
    const auto deletedElsewhereThenMoveToGroup = [warm] (ApplicationRig& rig, bool moved)
    {
        ASSERT_TRUE (SolvaranLibrary::replaceGroups (rig.database, { warm }).succeeded());
        auto& table = rig.editor->getLibraryPage().table();
        rig.click (table, rig.cellPoint (Column::track, rig.music.getChildFile ("one.wav")), juce::ModifierKeys::rightButtonModifier);
        ASSERT_EQ (chooseFromPopupMenu ("Move to Group..."), "");

        juce::Component::SafePointer<SolvaranLibraryGroupDialog> groups;
        ASSERT_TRUE (dispatchUntilWindow ([&]
        {
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
                groups = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

            return groups != nullptr;
        }));

        if (! moved)
        {
            rig.click (groups->cancelButton);
            return;
        }

        int warmRow = -1;

        for (int row = 0; row < groups->list.getModel()->getNumRows(); ++row)
            if (const auto index = groups->groupIndexOfRow (row); index >= 0 && groups->getGroups()[(size_t) index].id == warm.id)
                warmRow = row;

        ASSERT_GE (warmRow, 0);
        const auto rowArea = groups->list.getRowPosition (warmRow, true);
        rig.click (groups->list, rowArea.getCentre().withX (rowArea.getX() + 40));
        rig.click (groups->okButton);
        ASSERT_TRUE (dispatchUntilWindow ([&]
        {
            return queryValue (rig.database, "select count(*) from track_group_membership where group_id='warm'") == "1";
        }));
    };

    const struct
    {
        const char* name;
        std::vector<SolvaranLibrary::Group> groups;   // the group box lists "Manage Groups..." below them
        std::function<void (ApplicationRig&)> deleteTheGroup;
    } cases[] = {
        { "deleted in Manage Groups", { peak }, [] (ApplicationRig& rig)
          {
              // One more: "Manage Groups...", where the group is deleted with the mouse and OK.
              juce::Component::SafePointer<SolvaranLibraryGroupDialog> dialog;
              ASSERT_NO_FATAL_FAILURE (rig.deleteTheGroupInGroupManagement (dialog));
              rig.click (dialog->okButton);
          } },
        { "deleted by another program and nothing else done", { peak }, [] (ApplicationRig& rig)
          {
              ASSERT_TRUE (storeElsewhere (rig.database, "delete from track_group_membership where group_id='peak';"
                                                         "delete from library_groups where id='peak'"));
          } },
        { "deleted by another program, then a listed track moved to another group", { peak, warm },
          [&] (ApplicationRig& rig) { deletedElsewhereThenMoveToGroup (rig, true); } },
        { "deleted by another program, then Move to Group cancelled", { peak, warm },
          [&] (ApplicationRig& rig) { deletedElsewhereThenMoveToGroup (rig, false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ApplicationRig rig;
        ASSERT_NO_FATAL_FAILURE (rig.openFilteredByGroup ({ { "one.wav", true }, { "two.wav", true }, { "three.wav", false } }, [&]
        {
            EXPECT_TRUE (SolvaranLibrary::replaceGroups (rig.database, c.groups).succeeded());
        }));
        auto& editor = *rig.editor;
        auto& page = editor.getLibraryPage();
        auto& groups = page.groupFilterBox();

        ASSERT_NO_FATAL_FAILURE (c.deleteTheGroup (rig));
        ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.noDialog() && ! editor.getLibraryCoordinator().getOperationStatus().active; }));

        // The filter falls back to all groups: every track is listed, and stays so after a refresh.
        EXPECT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.rows() == 3; })) << rig.listedNames();
        EXPECT_EQ (groups.getSelectedId(), (int) SolvaranLibraryPageLogic::allGroupsItem);
        EXPECT_TRUE (page.logic().getGroupFilter().isEmpty());
        EXPECT_EQ (page.trackCountLabel().getText(), "3 tracks");
        EXPECT_FALSE (page.emptyStateLabel().isVisible());

        editor.getLibraryMenus().performLibraryMenuItem (1);   // "Refresh Library"
        EXPECT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.rows() == 3; })) << rig.listedNames();
    }
}

// Another program renames the group the Library is filtered by: the group box shows the new name,
// without the old one among its items, and the rows stay those of the group.
TEST (EditorLibraryOnDisplay, AGroupRenamedByAnotherProgramShowsItsNewNameAndKeepsFilteringTheLibrary)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_NO_FATAL_FAILURE (rig.openFilteredByGroup ({ { "one.wav", true }, { "two.wav", true }, { "three.wav", false } }));
    auto& page = rig.editor->getLibraryPage();
    auto& groups = page.groupFilterBox();

    ASSERT_TRUE (storeElsewhere (rig.database, "update library_groups set name='Peak hour' where id='peak'"));
    EXPECT_TRUE (dispatchUntilWindow ([&] { return groups.getText() == "Peak hour"; })) << groups.getText();

    juce::StringArray items;

    for (int i = 0; i < groups.getNumItems(); ++i)
        items.add (groups.getItemText (i));

    EXPECT_FALSE (items.contains ("Peak time")) << items.joinIntoString ("|");
    EXPECT_EQ (page.logic().getGroupFilter(), "peak");
    EXPECT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent(); }));
    EXPECT_EQ (rig.listedNames(), "one.wav|two.wav");
    EXPECT_EQ (page.trackCountLabel().getText(), "2 tracks");
}

// A Gem's new rank changes its row where it stands: no listing re-sorts the source's Gems by rank
// under the user's mouse, so the next click lands on the Gem the user sees there. The window's
// timer ticks after each rank is stored and before its result is published.
TEST (EditorLibraryOnDisplay, ClickingAStarOfASavedGemStoresThatRankAndKeepsTheGemInPlace)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    Gate resultHeld;   // outlives the rig, whose operation thread may wait in it
    ApplicationRig rig;
    const auto source = rig.addTrack ("source.wav", true);

    // Two Gems of one source; a listing puts the higher rank first.
    for (const auto& [name, rank] : { std::pair<const char*, int> { "early.wav", 3 }, { "late.wav", 4 } })
    {
        const auto destination = rig.addTrack (name, true);
        SolvaranLibrary::SavedGem gem;
        gem.sourcePath = source.getFullPathName();
        gem.destinationPath = destination.getFullPathName();
        gem.sourceFileName = source.getFileName();
        gem.destinationFileName = destination.getFileName();
        gem.rank = rank;
        ASSERT_TRUE (SolvaranLibrary::saveGem (rig.database, gem).succeeded());
    }

    const auto storedRank = [&] (const juce::String& name)
    {
        return queryValue (rig.database, "select coalesce(rank, 'NULL') from gem_transitions where destination_file_name='" + name + "'");
    };

    auto& editor = rig.open();
    const juce::ScopeGuard letGo { [&] { resultHeld.release(); } };
    editor.getLibraryCoordinator().beforeResultPublished = [&] { resultHeld.pass(); };
    editor.setActiveTab (Editor::gemsPage);
    auto& gems = editor.getGemsPage();
    const auto shownGems = [&]
    {
        juce::StringArray shown;

        for (int row = 1; row < gems.table.getNumRows(); ++row)
            if (const auto* gem = gems.getLogic().gemForRow (row))
                shown.add (gem->destinationFileName + " " + juce::String (gem->rank));

        return shown.joinIntoString ("|");
    };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gems.table.getNumRows() == 3 && shownGems() == "late.wav 4|early.wav 3"; }))
        << shownGems();

    // The fifth star of the lower Gem, then the first star of the upper one: each rank lands in the
    // library and on its row, and the rows keep their places, which a listing would swap each time.
    auto& table = gems.table;
    const auto column = table.getHeader().getIndexOfColumnId (SolvaranGemComponent::ratingColumn, true);
    const auto cell = table.getHeader().getColumnPosition (column);
    const auto first = RatingStarGeometry::firstCentre ((float) cell.getWidth());

    const struct
    {
        int row;
        int rank;
        const char* name;
        const char* shown;
    } clicks[] = {
        { 2, 5, "early.wav", "late.wav 4|early.wav 5" },
        { 1, 1, "late.wav", "late.wav 1|early.wav 5" },
    };

    auto held = 0;

    for (const auto& click : clicks)
    {
        const auto x = cell.getX() + (int) (first + RatingStarGeometry::pitch * (float) (click.rank - 1));
        rig.click (table, { x, table.getRowPosition (click.row, true).getCentreY() });
        ASSERT_TRUE (resultHeld.waitForEntered (++held));
        EXPECT_EQ (storedRank (click.name), juce::String (click.rank));
        ASSERT_TRUE (dispatchWindowTicks (5));
        resultHeld.release();
        ASSERT_TRUE (dispatchUntilWindow ([&] { return shownGems() == click.shown; })) << shownGems();

        ASSERT_TRUE (rig.letTheWindowTakeInListings());
        ASSERT_EQ (shownGems(), juce::String (click.shown)) << click.name;

        // The operation has ended, so the thread has passed: the next rank is held again.
        ASSERT_FALSE (editor.getLibraryCoordinator().getOperationStatus().active);
        resultHeld.close();
    }
}

TEST (EditorLibraryOnDisplay, RemovingThePlayingTrackStopsItsPlayback)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto kept = rig.addTrack ("kept.wav", true);
    const auto playing = rig.music.getChildFile ("playing.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (playing, FixtureFormat::wav, makeSine (440.0, 44100.0, 4.0), 44100.0, error)) << error;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, { makeLibraryTrack (playing.getFullPathName(), hashOf ('p')) }).succeeded());
    rig.processor->getTrackPlayer().prepareToPlay (512, 2, 44100.0);

    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    auto& logic = editor.getLibraryPage().logic();
    auto& table = editor.getLibraryPage().table();
    editor.getPlayback().playLibraryRow (logic.findRowByReference (playing.getFullPathName()));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.isTrackPlaying (playing); })) << editor.getStatusText();

    // Removing another track leaves it playing; removing it stops it and lets go of the file.
    for (const auto& file : { kept, playing })
    {
        table.deselectAllRows();
        table.selectRow (logic.findRowByReference (file.getFullPathName()), false, true);
        editor.removeButton.triggerClick();
        auto* dialog = rig.waitForDialog ("Remove from library?");
        ASSERT_NE (dialog, nullptr);
        dialog->exitModalState (1);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return queryValue (rig.database, "select count(*) from tracks where path='"
                                                                               + file.getFullPathName() + "'") == "0"; }));
        ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.noDialog() && editor.getStatusText().startsWith ("Removed"); }))
            << editor.getStatusText();
        EXPECT_EQ (editor.isTrackPlaying (playing), file != playing) << file.getFileName();
    }

    EXPECT_FALSE (rig.processor->getTrackPlayer().isLoaded());
}

// A click on a column's title is all a user does to sort; the window made after a restart lists in
// that order again, and the columns stay the window's to fit.
TEST (EditorLibraryOnDisplay, ASortChosenInTheHeaderComesBackAfterARestart)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    ApplicationRig rig;

    // Keys in the opposite order of the names: by Key, b.wav (A minor) comes before a.wav (C major).
    const struct
    {
        const char* name;
        const char* key;
        const char* root;
        int rootValue;
        const char* mode;
        const char* keycode;
    } tracks[] = {
        { "a.wav", "C ionian", "C", 3, "ionian", "8B" },
        { "b.wav", "Am aeolian", "A", 0, "aeolian", "8A" },
    };

    for (const auto& spec : tracks)
    {
        rig.addTrack (spec.name, true, [&spec] (SolvaranLibrary::Track& track)
        {
            track.key = track.startKey = spec.key;
            track.keycode = track.startKeycode = spec.keycode;
            track.keyRoot = spec.root;
            track.keyRootValue = spec.rootValue;
            track.keyMode = spec.mode;
        });
    }

    // The tests of this child share the settings file: the next one starts from the default sort.
    const juce::ScopeGuard forgetTheSort { [&rig]
    {
        rig.processor->columnLayouts.set ("library", {});
        rig.processor->save();
    } };

    rig.open().setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2 && rig.listedNames() == "a.wav|b.wav"; })) << rig.listedNames();

    auto& header = rig.editor->getLibraryPage().table().getHeader();
    ASSERT_EQ (header.getSortColumnId(), (int) Column::track);
    const auto key = header.getColumnPosition (header.getIndexOfColumnId (Column::key, true));
    rig.click (header, key.getCentre());
    ASSERT_EQ (header.getSortColumnId(), (int) Column::key);
    ASSERT_TRUE (header.isSortedForwards());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.listedNames() == "b.wav|a.wav"; })) << rig.listedNames();

    // The restart: the window and the processor go, new ones read the settings file again.
    rig.editor.reset();
    rig.processor.reset();
    rig.processor = makeProcessor();
    rig.processor->setLibraryServices ({ nullptr, &rig.queue });
    rig.open().setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));

    auto& table = rig.editor->getLibraryPage().table();
    EXPECT_EQ (table.getHeader().getSortColumnId(), (int) Column::key);
    EXPECT_TRUE (table.getHeader().isSortedForwards());
    EXPECT_FALSE (table.customised);

    // The rows are listed in that order too, not only the header: once no listing is outstanding
    // any more, b.wav still stands first.
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (rig.listedNames(), juce::String ("b.wav|a.wav"));
}

// Two copies of one file in two folders. A rename made as the user makes it (the row clicked, F2)
// keeps the selection on the renamed copy, though the new listing moves it to another row, so
// Remove takes that copy and leaves its twin.
TEST (EditorLibraryOnDisplay, RemoveAfterARenameTakesTheRenamedCopyAndLeavesItsTwin)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_TRUE (rig.music.getChildFile ("early").createDirectory() && rig.music.getChildFile ("later").createDirectory());
    const auto early = rig.addAudioTrack ("early/song.wav", true);
    const auto later = rig.addAudioTrack ("later/song.wav", true);
    ASSERT_EQ (queryValue (rig.database, "select count(distinct content_hash) from tracks"), "1");

    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2 && page.logic().isViewCurrent(); }));
    ASSERT_TRUE (rig.renameFromTheTable (later, "Opener"));

    // The renamed copy now sorts first, where its twin stood.
    const auto renamed = later.getSiblingFile ("Opener.wav");
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        const auto row = page.logic().findRowByReference (renamed.getFullPathName());
        return row == 0 && page.logic().isViewCurrent() && page.logic().availabilityAt (row) == SolvaranLibrary::Track::Availability::available;
    })) << editor.getStatusText();
    EXPECT_EQ (rig.selectedPaths(), juce::StringArray (renamed.getFullPathName()));

    rig.click (editor.removeButton);
    auto* dialog = rig.waitForDialog ("Remove from library?");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);

    ASSERT_TRUE (dispatchUntilWindow ([&] { return queryValue (rig.database, "select count(*) from tracks") == "1"; }))
        << editor.getStatusText();
    EXPECT_EQ (queryValue (rig.database, "select path from tracks"), early.getFullPathName());
    EXPECT_TRUE (renamed.existsAsFile() && early.existsAsFile());
}

// The planner's result is the newest message: the paused track's state waits until the result
// has had its time on the status line.
TEST (EditorLibraryOnDisplay, APlannersResultStaysOnTheStatusLineWhileATrackIsPaused)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto paused = rig.music.getChildFile ("paused.wav");
    juce::String error;
    ASSERT_TRUE (rig.music.createDirectory());
    ASSERT_TRUE (writeAudioFixture (paused, FixtureFormat::wav, makeSine (440.0, 44100.0, 4.0), 44100.0, error)) << error;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, { makeLibraryTrack (paused.getFullPathName(), hashOf ('p')) }).succeeded());
    rig.processor->getTrackPlayer().prepareToPlay (512, 2, 44100.0);
    rig.processor->mixSession.document().targetTrackCount = 10;

    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1 && editor.getLibraryPage().logic().isViewCurrent(); }));

    // Played and paused with the row's play button.
    rig.clickPlayButton (paused);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.isTrackPlaying (paused); })) << editor.getStatusText();
    rig.clickPlayButton (paused);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Paused paused.wav"; })) << editor.getStatusText();

    // On the MIX page, a library of three tracks for ten requested.
    rig.click (editor.mixButton);
    ASSERT_EQ (editor.getActiveTab(), (int) Editor::mixPage);
    auto& mix = editor.getMixPage();
    mix.applyLibraryListing (*plannerTestLibrary (3));
    ASSERT_TRUE (mix.generateButton.isEnabled());
    rig.click (mix.generateButton);

    const juce::String result ("Generated 3 of 10 requested tracks");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith (result); })) << editor.getStatusText();
    const auto shown = editor.getStatusText();

    // Well past the two seconds after which the paused state used to take the line over.
    ASSERT_TRUE (dispatchWindowTicks (35));
    EXPECT_EQ (editor.getStatusText(), shown);
    EXPECT_TRUE (rig.processor->getTrackPlayer().isLoaded() && ! editor.isTrackPlaying (paused));

    // Once the result has faded, the paused track is what the line says.
    EXPECT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Paused paused.wav"; })) << editor.getStatusText();
}

// A track played from the key guide's list (double-clicked, as the user does) is a Mix preview from
// no row: it selects the track in the Library but offers no next Library row and never runs on
// through the Library when it ends.
TEST (EditorLibraryOnDisplay, ATrackPlayedFromTheKeyGuideIsAMixPreviewThatNeverRunsOnThroughTheLibrary)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_TRUE (rig.music.createDirectory());
    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto* name : { "first.wav", "second.wav" })
    {
        const auto file = rig.music.getChildFile (name);
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (440.0, 44100.0, 0.5), 44100.0, error)) << error;
        auto track = makeLibraryTrack (file.getFullPathName(), hashOf (name[0]));
        track.startKey = "Am aeolian";
        tracks.push_back (track);
    }

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, tracks).succeeded());
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2 && editor.getLibraryPage().logic().isViewCurrent(); }));

    editor.showKeyGuide (0, 1, false);   // A minor
    auto& list = editor.getKeyGuide().getTrackList();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return list.getModel() != nullptr && list.getModel()->getNumRows() == 2; }));
    const auto firstName = editor.getKeyGuide().getTracks()[(size_t) editor.getKeyGuide().getRows()[0]].path;

    rig.doubleClick (list, list.getRowPosition (0, true).getCentre());
    auto& player = rig.processor->getTrackPlayer();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isLoaded() && player.getCurrentPath() == firstName; })) << editor.getStatusText();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getPlaybackBar().playButton.isEnabled(); }));

    using Source = SolvaranPlaybackController::Source;
    EXPECT_EQ (editor.getPlayback().getPlaySource(), Source::mix);
    EXPECT_EQ (editor.getPlayback().getPlayRow(), -1);
    EXPECT_FALSE (editor.getPlaybackBar().nextButton.isEnabled());
    EXPECT_FALSE (editor.getPlayback().isPlayingThrough());
    EXPECT_EQ (rig.selectedPaths(), juce::StringArray (firstName));
}

// A shared collection file imported from the Library menu lists under all groups: a group filter
// chosen before would hide what was just imported.
TEST (EditorLibraryOnDisplay, ImportingASharedCollectionShowsAllGroupsAgain)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto crate = rig.music.getChildFile ("Crate.sdjcollection");
    ASSERT_NO_FATAL_FAILURE (rig.openFilteredByGroup ({ { "one.wav", true }, { "two.wav", false } }, [&]
    {
        const auto exported = SolvaranLibrary::exportCollection (rig.database, crate, "Crate", {}, {}, {});
        EXPECT_TRUE (exported.error.isEmpty()) << exported.error;
    }));
    auto& editor = *rig.editor;
    auto& page = editor.getLibraryPage();
    auto& groups = page.groupFilterBox();

    // "Import Shared Collection...", with the file dialog answering the crate.
    editor.getLibraryMenus().chooseFile = [crate] (const SolvaranLibraryMenus::FileDialog&, std::function<void (const juce::File&)> onChosen)
    {
        onChosen (crate);
    };
    editor.getLibraryMenus().performLibraryMenuItem (5);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith ("Imported shared collection \"Crate\""); }))
        << editor.getStatusText();

    EXPECT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && page.logic().getGroupFilter().isEmpty(); }))
        << page.logic().getGroupFilter();
    EXPECT_EQ (groups.getSelectedId(), (int) SolvaranLibraryPageLogic::allGroupsItem);
    EXPECT_GE (rig.rows(), 2);
}

// Groups managed from the Library's group filter: a save the library refuses is told in the
// window's own alert (the look of every other message of the window) and on the status line, and
// the other program's file is left as it was.
TEST (EditorLibraryOnDisplay, AGroupChangeTheLibraryRefusesIsToldInTheWindowsOwnAlert)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_NO_FATAL_FAILURE (rig.openFilteredByGroup ({ { "one.wav", true }, { "two.wav", false } }));
    juce::Component::SafePointer<SolvaranLibraryGroupDialog> dialog;
    ASSERT_NO_FATAL_FAILURE (rig.deleteTheGroupInGroupManagement (dialog));

    // Another program's database where the library was, by the time OK is clicked.
    const auto foreign = rig.music.getChildFile ("foreign.sqlite");
    execSql (foreign, "create table notes (id integer primary key, body text)");
    ASSERT_TRUE (foreign.moveFileTo (rig.database));
    rig.click (dialog->okButton);

    auto* alert = rig.waitForDialog ("Could not update library groups");
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (&alert->getLookAndFeel(), rig.processor->getLookAndFeelManager().getLookAndFeel (1));
    EXPECT_TRUE (rig.editor->getStatusText().startsWith ("Could not update library groups: ")) << rig.editor->getStatusText();
    alert->exitModalState (0);
    EXPECT_EQ (queryValue (rig.database, "select group_concat(name) from sqlite_master"), "notes");
}

// A track of ten minutes or more shows its whole time in the playback bar at the window's smallest
// size and at a larger one.
TEST (EditorLibraryOnDisplay, ThePlaybackTimeOfALongTrackIsShownWholeAtEveryWindowSize)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    ApplicationRig rig;
    const auto file = rig.music.getChildFile ("long set.wav");
    juce::String error;
    ASSERT_TRUE (rig.music.createDirectory());
    constexpr double rate = 2000.0;   // a small file of ten and a half minutes
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (100.0, rate, 630.0), rate, error)) << error;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, { makeLibraryTrack (file.getFullPathName(), hashOf ('l')) }).succeeded());

    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));
    rig.doubleClick (editor.getLibraryPage().table(), rig.cellPoint (Column::track, file));
    auto& label = editor.getPlaybackBar().timeLabel;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return label.getText() == "0:00 / 10:30"; })) << label.getText();

    for (const auto& size : { std::pair { 1152, 648 }, std::pair { 1440, 900 } })
    {
        editor.setSize (size.first, size.second);
        SCOPED_TRACE (juce::String (size.first) + "x" + juce::String (size.second));
        ASSERT_TRUE (label.isShowing());

        // The label's text area holds the widest time the track shows, in the font it is drawn in.
        auto& lookAndFeel = label.getLookAndFeel();
        const auto room = lookAndFeel.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).getWidth();

        for (const auto* time : { "0:00 / 10:30", "10:00 / 10:30", "10:29 / 10:30" })
            EXPECT_LE (measureTextBounds (lookAndFeel.getLabelFont (label), time).getWidth(), (float) room) << time;

        // Beside the position slider, inside the bar and the window.
        const auto& bar = editor.getPlaybackBar();
        EXPECT_LE (bar.positionSlider.getRight(), label.getX());
        EXPECT_LE (label.getRight(), bar.targetCaption.getX());
        EXPECT_TRUE (editor.getLocalBounds().contains (editor.getLocalArea (&label, label.getLocalBounds())));
    }
}

// A rating changes its row where it stands: no new listing moves it away under a rating sort, so
// the selection, the rows around it and the result's message stay as the user left them. That
// holds also when the window's timer ticks after the rating is stored and before its result is
// published, where the library's change is already counted but not yet known as the rating's.
TEST (EditorLibraryOnDisplay, ARatingChangesItsRowInPlaceUnderARatingSort)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    Gate resultHeld;   // outlives the rig, whose operation thread may wait in it
    ApplicationRig rig;
    const juce::File files[] = { rig.addAudioTrack ("a.wav", true), rig.addAudioTrack ("b.wav", true), rig.addAudioTrack ("c.wav", true) };
    auto& editor = rig.open();
    const juce::ScopeGuard letGo { [&] { resultHeld.release(); } };
    editor.getLibraryCoordinator().beforeResultPublished = [&] { resultHeld.pass(); };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 3; }));
    auto& page = editor.getLibraryPage();
    auto& table = page.table();

    // Sorted by Rating from the header (all unrated, so by name), the middle row selected.
    auto& header = table.getHeader();
    const auto ratingHeader = header.getColumnPosition (header.getIndexOfColumnId (Column::rating, true));
    rig.click (header, ratingHeader.getCentre());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return header.getSortColumnId() == Column::rating && header.isSortedForwards(); }));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.listedNames() == "a.wav|b.wav|c.wav"; })) << rig.listedNames();

    // The listing the new sort asked for is taken in by the window's timer before the user rates:
    // it was read before the rating, so it must not be what moves the row afterwards.
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    rig.click (table, rig.cellPoint (Column::track, files[1]));
    ASSERT_EQ (rig.selectedPaths(), juce::StringArray (files[1].getFullPathName()));

    // Five stars for b.wav: shown on its row, which stays between the unrated ones. The rating is
    // stored, and the window's timer ticks several times before its result is published.
    const auto cell = table.getCellPosition (Column::rating, 1, true);
    const auto fifthStar = (int) (RatingStarGeometry::firstCentre ((float) cell.getWidth()) + 4 * RatingStarGeometry::pitch);
    rig.click (table, { cell.getX() + fifthStar, cell.getCentreY() });
    ASSERT_TRUE (resultHeld.waitForEntered (1));
    ASSERT_TRUE (dispatchWindowTicks (5));
    resultHeld.release();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith ("Rated 1 track"); })) << editor.getStatusText();
    EXPECT_EQ (page.logic().trackAt (1)->personalRating, 5);

    // A listing would have put b.wav first or last by now: the window's timer, which takes
    // listings in, has run for a second meanwhile.
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (rig.listedNames(), juce::String ("a.wav|b.wav|c.wav"));
    EXPECT_EQ (rig.selectedPaths(), juce::StringArray (files[1].getFullPathName()));
    EXPECT_TRUE (editor.getStatusText().startsWith ("Rated 1 track")) << editor.getStatusText();
}

// Another program (a database tool, a command-line scan) commits while the user clicks a star:
// both land between two looks of the window's timer. The rating is the window's own and changes
// its row in place, but the other program's change is listed too, not taken for the window's.
TEST (EditorLibraryOnDisplay, AnotherProgramsChangeIsListedWhenTheWindowRatesInTheSameMoment)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    ApplicationRig rig;
    const auto rated = rig.addAudioTrack ("a.wav", true);
    const auto ratedElsewhere = rig.addAudioTrack ("b.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    auto& page = editor.getLibraryPage();
    const auto ratingOf = [&] (const juce::File& file)
    {
        const auto* track = page.logic().trackAt (page.logic().findRowByReference (file.getFullPathName()));
        return track != nullptr ? track->personalRating : -1;
    };

    // The other program holds the write lock with its rating of b.wav written, not yet committed.
    PluginSQLiteDatabase other;
    juce::String error;
    ASSERT_TRUE (other.open (rig.database, error) && other.exec ("begin immediate transaction", error)) << error;
    const auto otherPath = ratedElsewhere.getFullPathName();
    ASSERT_TRUE (other.exec ("insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + otherPath
                                 + "','" + otherPath + "',4,0)", error)) << error;

    // Five stars for a.wav: its write waits for the lock.
    auto& table = page.table();
    const auto cell = table.getCellPosition (Column::rating, page.logic().findRowByReference (rated.getFullPathName()), true);
    const auto fifthStar = (int) (RatingStarGeometry::firstCentre ((float) cell.getWidth()) + 4 * RatingStarGeometry::pitch);
    rig.click (table, { cell.getX() + fifthStar, cell.getCentreY() });
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getLibraryCoordinator().getOperationStatus().active; }));

    // The other program commits, then the rating lands, with no tick of the window in between.
    ASSERT_TRUE (other.exec ("commit", error)) << error;
    const auto ratingStored = waitUntil ([&]
    {
        return queryValue (rig.database, "select rating from track_ratings where reference='" + rated.getFullPathName() + "'") == "5";
    }, 20000);
    ASSERT_TRUE (ratingStored);

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith ("Rated 1 track"); })) << editor.getStatusText();
    EXPECT_EQ (ratingOf (rated), 5);
    EXPECT_TRUE (dispatchUntilWindow ([&] { return ratingOf (ratedElsewhere) == 4; }))
        << "the other program's rating is listed; shown: " << ratingOf (ratedElsewhere);
}

// "Excluded from mix" follows the Mix while LIBRARY stays on screen. A track left out of the Mix
// and renamed there (selected, F2) is found under its new name by the listing after the rename,
// which relinks the Mix's exclusion to it; the view, asked with the old name, lists again and
// keeps the track.
TEST (EditorLibraryOnDisplay, ARenamedTrackStaysInTheExcludedFromMixViewWithoutLeavingThePage)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto leftOut = rig.addAudioTrack ("left out.wav", true);
    rig.addAudioTrack ("kept.wav", true);
    ASSERT_TRUE (rig.openForMixEdits (2));
    auto& editor = *rig.editor;
    auto& page = editor.getLibraryPage();
    const auto& document = rig.processor->mixSession.document();

    // Into the Mix, then left out of it on MIX; "Excluded from mix" on LIBRARY lists it.
    ASSERT_TRUE (rig.addAloneToMix (leftOut));
    rig.selectFirstMixRow();
    editor.getMixPage().getEdits().excludeTrack();   // the row menu's "exclude" command
    ASSERT_EQ (document.excludedPaths, juce::StringArray (leftOut.getFullPathName()));
    ASSERT_TRUE (rig.showExcludedFromMix (1)) << rig.rows();
    ASSERT_EQ (page.logic().trackAt (0)->path, leftOut.getFullPathName());

    // Renamed from the table: the Mix leaves the track out under its new name.
    ASSERT_TRUE (rig.renameFromTheTable (leftOut, "Opener"));
    const auto renamed = leftOut.getSiblingFile ("Opener.wav").getFullPathName();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return document.excludedPaths == juce::StringArray (renamed); }))
        << document.excludedPaths.joinIntoString ("|");

    EXPECT_TRUE (dispatchUntilWindow ([&]
    {
        return page.logic().isViewCurrent() && rig.rows() == 1 && page.logic().findRowByReference (renamed) == 0;
    })) << rig.rows() << " rows";
    EXPECT_EQ (editor.getActiveTab(), (int) Editor::libraryPage);
}

// A replacement that finds no other track takes back the exclusion it made at the track's
// position. The user who went to LIBRARY meanwhile, with "Excluded from mix" chosen, sees the
// track listed there while the search runs, and no longer once it has given up.
TEST (EditorLibraryOnDisplay, AReplacementThatGivesUpLeavesTheExcludedFromMixViewWhileItIsShown)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto only = rig.addAudioTrack ("only.wav", true);
    ASSERT_TRUE (rig.openForMixEdits (1));
    auto& editor = *rig.editor;
    auto& mix = editor.getMixPage();
    const auto& document = rig.processor->mixSession.document();

    // The library's one track is the Mix's one track; nothing is left out yet.
    ASSERT_TRUE (rig.addAloneToMix (only));
    ASSERT_TRUE (rig.showExcludedFromMix (0)) << rig.rows();

    // On MIX the track is unlocked and replaced (the row menu's commands); the user is back on
    // LIBRARY before the search for another track has answered.
    rig.click (editor.mixButton);
    rig.selectFirstMixRow();
    mix.getEdits().setTrackLocks();
    ASSERT_FALSE (document.slots[0].locked);
    mix.getEdits().replaceTrack();
    ASSERT_EQ (document.slots[0].excludedPaths, juce::StringArray (only.getFullPathName()));
    rig.click (editor.libraryButton);
    ASSERT_EQ (editor.getActiveTab(), (int) Editor::libraryPage);

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith ("Dead end: "); })) << editor.getStatusText();
    ASSERT_TRUE (document.slots.size() == 1 && document.slots[0].excludedPaths.isEmpty());
    EXPECT_TRUE (dispatchUntilWindow ([&]
    {
        return editor.getLibraryPage().logic().isViewCurrent() && rig.rows() == 0;
    })) << rig.rows() << " rows";
    EXPECT_EQ (editor.getActiveTab(), (int) Editor::libraryPage);
}

// Going back to LIBRARY with "Excluded from mix" chosen, a Mix that leaves out another track while
// LIBRARY shows, and "Show in Library" for a track the view does not list change only what is
// filtered: each lists the rows the catalog lists for the filter, with the availability of their
// files, from the library the window holds. None reads the library again, which would also bring
// the Mix page the tracks it plans from anew.
TEST (EditorLibraryOnDisplay, ExclusionsAndShowInLibraryListTheHeldLibraryWithoutReadingItAgain)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    // Two tracks to mix; ten whose files are gone.
    ApplicationRig rig;
    const auto first = rig.addAudioTrack ("first.wav", true);
    const auto second = rig.addAudioTrack ("second.wav", true);

    for (int i = 0; i < 10; ++i)
        rig.addTrack ("gone " + juce::String (i).paddedLeft ('0', 2) + ".wav", false, [i] (SolvaranLibrary::Track& track)
        {
            track.contentHash = juce::String::toHexString (i + 1).paddedLeft ('0', 64);
        });

    ASSERT_TRUE (rig.openForMixEdits (12));
    auto& editor = *rig.editor;
    auto& mix = editor.getMixPage();
    auto& page = editor.getLibraryPage();
    auto& logic = page.logic();
    const auto& document = rig.processor->mixSession.document();

    // The catalog's rows for what the page asks now, "Excluded from mix" applied as the request
    // carries it (the catalog knows no Mix).
    const auto catalogReferences = [&]
    {
        const auto request = logic.buildRequest (false);
        auto query = request.query;
        query.databasePath = rig.database.getFullPathName();
        juce::StringArray references;

        for (const auto& track : SolvaranLibrary::queryCatalog (query).tracks)
            if (request.viewFilter != ViewFilter::excludedFromMix
                || request.excludedPathKeys.contains (SolvaranLibrary::pathKey (track.referenceKey())))
                references.add (track.referenceKey());

        return references;
    };
    const auto shownReferences = [&]
    {
        juce::StringArray references;

        for (const auto& track : logic.getRows())
            references.add (track.referenceKey());

        return references;
    };
    const auto availabilityIsTheFiles = [&]
    {
        for (int row = 0; row < logic.getNumRows(); ++row)
            if (logic.availabilityAt (row) != (juce::File (logic.getRows()[(size_t) row].path).existsAsFile() ? SolvaranLibrary::Track::Availability::available
                                                                                                               : SolvaranLibrary::Track::Availability::unavailable))
                return false;

        return true;
    };
    const auto listsTheCatalog = [&] (const juce::StringArray& expected)
    {
        return dispatchUntilWindow ([&]
        {
            return logic.isViewCurrent() && shownReferences() == expected && catalogReferences() == expected && availabilityIsTheFiles();
        });
    };

    // The row's menu on MIX, and the item chosen from it.
    const auto chooseFromRowMenu = [&] (const juce::String& item)
    {
        rig.selectFirstMixRow();
        const auto row = mix.table.getRowPosition (0, true);
        rig.click (mix.table, row.getCentre().withX (row.getX() + 60), juce::ModifierKeys::rightButtonModifier);
        return chooseFromPopupMenu (item);
    };

    // The first track in the Mix; "Excluded from mix" chosen on LIBRARY lists nothing yet.
    ASSERT_TRUE (rig.addAloneToMix (first));
    ASSERT_TRUE (rig.showExcludedFromMix (0)) << rig.rows();
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    const auto* planned = mix.getLogic().getListing().get();
    ASSERT_NE (planned, nullptr);

    // On MIX the track is unlocked and replaced from its row's menu, and LIBRARY is clicked before
    // the Mix has carried the choice out (the menu answers through the message loop): the switch
    // lists the view again, and the exclusion the replacement makes comes while LIBRARY shows.
    rig.click (editor.mixButton);
    ASSERT_TRUE (rig.focusWindow());

    if (document.slots[0].locked)
    {
        const auto problem = chooseFromRowMenu ("Unlock Track");
        ASSERT_TRUE (problem.isEmpty()) << problem;
        ASSERT_TRUE (dispatchUntilWindow ([&] { return ! document.slots[0].locked; }));
    }

    const auto problem = chooseFromRowMenu ("Replace with Another Track");
    ASSERT_TRUE (problem.isEmpty()) << problem;
    rig.click (editor.libraryButton);
    ASSERT_EQ (editor.getActiveTab(), (int) Editor::libraryPage);
    ASSERT_TRUE (document.slots[0].excludedPaths.isEmpty()) << "the replacement was made before LIBRARY showed";

    // The second track takes the first one's place, which the Mix now leaves out: the view lists it.
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return ! mix.getLogic().isGenerating() && document.slots.size() == 1 && document.slots[0].path == second.getFullPathName()
            && document.slots[0].excludedPaths == juce::StringArray (first.getFullPathName());
    })) << editor.getStatusText();
    EXPECT_TRUE (listsTheCatalog (texts ({ first.getFullPathName() }))) << shownReferences().joinIntoString ("|");
    EXPECT_EQ (mix.getLogic().getListing().get(), planned) << "the library was read again for the Mix's exclusions";

    // "Show in Library" for the second track, which the view does not list: every filter goes,
    // the whole library is listed and the track is selected in it.
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    rig.click (editor.mixButton);
    const auto shown = chooseFromRowMenu ("Show in Library");
    ASSERT_TRUE (shown.isEmpty()) << shown;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getActiveTab() == (int) Editor::libraryPage; }));
    ASSERT_EQ (page.viewFilterBox().getText(), "All tracks");
    EXPECT_TRUE (listsTheCatalog (catalogReferences())) << shownReferences().joinIntoString ("|");
    EXPECT_EQ (rig.rows(), 12);
    EXPECT_TRUE (dispatchUntilWindow ([&] { return rig.selectedPaths() == juce::StringArray (second.getFullPathName()); }))
        << rig.selectedPaths().joinIntoString ("|");
    EXPECT_EQ (editor.getStatusText(), "Selected second.wav in the library");
    EXPECT_EQ (mix.getLogic().getListing().get(), planned) << "the library was read again to show a track in it";
}

// With no audio output a track cannot start: the failure, which says where an output is chosen,
// stays on the line after the message's time, where the track's state would otherwise read
// "Paused" for a track that never played. A newer message gives it way: once that one has faded
// the line does not go back to the older failure.
TEST (EditorLibraryOnDisplay, WithoutAnOutputThePlaybackFailureStaysOnTheLineUntilANewerMessage)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    ApplicationRig rig;
    const auto track = rig.addAudioTrack ("track.wav", true);
    ASSERT_TRUE (rig.openForMixEdits (1));
    auto& editor = *rig.editor;
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };
    const auto passMessageTime = [&]
    {
        clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds;
        return dispatchWindowTicks (3);
    };

    // The rig's processor has no audio device: it is never prepared.
    const juce::String failure ("Playback failed: No audio output device is available; choose one under Options > Audio/MIDI Settings...");
    auto& player = rig.processor->getTrackPlayer();
    ASSERT_FALSE (player.hasOutput());

    // The row's play button, then (the track loaded) the playback bar's.
    for (auto* button : { (juce::Component*) nullptr, (juce::Component*) &editor.getPlaybackBar().playButton })
    {
        SCOPED_TRACE (button == nullptr ? "row" : "bar");

        if (button == nullptr)
            rig.clickPlayButton (track);
        else
            rig.click (*button);

        ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isLoaded() && editor.getStatusText() == failure; }))
            << editor.getStatusText();

        ASSERT_TRUE (passMessageTime());
        EXPECT_EQ (editor.getStatusText(), failure);
        EXPECT_FALSE (player.isPlaying());
    }

    // A later result of another page: it shows, and after its time the line does not go back to
    // the failure.
    ASSERT_TRUE (rig.addAloneToMix (track));
    const auto added = editor.getStatusText();
    EXPECT_NE (added, failure);
    EXPECT_TRUE (added.isNotEmpty());

    ASSERT_TRUE (passMessageTime());
    EXPECT_FALSE (editor.getStatusText().startsWith ("Playback failed")) << editor.getStatusText();
    EXPECT_FALSE (player.isPlaying());
}

// Without an audio output ▶ fails, and the failure stands on the line, as readable at 6 s as at
// the click (it faded out to come back at once). ▶ on a row whose file is gone then plays
// nothing: once its refusal has gone the line says the failure again, never "Paused" for the
// track that never played.
TEST (EditorLibraryOnDisplay, AStandingPlaybackFailureStaysReadableAndARowThatCannotPlayLeavesIt)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    ApplicationRig rig;
    const auto files = rig.openOnListedFiles();
    auto& editor = *rig.editor;
    auto& logic = editor.getLibraryPage().logic();
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return logic.availabilityAt (logic.findRowByReference (files.gone.getFullPathName())) == SolvaranLibrary::Track::Availability::unavailable;
    }));

    const juce::String failure ("Playback failed: No audio output device is available; choose one under Options > Audio/MIDI Settings...");
    auto& player = rig.processor->getTrackPlayer();
    ASSERT_FALSE (player.hasOutput());

    // The line at moments after the last message (milliseconds on the window's clock): its text,
    // and how its ink stands out from the window's background.
    const auto readLineOver = [&] (std::initializer_list<double> moments, const juce::String& expected)
    {
        const auto shownAt = clockOffset;

        for (const auto moment : moments)
        {
            SCOPED_TRACE (juce::String (moment / 1000.0, 1) + " s");
            clockOffset = shownAt + moment;
            ASSERT_TRUE (dispatchWindowTicks (2));
            EXPECT_EQ (editor.getStatusText(), expected);
            const auto area = editor.getLocalArea (&editor.statusLabel, editor.statusLabel.getLocalBounds());
            EXPECT_GE (textContrast (paintedImage (editor), area), 4.5);
        }
    };

    rig.clickPlayButton (files.first);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isLoaded() && editor.getStatusText() == failure; })) << editor.getStatusText();
    readLineOver ({ 0.0, 4000.0, 5500.0, 6000.0, 6800.0, 8000.0, 10000.0 }, failure);

    rig.clickPlayButton (files.gone);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == SolvaranPlaybackController::unavailableText; }))
        << editor.getStatusText();
    readLineOver ({ 7500.0, 10000.0 }, failure);
    EXPECT_FALSE (player.isPlaying());
}

// A Gem's new rank chosen in the Mix tracklist's own menu is on the display as soon as the
// library has stored it, while the MIX page stays shown.
TEST (EditorLibraryOnDisplay, AGemRankChosenInTheTracklistIsShownThereOnceStored)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    Gate resultHeld;   // these outlive the rig, whose operation thread may wait in them
    std::atomic<bool> resultReady { false };
    ApplicationRig rig;
    const auto source = rig.addAudioTrack ("a-source.wav", true);
    const auto destination = rig.addAudioTrack ("b-destination.wav", true);
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = source.getFullPathName();
    gem.destinationPath = destination.getFullPathName();
    gem.sourceFileName = source.getFileName();
    gem.destinationFileName = destination.getFileName();
    gem.rank = 5;
    ASSERT_TRUE (SolvaranLibrary::saveGem (rig.database, gem).succeeded());
    ASSERT_TRUE (rig.openForMixEdits (2));
    auto& editor = *rig.editor;
    auto& mix = editor.getMixPage();
    const juce::ScopeGuard letGo { [&] { resultHeld.release(); } };
    editor.getLibraryCoordinator().beforeResultPublished = [&] { resultReady = true; resultHeld.pass(); };

    // Both tracks to the Mix, the pair in its order.
    auto& table = editor.getLibraryPage().table();
    rig.click (table, rig.cellPoint (Column::track, source));
    rig.click (table, rig.cellPoint (Column::track, destination),
               juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    rig.click (editor.addToMixButton);
    ASSERT_EQ (editor.getActiveTab(), (int) Editor::mixPage);
    ASSERT_EQ (rig.processor->mixSession.document().slots.size(), 2u);
    const auto gemText = [&] (int rank) { return mix.getLogic().transitionText (1).contains ("GEM " + juce::String (rank)); };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gemText (5); })) << mix.getLogic().transitionText (1);

    // What the display shows of the destination's row, and whether it is what the page paints now.
    WindowManagerView display;
    ASSERT_TRUE (display.problem().isEmpty()) << display.problem();
    const auto area = editor.getLocalArea (&mix.table, mix.table.getRowPosition (1, true));
    const auto painted = [&] { return displayShowsPaintedArea (display, editor, area); };

    // The row's menu: Personal Rating, then 2 stars.
    const auto titled = [] (juce::Component& menu, const juce::String& title) -> juce::AccessibilityHandler*
    {
        for (auto* child : menu.getChildren())
            if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == title)
                return handler;

        return nullptr;
    };
    const auto findItem = [&] (const juce::String& title)
    {
        juce::AccessibilityHandler* found = nullptr;
        dispatchUntilWindow ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && found == nullptr; ++i)
                if (auto* window = juce::Desktop::getInstance().getComponent (i); window != nullptr && window != &editor)
                    found = titled (*window, title);

            return found != nullptr;
        });
        return found;
    };

    const auto row = mix.table.getRowPosition (1, true);
    rig.click (mix.table, row.getCentre().withX (row.getX() + 60), juce::ModifierKeys::rightButtonModifier);
    auto* rating = findItem ("Personal Rating");
    ASSERT_NE (rating, nullptr);
    ASSERT_TRUE (rating->getActions().invoke (juce::AccessibilityActionType::showMenu));
    auto* twoStars = findItem ("2 stars");
    ASSERT_NE (twoStars, nullptr);
    ASSERT_TRUE (twoStars->getActions().invoke (juce::AccessibilityActionType::press));

    // The pointer rests on the title, where no tooltip comes up over the row.
    rig.mouse (editor.titleLabel, editor.titleLabel.getLocalBounds().getCentre(), {}, 20);

    // Stored, its result held back: the display has settled on the old rank.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return resultReady.load(); })) << editor.getStatusText();   // the menu answers through the message loop
    EXPECT_EQ (queryValue (rig.database, "select rank from gem_transitions where destination_file_name='b-destination.wav'"), "2");
    ASSERT_TRUE (dispatchUntilWindow (painted));
    EXPECT_TRUE (gemText (5));

    resultHeld.release();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gemText (2); })) << mix.getLogic().transitionText (1);
    EXPECT_EQ (editor.getActiveTab(), (int) Editor::mixPage);
    EXPECT_TRUE (dispatchUntilWindow (painted)) << "the tracklist on the display still shows the old rank";
}

// A search the user typed stays visible with its text while it filters the Library: after a visit
// to another page the search field is back, open, with the rows it narrows; its button clears it.
TEST (EditorLibraryOnDisplay, ASearchThatFiltersTheLibraryIsStillShownAfterAnotherPage)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    rig.addTrack ("nexuiz one.wav", true);
    rig.addTrack ("nexuiz two.wav", true);
    rig.addTrack ("other.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& search = page.searchField();
    const auto listed = [&] (int rows) { return dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.rows() == rows; }); };
    ASSERT_TRUE (listed (3));
    ASSERT_TRUE (rig.focusWindow());

    // The search button opens the field with the keyboard focus; the typed text narrows the rows.
    rig.click (page.searchToggle());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return search.isShowing() && search.hasKeyboardFocus (false); }));

    for (const auto c : juce::String ("nexuiz"))
        rig.press (juce::KeyPress ((int) c, {}, c));

    ASSERT_TRUE (listed (2));

    // MIX, then LIBRARY again, from their page buttons.
    rig.click (editor.mixButton);
    ASSERT_EQ (editor.getActiveTab(), (int) Editor::mixPage);
    EXPECT_FALSE (search.isShowing());
    rig.click (editor.libraryButton);
    ASSERT_EQ (editor.getActiveTab(), (int) Editor::libraryPage);

    EXPECT_TRUE (search.isShowing()) << "the rows are filtered by a search nobody can see";
    EXPECT_EQ (search.getText(), "nexuiz");
    EXPECT_EQ (page.searchToggle().getName(), "Cancel Search");
    EXPECT_TRUE (listed (2));

    // Its button clears the search, which the rows follow.
    rig.click (page.searchToggle());
    EXPECT_FALSE (search.isShowing());
    EXPECT_TRUE (search.getText().isEmpty());
    EXPECT_TRUE (listed (3));
}

// While a Rescan analyses, the user's result and refusal keep their time on the status line: the
// analysis's progress, sent on every tick, comes back only once they have had it.
TEST (EditorLibraryOnDisplay, AResultOrARefusalKeepsItsTimeOnTheLineWhileARescanRuns)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    using Column = SolvaranLibraryPageLogic::Column;
    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    ApplicationRig rig;
    const auto first = rig.addAudioTrack ("first.wav", true);
    const auto second = rig.addAudioTrack ("second.wav", true);
    rig.addAudioTrack ("third.wav", true);
    auto& editor = rig.open();
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& table = page.table();
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return rig.rows() == 3 && page.logic().isViewCurrent()
            && page.logic().availabilityAt (0) == SolvaranLibrary::Track::Availability::available;
    }));
    ASSERT_TRUE (rig.focusWindow());

    // The first track rescanned; its analysis waits.
    rig.analysis.hold();
    const juce::ScopeGuard letGo { [&] { rig.analysis.release(); } };
    rig.click (table, rig.cellPoint (Column::track, first));
    ASSERT_TRUE (editor.rescanButton.isEnabled());
    rig.click (editor.rescanButton);
    ASSERT_TRUE (rig.analysis.waitForStarted (1));
    const auto analysing = [&] { return editor.getStatusText().startsWith ("Analyzing 1"); };
    ASSERT_TRUE (dispatchUntilWindow (analysing)) << editor.getStatusText();

    const auto rateFiveStars = [&]
    {
        const auto cell = table.getCellPosition (Column::rating, page.logic().findRowByReference (second.getFullPathName()), true);
        const auto x = cell.getX() + (int) (RatingStarGeometry::firstCentre ((float) cell.getWidth()) + 4.0f * RatingStarGeometry::pitch);
        rig.click (table, { x, cell.getCentreY() });
    };
    const auto renameOntoTheThird = [&] { ASSERT_TRUE (rig.renameFromTheTable (second, "third")); };

    const struct
    {
        std::function<void()> act;
        const char* message;
    } cases[] = {
        { rateFiveStars,      "Rated 1 track 5 stars" },
        { renameOntoTheThird, "Renaming file failed: A file named third.wav already exists in this folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        c.act();
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == c.message; })) << editor.getStatusText();

        // A second of the window's ticks, each with the analysis's progress.
        ASSERT_TRUE (dispatchWindowTicks (10));
        EXPECT_EQ (editor.getStatusText(), juce::String (c.message));
        EXPECT_TRUE (rig.queue.getSummary().busy);

        // Its time over, the line shows the progress again.
        clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds;
        EXPECT_TRUE (dispatchUntilWindow (analysing)) << editor.getStatusText();
    }

    EXPECT_EQ (queryValue (rig.database, "select rating from track_ratings where reference='" + second.getFullPathName() + "'"), "5");
    EXPECT_TRUE (second.existsAsFile());
}

// The status line's face has no Greek letters: a file renamed to "Ω" is named there with the
// letter taken from a face that has it, not with the box the face draws for a character it lacks.
TEST (EditorLibraryOnDisplay, ACharacterTheWindowsFaceLacksIsPaintedOnTheStatusLine)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto first = rig.addTrack ("x.wav", true);
    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    // The status line after the user renames the file from the table, once the listing holds
    // the new name.
    const auto statusAfterRenaming = [&] (const juce::File& file, const juce::String& name)
    {
        const auto renamed = file.getSiblingFile (name + ".wav");
        const auto message = "Renamed " + file.getFileName() + " to " + renamed.getFileName();
        const auto done = rig.renameFromTheTable (file, name)
                          && dispatchUntilWindow ([&]
                             {
                                 return editor.getStatusText() == message && editor.getLibraryPage().logic().isViewCurrent()
                                     && editor.getLibraryPage().logic().findRowByReference (renamed.getFullPathName()) >= 0;
                             });
        EXPECT_TRUE (done) << editor.getStatusText();
        return editor.statusLabel.createComponentSnapshot (editor.statusLabel.getLocalBounds());
    };

    const auto omega = juce::String::charToString ((juce::juce_wchar) 0x03a9);
    // A private-use character no installed font has: every face draws its box for it.
    const auto unknown = juce::String::charToString ((juce::juce_wchar) 0x10fffd);
    const auto greek = statusAfterRenaming (first, omega);
    statusAfterRenaming (first.getSiblingFile (omega + ".wav"), "x");
    const auto boxed = statusAfterRenaming (first, unknown);

    auto differs = false;

    for (int y = 0; y < greek.getHeight() && ! differs; ++y)
        for (int x = 0; x < greek.getWidth() && ! differs; ++x)
            differs = greek.getPixelAt (x, y) != boxed.getPixelAt (x, y);

    EXPECT_TRUE (differs) << "\"" << omega << "\" is painted as the box of a character no face has";
}

// The file dialog of Add Files (the framework's own where the desktop offers none) shows the label
// of its file name box whole at the smallest window: the box leaves the label the width of its text.
TEST (EditorLibraryOnDisplay, TheFileDialogsNameLabelReadsWholeAtTheSmallestWindow)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the desktop's own file dialog opens instead";

    ApplicationRig rig;
    auto& editor = rig.open();
    editor.setSize (1152, 648);
    rig.click (editor.addFilesButton, editor.addFilesButton.getLocalBounds().getCentre());

    // The dialog is a window of its own on the desktop, its file browser a child somewhere in it.
    const std::function<juce::FileBrowserComponent* (juce::Component&)> browserIn = [&] (juce::Component& component)
    {
        if (auto* found = dynamic_cast<juce::FileBrowserComponent*> (&component))
            return found;

        for (auto* child : component.getChildren())
            if (auto* found = browserIn (*child))
                return found;

        return static_cast<juce::FileBrowserComponent*> (nullptr);
    };

    juce::FileBrowserComponent* browser = nullptr;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && browser == nullptr; ++i)
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                browser = browserIn (*dialog);

        return browser != nullptr && browser->isShowing();
    }));

    juce::Label* nameLabel = nullptr;

    for (auto* child : browser->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getAttachedComponent() != nullptr)
            nameLabel = label;

    ASSERT_NE (nameLabel, nullptr);
    auto& lookAndFeel = nameLabel->getLookAndFeel();
    const auto room = lookAndFeel.getLabelBorderSize (*nameLabel).subtractedFrom (nameLabel->getLocalBounds()).getWidth();
    EXPECT_LE (measureTextBounds (lookAndFeel.getLabelFont (*nameLabel), nameLabel->getText()).getWidth(), (float) room)
        << nameLabel->getText().toStdString() << " in " << room;
    EXPECT_GE (nameLabel->getX(), 0);
    EXPECT_LE (nameLabel->getRight(), nameLabel->getAttachedComponent()->getX());
}

// The text typed into the Library's search keeps reading as text when the user changes the theme
// on CONFIG: in the window's picture, its ink stands out from the field as far as the new theme's text
// colour does, the text typed before the change as the text typed after it.
TEST (EditorLibraryOnDisplay, SearchTextTypedBeforeAThemeChangeTakesTheNewThemesColour)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    rig.addTrack ("nexuiz one.wav", true);
    rig.addTrack ("other.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    auto& search = page.searchField();
    auto& config = editor.getConfigPage();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.rows() == 2; }));
    ASSERT_TRUE (rig.focusWindow());

    const auto chooseTheme = [&] (juce::Button& theme, bool dark)
    {
        rig.click (editor.configButton);
        ASSERT_EQ (editor.getActiveTab(), (int) Editor::configPage);
        rig.click (theme);
        ASSERT_EQ (rig.processor->getLookAndFeelManager().isDark(), dark);
        rig.click (editor.libraryButton);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return search.isShowing(); }));
    };

    const auto type = [&] (const juce::String& text)
    {
        if (! search.hasKeyboardFocus (false))
            rig.click (search);

        ASSERT_TRUE (dispatchUntilWindow ([&] { return search.hasKeyboardFocus (false); }));

        for (const auto c : text)
            rig.press (juce::KeyPress ((int) c, {}, c));
    };

    // How far the strongest ink of the field's text stands from the field's own colour (the one
    // most of its inside shows), against how far the theme's text colour stands from it; about 1
    // when the text is drawn in the theme's text colour.
    const auto inkAgainstTheme = [&]
    {
        // What the window paints there (the display may show the search's tooltip over it).
        dispatchWindowTicks (2);
        const auto area = editor.getLocalArea (&search, search.getLocalBounds()).reduced (4);
        const auto shown = editor.createComponentSnapshot (area, true);
        std::map<juce::uint32, int> counts;

        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                ++counts[shown.getPixelAt (x, y).getARGB()];

        const auto field = juce::Colour (std::max_element (counts.begin(), counts.end(),
                                                           [] (const auto& a, const auto& b) { return a.second < b.second; })->first);
        const auto distance = [] (juce::Colour a, juce::Colour b)
        {
            return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                               std::abs (a.getBlue() - b.getBlue()) });
        };
        int strongest = 0;

        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                strongest = std::max (strongest, distance (shown.getPixelAt (x, y), field));

        const auto theme = distance (search.findColour (juce::TextEditor::textColourId), field);
        EXPECT_GT (theme, 100) << "the theme's text stands out from the field";
        return (double) strongest / (double) std::max (1, theme);
    };

    rig.click (page.searchToggle());
    chooseTheme (config.lightButton, false);
    type ("nexuiz");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.logic().isViewCurrent() && rig.rows() == 1; }));
    EXPECT_GT (inkAgainstTheme(), 0.8) << "light theme, typed in it";

    chooseTheme (config.darkButton, true);
    EXPECT_EQ (search.getText(), "nexuiz");
    EXPECT_GT (inkAgainstTheme(), 0.8) << "typed in the light theme, shown in the dark one";

    // Back to light: the text reads in the light theme's ink again, not in the dark theme's pale one.
    chooseTheme (config.lightButton, false);
    EXPECT_GT (inkAgainstTheme(), 0.8) << "typed in the light theme, shown in the light one after the dark one";
}

// A rating clicked in the table shows at once. A value another program commits afterwards, and a
// metadata import that brings back the backed-up rating after another click, show as soon as the
// window has listed them, also over later listings: the window shows what the library holds, not
// the rating it stored last.
TEST (EditorLibraryOnDisplay, ARatingClickedInTheTableGivesWayToLaterChangesOfTheLibrary)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto rated = rig.addTrack ("rated.wav", true);
    rig.addTrack ("other.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    auto& page = editor.getLibraryPage();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2 && page.logic().isViewCurrent(); }));
    ASSERT_TRUE (rig.focusWindow());

    const auto path = rated.getFullPathName();
    const auto shown = [&]
    {
        const auto* track = page.logic().trackAt (page.logic().findRowByReference (path));
        return track != nullptr ? track->personalRating : -1;
    };
    const auto stored = [&] { return queryValue (rig.database, "select coalesce(max(rating),0) from track_ratings where reference='" + path + "'"); };
    const auto operationEnded = [&] { return ! editor.getLibraryCoordinator().getOperationStatus().active; };

    // The star of the rating cell, clicked as the user clicks it.
    const auto clickStar = [&] (int stars)
    {
        auto& table = page.table();
        const auto column = table.getHeader().getIndexOfColumnId (SolvaranLibraryPageLogic::Column::rating, true);
        const auto cell = table.getHeader().getColumnPosition (column);
        const auto x = cell.getX() + (int) (RatingStarGeometry::firstCentre ((float) cell.getWidth()) + RatingStarGeometry::pitch * (float) (stars - 1));
        rig.click (table, { x, table.getRowPosition (page.logic().findRowByReference (path), true).getCentreY() });
    };

    clickStar (5);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return stored() == "5" && shown() == 5 && operationEnded(); })) << stored() << " " << shown();
    const auto backup = rig.music.getSiblingFile ("backup.json");
    ASSERT_EQ (SolvaranLibrary::exportMetadata (rig.database, backup, {}).error, "");

    // Another program (a database tool) sets two stars.
    execSql (rig.database, "update track_ratings set rating=2 where reference='" + path + "'");
    EXPECT_TRUE (dispatchUntilWindow ([&] { return shown() == 2; })) << shown();
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (shown(), 2);

    // One star from the table, then the backup imported from the Library menu: five stars again.
    clickStar (1);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return stored() == "1" && shown() == 1 && operationEnded(); })) << stored() << " " << shown();
    editor.getLibraryMenus().chooseFile = [&backup] (const SolvaranLibraryMenus::FileDialog&, std::function<void (const juce::File&)> onChosen)
    {
        onChosen (backup);
    };
    editor.getLibraryMenus().performLibraryMenuItem (9);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText().startsWith ("Imported") && operationEnded(); })) << editor.getStatusText();
    EXPECT_EQ (stored(), "5");
    EXPECT_TRUE (dispatchUntilWindow ([&] { return shown() == 5; })) << shown();
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (shown(), 5);

    // A switch to another page and back lists again: still what the library holds.
    editor.setActiveTab (Editor::mixPage);
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (rig.letTheWindowTakeInListings());
    EXPECT_EQ (shown(), 5);
}

// Closing the window while another program holds the library's write lock and analysis requests
// wait to be stored: the request under way waits out the busy timeout, the ones behind it are not
// tried again (each would wait as long), and every request that was not stored is named on
// standard error, where it is the only word left of it.
TEST (EditorLibraryOnDisplay, ClosingUnderAnotherProgramsLockNamesTheUnstoredRequestsOnStandardError)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto track = rig.addAudioTrack ("track.wav", true);
    auto& editor = rig.open();
    editor.setActiveTab (Editor::libraryPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    PluginSQLiteDatabase other;
    juce::String error;
    ASSERT_TRUE (other.open (rig.database, error) && other.exec ("begin immediate transaction", error)) << error;

    rig.click (editor.getLibraryPage().table(), rig.cellPoint (SolvaranLibraryPageLogic::Column::track, track));

    for (int request = 0; request < 3; ++request)
    {
        ASSERT_TRUE (editor.rescanButton.isEnabled());
        rig.click (editor.rescanButton);
    }

    // What the closing window writes to standard error, taken through a pipe.
    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);
    std::fflush (stderr);
    const auto savedError = ::dup (STDERR_FILENO);
    ::dup2 (ends[1], STDERR_FILENO);
    ::close (ends[1]);

    rig.editor.reset();

    std::fflush (stderr);
    ::dup2 (savedError, STDERR_FILENO);
    ::close (savedError);
    std::string written;
    char buffer[4096];

    for (ssize_t n; (n = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
        written.append (buffer, (size_t) n);

    ::close (ends[0]);
    other.exec ("rollback", error);

    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (written.data(), (int) written.size()));
    int unstored = 0;

    for (const auto& line : lines)
        unstored += line.startsWith ("Not stored: the request to analyse 1 file or folder") ? 1 : 0;

    EXPECT_EQ (unstored, 3) << written;
    EXPECT_EQ (queryValue (rig.database, "select count(*) from scan_requests"), "0");
    EXPECT_TRUE (rig.analysis.startedPaths().isEmpty());
}
