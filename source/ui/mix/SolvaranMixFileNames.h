#pragma once

#include <juce_core/juce_core.h>

/** File names the Mix page offers in its save dialogs. Plain functions; any thread. */
namespace SolvaranMixFileNames
{
    /** The user's documents folder / the name made a legal file name (`fallback` when nothing is
        left of it) + the extension. */
    juce::File inDocuments (const juce::String& name, const juce::String& fallback, const juce::String& extension);

    /** The chosen file, with the extension added when its name has none. */
    juce::File withExtension (const juce::File& chosen, const juce::String& extension);
}
