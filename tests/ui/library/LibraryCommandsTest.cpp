/*
 * Runs the library window's commands against a recording host in place of the window. LocalLibrary
 * joins a scan queue, a coordinator and the commands over a temporary folder: a command posts a
 * request, requestsReported takes in its outcome, the queue analyses the files, and listedTracks
 * asks the coordinator for the resulting rows. Tests that need no library pass null for the queue
 * and the coordinator. The last tests start real processes, with touch in the opener's role, to
 * show that a target reaches the program as a single argument.
 */
#include "library/coordinator/CoordinatorTestSupport.h"
#include "library/scan/ScanTestSupport.h"
#include "ui/library/SolvaranExternalLauncher.h"
#include "ui/library/SolvaranLibraryCommands.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    using Commands = SolvaranLibraryCommands;

    /** The window as the commands see it: records what they show and holds the group dialog's
        answer until the test gives it. */
    struct RecordingHost : Commands::Host
    {
        void showStatusMessage (const juce::String& text) override  { messages.add (text); }
        void showCancelButton() override                             { ++cancelShown; }
        void showPlaylistExportError (const juce::String& error) override { boxes.add (error); }
        void releaseTrackFile (const juce::String& path) override    { released.add (path); }

        void chooseLibraryGroup (const juce::String& preselected,
                                 std::function<void (const juce::StringArray&)> onChosen) override
        {
            preselectedIds.add (preselected);
            // Returning without an answer imitates an open dialog. The test later calls answer
            // with the chosen ids, or with an empty array for a dialog that gave no group.
            answer = std::move (onChosen);
        }

        juce::StringArray messages, boxes, released, preselectedIds;
        std::function<void (const juce::StringArray&)> answer;
        int cancelShown = 0;
    };

    /** A library with a scan queue whose analysis the test steers, a coordinator over it and the
        commands, as the application's window has them. */
    struct LocalLibrary
    {
        // Member order matters: each member uses those above it, and destruction runs backwards.
        // The commands go before the coordinator, the coordinator before the queue, and the
        // temporary folder with the database goes last.
        TempFolder folder;
        juce::File database = folder.file ("library.sqlite");
        juce::File music = folder.file ("music");
        SteeredAnalysis analysis;
        SolvaranScanQueue queue { queueOptions (database, 1, analysis) };
        // The queue restores on its own thread: done before a test sets the library up.
        const bool queueStarted = queue.waitUntilIdle (20000);
        Coordinator coordinator { &queue };
        RecordingHost host;
        Commands commands { host, &queue, &coordinator };

        juce::File addFile (const juce::String& name)
        {
            // A name with a slash, such as "sub/b.flac", lands in a subfolder of music.
            const auto file = music.getChildFile (name);
            touchFile (file, name);
            return file;
        }

        std::vector<SolvaranLibrary::Track> listedTracks()
        {
            // Goes through the coordinator as a refresh of the window would. Results are collected
            // up to the final one, and those without a listing are passed over, so the last
            // listing received is returned, or an empty vector if none came.
            Coordinator::RefreshRequest request;
            request.query.databasePath = database.getFullPathName();
            coordinator.postRefreshRequest (request);

            std::vector<SolvaranLibrary::Track> tracks;

            for (auto& result : collectUntil (coordinator, [] (const auto& r) { return r.isFinal; }))
                if (result.hasListing)
                    tracks = std::move (result.tracks);

            return tracks;
        }

        juce::StringArray listedNames() { return fileNamesOf (listedTracks()); }

        /** Takes the outcomes of the requests in as the window's timer does, until every request
            is stored or refused and reported; false after 20 s. */
        bool requestsReported()
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

            for (;;)
            {
                // The outcomes are taken in before the check, on the test's own thread, because
                // this call is what brings them to the host. The deadline comes last, so work that
                // finishes late but before the check still counts.
                commands.takeFinishedWork();

                if (! commands.isStoringRequests())
                    return true;

                if (std::chrono::steady_clock::now() > deadline)
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }
    };

    // A track known by its collection and its id there, with no local path set. openIdentitySearch
    // accepts such a track and refuses the local one from makeLibraryTrack.
    SolvaranLibrary::Track sharedTrack (const juce::String& fileName)
    {
        SolvaranLibrary::Track track;
        track.fileName = fileName;
        track.collectionId = "c1";
        track.collectionTrackId = "t1";
        return track;
    }
}

