#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Personal ratings as five stars, and the Finder tag colours of the tables. */

/** Star geometry: 17 pixels wide, 21 pixels apart, 101 pixels for all five. */
struct RatingStarGeometry
{
    static constexpr float radius = 8.5f;
    static constexpr float innerRadius = 3.825f;
    static constexpr float pitch = 21.0f;
    static constexpr float span = 101.0f;

    /** The x of the first star's centre in an area of this width starting at 0: centred in a
        wider area, at 8.5 in a narrower one. */
    static float firstCentre (float areaWidth) noexcept;
};

/** "5 stars" to "1 star" (ids firstId + 5 down to firstId + 1), a separator, then "Unrated"
    (firstId); the current rating's item is ticked, "Unrated" for 0 or less. */
void addRatingMenuItems (juce::PopupMenu& menu, int firstId, int currentRating);

/** Five stars centred vertically in the area: the first `rating` filled, the rest outlined. */
void paintRatingStars (juce::Graphics& g, juce::Rectangle<int> area, int rating, juce::Colour filled, juce::Colour empty);

/** The rating (1 to 5) a click at x gives in a rating cell of this width: the nearest star, the
    higher one exactly halfway. */
int ratingAtPosition (int cellWidth, float x);

/** "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange" for 1 to 7; empty otherwise. */
juce::String finderTagColourName (int index);

/** The tag colour for 1 to 7; transparent black otherwise. */
juce::Colour finderTagColour (int index);
