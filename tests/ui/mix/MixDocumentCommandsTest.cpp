#include "ui/mix/MixPageTestFixtures.h"
#include "support/BlockedFolder.h"
#include "ui/mix/SolvaranTracklistEdits.h"
#include "ui/support/MixPanelTestPage.h"

using namespace solvaran::test;
using Type = SolvaranMixDocumentWorker::RequestType;

namespace
{
    /** Names the open prompt's text field and confirms it. */
    void enterName (MixPanelTestPage& page, const juce::String& name)
    {
        page.dialogs.answerPrompt (juce::StringArray { name });
    }

    juce::String idOf (const MixPanelTestPage& page, const juce::String& name)
    {
        for (const auto& entry : page.logic.getCatalogEntries())
            if (entry.name == name)
                return entry.id;

        return {};
    }
}

TEST (MixDocuments, CreateDuplicateRenameSwitchAndDeleteKeepTheStoreOnDisk)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& logic = page.logic;
    auto& documents = page.documents;
    ASSERT_EQ (page.mixNames(), juce::StringArray { "Untitled Mix" });
    const auto firstId = logic.getActiveMixId();
    EXPECT_EQ (documents.mixSelectorText(), "Untitled Mix");
    EXPECT_TRUE (documents.documentControlsEnabled());

    // New Mix: the default name is free, the prompt names the default settings preset.
    documents.newMix();
    ASSERT_TRUE (page.dialogs.prompt.has_value());
    EXPECT_EQ (page.dialogs.prompt->title, "New Mix");
    EXPECT_EQ (page.dialogs.prompt->message, "Start a blank tracklist with the Factory Settings preset.");
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "Untitled Mix 2");
    EXPECT_EQ (page.dialogs.prompt->confirm, "Create");
    enterName (page, "  Warmup ");

    // The page waits for the worker's answer and takes nothing else meanwhile.
    EXPECT_TRUE (logic.isDocumentOperationPending());
    EXPECT_FALSE (page.platform.pageEnabled);
    EXPECT_FALSE (documents.documentControlsEnabled());
    documents.newMix();
    EXPECT_FALSE (page.dialogs.prompt.has_value());
    ASSERT_TRUE (page.settle());
    EXPECT_TRUE (page.platform.pageEnabled);
    EXPECT_EQ (page.platform.lastMessage(), "Created \"Warmup\"");
    const auto warmupId = logic.getActiveMixId();
    EXPECT_NE (warmupId, firstId);
    EXPECT_TRUE (page.mixFile (warmupId).loadFileAsString().contains ("Warmup"));
    EXPECT_TRUE (page.mixFile (firstId).existsAsFile());

    // Duplicate: a copy under "<name> Copy", with a count typed but not yet entered.
    page.platform.tracksField = "7";
    documents.duplicateMix();
    ASSERT_TRUE (page.dialogs.prompt.has_value());
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "Warmup Copy");
    enterName (page, "Warmup Copy");
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.platform.lastMessage(), "Duplicated mix as \"Warmup Copy\"");
    const auto copyId = logic.getActiveMixId();
    EXPECT_EQ (logic.document().targetTrackCount, 7);
    EXPECT_TRUE (page.mixFile (copyId).existsAsFile());

    // Rename: the catalog file carries the new name; the view stays; Undo names the rename.
    const auto resetsBefore = page.platform.viewResets;
    documents.renameMix();
    ASSERT_TRUE (page.dialogs.prompt.has_value());
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "Warmup Copy");
    enterName (page, "Peak Time");
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.platform.lastMessage(), "Renamed mix to \"Peak Time\"");
    EXPECT_EQ (logic.getActiveMixId(), copyId);
    EXPECT_EQ (page.platform.viewResets, resetsBefore);
    EXPECT_EQ (logic.undoTooltip(), "Undo Rename Mix (Ctrl/Cmd+Z)");
    EXPECT_TRUE (folder.file ("mixes.json").loadFileAsString().contains ("Peak Time"));
    EXPECT_TRUE (page.mixFile (copyId).loadFileAsString().contains ("Peak Time"));

    // Switch: only to another saved Mix; the view is reset.
    documents.switchToMix (copyId);
    documents.switchToMix ("no-such-mix");
    EXPECT_FALSE (logic.isDocumentOperationPending());
    documents.switchToMix (firstId);
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.platform.lastMessage(), "Switched to \"Untitled Mix\"");
    EXPECT_EQ (logic.getActiveMixId(), firstId);
    EXPECT_GT (page.platform.viewResets, resetsBefore);

    // Delete: asked first; Cancel keeps everything, confirming removes the file and opens a neighbour.
    documents.confirmDeleteMix();
    ASSERT_TRUE (page.dialogs.question.has_value());
    EXPECT_EQ (page.dialogs.question->title, "Delete this mix?");
    EXPECT_EQ (page.dialogs.question->message, "This removes the saved Mix \"Untitled Mix\". Other saved Mixes, Library "
                                               "tracks, and saved Gems are not changed.");
    EXPECT_EQ (page.dialogs.question->ok, "Delete Mix");
    page.dialogs.answerQuestion (false);
    EXPECT_FALSE (logic.isDocumentOperationPending());
    documents.confirmDeleteMix();
    page.dialogs.answerQuestion (true);
    ASSERT_TRUE (page.settle());
    EXPECT_TRUE (page.platform.lastMessage().startsWith ("Deleted the mix and opened \""));
    EXPECT_FALSE (page.mixFile (firstId).existsAsFile());
    EXPECT_EQ (page.mixNames().size(), 2);
    EXPECT_FALSE (page.mixNames().contains ("Untitled Mix"));
}

