/*
 * Builds the library page's two popup menus and carries out their items, each ending in a status
 * text or a call on the operations, the commands or the host. Control runs in three steps: a build
 * method gives each item a number, a show method opens the menu asynchronously, and a perform
 * method switches on the number that comes back. The perform methods read the rows and the
 * selection again instead of keeping what the menu was built from. Prompts, confirmations and file
 * choosers are asynchronous too, so their callbacks hold a weak pointer to "alive" and do nothing
 * once this object is gone. Values the user was shown, such as paths or a group id, are captured
 * by value, so a later change of selection does not alter what is submitted.
 */
#include "ui/library/SolvaranLibraryMenus.h"

#include "library/exchange/SolvaranPlaylistImport.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "ui/library/SolvaranExternalLauncher.h"
#include "ui/library/SolvaranShowInFolder.h"
#include "ui/shared/SolvaranRowSets.h"

namespace
{
    using Ops = SolvaranLibraryOperations;
    using Type = LibraryOperationType;

    constexpr const char* metadataPattern = "*.json";
    constexpr const char* collectionExtension = ".sdjcollection";
    // Starts with a blank line because chooseBpmCorrection appends it straight after the subject
    // and detail lines.
    constexpr const char* bpmUsage = "\n\nThe corrected BPM will be used by Library search and sorting, Mix planning, Rev Azodev, "
                                     "auditioning, and exports.";
    // Limits the length of the typed text, not its value: "174.25" takes six characters. The BPM
    // limits are tested after the prompt closes.
    constexpr int maximumNumberCharacters = 8;
    constexpr int openFileFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    constexpr int saveFileFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                | juce::FileBrowserComponent::warnAboutOverwriting;

    juce::File documentsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    // One text for the three ways fitBpmToRange refuses its input: a lower end outside the limits,
    // an upper end outside them, or a lower end that is not below the upper one.
    juce::String bpmRangeRefusal()
    {
        return "BPM range must go from a lower to a higher BPM, both between " + Ops::shortNumberText (SolvaranLibrary::minimumBpmCorrection)
               + " and " + Ops::shortNumberText (SolvaranLibrary::maximumBpmCorrection);
    }

    // For "Intro.mp3" this gives a new paragraph saying that the .mp3 extension stays the same. A
    // file without an extension gives an empty string, so the message gets no stray blank lines.
    juce::String extensionParagraph (const juce::File& file)
    {
        const auto extension = file.getFileExtension();
        return extension.isNotEmpty() ? "\n\nThe " + extension + " extension stays the same." : juce::String();
    }
}

SolvaranLibraryMenus::SolvaranLibraryMenus (PluginLookAndFeelManager& manager, juce::Component& w, Host& h, SolvaranLibraryPage& p,
                                            SolvaranLibraryOperations& o, SolvaranLibraryCommands& c)
    : lookAndFeelManager (manager), window (w), host (h), page (p), operations (o), commands (c)
{
    // Default way to open a folder. showInFolder hands this function on, and its result decides
    // whether the status reports a failure.
    revealInFileManager = [] (const juce::File& folder) { return SolvaranExternalLauncher::openWithDesktop (folder.getFullPathName()); };
    // Default way to ask for a file. A cancelled chooser also reaches onChosen, with an empty
    // juce::File; openFileDialog filters that out, so go through it instead of calling chooseFile
    // directly.
    chooseFile = [this] (const FileDialog& dialog, std::function<void (const juce::File&)> onChosen)
    {
        chooser.launch (dialog.title, dialog.initialFile, dialog.patterns, dialog.flags,
                        [onChosen = std::move (onChosen)] (const juce::FileChooser& fileChooser) { onChosen (fileChooser.getResult()); },
                        true, false, &window);
    };
}

// A prompt still on screen is deleted here. The pointer turns null when the modal manager has
// already deleted the window, so it is not deleted twice. Only prompt() records its window in
// openPrompt; the alerts of confirm() are covered by the weak pointer alone.
SolvaranLibraryMenus::~SolvaranLibraryMenus()
{
    if (auto* open = openPrompt.getComponent())
        delete open;
}

void SolvaranLibraryMenus::status (const juce::String& text)
{
    operations.showStatusMessage (text);
}

// Runs onChosen only for a real file and only while this object exists. Callers may therefore
// capture "this" in onChosen without a check of their own.
void SolvaranLibraryMenus::openFileDialog (const FileDialog& dialog, std::function<void (const juce::File&)> onChosen)
{
    std::weak_ptr<bool> stillHere = alive;
    chooseFile (dialog, [stillHere, onChosen = std::move (onChosen)] (const juce::File& file)
    {
        if (! stillHere.expired() && file != juce::File())
            onChosen (file);
    });
}

// Takes the state the menu actions work on: the rows, an availability entry for each row at the
// same index, and the selected row numbers.
SolvaranLibraryMenus::Selection SolvaranLibraryMenus::selection() const
{
    auto& logic = page.logic();
    Selection result { logic.getRows(), {}, {} };

    for (int row = 0; row < (int) result.rows.size(); ++row)
        result.availability.push_back (logic.availabilityAt (row));

    // These numbers come from the table and are not compared with the row count here, so code that
    // indexes rows with them has to test the range first, as performTrackMenuItem and
    // renameSelectedTrack do.
    SolvaranRowSets::forEachRow (page.table().getSelectedRows(), [&] (int row) { result.selected.add (row); });

    return result;
}

