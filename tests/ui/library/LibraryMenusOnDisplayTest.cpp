/*
 * Exercises the library page's row menu and Library menu end to end, from a chosen item through
 * its dialogs to the database, the files on disk and the status messages. MenuRig plays the hosts
 * that page, operations, commands and menus call back into, so a menu item's work passes through
 * the coordinator or the scan queue and its outcome is picked up by polling. Tests therefore keep
 * an order: list rows and select one, perform the item, wait for the dialog, answer it, take the
 * result, then list again before reading rows. Native file dialogs are replaced by queued answers
 * in most of the file tests. Each rig has its own temporary folder and database, so tests share no
 * library.
 */
#include <gtest/gtest.h>

#include "library/coordinator/CoordinatorTestSupport.h"
#include "library/exchange/ExchangeFixtures.h"
#include "library/scan/ScanTestSupport.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "ui/library/SolvaranLibraryMenus.h"
#include "ui/support/FrameworkFileDialog.h"

using namespace solvaran::test;

// Dialogs and the table's selection need a real window: the outer test starts a private display
// and runs the LibraryMenusOnDisplay tests again in a child of this program on it.
namespace
{
    // The same name goes to the check in the child and to the launch in the outer test. With two
    // different names the child would not recognise itself, and its tests would skip.
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_LIBRARY_MENUS_DISPLAY";

    // True in the child process and false in an ordinary run. The outer test skips on true and the
    // display tests skip on false, so each side runs in just one of the two processes.
    bool onDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    /** The application's window as far as the row menu reaches it: the LIBRARY page over a local
        library with a scan queue and a coordinator, the operations, commands and menus. */
    struct MenuRig : SolvaranLibraryPageLogic::Host,
                     SolvaranLibraryOperations::Host,
                     SolvaranLibraryCommands::Host,
                     SolvaranLibraryMenus::Host
    {
        // The members already exist when this body runs, with the queue idle. The body adds what
        // needs them in order: two files with their rows, then the page, then the menus that refer
        // to the page, then the window on the desktop.
        MenuRig()
        {
            params.resetParams (true, true, true);
            manager.setColourScheme (params, false);

            // Each file gets its own digit for the hash, so the two rows never look like copies of
            // the same audio.
            for (const auto& [name, digit] : { std::pair<const char*, char> { "a.wav", 'a' }, { "b.wav", 'b' } })
            {
                const auto file = music.getChildFile (name);
                touchFile (file, name);
                auto track = makeLibraryTrack (file.getFullPathName(), hashOf (digit));
                // Size and time are read back from the file just written, so the stored row agrees
                // with what is on disk.
                track.fileSize = file.getSize();
                track.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
                EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { track }).succeeded());
            }

