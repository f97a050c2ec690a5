#pragma once

#include "ui/mix/SolvaranMixComponent.h"
#include "ui/mix/SolvaranTracklistEdits.h"

/**
    The exclusions side page of the Mix page: one row per excluded track and scope (the entire Mix,
    one position or a run of positions), a preview button per row, and the two removals. The rows
    are a copy taken from the document whenever the page refreshes. Message thread only.
*/
class SolvaranMixComponent::ExclusionsPage : public juce::Component,
                                             public juce::TableListBoxModel
{
public:
    using Entry = SolvaranTracklistEdits::ExclusionEntry;

    explicit ExclusionsPage (SolvaranMixComponent& owner);
    ~ExclusionsPage() override;

    void refreshExclusions();
    juce::String trackDisplayName (const Entry& entry) const;
    void previewExclusion (int row);
    void removeSelectedExclusions();
    void clearAllExclusions();
    void updateButtons();

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override { return (int) rows.size(); }
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    void selectedRowsChanged (int) override { updateButtons(); }
    void deleteKeyPressed (int) override { removeSelectedExclusions(); }
    juce::String getCellTooltip (int row, int column) override;

    SolvaranMixComponent& owner;
    std::vector<Entry> rows;
    juce::Font rowFont, detailFont;
    juce::Label title, countLabel, helpLabel;
    SolvaranTextButton back { "BACK TO MIX", SolvaranTextButton::SubpageRole::goesBack };
    juce::TableListBox table { "Mix exclusions", this };
    juce::Label emptyLabel;
    SolvaranTextButton removeSelected { "REMOVE SELECTED" }, clearAll { "CLEAR ALL..." };

private:
    /** The row's library track when it can be auditioned here; null otherwise. */
    const SolvaranLibrary::Track* previewableTrack (int row) const;
    double previewRate (const SolvaranLibrary::Track& track) const;
};
