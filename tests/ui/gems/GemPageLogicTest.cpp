/*
 * Checks the logic behind the Gems list without any window: setGems turns a flat list of directed
 * pairs into heading and destination rows. Headings take up rows too, so row numbers and gem
 * indices differ, and gemIndex leads from a row back to its gem. Texts, pair lookup, stepping to a
 * playable neighbour and turning a click into a rank work on these row numbers. Rows out of range
 * give null, empty text or -1.
 */
#include "ui/gems/SolvaranGemPageLogic.h"

#include <gtest/gtest.h>

using Logic = SolvaranGemPageLogic;
using Gem = SolvaranLibrary::SavedGem;

namespace
{
    // Rank 0 stands for unrated and a created time of 0 for no date, as the tooltip and date
    // checks show. The display names are cut from the paths.
    Gem gem (const juce::String& source, const juce::String& destination, int rank = 0, juce::int64 created = 0)
    {
        Gem g;
        g.sourcePath = source;
        g.destinationPath = destination;
        g.sourceFileName = juce::File (source).getFileName();
        g.destinationFileName = juce::File (destination).getFileName();
        g.rank = rank;
        g.createdTimeMs = created;
        return g;
    }

    /** Two sources: a.wav with two destinations, then b.wav with one. */
    Logic threeGems()
    {
        // The five rows are 0 heading a, 1 b, 2 c, 3 heading b, 4 c. b.wav is thus both a
        // destination and a source, and c.wav stands under two sources, which gives the lookups
        // repeated paths to tell apart.
        Logic logic;
        logic.setGems ({ gem ("/m/a.wav", "/m/b.wav", 3), gem ("/m/a.wav", "/m/c.wav"), gem ("/m/b.wav", "/m/c.wav", 5) });
        return logic;
    }
}

TEST (GemPageRows, GroupsConsecutiveGemsOfOneSourceUnderAHeading)
{
    const auto logic = threeGems();
    ASSERT_EQ (logic.getNumRows(), 5);

    // A heading holds the index of the first gem of its group, so row 3 has gem 2 just like row 4
    // beneath it. Its path is the source and it carries the count; destination rows have count 0
    // and the destination's path.
    const int kinds[] = { Logic::sourceRow, Logic::destinationRow, Logic::destinationRow, Logic::sourceRow, Logic::destinationRow };
    const std::int64_t gems[] = { 0, 0, 1, 2, 2 };
    const int counts[] = { 2, 0, 0, 1, 0 };
    const char* paths[] = { "/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/b.wav", "/m/c.wav" };

    for (int row = 0; row < 5; ++row)
    {
        SCOPED_TRACE (row);
        EXPECT_EQ (logic.rowAt (row)->kind, kinds[row]);
        EXPECT_EQ (logic.rowAt (row)->gemIndex, gems[row]);
        EXPECT_EQ (logic.rowAt (row)->destinationCount, counts[row]);
        EXPECT_EQ (logic.trackPath (row), paths[row]);
    }

    EXPECT_EQ (logic.summaryText(), "3 gems from 2 sources");
    EXPECT_EQ (logic.rowAt (5), nullptr);
    EXPECT_EQ (logic.gemForRow (-1), nullptr);
    EXPECT_TRUE (logic.trackPath (9).isEmpty());
}

// A stored rank change reaches its one directed pair in place (found by path keys); the reverse
// pair, an unknown pair and the other rows keep theirs.
TEST (GemPageRows, ARankChangeReachesItsPairInPlace)
{
    auto logic = threeGems();
    // The steps share one list, so changes add up: the 4 from the first step is still there in the
    // last. Gem 1 then outranks gem 0, yet the order stays, since a rank change does not sort.
    const struct { const char* source; const char* destination; int rank; bool found; int ranks[3]; } steps[] = {
        { "/m/a.wav", "/m/c.wav", 4, true, { 3, 4, 5 } },
        { "/m/c.wav", "/m/a.wav", 1, false, { 3, 4, 5 } },
        { "/m/b.wav", "/m/a.wav", 2, false, { 3, 4, 5 } },
        { "/m/b.wav", "/m/c.wav", 0, true, { 3, 4, 0 } },
    };

    for (const auto& step : steps)
    {
        EXPECT_EQ (logic.setGemRank (step.source, step.destination, step.rank), step.found) << step.source << step.destination;

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (logic.getGems()[(size_t) i].rank, step.ranks[i]) << step.source << step.destination << " gem " << i;
    }

    EXPECT_EQ (logic.getNumRows(), 5);
}

