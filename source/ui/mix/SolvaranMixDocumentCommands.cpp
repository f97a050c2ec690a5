/*
 * Turns clicks in the Mix selector, browser and menu into document requests. A command usually
 * asks through a dialog first, and its callback tests logic.isBusy() again because the page may
 * have become busy while the dialog was open. It then stores the target track count, reads the id,
 * document or history, posts to the document worker and hands the returned number to
 * logic.awaitDocumentResponse(). New, Duplicate and Rename share that ending in postUnderName(),
 * which also checks the name. Playlist import goes through the library before it posts, while
 * playlist export writes its file directly and awaits no answer.
 */
#include "ui/mix/SolvaranMixDocumentCommands.h"

#include "library/exchange/SolvaranM3uExport.h"
#include "library/exchange/SolvaranPlaylistImport.h"
#include "mix/documents/SolvaranMixRepository.h"
#include "ui/mix/SolvaranMixFileNames.h"

namespace
{
    using Icon = SolvaranMixPanelDialogs::Icon;
    using Slot = SolvaranMixPanelDialogs::FileSlot;

    // Ids start at 1, so a result of 0 matches no command and reaches the default case in
    // showMixMenu(). Each id needs both a row in mixMenuItems() and a case there.
    enum MenuId { menuNew = 1, menuDuplicate, menuRename, menuDelete, menuImport, menuExport, menuImportPlaylist, menuExportPlaylist };
}

SolvaranMixDocumentCommands::SolvaranMixDocumentCommands (SolvaranMixPageLogic& logicToUse, Dialogs& dialogsToUse,
                                                          SolvaranPresetManager& presetsToUse, Library& libraryToUse)
    : logic (logicToUse),
      dialogs (dialogsToUse),
      presets (presetsToUse),
      library (libraryToUse)
{
}

//==============================================================================
juce::String SolvaranMixDocumentCommands::mixSelectorText() const
{
    // Tested before the active id, so an id that is still empty during loading reads as loading
    // and not as "No saved mixes".
    if (! logic.isMixDocumentLoaded())
        return "Loading mixes...";

    return logic.getActiveMixId().isEmpty() ? juce::String ("No saved mixes") : logic.document().name;
}

juce::String SolvaranMixDocumentCommands::mixSelectorTooltip() const
{
    if (! logic.isMixDocumentLoaded() || logic.getActiveMixId().isEmpty())
        return "Browse auto-saved Mix documents";

    return "Active Mix: " + logic.document().name + "\nBrowse and manage saved Mixes";
}

bool SolvaranMixDocumentCommands::documentControlsEnabled() const
{
    // All three must hold: the document is loaded, no request is pending and the catalog has at
    // least one entry.
    return logic.isMixDocumentLoaded() && ! logic.isBusy() && ! logic.getCatalogEntries().empty();
}

// Supplies only the default text of the name prompt. The user can edit it, so postUnderName()
// still checks the final name with nameClash().
juce::String SolvaranMixDocumentCommands::uniqueMixName (const juce::String& base) const
{
    std::vector<SolvaranMixRepository::CatalogEntry> entries;

    for (const auto& entry : logic.getCatalogEntries())
        entries.push_back ({ entry.id, entry.name });

    return SolvaranMixRepository::uniqueName (entries, base, {});
}

juce::String SolvaranMixDocumentCommands::nameClash (const juce::String& name, const juce::String& exceptId) const
{
    // Both names are trimmed and compared without case, so " sunset " clashes with "Sunset". The
    // entry with `exceptId` is passed over, which lets a Mix keep its own name; New and Duplicate
    // pass an empty id because they have no entry of their own yet.
    for (const auto& entry : logic.getCatalogEntries())
        if (entry.id != exceptId && entry.name.trim().equalsIgnoreCase (name.trim()))
            return "Another mix is already named \"" + name.trim() + "\"";

    return {};
}

void SolvaranMixDocumentCommands::promptForMixName (const juce::String& title, const juce::String& message,
                                                    const juce::String& defaultName, const juce::String& confirmText,
                                                    std::function<void (const juce::String&)> named)
{
    // The single field's text arrives as texts[0] and goes through oneLineName() before `named`
    // sees it, so the clash check and the saved document use the same cleaned name. `named` is
    // captured by value because its parameter ends with this call.
    dialogs.promptForName (title, message, { { "name", "Name:", defaultName } }, confirmText, "A mix requires a name",
                           [this] (const juce::String& text) { logic.showStatus (text); },
                           [named] (const juce::StringArray& texts) { named (SolvaranMixDocument::oneLineName (texts[0])); });
}