//==============================================================================
void SolvaranLibraryMenus::prompt (const juce::String& title, const juce::String& message, const juce::String& button,
                                   const std::vector<std::array<juce::String, 3>>& fields, std::function<void (const Fields&)> onConfirm,
                                   bool numeric)
{
    // Each field is an array of name, label and initial text. The name identifies the editor when
    // its text is read back and must differ between the fields of one prompt.
    auto alert = lookAndFeelManager.createAlertWindow (1, juce::MessageBoxIconType::NoIcon, title, message, button, "Cancel", &window);
    juce::StringArray names;

    for (const auto& field : fields)
    {
        // addTextEditor expects the name, the contents and then the label, hence the order 0, 2,
        // 1.
        alert->addTextEditor (field[0], field[2], field[1]);
        names.add (field[0]);

        // The filter works character by character: it keeps out minus signs and letters but still
        // lets "12.3.4" through, so callers have to validate the number they get.
        if (numeric)
            if (auto* editor = alert->getTextEditor (field[0]))
                editor->setInputRestrictions (maximumNumberCharacters, "0123456789.");
    }

    // From here the modal manager owns the window: the final "true" of enterModalState makes it
    // delete the window once dismissed.
    auto* shown = alert.release();
    // Remembers the latest prompt only. When a confirm callback opens another prompt, as
    // askToRename does, the new window takes this place, and the dismissed one is still deleted by
    // the modal manager.
    openPrompt = shown;
    std::weak_ptr<bool> stillHere = alive;
    juce::Component::SafePointer<juce::AlertWindow> safe (shown);

    shown->enterModalState (true, juce::ModalCallbackFunction::create ([stillHere, safe, names, onConfirm] (int result)
    {
        // Result 0 means Cancel or a dismissal. The editors are read below, so the window must
        // still exist; the modal manager deletes it only after this callback.
        if (stillHere.expired() || result == 0 || safe == nullptr)
            return;

        // The texts keep the order of the fields, and an empty field still adds an empty string.
        // Callers can therefore use texts[0] whenever they passed at least one field.
        Fields texts;

        for (const auto& name : names)
            texts.add (safe->getTextEditorContents (name).trim());

        onConfirm (texts);
    }), true);

    // Done after the window has gone modal, so that it can take the keyboard. With the whole text
    // selected, typing replaces the suggested value.
    if (! names.isEmpty())
        if (auto* first = shown->getTextEditor (names[0]))
        {
            PluginClickFocusKeeper::giveKeysTo (*first);
            first->selectAll();
        }
}

// onConfirm runs only after the confirming button and only while this object exists, so callers
// can capture "this" in it without a further check.
void SolvaranLibraryMenus::confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                                    std::function<void()> onConfirm)
{
    std::weak_ptr<bool> stillHere = alive;
    lookAndFeelManager.showOkCancelAlert (1, juce::MessageBoxIconType::WarningIcon, title, message, button, "Cancel", &window,
                                          [stillHere, onConfirm] (bool confirmed)
                                          {
                                              if (confirmed && ! stillHere.expired())
                                                  onConfirm();
                                          });
}

// Builds a numeric prompt on top of prompt() and turns the texts into numbers. The field names are
// simply the positions "0", "1" and so on, which keeps them distinct whatever the labels say.
void SolvaranLibraryMenus::promptBpmValue (const juce::String& title, const juce::String& message, const juce::String& button,
                                           const juce::StringArray& labels, const std::vector<double>& initial,
                                           std::function<void (const std::vector<double>&)> onConfirm)
{
    std::vector<std::array<juce::String, 3>> fields;

    for (int i = 0; i < labels.size(); ++i)
    {
        // A missing or zero initial value gives an empty field. chooseBpmCorrection uses this when
        // the selected tracks have different BPMs.
        const auto value = i < (int) initial.size() ? initial[(size_t) i] : 0.0;
        fields.push_back ({ juce::String (i), labels[i], value > 0.0 ? Ops::shortNumberText (value) : juce::String() });
    }

    prompt (title, message, button, fields, [onConfirm] (const Fields& texts)
    {
        // Gets one number per label, in label order, so a caller with two labels can read
        // values[0] and values[1] without testing the size.
        std::vector<double> values;

        for (const auto& text : texts)
            values.push_back (Ops::readNumberField (text));

        onConfirm (values);
    }, true);
}

//==============================================================================
juce::PopupMenu SolvaranLibraryMenus::buildLibraryMenu()
{
    // The item numbers are the cases of performLibraryMenuItem and have to change together with
    // them. Separators take no number.
    const auto current = selection();
    juce::PopupMenu menu;
    menu.addItem (1, "Refresh Library");
    menu.addSeparator();
    menu.addItem (2, "Import Playlist...");
    // Item 3 needs a selection, while item 4 needs only a row in the view, selected or not.
    menu.addItem (3, "Export Selected Tracks as Playlist...", ! current.selected.isEmpty());
    menu.addItem (4, "Export Current View as Playlist...", ! current.rows.empty());
    menu.addSeparator();
    menu.addItem (5, "Import Shared Collection...");
    menu.addItem (6, "Import Collection from Mix Link...");
    menu.addItem (7, "Export Collection...");
    menu.addItem (8, "Manage Shared Collections...");
    menu.addSeparator();
    menu.addItem (9, "Import Library Metadata...");
    menu.addItem (10, "Export Library Metadata...");
    menu.addSeparator();
    menu.addItem (11, "Manage Groups...");
    menu.addSeparator();
    menu.addItem (12, "Remove Unavailable Files...");
    return menu;
}

