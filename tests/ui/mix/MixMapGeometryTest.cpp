#include "ui/mix/SolvaranMixMapGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace SolvaranMixMapGeometry;

namespace
{
    // Roots counted from A, modes in the key table's order.
    constexpr Key cIonian { 3, 0 }, aAeolian { 0, 1 }, gIonian { 10, 0 }, fSharpIonian { 9, 0 };

    const Wheel wheel = wheelFor (0.0f, 0.0f, 600.0f, 426.0f);

    float distance (Point a, Point b)           { return std::hypot (a.x - b.x, a.y - b.y); }
    float radiusOf (Point p)                     { return distance (p, { wheel.centreX, wheel.centreY }); }
    /** Clock angle in degrees, 0 at twelve o'clock, growing clockwise. */
    float clockAngle (Point p)
    {
        const auto degrees = juce::radiansToDegrees (std::atan2 (p.x - wheel.centreX, -(p.y - wheel.centreY)));
        return degrees < 0.0f ? degrees + 360.0f : degrees;
    }
}

TEST (MixMapGeometry, WheelFitsThePlotAndCollapsesWhenTooShort)
{
    // s = min(400, 520) = 400; R = 168; inner = 57.12; ring 5 lies on R.
    EXPECT_FLOAT_EQ (wheel.outerRadius, 168.0f);
    EXPECT_FLOAT_EQ (wheel.innerRadius, 0.34f * 168.0f);
    EXPECT_FLOAT_EQ (wheel.ringRadius (5), wheel.outerRadius);
    EXPECT_FLOAT_EQ (wheel.centreX, 300.0f);
    EXPECT_FLOAT_EQ (wheel.centreY, 213.0f);

    const auto flat = wheelFor (10.0f, 20.0f, 300.0f, 20.0f);
    EXPECT_EQ (flat.outerRadius, 0.0f);
    EXPECT_EQ (flat.innerRadius, 0.0f);
    EXPECT_EQ (flat.ringStep, 0.0f);
    EXPECT_FLOAT_EQ (flat.centreY, 33.0f);
}

TEST (MixMapGeometry, KeysSitOnTheFifthsAndTheirModesRing)
{
    const struct { const char* what; Key key; float clock; int ring; } cases[] = {
        { "C ionian", cIonian, 0.0f, 0 },
        { "G ionian", gIonian, 30.0f, 0 },
        { "A aeolian", aAeolian, 90.0f, 5 },
        { "F lydian", { 8, 2 }, 330.0f, 3 },
        { "D dorian", { 5, 4 }, 60.0f, 1 },
    };

    for (const auto& c : cases)
    {
        const auto p = keyPosition (c.key, wheel);
        EXPECT_NEAR (clockAngle (p), c.clock, 0.01f) << c.what;
        EXPECT_NEAR (radiusOf (p), wheel.ringRadius (c.ring), 0.01f) << c.what;
    }

    // Keys that cannot be drawn sit at the centre and have no arcs.
    for (auto key : { Key { -1, -1 }, Key { 3, 6 }, Key { 3, -1 } })
    {
        EXPECT_NEAR (radiusOf (keyPosition (key, wheel)), 0.0f, 0.001f);
        EXPECT_TRUE (keyPathPoints (cIonian, key, wheel).empty());
    }
}

TEST (MixMapGeometry, ArcsTakeTheShorterWayAndBulgeFromAeolianToIonian)
{
    // A aeolian to G ionian: two fifths back (anticlockwise) and outwards in the middle.
    const auto arc = keyPathPoints (aAeolian, gIonian, wheel);
    ASSERT_EQ (arc.size(), 25u);
    EXPECT_NEAR (distance (arc.front(), keyPosition (aAeolian, wheel)), 0.0f, 0.01f);
    EXPECT_NEAR (distance (arc.back(), keyPosition (gIonian, wheel)), 0.0f, 0.01f);
    EXPECT_LT (clockAngle (arc[12]), 90.0f);
    const auto straight = wheel.ringRadius (5) + (wheel.ringRadius (0) - wheel.ringRadius (5)) * 0.5f;
    EXPECT_NEAR (radiusOf (arc[12]), straight + wheel.ringStep * 0.75f, 0.01f);

    // The reverse has no bulge.
    EXPECT_NEAR (radiusOf (keyPathPoints (gIonian, aAeolian, wheel)[12]), straight, 0.01f);

    // Six fifths either way: +6 turns clockwise (through 3 o'clock), -6 anticlockwise.
    EXPECT_NEAR (clockAngle (keyPathPoints (cIonian, fSharpIonian, wheel)[12]), 90.0f, 0.01f);
    EXPECT_NEAR (clockAngle (keyPathPoints (fSharpIonian, cIonian, wheel)[12]), 90.0f, 0.01f);
}

TEST (MixMapGeometry, TracksSharingAKeyAreSpreadAroundIt)
{
    // Two tracks: 11 from the key on opposite sides.
    const std::vector<Key> two { cIonian, cIonian };
    const auto key = keyPosition (cIonian, wheel);
    const auto a = pointPosition (two, 0, wheel), b = pointPosition (two, 1, wheel);
    EXPECT_NEAR (distance (a, key), 11.0f, 0.01f);
    EXPECT_NEAR (distance (b, key), 11.0f, 0.01f);
    EXPECT_NEAR (distance (a, b), 22.0f, 0.01f);

    // Ten tracks: eight on 24.8, then two on 11 + 18.
    const std::vector<Key> ten (10, cIonian);

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (distance (pointPosition (ten, i, wheel), key), i < 8 ? 24.8f : 29.0f, 0.01f) << i;

    // A lone key keeps its position; a track without a key has no point.
    const std::vector<Key> mixed { cIonian, { -1, -1 }, gIonian };
    const auto points = trackPoints (mixed, wheel);
    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (points[1].index, 2);
    EXPECT_NEAR (distance (points[0].drawn, points[0].key), 0.0f, 0.001f);
}

TEST (MixMapGeometry, ClicksFindTracksAndStepThroughASharedKey)
{
    const std::vector<Key> keys { cIonian, aAeolian, cIonian };
    const auto shared = keyPosition (cIonian, wheel);

    EXPECT_EQ (hitTest (keys, 0, shared, wheel), 2);
    EXPECT_EQ (hitTest (keys, 2, shared, wheel), 0);
    EXPECT_EQ (hitTest (keys, 1, shared, wheel), 0);
    EXPECT_EQ (hitTest (keys, 0, keyPosition (aAeolian, wheel), wheel), 1);

    const auto nearDisc = pointPosition (keys, 2, wheel);
    EXPECT_EQ (hitTest (keys, 0, { nearDisc.x, nearDisc.y + 5.0f }, wheel), 2);
    EXPECT_EQ (hitTest (keys, 0, { wheel.centreX, wheel.centreY }, wheel), -1);
}
