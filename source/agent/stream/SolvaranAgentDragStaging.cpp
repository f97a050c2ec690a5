#include "agent/stream/SolvaranAgentDragStaging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

const char* const SolvaranAgentDragStaging::sessionFailedText = "The Solvaran DJ track staging session could not be started";
const char* const SolvaranAgentDragStaging::openFailedText = "The Solvaran DJ track could not be opened";
const char* const SolvaranAgentDragStaging::stageFailedText = "The Solvaran DJ track could not be staged for dragging";
const char* const SolvaranAgentDragStaging::endedEarlyText = "The Solvaran DJ track ended before it was completely staged";
const char* const SolvaranAgentDragStaging::completeFailedText = "The staged Solvaran DJ track could not be completed";
const char* const SolvaranAgentDragStaging::noFilesText = "No track files are available for dragging";
const char* const SolvaranAgentDragStaging::invalidDragText = "The Solvaran DJ track drag is invalid";
const char* const SolvaranAgentDragStaging::noTracksText = "No Solvaran DJ tracks are available for dragging";

namespace
{
    constexpr const char* defaultTrackName = "Solvaran DJ Track";
    constexpr const char* lockSuffix = ".lock";
    constexpr int copyBufferBytes = 32768;

    juce::String newUuidText()
    {
        return juce::Uuid().toString();   // 32 lower-case hexadecimal digits
    }

    const juce::String& processId()
    {
        static const juce::String id = newUuidText();
        return id;
    }

    /** An open folder handle, closed with the object. */
    struct FolderHandle
    {
        explicit FolderHandle (int h = -1) : handle (h) {}
        ~FolderHandle() { if (handle >= 0) close (handle); }
        FolderHandle (const FolderHandle&) = delete;
        FolderHandle& operator= (const FolderHandle&) = delete;
        FolderHandle (FolderHandle&& other) noexcept : handle (std::exchange (other.handle, -1)) {}
        int handle;
    };

    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    /** A folder nobody but this user (and root) can change the entries of: owned by this user or
        root, and either closed to writing by others or sticky (others may then only remove their
        own entries, as in the temporary folder). Checked on the open folder itself. */
    bool isTrustedParent (int handle)
    {
        struct stat info {};

        if (fstat (handle, &info) != 0 || ! S_ISDIR (info.st_mode))
            return false;

        if (info.st_uid != geteuid() && info.st_uid != 0)
            return false;

        return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
    }

    /** Opens the folder `name` inside `parent` without following links, making it first when it
        is missing (with the mode given). */
    FolderHandle openChildFolder (int parent, const char* name, mode_t mode)
    {
        mkdirat (parent, name, mode);
        return FolderHandle (openat (parent, name, folderFlags));
    }

    /** This user's staging root, checked through open handles from the temporary folder down,
        so nothing can be swapped between a check and the next step: the temporary folder and the
        shared "ZOV Solvaran DJ Track Drag" folder must be trusted parents (the shared folder is
        made sticky and open to all when this process makes it or owns it), and this user's folder
        in it must be a real folder of this user, closed to everyone else. Once that holds nobody
        else can rename or replace anything on the path, so later steps may use it by name. */
    bool openPrivateRoot (const juce::File& root, bool create)
    {
        const auto shared = root.getParentDirectory();
        const FolderHandle temporary (open (shared.getParentDirectory().getFullPathName().toRawUTF8(), folderFlags));

        if (temporary.handle < 0 || ! isTrustedParent (temporary.handle))
            return false;

        const auto sharedName = shared.getFileName().toStdString();
        const FolderHandle parent = create ? openChildFolder (temporary.handle, sharedName.c_str(), 01777)
                                           : FolderHandle (openat (temporary.handle, sharedName.c_str(), folderFlags));

        if (parent.handle < 0)
            return false;

        struct stat info {};

        // Ours: the umask narrowed it when it was made, and a folder others may write without
        // the sticky bit would let them move this user's folder away.
        if (fstat (parent.handle, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 07777) != 01777)
            fchmod (parent.handle, 01777);

        if (! isTrustedParent (parent.handle))
            return false;

        const auto userName = root.getFileName().toStdString();
        const FolderHandle own = create ? openChildFolder (parent.handle, userName.c_str(), 0700)
                                        : FolderHandle (openat (parent.handle, userName.c_str(), folderFlags));

        if (own.handle < 0 || fstat (own.handle, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != geteuid())
            return false;

        return (info.st_mode & 077) == 0 || fchmod (own.handle, 0700) == 0;
    }

    /** A legal file name for the host, never "." or "..". */
    juce::String stagedFileName (const juce::String& name)
    {
        const auto legal = juce::File::createLegalFileName (name);
        return (legal.isEmpty() || legal == "." || legal == "..") ? juce::String (defaultTrackName) : legal;
    }
}

//==============================================================================
/** Holds "<folder>.lock" locked while it lives; one process at a time can hold it. */
class SolvaranAgentDragStaging::FolderLock
{
public:
    explicit FolderLock (const juce::File& folder)
        : file (folder.getSiblingFile (folder.getFileName() + lockSuffix))
    {
        handle = open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

        if (handle >= 0 && flock (handle, LOCK_EX | LOCK_NB) != 0)
        {
            close (handle);
            handle = -1;
        }
    }

    ~FolderLock()
    {
        if (handle >= 0)
        {
            file.deleteFile();
            close (handle);
        }
    }

