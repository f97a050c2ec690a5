/*
 * Turns keys and a plot rectangle into wheel positions, arcs and hit results. wheelFor() fixes the
 * centre and radii, keyPosition() places a key on them, and pointPosition() moves tracks apart
 * that share one; trackPoints() gathers the results, and hitTest() searches those same points.
 * Mode numbers are not ring numbers, so radii go through modeRing(). Apart from one constant mode
 * table nothing is kept between calls.
 */
#include "ui/mix/SolvaranMixMapGeometry.h"

#include <cmath>

namespace SolvaranMixMapGeometry
{
    namespace
    {
        constexpr float twoPi = juce::MathConstants<float>::twoPi;
        constexpr float pi = juce::MathConstants<float>::pi;
        constexpr int ionian = 0, aeolian = 1;

        float distance (Point a, Point b)
        {
            return std::hypot (a.x - b.x, a.y - b.y);
        }

        // With y pointing down, growing angles turn clockwise.
        Point around (float cx, float cy, float radius, float angle)
        {
            return { cx + radius * std::cos (angle), cy + radius * std::sin (angle) };
        }
    }

    // Leaves 40 pixels at either side and 13 above and below for the key names. A 700 by 403 plot
    // at (10, 39) gives a size of 377, the centre (360, 240.5), an outer radius of about 158 and a
    // ring step of about 21.
    Wheel wheelFor (float x, float y, float width, float height)
    {
        Wheel wheel;
        const auto usableWidth = juce::jmax (0.0f, width - 80.0f);
        wheel.centreX = x + 40.0f + usableWidth / 2.0f;

        // With no height left the radii stay 0 and drawable keys fall on the centre; a width of 80
        // or less has the same effect through usableWidth.
        if (height - 26.0f <= 0.0f)
        {
            wheel.centreY = y + 13.0f;
            return wheel;
        }

        const auto size = juce::jmin (height - 26.0f, usableWidth);
        wheel.centreY = y + 13.0f + (height - 26.0f) / 2.0f;
        wheel.outerRadius = 0.42f * size;
        wheel.innerRadius = 0.34f * wheel.outerRadius;
        // Six rings have five gaps, so ring 5 lands on the outer radius.
        wheel.ringStep = (wheel.outerRadius - wheel.innerRadius) / 5.0f;
        return wheel;
    }

    const std::vector<int>& ringModes()
    {
        // ionian, dorian, phrygian, lydian, mixolydian, aeolian in the key table's numbering
        static const std::vector<int> modes { 0, 4, 5, 2, 3, 1 };
        return modes;
    }

    int modeRing (int mode)
    {
        const auto& modes = ringModes();
        const auto found = std::find (modes.begin(), modes.end(), mode);
        return found == modes.end() ? -1 : (int) (found - modes.begin());
    }

    juce::uint32 modeColour (int mode)
    {
        switch (mode)
        {
            case 0: return 0xff2994d6;  // ionian
            case 4: return 0xff20a889;  // dorian
            case 5: return 0xff8daa39;  // phrygian
            case 2: return 0xffe8a13a;  // lydian
            case 3: return 0xffe16d5b;  // mixolydian
            case 1: return 0xff8a6dd2;  // aeolian
            default: return 0xff808080;
        }
    }

    // A known key need not fit the wheel: root 12 passes here but fails isDrawable().
    bool isKnown (Key key)      { return key.root >= 0 && key.mode != -1; }
    bool isDrawable (Key key)   { return isKnown (key) && key.root < 12 && key.mode >= 0 && key.mode <= 5; }
    // Root 3 (C) gives 24 % 12 = 0 and root 10 (G) gives 73 % 12 = 1. The second modulo keeps the
    // result in 0..11 for negative roots too.
    int fifthsIndex (int root)  { return ((7 * root + 3) % 12 + 12) % 12; }
    float rootAngle (int root)  { return (float) fifthsIndex (root) * twoPi / 12.0f - pi / 2.0f; }

    Point keyPosition (Key key, const Wheel& wheel)
    {
        if (! isDrawable (key))
            return { wheel.centreX, wheel.centreY };

        return around (wheel.centreX, wheel.centreY, wheel.ringRadius (modeRing (key.mode)), rootAngle (key.root));
    }