            page = std::make_unique<SolvaranLibraryPage> (manager, settings, *this, database.getFullPathName());
            menus = std::make_unique<SolvaranLibraryMenus> (manager, window, *this, *page, operations, commands);
            window.addAndMakeVisible (*page);
            window.setSize (1152, 648);
            page->setBounds (window.getLocalBounds());
            manager.applyLookAndFeel (&window);
            // Puts the component on the desktop as a window of its own. The destructor has to take
            // it off again before the page goes.
            window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window.setVisible (true);
            // Only asks for a listing. The rows reach the page when showRows takes the
            // coordinator's results, so a new rig has to call showRows before it reads or selects
            // a row.
            page->logic().refreshLibraryView (true, true);
        }

        // Takes the rig down in dependency order: open dialogs first, while the menus that opened
        // them still exist, then the menus, which refer to the page, and the page last, once the
        // window is off the desktop.
        ~MenuRig() override
        {
            // Counts down so that ending one modal component does not shift the indices still to
            // be visited. Result 0 is the Cancel answer, so a dialog left open by a failed
            // assertion starts no work.
            for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
                if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (i))
                    modal->exitModalState (0);

            dispatchUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
            menus.reset();
            window.removeFromDesktop();
            page.reset();
        }

        // Hosts
        const SolvaranMixDocument& activeMix() override { return mix; }
        // The listing is made by the coordinator and is not returned here. showRows collects it
        // later through takeRefreshResults.
        void postRefresh (const SolvaranLibraryPageLogic::RefreshRequest& request, bool newGeneration,
                          std::optional<SolvaranLibraryPageLogic::AgentSnapshot> snapshot) override
        {
            coordinator.requestRefresh (request, newGeneration, std::move (snapshot));
        }
        // The agent calls all answer in the negative: none in use, a default state and no
        // snapshot. That leaves the coordinator as the rig's source of listings.
        bool usesAgent() override { return false; }
        SolvaranLibraryAgentClient::State agentState() override { return {}; }
        bool requestAgentSnapshot (KeyModel, const KeyProfile&, bool) override { return false; }
        // Gives the latest message, or "Ready" before the first one.
        juce::String statusText() override { return messages.isEmpty() ? juce::String ("Ready") : messages.strings.getLast(); }
        // Messages are appended, never replaced, so a test can look for a text anywhere in the
        // history or take the last one. A test that waits for the same text twice has to clear the
        // list in between.
        void showStatusMessage (const juce::String& text) override { messages.add (text); }
        void recheckPaths (const juce::StringArray& paths) override { coordinator.setRefreshPaths (paths); }
        void setCancelButtonState (bool, bool) override {}
        void refreshLibrary (bool newGeneration) override { page->logic().refreshLibraryView (true, newGeneration); }
        void notifyLibraryChanged() override {}
        void showItemList (const juce::String&, const juce::StringArray&) override {}
        // Answers at once with whatever the test put in chosenGroups, so no group dialog opens. A
        // test that sets nothing answers with an empty list.
        void chooseLibraryGroup (const juce::String&, std::function<void (const juce::StringArray&)> onChosen) override
        {
            onChosen (chosenGroups);
        }
        // The flag is only ever set, so a false value at the end of a test means the button was
        // never asked for.
        void showCancelButton() override { cancelShown = true; }
        void showPlaylistExportError (const juce::String&) override {}
        // Records the paths the host was asked to let go of, which the rename test compares with
        // the old path.
        void releaseTrackFile (const juce::String& path) override { released.add (path); }
        KeyProfile activeKeyProfile() override { return {}; }

        /** Hands listings to the page until the file names are listed in order; the first row selected. */
        bool showRows (const juce::StringArray& names, int selectRow = 0)
        {
            // A fresh listing is requested on every call, so changes a test has just written to
            // the database can show up in the rows.
            page->logic().refreshLibraryView (true, true);
            const auto listed = dispatchUntil ([&]
            {
                // More than one result may be waiting, so all of them are handed over in the order
                // taken before the rows are compared.
                for (auto& result : coordinator.takeRefreshResults())
                    page->applyRefreshResult (std::move (result));

                juce::StringArray current;

                for (const auto& track : page->logic().getRows())
                    current.add (track.fileName);

                // Matching names alone would not do. After a.wav is rated, the old rows still read
                // a.wav, b.wav, and the wait would end on them with the old rating. isViewCurrent
                // holds it back until the new listing is in.
                return page->logic().isViewCurrent() && current == names;
            });

            // The row menu acts on the selected row, so this decides which track later items
            // change. A negative selectRow leaves the selection alone, and nothing is selected
            // when the expected rows never came.
            if (listed && selectRow >= 0)
                page->table().selectRow (selectRow);

            return listed;
        }

        // The index is not checked here. Call it only after showRows has returned true for a list
        // long enough to hold it.
        const SolvaranLibrary::Track& row (int index) const { return page->logic().getRows()[(size_t) index]; }

        /** The dialog on screen, once it is there. */
        juce::AlertWindow* waitForDialog (const juce::String& title)
        {
            // Stays null if the wait runs out, so callers assert on the pointer before they use
            // it.
            juce::AlertWindow* found = nullptr;
            dispatchUntil ([&]
            {
                // Index 0 is the frontmost modal component, so a dialog hidden behind another is
                // not found. The title is compared through the component's name, which an
                // AlertWindow takes from its title.
                auto* modal = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
                found = modal != nullptr && modal->getName() == title ? modal : nullptr;
                return found != nullptr;
            });
            return found;
        }

        /** Answers the open dialog: 1 the first button, 0 Cancel; fields filled first. */
        void answer (juce::AlertWindow& dialog, int result, const juce::String& field = {}, const juce::String& text = {})
        {
            // The text goes in before the modal state ends, because the code that handles the
            // answer reads the field afterwards. Without a field name the dialog keeps what it was
            // opened with.
            if (auto* editor = field.isNotEmpty() ? dialog.getTextEditor (field) : nullptr)
                editor->setText (text);

            dialog.exitModalState (result);
        }

        /** The finished operation's result, once the dialog's answer has started it. */
        std::optional<Coordinator::OperationResult> finished()
        {
            // Lives outside the lambda so that the result taken in the last pass survives it. It
            // is still empty if the wait runs out, which callers check with has_value.
            std::optional<Coordinator::OperationResult> result;
            dispatchUntil ([&] { result = coordinator.takeOperationResult(); return result.has_value(); });
            return result;
        }

        // Counts every modal component, so an open popup menu also makes this false.
        bool noDialog() const { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }

        /** Dispatches, taking in the outcomes of library writes as the window's timer does, until
            the text has been shown. */
        bool statusShows (const juce::String& text)
        {
            return dispatchUntil ([&]
            {
                // Operations and commands each hold their own finished writes, and a message may
                // come from either, so both are emptied on every pass before the history is
                // searched.
                operations.takeFinishedWork();
                commands.takeFinishedWork();
                return messages.contains (text);
            });
        }

        // The order of these members matters. The paths are derived from the folder, the queue
        // uses the analysis, and the coordinator, operations and commands use the queue.
        // Destruction runs the other way, so the queue is gone before the analysis and the folder
        // it works with.
        TempFolder folder;
        juce::File database = folder.file ("solvaran-dj.sqlite");
        juce::File music = folder.file ("music");
        SteeredAnalysis analysis;
        SolvaranScanQueue queue { queueOptions (database, 1, analysis) };
        // The queue restores on its own thread: done before a test sets the library up.
        const bool queueStarted = queue.waitUntilIdle (20000);
        Coordinator coordinator { &queue };
        PluginParams params;
        PluginLookAndFeelManager manager;
        SolvaranGlobals settings { false };
        SolvaranMixDocument mix;
        // Receives the rig as its host while page is not yet constructed. The host calls that go
        // through page, such as refreshLibrary, work only once the constructor's body has made it.
        SolvaranLibraryOperations operations { *this, &coordinator, &queue, database };
        SolvaranLibraryCommands commands { *this, &queue, &coordinator };
        juce::Component window;
        // Held by pointer so that both are made after the files and rows exist, and so that the
        // destructor can choose when each one goes.
        std::unique_ptr<SolvaranLibraryPage> page;
        std::unique_ptr<SolvaranLibraryMenus> menus;
        juce::StringArray messages, released, chosenGroups;
        bool cancelShown = false;
    };
}

// The filter names only the LibraryMenusOnDisplay suite, so the child does not select this test
// and start a child of its own. The 12 passed along equals the number of tests in that suite.
TEST (LibraryMenusWindow, ChecksPassOnAPrivateDisplay)
{
    if (onDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "LibraryMenusOnDisplay.*", 12);
}