TEST (MixDocuments, DeletingTheLastMixOpensABlankOneWithTheDefaultPreset)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    const auto onlyId = page.logic.getActiveMixId();

    page.documents.confirmDeleteMix();
    ASSERT_TRUE (page.dialogs.question.has_value());
    EXPECT_TRUE (page.dialogs.question->message.endsWith (" A new blank Mix with the Factory Settings preset will take its place."));
    page.dialogs.answerQuestion (true);
    ASSERT_TRUE (page.settle());

    EXPECT_EQ (page.mixNames().size(), 1);
    EXPECT_NE (page.logic.getActiveMixId(), onlyId);
    EXPECT_EQ (page.platform.lastMessage(), "Deleted the mix and opened \"" + page.logic.document().name + "\"");
    EXPECT_FALSE (page.mixFile (onlyId).existsAsFile());
    EXPECT_TRUE (page.mixFile (page.logic.getActiveMixId()).existsAsFile());
}

TEST (MixDocuments, NamePromptsRefuseBlankAndClashingNamesWithoutPosting)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& documents = page.documents;

    documents.newMix();
    enterName (page, "untitled mix 2");
    ASSERT_TRUE (page.settle());
    documents.newMix();
    enterName (page, "Set 1");
    ASSERT_TRUE (page.settle());
    ASSERT_EQ (page.mixNames().size(), 3);

    // Default names skip every name taken, ignoring case.
    EXPECT_EQ (documents.uniqueMixName ("Untitled Mix"), "Untitled Mix 3");
    EXPECT_EQ (documents.uniqueMixName ("  "), "Untitled Mix 3");

    const struct
    {
        const char* what;
        std::function<void()> command;
        std::optional<juce::StringArray> answer;
        const char* message;
    } cases[] = {
        { "blank new name", [&] { documents.newMix(); }, juce::StringArray { "   " }, "A mix requires a name" },
        { "cancelled new", [&] { documents.newMix(); }, std::nullopt, "" },
        { "clashing new name, trimmed", [&] { documents.newMix(); }, juce::StringArray { "  UNTITLED MIX  " },
          "Another mix is already named \"UNTITLED MIX\"" },
        { "duplicate under the active Mix's own name", [&] { documents.duplicateMix(); }, juce::StringArray { "set 1" },
          "Another mix is already named \"set 1\"" },
        { "rename onto another Mix", [&] { documents.renameMix(); }, juce::StringArray { "Untitled Mix" },
          "Another mix is already named \"Untitled Mix\"" },
        { "rename unchanged", [&] { documents.renameMix(); }, juce::StringArray { " Set 1 " }, "" },
        { "blank rename", [&] { documents.renameMix(); }, juce::StringArray { "" }, "A mix requires a name" },
    };

    for (const auto& c : cases)
    {
        page.platform.messages.clear();
        c.command();
        ASSERT_TRUE (page.dialogs.prompt.has_value()) << c.what;
        page.dialogs.answerPrompt (c.answer);
        EXPECT_FALSE (page.logic.isDocumentOperationPending()) << c.what;
        EXPECT_EQ (page.platform.lastMessage(), c.message) << c.what;
        EXPECT_EQ (page.mixNames().size(), 3) << c.what;
    }

    // A change of letter case alone is a rename: the Mix's own entry is left out of the check.
    documents.renameMix();
    enterName (page, "set 1");
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.platform.lastMessage(), "Renamed mix to \"set 1\"");
    EXPECT_TRUE (page.mixNames().contains ("set 1"));
}

