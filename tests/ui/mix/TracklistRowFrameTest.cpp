/*
 * Checks which one-pixel lines marksFor returns for a single tracklist row, given the row's
 * segment and an optional selection. The first test runs a table of cases sharing one six-slot
 * layout, and compares both the neighbour flag and the lines, the latter as text through describe.
 * The second feeds in sizes, rows and selections that do not fit together.
 */
#include "ui/mix/SolvaranTracklistRowFrame.h"

#include <gtest/gtest.h>

using namespace SolvaranTracklistRowFrame;

namespace
{
    constexpr int width = 300, height = 56;
    constexpr auto locked = Line::Kind::lockedSegment, outline = Line::Kind::selectedSegment;

    // Every line lies inside the row, so the bottom edge sits at y = 55 for a height of 56. Lock
    // and outline edges share the same rectangles and differ only in kind.
    const Line lockTop { { 0, 0, width, 1 }, locked }, lockBottom { { 0, height - 1, width, 1 }, locked };
    const Line left { { 0, 0, 1, height }, outline }, right { { width - 1, 0, 1, height }, outline };
    const Line outlineTop { { 0, 0, width, 1 }, outline }, outlineBottom { { 0, height - 1, width, 1 }, outline };

    // A tracklist of six slots: 0-1 unlocked, 2-4 locked, 5 unlocked.
    const Span opening { 0, 2, false }, lockedRun { 2, 5, true }, closing { 5, 6, false };

    struct Case
    {
        const char* name;
        int row;
        std::optional<Span> segment;
        std::optional<SingleSelection> selection;
        // True when the row shares the selected segment but is not the selected row itself.
        bool neighbour;
        std::vector<Line> lines;
    };

    // Keeps the order of the lines, so a comparison fails on a wrong sequence as well as on a
    // wrong kind or area, and the failure message stays readable.
    std::string describe (const std::vector<Line>& lines)
    {
        std::string text;

        for (const auto& line : lines)
            text += (line.kind == locked ? "lock " : "outline ") + line.area.toString().toStdString() + "; ";

        return text;
    }
}

TEST (TracklistRowFrame, LockedRulesAndSelectedOutlineByRowPlace)
{
    const std::vector<Case> cases {
        { "unlocked row, nothing selected",            0, opening,   std::nullopt,                 false, {} },
        { "first row of a locked run",                 2, lockedRun, std::nullopt,                 false, { lockTop } },
        { "middle row of a locked run",                3, lockedRun, std::nullopt,                 false, {} },
        { "last row of a locked run",                  4, lockedRun, std::nullopt,                 false, { lockBottom } },
        { "one-row locked run closes on both sides",   0, Span { 0, 1, true }, std::nullopt,       false, { lockTop, lockBottom } },

        { "selected row heads its unlocked segment",   0, opening, SingleSelection { 0, opening }, false, { left, right, outlineTop } },
        { "neighbour closes the selected segment",     1, opening, SingleSelection { 0, opening }, true,  { left, right, outlineBottom } },
        { "single-row segment is boxed in",            5, closing, SingleSelection { 5, closing }, false, { left, right, outlineTop, outlineBottom } },
        { "locked rules come before the outline",      2, lockedRun, SingleSelection { 3, lockedRun }, true, { lockTop, left, right, outlineTop } },
        { "selected middle row has only its sides",    3, lockedRun, SingleSelection { 3, lockedRun }, false, { left, right } },
        { "last locked row under the outline",         4, lockedRun, SingleSelection { 2, lockedRun }, true, { lockBottom, left, right, outlineBottom } },

        { "selection in another segment leaves the row alone", 1, opening, SingleSelection { 3, lockedRun }, false, {} },
        { "locked run keeps its rules beside another selection", 2, lockedRun, SingleSelection { 0, opening }, false, { lockTop } },
        { "row outside the slots gets nothing",        6, std::nullopt, SingleSelection { 5, closing }, false, {} },
    };

    for (const auto& c : cases)
    {
        // EXPECT failures do not stop the loop, so the trace tells which case each one came from.
        SCOPED_TRACE (c.name);
        const auto marks = marksFor (c.row, width, height, c.segment, c.selection);
        EXPECT_EQ (marks.segmentNeighbour, c.neighbour);
        EXPECT_EQ (describe (marks.lines), describe (c.lines));
    }
}

TEST (TracklistRowFrame, DegenerateInputsDrawNothing)
{
    // A zero-sized row, a row its segment does not hold and a selection whose row lies outside its
    // own segment must not yield lines at negative or stray positions.
    EXPECT_TRUE (marksFor (2, 0, height, lockedRun, std::nullopt).lines.empty());
    EXPECT_TRUE (marksFor (2, width, 0, lockedRun, std::nullopt).lines.empty());
    // Row 0 comes before the run's first row, 2.
    EXPECT_TRUE (marksFor (0, width, height, lockedRun, std::nullopt).lines.empty());

    // Row 0 is outside { 2, 5 }, so the selection adds no outline or neighbour flag, yet row 2
    // still heads the locked run and keeps its top rule.
    const auto stray = marksFor (2, width, height, lockedRun, SingleSelection { 0, lockedRun });
    EXPECT_FALSE (stray.segmentNeighbour);
    EXPECT_EQ (describe (stray.lines), describe ({ lockTop }));
}