// Takes the request as a callback, not as a finished number, so that nothing is posted when the
// name is refused and the document and history are read only after the target count has been
// stored.
void SolvaranMixDocumentCommands::postUnderName (const juce::String& name, const juce::String& exceptId,
                                                 const std::function<juce::int64()>& post)
{
    if (logic.isBusy())
        return;

    if (const auto clash = nameClash (name, exceptId); clash.isNotEmpty())
    {
        logic.showStatus (clash);
        return;
    }

    // Must come before post(): the callbacks copy the document or history, and a count stored
    // later would be absent from those copies.
    logic.setTargetTrackCount();
    logic.awaitDocumentResponse (post());
}

//==============================================================================
std::vector<SolvaranMixPanelDialogs::BrowserItem> SolvaranMixDocumentCommands::mixBrowserItems() const
{
    std::vector<Dialogs::BrowserItem> items;

    for (const auto& entry : logic.getCatalogEntries())
    {
        const auto active = entry.id == logic.getActiveMixId();
        items.push_back ({ entry.id, entry.name, "Mixes", active ? "Active document" : "Auto-saved document",
                           "Owns its tracklist, planning settings, exclusions, and transition-profile snapshot.", active });
    }

    return items;
}

std::vector<SolvaranMixPanelDialogs::BrowserAction> SolvaranMixDocumentCommands::mixBrowserActions (const juce::String& itemId) const
{
    // The empty test matters when no Mix is active: an empty row id would otherwise equal the
    // empty active id and count as the active Mix.
    const auto active = itemId.isNotEmpty() && itemId == logic.getActiveMixId();

    // Duplicate, Rename, Delete and Export follow `active` because their commands work on the
    // active Mix whatever row is selected. New and Import need no row and stay available.
    return {
        { "new", "New Mix...", true, false, false, {} },
        { "duplicate", "Duplicate Current Mix...", active, true, false, {} },
        { "rename", "Rename Current Mix...", active, true, false, {} },
        { "delete", "Delete Current Mix...", active, true, false, {} },
        { "import", "Import Mix...", true, false, true, {} },
        { "export", "Export Current Mix...", active, true, false, {} },
    };
}

void SolvaranMixDocumentCommands::showMixBrowser()
{
    if (logic.isBusy())
        return;

    Dialogs::Browser browser;
    browser.title = "Mixes";
    browser.searchHint = "Search Mixes";
    browser.openButton = "Open Mix";
    browser.emptyText = "No saved Mixes";
    browser.detailsHeight = 56;
    // Rows are copied from the catalog here, whereas the actions are worked out by callback for
    // the id they are given.
    browser.items = mixBrowserItems();
    browser.selectedId = logic.getActiveMixId();
    browser.choose = [this] (const juce::String& id) { switchToMix (id); };
    browser.actions = [this] (const juce::String& id) { return mixBrowserActions (id); };
    // The row id is left unnamed and unused; each command finds its target through `logic`. The
    // action strings must match those in mixBrowserActions(), since an unknown one does nothing.
    browser.act = [this] (const juce::String& action, const juce::String&)
    {
        if (action == "new")             newMix();
        else if (action == "duplicate")  duplicateMix();
        else if (action == "rename")     renameMix();
        else if (action == "delete")     confirmDeleteMix();
        else if (action == "import")     chooseMixImport();
        else if (action == "export")     chooseMixExport();
    };
    dialogs.showBrowser (std::move (browser));
}

// Two rows depend on state when the menu is built: playlist import on the library accepting audio,
// and playlist export on the tracklist having at least one slot.
std::vector<SolvaranMixPanelDialogs::MenuItem> SolvaranMixDocumentCommands::mixMenuItems()
{
    return {
        { menuNew, "New Mix...", true, false },
        { menuDuplicate, "Duplicate Mix...", true, false },
        { menuRename, "Rename Mix...", true, false },
        { menuDelete, "Delete Mix...", true, false },
        { menuImport, "Import Mix...", true, true },
        { menuExport, "Export Mix...", true, false },
        { menuImportPlaylist, "Import Playlist...", library.canAddAudioToLibrary(), true },
        { menuExportPlaylist, "Export Playlist...", ! logic.document().slots.empty(), false },
    };
}

void SolvaranMixDocumentCommands::showMixMenu()
{
    if (logic.isBusy())
        return;

    dialogs.showMenu (mixMenuItems(), [this] (int id)
    {
        switch (id)
        {
            case menuNew:             newMix(); break;
            case menuDuplicate:       duplicateMix(); break;
            case menuRename:          renameMix(); break;
            case menuDelete:          confirmDeleteMix(); break;
            case menuImport:          chooseMixImport(); break;
            case menuExport:          chooseMixExport(); break;
            case menuImportPlaylist:  choosePlaylistImport(); break;
            case menuExportPlaylist:  choosePlaylistExport(); break;
            default:                  break;
        }
    });
}