//==============================================================================
// Adding: the group dialog decides, the folder's files are queued and become listed rows.

TEST (LibraryCommands, AddingAFolderQueuesItsFilesAndTheRowsAppearWhenTheScanFinishes)
{
    LocalLibrary library;
    library.addFile ("a.wav");
    library.addFile ("sub/b.flac");
    library.addFile ("notes.txt");

    // The group chosen last is what the dialog offers first; the answer below then replaces it.
    library.commands.lastChosenGroup = "house";
    library.commands.addAudioToLibrary ({ library.music.getFullPathName() }, true);
    ASSERT_TRUE (library.host.answer != nullptr) << "the group dialog opens first";
    EXPECT_EQ (library.host.preselectedIds, juce::StringArray ("house"));
    EXPECT_TRUE (library.host.messages.isEmpty()) << "nothing is queued before the dialog answers";

    // The test plays the user here: files are queued only from inside this callback.
    library.host.answer ({ Commands::ungroupedId });

    EXPECT_EQ (library.commands.lastChosenGroup, Commands::ungroupedId);
    EXPECT_EQ (library.host.messages, juce::StringArray (Commands::addingText));
    ASSERT_TRUE (library.requestsReported());
    EXPECT_EQ (library.host.cancelShown, 1) << "Cancel comes once the request is stored";
    // Storing the request adds no second message; success shows only in the Cancel button.
    EXPECT_EQ (library.host.messages, juce::StringArray (Commands::addingText));
    ASSERT_TRUE (library.queue.waitUntilIdle (10000));

    // Listing has to wait for the idle queue. The expected rows show that subfolders are searched
    // and that notes.txt is left out.
    const auto tracks = library.listedTracks();
    EXPECT_EQ (fileNamesOf (tracks), texts ({ "a.wav", "b.flac" }));

    for (const auto& track : tracks)
        EXPECT_EQ (track.groupId, "") << "Ungrouped is the dialog's choice, never a group id";
}

TEST (LibraryCommands, NothingIsQueuedWithoutAGroupChoiceOrWithoutALocalLibrary)
{
    {
        LocalLibrary library;
        library.addFile ("a.wav");
        library.commands.addAudioToLibrary ({ library.music.getFullPathName() }, true);
        ASSERT_TRUE (library.host.answer != nullptr);
        library.host.answer ({});   // the dialog returned no group

        library.commands.addAudioToLibrary ({}, true);
        // The one recorded id comes from the first call, so a count of 1 proves that the second
        // opened no dialog.
        EXPECT_EQ (library.host.preselectedIds.size(), 1) << "an empty list opens no dialog";

        ASSERT_TRUE (library.requestsReported());
        ASSERT_TRUE (library.queue.waitUntilIdle (10000));
        // Both waits come first, so a request queued by mistake would have reached the summary by
        // now.
        EXPECT_EQ (library.queue.getSummary().total, 0);
        EXPECT_TRUE (library.listedNames().isEmpty());
        EXPECT_TRUE (library.host.messages.isEmpty());
    }

    RecordingHost host;
    // Null for the queue and the coordinator is how the commands know there is no local library.
    // The refusal is reported at once and no dialog opens.
    Commands plugIn (host, nullptr, nullptr);
    plugIn.addAudioToLibrary ({ "/music/a.wav" }, true);
    EXPECT_EQ (host.messages, juce::StringArray (Commands::noLocalLibraryText));
    EXPECT_TRUE (host.answer == nullptr);
}