TEST (MixDocuments, BrowserAndMenuOfferWhatTheSelectionAllows)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& documents = page.documents;
    documents.newMix();
    enterName (page, "B Side");
    ASSERT_TRUE (page.settle());
    const auto activeId = page.logic.getActiveMixId();
    const auto otherId = idOf (page, "Untitled Mix");

    documents.showMixBrowser();
    ASSERT_TRUE (page.dialogs.browser.has_value());
    const auto& browser = *page.dialogs.browser;
    EXPECT_EQ (browser.title, "Mixes");
    EXPECT_EQ (browser.openButton, "Open Mix");
    EXPECT_EQ (browser.selectedId, activeId);
    ASSERT_EQ (browser.items.size(), 2u);

    for (const auto& item : browser.items)
    {
        EXPECT_EQ (item.highlighted, item.id == activeId) << item.title;
        EXPECT_EQ (item.badge, item.id == activeId ? "Active document" : "Auto-saved document") << item.title;
    }

    // Actions on the active Mix need it selected; New and Import always work.
    const auto enabledIds = [&] (const juce::String& selected)
    {
        juce::StringArray ids;

        for (const auto& action : browser.actions (selected))
            if (action.enabled)
                ids.add (action.id);

        return ids.joinIntoString (",");
    };
    EXPECT_EQ (enabledIds (activeId), "new,duplicate,rename,delete,import,export");
    EXPECT_EQ (enabledIds (otherId), "new,import");
    EXPECT_EQ (enabledIds ({}), "new,import");

    // Choosing another Mix in the browser switches to it.
    browser.choose (otherId);
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.logic.getActiveMixId(), otherId);

    // The menu: playlist import needs the library, playlist export a track.
    page.library.canAdd = false;
    documents.showMixMenu();
    ASSERT_EQ (page.dialogs.menu.size(), 8u);
    EXPECT_FALSE (page.dialogs.menu[6].enabled);
    EXPECT_FALSE (page.dialogs.menu[7].enabled);
    EXPECT_TRUE (page.dialogs.menu[4].separatorBefore);
    EXPECT_TRUE (page.dialogs.menu[6].separatorBefore);
    page.dialogs.menuChosen (3);
    ASSERT_TRUE (page.dialogs.prompt.has_value());
    EXPECT_EQ (page.dialogs.prompt->title, "Rename Mix");
}

TEST (MixDocuments, ExportAndImportMixFilesAndRefuseADamagedOne)
{
    TempFolder folder, outside;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& documents = page.documents;
    page.documents.renameMix();
    enterName (page, "Night: Set?");
    ASSERT_TRUE (page.settle());

    // Export offers a legal name in the documents folder and adds the extension when none was typed.
    documents.chooseMixExport();
    ASSERT_TRUE (page.dialogs.file.has_value());
    EXPECT_TRUE (page.dialogs.file->save);
    EXPECT_EQ (page.dialogs.file->title, "Export a Solvaran DJ mix");
    EXPECT_EQ (page.dialogs.file->initial,
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Night Set.sdjmix"));
    page.dialogs.pickFile (outside.file ("night"));
    ASSERT_TRUE (page.settle());
    const auto exported = outside.file ("night.sdjmix");
    ASSERT_TRUE (exported.existsAsFile());
    EXPECT_EQ (page.platform.lastMessage(), "Exported \"Night: Set?\" to night.sdjmix");

    // Importing it makes a new Mix under a free name.
    documents.chooseMixImport();
    ASSERT_TRUE (page.dialogs.file.has_value());
    EXPECT_FALSE (page.dialogs.file->save);
    EXPECT_EQ (page.dialogs.file->patterns, "*.sdjmix;*.json");
    page.dialogs.pickFile (exported);
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.logic.document().name, "Night: Set? 2");
    EXPECT_EQ (page.platform.lastMessage(), "Imported \"Night: Set? 2\"");
    EXPECT_EQ (page.mixNames().size(), 2);

    // A file's name of 3000 characters over two lines arrives as one line of the longest kept
    // name, in the page, the status line and the catalog on disk alike.
    const auto longName = juce::String::repeatedString ("Long", 375) + "\n" + juce::String::repeatedString ("Name", 375);
    const auto named = outside.file ("long.sdjmix");
    ASSERT_TRUE (exported.loadFileAsString().contains ("\"name\": \"Night: Set?\""));
    ASSERT_TRUE (named.replaceWithText (exported.loadFileAsString().replace ("\"name\": \"Night: Set?\"",
                                                                             "\"name\": " + juce::JSON::toString (longName))));
    documents.chooseMixImport();
    page.dialogs.pickFile (named);
    ASSERT_TRUE (page.settle());
    const auto shown = juce::String::repeatedString ("Long", 30);
    ASSERT_EQ (shown.length(), SolvaranMixDocument::maximumNameLength);
    EXPECT_EQ (page.logic.document().name, shown);
    EXPECT_EQ (page.platform.lastMessage(), "Imported \"" + shown + "\"");
    EXPECT_TRUE (page.mixNames().contains (shown));
    EXPECT_TRUE (folder.file ("mixes.json").loadFileAsString().contains ("\"name\": \"" + shown + "\"}"));

    // A damaged file is refused with the store's message; nothing on disk changes.
    const auto damaged = outside.file ("damaged.sdjmix");
    ASSERT_TRUE (damaged.replaceWithText ("{\"format\": \"zov-solvaran-dj-mix\", \"version\": 1, \"tracks\": [oops"));
    const auto before = folderState (folder.path());
    const auto damagedHash = sha256Of (damaged);
    const auto activeBefore = page.logic.getActiveMixId();
    page.platform.messages.clear();

    documents.chooseMixImport();
    page.dialogs.pickFile (damaged);
    ASSERT_TRUE (page.settle());
    ASSERT_EQ (page.platform.messages.size(), 1);
    EXPECT_NE (page.platform.lastMessage(), "");
    EXPECT_FALSE (page.platform.lastMessage().startsWith ("Imported"));
    EXPECT_EQ (page.mixNames().size(), 3);
    EXPECT_EQ (page.logic.getActiveMixId(), activeBefore);
    EXPECT_EQ (folderState (folder.path()), before);
    EXPECT_EQ (sha256Of (damaged), damagedHash);
}