//==============================================================================
void SolvaranMixDocumentCommands::newMix()
{
    if (logic.isBusy())
        return;

    // The suggested name is worked out when the prompt opens; the document is built only after a
    // name is confirmed and accepted.
    promptForMixName ("New Mix", "Start a blank tracklist with the " + presets.defaultPresetName() + " preset.",
                      uniqueMixName ("Untitled Mix"), "Create", [this] (const juce::String& name)
    {
        postUnderName (name, {}, [this, name]
        {
            // Starts from a default-constructed document, so only the name and the preset settings
            // are filled in. The current Mix's id and history accompany the request.
            SolvaranMixDocument created;
            created.name = name;
            created.settings = presets.settingsForNewMixes();
            return logic.getDocumentWorker().postCreate (logic.getActiveMixId(), logic.history(), std::move (created));
        });
    });
}

void SolvaranMixDocumentCommands::duplicateMix()
{
    if (logic.isBusy())
        return;

    promptForMixName ("Duplicate Mix", "Create an independent copy of the complete active Mix.",
                      uniqueMixName (logic.document().name + " Copy"), "Duplicate", [this] (const juce::String& name)
    {
        postUnderName (name, {}, [this, name]
        {
            // Copied at posting time, after the prompt, so edits made to the document by then are
            // included. Only the name differs from the active Mix.
            auto copy = logic.document();
            copy.name = name;
            return logic.getDocumentWorker().postDuplicate (logic.getActiveMixId(), logic.history(), std::move (copy));
        });
    });
}

void SolvaranMixDocumentCommands::renameMix()
{
    if (logic.isBusy())
        return;

    promptForMixName ("Rename Mix", "Change the name used by the Mix selector. The saved document keeps the same identity.",
                      logic.document().name, "Rename", [this] (const juce::String& name)
    {
        // This comparison is case-sensitive, so confirming the same name posts nothing, while
        // changing "sunset" to "Sunset" continues. The clash check then lets it through because
        // the active id is exempt.
        if (name == logic.document().name)
            return;

        // The worker saves the renamed revision; the session takes it back with the answer.
        postUnderName (name, logic.getActiveMixId(), [this, name]
        {
            // Works on copies: the new name is pushed as a history step on the copy, and the
            // session's own document and history stay as they are while the request is pending.
            auto history = logic.history();
            auto renamed = logic.document();
            renamed.name = name;
            history.push ("Rename Mix", renamed);
            return logic.getDocumentWorker().postRename (logic.getActiveMixId(), std::move (history));
        });
    });
}

void SolvaranMixDocumentCommands::confirmDeleteMix()
{
    if (! logic.isMixDocumentLoaded() || logic.isBusy() || logic.getActiveMixId().isEmpty())
        return;

    auto message = "This removes the saved Mix \"" + logic.document().name
                 + "\". Other saved Mixes, Library tracks, and saved Gems are not changed.";

    // With one catalog entry, deleting it would leave none, so the question also announces the
    // blank replacement. With two or more entries the sentence is omitted.
    if (logic.getCatalogEntries().size() == 1)
        message << " A new blank Mix with the " << presets.defaultPresetName() << " preset will take its place.";

    dialogs.askOkCancel (Icon::question, "Delete this mix?", message, "Delete Mix", "Cancel", [this] (bool confirmed)
    {
        // The guards are repeated because the answer comes later, when a request may be running or
        // no Mix may be active.
        if (! confirmed || logic.isBusy() || logic.getActiveMixId().isEmpty())
            return;

        logic.setTargetTrackCount();
        // The settings for new Mixes are passed on every delete, whether or not this was the last
        // Mix.
        logic.awaitDocumentResponse (logic.getDocumentWorker().postDelete (logic.getActiveMixId(), presets.settingsForNewMixes()));
    });
}

void SolvaranMixDocumentCommands::switchToMix (const juce::String& id)
{
    // Choosing the Mix that is already open posts nothing.
    if (logic.isBusy() || id == logic.getActiveMixId())
        return;

    const auto& entries = logic.getCatalogEntries();

    // The browser's rows are a snapshot, so an id chosen there is looked up in the current catalog
    // before the switch is posted.
    if (std::none_of (entries.begin(), entries.end(), [&id] (const auto& entry) { return entry.id == id; }))
        return;

    logic.setTargetTrackCount();
    logic.awaitDocumentResponse (logic.getDocumentWorker().postSwitch (logic.getActiveMixId(), id, logic.history()));
}

void SolvaranMixDocumentCommands::chooseMixImport()
{
    dialogs.chooseFile (Slot::mixes, false, "Import a Solvaran DJ mix", {}, "*.sdjmix;*.json", [this] (const juce::File& file)
    {
        if (logic.isBusy())
            return;

        // Stored before the history is read, so the outgoing Mix's history is sent with the
        // current target count.
        logic.setTargetTrackCount();
        logic.awaitDocumentResponse (logic.getDocumentWorker().postImportFile (logic.getActiveMixId(), logic.history(), file));
    });
}

