#pragma once

#include "model/mix/SolvaranMixDocument.h"

namespace solvaran::test
{
    /** A publication association the document reader accepts. */
    inline SolvaranMixDocument::Publication samplePublication (const juce::String& id = "published-mix-0000000001")
    {
        SolvaranMixDocument::Publication publication;
        publication.id = id;
        publication.url = "https://mixes.example.invalid/m/" + id;
        publication.serviceUrl = "https://mixes.example.invalid";
        publication.contentHash = juce::String::repeatedString ("ab", 32);
        return publication;
    }
}