// Follows two edits along the whole path: menu item, dialog, coordinator, database and a new
// listing. Each value is read from reloaded rows, so a change made only in the page would not
// pass.
TEST (LibraryMenusOnDisplay, RatingAndCorrectingTheBpmFromTheRowMenuReachTheDatabase)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));

    // Item 104 stores a rating of 4. Only row 0 is selected, so b.wav has to keep 0 in the
    // reloaded rows.
    rig.menus->performTrackMenuItem (104);
    auto result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    // The rows still hold the state of the last listing, so they are loaded again before the
    // ratings are read.
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));
    EXPECT_EQ (rig.row (0).personalRating, 4);
    EXPECT_EQ (rig.row (1).personalRating, 0);

    // An out-of-range BPM is refused and changes nothing; a valid one is stored.
    rig.menus->performTrackMenuItem (8);
    auto* dialog = rig.waitForDialog ("Correct BPM");
    ASSERT_NE (dialog, nullptr);
    // The editor is named "0" and opens with the BPM the track has before any correction, here
    // 124.
    EXPECT_EQ (dialog->getTextEditorContents ("0"), "124");
    // 39.9 lies just under the lower limit of 40, so a check that rounded to a whole number first
    // would let it through.
    rig.answer (*dialog, 1, "0", "39.9");
    ASSERT_TRUE (rig.statusShows ("Corrected BPM must be between 40 and 300"));
    // The refusal comes before any operation is submitted, so the coordinator has nothing under
    // way.
    EXPECT_FALSE (rig.coordinator.getOperationStatus().active);

    rig.menus->performTrackMenuItem (8);
    dialog = rig.waitForDialog ("Correct BPM");
    ASSERT_NE (dialog, nullptr);
    rig.answer (*dialog, 1, "0", "128.5");
    result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    EXPECT_EQ (result->subjectText, "a.wav");
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));
    // Checked with ASSERT because the next statement dereferences the optional.
    ASSERT_TRUE (rig.row (0).bpmOverride.has_value());
    EXPECT_DOUBLE_EQ (*rig.row (0).bpmOverride, 128.5);

    // Cancel on a dialog submits nothing.
    rig.menus->performTrackMenuItem (8);
    dialog = rig.waitForDialog ("Correct BPM");
    ASSERT_NE (dialog, nullptr);
    // 150 is within 40 to 300, so if nothing is submitted, Cancel is the reason and not the range
    // check.
    rig.answer (*dialog, 0, "0", "150");
    // Lets the dialog close and its answer be handled first. Checked any earlier, the status would
    // be inactive simply because nothing had happened yet.
    EXPECT_TRUE (dispatchUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_FALSE (rig.coordinator.getOperationStatus().active);
}

// The row menu's "Show in Folder" says what the file manager did: shown, or why it could not be.
TEST (LibraryMenusOnDisplay, ShowInFolderFromTheRowMenuSaysWhenTheFileManagerFailed)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    // Selects row 1, so the item acts on b.wav and not on the default first row.
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" }), 1));
    const struct { juce::Result opened; const char* status; } cases[] = {
        { juce::Result::ok(), "Showing b.wav" },
        { juce::Result::fail ("no file manager"), "Could not show b.wav: no file manager" },
    };

    for (const auto& c : cases)
    {
        // Declared anew for each case, so the file revealed in the first case cannot satisfy the
        // check in the second.
        juce::File revealed;
        // Replaces the call to the file manager with one that records the file and returns the
        // case's result. It refers to variables of the current pass, which is why it is set again
        // in every pass.
        rig.menus->revealInFileManager = [&] (const juce::File& file) { revealed = file; return c.opened; };
        rig.menus->performTrackMenuItem (4);
        // No wait is needed: the item calls the hook and shows its message before it returns.
        EXPECT_EQ (rig.messages.strings.getLast(), c.status);
        EXPECT_EQ (revealed, rig.music.getChildFile ("b.wav")) << "the file itself, which the file manager selects in its folder";
    }
}

// Runs one track through a refused name, a new name, an unchanged name and removal, checking the
// library and the disk along the way.
TEST (LibraryMenusOnDisplay, RenamingAndRemovingFromTheRowMenuChangeTheLibraryButNotTheAudio)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    // Written straight to the database before the rename, so the check after it can tell a row
    // that moved with its data from one created afresh.
    ASSERT_TRUE (SolvaranLibrary::setRatings (rig.database, { rig.music.getChildFile ("a.wav").getFullPathName() }, 5).succeeded());
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));

    // A refused name opens the dialog again with the reason and what was typed.
    rig.menus->performTrackMenuItem (5);
    auto* dialog = rig.waitForDialog ("Rename File");
    ASSERT_NE (dialog, nullptr);
    // Only the stem is offered for editing. The extension .wav is left out of the field.
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "a");
    rig.answer (*dialog, 1, "name", "x/y");
    // Waits for a window other than the first one that already holds "x/y". The title alone could
    // match the dialog just answered, since both are called "Rename File".
    ASSERT_TRUE (dispatchUntil ([&]
    {
        auto* again = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return again != nullptr && again != dialog && again->getTextEditorContents ("name") == "x/y";
    }));
    dialog = rig.waitForDialog ("Rename File");
    ASSERT_NE (dialog, nullptr);
    rig.answer (*dialog, 1, "name", "Intro.wav");   // the extension typed again is not doubled

    auto result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    // Exactly one path was released, and it is the one from before the rename.
    EXPECT_EQ (rig.released, juce::StringArray (rig.music.getChildFile ("a.wav").getFullPathName()));
    EXPECT_TRUE (rig.music.getChildFile ("Intro.wav").existsAsFile());
    EXPECT_FALSE (rig.music.getChildFile ("a.wav").exists());
    // Intro.wav is listed after b.wav, so the renamed track moves from row 0 to row 1 and has to
    // be selected there for the items that follow.
    ASSERT_TRUE (rig.showRows (texts ({ "b.wav", "Intro.wav" }), 1));
    EXPECT_EQ (rig.row (1).personalRating, 5) << "the rating follows the file";

    // The same name again changes nothing.
    rig.menus->performTrackMenuItem (5);
    dialog = rig.waitForDialog ("Rename File");
    ASSERT_NE (dialog, nullptr);
    // With no field given the dialog keeps the present name, so accepting it asks for the name the
    // file already has.
    rig.answer (*dialog, 1);
    ASSERT_TRUE (rig.statusShows ("The file name is unchanged"));

    // Removal asks first and leaves the file on disk.
    rig.menus->performTrackMenuItem (7);
    dialog = rig.waitForDialog ("Remove from library?");
    ASSERT_NE (dialog, nullptr);
    rig.answer (*dialog, 1);
    result = rig.finished();
    ASSERT_TRUE (result.has_value());
    // One row was removed. The file's own fate is checked separately below.
    EXPECT_EQ (result->count, 1);
    ASSERT_TRUE (rig.showRows (texts ({ "b.wav" })));
    EXPECT_TRUE (rig.music.getChildFile ("Intro.wav").existsAsFile());
}

