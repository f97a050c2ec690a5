#include "agent/stream/SolvaranAgentDragStager.h"
#include "model/text/SolvaranPathKeyCount.h"
#include "support/TestSupport.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"
#include "ui/window/AgentServedWindow.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;
using Staging = SolvaranAgentDragStaging;

// The plug-in window reaches the application's tracks only through the library agent: previews,
// drags out to the host (staged copies) and availability, and the Mix's groups dialog lists the
// groups the application served. The files are never where the window is told they are, so a
// window that fell back to opening paths itself would fail here. The outer test runs the
// EditorAgentTracksOnDisplay tests in a child on a private display.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_AGENT_TRACKS_DISPLAY";

    int rowOf (Editor& editor, const juce::String& fileName)
    {
        const auto& rows = editor.getLibraryPage().logic().getRows();

        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].fileName == fileName)
                return (int) i;

        return -1;
    }

    juce::Component* cellOf (Editor& editor, int row, int column)
    {
        juce::Component* cell = nullptr;
        dispatchUntilWindow ([&] { return (cell = editor.getLibraryPage().table().getCellComponent (column, row)) != nullptr; });
        return cell;
    }

    /** Presses the mouse on a Library row and moves it until a drag has started; the mouse stays
        down (releaseDrag lets go). */
    struct RowDrag
    {
        RowDrag (Editor& e, int row) : editor (e)
        {
            auto& table = editor.getLibraryPage().table();
            start = editor.getLocalArea (&table, table.getCellPosition (SolvaranLibraryPageLogic::Column::duration, row, true))
                        .getCentre().toFloat();
            peer = editor.getPeer();

            if (peer == nullptr)
                return;

            peer->handleMouseEvent (mouse, start, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);

            for (int step = 1; step <= 6 && ! editor.isDragAndDropActive(); ++step)
                peer->handleMouseEvent (mouse, start.translated (0.0f, 8.0f * (float) step), juce::ModifierKeys::leftButtonModifier,
                                        0.0f, 0.0f, time += 20);
        }

        void releaseDrag()
        {
            if (peer != nullptr)
                peer->handleMouseEvent (mouse, start, juce::ModifierKeys(), 0.0f, 0.0f, time += 20);
        }

        Editor& editor;
        juce::ComponentPeer* peer = nullptr;
        juce::Point<float> start;
        juce::uint32 time = juce::Time::getMillisecondCounter();
        static constexpr auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    };

    juce::var agentDrag (std::initializer_list<juce::String> references)
    {
        juce::Array<juce::var> list { juce::var (Staging::dragDescriptionTag) };

        for (const auto& reference : references)
            list.add (reference);

        return list;
    }
}

TEST (EditorAgentTracks, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "EditorAgentTracksOnDisplay.*", 11);
}

TEST (EditorAgentTracksOnDisplay, LibraryRowsPlayThroughTheAgentAndATrackItCannotServeSaysSo)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    // The application has no id for its third track, so the agent cannot serve its audio.
    AgentServedWindow served (3, [] (std::vector<SolvaranLibrary::Track>& tracks) { tracks[2].portableId.clear(); });
    auto& player = served.rig->processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    const auto& servedTrack = served.tracks[0];
    const auto& idless = served.tracks[2];

    for (const auto& row : editor.getLibraryPage().logic().getRows())
    {
        EXPECT_TRUE (row.path.startsWith (served.shownFolder().getFullPathName())) << row.path;
        EXPECT_FALSE (juce::File (row.path).exists()) << "the window must not reach the files by path";
    }

    // Available: what the agent serves while the link is up, nothing else.
    EXPECT_TRUE (editor.isTrackAvailable (served.shownPath (servedTrack)));
    EXPECT_FALSE (editor.isTrackAvailable (served.shownPath (idless)));
    EXPECT_FALSE (editor.isTrackAvailable (servedTrack.path)) << "the application's own path is not the window's";

    // The row's play button streams the track from the application.
    auto* play = cellOf (editor, rowOf (editor, servedTrack.fileName), SolvaranLibraryPageLogic::Column::play);
    ASSERT_NE (play, nullptr);
    served.click (*play);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying() && player.getCurrentPath() == served.shownPath (servedTrack); }))
        << editor.getStatusText();
    EXPECT_EQ (editor.getStatusText(), "Playing " + servedTrack.fileName);
    EXPECT_GE (served.agent->getOpenSessionCount(), 1);

    // A track the agent does not serve is never looked for on this machine.
    auto* idlessPlay = cellOf (editor, rowOf (editor, idless.fileName), SolvaranLibraryPageLogic::Column::play);
    ASSERT_NE (idlessPlay, nullptr);
    served.click (*idlessPlay);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Playback failed: Track audio is not available through ZOV Solvaran DJ"; }))
        << editor.getStatusText();
    EXPECT_FALSE (player.isPlaying());
}

