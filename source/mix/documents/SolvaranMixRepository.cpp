#include "mix/documents/SolvaranMixRepository.h"

#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranModelText.h"

namespace
{
    juce::File resolveStoreFolder (const juce::File& folder)
    {
        if (folder != juce::File())
            return folder;

        // The store's files ("active-mix.json", "mixes.json", ...) lie directly in the data folder.
        return getApplicationDataFolder().getChildFile ("active-mix.json").getParentDirectory();
    }
}

SolvaranMixRepository::SolvaranMixRepository (const juce::File& folder)
    : storeFolder (resolveStoreFolder (folder))
{
    SolvaranMixHistory::reset (history);
}

juce::File SolvaranMixRepository::documentFileFor (const juce::String& mixId) const
{
    // Mix ids come from files a user may import; only a well-formed id names a file, so an id
    // such as "../x" can never point outside the store.
    if (! isValidIdentifier (mixId))
        return {};

    return storeFolder.getChildFile ("mixes").getChildFile (mixId + ".sdjmix");
}