    bool isLocked() const noexcept { return handle >= 0; }

private:
    juce::File file;
    int handle = -1;
};

//==============================================================================
SolvaranAgentDragStaging::SolvaranAgentDragStaging (SolvaranLibraryAgentClient* c, TrackLookup lookup)
    : client (c), findAgentTrack (std::move (lookup))
{
    if (client != nullptr)
        removeStaleFolders();
}

SolvaranAgentDragStaging::~SolvaranAgentDragStaging()
{
    if (stagingFolder != juce::File())
        stagingFolder.deleteRecursively();

    stagingLock.reset();
}

juce::File SolvaranAgentDragStaging::userStagingRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (stagingFolderName)
        .getChildFile (juce::String ((juce::int64) geteuid()));
}

void SolvaranAgentDragStaging::removeStaleFolders()
{
    const auto root = userStagingRoot();

    if (! openPrivateRoot (root, false))
        return;

    const auto ownPrefix = processId() + "-";

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();

        if (folder.getFileName().startsWith (ownPrefix) || folder.isSymbolicLink())
            continue;

        FolderLock lock (folder);

        if (lock.isLocked())
            folder.deleteRecursively();
    }
}

juce::String SolvaranAgentDragStaging::openStagingSession()
{
    const auto name = processId() + "-" + newUuidText();
    const auto root = userStagingRoot();
    const auto folder = root.getChildFile (name);

    stagingLock.reset();

    if (! openPrivateRoot (root, true))
        return sessionFailedText;

    stagingLock = std::make_unique<FolderLock> (folder);

    if (! stagingLock->isLocked())
    {
        stagingLock.reset();
        return sessionFailedText;
    }

    const auto created = folder.createDirectory();

    if (created.failed())
    {
        stagingLock.reset();
        return created.getErrorMessage();
    }

    stagingFolder = folder;
    return {};
}

juce::String SolvaranAgentDragStaging::stageTrackForDrag (const SolvaranAgentTrackEntry& entry, juce::File& file,
                                                          std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> interrupt)
{
    const auto staged = stagedFiles.find (entry.trackId);

    if (staged != stagedFiles.end() && staged->second.existsAsFile())
    {
        file = staged->second;
        return {};
    }

    if (stagingFolder == juce::File())
        if (const auto error = openStagingSession(); error.isNotEmpty())
            return error;

    const auto subfolder = stagingFolder.getChildFile (newUuidText());

    if (const auto created = subfolder.createDirectory(); created.failed())
        return created.getErrorMessage();

    file = subfolder.getChildFile (stagedFileName (entry.fileName));

    juce::String openError;
    auto stream = client != nullptr ? client->openTrackStream (entry.trackId, openError, std::move (interrupt)) : nullptr;

    if (stream == nullptr)
    {
        subfolder.deleteRecursively();
        file = juce::File();
        return openError.isNotEmpty() ? openError : juce::String (openFailedText);
    }

    const juce::TemporaryFile temporary (file);
    juce::String error;

    {
        juce::FileOutputStream output (temporary.getFile(), copyBufferBytes);

        if (! output.openedOk())
            return stageFailedText;

        const auto length = stream->getTotalLength();

        if (output.writeFromInputStream (*stream, length) < length)
            return endedEarlyText;

        output.flush();

        if (output.getStatus().failed())
            return output.getStatus().getErrorMessage();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return completeFailedText;

    stagedFiles[entry.trackId] = file;
    return {};
}

juce::String SolvaranAgentDragStaging::stageAgentTracksForDrag (const juce::var& description, juce::StringArray& files)
{
    files.clear();

    if (client == nullptr)
    {
        if (const auto* elements = description.getArray())
            for (const auto& element : *elements)
                if (const auto path = element.toString(); juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                    files.add (path);

        return files.isEmpty() ? juce::String (noFilesText) : juce::String();
    }

    std::vector<SolvaranAgentTrackEntry> entries;

    if (const auto error = findDragTracks (description, entries); error.isNotEmpty())
        return error;

    return stageTracks (entries, files);
}

juce::String SolvaranAgentDragStaging::findDragTracks (const juce::var& description, std::vector<SolvaranAgentTrackEntry>& entries) const
{
    entries.clear();
    const auto* elements = description.getArray();

    if (elements == nullptr || elements->size() < 2 || elements->getReference (0).toString() != dragDescriptionTag)
        return invalidDragText;

    for (int i = 1; i < elements->size(); ++i)
    {
        const auto entry = findAgentTrack ? findAgentTrack (elements->getReference (i).toString()) : std::nullopt;

        if (! entry.has_value()
             || std::any_of (entries.begin(), entries.end(), [&] (const SolvaranAgentTrackEntry& e) { return e.trackId == entry->trackId; }))
            continue;

        entries.push_back (*entry);
    }

    return entries.empty() ? juce::String (noTracksText) : juce::String();
}

juce::String SolvaranAgentDragStaging::stageTracks (const std::vector<SolvaranAgentTrackEntry>& entries, juce::StringArray& files,
                                                    std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> interrupt)
{
    files.clear();

    for (const auto& entry : entries)
    {
        juce::File file;

        if (const auto error = stageTrackForDrag (entry, file, interrupt); error.isNotEmpty())
        {
            files.clear();
            return error;
        }

        files.add (file.getFullPathName());
    }

    return files.isEmpty() ? juce::String (noTracksText) : juce::String();
}
