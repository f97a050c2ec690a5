#pragma once

#include "ui/explorer/SolvaranExplorerComponent.h"
#include "ui/explorer/SolvaranGemFinderSearch.h"
#include "ui/mix/SolvaranMixComponent.h"

/**
    The Mix page's side of the Rev Azodev: opens the panel on the selected tracklist row, runs its
    candidate requests on the search thread and hands the results in on the page's timer, and
    places a chosen candidate into the Mix as one undo revision through the page's logic.

    The Mix page owns one and calls `timerTick` from its 10 Hz timer. Message thread only.
*/
class SolvaranGemFinderPage : private SolvaranExplorerComponent::Host
{
public:
    SolvaranGemFinderPage (SolvaranMixComponent& page, SolvaranMixComponent::Host& window, juce::AudioParameterFloat* chordLevel);
    ~SolvaranGemFinderPage() override;

    SolvaranExplorerComponent& getPanel() noexcept { return panel; }

    /** Opens the panel for the one selected tracklist track, when it has a usable outgoing key. */
    void openGemFinder();
    /** Selects the last tracklist track alone and opens the panel for it. */
    void findNextGemForLastTrack();
    /** Takes in a finished candidate search. */
    void timerTick();
    /** A candidate search was asked for and its result has not been taken in yet. */
    bool isSearchPending() const noexcept { return awaitedSearch != 0; }

    // The panel's host operations that the Mix page's own commands use too.
    void placeGemFinderCandidate (const juce::String& reference, int placement) override;
    void stopChordPreview() override;

private:
    PluginLookAndFeelManager& getLookAndFeelManager() override { return window.getLookAndFeelManager(); }
    juce::String describeKey (int root, int mode) override;
    void refreshGemFinderCandidates (const KeyChord& guide) override;
    void auditionTrack (const juce::String& reference) override;
    bool isTrackAvailable (const juce::String& reference) override { return window.isTrackAvailable (reference); }
    juce::var getTrackDragDescription (const juce::StringArray& references) override { return window.getTrackDragDescription (references); }
    void trackDragStarted (const juce::var& description) override { window.trackDragStarted (description); }
    bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files, bool&) override
    {
        return window.prepareExternalTrackDrag (details, files);
    }
    int getMixTrackCount() override { return page.getLogic().slotCount(); }
    void setChordPreview (const std::array<bool, 12>& notes, int root, bool playing, float levelDb) override
    {
        window.setChordPreview (notes, root, playing, levelDb);
    }

    SolvaranMixComponent& page;
    SolvaranMixComponent::Host& window;
    SolvaranGemFinder::CandidateSearch search;
    juce::int64 awaitedSearch = 0;   // the sequence of the newest search posted, 0 once taken in
    SolvaranExplorerComponent panel;

    JUCE_DECLARE_NON_COPYABLE (SolvaranGemFinderPage)
};
