#pragma once

#include "ui/library/SolvaranAgentTrackStore.h"

#include <functional>

/**
    Tracks in and out of the window by drag and drop.

    In: files and folders dropped from the desktop (application only) are collected and handed to
    the analysis queue by the window's next asynchronous update; while they hover, the page shows
    its drop hint. Out: a drag of Library rows (and of Mix and Gems rows) is described by the
    rows' paths in the application, and in the plug-in by ["solvaran-agent-track-files", reference,
    ...], which the window stages as real files when the drag leaves for another program.

    Threads: the message thread.
*/
namespace SolvaranTrackDragAndDrop
{
    /** True as soon as one path is an existing folder, or an existing file of a supported audio
        format (extension compared ignoring case). */
    bool isSupportedAudioFileDrag (const juce::StringArray& paths);

    /** A file's absolute path as another program reads it from a drag's text/uri-list: "file://"
        and the path's UTF-8 bytes, each byte other than an unreserved character (letters, digits,
        "-", ".", "_", "~") and "/" written as "%" and two upper-case hex digits (RFC 8089 and
        RFC 3986). A name such as "Track #1 100% (F#m).wav" would otherwise end at its "#". */
    juce::String fileUri (const juce::String& absolutePath);

    /** The full paths of the existing files among the paths, each once; void when none. */
    juce::var collectDragFilePaths (const juce::StringArray& paths);

    /** The description of a drag of these paths: in the plug-in (the store has a client), the tag
        and every reference the agent index knows, and void when the client is not connected or
        knows none; in the application collectDragFilePaths. */
    juce::var getTrackDragDescription (const juce::StringArray& references, const SolvaranAgentTrackStore& store);

    /** The description of a drag of the selected rows, in row order, without shared-collection
        tracks and rows without a path. */
    juce::var getDragSourceDescription (const std::vector<SolvaranLibrary::Track>& rows,
                                        const std::function<bool (int row)>& isRowSelected,
                                        const SolvaranAgentTrackStore& store);

    /**
        The window's drop target state: whether files hover (the page paints its hint) and the
        paths dropped and not yet handed to the analysis queue. Only a window with a local
        library accepts drops.
    */
    class DropTarget
    {
    public:
        explicit DropTarget (bool hasLocalLibrary) : acceptsDrops (hasLocalLibrary) {}

        bool isInterestedInFileDrag (const juce::StringArray& files) const;
        /** The three below return whether the page must repaint. */
        bool fileDragEnter();
        bool fileDragExit();
        /** Appends the files (exact duplicates removed); true when the window must schedule
            its asynchronous update, which calls takePendingFiles. */
        bool filesDropped (const juce::StringArray& files);

        juce::StringArray takePendingFiles();

        bool isFileDragOver() const noexcept { return fileDragOver; }
        const juce::StringArray& getPendingFiles() const noexcept { return pendingDroppedFiles; }

    private:
        const bool acceptsDrops;
        bool fileDragOver = false;
        juce::StringArray pendingDroppedFiles;
    };
}