void SolvaranLibraryMenus::showLibraryMenu (juce::Component& button)
{
    // The library menu is not offered at all without local management. The track menu does open in
    // that case, with the flag passed to its entries.
    if (! operations.isManagedLocally())
        return;

    auto menu = buildLibraryMenu();
    lookAndFeelManager.setComponentLookAndFeel (&menu, lookAndFeelManager.getLookAndFeel (1));
    std::weak_ptr<bool> stillHere = alive;
    // The menu reports 0 when it is closed without a choice, and performLibraryMenuItem ignores
    // that number in its default case.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), [this, stillHere] (int id)
    {
        if (! stillHere.expired())
            performLibraryMenuItem (id);
    });
}

void SolvaranLibraryMenus::performLibraryMenuItem (int id)
{
    // Read again here because rows or selection may have changed while the menu was open.
    const auto current = selection();

    switch (id)
    {
        case 1:
            status ("Refreshing library...");
            operations.notifyLibraryChangedAndRefresh();
            break;
        case 2:  choosePlaylistForLibrary(); break;
        case 3:  playlistChoosers.exportLibraryPlaylist (Ops::selectedTrackReferences (current.rows, current.selected), true); break;
        case 4:
        {
            // Lists each row number so that the whole view goes through the same conversion as a
            // selection: three rows give 0, 1 and 2. The flag passed with the export is true for
            // the selection and false for the view.
            juce::Array<int> all;

            for (int row = 0; row < (int) current.rows.size(); ++row)
                all.add (row);

            playlistChoosers.exportLibraryPlaylist (Ops::selectedTrackReferences (current.rows, all), false);
            break;
        }
        case 5:  chooseSharedCollectionImport(); break;
        case 6:  importCollectionFromMixLink(); break;
        case 7:  exportCollection(); break;
        case 8:  manageSharedCollections(); break;
        case 9:  chooseMetadataImport(); break;
        case 10: chooseMetadataExport(); break;
        case 11:
        {
            // All that is kept from this dialog here is the first chosen id, which becomes the
            // group suggested at the next playlist import. An empty result leaves the earlier
            // suggestion in place.
            std::weak_ptr<bool> stillHere = alive;
            host.chooseLibraryGroup (operations.lastImportGroup, [this, stillHere] (const juce::StringArray& chosen)
            {
                if (! stillHere.expired() && ! chosen.isEmpty())
                    operations.lastImportGroup = chosen[0];
            });
            break;
        }
        case 12: confirmCheckUnavailableFiles(); break;
        default: break;
    }
}

//==============================================================================
juce::PopupMenu SolvaranLibraryMenus::buildTrackMenu()
{
    const auto current = selection();
    // The entries form a flat list in menu order; an entry inside a submenu carries that submenu's
    // title. Local management and the host's mix entries are passed in because they affect what is
    // offered.
    const auto entries = Ops::trackMenuEntries (current.rows, current.availability, current.selected, operations.isManagedLocally(),
                                                host.addToMixEntries (current.selected.size()));
    juce::PopupMenu menu;

    // The loop has no increment of its own: the plain branch advances by one and the submenu
    // branch by a whole run. For A, B in "X", C in "X" and D, the menu gets A, a submenu "X" with
    // B and C, then D.
    for (size_t i = 0; i < entries.size();)
    {
        const auto& entry = entries[i];

        if (entry.submenu.isEmpty())
        {
            // An entry with id 0 is a separator. A real action must have another id, also because
            // the menu reports 0 when nothing was chosen.
            if (entry.id == 0)
                menu.addSeparator();
            else
                menu.addItem (entry.id, entry.text, entry.enabled, entry.ticked);

            ++i;
            continue;
        }

        juce::PopupMenu submenu;

        // Starts at the current entry, so it runs at least once and the outer loop always moves
        // on. "entry" stays bound to the first of the run while i advances. Only neighbours are
        // gathered: the same title after a gap would open a second submenu.
        for (; i < entries.size() && entries[i].submenu == entry.submenu; ++i)
        {
            if (entries[i].id == 0)
                submenu.addSeparator();
            else
                submenu.addItem (entries[i].id, entries[i].text, entries[i].enabled, entries[i].ticked);
        }

        menu.addSubMenu (entry.submenu, submenu);
    }

    return menu;
}

void SolvaranLibraryMenus::showTrackContextMenu()
{
    if (page.table().getNumSelectedRows() == 0)
        return;

    auto menu = buildTrackMenu();
    lookAndFeelManager.setComponentLookAndFeel (&menu, lookAndFeelManager.getLookAndFeel (1));
    std::weak_ptr<bool> stillHere = alive;
    menu.showMenuAsync (juce::PopupMenu::Options(), [this, stillHere] (int id)
    {
        if (! stillHere.expired())
            performTrackMenuItem (id);
    });
}