// Covers both questions: the first allows the check, which only reports paths, and the second
// allows the removal of the paths reported.
TEST (LibraryMenusOnDisplay, TheCheckForUnavailableFilesAsksBeforeAndAfter)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));
    // Deleted after listing, so the library still has the row for b.wav while its file is gone.
    ASSERT_TRUE (rig.music.getChildFile ("b.wav").deleteFile());

    rig.menus->performLibraryMenuItem (12);
    auto* dialog = rig.waitForDialog ("Check unavailable files?");
    ASSERT_NE (dialog, nullptr);
    rig.answer (*dialog, 1);
    auto result = rig.finished();
    ASSERT_TRUE (result.has_value());
    // Only the missing file is reported. a.wav is still on disk and must not be offered for
    // removal.
    EXPECT_EQ (result->paths, juce::StringArray (rig.music.getChildFile ("b.wav").getFullPathName()));

    // The test passes the finished check's paths on itself, because the rig only takes the result
    // and does not act on it.
    rig.menus->offerUnavailableRemoval (result->paths);
    dialog = rig.waitForDialog ("Remove unavailable files?");
    ASSERT_NE (dialog, nullptr);
    rig.answer (*dialog, 1);
    result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->count, 1);
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav" })));

    // An empty list is answered with a status message, with no question asked first.
    rig.menus->offerUnavailableRemoval ({});
    EXPECT_TRUE (rig.messages.contains ("No unavailable files in the library"));
}

// Stores a shared collection, picks it in the page's group filter and asks for an export, which
// has to be refused because that scope is not local.
TEST (LibraryMenusOnDisplay, AnImportedCollectionIsNoExportScope)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    SolvaranLibrary::RemoteCollection collection;
    collection.id = "c1";
    collection.name = "Friend's Crate";
    collection.formatVersion = 1;
    collection.exportedTimeMs = 1700000000000;
    // Both counts are 1 to agree with the single track stored below, which belongs to no group.
    collection.trackCount = 1;
    collection.ungroupedTrackCount = 1;
    auto track = makeLibraryTrack ({});
    track.fileName = "shared.wav";
    ASSERT_EQ (SolvaranLibrary::storeRemoteCollection (rig.database, collection, { { "t1", track } }, {}).error, "");

    auto groups = SolvaranLibrary::listSharedCollectionGroups (rig.database).groups;
    ASSERT_FALSE (groups.empty());
    // The group id is a fixed prefix followed by the collection's id, so collection c1 becomes
    // sdj-shared-collection:c1.
    ASSERT_EQ (groups[0].id, "sdj-shared-collection:c1");
    rig.page->setLibraryGroups (groups);
    // The collection is the first group handed to the page, so the first group item selects it.
    rig.page->logic().chooseGroupFilterItem (SolvaranLibraryPageLogic::firstGroupItemId);

    rig.menus->performLibraryMenuItem (7);
    // The notice has to appear in place of the "Export Collection" dialog that a local scope
    // opens.
    auto* box = rig.waitForDialog ("Select a local export scope");
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (rig.messages.strings.getLast().startsWith ("Select All Groups, Ungrouped, or a local library group before exporting."));
    box->exitModalState (0);
}

namespace
{
    /** Stands in for the platform's file dialogs: records each dialog and answers it with the
        next of the queued files (an empty file is a dismissed dialog). */
    struct AnsweringDialogs
    {
        // Installs itself as the menus' chooseFile hook. The hook keeps a pointer to this object,
        // so the object must stay alive and in place for as long as the menus may ask for a file.
        explicit AnsweringDialogs (SolvaranLibraryMenus& menus)
        {
            menus.chooseFile = [this] (const SolvaranLibraryMenus::FileDialog& dialog, std::function<void (const juce::File&)> onChosen)
            {
                opened.push_back (dialog);
                // The answer is copied and taken off the queue before onChosen runs, so a dialog
                // opened from within that callback gets the next file and not the same one. An
                // exhausted queue answers with an empty file.
                const auto answer = answers.empty() ? juce::File() : answers.front();

                if (! answers.empty())
                    answers.erase (answers.begin());

                // Runs before the menu call returns, so tests can read opened right after
                // performing an item.
                onChosen (answer);
            };
        }

        // Grows by one for each dialog, so back() is the latest. Dismissed dialogs are recorded
        // too.
        std::vector<SolvaranLibraryMenus::FileDialog> opened;
        std::vector<juce::File> answers;
    };

    constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                            | juce::FileBrowserComponent::warnAboutOverwriting;

    /** An alert's message, as the window gives it to assistive technology after its title. */
    juce::String messageOf (const juce::AlertWindow& alert)
    {
        // The description reads as title, full stop, space, message, so "Playlist import. Text"
        // gives "Text". If the title is not found in that form the result is empty, and a check on
        // the message fails.
        return alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
    }

