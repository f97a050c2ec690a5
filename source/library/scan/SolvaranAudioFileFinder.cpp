/*
 * Turns input paths into a sorted list of audio files. Each input is resolved and examined: a
 * folder goes to the walk, a file straight to the listing helper, and both routes end in the same
 * add step, which drops repeats by device and inode. The sets of listed files and walked folders
 * are shared by all inputs of a call, so overlapping inputs add nothing twice. Failure reasons are
 * built from errno, so it must be read before another system call can change it.
 */
#include "library/scan/SolvaranAudioFileFinder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <string>
#include <sys/stat.h>

namespace
{
    constexpr const char* audioFileExtensions[] = { ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".opus", ".mp3" };

    bool canceled (const SolvaranScanner::Options& options)
    {
        return options.cancelRequested != nullptr && options.cancelRequested();
    }

    // An empty user means the current one. An unknown user gives an empty text, which the caller
    // has to test. The entry belongs to the system and a later lookup may overwrite it, so its
    // folder is copied into a String at once.
    juce::String homeFolderOf (const juce::String& user)
    {
        if (user.isEmpty())
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

        if (const auto* entry = getpwnam (user.toRawUTF8()))
            return juce::String::fromUTF8 (entry->pw_dir);

        return {};
    }

    // A file's or folder's identity: the same file under any name gives the same text.
    juce::String identityOf (const struct stat& info)
    {
        // Device 2049 with inode 131 gives "2049:131". An inode number is unique only within its
        // device, so both parts are needed.
        return juce::String ((juce::int64) info.st_dev) + ":" + juce::String ((juce::int64) info.st_ino);
    }

    bool hasAudioExtension (const char* name)
    {
        // The last dot decides: "set.wav.txt" gives ".txt" and is refused, "Mix.FLAC" passes
        // because case is ignored, and a name without a dot is never audio.
        const auto* dot = std::strrchr (name, '.');

        return dot != nullptr && std::any_of (std::begin (audioFileExtensions), std::end (audioFileExtensions),
                                              [dot] (const char* known) { return strcasecmp (dot, known) == 0; });
    }

    bool isUtf8 (const std::string& bytes)
    {
        return validUtf8Prefix (bytes.data(), bytes.size()) == bytes.size();
    }

    // `folder` changes only the wording. ENOENT also covers a link with a missing target, because
    // stat and realpath follow links.
    juce::String reasonFor (int error, bool folder)
    {
        switch (error)
        {
            case ENOENT:        return "it does not exist (or it is a link that leads nowhere)";
            case EACCES:
            case EPERM:         return folder ? "the folder cannot be read: permission denied" : "it cannot be reached: permission denied";
            case ENAMETOOLONG:  return "the path is longer than the system allows";
            case ELOOP:         return "its links lead round in a loop";
            default:            return (folder ? "the folder cannot be read: " : "it cannot be reached: ") + juce::String (std::strerror (error));
        }
    }

    /** The path with every link, "." and ".." resolved; empty (errno set) when that fails. */
    std::string canonicalPath (const std::string& path)
    {
        char resolved[PATH_MAX];
        return realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
    }

    /** One listing: what it met, and where it reports. */
    struct Listing
    {
        // These refer to the caller's objects, so a Listing must not outlive them. It also lets
        // the const methods below add to the set and the list.
        const SolvaranScanner::Options& options;
        std::set<juce::String>& listed;
        std::vector<juce::File>& files;

        void skip (const std::string& path, const juce::String& reason) const
        {
            if (options.onPathSkipped != nullptr)
                options.onPathSkipped (textFromUntrustedUtf8 (path.data(), path.size()), reason);
        }

        /** `path` is canonical and names a regular file with an audio name. */
        void add (const std::string& path, const struct stat& info) const
        {
            // Tested before the identity is recorded, so a refused path does not block the same
            // file when it is met again under a readable path. The whole path counts here,
            // including folders that a link led to.
            if (! isUtf8 (path))
            {
                skip (path, notUtf8NameReason);
                return;
            }

            // A file already listed is dropped without a report, since nothing was lost.
            if (! listed.insert (identityOf (info)).second)
                return;

            const juce::File file (juce::String::fromUTF8 (path.data(), (int) path.size()));
            files.push_back (file);

            if (options.onFileFound != nullptr)
                options.onFileFound (file);
        }

        /** A file met by name: followed to its canonical path when it is a link. */
        void addAudioEntry (const std::string& path, const struct stat& info, bool link) const
        {
            // `info` comes from stat, so for a link it describes the target: a link to a regular
            // file passes, a pipe or a device with an audio name does not.
            if (! S_ISREG (info.st_mode))
            {
                skip (path, "it is not a regular file");
                return;
            }

            const auto canonical = link ? canonicalPath (path) : path;

            if (canonical.empty())
                skip (path, reasonFor (errno, false));
            else
                add (canonical, info);
        }
    };