void SolvaranLibraryMenus::performTrackMenuItem (int id)
{
    // The selection is read anew and may have become empty since the menu was opened, in which
    // case nothing is done.
    const auto current = selection();

    if (current.selected.isEmpty())
        return;

    // Stays null when the first selected number lies beyond the rows; the identity search items
    // test for that.
    const auto* first = current.selected[0] < (int) current.rows.size() ? &current.rows[(size_t) current.selected[0]] : nullptr;
    // One selected row that is out of range or not correctable blocks all the BPM items. This is
    // decided again from the current rows, independently of which items the menu had enabled.
    auto everyCorrectable = true;

    for (const auto row : current.selected)
        everyCorrectable = everyCorrectable && row < (int) current.rows.size() && Ops::isCorrectable (current.rows[(size_t) row]);

    auto entries = Ops::bpmEntriesOf (current.rows, current.selected);
    const auto subject = Ops::bpmSubject (current.rows, current.selected);
    // Multiplies each entry in place: 174 becomes 87 with 0.5, and 87 becomes 174 with 2.0. The
    // factor 0.0 of item 12 submits zero for every entry. The entries are moved out at the end, so
    // this may run only once per call.
    const auto scaleAll = [&] (double factor)
    {
        for (auto& entry : entries)
            entry.bpm *= factor;

        operations.submitBpmCorrections (std::move (entries), subject, {});
    };

    // Items 100 to 105 carry the rating in their number: 103 submits a rating of 3, and 100
    // submits 0.
    if (id >= 100 && id <= 105)
    {
        operations.submitRatingChange (Ops::selectedTrackReferences (current.rows, current.selected), id - 100);
        return;
    }

    switch (id)
    {
        case 1:
        case 2:  host.addSelectedToMix (id == 2 ? 1 : 0); break;
        case 3:  moveSelectedToGroup(); break;
        case 4:  showInFolder(); break;
        case 5:  renameSelectedTrack(); break;
        case 6:  rescanSelected(); break;
        case 7:  removeFromLibrary(); break;
        case 8:  if (everyCorrectable) chooseBpmCorrection (entries, subject, Ops::bpmDetail (current.rows, current.selected)); break;
        case 9:  if (everyCorrectable) scaleAll (0.5); break;
        case 10: if (everyCorrectable) scaleAll (2.0); break;
        case 11: if (everyCorrectable) fitBpmToRange (entries, subject); break;
        case 12: if (everyCorrectable) scaleAll (0.0); break;
        case 13:
        case 14:
        case 15:
            // Items 13, 14 and 15 become the values 0, 1 and 2 of SearchService, so the order of
            // that enumeration and of these menu items must agree. The search takes exactly one
            // track.
            if (first != nullptr && current.selected.size() == 1)
                commands.openIdentitySearch (*first, (SolvaranLibraryCommands::SearchService) (id - 13));
            break;
        default: break;
    }
}

//==============================================================================
void SolvaranLibraryMenus::setTrackRating (int row, int rating)
{
    // Works on the given row, whatever is selected. A row outside the list is ignored without a
    // message, while missing local management is reported.
    const auto& rows = page.logic().getRows();

    if (row < 0 || row >= (int) rows.size())
        return;

    if (! operations.isManagedLocally())
    {
        status ("Open the ZOV Solvaran DJ application to update personal ratings");
        return;
    }

    const auto reference = rows[(size_t) row].referenceKey();

    // A row without a reference key has nothing to attach the rating to, so nothing is submitted.
    if (reference.isNotEmpty())
        operations.submitRatingChange ({ reference }, rating);
}

void SolvaranLibraryMenus::correctTrackBpm (int row)
{
    // Works on the given row instead of the selection. The checks run from general to specific,
    // and the first one that fails decides the message.
    const auto& rows = page.logic().getRows();

    if (row < 0 || row >= (int) rows.size())
        return;

    if (! operations.isManagedLocally())
    {
        status ("Open the ZOV Solvaran DJ application to correct BPM");
        return;
    }

    const auto& track = rows[(size_t) row];

    if (! Ops::isCorrectable (track))
    {
        status ("Analyze this local track before correcting its BPM");
        return;
    }

    // With a BPM of 127.94 and an accuracy of 85 this reads "Detected BPM: 127.9 (85%
    // confidence)". A BPM of zero shows as "-", and a negative accuracy leaves out the bracket.
    auto detail = "Detected BPM: " + (track.bpm > 0.0 ? juce::String (track.bpm, 1) : juce::String ("-"));

    if (track.bpmAccuracyPercent >= 0)
        detail << " (" << (int) track.bpmAccuracyPercent << "% confidence)";

    // The entry is keyed by the normalised content hash. The field starts from effectiveBpm(),
    // while the detail text above shows the track's bpm field.
    chooseBpmCorrection ({ { SolvaranLibrary::normaliseContentHash (track.contentHash), track.effectiveBpm() } }, track.fileName, detail);
}

