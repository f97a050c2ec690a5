/*
 * Carries out the page's commands and reports through the Host. Added paths go from
 * addAudioToLibrary, if asked by way of the group dialog, to enqueue, which posts the storing to
 * the background writer; the outcome reaches the Host when takeFinishedWork runs. Renaming
 * validates the name first, has the Host release the file and then starts a coordinator operation.
 * The playlist is written directly within the call, and a web search is built as an address and
 * given to the launcher.
 */
#include "ui/library/SolvaranLibraryCommands.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/exchange/SolvaranM3uExport.h"
#include "library/scan/SolvaranScanQueue.h"
#include "library/stores/SolvaranTrackRelink.h"
#include "ui/library/SolvaranExternalLauncher.h"

namespace
{
    constexpr const char* forbiddenNameCharacters = "/:";
    // Counted in UTF-8 bytes of the name with its extension, not in characters: 130 letters of two
    // bytes each make 260 bytes and are refused.
    constexpr size_t maximumFileNameBytes = 255;

    // Indexed by the value of SearchService, so the order must stay that of the enum: 0, 1, 2.
    const char* const serviceNames[] = { "MusicBrainz", "Beatport", "SoundCloud" };

    // The services' own addresses; only the paths and parameter names matter to them.
    constexpr const char* musicBrainzAddress = "https://musicbrainz.org";
    constexpr const char* beatportAddress = "https://www.beatport.com";
    constexpr const char* soundCloudAddress = "https://soundcloud.com";

    bool containsForbiddenCharacter (const juce::String& name)
    {
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            // Values below 0x20 are the control characters, such as tab and line feed; the space
            // is 0x20 itself and passes.
            if (c < 0x20 || juce::String (forbiddenNameCharacters).containsChar (c))
                return true;
        }

        return false;
    }

    juce::String forbiddenCharactersText()
    {
        juce::StringArray characters;

        // Built from the same constant that the check uses, so the message keeps up when a
        // character is added there. At present it lists "/ :".
        for (auto p = forbiddenNameCharacters; *p != 0; ++p)
            characters.add (juce::String::charToString ((juce::juce_wchar) *p));

        return "File names cannot contain " + characters.joinIntoString (" ") + " or control characters";
    }
}

SolvaranLibraryCommands::SolvaranLibraryCommands (Host& h, SolvaranScanQueue* queue, SolvaranLibraryCoordinator* c,
                                                  Launcher l)
    : host (h), scanQueue (queue), coordinator (c), launcher (std::move (l))
{
    // After this the launcher can be called without a test for an empty function, as
    // openIdentitySearch does.
    if (launcher == nullptr)
        launcher = [] (const juce::String& target) { return SolvaranExternalLauncher::openWithDesktop (target); };
}

//==============================================================================
void SolvaranLibraryCommands::addAudioToLibrary (const juce::StringArray& paths, bool chooseGroup)
{
    // Comes before the test for empty paths, so that a cancelled or empty choice still gets the
    // message when there is no queue.
    if (scanQueue == nullptr)
    {
        host.showStatusMessage (noLocalLibraryText);
        return;
    }

    if (paths.isEmpty())
        return;

    if (! chooseGroup)
    {
        enqueue (paths, {});
        return;
    }

    // The dialog may answer after this object is gone. The callback holds a weak pointer, which
    // does not keep `alive` going, and must test it before it touches a member through `this`.
    std::weak_ptr<bool> stillHere = alive;

    host.chooseLibraryGroup (lastChosenGroup, [this, stillHere, paths] (const juce::StringArray& chosenIds)
    {
        if (stillHere.expired() || chosenIds.isEmpty() || chosenIds[0].isEmpty())
            return;

        // Keeps the id as the dialog gave it, "__ungrouped__" included, so that the next dialog
        // can preselect that row too. The queue gets an empty group id in that case.
        lastChosenGroup = chosenIds[0];
        // "Ungrouped" is a choice in the dialog, not a group of the library.
        enqueue (paths, lastChosenGroup == ungroupedId ? juce::String() : lastChosenGroup);
    });
}

