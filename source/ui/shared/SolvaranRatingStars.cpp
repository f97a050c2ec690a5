/*
 * Paints five rating stars, turns a click into a rating, fills the rating menu and looks up Finder
 * tag names and colours. Painting and hit testing both place the first star through firstCentre,
 * so a click matches the star drawn there only when both are given the same cell width. Nothing
 * here keeps state between calls.
 */
#include "ui/shared/SolvaranRatingStars.h"

namespace
{
    struct FinderTagColour
    {
        const char* name;
        juce::uint32 argb;
    };

    // The position is the key: index 1 reads the first entry, so reordering changes what each
    // index shows.
    constexpr FinderTagColour finderTagColours[] = {
        { "Gray", 0xff9b9b9b },   { "Green", 0xff62b84a }, { "Purple", 0xffb478d1 }, { "Blue", 0xff4b9eea },
        { "Yellow", 0xffedc447 }, { "Red", 0xffef6259 },   { "Orange", 0xffed9949 },
    };

    constexpr int starCount = 5;
    constexpr int starVertices = 10;
    constexpr float starOutlineThickness = 1.2f;

    const FinderTagColour* findTagColour (int index)
    {
        return index >= 1 && index <= (int) std::size (finderTagColours) ? &finderTagColours[index - 1] : nullptr;
    }

    juce::Path starPath (juce::Point<float> centre)
    {
        juce::Path path;

        for (int k = 0; k < starVertices; ++k)
        {
            // Ten vertices 36 degrees apart, the first at -90 degrees, which points up because y
            // grows downwards. Even ones take the outer radius, odd ones the inner.
            const auto angle = (float) k * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
            const auto r = (k % 2 == 0) ? RatingStarGeometry::radius : RatingStarGeometry::innerRadius;
            const juce::Point<float> vertex (centre.x + r * std::cos (angle), centre.y + r * std::sin (angle));

            if (k == 0)
                path.startNewSubPath (vertex);
            else
                path.lineTo (vertex);
        }

        path.closeSubPath();
        return path;
    }
}

float RatingStarGeometry::firstCentre (float areaWidth) noexcept
{
    // A width of 201 gives 50 + 8.5 = 58.5. Below 101 the first term drops under the radius, so
    // the radius wins and the stars overrun on the right, never the left.
    return juce::jmax (radius, (areaWidth - span) * 0.5f + radius);
}

void addRatingMenuItems (juce::PopupMenu& menu, int firstId, int currentRating)
{
    for (int stars = starCount; stars >= 1; --stars)
        menu.addItem (firstId + stars, juce::String (stars) + (stars == 1 ? " star" : " stars"), true, currentRating == stars);

    menu.addSeparator();
    menu.addItem (firstId, "Unrated", true, currentRating <= 0);
}

void paintRatingStars (juce::Graphics& g, juce::Rectangle<int> area, int rating, juce::Colour filled, juce::Colour empty)
{
    const auto first = (float) area.getX() + RatingStarGeometry::firstCentre ((float) area.getWidth());
    const auto y = (float) (area.getY() + area.getHeight() / 2);

    for (int i = 1; i <= starCount; ++i)
    {
        const auto path = starPath ({ first + RatingStarGeometry::pitch * (float) (i - 1), y });

        if (i <= rating)
        {
            g.setColour (filled);
            g.fillPath (path);
        }
        else
        {
            g.setColour (empty);
            g.strokePath (path, juce::PathStrokeType (starOutlineThickness));
        }
    }
}

int ratingAtPosition (int cellWidth, float x)
{
    const auto first = RatingStarGeometry::firstCentre ((float) cellWidth);
    int rating = 1;

    // Counts the midpoints between neighbouring stars at or left of x, measured from the cell's
    // own left edge. In a cell 101 wide they lie at 19, 40, 61 and 82, so x = 40 gives 3. An x
    // outside the cell still gives 1 or 5.
    for (int i = 1; i < starCount; ++i)
        if (first + RatingStarGeometry::pitch * ((float) i - 0.5f) <= x)
            ++rating;

    return rating;
}

juce::String finderTagColourName (int index)
{
    const auto* tag = findTagColour (index);
    return tag != nullptr ? juce::String (tag->name) : juce::String();
}

juce::Colour finderTagColour (int index)
{
    const auto* tag = findTagColour (index);
    return tag != nullptr ? juce::Colour (tag->argb) : juce::Colour (0x00000000u);
}
