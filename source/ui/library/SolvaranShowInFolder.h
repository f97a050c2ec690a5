#pragma once

#include "model/records/SolvaranLibraryTrack.h"

#include <functional>
#include <vector>

/**
    "Show in Folder" for the LIBRARY page's selection: the first selected local track's file is
    shown in the file manager, or its last known folder when the file is gone. Shared-collection
    tracks have no file here and are passed over. What happened comes back as the status line's
    text. The opening itself goes through the caller's launcher (the product passes
    SolvaranExternalLauncher::showInFolder, which never runs a shell).

    Threads: the message thread.
*/
namespace SolvaranShowInFolder
{
    /** Opens the folder that holds a file, or the folder given. */
    using Reveal = std::function<juce::Result (const juce::File& fileOrFolder)>;

    /** The paths of the selected local tracks in selection order, each path key once. */
    juce::StringArray selectedLocalTrackPaths (const std::vector<SolvaranLibrary::Track>& rows, const juce::SparseSet<int>& selected);

    /** Whether a local track with a path is selected: what enables showing one, without working
        out the keys of a whole library's selection. */
    bool hasSelectedLocalTrack (const std::vector<SolvaranLibrary::Track>& rows, const juce::SparseSet<int>& selected);

    /** Reveals the first selected local track (or its folder) and returns the status text; empty
        when nothing is selected that could be shown and no shared track is first. */
    juce::String showSelected (const std::vector<SolvaranLibrary::Track>& rows, const juce::SparseSet<int>& selected,
                               const Reveal& reveal);
}
