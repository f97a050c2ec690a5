#pragma once

#include "agent/client/SolvaranLibraryAgentClient.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/** A track the agent serves, as the plug-in window's agent track index knows it. */
struct SolvaranAgentTrackEntry
{
    juce::String trackId;    // the portable id the agent serves the track under
    juce::String fileName;
};

/**
    Copies agent tracks into temporary files so that a drag out of the plug-in window hands real
    files to the host. Each track is copied once and the file is reused while it exists.

    Layout: <temporary folder>/"ZOV Solvaran DJ Track Drag"/<user id>/<process id>-<uuid>/<uuid per
    track>/<file name>. The folder of the user is created with mode 0700 and must belong to this
    user, so other users can neither read the staged audio nor plant files in it; the shared
    folder above it and the temporary folder must belong to this user or root and be sticky or
    closed to others' writing, so nobody else can move this user's folder away or put another in
    its place. Otherwise staging fails with sessionFailedText. Only this user's stale staging
    folders are ever removed. A staging folder is held by a lock file beside
    it for as long as its owner lives; a folder whose lock can be taken belongs to a process that
    is gone.

    Lifecycle: with a client, construction first removes stale staging folders; the staging
    folder is made at the first staging; destruction deletes it with its contents and releases
    its lock.

    Threads: one caller at a time; staging blocks while track data is copied (the plug-in window
    stages through SolvaranAgentDragStager, on a thread of its own). An interrupt given to the
    staging ends a copy that waits for the application at once.
*/
class SolvaranAgentDragStaging
{
public:
    /** Finds the agent track of a track reference (the window's agent track index), or none. */
    using TrackLookup = std::function<std::optional<SolvaranAgentTrackEntry> (const juce::String& reference)>;

    static constexpr const char* dragDescriptionTag = "solvaran-agent-track-files";
    static constexpr const char* stagingFolderName = "ZOV Solvaran DJ Track Drag";

    static const char* const sessionFailedText;
    static const char* const openFailedText;
    static const char* const stageFailedText;
    static const char* const endedEarlyText;
    static const char* const completeFailedText;
    static const char* const noFilesText;
    static const char* const invalidDragText;
    static const char* const noTracksText;

    /** Without a client the window works on local files and stages nothing. */
    SolvaranAgentDragStaging (SolvaranLibraryAgentClient* client, TrackLookup findAgentTrack);
    ~SolvaranAgentDragStaging();

    SolvaranAgentDragStaging (const SolvaranAgentDragStaging&) = delete;
    SolvaranAgentDragStaging& operator= (const SolvaranAgentDragStaging&) = delete;

    /** The staged file of the track (copied now, or reused); empty text on success, else the error. */
    juce::String stageTrackForDrag (const SolvaranAgentTrackEntry& entry, juce::File& file,
                                    std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> interrupt = {});

    /** The files for a drag description: with a client, ["solvaran-agent-track-files", reference,
        ...] staged track by track; without one, the existing files the description names. Empty
        text on success, else the error (and an empty list). */
    juce::String stageAgentTracksForDrag (const juce::var& description, juce::StringArray& files);

    /** The agent tracks of a drag description, each once, in order; empty text when there are any,
        else why the description cannot be staged. Looks tracks up, so it runs where the lookup may. */
    juce::String findDragTracks (const juce::var& description, std::vector<SolvaranAgentTrackEntry>& entries) const;

    /** Stages the tracks; the files in the same order. Empty text on success, else the first
        error (and an empty list). */
    juce::String stageTracks (const std::vector<SolvaranAgentTrackEntry>& entries, juce::StringArray& files,
                              std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> interrupt = {});

    bool hasClient() const noexcept { return client != nullptr; }

    /** This user's folder of staging folders (not created). */
    static juce::File userStagingRoot();

    /** The staging folder, empty until the first staging. */
    const juce::File& getStagingFolder() const noexcept { return stagingFolder; }

private:
    class FolderLock;

    juce::String openStagingSession();
    void removeStaleFolders();

    SolvaranLibraryAgentClient* client;
    TrackLookup findAgentTrack;
    juce::File stagingFolder;
    std::unique_ptr<FolderLock> stagingLock;
    std::map<juce::String, juce::File> stagedFiles;
};