TEST (MixDocuments, PlaylistsBecomeMixesAndTracklistsBecomePlaylists)
{
    TempFolder folder, music;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& documents = page.documents;

    const auto first = music.file ("first.wav"), second = music.file ("second.wav");
    ASSERT_TRUE (first.replaceWithText ("RIFF") && second.replaceWithText ("RIFF"));
    const auto playlist = music.file ("Sunday.m3u");
    ASSERT_TRUE (playlist.replaceWithText (first.getFullPathName() + "\n" + music.file ("gone.wav").getFullPathName() + "\n"
                                           + second.getFullPathName() + "\n"));

    // Skipped entries are confirmed first; the new Mix holds the files that remain.
    documents.choosePlaylistImport();
    ASSERT_TRUE (page.dialogs.file.has_value());
    EXPECT_EQ (page.dialogs.file->title, "Import a playlist as a new Mix");
    page.dialogs.pickFile (playlist);
    ASSERT_TRUE (page.dialogs.question.has_value());
    EXPECT_EQ (page.dialogs.question->title, "Import available playlist tracks?");
    EXPECT_EQ (page.dialogs.question->ok, "Import Available");
    page.dialogs.answerQuestion (true);
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.library.imported, (juce::StringArray { first.getFullPathName(), second.getFullPathName() }));
    EXPECT_EQ (page.logic.document().name, "Sunday");
    ASSERT_EQ (page.logic.document().slots.size(), 2u);
    EXPECT_EQ (page.platform.lastMessage(), "Imported \"Sunday\"");

    // The tracklist as a playlist, written without the worker.
    documents.choosePlaylistExport();
    ASSERT_TRUE (page.dialogs.file.has_value());
    EXPECT_EQ (page.dialogs.file->initial.getFileName(), "Sunday.m3u");
    page.dialogs.pickFile (music.file ("order"));
    EXPECT_EQ (page.platform.lastMessage(), "Exported 2 tracks to order.m3u");
    EXPECT_TRUE (music.file ("order.m3u").loadFileAsString().contains (second.getFullPathName()));

    // Saved where the dialog proposes it, in a documents folder that does not exist yet (this
    // program's home is a temporary folder).
    const auto documentsFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    ASSERT_TRUE (documentsFolder.isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_ROOT", "/nowhere"))));
    ASSERT_TRUE (documentsFolder.deleteRecursively());
    documents.choosePlaylistExport();
    ASSERT_TRUE (page.dialogs.file.has_value());
    const auto proposed = page.dialogs.file->initial;
    EXPECT_EQ (proposed, documentsFolder.getChildFile ("Sunday.m3u"));
    page.dialogs.pickFile (proposed);
    EXPECT_EQ (page.platform.lastMessage(), "Exported 2 tracks to Sunday.m3u");
    EXPECT_TRUE (proposed.loadFileAsString().contains (second.getFullPathName()));

    // An unreadable playlist: the error on the status line and in a warning; no Mix is made.
    const auto empty = music.file ("empty.m3u");
    ASSERT_TRUE (empty.replaceWithText ("#EXTM3U\n"));
    const auto mixes = page.mixNames().size();
    documents.choosePlaylistImport();
    page.dialogs.pickFile (empty);
    EXPECT_EQ (page.dialogs.told.size(), 1);
    EXPECT_TRUE (page.dialogs.told[0].startsWith ("Playlist import: "));
    EXPECT_FALSE (page.logic.isDocumentOperationPending());
    EXPECT_EQ (page.mixNames().size(), mixes);

    // The library refuses the playlist's files (its database cannot take them) and says why: no
    // Mix is asked for, and nothing the page says covers the library's reason.
    const auto whole = music.file ("Whole.m3u");
    ASSERT_TRUE (whole.replaceWithText (first.getFullPathName() + "\n" + second.getFullPathName() + "\n"));
    const juce::String refusal = "Could not check existing playlist tracks: the library belongs to another program";
    page.library.accept = false;
    page.library.onRefused = [&page, refusal] { page.platform.showStatusMessage (refusal); };
    page.library.imported.clear();
    const auto names = page.mixNames();
    const auto active = page.logic.getActiveMixId();

    documents.choosePlaylistImport();
    page.dialogs.pickFile (whole);
    EXPECT_EQ (page.library.imported, (juce::StringArray { first.getFullPathName(), second.getFullPathName() }));
    EXPECT_FALSE (page.logic.isDocumentOperationPending());
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.mixNames().joinIntoString ("|"), names.joinIntoString ("|"));
    EXPECT_EQ (page.logic.getActiveMixId(), active);
    EXPECT_EQ (page.logic.document().name, "Sunday");
    EXPECT_EQ (page.platform.lastMessage(), refusal);
    EXPECT_TRUE (page.platform.pageEnabled);
}