TEST (GemPageRows, SummaryCountsSingularAndEmptyLists)
{
    Logic logic;
    logic.setGems ({});
    EXPECT_EQ (logic.summaryText(), "0 gems from 0 sources");
    EXPECT_EQ (logic.getNumRows(), 0);

    // setGems replaces the earlier list, so one gem gives two rows: its heading and its
    // destination.
    logic.setGems ({ gem ("/m/a.wav", "/m/b.wav") });
    EXPECT_EQ (logic.summaryText(), "1 gem from 1 source");
    EXPECT_EQ (logic.getNumRows(), 2);

    // File names on this system tell case apart, so these are two sources.
    logic.setGems ({ gem ("/m/A.wav", "/m/b.wav"), gem ("/m/a.wav", "/m/b.wav") });
    EXPECT_EQ (logic.summaryText(), "2 gems from 2 sources");
}

TEST (GemPageRows, TextsOfHeadingAndDestinationRows)
{
    Logic logic;
    // Months in juce::Time count from 0, so 2 is March and the date text reads 2026-03-09.
    auto first = gem ("/m/a.wav", "/m/b.wav", 1, juce::Time (2026, 2, 9, 12, 0).toMilliseconds());
    first.transitionSummary = "Relative minor";
    first.keyProfileId = "zov";
    auto second = gem ("/m/a.wav", "/m/c.wav");
    second.keyProfileId = "kv7";
    logic.setGems ({ first, second });

    const auto dot = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x00b7) + " ";
    const auto arrow = juce::String::charToString ((juce::juce_wchar) 0x25c6) + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + "  ";

    EXPECT_EQ (logic.firstLine (0), "a.wav");
    EXPECT_EQ (logic.secondLine (0), "2 saved destinations" + dot + "/m/a.wav");
    EXPECT_EQ (logic.firstLine (1), arrow + "b.wav");
    EXPECT_EQ (logic.secondLine (1), "Relative minor" + dot + "zov");
    EXPECT_EQ (logic.secondLine (2), "kv7") << "no separator without a summary";
    EXPECT_EQ (logic.savedDateText (1), "2026-03-09");
    EXPECT_TRUE (logic.savedDateText (2).isEmpty()) << "no created time";
    EXPECT_TRUE (logic.savedDateText (0).isEmpty()) << "heading rows show no date";

    EXPECT_EQ (logic.tooltip (0), "/m/a.wav\n2 saved destinations\nDouble-click to play from this track through the Gems list; "
                                  "drag to send this track to your DAW");
    EXPECT_EQ (logic.tooltip (1), "/m/b.wav\nRelative minor\nPersonal rating: 1 star\nClick a star to rate this Gem; click the current "
                                  "rating again to clear it.\nRight-click to manage this directed pair; Mix placement locks both tracks. "
                                  "Double-click to play from this track through the Gems list; drag to send this track to your DAW");
    // Without a summary its line is dropped, so the rating follows the path directly.
    EXPECT_TRUE (logic.tooltip (2).startsWith ("/m/c.wav\nPersonal rating: Unrated\n"));
    EXPECT_TRUE (logic.tooltip (3).isEmpty());
}

TEST (GemPageRows, FindsThePairByPathKeysOnDestinationRowsOnly)
{
    const auto logic = threeGems();
    EXPECT_EQ (logic.findPairRow ("/m/a.wav", "/m/c.wav"), 2);
    EXPECT_EQ (logic.findPairRow ("/m/./b.wav", "/m/c.wav"), 4) << "paths compare by their keys";
    EXPECT_EQ (logic.findPairRow ("/m/c.wav", "/m/a.wav"), -1) << "pairs are directed";
    EXPECT_EQ (logic.findPairRow ({}, {}), -1);
}