TEST (LibraryCommands, StopClearsTheAnalysisQueueWhenNoOperationRuns)
{
    LocalLibrary library;
    // Holding the analysis before the file is added keeps it unfinished, so there is certain to be
    // something to stop.
    library.analysis.hold();
    library.addFile ("a.wav");
    library.commands.addAudioToLibrary ({ library.music.getFullPathName() }, false);
    ASSERT_TRUE (library.requestsReported());
    ASSERT_TRUE (library.analysis.waitForStarted (1));

    library.commands.stopLibraryWork();
    // The held analysis is released only after the stop; released earlier, it could finish
    // normally and leave nothing to cancel.
    library.analysis.release();

    // Message 0 came from adding the folder, so the stop text is the second one.
    EXPECT_EQ (library.host.messages[1], Commands::stoppingAnalysesText);
    ASSERT_TRUE (library.queue.waitUntilIdle (10000));
    EXPECT_EQ (library.analysis.canceledPaths().size(), 1);
    EXPECT_TRUE (library.listedNames().isEmpty()) << "the cleared placeholder is gone";
}

//==============================================================================
// Renaming: the page's name rules, then the library's own; a valid name renames the file.

TEST (LibraryCommands, ProposedFileNamesAreCheckedBeforeAnyRename)
{
    const juce::File current ("/music/track.wav");
    const juce::String forbidden ("File names cannot contain / : or control characters");

    // The name is trimmed, the file's own extension is removed in any letter case, and the
    // original one is put back: "Intro.flac" is therefore kept whole and becomes "Intro.flac.wav".
    // The length limit is 255 bytes with the extension: 251 + 4 fits and 252 + 4 does not. It
    // counts UTF-8 bytes, so 126 letters of two bytes each are also 252 and are refused.
    const struct
    {
        juce::String proposed;
        juce::String expectedName;   // empty: refused
        juce::String error;
    } cases[] = {
        { "Track.WAV", "Track.wav", "" },
        { "  Intro  ", "Intro.wav", "" },
        { "Intro .wav", "Intro.wav", "" },
        { "Intro.flac", "Intro.flac.wav", "" },
        { "", "", "Enter a file name" },
        { ".wav", "", "Enter a file name" },
        { "  .hidden", "", "File names cannot start with a period" },
        { "a/b", "", forbidden },
        { "a:b", "", forbidden },
        { "a\tb", "", forbidden },
        { juce::String::repeatedString ("x", 252), "", "That file name is too long" },
        { juce::String::repeatedString ("x", 251), juce::String::repeatedString ("x", 251) + ".wav", "" },
        { juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 126), "", "That file name is too long" },
    };

    for (const auto& c : cases)
    {
        // The old text proves that the call sets error in both outcomes: to the reason when it
        // refuses, to empty when it accepts.
        juce::String error ("stale");
        const auto result = Commands::validateTrackFileName (current, c.proposed, error);

        if (c.expectedName.isEmpty())
        {
            // A default File means refused, so callers can test the result as well as the text.
            EXPECT_EQ (result, juce::File()) << c.proposed;
            EXPECT_EQ (error, c.error) << c.proposed;
        }
        else
        {
            EXPECT_EQ (result, current.getSiblingFile (c.expectedName)) << c.proposed;
            EXPECT_EQ (error, "") << c.proposed;
        }
    }

    // The library's own rule still holds: a file without an audio extension cannot be renamed.
    juce::String error;
    EXPECT_EQ (Commands::validateTrackFileName (juce::File ("/music/notes"), "other", error), juce::File());
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (LibraryCommands, RenameLetsGoOfTheFileAndRenamesItThroughTheLibrary)
{
    LocalLibrary library;
    const auto original = library.addFile ("a.wav");
    library.commands.addAudioToLibrary ({ original.getFullPathName() }, false);
    ASSERT_TRUE (library.requestsReported());
    ASSERT_TRUE (library.queue.waitUntilIdle (10000));

    // The name is checked before the file is released, so a refused rename does not interrupt
    // playback.
    const auto refused = library.commands.renameTrackFile (original.getFullPathName(), "b/c");
    EXPECT_EQ (refused.getErrorMessage(), "File names cannot contain / : or control characters");
    EXPECT_TRUE (library.host.released.isEmpty()) << "an invalid name keeps the file in play";

    // An ok result here means the rename was accepted; how it ended comes from the coordinator,
    // which is why the test waits for the operation before it looks at the disk.
    ASSERT_TRUE (library.commands.renameTrackFile (original.getFullPathName(), "Intro").wasOk());
    EXPECT_EQ (library.host.released, juce::StringArray (original.getFullPathName()));

    const auto result = waitForOperation (library.coordinator);
    // This must stop the test on a timeout, since the next line dereferences the optional.
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "");
    EXPECT_FALSE (original.exists());
    EXPECT_TRUE (library.music.getChildFile ("Intro.wav").existsAsFile());
    EXPECT_EQ (library.listedNames(), texts ({ "Intro.wav" }));
}

