#pragma once

#include <juce_core/juce_core.h>

/**
    What a search says about a "bpm:" term it could not read. Pure functions; any thread.
*/
namespace SolvaranLibrary
{
    /** How a "bpm:" term is written, for messages about one that could not be read. */
    constexpr const char* bpmTermForms = "Write a tempo above 0 as bpm:128, bpm:>=124, bpm:<100 or bpm:120-128.";

    /** The first "bpm:" term of the search text that cannot be read, as written (up to the blank
        after its value; "bpm:120 -" with its stray dash); empty when every term reads. */
    juce::String unreadableBpmTerm (const juce::String& searchText);
}
