/*
 * Turns a list of track paths into an M3U playlist text and writes it over the target in one go.
 * Each path is checked just before its line is added, and the first one that fails ends the export
 * with a message. Because the text is complete before the write starts, a refused track leaves an
 * existing playlist untouched.
 */
#include "library/exchange/SolvaranM3uExport.h"

#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranModelText.h"
#include "model/text/SolvaranVersionedJson.h"

namespace
{
    bool isExportableTrack (const juce::String& path)
    {
        if (path.startsWith (SolvaranLibrary::collectionReferencePrefix))
            return false;

        // juce::File expects a full path, so relative text is turned away before a File is made
        // from it.
        if (! (path.startsWithChar ('/') || path.startsWithChar ('~')))
            return false;

        const juce::File file (path);
        const auto extension = file.getFileExtension();
        return file.existsAsFile() && extension.isNotEmpty() && getSupportedAudioFileWildcard().contains (extension, true);
    }
}

namespace SolvaranLibrary
{
    juce::String writeM3uPlaylist (const juce::File& target, const juce::String& title, const juce::StringArray& trackPaths)
    {
        // An empty list is refused, so an existing playlist is not replaced by a bare header.
        if (trackPaths.isEmpty())
            return "There are no tracks to export.";

        constexpr const char* lineEnd = "\r\n";
        juce::String text;
        text << "#EXTM3U" << lineEnd
             << "#EXTENC:UTF-8" << lineEnd
             << "#PLAYLIST:" << withBlanksForLineBreaks (title) << lineEnd;

        for (const auto& path : trackPaths)
        {
            // A playlist holds one path a line: a path with a line break cannot be written, whether
            // its file is there or not, so that is the reason given.
            if (path.containsAnyOf ("\r\n") && ! path.startsWith (SolvaranLibrary::collectionReferencePrefix))
                return "Playlist not exported. An M3U playlist cannot hold a file path with a line break: "
                       + withBlanksForLineBreaks (path);

            if (! isExportableTrack (path))
                return "Playlist not exported. Every track must have an available local audio file. Unavailable track: " + path;

            // The path is written as juce::File resolves it, so one that starts with "~" appears
            // with the home folder spelled out.
            text << juce::File (path).getFullPathName() << lineEnd;
        }

        if (const auto written = exportFileWithText (target, text); written.failed())
            return "Could not write the playlist: " + target.getFullPathName() + " (" + written.getErrorMessage() + ")";

        return {};
    }
}
