/*
 * Exercises the star rating helpers, the Finder tag colours and the playback and text buttons,
 * partly through plain return values and partly by reading back painted pixels. The star tests tie
 * clicks, drawing and menu items to the same ratings of 1 to 5, with 0 and below as unrated. The
 * playback test first checks the opacities as plain numbers, then clicks a real button through the
 * message queue and compares its snapshots paused and playing.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/shared/SolvaranButtons.h"
#include "ui/shared/SolvaranRatingStars.h"

namespace
{
    /** Whether the pixel is painted (not the transparent start). */
    bool painted (const juce::Image& image, float x, float y)
    {
        return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y)).getAlpha() > 0;
    }

    // Flattens the menu to one string per entry, so that a single comparison covers order, ids,
    // ticks and texts.
    juce::StringArray menuItems (const juce::PopupMenu& menu)
    {
        juce::StringArray items;

        // The iterator starts before the first entry, so next() has to run before getItem().
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.add (item.isSeparator ? juce::String ("---")
                                        : juce::String (item.itemID) + (item.isTicked ? " ticked " : " ") + item.text);
        }

        return items;
    }
}

TEST (RatingStars, ClickPositionGivesTheNearestStar)
{
    // The border between two stars lies halfway, and a click on it counts for the right one. At
    // width 101 the centres are 8.5, 29.5 and so on, so 19.0 already gives 2 and 61.0 gives 4. At
    // width 132 the first border moves to 34.5. Positions beyond either end clamp to 1 or 5.
    const std::tuple<int, float, int> cases[] = {
        { 101, 0.0f, 1 },   { 101, 18.0f, 1 },  { 101, 19.0f, 2 },  { 101, 61.0f, 4 },
        { 101, 100.0f, 5 }, { 132, 34.0f, 1 },  { 132, 34.5f, 2 },  { 132, 500.0f, 5 },
        { 60, 19.0f, 2 },   { 60, -10.0f, 1 },
    };

    for (const auto& [width, x, rating] : cases)
        EXPECT_EQ (ratingAtPosition (width, x), rating) << width << " " << x;

    // Five stars at a pitch of 21 span 84 between the outer centres, and the rest is split evenly:
    // (132 - 84) / 2 = 24. Width 60 would give -12, so the centre stops at 8.5.
    EXPECT_FLOAT_EQ (RatingStarGeometry::firstCentre (101.0f), 8.5f);
    EXPECT_FLOAT_EQ (RatingStarGeometry::firstCentre (60.0f), 8.5f);
    EXPECT_FLOAT_EQ (RatingStarGeometry::firstCentre (132.0f), 24.0f);
}

TEST (RatingStars, FilledStarsUpToTheRatingAndOutlinesAfter)
{
    // Cleared to transparent, because painted() counts any alpha above zero.
    juce::Image image (juce::Image::ARGB, 101, 30, true);
    {
        juce::Graphics g (image);
        paintRatingStars (g, { 0, 0, 101, 30 }, 3, juce::Colours::red, juce::Colours::blue);
    }

    // Star centres at 8.5 + 21 i, y 15: filled for the first three, hollow for the others.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (painted (image, 8.5f + 21.0f * (float) i, 15.0f), i < 3) << i;

    EXPECT_TRUE (painted (image, 92.5f, 15.0f - 8.0f));   // the last star's outline, near its top point
    EXPECT_FALSE (painted (image, 100.0f, 2.0f));

    // A narrow area keeps the pitch and runs past its right edge.
    juce::Image narrow (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (narrow);
        // The area is 60 wide but the image 120, so the fifth star at 8.5 + 4 * 21 = 92.5 can be
        // seen.
        paintRatingStars (g, { 0, 0, 60, 30 }, 5, juce::Colours::red, juce::Colours::blue);
    }

    EXPECT_TRUE (painted (narrow, 92.5f, 15.0f));
}

TEST (RatingStars, MenuTicksTheCurrentRating)
{
    juce::PopupMenu three;
    // Item ids are the base plus the rating, so base 10 gives 13 for three stars and 10 itself for
    // Unrated.
    addRatingMenuItems (three, 10, 3);
    EXPECT_EQ (menuItems (three), juce::StringArray ({ "15 5 stars", "14 4 stars", "13 ticked 3 stars", "12 2 stars", "11 1 star",
                                                       "---", "10 Unrated" }));

    for (const auto rating : { 0, -1 })
    {
        juce::PopupMenu unrated;
        addRatingMenuItems (unrated, 10, rating);
        EXPECT_EQ (menuItems (unrated), juce::StringArray ({ "15 5 stars", "14 4 stars", "13 3 stars", "12 2 stars", "11 1 star", "---",
                                                             "10 ticked Unrated" }))
            << rating;
    }
}