// While a track plays and another row is selected, the window's timer asks every tick whether
// Previous and Next can move. The rows of the playing track come from the listing's index: no
// tick works out the path key of every row, which at a large library held the host's message
// thread for seconds.
TEST (EditorAgentTracksOnDisplay, PreviewTicksWithAnotherRowSelectedDoNotWorkOutEveryRowsKey)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    constexpr int trackCount = 200;
    AgentServedWindow served (trackCount);
    auto& player = served.rig->processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    served.open();
    ASSERT_TRUE (served.listed (trackCount)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    auto& table = editor.getLibraryPage().table();

    auto* play = cellOf (editor, 0, SolvaranLibraryPageLogic::Column::play);
    ASSERT_NE (play, nullptr);
    served.click (*play);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying(); })) << editor.getStatusText();

    // A click on the sixth row selects it while the first plays on.
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = editor.getLocalArea (&table, table.getCellPosition (SolvaranLibraryPageLogic::Column::duration, 5, true))
                        .getCentre().toFloat() * editor.getDesktopScaleFactor();
    const auto time = juce::Time::getMillisecondCounter();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
    ASSERT_EQ (table.getSelectedRow (0), 5);
    ASSERT_TRUE (player.isPlaying());

    ASSERT_TRUE (dispatchWindowTicks (3));
    const auto keysBefore = SolvaranLibrary::pathKeysWorkedOutOnThisThread();
    ASSERT_TRUE (dispatchWindowTicks (11));
    const auto keysWorkedOut = SolvaranLibrary::pathKeysWorkedOutOnThisThread() - keysBefore;

    // Ten ticks and more: a tick that went through the rows would alone work out a key per row.
    EXPECT_LT (keysWorkedOut, (std::uint64_t) trackCount);

    // And the answers are the same: the first row has no row before it, and one after.
    const auto& controls = editor.getPlayback().controls();
    EXPECT_FALSE (controls.previousEnabled);
    EXPECT_TRUE (controls.nextEnabled);
}

// A library reaches every page of the window, and a change of it reaches them again, with the
// path keys of the tracks worked out where the listing is made: the Mix page's index of its
// tracks and of the earlier paths of moved files comes with the listing, so the window's thread
// works out no key per track (at a large library that held the host's message thread).
TEST (EditorAgentTracksOnDisplay, ALibraryAndItsChangeReachEveryPageWithoutAKeyPerTrackOnTheWindowsThread)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    constexpr int trackCount = 200;
    AgentServedWindow served (trackCount);
    const auto keysBefore = SolvaranLibrary::pathKeysWorkedOutOnThisThread();
    served.open();
    ASSERT_TRUE (served.listed (trackCount)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    auto& mix = editor.getMixPage().getLogic();
    const auto& changed = served.tracks[3];
    // The test's own look-ups work out a key each, at every look while it waits: not the window's.
    std::uint64_t keysOfTheTest = 0;
    const auto planned = [&] (int rating)
    {
        const auto before = SolvaranLibrary::pathKeysWorkedOutOnThisThread();
        const auto* track = mix.isLibraryListingReady() ? mix.findTrack (served.shownPath (changed)) : nullptr;
        keysOfTheTest += SolvaranLibrary::pathKeysWorkedOutOnThisThread() - before;
        return track != nullptr && track->personalRating == rating;
    };
    ASSERT_TRUE (dispatchUntilWindow ([&] { return planned (changed.personalRating); }));

    // The application rates a track: the Library and Mix pages list the library again.
    auto tracks = served.tracks;
    tracks[3].personalRating = changed.personalRating == 5 ? 1 : 5;
    auto listing = listingOf (tracks);
    listing.groups.push_back ({ "g1", "Warm-up", 0, 3, {}, {} });
    served.source->setListing (std::move (listing));
    served.agent->notifyLibraryChanged();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return planned (tracks[3].personalRating); })) << editor.getStatusText();
    const auto keysAfter = SolvaranLibrary::pathKeysWorkedOutOnThisThread();
    const auto row = editor.getLibraryPage().logic().findRowByReference (served.shownPath (changed));
    ASSERT_GE (row, 0);
    EXPECT_EQ (editor.getLibraryPage().logic().getRows()[(size_t) row].personalRating, tracks[3].personalRating);

    // Two listings of every page: one key per track on this thread would alone reach the count.
    EXPECT_LT (keysAfter - keysBefore - keysOfTheTest, (std::uint64_t) trackCount);
}

