#pragma once

#include "ui/library/SolvaranLibraryPage.h"
#include "ui/library/SolvaranPlaybackController.h"
#include "ui/library/SolvaranTrackDragAndDrop.h"

/**
    Joins the LIBRARY page to the track preview and to drags out of its table: the preview's
    questions about the Library list are answered from the page (its rows, availability,
    selection and whether its view is current), and the page's play buttons and drags reach the
    preview and the agent track index. What only the window knows (the Mix page's track lookup,
    the other pages' neighbours, the active tab) comes through the functions below; an empty
    function answers "none".

    Lifecycle: the page and the agent track store must outlive this object; connect() is called
    once the preview controller (which takes this object as its host) exists.

    Threads: the message thread.
*/
class SolvaranLibraryPagePreview : public SolvaranPlaybackController::Host
{
public:
    SolvaranLibraryPagePreview (SolvaranLibraryPage& page, SolvaranAgentTrackStore& agentTracks);

    /** Fills the page's play, is-playing and drag actions. */
    void connect (SolvaranPlaybackController& controller);

    std::function<std::optional<SolvaranLibrary::Track> (const juce::String& path)> findMixTrack;
    std::function<void()> repaintOtherLists;
    std::function<int()> currentTab;
    std::function<int (SolvaranPlaybackController::Source, int row, int direction)> neighbourRow;
    std::function<void (SolvaranPlaybackController::Source, int row)> auditionNeighbour;
    std::function<bool()> mixReady;
    /** The application: a file found back by a row's play button is taken back as one changed
        track (its row and the Mix page's planning tracks); empty: the library is listed again. */
    std::function<void (const juce::String& path)> takeTrackBack;
    bool application = false;

    // SolvaranPlaybackController::Host
    const std::vector<SolvaranLibrary::Track>& getLibraryRows() override;
    std::vector<int> getLibraryRowsWithPathKey (const juce::String& key) override;
    SolvaranLibrary::Track::Availability getAvailability (int row) override;
    int getFirstSelectedLibraryRow() override;
    void selectLibraryRow (int row) override;
    bool isLibraryViewCurrent() override;
    void markFileUnavailable (const juce::String& path) override;
    FileLook findFileAgain (const juce::String& path) override;
    std::optional<bool> fileListedBack (const juce::String& path) override;
    void updateLibraryContent() override;
    std::optional<SolvaranLibrary::Track> findTrack (const juce::String& path) override;
    void repaintPlayingState() override;
    int getActiveTab() override;
    int findNeighbourPlayableRow (SolvaranPlaybackController::Source source, int row, int direction) override;
    void playNeighbourRow (SolvaranPlaybackController::Source source, int row) override;
    bool isMixReadyForAdvance() override;
    bool isApplication() override { return application; }

private:
    SolvaranLibraryPage& page;
    SolvaranAgentTrackStore& agentTracks;
};
