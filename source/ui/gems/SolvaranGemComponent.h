#pragma once

#include "ui/gems/SolvaranGemPageLogic.h"
#include "ui/shared/SolvaranButtons.h"
#include "ui/shared/SolvaranTableListBox.h"

#include <zov_common/zov_common.h>

/**
    The GEMS page: the saved directed pairs grouped by source track, with ratings, dates and
    tooltips; play, play-through, rating by clicking the stars, the row menu (place the pair into
    the Mix, show the track, rename it, rate, remove), REMOVE GEM, CLEAR GEMS... and dragging a
    track out.

    The page never reads or writes the Library: the window hands it the whole list after every
    refresh (loadSavedGems) and carries out every change through the Host, whose next refresh
    brings the new list back. Message thread only.
*/
class SolvaranGemComponent : public juce::Component,
                             public juce::DragAndDropContainer,
                             public juce::TableListBoxModel,
                             private juce::AsyncUpdater
{
public:
    using SavedGem = SolvaranLibrary::SavedGem;

    /** What the page asks of the window. */
    struct Host
    {
        virtual ~Host() = default;
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        virtual void showStatusMessage (const juce::String& text) = 0;
        /** Plays the track as coming from the Gems list at that row; again on the same row pauses. */
        virtual void playGemTrack (const juce::File& track, int row) = 0;
        virtual bool isTrackPlaying (const juce::File& track) = 0;
        virtual bool isTrackAvailable (const juce::String& path) = 0;
        virtual juce::var getTrackDragDescription (const juce::StringArray& paths) = 0;
        /** A drag of these tracks has started: what it will hand to another program may be made ready. */
        virtual void trackDragStarted (const juce::var& /*description*/) {}
        virtual bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files) = 0;
        virtual void showTrackInLibrary (const juce::String& path) = 0;
        virtual bool canManageLibrary() = 0;
        virtual void renameTrackFile (const juce::File& file) = 0;
        /** 0 appends, 1 inserts after the selected Mix track, 2 replaces the tracklist. */
        virtual void placeGemPair (const SavedGem& gem, int placement) = 0;
        virtual bool hasSelectedMixTrack() = 0;
        virtual void setGemRank (const SavedGem& gem, int rank) = 0;
        /** Asks the user first. */
        virtual void removeSavedGem (const SavedGem& gem) = 0;
        virtual void clearSavedGems() = 0;
    };

    SolvaranGemComponent (Host& host, SolvaranGlobals& globals);
    ~SolvaranGemComponent() override;

    /** Replaces the list, keeping the selected pair selected when it is still listed. */
    void loadSavedGems (std::vector<SavedGem> list, const juce::String& error);
    /** A stored rank change, in place: that pair's row shows the rank without a new listing. */
    void applyGemRank (const juce::String& sourcePath, const juce::String& destinationPath, int rank);
    /** Selects the destination row of that pair; false when it is not listed. */
    bool selectGem (const juce::String& sourcePath, const juce::String& destinationPath);

    int findAdjacentPlayableRow (const juce::String& path, int direction, int row);
    void playRow (int row);
    bool isRowPlaying (int row);

    void removeSelectedGem();
    void confirmClearAll();
    void showGemContextMenu (int row);
    void revealSavedTrack (const juce::File& file);

    const SolvaranGemPageLogic& getLogic() const noexcept { return logic; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    int getColumnAutoSizeWidth (int column) override;
    juce::String getCellTooltip (int row, int column) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                               bool& canMoveFiles) override;

    enum Column { playColumn = 1, relationshipColumn = 2, ratingColumn = 3, savedColumn = 4 };

    /** Sets the rating the click at x (within the rating column) of that row asks for. */
    void rateFromClick (int row, float x);
    /** Runs a row menu item as if chosen (ids as in the menu). */
    void runMenuItem (int row, int id);

    // The page's widgets, reachable for the window's layout checks and the tests.
    juce::Label titleLabel, summaryLabel, helpLabel, emptyLabel;
    SolvaranTableListBox table;
    SolvaranTextButton clearButton { "CLEAR GEMS..." }, removeButton { "REMOVE GEM" };

private:
    void handleAsyncUpdate() override { updateHeaderText(); }
    void updateHeaderText();
    void updateButtons();
    void fitRelationshipColumn();
    juce::Colour theme (ThemeColour) const;

    Host& host;
    SolvaranGemPageLogic logic;
    juce::Font cellFont, smallFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranGemComponent)
};