void SolvaranMixDocumentCommands::chooseMixExport()
{
    // The count is stored before the dialog opens; the document itself is read in the callback, so
    // the export holds its state when the file was chosen.
    logic.setTargetTrackCount();
    const auto initial = SolvaranMixFileNames::inDocuments (logic.document().name, "Solvaran DJ Mix", ".sdjmix");

    dialogs.chooseFile (Slot::mixes, true, "Export a Solvaran DJ mix", initial, "*.sdjmix", [this] (const juce::File& chosen)
    {
        if (logic.isBusy())
            return;

        logic.awaitDocumentResponse (logic.getDocumentWorker().postExport (logic.document(),
                                                                           SolvaranMixFileNames::withExtension (chosen, ".sdjmix")));
    });
}

//==============================================================================
void SolvaranMixDocumentCommands::choosePlaylistImport()
{
    if (! library.canAddAudioToLibrary())
        return;

    dialogs.chooseFile (Slot::mixes, false, "Import a playlist as a new Mix", {}, "*.m3u;*.m3u8",
                        [this] (const juce::File& file) { importPlaylist (file); });
}

void SolvaranMixDocumentCommands::importPlaylist (const juce::File& file)
{
    // Asked again because the library's answer may have changed while the file dialog was open.
    if (! library.canAddAudioToLibrary())
        return;

    auto playlist = parsePlaylistFile (file);

    // A playlist ends in one of three ways: an error stops the import, a clean result goes
    // straight on, and a result with problems needs consent before its available tracks are
    // imported.
    if (playlist.error.isNotEmpty())
    {
        logic.showStatus (playlist.error);
        dialogs.tell (Icon::warning, "Playlist import", playlist.error + "\n\n" + SolvaranPlaylistImport::summary (playlist), "OK");
        return;
    }

    if (playlist.problems.isEmpty())
    {
        importPlaylistDocument (file, playlist);
        return;
    }

    // The file and the parse result are captured by value, as both must last until the question is
    // answered.
    dialogs.askOkCancel (Icon::warning, "Import available playlist tracks?", SolvaranPlaylistImport::summary (playlist),
                         "Import Available", "Cancel", [this, file, playlist] (bool confirmed)
    {
        if (confirmed)
            importPlaylistDocument (file, playlist);
    });
}

void SolvaranMixDocumentCommands::importPlaylistDocument (const juce::File& file, const PlaylistParseResult& playlist)
{
    // Both routes from importPlaylist() meet here, so this one test also covers the time spent in
    // the question dialog.
    if (logic.isBusy())
        return;

    logic.setTargetTrackCount();

    // The Mix is made once the library has taken the playlist's files; a refusal makes none.
    std::weak_ptr<bool> stillHere = alive;
    library.importPlaylistToLibrary (file, playlist.paths, [this, stillHere, playlist] (bool imported)
    {
        // The expiry test must come first, before `logic` or `presets` is touched through `this`.
        // The weak pointer can tell because `alive` is owned by this object alone; capturing a
        // shared pointer would keep it from ever expiring.
        if (stillHere.expired() || ! imported)
            return;

        logic.awaitDocumentResponse (logic.getDocumentWorker().postImportDocument (
            logic.getActiveMixId(), logic.history(), SolvaranMixDocument::makeNew (playlist, presets.settingsForNewMixes())));
    });
}

void SolvaranMixDocumentCommands::choosePlaylistExport()
{
    // Paths and name are copied before the dialog opens, so the playlist keeps the track order of
    // that moment even if the tracklist changes meanwhile.
    juce::StringArray paths;

    for (const auto& slot : logic.document().slots)
        paths.add (slot.path);

    const auto name = logic.document().name;
    const auto initial = SolvaranMixFileNames::inDocuments (name, "Solvaran DJ Mix", ".m3u");

    dialogs.chooseFile (Slot::mixes, true, "Export the Mix track order as a playlist", initial, "*.m3u",
                        [this, name, paths] (const juce::File& chosen)
    {
        const auto file = SolvaranMixFileNames::withExtension (chosen, ".m3u");
        // The writer returns its error text at once, and an empty text means success.
        const auto error = SolvaranLibrary::writeM3uPlaylist (file, name, paths);

        if (error.isEmpty())
        {
            // One path gives "Exported 1 track to ", any other count the plural, as in "Exported
            // 12 tracks to ".
            logic.showStatus ("Exported " + juce::String (paths.size()) + (paths.size() == 1 ? " track to " : " tracks to ") + file.getFileName());
            return;
        }

        dialogs.tell (Icon::warning, "Playlist export", error, "OK");
        logic.showStatus (error);
    });
}
