#pragma once

#include "analysis/detect/SolvaranScanner.h"

#include <set>
#include <vector>

/**
    Finding the audio files below a list of input paths: shared by the scan queue's discovery
    thread and the batch scanner of the command-line scan mode.

    Files are compared by their full path names; on this platform names are case-sensitive, so
    the comparisons are exact. Nothing here reads a file's contents. All functions run on the
    caller's thread and keep no state between calls.
*/

/** ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".opus" and ".mp3": the formats the product
    reads. */
bool isAudioFileExtension (const juce::String& extension);

/** An absolute path (starting with "/" or "~", where "~" alone is the home folder and "~name" that
    user's) as it is; anything else against the current working directory. */
juce::File resolveInputPath (const juce::String& path);

/**
    Lists the audio files below the options' inputPaths, in input order: a file is taken when its
    extension is audio, a folder is walked (into subfolders only when `recursive` is set), and any
    other path is skipped without a message. Every file is listed once per call, however often it
    is reached, and `onFileFound` is called once for each as the walk meets it. The list is then
    sorted by full path name (code-point order).

    The options' `cancelRequested` is asked before each input, before each folder and before each
    folder entry; when it answers true the listing stops and the answer is false (`files` keeps
    what was found).
*/
bool findAudioFiles (const SolvaranScanner::Options& options, std::vector<juce::File>& files);

/**
    Walks one folder depth-first with an explicit stack (the last pushed subfolder first); hidden
    entries are included and symbolic links are followed. A folder is walked once per call: its
    identity is the fully resolved target when it is a symbolic link, else its own full path, so a
    link cycle or a second link to a walked folder ends there. False when canceled.
*/
bool collectAudioFiles (const juce::File& folder, const SolvaranScanner::Options& options, std::set<juce::String>& listed,
                        std::set<juce::String>& walked, std::vector<juce::File>& files);

/** Appends the file (and tells `onFileFound`) when its extension is audio and its full path is not
    yet in `listed`. */
void addIfAudioFile (const juce::File& file, const SolvaranScanner::Options& options, std::set<juce::String>& listed,
                     std::vector<juce::File>& files);
