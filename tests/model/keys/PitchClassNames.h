#pragma once

#include "model/keys/SolvaranModeRelation.h"

/** The names of the set pitch classes, counted from A, flat spelling, separated by blanks. */
inline juce::String pitchClassNames (const PitchClassSet& set)
{
    juce::StringArray names;

    for (int pc = 0; pc < numPitchClasses; ++pc)
        if (set[(size_t) pc])
            names.add (pitchClassName (pc));

    return names.joinIntoString (" ");
}