// Asks for one BPM and gives it to all the entries. With a single entry, the title, the button and
// the message are worded for one track.
void SolvaranLibraryMenus::chooseBpmCorrection (SolvaranLibraryOperations::BpmEntries entries, const juce::String& subject,
                                                const juce::String& detail)
{
    if (! operations.isManagedLocally() || entries.empty())
        return;

    // Finds the BPM the entries share, as the initial text: 120 and 120 give 120, while 120 and
    // 128 give 0, which leaves the field empty. Once it is 0, a later entry cannot bring the value
    // back.
    auto common = entries.front().bpm;

    for (const auto& entry : entries)
        if (entry.bpm != common)
            common = 0.0;

    const auto single = entries.size() == 1;
    auto message = subject;

    if (detail.isNotEmpty())
        message << "\n" << detail;

    if (! single)
        message << "\n\nSet every selected track to the same BPM.";

    message << bpmUsage;
    std::weak_ptr<bool> stillHere = alive;

    // The lambda is mutable because it overwrites its own copy of the entries and then moves it
    // into the operation.
    promptBpmValue (single ? "Correct BPM" : "Correct BPM for Selected Tracks", message, single ? "Use BPM" : "Apply to All", { "BPM:" },
                    { common }, [this, stillHere, entries, subject] (const std::vector<double>& values) mutable
    {
        if (stillHere.expired())
            return;

        // A refused value ends the action with a status text; the prompt does not open again,
        // unlike the one for renaming.
        if (! Ops::isValidBpm (values[0]))
        {
            status ("Corrected BPM must be between " + Ops::shortNumberText (SolvaranLibrary::minimumBpmCorrection) + " and "
                    + Ops::shortNumberText (SolvaranLibrary::maximumBpmCorrection));
            return;
        }

        for (auto& entry : entries)
            entry.bpm = values[0];

        operations.submitBpmCorrections (std::move (entries), subject, {});
    });
}

// Asks for a range, starting from the last accepted one, and submits only the changes that
// Ops::fitBpmToRange returns for it.
void SolvaranLibraryMenus::fitBpmToRange (SolvaranLibraryOperations::BpmEntries entries, const juce::String& subject)
{
    if (! operations.isManagedLocally() || entries.empty())
        return;

    std::weak_ptr<bool> stillHere = alive;

    promptBpmValue ("Fit to BPM Range",
                    subject + "\n\nHalve or double each BPM until it falls within this range. Tracks already in range keep their BPM.", "Fit",
                    { "From BPM:", "To BPM:" }, { fitFrom, fitTo }, [this, stillHere, entries, subject] (const std::vector<double>& values)
    {
        if (stillHere.expired())
            return;

        const auto from = values[0], to = values[1];

        // Both ends must be valid by themselves and the range must not be empty: 120 to 120 is
        // refused as well as 170 to 85.
        if (! Ops::isValidBpm (from) || ! Ops::isValidBpm (to) || from >= to)
        {
            status (bpmRangeRefusal());
            return;
        }

        // Stored only after the test above, so a refused range never becomes the next suggestion.
        // An accepted range is kept even when no track needs a change.
        fitFrom = from;
        fitTo = to;
        auto outcome = Ops::fitBpmToRange (entries, subject, from, to);

        // No changes means nothing to submit, and the outcome brings its own text to say so.
        if (outcome.changes.empty())
            status (outcome.statusText);
        else
            operations.submitBpmCorrections (std::move (outcome.changes), outcome.subject, outcome.detail);
    });
}

//==============================================================================
void SolvaranLibraryMenus::removeFromLibrary()
{
    const auto current = selection();
    // The paths are fixed before the question is asked: the count in the message and the tracks
    // removed come from the same list, even if the selection changes meanwhile.
    const auto paths = Ops::selectedLocalTrackPaths (current.rows, current.availability, current.selected, false);

    if (paths.isEmpty())
        return;

    const auto message = "Remove " + juce::String (paths.size()) + (paths.size() == 1 ? " track" : " tracks")
                         + " from Solvaran DJ?\n\nThe audio files will not be deleted.";
    confirm ("Remove from library?", message, "Remove",
             [this, paths] { operations.submitLibraryOperation (Type::removeTracks, {}, paths); });
}

void SolvaranLibraryMenus::moveSelectedToGroup()
{
    const auto current = selection();
    const auto paths = Ops::selectedLocalTrackPaths (current.rows, current.availability, current.selected, false);

    if (paths.isEmpty())
        return;

    std::weak_ptr<bool> stillHere = alive;
    // The dialog opens on the group that commonGroupOf finds for the selection. Cancelling gives
    // an empty list and changes nothing.
    host.chooseLibraryGroup (Ops::commonGroupOf (current.rows, current.selected), [this, stillHere, paths] (const juce::StringArray& chosen)
    {
        if (stillHere.expired() || chosen.isEmpty())
            return;

        // The id for ungrouped tracks exists only for choosing; the operation receives an empty
        // group id in its place.
        operations.submitLibraryOperation (Type::moveToGroup, {}, paths, chosen[0] == Ops::ungroupedId ? juce::String() : chosen[0]);
    });
}

void SolvaranLibraryMenus::rescanSelected()
{
    const auto current = selection();
    // The last argument is true here and in canRescanSelected, but false for removing and moving.
    // Keep the two rescan calls alike, or the button and the action would disagree.
    const auto paths = Ops::selectedLocalTrackPaths (current.rows, current.availability, current.selected, true);

    if (paths.isEmpty())
        status ("No selected audio files are available to rescan");
    else
        commands.addAudioToLibrary (paths, false);
}