void SolvaranLibraryCommands::enqueue (const juce::StringArray& paths, const juce::String& groupId)
{
    // Storing the request waits while another program holds the library's write lock, so it is
    // stored off the message thread and its outcome comes back through the window's timer.
    host.showProgressText (addingText, true);

    const auto what = "the request to analyse " + fileCountText (paths.size());

    // The lambda runs off the message thread, so it works on copies of the paths and texts and
    // leaves the Host alone. What the Host must show goes into the outcome's followUp.
    writer.post ([this, queue = scanQueue, paths, groupId, what]
    {
        const auto queued = queue->enqueue (paths, groupId);
        SolvaranBackgroundWriter::Outcome outcome;

        if (queued.failed())
        {
            outcome.unstored = what + ": " + queued.getErrorMessage();
            // A juce::Result carries no error code, just its message, so the held write lock is
            // recognised from the text.
            outcome.lockHeld = SolvaranLibrary::isBusyError (queued.getErrorMessage());
        }

        // Runs later, when the finished work is taken, so `queued` is copied in: the local one is
        // gone by then.
        outcome.followUp = [this, queued]
        {
            // A request the library could not store is not queued: the status says why, and no
            // Cancel appears for work that will never run.
            if (queued.failed())
                host.showStatusMessage (queueFailedText (queued));
            else
                host.showCancelButton();
        };

        return outcome;
    }, what);
}

juce::String SolvaranLibraryCommands::fileCountText (int count)
{
    return juce::String (count) + (count == 1 ? " file or folder" : " files or folders");
}

juce::String SolvaranLibraryCommands::queueFailedText (const juce::Result& queued)
{
    return "Could not add audio to the analysis queue: " + queued.getErrorMessage();
}

void SolvaranLibraryCommands::stopLibraryWork()
{
    // One call stops one kind of work. While an operation is active the analysis queue is left as
    // it is, and it takes a further call, once the operation has ended, to clear it.
    if (coordinator != nullptr && coordinator->getOperationStatus().active)
    {
        coordinator->cancelOperation();
        host.showProgressText (stoppingOperationText, true);
    }
    else if (scanQueue != nullptr)
    {
        scanQueue->clear();
        host.showProgressText (stoppingAnalysesText, true);
    }
}

//==============================================================================
juce::String SolvaranLibraryCommands::renameBlockedText (const SolvaranLibrary::Track& track)
{
    if (track.status == "Queued" || track.status == "Analyzing")
        return "Wait for " + track.fileName + " to finish analyzing before renaming it";

    return {};
}

juce::File SolvaranLibraryCommands::validateTrackFileName (const juce::File& currentFile, const juce::String& proposedName,
                                                           juce::String& error)
{
    // The extension includes its period. For "track.mp3" the proposal " Song .MP3" is trimmed,
    // loses ".MP3" and then the space before it, and becomes "Song.mp3": the current file's
    // spelling of the extension is the one kept.
    const auto extension = currentFile.getFileExtension();
    auto name = proposedName.trim();

    if (extension.isNotEmpty() && name.endsWithIgnoreCase (extension))
        name = name.dropLastCharacters (extension.length()).trimEnd();

    // The first test that fails sets the reason, and the later ones are skipped. Emptiness is
    // tested after the extension is dropped, so ".mp3" typed alone for an mp3 file counts as no
    // name.
    if (name.isEmpty())
        error = "Enter a file name";
    else if (name.startsWithChar ('.'))
        error = "File names cannot start with a period";
    else if (containsForbiddenCharacter (name))
        error = forbiddenCharactersText();
    else if ((name + extension).getNumBytesAsUTF8() > maximumFileNameBytes)
        error = "That file name is too long";
    else
    {
        const auto target = currentFile.getSiblingFile (name + extension);

        // The library's own rule has the last word (the extension must be one it reads).
        if (SolvaranLibrary::isValidRenameTarget (currentFile, target, error))
        {
            // The caller's string may still hold the reason of an earlier attempt; success must
            // leave it empty.
            error.clear();
            return target;
        }
    }

    return {};
}

juce::Result SolvaranLibraryCommands::renameTrackFile (const juce::String& path, const juce::String& proposedName)
{
    // juce::File expects an absolute path, so a relative one is turned away before a File is made
    // from it.
    if (coordinator == nullptr || scanQueue == nullptr || ! juce::File::isAbsolutePath (path))
        return juce::Result::fail (noLocalLibraryText);

    const juce::File current (path);
    juce::String error;
    const auto target = validateTrackFileName (current, proposedName, error);

    if (target == juce::File())
        return juce::Result::fail (error);

    // An unchanged name counts as success, and the Host is not asked to release the file for
    // nothing.
    if (target == current)
        return juce::Result::ok();

    host.releaseTrackFile (path);

    SolvaranLibraryCoordinator::OperationRequest request;
    request.type = LibraryOperationType::renameFile;
    // The order carries the meaning: the present path first, the new one second.
    request.paths = { current.getFullPathName(), target.getFullPathName() };

    // Success means that the operation was started, not that the file already has its new name.
    if (! coordinator->startOperation (request))
        return juce::Result::fail (renameRefusedText);

    return juce::Result::ok();
}

