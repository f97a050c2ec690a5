#pragma once

#include "ui/mix/SolvaranPresetManager.h"

#include <functional>
#include <memory>

/**
    The Mix page's saved Mixes: the Mix selector's text, the Mix browser and the Mix Actions menu,
    and the commands New, Duplicate, Rename, Delete, Switch, Import and Export Mix, a new Mix from
    a playlist and the tracklist as a playlist.

    Each command asks what it needs, then posts one request to the page's document worker, which
    does every file operation; the page stays disabled until the answer with that request's number
    arrives, and SolvaranMixPageLogic applies and reports it. In the plug-in there is no worker and
    no saved Mix, so the commands find no catalog and do nothing.

    Message thread only. The page owns one; logic, dialogs and presets must outlive it.
*/
class SolvaranMixDocumentCommands
{
public:
    using Dialogs = SolvaranMixPanelDialogs;

    /** What a playlist import needs of the window. */
    struct Library
    {
        virtual ~Library() = default;
        virtual bool canAddAudioToLibrary() = 0;
        /** Queues the playlist's files for the library without waiting for its writes;
            `onImported` is told once, on the message thread, whether they were queued (false when
            refused: it reports why). */
        virtual void importPlaylistToLibrary (const juce::File& playlist, const juce::StringArray& files,
                                              std::function<void (bool imported)> onImported) = 0;
    };

    SolvaranMixDocumentCommands (SolvaranMixPageLogic& logic, Dialogs& dialogs, SolvaranPresetManager& presets, Library& library);

    /** The Mix selector's text and tooltip. */
    juce::String mixSelectorText() const;
    juce::String mixSelectorTooltip() const;
    /** The selector, New Mix and Mix Actions take clicks. */
    bool documentControlsEnabled() const;

    void showMixBrowser();
    void showMixMenu();
    void newMix();
    void duplicateMix();
    void renameMix();
    void confirmDeleteMix();
    void switchToMix (const juce::String& id);
    void chooseMixImport();
    void chooseMixExport();
    void choosePlaylistImport();
    void choosePlaylistExport();

    std::vector<Dialogs::BrowserItem> mixBrowserItems() const;
    std::vector<Dialogs::BrowserAction> mixBrowserActions (const juce::String& itemId) const;
    std::vector<Dialogs::MenuItem> mixMenuItems();

    /** The catalog's unique-name rule over the saved Mixes. */
    juce::String uniqueMixName (const juce::String& base) const;
    /** The refusal text when another saved Mix (not `exceptId`) has the name, ignoring case. */
    juce::String nameClash (const juce::String& name, const juce::String& exceptId) const;

private:
    void promptForMixName (const juce::String& title, const juce::String& message, const juce::String& defaultName,
                           const juce::String& confirmText, std::function<void (const juce::String&)> named);
    /** Refused while busy or when another Mix (not `exceptId`) has the name; else the typed target
        count is stored and the request that `post` makes is awaited. */
    void postUnderName (const juce::String& name, const juce::String& exceptId, const std::function<juce::int64()>& post);
    void importPlaylist (const juce::File& file);
    void importPlaylistDocument (const juce::File& file, const PlaylistParseResult& playlist);

    SolvaranMixPageLogic& logic;
    Dialogs& dialogs;
    SolvaranPresetManager& presets;
    Library& library;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);   // a library answering late finds it gone

    JUCE_DECLARE_NON_COPYABLE (SolvaranMixDocumentCommands)
};