    /** The open popup menu. */
    juce::Component* openMenu()
    {
        // Takes the frontmost modal component that is not an AlertWindow. That identifies a menu
        // only as long as the tests open no other kind of modal component.
        for (int i = 0; i < juce::ModalComponentManager::getInstance()->getNumModalComponents(); ++i)
            if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (i);
                modal != nullptr && dynamic_cast<juce::AlertWindow*> (modal) == nullptr)
                return modal;

        return nullptr;
    }

    /** The item of the menu with the title (all item titles, section headers included, into `titles`). */
    juce::AccessibilityHandler* menuItem (juce::Component& menu, const juce::String& title, juce::StringArray* titles = nullptr)
    {
        for (auto* child : menu.getChildren())
        {
            auto* handler = child->getAccessibilityHandler();

            // Children without an accessibility handler, or with another role, are not entries of
            // the menu and are passed over.
            if (handler == nullptr || handler->getRole() != juce::AccessibilityRole::menuItem)
                continue;

            // The title is added before the comparison, and the search stops at a match. The list
            // is therefore complete only when nothing matched; otherwise it ends with the item
            // found.
            if (titles != nullptr)
                titles->add (handler->getTitle());

            if (handler->getTitle() == title)
                return handler;
        }

        return nullptr;
    }
}

// Makes a round trip: export a rating of 4, overwrite it with 0, import the file and expect 4
// again.
TEST (LibraryMenusOnDisplay, TheMetadataChoosersFilesAreExportedToAndImportedFrom)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    AnsweringDialogs dialogs (*rig.menus);
    const auto a = rig.music.getChildFile ("a.wav").getFullPathName();
    ASSERT_TRUE (SolvaranLibrary::setRatings (rig.database, { a }, 4).succeeded());

    // Export: the dialog proposes the backup's name in the documents folder; a name chosen without
    // an extension is written with ".json".
    rig.menus->performLibraryMenuItem (10);
    // No answer has been queued yet, so this first dialog is dismissed. It serves to check what is
    // proposed and that dismissal starts no operation.
    ASSERT_EQ (dialogs.opened.size(), 1u);
    EXPECT_EQ (dialogs.opened[0].title, "Export Solvaran DJ metadata");
    EXPECT_EQ (dialogs.opened[0].initialFile,
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Solvaran DJ Library.json"));
    EXPECT_EQ (dialogs.opened[0].patterns, "*.json");
    EXPECT_EQ (dialogs.opened[0].flags, saveFlags);
    EXPECT_FALSE (rig.coordinator.getOperationStatus().active) << "a dismissed dialog starts nothing";

    // The name has no extension, so the file on disk has to be backup.json, and no plain backup
    // may be left beside it.
    dialogs.answers = { rig.folder.file ("backup") };
    rig.menus->performLibraryMenuItem (10);
    auto result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    EXPECT_TRUE (rig.folder.file ("backup.json").existsAsFile());
    EXPECT_FALSE (rig.folder.file ("backup").exists());

    // Import: the chosen file is the one read, and its rating comes back.
    ASSERT_TRUE (SolvaranLibrary::setRatings (rig.database, { a }, 0).succeeded());
    // The rating is 0 by now, so a 4 found afterwards can only have come from this file.
    dialogs.answers = { rig.folder.file ("backup.json") };
    rig.menus->performLibraryMenuItem (9);
    // Read through back(), as the two export dialogs were recorded before this one.
    EXPECT_EQ (dialogs.opened.back().title, "Import Solvaran DJ metadata");
    EXPECT_EQ (dialogs.opened.back().initialFile, juce::File());
    EXPECT_EQ (dialogs.opened.back().flags, openFlags);
    result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    // Matches the two tracks in the rig's library, although only a.wav was given a rating.
    EXPECT_EQ (result->count, 2);
    EXPECT_EQ (queryValue (rig.database, "select rating from track_ratings where reference='" + a + "'"), "4");
}

// Exports both tracks as a collection from one library and imports the file into another, checking
// that the typed name survives even though the file name cannot carry it.
TEST (LibraryMenusOnDisplay, TheCollectionChoosersFilesAreExportedToAndImportedFrom)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    AnsweringDialogs dialogs (*rig.menus);
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));

    // Export: the typed name proposes its file in the documents folder; the file chosen without
    // an extension is written with ".sdjcollection".
    rig.menus->performLibraryMenuItem (7);
    auto* dialog = rig.waitForDialog ("Export Collection");
    ASSERT_NE (dialog, nullptr);
    // Queued before the name dialog is answered, because that answer is what opens the file
    // dialog.
    dialogs.answers = { rig.folder.file ("Crate") };
    rig.answer (*dialog, 1, "name", "Warm Up?");
    auto result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    ASSERT_EQ (dialogs.opened.size(), 1u);
    EXPECT_EQ (dialogs.opened[0].title, "Export a Solvaran DJ shared collection");
    // The question mark is dropped from the proposed file name only, so "Warm Up?" proposes Warm
    // Up.sdjcollection while the collection keeps its full name.
    EXPECT_EQ (dialogs.opened[0].initialFile.getFileName(), "Warm Up.sdjcollection");
    EXPECT_EQ (dialogs.opened[0].flags, saveFlags);
    const auto crate = rig.folder.file ("Crate.sdjcollection");
    ASSERT_TRUE (crate.existsAsFile());
    EXPECT_TRUE (crate.loadFileAsString().contains ("Warm Up?")) << "the collection keeps the typed name";

    // Import: the chosen collection file arrives in a second library as a shared collection.
    MenuRig other;
    AnsweringDialogs otherDialogs (*other.menus);
    otherDialogs.answers = { crate };
    other.menus->performLibraryMenuItem (5);
    EXPECT_EQ (otherDialogs.opened.back().title, "Import a Solvaran DJ shared collection");
    EXPECT_EQ (otherDialogs.opened.back().patterns, "*.sdjcollection;*.json");
    result = other.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    const auto listing = SolvaranLibrary::listRemoteCollections (other.database);
    ASSERT_EQ (listing.collections.size(), 1u);
    EXPECT_EQ (listing.collections[0].name, "Warm Up?");
    EXPECT_EQ (listing.collections[0].trackCount, 2);
}