TEST (MixDocuments, OnlyTheAwaitedAnswerIsTakenIn)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    const auto firstId = page.logic.getActiveMixId();
    page.documents.newMix();
    enterName (page, "Second");
    ASSERT_TRUE (page.settle());

    // An answer nobody waits for (here a switch posted behind the page's back) changes nothing;
    // the page stays disabled until the awaited answer arrives.
    page.logic.getDocumentWorker().postSwitch (page.logic.getActiveMixId(), firstId, page.logic.history());
    page.documents.newMix();
    enterName (page, "Third");
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.logic.document().name, "Third");
    EXPECT_EQ (page.platform.lastMessage(), "Created \"Third\"");
    EXPECT_FALSE (page.platform.messages.joinIntoString ("|").contains ("Switched"));
    EXPECT_TRUE (page.platform.pageEnabled);
}

TEST (MixDocuments, OpeningAMixDropsTheGroupsTheLibraryNoLongerHas)
{
    const auto group = [] (const char* id)
    {
        SolvaranLibrary::Group g;
        g.id = id;
        g.name = id;
        return g;
    };

    TempFolder folder;
    juce::String firstId;

    {
        MixPanelTestPage page (folder.path());
        ASSERT_TRUE (page.loaded);
        auto& logic = page.logic;
        firstId = logic.getActiveMixId();
        logic.setLibraryGroups ({ group ("g-house"), group ("g-techno") });
        logic.document().settings.groupIds = { "g-house", "g-techno", "__ungrouped__" };
        logic.commitRevision ("Change Mix Groups");
        const auto revisions = logic.history().revisions.size();

        page.documents.newMix();
        enterName (page, "Second");
        ASSERT_TRUE (page.settle());

        // Techno is deleted while the other Mix is open; switching back drops it from the filter,
        // in the opened revision and on disk, without an undo step.
        logic.setLibraryGroups ({ group ("g-house") });
        page.documents.switchToMix (firstId);
        ASSERT_TRUE (page.settle());
        const juce::StringArray kept { "g-house", "__ungrouped__" };
        EXPECT_EQ (logic.document().settings.groupIds, kept);
        EXPECT_EQ (logic.history().revisions.size(), revisions);
        EXPECT_EQ (logic.history().revisions.back().document.settings.groupIds, kept);
        EXPECT_EQ (logic.undoTooltip(), "Undo Change Mix Groups (Ctrl/Cmd+Z)");
        // The save is written by the worker's thread.
        EXPECT_TRUE (mixpage::pollUntil (logic, [&] { return ! page.mixFile (firstId).loadFileAsString().contains ("g-techno"); }));
        EXPECT_TRUE (page.mixFile (firstId).loadFileAsString().contains ("g-house"));
    }

    // A page that has no group list yet keeps every id of the Mix it opens.
    MixPanelTestPage reopened (folder.path());
    ASSERT_TRUE (reopened.loaded);
    reopened.logic.document().settings.groupIds.add ("g-later");
    reopened.logic.commitRevision ("Change Mix Groups");
    reopened.documents.newMix();
    enterName (reopened, "Third");
    ASSERT_TRUE (reopened.settle());
    reopened.documents.switchToMix (firstId);
    ASSERT_TRUE (reopened.settle());
    EXPECT_TRUE (reopened.logic.document().settings.groupIds.contains ("g-later"));
}

