#pragma once

#include "library/coordinator/SolvaranBackgroundWriter.h"
#include "library/coordinator/SolvaranLibraryCoordinator.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <functional>
#include <memory>

class SolvaranScanQueue;

/**
    The LIBRARY page's commands that change or export the library: adding files and folders to
    the analysis queue, stopping the running work, renaming a track's file, exporting a playlist
    and opening a shared track on a music web service. Draws nothing: the page forwards its
    buttons and menus here and shows what comes back through the Host (status line, group
    dialog, message box, Cancel button).

    Without an analysis queue (the plug-in, whose library belongs to the companion application)
    adding answers with a message, and the commands that need a local library are not offered.

    Web pages open through the launcher, which starts the desktop's opener with an argument list
    (never a shell); tests pass their own.

    A request for analysis is stored off the message thread, since storing it waits while
    another program holds the library's write lock: the window's timer calls takeFinishedWork,
    which reports each stored or refused request.

    Threads: the message thread. The queue and the coordinator must outlive this object.
*/
class SolvaranLibraryCommands
{
public:
    enum class SearchService : std::int32_t { musicBrainz = 0, beatport = 1, soundCloud = 2 };

    static constexpr const char* ungroupedId = "__ungrouped__";
    static constexpr const char* playlistTitle = "Solvaran DJ Library";

    static constexpr const char* noLocalLibraryText = "Open the ZOV Solvaran DJ application to add or analyze audio";
    static constexpr const char* addingText = "Adding audio to the analysis queue...";
    static constexpr const char* stoppingOperationText = "Stopping library operation...";
    static constexpr const char* stoppingAnalysesText = "Stopping active analyses...";
    static constexpr const char* renameRefusedText = "Another library operation is already running";

    /** The window, as the commands use it. */
    struct Host
    {
        virtual ~Host() = default;
        virtual void showStatusMessage (const juce::String& text) = 0;
        /** The text of work the user has just started or stopped (`userStarted`): shown at once,
            and replaced by the work's progress texts. */
        virtual void showProgressText (const juce::String& text, bool /*userStarted*/) { showStatusMessage (text); }
        /** Opens the library group dialog for local groups, preselected with the id, and calls
            back with the chosen ids after OK; never calls back on Cancel. */
        virtual void chooseLibraryGroup (const juce::String& preselectedId,
                                         std::function<void (const juce::StringArray& chosenIds)> onChosen) = 0;
        /** Enables the "Cancel" button and shows it in place of the "Library" menu button. */
        virtual void showCancelButton() = 0;
        /** The warning box "Playlist export" with the error and an "OK" button. */
        virtual void showPlaylistExportError (const juce::String& error) = 0;
        /** Lets go of the file before it gets a new name (the preview's player and loader). */
        virtual void releaseTrackFile (const juce::String& path) = 0;
    };

    /** Opens an address or a path outside the program. */
    using Launcher = std::function<juce::Result (const juce::String& target)>;

    /** A null queue means no local library. An empty launcher uses the desktop's opener. */
    SolvaranLibraryCommands (Host& host, SolvaranScanQueue* scanQueue, SolvaranLibraryCoordinator* coordinator,
                             Launcher launcher = {});

    bool hasLocalLibrary() const noexcept { return scanQueue != nullptr; }

    /** Queues files and folders for analysis; with chooseGroup the group dialog decides the group
        first (a cancelled dialog, or one that returns nothing, adds nothing). The request is
        stored without waiting for it; takeFinishedWork reports a request the library could not
        store, on the status line with the library's reason. */
    void addAudioToLibrary (const juce::StringArray& paths, bool chooseGroup);

    /** Reports the requests stored or refused since the last call (the window's timer). */
    void takeFinishedWork() { writer.takeFinished(); }

    /** True while a request is still being stored or its outcome not yet reported. */
    bool isStoringRequests() { return ! writer.isIdle(); }

    /** The status text of a request the analysis queue could not store. */
    static juce::String queueFailedText (const juce::Result& queued);

    /** "1 file or folder", "3 files or folders": what a request names, for standard error. */
    static juce::String fileCountText (int count);

    /** Stops the running library operation, or else clears the analysis queue. */
    void stopLibraryWork();

    /** Why the track cannot be renamed now (a row still waiting for its analysis), or empty. */
    static juce::String renameBlockedText (const SolvaranLibrary::Track& track);

    /** The new file for a proposed name, or an invalid file with the reason in `error`. The name
        keeps the current extension (typed again in any case it is dropped), and the library's own
        rename rules must accept the result. */
    static juce::File validateTrackFileName (const juce::File& currentFile, const juce::String& proposedName,
                                             juce::String& error);

    /** Validates the name, lets go of the file and queues the rename; the failure's message. */
    juce::Result renameTrackFile (const juce::String& path, const juce::String& proposedName);

    /** The file a chosen playlist location is written to: ".m3u" added when it has no extension. */
    static juce::File playlistFileFor (const juce::File& chosen);

    /** Writes the references as a playlist at the chosen location and reports the result. */
    void exportPlaylist (const juce::File& chosen, const juce::StringArray& references);

    static const char* serviceName (SearchService service);

    /** Artist, title and version; without any of them the file name's words. */
    static juce::String identitySearchQuery (const SolvaranLibrary::Track& track);

    /** The page of the service for the track. */
    static juce::URL identitySearchUrl (const SolvaranLibrary::Track& track, SearchService service);

    /** Opens the service's page for a shared-collection track; nothing for any other track. */
    void openIdentitySearch (const SolvaranLibrary::Track& track, SearchService service);

    /** The group last chosen in the group dialog; preselects it the next time. */
    juce::String lastChosenGroup;

private:
    void enqueue (const juce::StringArray& paths, const juce::String& groupId);

    Host& host;
    SolvaranScanQueue* const scanQueue;
    SolvaranLibraryCoordinator* const coordinator;
    Launcher launcher;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);   // a dialog answering late finds it gone
    SolvaranBackgroundWriter writer;   // last: its work ends before the members above go
};
