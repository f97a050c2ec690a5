#pragma once

#include "mix/documents/SolvaranMixHistory.h"

/**
    The application's store of named Mixes inside a folder. Construction only forms paths and the
    initial state; nothing is read or created until the catalog is loaded. Not locked: once a
    document worker owns the repository, only the worker's thread uses it.
*/
class SolvaranMixRepository
{
public:
    /** One entry of the Mix catalog. */
    struct CatalogEntry
    {
        juce::String id;
        juce::String name;
    };

    /** An empty folder argument stands for the application data folder. */
    explicit SolvaranMixRepository (const juce::File& folder = {});

    const juce::File& getStoreFolder() const noexcept { return storeFolder; }

    /** <store folder>/mixes/<id>.sdjmix; no file (an empty path) for an id that is not a
        well-formed identifier. */
    juce::File documentFileFor (const juce::String& mixId) const;

    juce::File storeFolder;
    std::vector<CatalogEntry> catalog;
    juce::String activeMixId;
    SolvaranMixHistory history;
};