    // Spreads tracks with the same key over circles of up to 8 places, in Mix order. The index
    // must be valid for the list.
    Point pointPosition (const std::vector<Key>& incoming, int track, const Wheel& wheel)
    {
        const auto key = incoming[(size_t) track];
        const auto position = keyPosition (key, wheel);
        int total = 0, before = 0;

        for (int i = 0; i < (int) incoming.size(); ++i)
        {
            if (incoming[(size_t) i] != key)
                continue;

            ++total;
            before += i < track ? 1 : 0;
        }

        if (total < 2)
            return position;

        // n counts the tracks from this circle onwards. Of 10 sharing a key, the first 8 sit at
        // radius 24.8; for the other two n is 2, so they stand opposite each other at 11 + 18 =
        // 29.
        const auto n = total - (before - before % 8);
        const auto places = n < 8 ? n : 8;
        auto radius = n < 8 ? juce::jmax (11.0f, 3.1f * (float) n) : 24.8f;
        radius += 18.0f * (float) (before / 8);

        const auto outward = std::atan2 (position.y - wheel.centreY, position.x - wheel.centreX);
        // Starting a quarter turn from the outward direction puts a pair side by side along the
        // ring, not across neighbouring rings.
        const auto angle = outward + pi / 2.0f + (float) (before % 8) * twoPi / (float) places;
        return around (position.x, position.y, radius, angle);
    }

    std::vector<Point> keyPathPoints (Key from, Key to, const Wheel& wheel)
    {
        const auto fromRing = modeRing (from.mode), toRing = modeRing (to.mode);

        if (fromRing < 0 || toRing < 0 || ! isDrawable (from) || ! isDrawable (to))
            return {};

        // Takes the shorter way round: F to C is 0 - 11 = -11, which becomes +1. Opposite roots
        // keep their 6 or -6, so the way back retraces the same side.
        auto steps = fifthsIndex (to.root) - fifthsIndex (from.root);

        if (steps > 6)
            steps -= 12;
        else if (steps < -6)
            steps += 12;

        const auto start = rootAngle (from.root);
        const auto span = (float) steps * twoPi / 12.0f;
        const auto r0 = wheel.ringRadius (fromRing), r1 = wheel.ringRadius (toRing);
        // Without the bulge, an arc from aeolian to ionian would lie exactly on the one running
        // the other way between the same keys. It is widest halfway, at 0.75 of a ring step.
        const auto bulges = from.mode == aeolian && to.mode == ionian;
        std::vector<Point> points;

        for (int i = 0; i <= 24; ++i)
        {
            const auto t = (float) i / 24.0f;
            auto radius = r0 + (r1 - r0) * t;

            if (bulges)
                radius += std::sin (pi * t) * wheel.ringStep * 0.75f;

            points.push_back (around (wheel.centreX, wheel.centreY, radius, start + span * t));
        }

        return points;
    }

    std::vector<TrackPoint> trackPoints (const std::vector<Key>& incoming, const Wheel& wheel)
    {
        std::vector<TrackPoint> points;

        for (int i = 0; i < (int) incoming.size(); ++i)
            if (isDrawable (incoming[(size_t) i]))
                points.push_back ({ keyPosition (incoming[(size_t) i], wheel), pointPosition (incoming, i, wheel), i });

        return points;
    }

    // Shared keys are tested before discs, because discs can sit 11 pixels from their key and
    // their 12 pixel reach would otherwise swallow the anchor.
    int hitTest (const std::vector<Key>& incoming, int selected, Point mouse, const Wheel& wheel)
    {
        for (const auto& key : incoming)
        {
            if (! isDrawable (key) || distance (mouse, keyPosition (key, wheel)) > 7.0f)
                continue;

            std::vector<int> sharing;

            for (int i = 0; i < (int) incoming.size(); ++i)
                if (incoming[(size_t) i] == key)
                    sharing.push_back (i);

            if (sharing.size() < 2)
                continue;

            const auto current = std::find (sharing.begin(), sharing.end(), selected);

            // With tracks 1, 4 and 6 on the key, selected 4 leads to 6, while 6 or a track
            // elsewhere leads to 1.
            if (current == sharing.end() || current + 1 == sharing.end())
                return sharing.front();

            return *(current + 1);
        }

        int nearest = -1;
        auto best = 12.0f;

        for (const auto& point : trackPoints (incoming, wheel))
        {
            const auto d = distance (mouse, point.drawn);

            // The strict comparison gives a tie to the earlier track and rejects a distance of
            // exactly 12.
            if (d < best)
            {
                best = d;
                nearest = point.index;
            }
        }

        return nearest;
    }
}