    // Some file systems do not fill in the entry type, and only then is the extra lstat made. If
    // that fails, the entry counts as no link.
    bool isLinkEntry (const struct dirent& entry, const std::string& path)
    {
        if (entry.d_type != DT_UNKNOWN)
            return entry.d_type == DT_LNK;

        struct stat info {};
        return ::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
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
        // "~/Sets" has its slash at 1, so the user is empty and "/Sets" is appended to the current
        // home. "~dj/Sets" has it at 3, which gives the user "dj" and the same rest.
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
    // Another extension is passed over without a report, unlike in findAudioFiles, where such an
    // input is reported.
    if (! isAudioFileExtension (file.getFileExtension()))
        return;

    const Listing listing { options, listed, files };
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};

    if (::stat (path.c_str(), &info) != 0)
    {
        listing.skip (path, reasonFor (errno, false));
        return;
    }

    // Passed as a link whatever it is: any folder above the file may be a link too, and only a
    // full resolve gives the canonical path.
    listing.addAudioEntry (path, info, true);
}

bool collectAudioFiles (const juce::File& folder, const SolvaranScanner::Options& options, std::set<juce::String>& listed,
                        std::set<juce::String>& walked, std::vector<juce::File>& files)
{
    const Listing listing { options, listed, files };
    // Resolved once here, so that a child path made from a folder and a plain name is canonical
    // already and only links need resolving again.
    const auto start = canonicalPath (folder.getFullPathName().toStdString());

    if (start.empty())
    {
        listing.skip (folder.getFullPathName().toStdString(), reasonFor (errno, true));
        // False is kept for a cancel. A start folder that cannot be resolved is reported, and the
        // caller goes on with its next input.
        return true;
    }

    std::vector<std::string> stack { start };

    while (! stack.empty())
    {
        if (canceled (options))
            return false;

        const auto current = stack.back();
        stack.pop_back();

        struct stat folderInfo {};

        if (::stat (current.c_str(), &folderInfo) != 0)
        {
            listing.skip (current, reasonFor (errno, true));
            continue;
        }

        // Marked when taken from the stack, not when pushed, so a folder may wait there twice and
        // its second turn ends here.
        if (! walked.insert (identityOf (folderInfo)).second)
            continue;

        auto* directory = ::opendir (current.c_str());

        if (directory == nullptr)
        {
            listing.skip (current, reasonFor (errno, true));
            continue;
        }

        // The root already ends in a slash; adding another would give "//a.mp3" instead of
        // "/a.mp3".
        const auto prefix = current == "/" ? current : current + "/";

        for (;;)
        {
            // This return bypasses the close after the loop, so the directory has to be closed
            // here as well.
            if (canceled (options))
            {
                ::closedir (directory);
                return false;
            }

            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It is cleared before each call because the work on the previous entry may
            // have left a value in it.
            errno = 0;
            const auto* entry = ::readdir (directory);

            if (entry == nullptr)
            {
                if (errno != 0)
                    listing.skip (current, "the folder could not be read to its end: " + juce::String (std::strerror (errno)));

                break;
            }

            const char* name = entry->d_name;

            // Following ".." would take the walk above the folder it was asked to list.
            if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
                continue;

            const auto child = prefix + name;
            const auto audioName = hasAudioExtension (name);
            struct stat info {};

            if (::stat (child.c_str(), &info) != 0)
            {
                // Only what the listing would have taken is worth a word; other names are not ours.
                if (audioName || entry->d_type == DT_DIR)
                    listing.skip (child, reasonFor (errno, entry->d_type == DT_DIR));

                continue;
            }

            if (S_ISDIR (info.st_mode))
            {
                // Without `recursive`, subfolders are left out by request, so they are not
                // reported as skipped.
                if (! options.recursive)
                    continue;

                if (! isUtf8 (name))
                {
                    listing.skip (child, notUtf8NameReason);
                    continue;
                }

                const auto next = isLinkEntry (*entry, child) ? canonicalPath (child) : child;

                if (next.empty())
                    listing.skip (child, reasonFor (errno, true));
                else
                    stack.push_back (next);
            }
            else if (audioName)
            {
                // The entry's own name is tested first, so a link with an unreadable name is
                // refused even when its target's path is valid.
                if (! isUtf8 (name))
                    listing.skip (child, notUtf8NameReason);
                else
                    listing.addAudioEntry (child, info, isLinkEntry (*entry, child));
            }
        }

        ::closedir (directory);
    }

    return true;
}

bool findAudioFiles (const SolvaranScanner::Options& options, std::vector<juce::File>& files)
{
    std::set<juce::String> listed;
    std::set<juce::String> walked;
    const Listing listing { options, listed, files };

    for (const auto& input : options.inputPaths)
    {
        if (canceled (options))
            return false;

        const auto path = resolveInputPath (input);
        const auto raw = path.getFullPathName().toStdString();
        struct stat info {};

        if (::stat (raw.c_str(), &info) != 0)
            listing.skip (raw, reasonFor (errno, false));
        else if (S_ISDIR (info.st_mode))
        {
            // The walk returns false only when canceled, so a folder that failed does not end the
            // loop over the inputs.
            if (! collectAudioFiles (path, options, listed, walked, files))
                return false;
        }
        else if (! isAudioFileExtension (path.getFileExtension()))
            listing.skip (raw, "it is not an audio file");
        else
            listing.addAudioEntry (raw, info, true);
    }

    // Directory order is up to the file system, so sorting makes the result repeatable. A canceled
    // call returns earlier and leaves `files` in the order found.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return true;
}
