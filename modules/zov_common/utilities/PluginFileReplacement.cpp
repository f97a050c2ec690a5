/*
 * Writes new content to a temporary file in the destination's own folder and renames it over the
 * destination. open() settles the real destination, clears leftovers of dead processes and creates
 * the temporary file with its final permission bits; commit() writes, flushes, closes and renames,
 * in that order. The descriptor and the temporary file's name are the shared state: discard()
 * releases whichever is still set, and runs on reopening, on a failed commit and on destruction.
 */
#include <cerrno>
#include <cstring>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String temporaryPrefix (const juce::File& destination)
    {
        return "." + destination.getFileName() + ".part-";
    }

    bool processIsRunning (int pid)
    {
        // Signal 0 only tests for existence. Any error but ESRCH, such as EPERM for another user's
        // process, means the process is there. Zero and negative numbers would address process
        // groups, hence the first test.
        return pid > 0 && (::kill ((pid_t) pid, 0) == 0 || errno != ESRCH);
    }

    // Temporary files of earlier runs for the same destination whose process has gone.
    void removeStaleTemporaries (const juce::File& destination)
    {
        const auto prefix = temporaryPrefix (destination);
        const auto folder = destination.getParentDirectory();
        const auto self = (int) ::getpid();

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto name = entry.getFile().getFileName();

            if (! name.startsWith (prefix))
                continue;

            // For the destination "a.json", ".a.json.part-4711-0000beef" leaves "4711-0000beef"
            // after the prefix, and so the owner "4711". Names without a plain number there are
            // not touched.
            const auto owner = name.substring (prefix.length()).upToFirstOccurrenceOf ("-", false, false);

            if (owner.isEmpty() || ! owner.containsOnly ("0123456789"))
                continue;

            const auto pid = owner.getIntValue();

            // This process's own files are spared, as another replacement in it may still be
            // writing one.
            if (pid != self && ! processIsRunning (pid))
                entry.getFile().deleteFile();
        }
    }

    bool writeAll (int descriptor, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (descriptor, bytes, size);

            if (written < 0)
            {
                // A signal arrived before any byte was taken, so the same bytes are offered again.
                if (errno == EINTR)
                    continue;

                return false;
            }

            // A write may take only part: of 10 bytes with 4 taken, the next round offers the
            // remaining 6.
            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    /** The system's text for the last failed call. */
    juce::String systemReason()
    {
        return juce::String (std::strerror (errno));
    }

    // Flushes the folder's entry for the renamed file. It is best effort: the new content is
    // already in place, so a failure here is not reported.
    void syncFolder (const juce::File& folder)
    {
        const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (descriptor >= 0)
        {
            ::fsync (descriptor);
            ::close (descriptor);
        }
    }
}

PluginFileReplacement::~PluginFileReplacement()
{
    discard();
}

bool PluginFileReplacement::isRefusedTarget (const juce::File& target)
{
    // lstat() sees the link itself, so a dangling link counts as something there; the stat() below
    // follows it, fails, and the target is refused.
    struct stat linkInfo {};

    if (::lstat (target.getFullPathName().toRawUTF8(), &linkInfo) != 0)
        return false; // nothing there yet

    struct stat info {};
    return ::stat (target.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode);
}