TEST (MixDocuments, ResponseMessagesNameTheMixAndJoinWarnings)
{
    const struct
    {
        Type type;
        const char* error;
        const char* warning;
        const char* expected;
    } cases[] = {
        { Type::none, "", "", "" },
        { Type::switchMix, "", "", "Switched to \"Set\"" },
        { Type::create, "", "", "Created \"Set\"" },
        { Type::duplicate, "", "", "Duplicated mix as \"Set\"" },
        { Type::rename, "", "", "Renamed mix to \"Set\"" },
        { Type::deleteMix, "", "", "Deleted the mix and opened \"Set\"" },
        { Type::import, "", "a\r\nb", "Imported \"Set\" | a; b" },
        { Type::exportMix, "", "", "Exported \"Set\" to set.sdjmix" },
        { Type::switchMix, "The selected mix no longer exists", "", "The selected mix no longer exists" },
        { Type::none, "", "one\ntwo", "one; two" },
    };

    for (const auto& c : cases)
    {
        SolvaranMixDocumentWorker::Response response;
        response.type = c.type;
        response.error = c.error;
        response.warning = c.warning;
        response.file = juce::File ("/tmp/out/set.sdjmix");
        EXPECT_EQ (SolvaranMixPageLogic::documentResponseMessage (response, "Set"), c.expected) << (int) c.type;
    }
}

TEST (MixDocuments, WithoutAWorkerNothingIsAwaited)
{
    StatusPlatform platform;
    SolvaranMixSession session (SolvaranMixSession::hostProjectMode);
    SolvaranMixPageLogic logic (platform, session, true);
    logic.initialise ({});
    ScriptedDialogs dialogs;
    SolvaranPresetManager presets (logic, dialogs);
    FakeLibrary library;
    SolvaranMixDocumentCommands documents (logic, dialogs, presets, library);

    // The plug-in keeps its Mix in the host project: no catalog, no document controls.
    EXPECT_EQ (documents.mixSelectorText(), "No saved mixes");
    EXPECT_FALSE (documents.documentControlsEnabled());
    documents.confirmDeleteMix();
    EXPECT_FALSE (dialogs.question.has_value());

    logic.awaitDocumentResponse (logic.getDocumentWorker().postSwitch ({}, "x", {}));
    EXPECT_FALSE (logic.isDocumentOperationPending());
    EXPECT_TRUE (platform.pageEnabled);
    EXPECT_EQ (platform.lastMessage(), "The Mix document worker is not available");
}

// The Library's Add and the Gems page reach the Mix page while it is disabled for a document
// request: nothing could record their edit and the answer would replace the document, so they
// are refused with a reason; once the Mix is open the same edit is recorded and saved.
TEST (MixDocuments, EditsFromOtherPagesWaitUntilTheMixHasOpened)
{
    struct Platform : SolvaranTracklistEdits::Platform
    {
        explicit Platform (StatusPlatform& s) : status (s) {}
        std::vector<int> selectedRows() override                          { return {}; }
        void selectRowsAlone (const std::vector<int>&) override           {}
        void showStatusMessage (const juce::String& text) override        { status.showStatusMessage (text); }
        void showWarning (const juce::String&, const juce::String&) override {}
        void stopChordPreview() override                                  {}
        void exclusionsChanged() override                                 {}
        bool isTrackPlayingAtRate (const juce::String&, double) override  { return false; }
        void playMixTrack (const SolvaranLibrary::Track&, int, double) override {}
        StatusPlatform& status;
    };

    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    const auto library = mixpage::plannerLibrary (8);
    page.logic.applyLibraryListing (library, {}, {});
    ASSERT_TRUE (page.logic.isLibraryListingReady());
    Platform platform (page.platform);
    SolvaranTracklistEdits edits (page.logic, platform);
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = library[0].referenceKey();
    gem.destinationPath = library[1].referenceKey();

    page.documents.newMix();
    enterName (page, "Second");
    ASSERT_TRUE (page.logic.isDocumentOperationPending());
    EXPECT_FALSE (edits.addLibraryTrack (library[0].referenceKey(), SolvaranTracklistEdits::AddMode::add));
    EXPECT_EQ (page.platform.lastMessage(), "Wait until the Mix has opened");
    EXPECT_FALSE (edits.placeSavedGem (gem, 0, false, "Appended saved Gem pair"));
    EXPECT_EQ (page.platform.lastMessage(), "Wait until the Mix has opened");

    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.logic.document().name, "Second");
    EXPECT_TRUE (page.logic.document().slots.empty());

    ASSERT_TRUE (edits.addLibraryTrack (library[0].referenceKey(), SolvaranTracklistEdits::AddMode::add));
    EXPECT_EQ (page.platform.lastMessage(), "Added a locked track to the tracklist");
    const auto file = page.mixFile (page.logic.getActiveMixId());
    EXPECT_TRUE (mixpage::pollUntil (page.logic, [&] { return SolvaranMixDocument::loadFile (file).document.slots.size() == 1; }));
}