// A preview that fails says why, and the reason stays on the line after its message's time
// (instead of "Ready", or "Paused" over the track that played before) until the next playback
// action: a user who looks back still reads why the preview stopped.
TEST (EditorAgentTracksOnDisplay, APlaybackFailureStaysReadableUntilTheNextPlaybackAction)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    AgentServedWindow served (3, [] (std::vector<SolvaranLibrary::Track>& tracks) { tracks[2].portableId.clear(); });
    auto& player = served.rig->processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };

    const auto clickPlay = [&] (const SolvaranLibrary::Track& track)
    {
        auto* play = cellOf (editor, rowOf (editor, track.fileName), SolvaranLibraryPageLogic::Column::play);
        ASSERT_NE (play, nullptr);
        served.click (*play);
    };

    const auto afterTheMessagesTime = [&]
    {
        clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0;
        return dispatchWindowTicks (3);
    };

    const auto& servedTrack = served.tracks[0];
    const juce::String failure ("Playback failed: Track audio is not available through ZOV Solvaran DJ");

    // With nothing loaded, and with the track that played before still loaded.
    for (const bool playedBefore : { false, true })
    {
        SCOPED_TRACE (playedBefore ? "a track played before" : "nothing loaded");

        if (playedBefore)
        {
            clickPlay (servedTrack);
            ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying(); })) << editor.getStatusText();
        }

        clickPlay (served.tracks[2]);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == failure; })) << editor.getStatusText();
        ASSERT_TRUE (afterTheMessagesTime());
        EXPECT_EQ (editor.getStatusText(), failure);
    }

    // The next playback action takes the line over, also after its own message's time.
    clickPlay (servedTrack);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying(); })) << editor.getStatusText();
    ASSERT_TRUE (afterTheMessagesTime());
    EXPECT_EQ (editor.getStatusText(), "Playing " + servedTrack.fileName);
}

// The application ends every track session when it quits. A preview paused before it restarted
// opens a new session when it is resumed, and plays on from where it stood.
TEST (EditorAgentTracksOnDisplay, APausedPreviewPlaysOnAfterTheApplicationRestarted)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    // Twenty seconds each: more than the link's read-ahead holds of a track.
    AgentServedWindow served (2, {}, 20 * 44100);
    auto& player = served.rig->processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    served.open();
    ASSERT_TRUE (served.listed (2)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    const auto& track = served.tracks[0];
    juce::AudioBuffer<float> block (2, 512);

    // The host's audio thread, one block per turn of the window's loop.
    const auto playedPast = [&] (double seconds)
    {
        return dispatchUntilWindow ([&]
        {
            player.renderNextBlock (block);
            return (player.isPlaying() && player.getPositionSeconds() >= seconds) || editor.getStatusText().startsWith ("Playback failed");
        });
    };
    const auto clickPlay = [&]
    {
        auto* play = cellOf (editor, rowOf (editor, track.fileName), SolvaranLibraryPageLogic::Column::play);
        ASSERT_NE (play, nullptr);
        served.click (*play);
    };

    clickPlay();
    ASSERT_TRUE (playedPast (1.0)) << editor.getStatusText();
    clickPlay();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return ! player.isPlaying(); })) << editor.getStatusText();
    const auto pausedAt = player.getPositionSeconds();

    served.restartApplication();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return served.agent->hasConnectedClient() && editor.isLibraryShown(); }))
        << editor.getStatusText();

    clickPlay();
    ASSERT_TRUE (playedPast (pausedAt + 8.0)) << editor.getStatusText();
    EXPECT_TRUE (player.isPlaying());
    EXPECT_GE (player.getPositionSeconds(), pausedAt + 8.0);
    EXPECT_FALSE (editor.getStatusText().startsWith ("Playback failed")) << editor.getStatusText();
}

