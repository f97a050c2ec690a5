#pragma once

/** Where the five rating stars of a table cell sit; no drawing here, so page logic can turn a
    click into a rating. */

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

/** The rating (1 to 5) a click at x gives in a rating cell of this width: the nearest star, the
    higher one exactly halfway. */
int ratingAtPosition (int cellWidth, float x);
