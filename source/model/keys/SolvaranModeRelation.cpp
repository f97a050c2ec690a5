/*
 * Measures how two modal keys relate on the circle of fifths and puts the result into a sentence.
 * Each key is reduced to the tonic of its parent major scale, and the distance between parents is
 * kept apart from the change of mode. between() fills the relation, including the count of shared
 * pitches, and describe() only words those stored values. The remaining functions convert between
 * a key, its parent and its degree with the same circle arithmetic.
 */
#include "model/keys/SolvaranModeRelation.h"

#include <cstdlib>

namespace
{
/** The pitch class at a circle position: multiplying by 7 is its own inverse mod 12. */
constexpr int pitchClassAtCirclePosition (int position) noexcept
{
    // The wrap also takes positions below 0 or above 11, so callers can add and subtract offsets
    // freely: -1 gives -7, which wraps to 5.
    return wrapPitchClass (position * 7);
}

constexpr int majorScaleSteps[] = { 0, 2, 4, 5, 7, 9, 11 };

int countShared (const PitchClassSet& a, const PitchClassSet& b) noexcept
{
    int count = 0;

    for (int pc = 0; pc < numPitchClasses; ++pc)
        count += (a[(size_t) pc] && b[(size_t) pc]) ? 1 : 0;

    return count;
}
} // namespace

juce::String modeDegreeNumeral (int mode)
{
    auto* info = modeDegreeInfo (mode);

    if (info == nullptr)
        return {};

    // The numeral and suffix are wrapped as UTF-8 because juce::String expects plain ASCII from a
    // bare char pointer.
    return juce::String (juce::CharPointer_UTF8 (info->numeral)) + juce::String (juce::CharPointer_UTF8 (info->numeralSuffix));
}

int fifthsDistance (int a, int b) noexcept
{
    if (a < 0 || b < 0)
        return 0;

    auto d = wrapPitchClass (circlePosition (b) - circlePosition (a));
    // Turns 0..11 clockwise steps into the shorter signed way, -5..6: 7 becomes -5, and a tritone
    // stays +6.
    return d > 6 ? d - 12 : d;
}

int parentRoot (Kv7Key key) noexcept
{
    if (key.isNoKey())
        return -1;

    // A mode without a degree row counts as its own parent, so its root is returned unchanged.
    if (modeDegreeInfo (key.mode) == nullptr)
        return key.root;

    return pitchClassAtCirclePosition (circlePosition (key.root) + fifthsToParent (key.mode));
}

Kv7Key modeKeyOfParent (int parentTonic, int mode) noexcept
{
    if (parentTonic < 0 || mode == -1)
        return {};

    if (modeDegreeInfo (mode) == nullptr)
        return { parentTonic, mode };

    // Subtracts the offset that parentRoot() adds, so the two functions undo each other.
    return { pitchClassAtCirclePosition (circlePosition (parentTonic) - fifthsToParent (mode)), mode };
}

PitchClassSet keyPitchClassSet (Kv7Key key) noexcept
{
    PitchClassSet set {};

    if (key.isNoKey())
        return set;

    const auto tonic = parentRoot (key);

    // Builds the major scale on the parent tonic, so keys with the same parent get identical sets.
    // Tonic 3 sets 3, 5, 7, 8, 10, 0 and 2.
    for (auto step : majorScaleSteps)
        set[(size_t) wrapPitchClass (tonic + step)] = true;

    return set;
}

juce::String degreeChordName (Kv7Key parentKey, bool useFlats)
{
    if (parentKey.root < 0 || parentKey.mode == -1)
        return {};

    auto* degree = modeDegreeInfo (parentKey.mode);

    if (degree == nullptr)
        return keyRootName (parentKey, useFlats);

    // The root passed in is the parent tonic and the mode selects the degree, so the chord root is
    // found by the same step as in modeKeyOfParent().
    const auto chordRoot = pitchClassAtCirclePosition (circlePosition (parentKey.root) - degree->fifthsToParent);
    return keyRootName ({ chordRoot, parentKey.mode }, useFlats) + juce::String (juce::CharPointer_UTF8 (degree->chordSuffix));
}

//==============================================================================
SolvaranModeRelation SolvaranModeRelation::between (Kv7Key from, Kv7Key to) noexcept
{
    SolvaranModeRelation relation;
    relation.from = from;
    relation.to = to;

    // Without two real keys only from and to are set, and the other fields keep their defaults.
    if (from.isNoKey() || to.isNoKey())
        return relation;

    relation.fromParentRoot = parentRoot (from);
    relation.toParentRoot = parentRoot (to);

    auto d = wrapPitchClass (circlePosition (relation.toParentRoot) - circlePosition (relation.fromParentRoot));
    if (d >= 7)
        d -= 12;

    relation.parentFifths = d;
    relation.modeStep = fifthsToParent (to.mode) - fifthsToParent (from.mode);

    // After the reduction above only +6 can occur. A modeStep of -2 compares 4 with 8 and picks
    // -6; a modeStep of 0 ties at 6 and stays +6.
    if (std::abs (d) == 6)
    {
        // Parents a tritone apart are as far clockwise as counter-clockwise: take the direction
        // that keeps the tonic's own move smaller, clockwise when both are equal.
        relation.parentFifths = std::abs (-6 - relation.modeStep) < std::abs (6 - relation.modeStep) ? -6 : 6;
    }

    // A tonic lies its mode's offset away from its parent, so the tonic's move is the parent's
    // move less the change in offset. The result is not wrapped back into -6..6.
    relation.tonicFifths = relation.parentFifths - relation.modeStep;
    relation.sharedPitchClasses = countShared (keyPitchClassSet (from), keyPitchClassSet (to));
    return relation;
}

juce::String SolvaranModeRelation::describe (const SolvaranModeRelation& relation)
{
    const auto& from = relation.from;
    const auto& to = relation.to;

    if (from.isNoKey() || to.isNoKey())
        return "Unknown modal relationship";

    juce::String text;
    text.preallocateBytes (96);

    if (relation.parentFifths != 0)
    {
        const auto steps = std::abs (relation.parentFifths);
        text << "Move the parent key " << steps << (steps == 1 ? " fifth " : " fifths ")
             << (relation.parentFifths > 0 ? "clockwise" : "counter-clockwise");
    }
    else
    {
        text << "Keep the pitch collection";
    }

    if (from.mode != to.mode)
    {
        // Only a single step is worded as brighter or darker; other changes of mode name both
        // modes.
        if (relation.modeStep == 1)
            text << ", move one mode brighter";
        else if (relation.modeStep == -1)
            text << ", move one mode darker";
        else
            text << ", change " << keyModeDisplayName (from) << " to " << keyModeDisplayName (to);
    }
    else
    {
        text << ", keep " << keyModeDisplayName (from);
    }

    text << ", and share " << relation.sharedPitchClasses << " of 7 pitches";

    if (from.root == to.root)
        text << " on the same tonic";

    return text << ".";
}