// Mixes a track the library knows, a new file and a missing one in a single playlist, and checks
// that each goes its own way: reused, queued for analysis and skipped.
TEST (LibraryMenusOnDisplay, TheChosenPlaylistIsImportedIntoTheChosenGroup)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    AnsweringDialogs dialogs (*rig.menus);
    // The group has to exist in the database before the host answers the group question with its
    // id.
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (rig.database, { { "g-house", "House", 0, 0, {}, {} } }).succeeded());
    rig.chosenGroups = { "g-house" };

    const auto known = rig.music.getChildFile ("a.wav");
    const auto fresh = rig.music.getChildFile ("fresh.wav");
    touchFile (fresh, "fresh");
    const auto playlist = rig.folder.file ("set.m3u8");
    // Three entries: a.wav has a row, fresh.wav exists only on disk, and gone.wav is never
    // created. That makes two files ready and one skipped.
    ASSERT_TRUE (playlist.replaceWithText (known.getFullPathName() + "\n" + fresh.getFullPathName() + "\n"
                                           + rig.music.getChildFile ("gone.wav").getFullPathName() + "\n"));

    // A file that cannot be read is reported and imports nothing.
    dialogs.answers = { rig.folder.file ("none.m3u") };
    rig.menus->performLibraryMenuItem (2);
    auto* box = rig.waitForDialog ("Playlist import");
    ASSERT_NE (box, nullptr);
    box->exitModalState (0);
    // The notice must be gone before the next import, since waitForDialog looks only at the
    // frontmost modal component.
    ASSERT_TRUE (dispatchUntil ([&rig] { return rig.noDialog(); }));
    EXPECT_EQ (dialogs.opened.back().title, "Import a playlist into the Library");
    EXPECT_EQ (dialogs.opened.back().patterns, "*.m3u;*.m3u8");

    // The chosen playlist: its skipped entry is shown first, then the group is asked for.
    dialogs.answers = { playlist };
    rig.menus->performLibraryMenuItem (2);
    auto* question = rig.waitForDialog ("Import available playlist tracks?");
    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (messageOf (*question).startsWith ("2 local audio files ready to import.\n\n1 skipped entries")) << messageOf (*question);
    question->exitModalState (1);

    // The two available files divide into one reused, which is a.wav, and one queued, which is
    // fresh.wav.
    ASSERT_TRUE (rig.statusShows ("Imported playlist | reused 1 analyzed tracks | queued 1 for analysis"));
    EXPECT_EQ (queryValue (rig.database, "select group_id from track_group_membership where path='" + known.getFullPathName() + "'"), "g-house");
    ASSERT_TRUE (rig.queue.waitUntilIdle (10000));
    // Waiting until the queue is idle first means a wrongly queued a.wav would have been started,
    // and so listed here, by now.
    EXPECT_EQ (rig.analysis.startedPaths(), juce::StringArray (fresh.getFullPathName()));
}

// A library the window may read but not write: the chosen files and the chosen playlist say why
// nothing was queued, no Cancel appears, and nothing is stored or analysed.
TEST (LibraryMenusOnDisplay, AudioTheLibraryCannotQueueIsNeitherAddedNorImported)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;
    AnsweringDialogs dialogs (*rig.menus);
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));
    rig.chosenGroups = { SolvaranLibraryOperations::ungroupedId };
    const auto fresh = rig.music.getChildFile ("fresh.wav");
    touchFile (fresh, "fresh");
    const auto playlist = rig.folder.file ("set.m3u");
    ASSERT_TRUE (playlist.replaceWithText (fresh.getFullPathName() + "\n"));
    // Comes last in the preparation, since the rows, files and playlist have to be in place before
    // the database refuses writes.
    writeProtectLibrary (rig.database);

    // Files or a folder chosen in Add Files, Add Folder or dropped, after the group dialog.
    rig.commands.addAudioToLibrary ({ fresh.getFullPathName(), rig.music.getFullPathName() }, true);
    // Storing goes on after the call has returned. Finished work is taken in on every pass, so
    // once nothing is being stored any more the refusal has been shown and can be read as the last
    // message.
    ASSERT_TRUE (dispatchUntil ([&]
    {
        rig.commands.takeFinishedWork();
        return ! rig.commands.isStoringRequests();
    }));
    const auto refused = rig.messages.strings.getLast();
    EXPECT_TRUE (refused.startsWith ("Could not add audio to the analysis queue: ")) << refused;
    // SQLite's own error text for such a write contains "readonly", so the reason shown is the
    // database's and not merely a general failure.
    EXPECT_TRUE (refused.containsIgnoreCase ("readonly")) << refused;
    EXPECT_FALSE (rig.cancelShown);

    // The Library menu's playlist import of a file new to the library, into the chosen group:
    // not imported.
    rig.messages.clear();
    dialogs.answers = { playlist };
    rig.menus->performLibraryMenuItem (2);
    // The playlist import has to give the very same text. It can only be a new message, because
    // the history was cleared after the first refusal.
    ASSERT_TRUE (rig.statusShows (refused)) << rig.messages.joinIntoString (" / ");
    for (const auto& message : rig.messages)
        EXPECT_FALSE (message.startsWith ("Imported playlist")) << message;

    // Lets the queue finish whatever it might have taken on, so the zero counts below are final
    // and not just early.
    ASSERT_TRUE (rig.queue.waitUntilIdle (10000));
    EXPECT_EQ (queryValue (rig.database, "select count(*) from scan_requests"), "0");
    EXPECT_EQ (queryValue (rig.database, "select count(*) from tracks"), "2");
    EXPECT_TRUE (rig.analysis.startedPaths().isEmpty());
}

