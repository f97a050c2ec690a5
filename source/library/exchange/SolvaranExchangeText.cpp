#include "library/exchange/SolvaranExchangeText.h"

namespace SolvaranLibrary
{
    bool isReservedGroupName (const juce::String& name)
    {
        return name.equalsIgnoreCase ("All Groups") || name.equalsIgnoreCase ("Ungrouped");
    }

    juce::String normalisedContentHash (const juce::String& hash)
    {
        constexpr int sha256Digits = 64;
        const auto text = hash.trim().toLowerCase();

        if (text.length() != sha256Digits || ! text.containsOnly ("0123456789abcdef"))
            return {};

        return text;
    }
}
