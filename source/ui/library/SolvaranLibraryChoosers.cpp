/*
 * Opens one file dialog per command and passes the result on when the user has answered. The add
 * commands turn the results into a list of paths for addAudioToLibrary, and the export passes a
 * single file to exportPlaylist.
 */
#include "ui/library/SolvaranLibraryChoosers.h"

namespace
{
    juce::StringArray chosenPaths (const juce::FileChooser& chooser)
    {
        juce::StringArray paths;

        // A dialog that returns nothing gives an empty list, on which addAudioToLibrary does
        // nothing.
        for (const auto& file : chooser.getResults())
            if (file != juce::File())
                paths.add (file.getFullPathName());

        return paths;
    }
}

void SolvaranLibraryChoosers::chooseAudioFilesToAdd()
{
    // Tested before the dialog opens, so that nobody picks files which addAudioToLibrary would
    // then turn down.
    if (! commands.hasLocalLibrary())
        return;

    chooser.launch (addFilesTitle, {}, getSupportedAudioFileWildcardText(),
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::canSelectMultipleItems,
                    [this] (const juce::FileChooser& c) { commands.addAudioToLibrary (chosenPaths (c), true); });
}

void SolvaranLibraryChoosers::chooseAudioFolderToAdd()
{
    if (! commands.hasLocalLibrary())
        return;

    chooser.launch (addFolderTitle, {}, "*",
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                    [this] (const juce::FileChooser& c) { commands.addAudioToLibrary (chosenPaths (c), true); });
}

void SolvaranLibraryChoosers::exportLibraryPlaylist (const juce::StringArray& references, bool selectedOnly)
{
    const auto suggested = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                               .getChildFile (juce::String (SolvaranLibraryCommands::playlistTitle) + ".m3u");

    // The dialog answers after this method has returned, so the callback holds its own copy of the
    // references. `selectedOnly` changes the title alone; the caller has already decided which
    // references go in.
    chooser.launch (selectedOnly ? exportSelectedTitle : exportViewTitle, suggested, "*.m3u",
                    juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                    [this, references] (const juce::FileChooser& c)
                    {
                        if (const auto file = c.getResult(); file != juce::File())
                            commands.exportPlaylist (file, references);
                    });
}