TEST (LibraryCommands, RowsStillWaitingForAnalysisCannotBeRenamed)
{
    for (const char* status : { "Queued", "Analyzing" })
    {
        auto track = makeLibraryTrack ("/music/a.wav");
        track.status = status;
        EXPECT_EQ (Commands::renameBlockedText (track), "Wait for a.wav to finish analyzing before renaming it");
    }

    // An empty text means that nothing blocks the rename.
    EXPECT_EQ (Commands::renameBlockedText (makeLibraryTrack ("/music/a.wav")), "");
}

//==============================================================================
// Playlist export.

TEST (LibraryCommands, ExportWritesTheViewAsAPlaylistAndReportsIt)
{
    TempFolder folder;
    juce::StringArray references;

    // Twelve tracks give the plural message a number to show, and references[11] is the last, so
    // finding it shows that the list was written to its end.
    for (int i = 0; i < 12; ++i)
    {
        const auto file = folder.file ("music/t" + juce::String (i) + ".wav");
        touchFile (file);
        references.add (file.getFullPathName());
    }

    RecordingHost host;
    Commands commands (host, nullptr, nullptr);
    // "Mix" has no extension, so .m3u is added; a name that has one, such as list.txt below, is
    // kept as it is.
    commands.exportPlaylist (folder.file ("Mix"), references);

    const auto written = folder.file ("Mix.m3u");
    ASSERT_TRUE (written.existsAsFile());
    // The header lines end in CR LF, and so do the entries.
    EXPECT_TRUE (written.loadFileAsString().startsWith ("#EXTM3U\r\n#EXTENC:UTF-8\r\n#PLAYLIST:Solvaran DJ Library\r\n"));
    EXPECT_TRUE (written.loadFileAsString().contains (references[11] + "\r\n"));
    EXPECT_EQ (host.messages, juce::StringArray ("Exported 12 tracks to Mix.m3u"));
    EXPECT_TRUE (host.boxes.isEmpty());

    EXPECT_EQ (Commands::playlistFileFor (folder.file ("list.txt")), folder.file ("list.txt"));

    // One track reads in the singular.
    commands.exportPlaylist (folder.file ("One"), juce::StringArray (references[0]));
    EXPECT_EQ (host.messages.strings.getLast(), "Exported 1 track to One.m3u");
}

TEST (LibraryCommands, AFailedExportShowsItsErrorTwiceAndLeavesTheFileAlone)
{
    TempFolder folder;
    const auto target = folder.file ("old.m3u");
    target.replaceWithText ("previous");

    RecordingHost host;
    Commands commands (host, nullptr, nullptr);
    // The only reference belongs to a shared track, which has no file here to put into the
    // playlist, so the export fails before the old file is replaced.
    commands.exportPlaylist (target, { sharedTrack ("x.wav").referenceKey() });

    ASSERT_EQ (host.boxes.size(), 1);
    EXPECT_TRUE (host.boxes[0].isNotEmpty());
    // The same text goes to the error box and to the status line, once each.
    EXPECT_EQ (host.messages, host.boxes);
    EXPECT_EQ (target.loadFileAsString(), "previous");
}

