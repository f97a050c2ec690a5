#pragma once

#include "library/scan/SolvaranScanner.h"

#include <set>
#include <vector>

/**
    Finding the audio files below a list of input paths: shared by the scan queue's discovery
    thread and the batch scanner of the command-line scan mode.

    Folders are read with the system's own directory reader, entry names as raw bytes: a name
    becomes text only when it is UTF-8 (the framework's directory iterator overran its buffer on
    other names). Every listed path is canonical (links and "." or repeated "/" resolved), and a
    file is listed once per call however it is reached (directly, through a linked folder or under
    another name of the same file), so one file makes one track. On this platform names are
    case-sensitive, so comparisons are exact. Nothing here reads a file's contents. All functions
    run on the caller's thread and keep no state between calls.

    What cannot be taken is told to the options' onPathSkipped with its path (bytes that are not
    UTF-8 shown as U+FFFD) and a reason, never dropped silently: an input that does not exist or
    cannot be reached, a folder that cannot be read, an audio file or folder whose name is not
    UTF-8 ("the file name is not UTF-8 text; rename the file"), a path longer than the system
    allows, a link that leads nowhere, an audio name that is not a regular file.
*/

/** ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".opus" and ".mp3": the formats the product
    reads. */
bool isAudioFileExtension (const juce::String& extension);

/** An absolute path (starting with "/" or "~", where "~" alone is the home folder and "~name" that
    user's) as it is; anything else against the current working directory. */
juce::File resolveInputPath (const juce::String& path);

/** The reason given for a name that is not UTF-8. */
constexpr const char* notUtf8NameReason = "the file name is not UTF-8 text; rename the file";

/**
    Lists the audio files below the options' inputPaths, in input order: a file is taken when its
    extension is audio, a folder is walked (into subfolders only when `recursive` is set), and
    anything else is told to onPathSkipped. Every file is listed once per call, and `onFileFound`
    is called once for each as the walk meets it. The list is then sorted by full path name
    (code-point order).

    The options' `cancelRequested` is asked before each input, before each folder and before each
    folder entry; when it answers true the listing stops and the answer is false (`files` keeps
    what was found).
*/
bool findAudioFiles (const SolvaranScanner::Options& options, std::vector<juce::File>& files);

/**
    Walks one folder depth-first with an explicit stack (the last pushed subfolder first); hidden
    entries are included and symbolic links are followed. A folder is walked once per call: its
    identity is its device and inode, so a link cycle or a second link to a walked folder ends
    there. `listed` and `walked` hold the identities of the files and folders met so far. False
    when canceled.
*/
bool collectAudioFiles (const juce::File& folder, const SolvaranScanner::Options& options, std::set<juce::String>& listed,
                        std::set<juce::String>& walked, std::vector<juce::File>& files);

/** Appends the file (and tells `onFileFound`) when its extension is audio, it is a regular file,
    and the same file is not yet in `listed`. */
void addIfAudioFile (const juce::File& file, const SolvaranScanner::Options& options, std::set<juce::String>& listed,
                     std::vector<juce::File>& files);
