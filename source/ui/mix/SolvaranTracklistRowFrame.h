#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/**
    The marks a tracklist row carries over its fills: the rule lines that close a locked segment
    and the outline around the segment of the single selected row, plus whether the row is one of
    the selected row's segment neighbours. A pure function of the row's place in its segment and
    the selection; it draws nothing, the page paints what it returns.
*/
namespace SolvaranTracklistRowFrame
{
    /** A run of slot rows, first to end (exclusive), all locked or all unlocked. */
    struct Span
    {
        int first = 0, end = 0;
        bool locked = false;

        bool contains (int row) const noexcept { return row >= first && row < end; }
    };

    /** The one selected row and the segment it belongs to. */
    struct SingleSelection
    {
        int row = -1;
        Span segment;
    };

    struct Line
    {
        enum class Kind { lockedSegment, selectedSegment };

        juce::Rectangle<int> area;
        Kind kind = Kind::lockedSegment;

        bool operator== (const Line& other) const noexcept { return area == other.area && kind == other.kind; }
    };

    struct Marks
    {
        /** The row shares the single selected row's segment but is not that row. */
        bool segmentNeighbour = false;
        /** Locked-segment rules first, then the selected segment's outline, in painting order. */
        std::vector<Line> lines;
    };

    /** The marks of a row of the given size. `segment` is the row's own segment (none for a row
        outside the slots); `selection` is set only when exactly one slot row is selected. */
    Marks marksFor (int row, int width, int height, std::optional<Span> segment, std::optional<SingleSelection> selection);
}
