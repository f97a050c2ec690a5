/*
 * Turns chord requests into atomic stores on the synth, and answers two lookups over lists: the
 * row of a saved Gem and the files that a drag names. setKeyChord only derives the twelve flags
 * and the root from a key and then goes through setChordPreview, so both share its clamping and
 * its order of writes. Nothing is kept here between calls.
 */
#include "ui/library/SolvaranChordPreview.h"

#include "model/keys/KeyChord.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <cmath>

namespace SolvaranChordPreview
{
    void setChordPreview (ChordPreviewSynth& synth, const std::array<bool, 12>& pitchClasses, int root, bool on,
                          float levelDb) noexcept
    {
        // A release keeps the sounding word, so the voices fade out with their own pitches.
        if (on)
            synth.setChord (pitchClasses, juce::jlimit (-1, 11, root));

        // A level that is not a number (a damaged parameter or host value) sounds nothing.
        const auto gain = std::isnan (levelDb) ? 0.0f : std::pow (10.0f, juce::jlimit (minimumLevelDb, maximumLevelDb, levelDb) / 20.0f);
        // 0 dB gives a gain of 1 and -20 dB gives 0.1. Anything below -36 dB is raised to about
        // 0.016, so of all inputs only NaN gives zero.
        synth.level.store (gain, std::memory_order_relaxed);
        synth.gate.store (on, std::memory_order_relaxed);
    }

    void setKeyChord (ChordPreviewSynth& synth, Kv7Key key, bool on, float levelDb) noexcept
    {
        setChordPreview (synth, modalVoicingPitchClasses (key), key.root, on, levelDb);
    }

    int findSavedGem (const std::vector<SolvaranLibrary::SavedGem>& gems, const juce::String& sourcePath,
                      const juce::String& destinationPath)
    {
        for (size_t i = 0; i < gems.size(); ++i)
            if (isSamePathKey (gems[i].sourcePath, sourcePath) && isSamePathKey (gems[i].destinationPath, destinationPath))
                return (int) i;

        return -1;
    }

    bool collectExistingFiles (const juce::var& description, juce::StringArray& files)
    {
        files.clear();

        if (const auto* items = description.getArray())
        {
            const auto ignoreCase = ! juce::File::areFileNamesCaseSensitive();

            for (const auto& item : *items)
                if (item.isString())
                {
                    const auto path = item.toString();

                    // The text is checked before a juce::File is made from it, because a File
                    // expects a full path.
                    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                        files.addIfNotAlreadyThere (path, ignoreCase);
                }
        }

        return ! files.isEmpty();
    }
}