// A playlist of a library track and a new file, imported into a chosen group, where one of the
// two writes is refused: neither lands. The library track keeps its group, no request is stored
// and the message names the write that was refused.
TEST (LibraryMenusOnDisplay, APlaylistImportWithARefusedWriteLeavesGroupsAndQueueAsTheyWere)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    struct Case
    {
        // Goes into the trigger's SQL as the table name, while message is the status text expected
        // when that table refuses its insert.
        const char* refusedTable;
        juce::String message;
    };

    for (const auto& [refusedTable, message] :
         { Case { "scan_requests", "Could not add audio to the analysis queue: write refused" },
           Case { "track_group_membership", "Could not assign playlist tracks to the selected group: write refused" } })
    {
        SCOPED_TRACE (refusedTable);
        // A new rig for each case, because the trigger stays in the database and would refuse
        // writes in the next case as well.
        MenuRig rig;
        AnsweringDialogs dialogs (*rig.menus);
        ASSERT_TRUE (SolvaranLibrary::replaceGroups (rig.database, { { "g-warm", "Warm Up", 0, 0, {}, {} },
                                                                     { "g-house", "House", 1, 0, {}, {} } }).succeeded());
        const auto known = rig.music.getChildFile ("a.wav");
        // a.wav starts in g-warm while the import aims at g-house, so a group write that slipped
        // through would show as a changed id.
        ASSERT_TRUE (SolvaranLibrary::setGroupMembership (rig.database, { known.getFullPathName() }, "g-warm").succeeded());
        rig.chosenGroups = { "g-house" };

        const auto fresh = rig.music.getChildFile ("fresh.wav");
        touchFile (fresh, "fresh");
        const auto playlist = rig.folder.file ("set.m3u");
        ASSERT_TRUE (playlist.replaceWithText (known.getFullPathName() + "\n" + fresh.getFullPathName() + "\n"));
        // Created after the preparation, which itself assigns a group and would be refused in the
        // second case. In SQLite, raise(abort) undoes only the failing statement and leaves the
        // transaction open, so a write made earlier in it disappears only if the import rolls it
        // back.
        execSql (rig.database, juce::String ("create trigger refuse_write before insert on ") + refusedTable
                                   + " begin select raise(abort,'write refused'); end");

        dialogs.answers = { playlist };
        rig.menus->performLibraryMenuItem (2);
        ASSERT_TRUE (rig.statusShows (message)) << rig.messages.joinIntoString (" / ");
        for (const auto& shown : rig.messages)
            EXPECT_FALSE (shown.startsWith ("Imported playlist")) << shown;

        ASSERT_TRUE (rig.queue.waitUntilIdle (10000));
        // Checked in both cases, whichever write was refused. With scan_requests blocked the group
        // must not have changed, and with the group table blocked no request may remain.
        EXPECT_EQ (queryValue (rig.database, "select group_id from track_group_membership where path='"
                                                 + known.getFullPathName() + "'"), "g-warm");
        EXPECT_EQ (queryValue (rig.database, "select count(*) from scan_requests"), "0");
        EXPECT_EQ (queryValue (rig.database, "select count(*) from tracks"), "2");
        EXPECT_TRUE (rig.analysis.startedPaths().isEmpty());
    }
}

// Walks through the states of the manager in turn: nothing imported, two collections with a
// cancelled and a confirmed removal, one left, and a library that cannot be read.
TEST (LibraryMenusOnDisplay, ManageSharedCollectionsRemovesTheChosenOneAfterAsking)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    MenuRig rig;

    // None imported: a message says so.
    rig.menus->performLibraryMenuItem (8);
    auto* box = rig.waitForDialog ("Shared Collections");
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (messageOf (*box).contains ("No shared collections have been imported yet."));
    box->exitModalState (0);
    ASSERT_TRUE (dispatchUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));

    // Track counts of 1 and 2 give the popup both a singular and a plural label to build.
    for (const auto& [id, name, count] : { std::tuple<const char*, const char*, int> { "c1", "Friend's Crate", 1 }, { "c2", "Club Night", 2 } })
    {
        auto collection = makeCollectionHeader (id, name, count, {}, count);
        std::vector<SolvaranLibrary::CollectionTrack> tracks;

        for (int i = 0; i < count; ++i)
        {
            auto track = makeLibraryTrack ({});
            track.fileName = "shared" + juce::String (i) + ".wav";
            tracks.push_back ({ "t" + juce::String (i), track });
        }

        // Stored directly through the library, without the import dialog, as only the listing and
        // the removal are being checked.
        ASSERT_EQ (SolvaranLibrary::storeRemoteCollection (rig.database, collection, tracks, {}).error, "");
    }

    // The popup lists them with their track counts; Escape on the question removes nothing.
    const auto removeChosen = [&rig] (const juce::String& item, int answer)
    {
        // Inside this lambda a failed ASSERT leaves only the lambda. The test itself goes on, and
        // the checks after each call then fail as well.
        rig.menus->performLibraryMenuItem (8);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        juce::StringArray titles;
        auto* handler = menuItem (*menu, item, &titles);
        ASSERT_NE (handler, nullptr) << titles.joinIntoString (" / ");
        // Presses the item through its accessibility action, which needs no mouse position. The
        // choice is delivered later, so the question is waited for.
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));

        auto* question = rig.waitForDialog ("Remove shared collection?");
        ASSERT_NE (question, nullptr);
        // The expected text names Club Night, so this helper fits only calls that choose that
        // collection.
        EXPECT_EQ (messageOf (*question), "Remove \"Club Night\" from Solvaran DJ?\n\n"
                                           "Only imported analysis metadata will be removed. Local tracks are unaffected.");
        question->exitModalState (answer);
    };

    removeChosen ("Club Night (2 tracks)", 0);
    // The cancelled question has to be closed before the status and the stored collections can
    // show that nothing was started.
    ASSERT_TRUE (dispatchUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_FALSE (rig.coordinator.getOperationStatus().active);
    EXPECT_EQ (SolvaranLibrary::listRemoteCollections (rig.database).collections.size(), 2u);

    removeChosen ("Club Night (2 tracks)", 1);
    const auto result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    const auto left = SolvaranLibrary::listRemoteCollections (rig.database).collections;
    ASSERT_EQ (left.size(), 1u);
    EXPECT_EQ (left[0].name, "Friend's Crate");

    // The one left is listed in the singular.
    rig.menus->performLibraryMenuItem (8);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    juce::StringArray titles;
    // Called for the titles alone, and the item it returns is ignored. The heading counts as an
    // entry, so two titles are expected for one collection.
    menuItem (*menu, {}, &titles);
    EXPECT_EQ (titles, texts ({ "Select a collection to remove", "Friend's Crate (1 track)" }));
    // The menu is modal as well, so it has to be dismissed before the later check that nothing is
    // open can mean anything.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (dispatchUntil ([&rig] { return rig.noDialog(); }));

    // A library that cannot be read is reported; no menu opens.
    execSql (rig.database, "pragma user_version = 99");
    // The schema version was just set to 99, which the library refuses to read. The refusal is
    // shown as a status message at once, without a menu.
    rig.menus->performLibraryMenuItem (8);
    EXPECT_TRUE (rig.messages.strings.getLast().startsWith ("Could not load shared collections: ")) << rig.messages.strings.getLast();
    EXPECT_TRUE (rig.noDialog());
}