bool SolvaranLibraryMenus::canRescanSelected() const
{
    const auto current = selection();
    return ! Ops::selectedLocalTrackPaths (current.rows, current.availability, current.selected, true).isEmpty();
}

bool SolvaranLibraryMenus::canRemoveSelected() const
{
    // A row out of range, a shared track or a second row of the same file drops out of the paths.
    const auto current = selection();
    // Removal is allowed only if each selected row yields its own path: three rows with one shared
    // track give two paths, and 2 is not 3. The first test is needed because an empty selection
    // would compare 0 with 0 and pass.
    return ! current.selected.isEmpty()
        && Ops::selectedLocalTrackPaths (current.rows, current.availability, current.selected, false).size() == current.selected.size();
}

void SolvaranLibraryMenus::showInFolder()
{
    // The page's button and the row menu show a track the same way, and both say when the file
    // manager could not be opened rather than "Showing".
    const auto current = selection();
    const auto selected = SolvaranRowSets::setOf ({ current.selected.begin(), current.selected.end() });

    if (const auto text = SolvaranShowInFolder::showSelected (current.rows, selected, revealInFileManager); text.isNotEmpty())
        status (text);
}

//==============================================================================
void SolvaranLibraryMenus::renameSelectedTrack()
{
    const auto current = selection();

    // Renaming takes exactly one track, and its row number must still lie within the rows.
    if (current.selected.size() != 1 || current.selected[0] >= (int) current.rows.size())
        return;

    const auto& track = current.rows[(size_t) current.selected[0]];
    const auto blocked = SolvaranLibraryCommands::renameBlockedText (track);

    if (blocked.isNotEmpty())
        status (blocked);
    else
        renameTrackFile (track.referenceKey());
}

// Takes a reference directly, so it makes its own checks, each with its own status text, before
// any prompt opens.
void SolvaranLibraryMenus::renameTrackFile (const juce::String& reference)
{
    if (! operations.isManagedLocally())
    {
        status ("Open the ZOV Solvaran DJ application to rename audio files");
        return;
    }

    // Tested before the juce::File below is built, because that constructor expects an absolute
    // path. Collection references and empty ones stop here too.
    if (reference.isEmpty() || reference.startsWith ("sdjcollection:") || ! juce::File::isAbsolutePath (reference))
    {
        status ("This shared track has no local audio file to rename");
        return;
    }

    const juce::File file (reference);

    if (! file.existsAsFile())
    {
        status (file.getFileName() + " is unavailable");
        return;
    }

    // A running operation refuses the rename before the user is asked for a name.
    if (operations.isOperationRunning())
    {
        status (SolvaranLibraryCoordinator::anotherOperationRunningText);
        return;
    }

    // The field holds the name without its extension, and askToRename adds a line saying that the
    // extension is kept.
    askToRename (file, "Rename " + file.getFileName() + " on disk. Solvaran DJ keeps its analysis, personal rating, group, Gems, and Mix positions.",
                 file.getFileNameWithoutExtension());
}

// Asks for the new name and calls itself again when the name is refused, with the error as the
// message and the typed text kept. The chain ends when the user cancels, leaves the name unchanged
// or enters a valid one.
void SolvaranLibraryMenus::askToRename (const juce::File& file, const juce::String& message, const juce::String& typed)
{
    std::weak_ptr<bool> stillHere = alive;

    prompt ("Rename File", message + extensionParagraph (file), "Rename", { { "name", "Name:", typed } },
            [this, stillHere, file] (const Fields& texts)
    {
        if (stillHere.expired())
            return;

        juce::String error;
        const auto target = SolvaranLibraryCommands::validateTrackFileName (file, texts[0], error);

        // An empty file means the name was refused, and "error" then holds the reason. This test
        // comes first because the code below needs a real target.
        if (target == juce::File())
        {
            askToRename (file, error + ".", texts[0]);
            return;
        }

        if (target == file)
        {
            status ("The file name is unchanged");
            return;
        }

        // The host is told before the rename is submitted, since a file that is still open can
        // block its renaming on Windows. The operation takes the old path first and the new one
        // second.
        host.releaseTrackFile (file.getFullPathName());
        operations.submitLibraryOperation (Type::renameFile, {}, { file.getFullPathName(), target.getFullPathName() });
    });
}

//==============================================================================
void SolvaranLibraryMenus::confirmCheckUnavailableFiles()
{
    // First of two steps: this only starts the check. Removal has its own confirmation in
    // offerUnavailableRemoval, which takes the paths of the files that are unavailable.
    confirm ("Check unavailable files?",
             "Solvaran DJ cannot distinguish deleted files from files on disconnected, locked, or sleeping storage.\n\n"
             "Make sure all drives and encrypted vaults are available before checking.",
             "Check Files", [this] { operations.submitLibraryOperation (Type::checkAvailability, {}, {}); });
}