bool PluginFileReplacement::open (const juce::File& target, bool createFolder, int permissions)
{
    discard();
    destination = juce::File();
    failureReason.clear();

    if (target.getFullPathName().isEmpty())
        return fail ("No file was named");

    if (isRefusedTarget (target))
        return fail ("It is not a regular file");

    destination = target;

    // Renaming over the link would replace the link itself, so the path is resolved first. The
    // temporary file then also lands in the linked file's folder.
    if (target.isSymbolicLink())
    {
        char resolved[PATH_MAX];

        if (::realpath (target.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return fail (systemReason());

        destination = juce::File (juce::String::fromUTF8 (resolved));
    }

    const auto folder = destination.getParentDirectory();

    if (createFolder && ! folder.isDirectory())
    {
        // A file where a folder of the path should be reads better than the system's "File exists".
        for (auto step = folder; step != step.getParentDirectory(); step = step.getParentDirectory())
            if (step.exists())
            {
                // The nearest existing ancestor decides: for /a/b/c with /a/b a file, the message
                // names /a/b. The walk ends at the root, which is its own parent.
                if (! step.isDirectory())
                    return fail (step.getFullPathName() + " is a file, not a folder");

                break;
            }

        if (const auto created = folder.createDirectory(); created.failed())
            return fail ("Could not create the folder " + folder.getFullPathName() + ": " + created.getErrorMessage());
    }

    if (! folder.isDirectory())
        return fail ("The folder " + folder.getFullPathName() + " does not exist");

    removeStaleTemporaries (destination);

    // Zeroed so that `st_mode` stays 0 when nothing is at the destination, which marks a new file
    // further down.
    struct stat existing {};
    const auto mode = ::stat (destination.getFullPathName().toRawUTF8(), &existing) == 0 ? (existing.st_mode & 07777) : 0666;

    // O_EXCL refuses a name already taken, and only that error earns another random name, up to
    // eight tries; any other would just repeat.
    for (int attempt = 0; attempt < 8 && descriptor < 0; ++attempt)
    {
        const auto name = temporaryPrefix (destination) + juce::String ((int) ::getpid()) + "-"
                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
        temporary = folder.getChildFile (name);
        descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t) 0600);

        if (descriptor < 0 && errno != EEXIST)
            break;
    }

    if (descriptor < 0)
    {
        temporary = juce::File();
        return fail (systemReason());
    }

    // Created private and given the final bits once open, so the umask applies only to new files.
    if (permissions != keepPermissions)
    {
        // Fixed bits are a promise (a secret must not end up wider), so failing to set them fails.
        if (::fchmod (descriptor, (mode_t) (permissions & 07777)) != 0)
        {
            // Taken before discard(), whose close and delete may change errno.
            const auto reason = systemReason();
            discard();
            return fail (reason);
        }
    }
    else if (existing.st_mode != 0)
        ::fchmod (descriptor, (mode_t) mode);
    else
    {
        const auto mask = ::umask (0);
        ::umask (mask);
        ::fchmod (descriptor, (mode_t) (0666 & ~mask));
    }

    return true;
}

bool PluginFileReplacement::commit (const void* data, size_t size)
{
    if (descriptor < 0)
        return fail ("The file was not opened for writing");

    juce::String reason;
    // Keeps the first failure's reason, read from errno right after the failing step, so a later
    // failing close does not hide why the write failed.
    const auto note = [&reason] (bool done) { if (! done && reason.isEmpty()) reason = systemReason(); return done; };

    auto ok = note (writeAll (descriptor, data, size)) && note (::fsync (descriptor) == 0);
    // Closes even after a failed write. The descriptor is then forgotten so that discard() cannot
    // close the same number twice.
    ok = note (::close (descriptor) == 0) && ok;
    descriptor = -1;

    ok = ok && note (::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0);

    if (! ok)
    {
        discard();
        return fail (reason);
    }

    failureReason.clear();

    // The temporary name no longer exists after the rename; clearing it leaves discard() nothing
    // to delete.
    temporary = juce::File();
    syncFolder (destination.getParentDirectory());
    return true;
}

bool PluginFileReplacement::commit (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // The byte count leaves out the terminating zero, so an empty text gives an empty file.
    return commit (utf8, text.getNumBytesAsUTF8());
}

bool PluginFileReplacement::fail (const juce::String& reason)
{
    failureReason = reason;
    return false;
}

// Safe to repeat, since each part is reset once released; after a successful commit it does
// nothing. The destination is never touched here.
void PluginFileReplacement::discard()
{
    if (descriptor >= 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }

    if (temporary != juce::File())
    {
        temporary.deleteFile();
        temporary = juce::File();
    }
}