// With no documents folder yet, the exports proposed there are saved there: the folder is made.
TEST (LibraryMenusOnDisplay, ExportsSavedWhereProposedMakeAMissingDocumentsFolder)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside LibraryMenusWindow.ChecksPassOnAPrivateDisplay";

    // The first half drives a real file dialog, so the test is skipped, with the reason given,
    // where one cannot be used.
    if (const auto problem = FrameworkFileDialog::problem(); problem.isNotEmpty())
        GTEST_SKIP() << problem;

    MenuRig rig;
    ASSERT_TRUE (rig.showRows (texts ({ "a.wav", "b.wav" })));
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Needed for more than the outcome. The folder is deleted recursively further down, and this
    // check makes sure that it did not exist before the test and holds nothing but the test's own
    // exports.
    ASSERT_FALSE (documents.exists()) << documents.getFullPathName();

    // The current view as a playlist: Save where the dialog opens.
    rig.menus->performLibraryMenuItem (4);
    // The file hook has not been replaced yet, so the real dialog opens. AnsweringDialogs is
    // created only after this half for that reason.
    auto* dialog = FrameworkFileDialog::waitForOpen();
    ASSERT_NE (dialog, nullptr);
    // No path is typed, so Save takes the place and name the dialog proposes, inside the folder
    // that does not exist yet.
    FrameworkFileDialog::answer (*dialog, {}, "Save");
    ASSERT_TRUE (rig.statusShows ("Exported 2 tracks to Solvaran DJ Library.m3u")) << rig.messages.joinIntoString (" / ");
    const auto playlist = documents.getChildFile ("Solvaran DJ Library.m3u");
    ASSERT_TRUE (playlist.existsAsFile());
    EXPECT_TRUE (playlist.loadFileAsString().contains (rig.music.getChildFile ("b.wav").getFullPathName()));

    // The metadata backup, into the documents folder gone again.
    ASSERT_TRUE (documents.deleteRecursively());
    AnsweringDialogs dialogs (*rig.menus);
    dialogs.answers = { documents.getChildFile ("Solvaran DJ Library.json") };
    rig.menus->performLibraryMenuItem (10);
    // The answer queued is the very file proposed, so this export also has to make the folder,
    // which was deleted just before.
    EXPECT_EQ (dialogs.opened.back().initialFile, documents.getChildFile ("Solvaran DJ Library.json"));
    const auto result = rig.finished();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    EXPECT_TRUE (documents.getChildFile ("Solvaran DJ Library.json").existsAsFile());
}

// Needs no window and belongs to a suite the child's filter does not select, so it runs in the
// ordinary process. The paths are only computed and compared, and the folder need not exist.
TEST (LibraryMenus, CollectionAndMetadataFilesGetTheirExtensions)
{
    const juce::File folder ("/home/dj/Documents");
    EXPECT_EQ (SolvaranLibraryMenus::collectionFileFor ("Warm Up", folder), folder.getChildFile ("Warm Up.sdjcollection"));
    // All three characters are dropped, which leaves no name, so the default one is used.
    EXPECT_EQ (SolvaranLibraryMenus::collectionFileFor ("???", folder), folder.getChildFile ("Solvaran DJ Collection.sdjcollection"));
    // The slash and the colon are removed and not replaced, so a/b:c becomes abc and cannot point
    // into a subfolder.
    EXPECT_EQ (SolvaranLibraryMenus::collectionFileFor ("a/b:c", folder), folder.getChildFile ("abc.sdjcollection"));
    EXPECT_EQ (SolvaranLibraryMenus::metadataFileFor (folder.getChildFile ("backup")), folder.getChildFile ("backup.json"));
    // An extension that is already there is kept, whatever it is. Only a name without one gets
    // .json.
    EXPECT_EQ (SolvaranLibraryMenus::metadataFileFor (folder.getChildFile ("backup.txt")), folder.getChildFile ("backup.txt"));
}
