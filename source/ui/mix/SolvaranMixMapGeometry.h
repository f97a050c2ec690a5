#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Where the Mix map puts things on its key wheel: every key at the angle of its root on the
    circle of fifths (C at twelve o'clock, clockwise) and on the ring of its mode, tracks sharing
    a key spread around it, and the arcs between keys. Pure functions of their arguments, no
    drawing; the trajectory view paints from them and the tests check them.
*/
namespace SolvaranMixMapGeometry
{
    struct Point
    {
        float x = 0.0f, y = 0.0f;
    };

    /** A root 0..11 counted from A and a mode in the key table's order (0 ionian, 1 aeolian,
        2 lydian, 3 mixolydian, 4 dorian, 5 phrygian); -1 is no key. */
    struct Key
    {
        int root = -1, mode = -1;

        bool operator== (const Key& other) const noexcept { return root == other.root && mode == other.mode; }
        bool operator!= (const Key& other) const noexcept { return ! operator== (other); }
    };

    struct Wheel
    {
        float centreX = 0.0f, centreY = 0.0f, innerRadius = 0.0f, ringStep = 0.0f, outerRadius = 0.0f;

        float ringRadius (int ring) const noexcept { return innerRadius + (float) ring * ringStep; }
    };

    struct TrackPoint
    {
        Point key, drawn;
        int index = 0;
    };

    /** The wheel inside a plot rectangle, with room for the key names around it. */
    Wheel wheelFor (float x, float y, float width, float height);

    /** The ring of a mode, innermost first: ionian, dorian, phrygian, lydian, mixolydian, aeolian; -1 for other modes. */
    int modeRing (int mode);
    /** The mode's colour as opaque ARGB; grey for a mode without a ring. */
    juce::uint32 modeColour (int mode);
    /** The modes in ring order. */
    const std::vector<int>& ringModes();

    bool isKnown (Key key);
    bool isDrawable (Key key);
    /** The root's place on the circle of fifths, C = 0, G = 1 ... F = 11. */
    int fifthsIndex (int root);
    /** The root's angle in radians with y pointing down (C straight up). */
    float rootAngle (int root);

    /** A drawable key's place on its ring; the centre for any other key. */
    Point keyPosition (Key key, const Wheel& wheel);
    /** Where a track's disc sits: its incoming key, spread on small circles when tracks share it. */
    Point pointPosition (const std::vector<Key>& incoming, int track, const Wheel& wheel);
    /** The 25 points of the arc between two keys the shorter way round the fifths; none when a mode has no ring. */
    std::vector<Point> keyPathPoints (Key from, Key to, const Wheel& wheel);
    /** One point per track whose incoming key is drawable, in Mix order. */
    std::vector<TrackPoint> trackPoints (const std::vector<Key>& incoming, const Wheel& wheel);
    /** The track under the mouse, -1 for none; a click on a shared key steps through its tracks after `selected`. */
    int hitTest (const std::vector<Key>& incoming, int selected, Point mouse, const Wheel& wheel);
}