void SolvaranLibraryMenus::offerUnavailableRemoval (const juce::StringArray& paths)
{
    if (paths.isEmpty())
    {
        status ("No unavailable files in the library");
        return;
    }

    // The question gives the size of the same list that is later removed, so the user confirms
    // exactly these paths.
    confirm ("Remove unavailable files?", Ops::unavailableRemovalQuestion (paths.size()), "Remove",
             [this, paths] { operations.removeUnavailableFiles (paths); });
}

// Adds the extension only where there is none: "Library" becomes "Library.json", while
// "Library.txt" stays as chosen.
juce::File SolvaranLibraryMenus::metadataFileFor (const juce::File& chosen)
{
    return chosen.getFileExtension().isEmpty() ? chosen.withFileExtension (".json") : chosen;
}

juce::File SolvaranLibraryMenus::collectionFileFor (const juce::String& name, const juce::File& folder)
{
    // Strips the characters that file names cannot hold on common systems: "Techno: Deep/Late"
    // becomes "Techno DeepLate".
    auto legal = juce::File::createLegalFileName (name).removeCharacters ("\"#@,;:<>*^|?\\/");

    if (legal.trim().isEmpty())
        legal = "Solvaran DJ Collection";

    // The extension is appended as text. Replacing the extension instead would cut "Vol. 2" down
    // to "Vol" before adding the new one.
    return folder.getChildFile (legal + collectionExtension);
}

void SolvaranLibraryMenus::chooseMetadataImport()
{
    openFileDialog ({ "Import Solvaran DJ metadata", {}, metadataPattern, openFileFlags }, [this] (const juce::File& file)
    {
        operations.submitLibraryOperation (Type::importMetadata, file.getFullPathName(), {});
    });
}

void SolvaranLibraryMenus::chooseMetadataExport()
{
    openFileDialog ({ "Export Solvaran DJ metadata", documentsFolder().getChildFile ("Solvaran DJ Library.json"), metadataPattern,
                      saveFileFlags }, [this] (const juce::File& file)
    {
        // The user may type a name without an extension in the chooser, so it is completed here
        // before the export starts.
        operations.submitLibraryOperation (Type::exportMetadata, metadataFileFor (file).getFullPathName(), {});
    });
}

void SolvaranLibraryMenus::chooseSharedCollectionImport()
{
    openFileDialog ({ "Import a Solvaran DJ shared collection", {}, "*.sdjcollection;*.json", openFileFlags }, [this] (const juce::File& file)
    {
        operations.submitCollectionOperation (Type::importCollection, file.getFullPathName(), {}, {}, {});
    });
}

void SolvaranLibraryMenus::manageSharedCollections()
{
    const auto listing = SolvaranLibrary::listRemoteCollections (operations.getDatabase());

    // A failed listing is reported as such, so it cannot be mistaken for the empty list handled
    // next.
    if (listing.error.isNotEmpty())
    {
        status ("Could not load shared collections: " + listing.error);
        return;
    }

    if (listing.collections.empty())
    {
        lookAndFeelManager.showMessageAlert (1, juce::MessageBoxIconType::InfoIcon, "Shared Collections",
                                             "No shared collections have been imported yet.", "OK", &window, {});
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("Select a collection to remove");

    for (size_t i = 0; i < listing.collections.size(); ++i)
    {
        const auto& collection = listing.collections[i];
        // Numbers start at 1 because 0 stands for a closed menu; the callback subtracts 1 again to
        // find the collection.
        menu.addItem ((int) i + 1, collection.name + " (" + juce::String (collection.trackCount)
                                       + (collection.trackCount == 1 ? " track)" : " tracks)"));
    }

    lookAndFeelManager.setComponentLookAndFeel (&menu, lookAndFeelManager.getLookAndFeel (1));
    std::weak_ptr<bool> stillHere = alive;
    // The listing is captured by value, so the chosen number still points to the collection whose
    // name was shown, whatever happens to the database while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&window), [this, stillHere, listing] (int id)
    {
        if (stillHere.expired() || id < 1 || id > (int) listing.collections.size())
            return;

        const auto collection = listing.collections[(size_t) id - 1];
        confirm ("Remove shared collection?",
                 "Remove \"" + collection.name + "\" from Solvaran DJ?\n\nOnly imported analysis metadata will be removed. Local tracks are unaffected.",
                 "Remove", [this, collection]
                 { operations.submitCollectionOperation (Type::removeSharedCollection, {}, collection.name, collection.id, {}); });
    });
}

void SolvaranLibraryMenus::importCollectionFromMixLink()
{
    std::weak_ptr<bool> stillHere = alive;
    prompt ("Import Collection from Mix Link",
            "Paste a public Solvaran DJ Mix link to create a path-free Library collection. This imports public track details, not the Mix or "
            "audio. Published key and BPM can suggest potential matches; local analysis may differ after you obtain a track.",
            "Import Collection", { { "url", "Mix link:", {} } }, [this, stillHere] (const Fields& texts)
    {
        if (stillHere.expired())
            return;

        // prompt() has already trimmed the text, so a field holding only spaces counts as empty
        // here.
        if (texts[0].isEmpty())
            status ("Paste a public Solvaran DJ Mix link to import a collection");
        else
            operations.submitMixLinkImport (texts[0]);
    });
}