// A data folder whose catalog lists only Mixes this release refuses (a newer release's, damaged
// ones): the page opens a new Mix beside them that takes edits and saves them, New Mix works,
// and not one byte of the refused Mixes' files changes.
TEST (MixDocuments, ANewMixTakesTheEditsWhenNoSavedMixCanBeOpened)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& store, const juce::String& id)> refuse;
    };

    const auto makeNewer = [] (const juce::File& file)
    {
        const auto text = file.loadFileAsString();
        ASSERT_TRUE (text.contains ("\"version\": 1")) << file.getFullPathName();
        ASSERT_TRUE (file.replaceWithText (text.replace ("\"version\": 1", "\"version\": 2")));
    };

    const auto historyOf = [] (const juce::File& store, const juce::String& id)
    { return store.getChildFile ("mix-history").getChildFile (id); };

    const Case cases[] = {
        { "Mix documents of a newer version",
          [&] (const juce::File& store, const juce::String& id)
          { makeNewer (store.getChildFile ("mixes").getChildFile (id + ".sdjmix")); } },
        { "history manifests of a newer version",
          [&] (const juce::File& store, const juce::String& id)
          { makeNewer (historyOf (store, id).getChildFile ("history.json")); } },
        { "an undo revision of a newer version in each history",
          [&] (const juce::File& store, const juce::String& id)
          {
              const auto revisions = historyOf (store, id).findChildFiles (juce::File::findFiles, false, "*.sdjmix");
              ASSERT_FALSE (revisions.isEmpty());
              makeNewer (revisions[0]);
          } },
        { "damaged documents and histories",
          [&] (const juce::File& store, const juce::String& id)
          {
              ASSERT_TRUE (store.getChildFile ("mixes").getChildFile (id + ".sdjmix").replaceWithText ("nope"));
              ASSERT_TRUE (historyOf (store, id).getChildFile ("history.json").replaceWithText ("nope"));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        juce::StringArray refusedIds;

        {
            MixPanelTestPage first (folder.path());
            ASSERT_TRUE (first.loaded);
            first.documents.newMix();
            enterName (first, "Second");
            ASSERT_TRUE (first.settle());
            first.platform.tracksField = "12";
            first.logic.setTargetTrackCount();
            ASSERT_TRUE (first.settle());

            for (const auto& entry : first.logic.getCatalogEntries())
                refusedIds.add (entry.id);
        }

        ASSERT_EQ (refusedIds.size(), 2);

        for (const auto& id : refusedIds)
            c.refuse (folder.path(), id);

        // The catalog may be rewritten (it lists the new Mix); nothing else that was there may change.
        juce::StringArray before;
        for (const auto& line : folderState (folder.path()))
            if (! line.startsWith ("mixes.json "))
                before.add (line);

        juce::String newId;

        {
            MixPanelTestPage page (folder.path());
            ASSERT_TRUE (page.loaded);
            auto& logic = page.logic;
            newId = logic.getActiveMixId();
            ASSERT_TRUE (newId.isNotEmpty()) << page.platform.messages.joinIntoString ("\n");
            EXPECT_FALSE (refusedIds.contains (newId));
            EXPECT_EQ (idOf (page, logic.document().name), newId) << page.mixNames().joinIntoString (", ");
            EXPECT_TRUE (logic.document().slots.empty());
            EXPECT_EQ (logic.editRefusal(), "");

            // An edit is recorded as an undo step of the new Mix.
            page.platform.tracksField = "33";
            logic.setTargetTrackCount();
            EXPECT_EQ (logic.document().targetTrackCount, 33);
            EXPECT_EQ (logic.history().revisions.size(), 2u);
            EXPECT_EQ (logic.undoTooltip(), "Undo Change Target Track Count (Ctrl/Cmd+Z)");

            // New Mix keeps working and first saves the edited one.
            page.documents.newMix();
            enterName (page, "Third");
            ASSERT_TRUE (page.settle());
            EXPECT_EQ (page.platform.lastMessage(), "Created \"Third\"");
            EXPECT_NE (logic.getActiveMixId(), newId);
            EXPECT_TRUE (idOf (page, "Third").isNotEmpty());
        }

        // The page is gone and its saves are written.
        const auto saved = SolvaranMixDocument::loadFile (folder.file ("mixes").getChildFile (newId + ".sdjmix"));
        ASSERT_EQ (saved.error, "");
        EXPECT_EQ (saved.document.targetTrackCount, 33);

        const auto after = folderState (folder.path());
        for (const auto& line : before)
            EXPECT_TRUE (after.contains (line)) << "changed or gone: " << line;

        // Nothing was kept aside or added beside the refused Mixes.
        for (const auto& line : after)
        {
            for (const auto& id : refusedIds)
            {
                if (line.contains (id))
                    EXPECT_TRUE (before.contains (line)) << "new beside a refused Mix: " << line;
            }
        }
    }
}

// A stored Mix whose store stops taking its saves: the page says so until a save succeeds, tries
// again by itself, keeps the edits when a request fails meanwhile, and saves once more when it
// goes, so that edits made while the store was blocked are stored once it is free.
TEST (MixDocuments, EditsTheStoreCouldNotTakeAreSavedAgainUntilItTakesThem)
{
    struct Case
    {
        const char* blocked;        // the store's folder a file stands in for
        const char* standing;       // how the standing text begins
    };

    const Case cases[] = {
        { "mix-history", "Changes to this Mix are not saved: Could not create the Mix undo history folder: " },
        { "mixes",       SolvaranMixRepository::projectionNotUpdatedMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blocked);
        TempFolder folder;
        juce::String id, name;

        const auto stored = [&]
        {
            const auto loaded = SolvaranMixDocument::loadFile (folder.file ("mixes").getChildFile (id + ".sdjmix"));
            SolvaranMixHistory history;
            juce::String error;
            const auto read = SolvaranMixRepository::readHistory (folder.file ("mix-history").getChildFile (id), history, error);
            return loaded.error.isEmpty() && read && history.currentDocument() == loaded.document ? loaded.document.targetTrackCount : -1;
        };

        {
            MixPanelTestPage page (folder.path());
            ASSERT_TRUE (page.loaded);
            auto& logic = page.logic;
            id = logic.getActiveMixId();
            ASSERT_EQ (stored(), 10);

            {
                BlockedFolder blocked (folder.file (c.blocked));
                ASSERT_TRUE (blocked.isBlocking());
                page.platform.tracksField = "12";
                logic.setTargetTrackCount();
                ASSERT_TRUE (mixpage::pollUntil (logic, [&] { return page.platform.standing.isNotEmpty(); }));
                EXPECT_TRUE (page.platform.standing.startsWith (c.standing)) << page.platform.standing;
                EXPECT_TRUE (page.platform.standing.contains (folder.file (c.blocked).getFullPathName())) << page.platform.standing;
                EXPECT_TRUE (page.platform.standing.endsWith (page.platform.lastMessage())) << "the failure is also told at once";
            }

            // Freed, the store takes the edit without a further change, and the line lets go.
            ASSERT_TRUE (mixpage::pollUntil (logic, [&] { return page.platform.standing.isEmpty() && stored() == 12; }))
                << page.platform.standing;

            BlockedFolder blocked (folder.file (c.blocked));
            page.platform.tracksField = "13";
            logic.setTargetTrackCount();
            ASSERT_TRUE (mixpage::pollUntil (logic, [&] { return page.platform.standing.isNotEmpty(); }));

            // A request that fails meanwhile does not take the unsaved edit back.
            page.documents.renameMix();
            enterName (page, "Renamed While Blocked");
            ASSERT_TRUE (page.settle());
            EXPECT_EQ (logic.document().targetTrackCount, 13);
            EXPECT_TRUE (page.platform.standing.isNotEmpty());
            name = logic.document().name;

            // Freed and closed at once: the page's last save stores it.
            blocked.free();
        }

        EXPECT_EQ (stored(), 13);
        EXPECT_EQ (SolvaranMixDocument::loadFile (folder.file ("mixes").getChildFile (id + ".sdjmix")).document.name, name);
    }
}