// A track whose file the application cannot find is listed as unavailable; its play button
// still answers a click, with the reason, and nothing is asked of the agent.
TEST (EditorAgentTracksOnDisplay, AnUnavailableRowsPlayButtonSaysTheAudioIsUnavailable)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    AgentServedWindow served (3);
    const auto& missing = served.tracks[1];
    ASSERT_TRUE (juce::File (missing.path).deleteFile());
    auto& player = served.rig->processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    const auto row = rowOf (editor, missing.fileName);
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return editor.getLibraryPage().logic().availabilityAt (row) == SolvaranLibrary::Track::Availability::unavailable;
    }));

    auto* play = cellOf (editor, row, SolvaranLibraryPageLogic::Column::play);
    ASSERT_NE (play, nullptr);
    EXPECT_TRUE (play->isEnabled());
    served.click (*play);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Audio file is unavailable"; }))
        << editor.getStatusText();
    EXPECT_FALSE (player.isLoaded());
    EXPECT_EQ (served.agent->getOpenSessionCount(), 0);
}

// Two tracks' files are gone (a drive unplugged) on this machine, where the application and the
// window both see them. The window looks for them itself: a look has the application send nothing
// while they stay gone. One comes back: a look finds it and the application's library, asked for
// once, lists it available, with no click. The other comes back between looks: its row's play button
// finds it, and it plays through the application once the library asked for lists it.
TEST (EditorAgentTracksOnDisplay, FilesThatComeBackAreFoundByTheWindowAndPlayWithoutARefresh)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    using Availability = SolvaranLibrary::Track::Availability;
    AgentServedWindow served (3);
    // What the window sees of the application's folder: only the files put back, where it is told
    // they are. The application serves its own.
    const auto shownFolder = served.shownFolder();
    const juce::ScopeGuard shownFolderGoes { [&] { shownFolder.deleteRecursively(); } };
    ASSERT_TRUE (shownFolder.createDirectory());
    const auto& byLook = served.tracks[1];
    const auto& byPlay = served.tracks[2];
    const auto away = [] (const SolvaranLibrary::Track& track) { return juce::File (track.path).getSiblingFile ("away " + track.fileName); };
    const auto putBack = [&] (const SolvaranLibrary::Track& track)
    {
        return away (track).moveFileTo (juce::File (track.path)) && juce::File (track.path).copyFileTo (served.shownPath (track));
    };

    for (const auto* track : { &byLook, &byPlay })
        ASSERT_TRUE (juce::File (track->path).moveFileTo (away (*track)));

    auto& player = served.rig->processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    auto& logic = editor.getLibraryPage().logic();
    const auto availability = [&] (const SolvaranLibrary::Track& track)
    {
        return logic.availabilityAt (logic.findRowByReference (served.shownPath (track)));
    };
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        return logic.isViewCurrent() && availability (byLook) == Availability::unavailable && availability (byPlay) == Availability::unavailable;
    }));

    // The first look finds both still gone, and the application lists nothing for it.
    const auto& schedule = logic.recheckSchedule();
    const auto listings = served.source->getCalls().size();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return schedule.attempt >= 2; })) << "looks armed: " << schedule.attempt;
    EXPECT_EQ (served.source->getCalls().size(), listings) << "a look had the application send its whole library";

    // The next look finds one back: the application lists its library once, and the row is
    // available with no click.
    ASSERT_TRUE (putBack (byLook));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return availability (byLook) == Availability::available; }))
        << "looks armed: " << schedule.attempt << "; " << editor.getStatusText();
    EXPECT_EQ (served.source->getCalls().size(), listings + 1);

    // The other is put back before the next look: its play button finds it, and it plays.
    ASSERT_TRUE (putBack (byPlay));
    ASSERT_EQ (availability (byPlay), Availability::unavailable);
    auto* play = cellOf (editor, logic.findRowByReference (served.shownPath (byPlay)), SolvaranLibraryPageLogic::Column::play);
    ASSERT_NE (play, nullptr);
    served.click (*play);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying() && player.getCurrentPath() == served.shownPath (byPlay); }))
        << editor.getStatusText();
    EXPECT_EQ (availability (byPlay), Availability::available);
    EXPECT_GE (served.agent->getOpenSessionCount(), 1);
}

