/*
 * Turns a selection of rows into one reveal call and a status text. Both selection queries apply
 * the same test to a row (inside the list, not shared, with a path), but one collects the paths
 * and the other only answers yes or no. showSelected takes the first collected path and tries the
 * file, then its parent folder; the caller's function does the opening, and its failure becomes
 * part of the returned text.
 */
#include "ui/library/SolvaranShowInFolder.h"

#include "model/text/SolvaranLibraryPaths.h"
#include "ui/shared/SolvaranRowSets.h"

#include <set>

namespace SolvaranShowInFolder
{
    juce::StringArray selectedLocalTrackPaths (const std::vector<SolvaranLibrary::Track>& rows, const juce::SparseSet<int>& selected)
    {
        juce::StringArray paths;
        std::set<juce::String> keys;

        SolvaranRowSets::forEachRow (selected, [&] (int row)
        {
            // The selection holds plain row numbers that may lie outside the rows passed in; with
            // 3 rows, row 3 is dropped here instead of being read past the end.
            if (row < 0 || row >= (int) rows.size())
                return;

            const auto& track = rows[(size_t) row];

            if (track.isSharedCollectionTrack() || track.path.isEmpty())
                return;

            // The insert reports true only for a key not yet in the set, so the first spelling of
            // a path is kept and later rows with an equal key add nothing.
            if (keys.insert (SolvaranLibrary::pathKey (track.path)).second)
                paths.add (track.path);
        });

        return paths;
    }

    bool hasSelectedLocalTrack (const std::vector<SolvaranLibrary::Track>& rows, const juce::SparseSet<int>& selected)
    {
        auto found = false;

        SolvaranRowSets::forEachRow (selected, [&] (int row)
        {
            // Once true, the result short-circuits the tests for the remaining rows. The range
            // tests must stay ahead of the indexing.
            found = found || (row >= 0 && row < (int) rows.size() && ! rows[(size_t) row].isSharedCollectionTrack()
                              && rows[(size_t) row].path.isNotEmpty());
        });

        return found;
    }

    juce::String showSelected (const std::vector<SolvaranLibrary::Track>& rows, const juce::SparseSet<int>& selected,
                               const Reveal& reveal)
    {
        const auto paths = selectedLocalTrackPaths (rows, selected);

        if (paths.isEmpty())
        {
            // No selected row gave a path. Only the lowest selected row decides the text: a shared
            // track there is explained, anything else returns an empty string.
            const auto first = selected.isEmpty() ? -1 : selected[0];
            const auto sharedFirst = first >= 0 && first < (int) rows.size() && rows[(size_t) first].isSharedCollectionTrack();
            return sharedFirst ? juce::String ("This shared track has metadata for planning, but no local audio file") : juce::String();
        }

        // Only absolute paths are looked at, so a stored relative text never resolves against the
        // working folder.
        const auto& path = paths[0];
        const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

        if (file != juce::File() && file.existsAsFile())
        {
            if (const auto result = reveal (file); result.failed())
                return "Could not show " + file.getFileName() + ": " + result.getErrorMessage();

            return "Showing " + file.getFileName();
        }

        if (const auto folder = file.getParentDirectory(); file != juce::File() && folder.isDirectory())
        {
            if (const auto result = reveal (folder); result.failed())
                return "Could not show " + folder.getFullPathName() + ": " + result.getErrorMessage();

            return "Audio file is unavailable; showing its last known folder";
        }

        return "Audio file and its last known folder are unavailable";
    }
}