void SolvaranLibraryMenus::exportCollection()
{
    // The library's current group filter decides what is exported: an empty key means all local
    // tracks, otherwise the ungrouped tracks or one group.
    const auto key = page.logic().getGroupFilter();
    const auto groups = SolvaranLibrary::listSharedCollectionGroups (operations.getDatabase()).groups;
    // Points into the local "groups" vector, so it is valid only within this call. The callbacks
    // below get the key and the name by value instead.
    const SolvaranLibrary::Group* group = nullptr;

    for (const auto& entry : groups)
        if (entry.id == key)
            group = &entry;

    // Shared collections are refused on either sign: the prefix of the key catches one even if the
    // listing has no such group, and a group with a collection id is caught whatever its key looks
    // like.
    if (key.startsWith ("sdj-shared-") || (group != nullptr && group->collectionId.isNotEmpty()))
    {
        const juce::String text ("Select All Groups, Ungrouped, or a local library group before exporting. Imported shared collections "
                                 "are already portable snapshots and cannot currently be re-exported.");
        status (text);
        lookAndFeelManager.showMessageAlert (1, juce::MessageBoxIconType::InfoIcon, "Select a local export scope", text, "OK", &window, {});
        return;
    }

    // These defaults hold for an empty key, where no group is selected.
    juce::String name ("My Solvaran DJ Collection"), scope ("all tracks in the local library");

    if (key == Ops::ungroupedId)
    {
        name = "Ungrouped";
        scope = "tracks in the currently selected Ungrouped view";
    }
    else if (key.isNotEmpty())
    {
        if (group != nullptr)
            name = group->name;

        scope = "tracks in the currently selected \"" + name + "\" group";
    }

    std::weak_ptr<bool> stillHere = alive;
    // The key is captured as it is now, so the export covers the scope named in this message even
    // if the filter changes while the windows are open.
    prompt ("Export Collection", "Name this portable collection. It will contain " + scope + " as path-free analysis metadata.", "Continue",
            { { "name", "Name:", name } }, [this, stillHere, key] (const Fields& texts)
    {
        if (stillHere.expired())
            return;

        const auto chosenName = texts[0];

        if (chosenName.isEmpty())
        {
            status ("A shared collection requires a name");
            return;
        }

        // Second step: the confirmed name suggests the file name and is also stored as the
        // collection's name, so a different file name does not rename the collection.
        openFileDialog ({ "Export a Solvaran DJ shared collection", collectionFileFor (chosenName, documentsFolder()), "*.sdjcollection",
                          saveFileFlags }, [this, key, chosenName] (juce::File file)
        {
            if (file.getFileExtension().isEmpty())
                file = file.withFileExtension (collectionExtension);

            // The group list holds one id, or none when the whole library is exported.
            operations.submitCollectionOperation (Type::exportCollection, file.getFullPathName(), chosenName, {},
                                                  key.isNotEmpty() ? juce::StringArray (key) : juce::StringArray(),
                                                  host.activeKeyProfile());
        });
    });
}

//==============================================================================
void SolvaranLibraryMenus::choosePlaylistForLibrary()
{
    if (! operations.isManagedLocally())
        return;

    openFileDialog ({ "Import a playlist into the Library", {}, "*.m3u;*.m3u8", openFileFlags }, [this] (const juce::File& file)
    {
        const auto parsed = parsePlaylistFile (file);
        const auto summary = SolvaranPlaylistImport::summary (parsed);

        // An error stops the import, and the alert adds the summary to it. Problems without an
        // error still allow the readable paths to be imported after a confirmation, and a playlist
        // with neither goes straight on.
        if (parsed.error.isNotEmpty())
        {
            status (parsed.error);
            lookAndFeelManager.showMessageAlert (1, juce::MessageBoxIconType::WarningIcon, "Playlist import",
                                                 parsed.error + "\n\n" + summary, "OK", &window, {});
            return;
        }

        if (parsed.problems.isEmpty())
        {
            importPlaylistIntoLibrary (parsed.paths, true);
            return;
        }

        confirm ("Import available playlist tracks?", summary, "Import Available",
                 [this, paths = parsed.paths] { importPlaylistIntoLibrary (paths, true); });
    });
}

// Imports directly, or first asks for a group when asked to and when the library is managed
// locally. onDone may be empty.
void SolvaranLibraryMenus::importPlaylistIntoLibrary (const juce::StringArray& paths, bool chooseGroup,
                                                      SolvaranLibraryOperations::ImportDone onDone)
{
    if (! chooseGroup || ! operations.isManagedLocally())
    {
        // Without a choice of group, std::nullopt is passed instead of an id, which keeps "no
        // group was asked for" apart from any chosen one.
        operations.importPlaylistIntoLibrary (paths, std::nullopt, std::move (onDone));
        return;
    }

    std::weak_ptr<bool> stillHere = alive;
    host.chooseLibraryGroup (operations.lastImportGroup, [this, stillHere, paths, onDone] (const juce::StringArray& chosen)
    {
        if (stillHere.expired())
            return;

        // Leaving the dialog without a group imports nothing, but onDone still hears "false", so a
        // waiting caller can go on. Once this object is gone, onDone is not called.
        if (! chosen.isEmpty() && chosen[0].isNotEmpty())
            operations.importPlaylistIntoLibrary (paths, chosen[0], onDone);
        else if (onDone != nullptr)
            onDone (false);
    });
}