TEST (EditorAgentTracksOnDisplay, DraggedTracksReachTheHostAsStagedCopiesThatGoWithTheWindow)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    // A staging folder that an ended plug-in left behind (nobody holds its lock).
    const auto stale = Staging::userStagingRoot().getChildFile ("ended-process-staging");
    ASSERT_TRUE (stale.getChildFile ("track").createDirectory().wasOk());
    stale.getChildFile ("track").getChildFile ("left.wav").replaceWithText ("x");

    AgentServedWindow served (3, [] (std::vector<SolvaranLibrary::Track>& tracks) { tracks[2].portableId.clear(); });
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    EXPECT_FALSE (stale.exists()) << "the plug-in window clears what ended plug-ins left";

    // A Library row dragged with the mouse: the drag carries the agent's references.
    auto& table = editor.getLibraryPage().table();
    const auto& first = served.tracks[0];
    RowDrag drag (editor, rowOf (editor, first.fileName));
    ASSERT_TRUE (editor.isDragAndDropActive());
    const auto description = editor.getCurrentDragDescription();
    EXPECT_EQ (juce::JSON::toString (description, true), juce::JSON::toString (agentDrag ({ served.shownPath (first) }), true));

    // Leaving the window, the host is handed a copy of the application's file.
    juce::StringArray files;
    bool canMove = true;
    ASSERT_TRUE (editor.shouldDropFilesWhenDraggedExternally ({ description, &table, {} }, files, canMove)) << editor.getStatusText();
    drag.releaseDrag();
    EXPECT_FALSE (canMove);
    ASSERT_EQ (files.size(), 1);
    ASSERT_TRUE (files[0].startsWith ("file:///")) << files[0];
    const auto staged = juce::URL (files[0]).getLocalFile();
    EXPECT_TRUE (staged.isAChildOf (Staging::userStagingRoot()));
    EXPECT_EQ (staged.getFileName(), first.fileName);
    EXPECT_EQ (contentOf (staged), contentOf (juce::File (first.path)));
    EXPECT_EQ (editor.getStatusText(), "Track audio ready for the host");

    // Mix and Gems rows: only tracks the agent serves are described; with none there is no drag.
    const struct { juce::StringArray references; juce::var expected; } descriptions[] = {
        { { served.shownPath (served.tracks[1]), "/elsewhere/unknown.wav", served.shownPath (served.tracks[2]) },
          agentDrag ({ served.shownPath (served.tracks[1]) }) },
        { { "/elsewhere/unknown.wav", served.shownPath (served.tracks[2]) }, juce::var() },
        { {}, juce::var() },
    };

    for (const auto& c : descriptions)
    {
        const auto got = editor.getTrackDragDescription (c.references);
        EXPECT_EQ (juce::JSON::toString (got, true), juce::JSON::toString (c.expected, true)) << c.references.joinIntoString (", ");
        EXPECT_EQ (got.isVoid(), c.expected.isVoid());
    }

    juce::StringArray mixFiles;
    ASSERT_TRUE (editor.prepareExternalTrackDrag ({ agentDrag ({ served.shownPath (served.tracks[1]) }), &editor.getMixPage(), {} }, mixFiles));
    ASSERT_EQ (mixFiles.size(), 1);
    const auto mixStaged = juce::URL (mixFiles[0]).getLocalFile();
    EXPECT_EQ (contentOf (mixStaged), contentOf (juce::File (served.tracks[1].path)));

    // A description that is not one of the agent's is refused, and the status says why.
    juce::StringArray none;
    juce::Array<juce::var> plain { juce::var (served.tracks[1].path) };
    EXPECT_FALSE (editor.prepareExternalTrackDrag ({ plain, &table, {} }, none));
    EXPECT_TRUE (none.isEmpty()) << "the application's file itself is never handed out";
    EXPECT_EQ (editor.getStatusText(), "Track drag failed: The Solvaran DJ track drag is invalid");

    // The copies go with the window.
    const auto stagingFolder = staged.getParentDirectory().getParentDirectory();
    ASSERT_TRUE (stagingFolder.isDirectory());
    served.editor.reset();
    EXPECT_FALSE (stagingFolder.exists());
    EXPECT_FALSE (mixStaged.exists());
}