//==============================================================================
// Web searches and anything opened outside: one argument each, never a shell.

TEST (LibraryCommands, WebSearchesAddressTheServicesWithTheTracksIdentity)
{
    auto track = sharedTrack ("Deep_House \t Groove.flac");

    using Service = Commands::SearchService;
    // Joins the parameters in the order they were added, so names, values and order are compared
    // in one string.
    const auto parameters = [] (const juce::URL& url)
    {
        juce::StringArray pairs;

        for (int i = 0; i < url.getParameterNames().size(); ++i)
            pairs.add (url.getParameterNames()[i] + "=" + url.getParameterValues()[i]);

        return pairs.joinIntoString ("&");
    };

    // Without artist, title or version the file name serves: the extension goes, underscores
    // become spaces, and runs of blanks and tabs shrink to one space.
    EXPECT_EQ (Commands::identitySearchQuery (track), "Deep House Groove");

    track.identity.artist = "Artist";
    track.identity.trackVersion = "Dub";
    // As soon as any identity field is set, the file name is no longer used. Empty fields leave no
    // gap, and the title later takes its place between artist and version.
    EXPECT_EQ (Commands::identitySearchQuery (track), "Artist Dub");
    track.identity.title = "Title";

    const auto search = Commands::identitySearchUrl (track, Service::musicBrainz);
    EXPECT_EQ (search.getDomain(), "musicbrainz.org");
    EXPECT_EQ (search.getSubPath(), "search");
    EXPECT_EQ (parameters (search), "query=Artist Title Dub&type=recording&method=indexed");

    EXPECT_EQ (parameters (Commands::identitySearchUrl (track, Service::beatport)), "q=Artist Title Dub");
    EXPECT_EQ (Commands::identitySearchUrl (track, Service::beatport).getSubPath(), "search");
    EXPECT_EQ (Commands::identitySearchUrl (track, Service::soundCloud).getSubPath(), "search/sounds");

    // A known recording id needs no search: the address leads straight to the recording and
    // carries no query.
    track.identity.musicBrainzRecordingId = "0f1e2d3c-aaaa-bbbb-cccc-123456789abc";
    const auto recording = Commands::identitySearchUrl (track, Service::musicBrainz);
    EXPECT_EQ (recording.getSubPath(), "recording/0f1e2d3c-aaaa-bbbb-cccc-123456789abc");
    EXPECT_TRUE (recording.getParameterNames().isEmpty());
}

TEST (LibraryCommands, OnlySharedTracksAreSearchedAndTheOutcomeIsReported)
{
    RecordingHost host;
    juce::StringArray opened;
    bool launchWorks = true;
    // The fourth argument replaces the launcher, so no browser starts. launchWorks is captured by
    // reference, which lets the test turn later launches into failures.
    Commands commands (host, nullptr, nullptr, [&] (const juce::String& target)
    {
        opened.add (target);
        return launchWorks ? juce::Result::ok() : juce::Result::fail ("no opener");
    });

    auto track = sharedTrack ("a \"quoted\" $(name).wav");
    track.identity.artist = "AC/DC; `x` $(y)";
    commands.openIdentitySearch (track, Commands::SearchService::soundCloud);

    ASSERT_EQ (opened.size(), 1);
    // Parsing the opened address gives the artist back unchanged, so characters such as "/", ";"
    // and "&" did not break the query apart.
    EXPECT_EQ (juce::URL (opened[0]).getParameterValues()[0], "AC/DC; `x` $(y)");
    EXPECT_EQ (host.messages, juce::StringArray ("Opened SoundCloud for a \"quoted\" $(name).wav"));

    launchWorks = false;
    commands.openIdentitySearch (track, Commands::SearchService::beatport);
    EXPECT_EQ (host.messages[1], "Could not open Beatport");

    commands.openIdentitySearch (makeLibraryTrack ("/music/local.wav"), Commands::SearchService::musicBrainz);
    // Two, not three: the failed Beatport launch was recorded as well, and the local track never
    // reached the launcher.
    EXPECT_EQ (opened.size(), 2) << "a local track is not searched";
}