//==============================================================================
juce::File SolvaranLibraryCommands::playlistFileFor (const juce::File& chosen)
{
    // "Party" becomes "Party.m3u", while "Party.txt" keeps the extension the user typed.
    return chosen.getFileExtension().isEmpty() ? chosen.withFileExtension (".m3u") : chosen;
}

void SolvaranLibraryCommands::exportPlaylist (const juce::File& chosen, const juce::StringArray& references)
{
    const auto file = playlistFileFor (chosen);
    const auto error = SolvaranLibrary::writeM3uPlaylist (file, playlistTitle, references);

    // An empty text means that the playlist was written. A failure shows in the box and also stays
    // on the status line.
    if (error.isNotEmpty())
    {
        host.showPlaylistExportError (error);
        host.showStatusMessage (error);
        return;
    }

    host.showStatusMessage ("Exported " + juce::String (references.size()) + (references.size() == 1 ? " track to " : " tracks to ") + file.getFileName());
}

//==============================================================================
const char* SolvaranLibraryCommands::serviceName (SearchService service)
{
    const auto index = (int) service;
    // A value outside the enum gets the first name, MusicBrainz, which agrees with the default
    // branch of identitySearchUrl.
    return index >= 0 && index < (int) std::size (serviceNames) ? serviceNames[index] : serviceNames[0];
}

juce::String SolvaranLibraryCommands::identitySearchQuery (const SolvaranLibrary::Track& track)
{
    juce::StringArray parts;

    for (const auto* part : { &track.identity.artist, &track.identity.title, &track.identity.trackVersion })
        if (part->isNotEmpty())
            parts.add (*part);

    if (! parts.isEmpty())
        return parts.joinIntoString (" ");

    // The name is not a full path, which the ordinary File constructor expects, hence the
    // unchecked one. "my_song__mix.mp3" gives the stem "my_song__mix", then the words "my", "song"
    // and "mix"; the empty piece between the two underscores is removed.
    const auto stem = juce::File::createFileWithoutCheckingPath (track.fileName).getFileNameWithoutExtension();
    auto words = juce::StringArray::fromTokens (stem.replaceCharacter ('_', ' ').trim(), " \t\r\n", {});
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

juce::URL SolvaranLibraryCommands::identitySearchUrl (const SolvaranLibrary::Track& track, SearchService service)
{
    const auto query = identitySearchQuery (track);

    switch (service)
    {
        case SearchService::beatport:
            return juce::URL (beatportAddress).getChildURL ("search").withParameter ("q", query);

        case SearchService::soundCloud:
            return juce::URL (soundCloudAddress).getChildURL ("search/sounds").withParameter ("q", query);

        case SearchService::musicBrainz:
        // MusicBrainz has two kinds of address, so it leaves the switch and is handled below,
        // together with values outside the enum.
        default:
            break;
    }

    const auto& recordingId = track.identity.musicBrainzRecordingId;

    // A known recording id leads straight to the recording's page and the query goes unused. The
    // id becomes part of the path, so it is escaped here by hand, whereas withParameter values are
    // escaped when the address is turned into text.
    if (recordingId.isNotEmpty())
        return juce::URL (musicBrainzAddress).getChildURL ("recording/" + juce::URL::addEscapeChars (recordingId, false));

    return juce::URL (musicBrainzAddress).getChildURL ("search")
               .withParameter ("query", query)
               .withParameter ("type", "recording")
               .withParameter ("method", "indexed");
}

void SolvaranLibraryCommands::openIdentitySearch (const SolvaranLibrary::Track& track, SearchService service)
{
    if (! track.isSharedCollectionTrack())
        return;

    const juce::String name (serviceName (service));

    // `true` includes the parameters in the text; without them the search pages would open with no
    // query.
    if (launcher (identitySearchUrl (track, service).toString (true)).wasOk())
        host.showStatusMessage ("Opened " + name + " for " + track.fileName);
    else
        host.showStatusMessage ("Could not open " + name);
}