// The application is frozen (stopped) while a row is dragged out of the window: the drag fails as
// the pointer leaves the window, at once and with its reason, instead of holding the host's
// thread while the track is asked for. Once the application answers again the row drags out.
TEST (EditorAgentTracksOnDisplay, ADragWhileTheApplicationDoesNotAnswerFailsAtOnceWithItsReason)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    AgentServedWindow served (3);
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    auto& table = editor.getLibraryPage().table();
    const auto& track = served.tracks[1];

    served.proxy->freeze();
    RowDrag drag (editor, rowOf (editor, track.fileName));
    ASSERT_TRUE (editor.isDragAndDropActive());
    const auto description = editor.getCurrentDragDescription();

    juce::StringArray files;
    bool canMove = true;
    EXPECT_FALSE (editor.shouldDropFilesWhenDraggedExternally ({ description, &table, {} }, files, canMove));
    drag.releaseDrag();
    EXPECT_TRUE (files.isEmpty());
    EXPECT_EQ (editor.getStatusText(), juce::String ("Track drag failed: ") + SolvaranAgentDragStager::notAnsweringText);

    served.proxy->thaw();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.prepareExternalTrackDrag ({ description, &table, {} }, files); }))
        << editor.getStatusText();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (contentOf (juce::URL (files[0]).getLocalFile()), contentOf (juce::File (track.path)));
}

TEST (EditorAgentTracksOnDisplay, TheMixGroupsDialogListsTheServedGroupsAndKeepsTheMixsChoice)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    AgentServedWindow served (3);
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    auto& mix = editor.getMixPage();
    const juce::StringArray chosen { "g1", "sdj-shared-group:c1:sg" };
    mix.getLogic().document().settings.groupIds = chosen;
    const auto revisions = mix.getLogic().history().revisions.size();

    editor.setActiveTab (Editor::mixPage);
    ASSERT_TRUE (mix.mixSource.isShowing());
    served.click (mix.mixSource);

    juce::Component::SafePointer<SolvaranLibraryGroupDialog> dialog;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
            dialog = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

        return dialog != nullptr;
    })) << editor.getStatusText();

    // All Groups, Ungrouped, then both served groups, the Mix's two chosen.
    EXPECT_EQ (dialog->getMode(), SolvaranLibraryGroupDialog::SelectionMode::mixGroups);
    ASSERT_NE (dialog->list.getModel(), nullptr);
    EXPECT_EQ (dialog->list.getModel()->getNumRows(), 4);
    EXPECT_EQ (dialog->getChosenIds(), chosen);
    EXPECT_TRUE (dialog->isRowChecked (2) && dialog->isRowChecked (3));

    dialog->okButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return dialog == nullptr; }));
    EXPECT_EQ (mix.getLogic().document().settings.groupIds, chosen);
    EXPECT_EQ (mix.getLogic().history().revisions.size(), revisions) << "nothing changed, so no revision";
}

// While the application scans, the agent tells the window of every change and the window fetches
// the library anew. The link's loading texts wait while a result or refusal is on the status
// line, and come back once it has had its time.
TEST (EditorAgentTracksOnDisplay, NewSnapshotsLeaveAMessageOnTheStatusLineForItsTime)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorAgentTracks.ChecksPassOnAPrivateDisplay";

    double clockOffset = 0.0;   // outlives the window, whose timer reads the clock to the end
    AgentServedWindow served (3);
    served.open();
    ASSERT_TRUE (served.listed (3)) << served.editor->getStatusText();
    auto& editor = *served.editor;
    editor.statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };

    const auto serveFirst = [&] (size_t count)
    {
        auto listing = listingOf (std::vector<SolvaranLibrary::Track> (served.tracks.begin(), served.tracks.begin() + (std::ptrdiff_t) count));
        served.source->setListing (std::move (listing));
        served.agent->notifyLibraryChanged();
        return served.listed ((int) count);
    };

    juce::StringArray none;
    juce::Array<juce::var> plain { juce::var (served.tracks[1].path) };
    EXPECT_FALSE (editor.prepareExternalTrackDrag ({ plain, &editor.getLibraryPage().table(), {} }, none));
    const juce::String refusal ("Track drag failed: The Solvaran DJ track drag is invalid");
    ASSERT_EQ (editor.getStatusText(), refusal);

    for (const size_t count : { 2, 3, 1 })
    {
        ASSERT_TRUE (serveFirst (count)) << count;
        EXPECT_EQ (editor.getStatusText(), refusal) << count;
    }

    // Its time over, the link's loading text is on the line again (held here while the
    // application lists), and the listing then ends as usual.
    clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1.0;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == SolvaranWindowTexts::readyText; }))
        << editor.getStatusText();
    served.source->hold();
    served.agent->notifyLibraryChanged();
    EXPECT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() != SolvaranWindowTexts::readyText; }));
    EXPECT_NE (editor.getStatusText(), refusal);
    served.source->release();
    EXPECT_TRUE (served.listed (1));
}