TEST (RatingStars, FinderTagColoursByIndex)
{
    EXPECT_EQ (finderTagColourName (1), "Gray");
    EXPECT_EQ (finderTagColourName (7), "Orange");
    EXPECT_EQ (finderTagColour (6), juce::Colour (0xffef6259));

    // Indices outside 1 to 7 give an empty name and a fully transparent colour.
    for (const auto index : { 0, 8, -1 })
    {
        EXPECT_TRUE (finderTagColourName (index).isEmpty()) << index;
        EXPECT_EQ (finderTagColour (index), juce::Colour (0x00000000u)) << index;
    }
}

TEST (PlaybackButtons, GlyphFollowsStateAndPlaying)
{
    const struct
    {
        bool enabled, pressed, over, playing;
        float circle, glyph;
    } cases[] = {
        { false, true, true, true, 0.0f, 0.24f },   // disabled: glyph only, even while playing
        { true, true, false, false, 0.20f, 1.0f },
        { true, false, true, false, 0.13f, 0.92f },
        { true, false, false, true, 0.07f, 0.72f },
        { true, false, false, false, 0.0f, 0.72f },
    };

    for (const auto& c : cases)
    {
        const auto alphas = playbackGlyphAlphas (c.enabled, c.pressed, c.over, c.playing);
        EXPECT_FLOAT_EQ (alphas.circle, c.circle);
        EXPECT_FLOAT_EQ (alphas.glyph, c.glyph);
    }

    // Declared before the manager and the buttons, so that it is destroyed after them.
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginParams params;
    params.resetParams (true, true, true);
    PluginLookAndFeelManager manager;
    manager.setColourScheme (params, false);

    // Starts at a value other than the button's row, so the loop below can tell that no click has
    // arrived yet.
    auto clicked = -2;
    auto playingRow = -1;
    SolvaranPlaybackButton button (manager, [&clicked] (int row) { clicked = row; },
                                   [&playingRow] (int row) { return row == playingRow; }, SolvaranPlaybackButton::compactScale);
    button.setSize (42, 56);
    button.row = 3;
    button.triggerClick();

    // triggerClick() only posts a message, so the callback runs once the queue is dispatched; the
    // bounded loop ends even if it never does.
    for (int i = 0; i < 100 && clicked == -2; ++i)
        if (solvaran::test::dispatchPendingMessages() == 0)
            juce::Thread::sleep (2);

    EXPECT_EQ (clicked, 3);
    EXPECT_EQ (button.getTooltip(), "Play or pause the track");

    // Paused, the triangle covers the centre; playing, only the faint circle shows between the
    // two bars, which are 12 pixels high at this scale.
    const auto alphaAt = [] (const juce::Image& image, int x, int y) { return (int) image.getPixelAt (x, y).getAlpha(); };
    auto image = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_GT (alphaAt (image, 21, 28), 150);
    // The button asks the callback again when it paints, so changing the variable is enough for
    // the next snapshot.
    playingRow = 3;
    image = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_LT (alphaAt (image, 21, 28), 60);
    EXPECT_GT (alphaAt (image, 18, 28), 150);
    // Bars 12 high around the centre at 28 reach from 22 to 34: row 23 is inside, row 21 outside.
    EXPECT_GT (alphaAt (image, 18, 23), 150);
    EXPECT_LT (alphaAt (image, 18, 21), 60);

    SolvaranPlaybackNavigationButton next (manager, true, {});
    SolvaranPlaybackNavigationButton previous (manager, false, {});
    EXPECT_EQ (next.getName(), "Next track");
    EXPECT_EQ (previous.getTooltip(), "Play the previous available track in this view");

    SolvaranTextButton back ("BACK", SolvaranTextButton::SubpageRole::goesBack);
    EXPECT_TRUE ((bool) back.getProperties()["themed"]);
    EXPECT_TRUE ((bool) back.getProperties()["subpage"]);
    EXPECT_TRUE ((bool) back.getProperties()["subpageBack"]);
    SolvaranTextButton plain ("Add");
    // Tests for the key itself, since reading an absent property would also convert to false.
    EXPECT_FALSE (plain.getProperties().contains ("subpage"));
}
