/*
 * Builds readable text for transition rules from their stored numbers and bit masks. A rule is
 * described clause by clause, and each clause joins a source side, a destination side and a tonic
 * move, with helpers supplying the parts. Parts that restrict nothing on the root side are left
 * out to keep the text short. The code reads the rule without changing it.
 */
#include "model/mix/SolvaranTransitionProfile.h"

#include "model/keys/Kv7Key.h"

namespace
{
    using Profile = SolvaranTransitionProfile;

    // Mode-wheel order: ionian, dorian, phrygian, lydian, mixolydian, aeolian.
    constexpr int wheelModes[6] = { 0, 4, 5, 2, 3, 1 };

    // Zero counts as positive and gives "+0"; negative numbers bring their own minus sign.
    juce::String signedNumber (int value)
    {
        return (value >= 0 ? "+" : "") + juce::String (value);
    }

    juce::String modeText (const Profile::ModeSelector& selector, bool onSourceSide)
    {
        switch (selector.kind)
        {
            case Profile::anyMode:
                return "Any mode";
            case Profile::modeSet:
            {
                juce::StringArray names;
                // Walks the wheel order, not the bit order, so with modes 1 and 4 set, mode 4 is
                // named first. An empty set gives empty text.
                for (auto mode : wheelModes)
                    if ((selector.modes & (1u << mode)) != 0)
                        names.add (keyModeDisplayName ({ 0, mode }));

                return names.joinIntoString ("/");
            }
            case Profile::sameAsSource:
                return onSourceSide ? "Source mode" : "same mode";
            case Profile::relativeToSource:
                return "mode-wheel step " + signedNumber (selector.step) + (selector.wrap ? " (wrap)" : " (no wrap)");
            default:
                return {};
        }
    }

    juce::String rootText (std::uint16_t roots)
    {
        // 4095 has all twelve root bits set, so there is no limit to mention and sideText shows
        // the mode part alone.
        if (roots == 4095)
            return {};

        juce::StringArray names;
        for (int root = 0; root < 12; ++root)
            if ((roots & (1u << root)) != 0)
                names.add (keyRootName ({ root, 0 }, true));

        return names.joinIntoString ("/");
    }

    juce::String sideText (std::uint16_t roots, const Profile::ModeSelector& selector, bool onSourceSide)
    {
        const auto roots_ = rootText (roots);
        const auto modes = modeText (selector, onSourceSide);
        return roots_.isNotEmpty() ? roots_ + " " + modes : modes;
    }

    juce::String tonicText (std::int32_t relation, int amount)
    {
        switch (relation)
        {
            case Profile::anyTonic:          return "any tonic move";
            case Profile::sameTonic:         return "same tonic";
            case Profile::chromaticInterval: return "chromatic " + signedNumber (amount) + " st";
            case Profile::circleMove:
                // A move of 0 has no direction to name. Otherwise the sign becomes a word: 1 gives
                // "1 fifth clockwise" and -2 gives "2 fifths counter-clockwise".
                if (amount == 0)
                    return "same tonic";

                return juce::String (std::abs (amount)) + (std::abs (amount) == 1 ? " fifth " : " fifths ")
                     + (amount > 0 ? "clockwise" : "counter-clockwise");
            case Profile::parentCircleMove:  return "parent key " + signedNumber (amount) + " fifths";
            default:                         return {};
        }
    }
}

juce::String Profile::describeClause (const Clause& clause)
{
    return sideText (clause.sourceRoots, clause.sourceMode, true) + " " + juce::String::fromUTF8 ("\xe2\x86\x92") + " "
         + sideText (clause.destinationRoots, clause.destinationMode, false) + " - "
         + tonicText (clause.tonicRelation, clause.tonicAmount);
}

juce::String Profile::describeRule (const RelationRule& rule)
{
    // Tested before the empty check, since convertToMask clears the clauses and such a rule would
    // otherwise read as having no pairs. The count comes from acceptedPairs, which must be in step
    // with the mask.
    if (rule.definition == maskDefinition)
        return "Custom rule - " + juce::String ((int) rule.acceptedPairs.size()) + " accepted key transitions";

    if (rule.clauses.empty())
        return "No directed state pairs";

    juce::StringArray texts;
    // Clauses are joined with OR because a pair needs to match just one of them.
    for (const auto& clause : rule.clauses)
        texts.add (describeClause (clause));

    return texts.joinIntoString (" OR ");
}