TEST (GemPagePlayThrough, StepsOverUnavailableRowsInBothDirections)
{
    const auto logic = threeGems();   // rows: a, b, c, b, c
    const auto allButC = [] (const juce::String& path) { return ! path.endsWith ("c.wav"); };
    const auto all = [] (const juce::String&) { return true; };

    // The row is taken as given unless it is -1. Then the selected row is tried, and if that does
    // not hold the path, the search starts at the top for direction 1 and at the bottom for -1. A
    // wrong row, such as 0 for b.wav or 7 for a.wav, gives -1 without such a search.
    struct Case
    {
        const char* path;
        int direction, row, selected;
        bool onlySomeAvailable;
        int expected;
    };

    // b.wav sits in rows 1 and 3, so without a row both directions arrive at row 2: 1 + 1 and 3 -
    // 1. Stepping past either end gives -1 and does not wrap round.
    const Case cases[] = {
        { "/m/a.wav", 1, 0, -1, false, 1 },
        { "/m/b.wav", 1, 1, -1, true, 3 },     // c.wav at row 2 is gone
        { "/m/b.wav", -1, 3, -1, true, 1 },
        { "/m/c.wav", 1, 4, -1, false, -1 },   // last row
        { "/m/a.wav", -1, 0, -1, false, -1 },
        { "/m/a.wav", 0, 0, -1, false, -1 },   // no direction
        { "/m/b.wav", 1, 0, -1, false, -1 },   // the row does not hold the path
        { "/m/b.wav", 1, -1, -1, false, 2 },   // found from the top: row 1
        { "/m/b.wav", -1, -1, -1, false, 2 },  // found from the bottom: row 3
        { "/m/b.wav", 1, -1, 3, false, 4 },    // the selected row holds it
        { "/m/x.wav", 1, -1, -1, false, -1 },
        { "/m/a.wav", 1, 7, -1, false, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " direction " + juce::String (c.direction) + " row " + juce::String (c.row));
        // Both arms are wrapped in std::function so that the conditional has one type.
        EXPECT_EQ (logic.findAdjacentPlayableRow (c.path, c.direction, c.row, c.selected, c.onlySomeAvailable ? std::function<bool (const juce::String&)> (allButC)
                                                                                                              : std::function<bool (const juce::String&)> (all)),
                   c.expected);
    }
}

TEST (GemPageRating, AClickPicksTheStarAndTheCurrentRatingClears)
{
    const auto logic = threeGems();   // row 1 rated 3, row 2 unrated, row 4 rated 5

    struct Case
    {
        int row, width;
        float x;
        int expected;
    };

    // The stars are centred in the column, 21 apart, and a click goes to the nearest one. At width
    // 101 the centres run from 8.5 to 92.5, so the first border is 8.5 + 10.5 = 19, and 18 still
    // gives star 1. A point beyond the last star gives 5. An expected 0 clears the rating, while
    // -1 means the row cannot be rated.
    const Case cases[] = {
        { 2, 101, 0.0f, 1 }, { 2, 101, 18.0f, 1 }, { 2, 101, 19.0f, 2 }, { 2, 101, 82.0f, 5 }, { 2, 90, 100.0f, 5 },
        { 2, 121, 28.0f, 1 }, { 2, 121, 29.0f, 2 },     // the first centre moves to 18.5
        { 1, 101, 50.0f, 0 },                          // the third star of a Gem rated 3 clears it
        { 4, 101, 50.0f, 3 },
        { 0, 101, 50.0f, -1 },                         // heading rows have no rating
        { 9, 101, 50.0f, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.row) + " / " + juce::String (c.width) + " / " + juce::String (c.x));
        EXPECT_EQ (logic.rankAfterClick (c.row, c.width, c.x), c.expected);
    }
}

// A count of 1 takes the singular Gem, 4 takes the plural.
TEST (GemPageRating, ClearQuestionNamesTheCount)
{
    EXPECT_EQ (Logic::clearAllMessage (1), "Permanently remove all 1 saved Gem from Solvaran DJ?\n\nAudio files, Library tracks, and Mix "
                                           "tracklists will not be deleted. This cannot be undone.");
    EXPECT_TRUE (Logic::clearAllMessage (4).startsWith ("Permanently remove all 4 saved Gems from"));
}
