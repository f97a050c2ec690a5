/*
 * Compares a name, untrimmed, with two fixed selector labels ignoring case.
 */
#include "library/exchange/SolvaranExchangeText.h"

namespace SolvaranLibrary
{
    bool isReservedGroupName (const juce::String& name)
    {
        return name.equalsIgnoreCase ("All Groups") || name.equalsIgnoreCase ("Ungrouped");
    }
}
