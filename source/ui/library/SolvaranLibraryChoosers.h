#pragma once

#include "ui/library/SolvaranLibraryCommands.h"

/**
    The operating system's dialogs of the LIBRARY page's commands: choosing audio files or a folder
    to add, and the place of an exported playlist. Each opens asynchronously, owned by the holder
    (one dialog at a time), and hands what the user chose to the commands.

    Threads: the message thread. The holder and the commands must outlive an open dialog.
*/
class SolvaranLibraryChoosers
{
public:
    static constexpr const char* addFilesTitle = "Add audio files";
    static constexpr const char* addFolderTitle = "Add an audio folder";
    static constexpr const char* exportSelectedTitle = "Export selected tracks as a playlist";
    static constexpr const char* exportViewTitle = "Export the current Library view as a playlist";

    explicit SolvaranLibraryChoosers (SolvaranLibraryCommands& commands) : commands (commands) {}

    /** "Add Files": several files of the supported formats, added after the group choice. */
    void chooseAudioFilesToAdd();

    /** "Add Folder": one folder, added after the group choice. */
    void chooseAudioFolderToAdd();

    /** The playlist's file (warning before overwriting), then the export of the references. */
    void exportLibraryPlaylist (const juce::StringArray& references, bool selectedOnly);

    bool isOpen() const noexcept { return chooser.isOpen(); }

private:
    SolvaranLibraryCommands& commands;
    PluginAsyncFileChooser chooser;
};
