#pragma once

#include "model/records/SolvaranLibraryQuery.h"

#include <functional>
#include <vector>

/**
    What the GEMS page shows: the saved Gems grouped into one heading row per source track followed
    by one row per saved destination, the count summary, the texts and tooltips of each row, and
    the play-through navigation over the rows. No drawing and no window here; the page component
    draws these texts and forwards its clicks.

    Message thread only, like the page that owns it.
*/
class SolvaranGemPageLogic
{
public:
    using SavedGem = SolvaranLibrary::SavedGem;

    enum RowKind { sourceRow = 0, destinationRow = 1 };

    struct Row
    {
        int kind = sourceRow;
        std::int64_t gemIndex = 0;      // destination: its own Gem; source: the first Gem of that source
        int destinationCount = 0;       // source rows only
    };

    /** Takes the list (in the Library's order) and rebuilds the rows and the summary. */
    void setGems (std::vector<SavedGem> list);
    /** The first Gem of that directed pair (path keys) takes the rank; false when none is listed. */
    bool setGemRank (const juce::String& sourcePath, const juce::String& destinationPath, int rank);

    const std::vector<SavedGem>& getGems() const noexcept { return gems; }
    const std::vector<Row>& getRows() const noexcept      { return rows; }
    int getNumRows() const noexcept                       { return (int) rows.size(); }

    /** The row, or null outside the rows. */
    const Row* rowAt (int row) const;
    /** The Gem of a row (the first of its source on a heading row), or null. */
    const SavedGem* gemForRow (int row) const;
    bool isDestinationRow (int row) const;
    /** The source path on a heading row, the destination path on a destination row; empty otherwise. */
    juce::String trackPath (int row) const;

    /** "3 gems from 2 sources". */
    juce::String summaryText() const;

    /** The two lines of the relationship cell and the "Saved" cell of a row. */
    juce::String firstLine (int row) const;
    juce::String secondLine (int row) const;
    juce::String savedDateText (int row) const;
    juce::String tooltip (int row) const;

    /** The destination row of that directed pair (path keys compared), or -1. */
    int findPairRow (const juce::String& sourcePath, const juce::String& destinationPath) const;

    /** The selected row when its track is the path's, else the first row from the top (direction
        0 or more) or from the bottom whose track is that path; -1 when none. */
    int findRowForTrack (const juce::String& path, int direction, int selectedRow) const;

    /** The next row in the direction from `row` (found by the path when below 0) whose track is
        available; -1 when there is none, the row does not hold the path or the direction is 0. */
    int findAdjacentPlayableRow (const juce::String& path, int direction, int row, int selectedRow,
                                 const std::function<bool (const juce::String&)>& isAvailable) const;

    /** The rating a click at x in a rating cell of that width sets: the star clicked, or 0 when it
        is the Gem's current rating. -1 for a row that is not a destination row. */
    int rankAfterClick (int row, int cellWidth, float x) const;

    /** The question of CLEAR GEMS... for that many Gems. */
    static juce::String clearAllMessage (int count);

private:
    std::vector<SavedGem> gems;
    std::vector<Row> rows;
    int sourceCount = 0;
};
