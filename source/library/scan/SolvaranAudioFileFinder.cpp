#include "library/scan/SolvaranAudioFileFinder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <pwd.h>

namespace
{
    constexpr const char* audioFileExtensions[] = { ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".opus", ".mp3" };

    bool canceled (const SolvaranScanner::Options& options)
    {
        return options.cancelRequested != nullptr && options.cancelRequested();
    }

    juce::String homeFolderOf (const juce::String& user)
    {
        if (user.isEmpty())
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

        if (const auto* entry = getpwnam (user.toRawUTF8()))
            return juce::String::fromUTF8 (entry->pw_dir);

        return {};
    }

    // The folder's identity for the walked set. A link's target is resolved completely, so that a
    // relative target, a chain of links or ".." inside the target name the same folder the same way.
    juce::String folderIdentity (const juce::File& folder)
    {
        if (! folder.isSymbolicLink())
            return folder.getFullPathName();

        char resolved[PATH_MAX];

        if (realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
            return juce::String::fromUTF8 (resolved);

        return folder.getLinkedTarget().getFullPathName();
    }
}

bool isAudioFileExtension (const juce::String& extension)
{
    return std::any_of (std::begin (audioFileExtensions), std::end (audioFileExtensions),
                        [&extension] (const char* known) { return extension.equalsIgnoreCase (known); });
}

juce::File resolveInputPath (const juce::String& path)
{
    if (path.startsWithChar ('~'))
    {
        // "~" or "~user", optionally followed by "/rest".
        const auto slash = path.indexOfChar ('/');
        const auto user = slash < 0 ? path.substring (1) : path.substring (1, slash);
        const auto home = homeFolderOf (user);

        if (home.isNotEmpty())
            return juce::File (home + (slash < 0 ? juce::String() : path.substring (slash)));

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void addIfAudioFile (const juce::File& file, const SolvaranScanner::Options& options, std::set<juce::String>& listed,
                     std::vector<juce::File>& files)
{
    if (! isAudioFileExtension (file.getFileExtension()))
        return;

    if (! listed.insert (file.getFullPathName()).second)
        return;

    files.push_back (file);

    if (options.onFileFound != nullptr)
        options.onFileFound (file);
}

bool collectAudioFiles (const juce::File& folder, const SolvaranScanner::Options& options, std::set<juce::String>& listed,
                        std::set<juce::String>& walked, std::vector<juce::File>& files)
{
    std::vector<juce::File> stack { folder };

    while (! stack.empty())
    {
        if (canceled (options))
            return false;

        const auto current = stack.back();
        stack.pop_back();

        if (! walked.insert (folderIdentity (current)).second)
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*",
                                                               juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::yes))
        {
            if (canceled (options))
                return false;

            const auto& child = entry.getFile();

            if (entry.isDirectory())
            {
                if (options.recursive)
                    stack.push_back (child);
            }
            else
            {
                addIfAudioFile (child, options, listed, files);
            }
        }
    }

    return true;
}

bool findAudioFiles (const SolvaranScanner::Options& options, std::vector<juce::File>& files)
{
    std::set<juce::String> listed;
    std::set<juce::String> walked;

    for (const auto& input : options.inputPaths)
    {
        if (canceled (options))
            return false;

        const auto path = resolveInputPath (input);

        if (path.existsAsFile())
            addIfAudioFile (path, options, listed, files);
        else if (path.isDirectory() && ! collectAudioFiles (path, options, listed, walked, files))
            return false;
    }

    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return true;
}