TEST (ExternalLauncher, ATargetWithShellCharactersIsOneArgumentAndRunsNothing)
{
    TempFolder folder;
    // With the temporary folder as working folder, any file made by a shell running parts of the
    // name would appear among the files counted below.
    const ScopedWorkingFolder inside (folder.path());
    const juce::String name ("$(touch pwned1) `touch pwned2`; touch pwned3 | touch pwned4 & \"q\" 'r' \\ * ~");
    const auto target = folder.file (name);

    // touch stands in for the desktop's opener: it makes exactly the file it is given.
    EXPECT_EQ (SolvaranExternalLauncher::runAndWait ({ "touch", target.getFullPathName() }), 0);

    const auto made = folder.path().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    ASSERT_EQ (made.size(), 1);
    EXPECT_EQ (made[0].getFileName(), name);

    // -1 reports a program that could not be started, as distinct from an exit code; an empty
    // command fails as well.
    EXPECT_EQ (SolvaranExternalLauncher::runAndWait ({ "no-such-program-anywhere" }), -1);
    EXPECT_FALSE (SolvaranExternalLauncher::launch ({}).wasOk());
    EXPECT_FALSE (SolvaranExternalLauncher::openWithDesktop ("--help").wasOk()) << "a dash is never an option of the opener";
}

TEST (ExternalLauncher, TheDesktopOpenerGetsTheTargetAsItsOnlyArgument)
{
    // A stand-in opener found on PATH: touch, which makes exactly the file it is given.
    TempFolder folder;
    const auto bin = folder.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    // The link carries the opener's name but runs touch, so a launch leaves a file behind as
    // evidence.
    ASSERT_TRUE (juce::File ("/usr/bin/touch").createSymbolicLink (bin.getChildFile (SolvaranExternalLauncher::desktopOpener), true));
    // PATH holds nothing but bin, so a real opener on the machine cannot be found instead.
    const ScopedEnvironmentVariable path ("PATH", bin.getFullPathName().toRawUTF8());
    const ScopedWorkingFolder inside (folder.path());

    const auto target = folder.file ("a folder $(touch pwned); `touch pwned2` \"x\"");
    ASSERT_TRUE (SolvaranExternalLauncher::openWithDesktop (target.getFullPathName()).wasOk());

    // The opener runs on its own; wait for what it made.
    for (int i = 0; i < 10000 && ! target.exists(); ++i)
        juce::Thread::sleep (1);

    EXPECT_TRUE (target.existsAsFile());
    // Only files are counted, which leaves the bin folder out; one file means the target alone was
    // made.
    const auto made = folder.path().findChildFiles (juce::File::findFiles, false, "*");
    EXPECT_EQ (made.size(), 1) << "nothing else ran";

    // Show in Folder opens the file's folder, never the file itself.
    const auto track = folder.file ("music/t.wav");
    touchFile (track);
    // The old date is set after the file is created, because creating it updates the folder's
    // time. If t.wav itself were opened, touch would change the file's time and the folder would
    // stay at 2000.
    track.getParentDirectory().setLastModificationTime (juce::Time (2000, 0, 1, 0, 0));
    ASSERT_TRUE (SolvaranExternalLauncher::showInFolder (track).wasOk());

    for (int i = 0; i < 10000 && track.getParentDirectory().getLastModificationTime().getYear() == 2000; ++i)
        juce::Thread::sleep (1);

    EXPECT_NE (track.getParentDirectory().getLastModificationTime().getYear(), 2000);
    // Still only t.wav inside: touching the existing folder changed its time and created nothing.
    EXPECT_EQ (track.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
