/*
 * Builds the default path for a save dialog from a Mix name, and completes a chosen path that
 * lacks an extension.
 */
#include "ui/mix/SolvaranMixFileNames.h"

namespace SolvaranMixFileNames
{
    juce::File inDocuments (const juce::String& name, const juce::String& fallback, const juce::String& extension)
    {
        auto legal = juce::File::createLegalFileName (name).trim();

        if (legal.isEmpty())
            legal = fallback;

        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (legal + extension);
    }

    juce::File withExtension (const juce::File& chosen, const juce::String& extension)
    {
        // "Set" gains the extension; "Set.txt" is kept.
        return chosen.getFileExtension().isEmpty() ? chosen.withFileExtension (extension) : chosen;
    }
}
