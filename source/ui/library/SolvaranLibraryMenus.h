#pragma once

#include "ui/library/SolvaranLibraryChoosers.h"
#include "ui/library/SolvaranLibraryOperations.h"
#include "ui/library/SolvaranLibraryPage.h"

#include <functional>

/**
    The application window's Library menu, track row menu and the dialogs behind their entries:
    confirmations, the rename, BPM and collection prompts and the file choosers. Every dialog is
    asynchronous; its answer starts the matching library operation through SolvaranLibraryOperations,
    whose progress and result the window's timer shows.

    The rows, their availability and the selection are the LIBRARY page's. The window reaches the
    services it keeps (group dialog, releasing a file for a rename, the active Mix's key profile,
    adding to the Mix) through the Host.

    Threads: message thread only. The page, operations and commands must outlive this object; a
    dialog that answers after it is gone does nothing.
*/
class SolvaranLibraryMenus
{
public:
    struct Host
    {
        virtual ~Host() = default;
        /** Opens the group dialog (one group, with group management) and calls back after OK. */
        virtual void chooseLibraryGroup (const juce::String& preselectedId,
                                         std::function<void (const juce::StringArray& chosenIds)> onChosen) = 0;
        virtual void releaseTrackFile (const juce::String& path) = 0;
        virtual KeyProfile activeKeyProfile() = 0;
        /** The add-to-Mix entries for the selected rows (none enabled without a Mix to add to). */
        virtual SolvaranLibraryOperations::AddToMixEntries addToMixEntries (int /*selectedRows*/) { return {}; }
        /** Adds the selected rows' tracks to the Mix (mode 0) or replaces its selected track (1). */
        virtual bool addSelectedToMix (int /*mode*/) { return false; }
    };

    SolvaranLibraryMenus (PluginLookAndFeelManager& manager, juce::Component& window, Host& host, SolvaranLibraryPage& page,
                          SolvaranLibraryOperations& operations, SolvaranLibraryCommands& commands);
    ~SolvaranLibraryMenus();

    // Library menu ==============================================================================
    juce::PopupMenu buildLibraryMenu();
    void showLibraryMenu (juce::Component& button);
    void performLibraryMenuItem (int id);
    /** The file and folder choosers of "Add Files" and "Add Folder" (one dialog at a time, shared with the playlist export). */
    SolvaranLibraryChoosers& getChoosers() noexcept { return playlistChoosers; }

    // Track row menu ============================================================================
    juce::PopupMenu buildTrackMenu();
    void showTrackContextMenu();
    void performTrackMenuItem (int id);

    // Commands ==================================================================================
    void setTrackRating (int row, int rating);
    void correctTrackBpm (int row);
    void removeFromLibrary();
    void moveSelectedToGroup();
    void rescanSelected();
    void showInFolder();
    /** Whether rescanSelected has a file to queue: a selected local track not known unavailable. */
    bool canRescanSelected() const;
    /** Whether every selected row is a local track of its own file, so removeFromLibrary takes
        the whole selection (false with nothing selected). */
    bool canRemoveSelected() const;
    /** F2 and "Rename File...": the one selected row's rename dialog, or why it must wait while
        the track is being analysed; nothing for no or several selected rows. */
    void renameSelectedTrack();
    void renameTrackFile (const juce::String& reference);
    void chooseBpmCorrection (SolvaranLibraryOperations::BpmEntries entries, const juce::String& subject, const juce::String& detail);
    void fitBpmToRange (SolvaranLibraryOperations::BpmEntries entries, const juce::String& subject);
    void confirmCheckUnavailableFiles();
    /** Kind 6's follow-up: offers the unavailable files it found for removal. */
    void offerUnavailableRemoval (const juce::StringArray& paths);
    void chooseMetadataImport();
    void chooseMetadataExport();
    void chooseSharedCollectionImport();
    void manageSharedCollections();
    void importCollectionFromMixLink();
    void exportCollection();
    void choosePlaylistForLibrary();
    /** With chooseGroup the group dialog decides the group first (dismissed: nothing happens).
        `onDone` is told once whether the tracks were imported (false also for a dismissed dialog);
        see SolvaranLibraryOperations::importPlaylistIntoLibrary. */
    void importPlaylistIntoLibrary (const juce::StringArray& paths, bool chooseGroup,
                                    SolvaranLibraryOperations::ImportDone onDone = {});

    /** The metadata file a chosen location is written to: ".json" added without an extension. */
    static juce::File metadataFileFor (const juce::File& chosen);
    /** The proposed ".sdjcollection" file of a collection name, in the folder. */
    static juce::File collectionFileFor (const juce::String& name, const juce::File& folder);

    /** The prompt on screen, for the window's tests (null when none is open). */
    juce::AlertWindow* getOpenPrompt() const { return openPrompt.getComponent(); }

    /** Where a web search or a folder is opened; the desktop's opener by default. */
    std::function<juce::Result (const juce::File&)> revealInFileManager;

    /** A file dialog: its title, the file it opens at, the patterns and the FileBrowserComponent flags. */
    struct FileDialog
    {
        juce::String title;
        juce::File initialFile;
        juce::String patterns;
        int flags = 0;
    };

    /** Opens a file dialog and hands back the chosen file, or an empty file when it was dismissed;
        the platform's native dialog over the window by default. */
    std::function<void (const FileDialog&, std::function<void (const juce::File&)> onChosen)> chooseFile;

private:
    using Fields = juce::StringArray;

    struct Selection
    {
        const std::vector<SolvaranLibrary::Track>& rows;
        std::vector<SolvaranLibrary::Track::Availability> availability;
        juce::Array<int> selected;
    };
    Selection selection() const;

    /** A text prompt: fields as (name, label, initial text); the callback gets the trimmed
        texts after the first button, never after Cancel. */
    void prompt (const juce::String& title, const juce::String& message, const juce::String& button,
                 const std::vector<std::array<juce::String, 3>>& fields, std::function<void (const Fields&)> onConfirm,
                 bool numeric = false);
    void promptBpmValue (const juce::String& title, const juce::String& message, const juce::String& button,
                         const juce::StringArray& labels, const std::vector<double>& initial,
                         std::function<void (const std::vector<double>&)> onConfirm);
    void askToRename (const juce::File& file, const juce::String& message, const juce::String& typed);
    void confirm (const juce::String& title, const juce::String& message, const juce::String& button, std::function<void()> onConfirm);
    /** chooseFile; `onChosen` runs only for a chosen file while this object lives. */
    void openFileDialog (const FileDialog& dialog, std::function<void (const juce::File&)> onChosen);
    void status (const juce::String& text);

    PluginLookAndFeelManager& lookAndFeelManager;
    juce::Component& window;
    Host& host;
    SolvaranLibraryPage& page;
    SolvaranLibraryOperations& operations;
    SolvaranLibraryCommands& commands;
    SolvaranLibraryChoosers playlistChoosers { commands };
    PluginAsyncFileChooser chooser;
    juce::Component::SafePointer<juce::AlertWindow> openPrompt;
    double fitFrom = 0.0, fitTo = 0.0;   // the last accepted range
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
