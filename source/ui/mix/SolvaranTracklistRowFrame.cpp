/*
 * Turns a row's place in its segment and the single selection into one-pixel rectangles in the
 * row's own coordinates. The locked rules are pushed before the outline, so where both share an
 * edge the outline comes later in painting order.
 */
#include "ui/mix/SolvaranTracklistRowFrame.h"

namespace SolvaranTracklistRowFrame
{
    Marks marksFor (int row, int width, int height, std::optional<Span> segment, std::optional<SingleSelection> selection)
    {
        Marks marks;

        if (! segment.has_value() || ! segment->contains (row) || width <= 0 || height <= 0)
            return marks;

        const juce::Rectangle<int> top { 0, 0, width, 1 }, bottom { 0, height - 1, width, 1 };
        const auto isFirst = row == segment->first;
        // end is exclusive: with first 4 and end 7 the last row is 6. A one-row segment is first
        // and last at once and gets both edges.
        const auto isLast = row == segment->end - 1;

        if (segment->locked)
        {
            if (isFirst)
                marks.lines.push_back ({ top, Line::Kind::lockedSegment });

            if (isLast)
                marks.lines.push_back ({ bottom, Line::Kind::lockedSegment });
        }

        // Only the rows of the selected row's own segment are outlined; the row's segment has to
        // be that very segment, not merely overlap its rows.
        if (! selection.has_value() || ! selection->segment.contains (selection->row)
            || selection->segment.first != segment->first || selection->segment.end != segment->end)
            return marks;

        // The checks above have established that this row lies in the selected segment, so a
        // different row number is enough.
        marks.segmentNeighbour = row != selection->row;

        constexpr auto kind = Line::Kind::selectedSegment;
        marks.lines.push_back ({ { 0, 0, 1, height }, kind });
        marks.lines.push_back ({ { width - 1, 0, 1, height }, kind });

        if (isFirst)
            marks.lines.push_back ({ top, kind });

        if (isLast)
            marks.lines.push_back ({ bottom, kind });

        return marks;
    }
}
