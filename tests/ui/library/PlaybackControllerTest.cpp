/*
 * Tests the preview's playback control, and the bar that shows it, with a real player and loader
 * behind a scripted page. Playing a new track only starts a load; the result takes effect when the
 * controller's timer ticks, so tests pump timerTick through Preview::tickUntil. PageHost supplies
 * the rows and records what the controller asks of it. Time stands still unless a test moves
 * `now`, which decides when messages and the gain flash expire. No audio device runs either: a
 * track advances only when a test renders its blocks or sets its position.
 */
#include "common/gui/ThemeRig.h"
#include "support/TestSupport.h"
#include "support/TrackPlayerTestSupport.h"
#include "ui/library/SolvaranPlaybackBar.h"
#include "ui/shared/SolvaranTextMeasure.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace solvaran::test;
using namespace solvaran::fixtures;

namespace
{
    using Controller = SolvaranPlaybackController;
    using Availability = SolvaranLibrary::Track::Availability;

    // The distribution level and the integrated level get the same value, and the two percentiles
    // lie 6 dB to either side. Against the reference of -14, an ECMA-418 level of -20 gives a
    // track gain of +6 dB and one of -8 gives -6 dB; with another contour there is no recommended
    // gain.
    WeightedLevelAnalysis levelAt (double distributionDb, LevelContourType contour = LevelContourType::ecma418)
    {
        WeightedLevelAnalysis level;
        level.contour = contour;
        level.windowSeconds = 0.4;
        level.hopSeconds = 0.1;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        level.lowerPercentileLevelDb = distributionDb - 6.0;
        level.distributionLevelDb = distributionDb;
        level.upperPercentileLevelDb = distributionDb + 6.0;
        level.integratedLufs = distributionDb;
        level.momentaryMeasurementCount = 10;
        return level;
    }

    /** The Library page and the Mix page's track lookup, as the preview sees them. */
    struct PageHost : Controller::Host
    {
        const std::vector<SolvaranLibrary::Track>& getLibraryRows() override { return rows; }
        std::vector<int> getLibraryRowsWithPathKey (const juce::String& key) override
        {
            // The index is built anew for each call, so rows a test has changed are never looked
            // up in an old one. Several rows may share a key, hence the list.
            std::vector<int> found;

            for (const auto position : SolvaranLibrary::ListingIndex::make (rows)->positionsWithKey (key))
                found.push_back ((int) position);

            return found;
        }
        Availability getAvailability (int row) override
        {
            // A row past the end of the list is unknown rather than unavailable.
            return row < (int) availability.size() ? availability[(size_t) row] : Availability::unknown;
        }
        int getFirstSelectedLibraryRow() override      { return selected; }
        // `selections` keeps the order of the controller's own selections. Tests set `selected`
        // directly for the user's choice, which therefore does not appear there.
        void selectLibraryRow (int row) override       { selected = row; selections.push_back (row); }
        bool isLibraryViewCurrent() override           { return viewCurrent; }
        void markFileUnavailable (const juce::String& path) override { unavailable.add (path); }
        FileLook findFileAgain (const juce::String& path) override
        {
            // A path in both lists counts as back at once; the second list matters only for a path
            // that is not in the first.
            return filesBack.contains (path)           ? FileLook::back
                   : filesBackOnceListed.contains (path) ? FileLook::backOnceListed
                                                         : FileLook::missing;
        }
        // Three answers: empty while the library is awaited, true once it lists the file as back,
        // false when it still has it as unavailable. The path is ignored, so one answer serves all
        // files.
        std::optional<bool> fileListedBack (const juce::String&) override { return listedBack; }
        void updateLibraryContent() override           { ++contentUpdates; }
        void repaintPlayingState() override            { ++repaints; }
        int getActiveTab() override                    { return 0; }

        std::optional<SolvaranLibrary::Track> findTrack (const juce::String& path) override
        {
            for (const auto& track : rows)
                if (track.path == path)
                    return track;
            return std::nullopt;
        }

        // `rows` and `availability` run in parallel: the same index means the same track.
        std::vector<SolvaranLibrary::Track> rows;
        std::vector<Availability> availability;
        std::vector<int> selections;
        juce::StringArray unavailable;
        juce::StringArray filesBack;   // files of unavailable rows found again when looked for
        juce::StringArray filesBackOnceListed;   // found again, served once a library lists them
        std::optional<bool> listedBack;          // what that library says of them; none while awaited
        int selected = -1, contentUpdates = 0, repaints = 0;
        bool viewCurrent = true;
    };

    /**
        A Library of short generated tracks: row 0 (level -20), a shared-collection track, an
        unavailable row, row 3 (level -8, its gain -6 dB), and row 4 measured with another contour
        (no recommended gain). A real player and loader; time is the test's.
    */
    struct Preview
    {
        Preview()
        {
            // Stands in for the audio device's start. A player that is not prepared loads tracks
            // but does not start them.
            player.prepareToPlay (512, 2, rate);

            // The index is the row. Row 0 gets -14 - (-20) = +6 dB and row 3 gets -14 - (-8) = -6
            // dB; row 4's level yields no gain because its contour differs.
            const double levels[] = { -20.0, 0.0, -10.0, -8.0, -12.0 };

            for (int i = 0; i < 5; ++i)
            {
                const auto file = folder.file ("t" + juce::String (i) + ".wav");
                juce::String error;
                // A constructor cannot use ASSERT_TRUE, which returns from the function on
                // failure, so a failed write is only recorded here.
                EXPECT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (440.0, rate, 0.1), rate, error)) << error;

                SolvaranLibrary::Track track;
                track.path = file.getFullPathName();
                track.fileName = file.getFileName();
                track.levelAnalysis = levelAt (levels[i], i == 4 ? LevelContourType::kWeighting : LevelContourType::ecma418);
                host.rows.push_back (track);
                host.availability.push_back (Availability::available);
            }

            // The collection ids alone make row 1 a shared track without local audio; its file
            // does exist on disk.
            host.rows[1].collectionId = "c";
            host.rows[1].collectionTrackId = "t";
            // Only the listing calls row 2 unavailable. Its file is there, so it can really load
            // once a test has it found again.
            host.availability[2] = Availability::unavailable;
        }

        // The destructor body runs before the members are destroyed, so the loader is shut down
        // while the controller, the player and the files still exist.
        ~Preview() { loader.shutdown(); }

        /** Ticks the window's timer until the condition holds (10 s at most). */
        bool tickUntil (const std::function<bool()>& condition)
        {
            for (int i = 0; i < 10000; ++i)
            {
                // The tick comes before the check, so even a condition that already holds costs
                // one tick.
                controller.timerTick();

                if (condition())
                    return true;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            return false;
        }

        bool playing (int row)
        {
            // Compares paths and not row numbers, so it also holds when the row's file was started
            // from the Mix or the gems list.
            return player.isPlaying() && player.getCurrentPath() == host.rows[(size_t) row].path;
        }

        /** Plays the audio thread's part until the track has ended. */
        bool playToTheEnd()
        {
            juce::AudioBuffer<float> block (2, 512);

            // A track of 0.1 s has 4410 samples and ends within nine blocks of 512; the pause
            // leaves other threads time to run. The controller is not ticked here, so what follows
            // the end, such as the advance to the next row, waits for the test's next timerTick.
            for (int i = 0; i < 10000 && ! player.hasFinished(); ++i)
            {
                player.renderNextBlock (block);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            return player.hasFinished();
        }

        static constexpr double rate = 44100.0;
        TempFolder folder;
        PageHost host;
        SolvaranTrackPlayer player;
        SolvaranPlaybackLoader loader;
        SolvaranAgentTrackStore agentTracks { nullptr };
        // Milliseconds, declared before the controller whose clock reads it. The clock captures
        // `this`, so a Preview has to stay where it was built.
        double now = 1000.0;
        Controller controller { host, player, loader, agentTracks, [this] { return now; } };
    };

    Controller::MixLevels mixOf (int tracks, int analysed, double gainDb, double target = -14.0)
    {
        Controller::MixLevels levels;
        levels.name = "Friday";
        levels.targetLufs = target;
        levels.trackCount = tracks;
        levels.analysedCount = analysed;
        // Keeps the three values consistent: a target of -14 with a gain of +1.5 dB means an
        // average of -15.5 LUFS.
        levels.averageLufs = target - gainDb;
        levels.gainDb = gainDb;
        return levels;
    }
}

TEST (PlaybackController, APreviewPlaysAtTheTargetLevelAndAdvancesToTheNextPlayableRow)
{
    Preview preview;
    preview.controller.updateActiveMix (mixOf (2, 2, -2.0));

    preview.host.selected = 0;
    preview.controller.playLibraryRow (0);
    // The load has only been requested here; the text changes at once, without a tick.
    EXPECT_EQ (preview.controller.controls().statusText, "Loading t0.wav...");
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));
    EXPECT_FALSE (preview.controller.controls().previousEnabled) << "nothing plays before the first row";
    EXPECT_TRUE (preview.controller.controls().nextEnabled);

    EXPECT_EQ (preview.controller.getTrackGainDb(), 6.0f) << "from -20 to the reference of -14";
    // +6 dB for the track and -2 dB for the Mix make +4 dB, the total that the tooltip shows as
    // well.
    EXPECT_EQ (preview.player.rampTarget.load(), 4.0f) << "track gain plus the Mix's pre-limiter gain";
    EXPECT_TRUE (preview.controller.isPlayingThrough());
    EXPECT_EQ (preview.controller.controls().statusText, "Playing t0.wav");
    EXPECT_TRUE (preview.controller.controls().positionTooltip.endsWith ("Applied total gain: +4.0 dB"));

    ASSERT_TRUE (preview.playToTheEnd());
    // Set before the tick that first sees the finished track. Row numbers may shift when the
    // awaited listing arrives, so the advance is held back until the view is current.
    preview.host.viewCurrent = false;
    preview.controller.timerTick();
    EXPECT_EQ (preview.loader.currentPath().loading, false) << "no advance while a listing is on its way";
    EXPECT_TRUE (preview.host.selections.empty());

    preview.host.viewCurrent = true;
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (3); }));
    EXPECT_EQ (preview.host.selections, std::vector<int> { 3 }) << "the shared and the unavailable rows are skipped";
    // -6 dB for row 3 and -2 dB for the Mix.
    EXPECT_EQ (preview.player.rampTarget.load(), -8.0f);

    // Row 4 has no ECMA-418 level: it plays with the Mix's gain alone.
    ASSERT_TRUE (preview.playToTheEnd());
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (4); }));
    EXPECT_EQ (preview.player.rampTarget.load(), -2.0f);

    // The last playable row: next is off, previous on, and the end stops the preview.
    EXPECT_FALSE (preview.controller.controls().nextEnabled);
    EXPECT_TRUE (preview.controller.controls().previousEnabled);
    ASSERT_TRUE (preview.playToTheEnd());
    // This tick sees the last track's end and finds no row to go to, so it starts no load.
    preview.controller.timerTick();
    EXPECT_FALSE (preview.loader.currentPath().loading);
    EXPECT_FALSE (preview.controller.isPlayingThrough());
    // Row 0 is missing because the test selected it directly; the end of the last row added no
    // selection.
    EXPECT_EQ (preview.host.selections, (std::vector<int> { 3, 4 }));
}

// Without an audio device the player is never prepared: the track loads (its length shows) but
// the line says why nothing plays instead of "Playing" over a time that stands still, and keeps
// saying it after the message's time instead of "Paused".
TEST (PlaybackController, WithoutAnOutputDeviceTheLineSaysSoAndNothingStarts)
{
    Preview preview;
    // Undoes the preparation done in Preview's constructor, which leaves the player as it is
    // without a device.
    preview.player.releaseResources();
    const auto messages = preview.controller.controls().messageCount;

    preview.controller.playLibraryRow (0);
    // Waits for the load and not for playback, which does not start in this state.
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.player.isLoaded() && ! preview.loader.currentPath().loading; }));

    EXPECT_FALSE (preview.player.isPlaying());
    EXPECT_FALSE (preview.controller.isPlayingThrough());
    EXPECT_EQ (preview.controller.controls().statusText,
               "Playback failed: No audio output device is available; choose one in the host's audio settings");
    EXPECT_EQ (preview.controller.controls().message, preview.controller.controls().statusText);
    EXPECT_EQ (preview.controller.controls().messageCount, messages + 2) << "Loading, then the failure";
    EXPECT_EQ (preview.controller.controls().playbackText, preview.controller.controls().statusText)
        << "the failure is the preview's state once its message has faded; the track never played, so it is not paused";

    // With an output again the same row plays.
    preview.player.prepareToPlay (512, 2, Preview::rate);
    preview.controller.playLibraryRow (0);
    // Checked without a tick: the track is still loaded from the failed attempt, so the click
    // starts it directly.
    EXPECT_TRUE (preview.playing (0));
    EXPECT_EQ (preview.controller.controls().statusText, "Playing t0.wav");
    EXPECT_EQ (preview.controller.controls().playbackText, "Playing t0.wav");
}

// The track's stream failed while it played, so the track would play silence to its end: the
// companion application left a read unanswered for longer than the client waits. The preview lets
// the track go and says why instead of "Playing" over silence, so a click plays it again from a
// new stream. An audio reset while the read waits ends nothing.
TEST (PlaybackController, ATrackWhoseStreamFailedIsLetGoWithTheReason)
{
    const struct { const char* reason; } cases[] = {
        { "ZOV Solvaran DJ did not respond to the track request" },
    };

    for (const auto& c : cases)
    {
        Preview preview;
        auto reader = std::make_unique<StallingReader>();
        // The reader is about to be moved into the track, so this pointer is how the test keeps
        // steering it. It is valid only while the player holds the track and is not used after the
        // track is let go.
        auto* stream = reader.get();
        // Set before the track is handed over, so that reads already wait when the player begins
        // to use it.
        stream->setStall (true);

        SolvaranPlaybackLoader::Result result;
        result.track.path = preview.host.rows[0].path;
        result.track.sampleRate = reader->sampleRate;
        result.track.reader = std::move (reader);
        // The two callbacks are the track's link to its stream: one ends a waiting read, the other
        // gives the reason of a failure.
        result.track.interruptReads = [stream] { stream->interrupt(); };
        result.track.readFailure = [stream] { return stream->failureReason(); };
        // Hands the result over directly, without the loader, which is why the track plays before
        // any tick.
        preview.controller.applyLoadedTrack (std::move (result));
        ASSERT_TRUE (preview.playing (0));
        // The read waits some time after playback starts; without this wait the checks below could
        // run before there is a stalled read.
        ASSERT_TRUE (preview.tickUntil ([&] { return stream->isStalled(); }));

        preview.controller.timerTick();
        ASSERT_TRUE (preview.playing (0)) << "a read that waits has not failed yet";
        // Counted after the ticks so far, so that the failure has to account for exactly one more
        // message.
        const auto messages = preview.controller.controls().messageCount;

        // What an audio reset does to the player: release, then prepare again. The stalled track
        // has to survive it and still be playing.
        preview.player.releaseResources();
        preview.player.prepareToPlay (512, 2, Preview::rate);
        preview.controller.timerTick();
        ASSERT_TRUE (preview.playing (0)) << "an audio reset while the read waits ends nothing";

        stream->fail (c.reason);
        // The controller notices the failure in its timer tick, not at the moment the stream
        // fails.
        ASSERT_TRUE (preview.tickUntil ([&] { return ! preview.player.isLoaded(); }));

        const auto failure = juce::String ("Playback failed: ") + c.reason;
        EXPECT_FALSE (preview.player.isLoaded());
        EXPECT_FALSE (preview.controller.isPlayingThrough());
        EXPECT_EQ (preview.controller.controls().statusText, failure);
        EXPECT_EQ (preview.controller.controls().message, failure);
        EXPECT_EQ (preview.controller.controls().messageCount, messages + 1);

        // The message outlasts its time: nothing is loaded to take the line over.
        preview.now += 2 * Controller::statusPriorityMs;
        preview.controller.timerTick();
        EXPECT_EQ (preview.controller.controls().statusText, failure);

        // This time the row's real file goes through the loader, so the stalled reader plays no
        // part in it.
        preview.controller.playLibraryRow (0);
        EXPECT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));
    }
}

TEST (PlaybackController, ClicksOnRowsToggleSwitchOrWaitForTheLoad)
{
    Preview preview;
    auto& controller = preview.controller;

    // A playback rate has to be finite and above zero; a request with another value is dropped
    // before it starts a load.
    for (const double badRate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        controller.playTrack (preview.host.rows[0].path, Controller::Source::library, 0, badRate);
        EXPECT_FALSE (preview.loader.currentPath().loading) << badRate;
    }

    controller.playLibraryRow (0);
    controller.playLibraryRow (0);   // the load is still pending at the same rate: nothing new
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));

    // The same call now pauses, because the track is playing and no longer loading. Both changes
    // happen within the call, so no tick is needed.
    controller.playLibraryRow (0);
    EXPECT_FALSE (preview.player.isPlaying());
    EXPECT_EQ (controller.controls().statusText, "Paused t0.wav");
    EXPECT_FALSE (controller.isPlayingThrough());

    controller.playLibraryRow (0);
    EXPECT_TRUE (preview.playing (0)) << "the second click resumes";

    controller.playLibraryRow (4);
    // The old track stops at the click, not when the new one is ready.
    EXPECT_FALSE (preview.player.isPlaying()) << "another row stops the current one and loads";
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (4); }));
    EXPECT_EQ (controller.getTrackGainDb(), 0.0f) << "no ECMA-418 level, no recommendation";

    controller.playLibraryRow (1);
    EXPECT_EQ (controller.controls().statusText, Controller::noLocalAudioText);
    controller.playLibraryRow (2);
    EXPECT_EQ (controller.controls().statusText, Controller::unavailableText);
    EXPECT_EQ (preview.host.contentUpdates, 1);
    // A refused row changes the line only: row 4, started before, plays on.
    EXPECT_TRUE (preview.playing (4));

    // In the plug-in, the unavailable row's file found again plays once a library listing it
    // has come: not while it is awaited, not when that library still lists it unavailable, and
    // not once another playback action has taken its place.
    auto& host = preview.host;
    // A reference into the controller's live controls, so each check below reads the current text.
    const auto& status = controller.controls().statusText;
    host.filesBackOnceListed.add (host.rows[2].path);
    controller.playLibraryRow (2);
    EXPECT_EQ (status, "Loading t2.wav...");
    host.listedBack.reset();

    // With no answer from the library yet, ticking changes nothing: the row neither plays nor
    // fails.
    for (int tick = 0; tick < 5; ++tick)
        controller.timerTick();

    EXPECT_TRUE (preview.playing (4)) << "the row waits for its library";
    // A definite no ends the wait with the unavailable text, again without touching the track that
    // plays.
    host.listedBack = false;
    controller.timerTick();
    EXPECT_EQ (status, Controller::unavailableText);
    EXPECT_TRUE (preview.playing (4));

    // Row 2 waits again, then the click on row 0 replaces it. If the wait were kept, the `true`
    // set further down would start row 2 over row 0.
    host.listedBack.reset();
    controller.playLibraryRow (2);
    controller.playLibraryRow (0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); })) << status;
    host.listedBack = true;

    for (int tick = 0; tick < 5; ++tick)
        controller.timerTick();

    EXPECT_TRUE (preview.playing (0)) << "a later action drops the wait";

    host.listedBack.reset();
    controller.playLibraryRow (2);
    // One tick while the answer is still empty, so that playback demonstrably begins with the
    // answer and not with the click.
    controller.timerTick();
    host.listedBack = true;
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (2); })) << status;

    // The unavailable row's file found again when its row is played: it plays at once.
    host.filesBackOnceListed.clear();
    host.filesBack.add (host.rows[2].path);
    // Moves away from row 2 first, which is still playing; a click on it now would only pause it.
    controller.playLibraryRow (0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); })) << status;
    controller.playLibraryRow (2);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (2); })) << status;
}

TEST (PlaybackController, MixAndGemsRowsToggleOnlyWhenTheSameRowIsClickedAgain)
{
    Preview preview;
    auto& controller = preview.controller;
    const auto path = preview.host.rows[0].path;

    // Row 4 here is a row of the Mix, not of the library. The path is that of library row 0, so
    // playing (0) serves for all lists in this test.
    controller.playTrack (path, Controller::Source::mix, 4, 1.0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));
    EXPECT_TRUE (controller.isTrackPlayingAtRate (path, 1.0));
    // The path alone does not count as a match: the rate has to agree as well.
    EXPECT_FALSE (controller.isTrackPlayingAtRate (path, 1.05));

    controller.playTrack (path, Controller::Source::mix, 4, 1.0);
    EXPECT_FALSE (preview.player.isPlaying()) << "the same Mix row pauses";
    controller.playTrack (path, Controller::Source::mix, 4, 1.0);
    EXPECT_TRUE (preview.player.isPlaying());

    // Source, row and rate together decide whether a click toggles. The file is the same here, but
    // the list and row differ, so it is loaded anew.
    controller.playTrack (path, Controller::Source::gems, 2, 1.0);
    EXPECT_TRUE (preview.loader.currentPath().loading) << "the same file from another list loads again";
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));

    controller.playTrack (path, Controller::Source::gems, 2, 1.1);
    EXPECT_EQ (preview.loader.currentPath().playbackRate, 1.1) << "another rate loads again";
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0) && preview.player.getPlaybackRate() == 1.1; }));

    // The gems row is still right after a change of Mix, while a Mix row number would point into
    // another Mix's list.
    controller.activeMixChanged();
    EXPECT_EQ (controller.getPlayRow(), 2) << "only a Mix preview forgets its row";
    controller.playTrack (path, Controller::Source::mix, 0, 1.0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0) && preview.player.getPlaybackRate() == 1.0; }));
    controller.activeMixChanged();
    // Without a row there is no place in the list to go on from, so the preview no longer counts
    // as playing through.
    EXPECT_EQ (controller.getPlayRow(), -1);
    EXPECT_FALSE (controller.isPlayingThrough());
}

TEST (PlaybackController, AFileAboutToBeRenamedIsLetGo)
{
    Preview preview;
    auto& controller = preview.controller;

    controller.playLibraryRow (0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));
    controller.playLibraryRow (3);
    // Two files are in use now: row 0 is stopped but still loaded, and row 3 is loading. Nothing
    // ticks from here on, so the controller does not take the load over between the checks.
    ASSERT_TRUE (preview.loader.currentPath().loading);

    controller.releaseTrackFile (preview.host.rows[4].path);
    EXPECT_TRUE (preview.loader.currentPath().loading) << "another file keeps its load";

    // Drops the pending load only; the loaded track belongs to another file and stays.
    controller.releaseTrackFile (preview.host.rows[3].path);
    EXPECT_FALSE (preview.loader.currentPath().loading);
    EXPECT_TRUE (preview.player.isLoaded());

    controller.releaseTrackFile (preview.host.rows[0].path);
    EXPECT_FALSE (preview.player.isLoaded());
}

TEST (PlaybackController, AMissingFileFailsTheLoadAndMarksItsRows)
{
    Preview preview;
    // The row is still listed as available, so the click is accepted and the failure comes from
    // the load itself.
    juce::File (preview.host.rows[3].path).deleteFile();

    preview.controller.playLibraryRow (3);
    ASSERT_TRUE (preview.tickUntil ([&] { return ! preview.host.unavailable.isEmpty(); }));

    // The path is reported once, although tickUntil may have ticked many times before.
    EXPECT_EQ (preview.host.unavailable, juce::StringArray (preview.host.rows[3].path));
    EXPECT_EQ (preview.controller.controls().statusText, "Playback failed: Audio file does not exist");
    EXPECT_FALSE (preview.player.isLoaded());
}

TEST (PlaybackController, TheMixLevelExplainsAndFlashesItsChanges)
{
    Preview preview;
    auto& controller = preview.controller;
    controller.updateActiveMix (mixOf (3, 3, -3.0));
    controller.playLibraryRow (0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));
    // Moves the clock past the message shown when the row began to play, which would otherwise
    // cover the texts checked below.
    preview.now += 10000.0;   // past the priority of the last message

    // Each step is compared with the one before, so their order matters. The gain goes from -3.0
    // to -3.3 and then to -5.0 in silence; -4.0 is then +1.0 dB, and a Mix with an unanalysed
    // track applies 0 dB, which is +4.0 dB. An empty Mix also applies 0 dB whatever its gainDb
    // says, so the last step goes from +1.0 to 0 and reports -1.0 dB.
    const struct
    {
        Controller::MixLevels levels;
        juce::String message;   // empty: none
    } steps[] = {
        { mixOf (3, 3, -3.3), "" },                                  // under half a decibel
        { mixOf (3, 3, -5.0, -16.0), "" },                           // a new target is the user's own change
        { mixOf (3, 3, -4.0, -16.0), "Playback level +1.0 dB to match the Mix target of -16.0 LUFS" },
        { mixOf (3, 2, 0.0, -16.0), "Playback level +4.0 dB: the Mix target applies once every Mix track is analyzed" },
        { mixOf (0, 0, 0.0, -16.0), "" },
        { mixOf (2, 2, 1.0, -16.0), "Playback level +1.0 dB to match the Mix target of -16.0 LUFS" },
        { mixOf (0, 0, 1.0, -16.0), "Playback level -1.0 dB: the Mix is empty, so its loudness target no longer applies" },
    };

    for (const auto& step : steps)
    {
        // Lets the previous step's message and flash expire; otherwise a silent step would still
        // show them.
        preview.now += 10000.0;
        controller.updateActiveMix (step.levels);
        // Refreshes the controls at the same instant as the change, so the flash is still at its
        // full 0.3.
        controller.updatePlaybackBar();

        if (step.message.isEmpty())
        {
            EXPECT_EQ (controller.controls().statusText, "Playing t0.wav") << step.levels.gainDb;
            EXPECT_EQ (controller.controls().gainCueAlpha, 0.0f);
        }
        else
        {
            EXPECT_EQ (controller.controls().statusText, step.message);
            EXPECT_FLOAT_EQ (controller.controls().gainCueAlpha, 0.3f);
        }
    }

    preview.now += 1000.0;
    controller.timerTick();
    // One of the two seconds has passed: 0.3 * (1 - 1000 / 2000) = 0.15.
    EXPECT_FLOAT_EQ (controller.controls().gainCueAlpha, 0.15f) << "the flash fades over two seconds";
    EXPECT_EQ (controller.controls().statusText, "Playback level -1.0 dB: the Mix is empty, so its loudness target no longer applies");

    // 1000 + 4500 = 5500 ms since the change, just past the five seconds of priority.
    preview.now += 4500.0;
    controller.timerTick();
    EXPECT_EQ (controller.controls().statusText, "Playing t0.wav") << "a message has priority for five seconds";
}

TEST (PlaybackController, ThePreLimiterLabelSaysWhatItNeeds)
{
    Preview preview;
    auto& controller = preview.controller;

    controller.updateActiveMix (mixOf (3, 2, -2.0));
    // The Mix's gain of -2.0 dB is not shown while one of its three tracks lacks an analysis.
    EXPECT_EQ (controller.controls().preLimiterText, juce::String (juce::CharPointer_UTF8 ("Pre-limiter \xe2\x80\x94")));
    EXPECT_TRUE (controller.controls().preLimiterTooltip.endsWith ("Rescan 1 track."));

    controller.updateActiveMix (mixOf (5, 2, -2.0));
    // 5 - 2 = 3 tracks to rescan; the count of 1 above takes the singular.
    EXPECT_TRUE (controller.controls().preLimiterTooltip.endsWith ("Rescan 3 tracks."));

    controller.updateActiveMix (mixOf (0, 0, 0.0));
    EXPECT_EQ (controller.controls().preLimiterTooltip, "Add tracks to calculate the active Mix's pre-limiter gain.");

    auto levels = mixOf (2, 2, 1.5);
    // A Mix without a name is shown as "Untitled Mix" in the target's tooltip.
    levels.name.clear();
    controller.updateActiveMix (levels);
    EXPECT_EQ (controller.controls().preLimiterText, "Pre-limiter +1.5 dB");
    EXPECT_TRUE (controller.controls().preLimiterTooltip.startsWith ("Current Mix pre-limiter gain: +1.5 dB\nTarget: -14.0 LUFS integrated\n"
                                                                     "Gain-adjusted track average: -15.5 LUFS"));
    EXPECT_TRUE (controller.controls().targetTooltip.startsWith ("Active Mix: Untitled Mix\n"));
    // Nothing is loaded, so there is no track gain and the Mix's gain stands alone.
    EXPECT_EQ (preview.player.rampTarget.load(), 1.5f);

    EXPECT_EQ (Controller::formatSignedDb (0.0), "0.0 dB");
    // The sign belongs to the value before rounding, so a tiny negative gain keeps its minus.
    // Exactly zero gets no sign.
    EXPECT_EQ (Controller::formatSignedDb (-0.04), "-0.0 dB");
    EXPECT_EQ (Controller::formatSignedDb (2.26), "+2.3 dB");
}

TEST (PlaybackBar, ShowsThePreviewAndPassesOnlyTheUsersChanges)
{
    ThemeRig theme;
    Preview preview;
    SolvaranPlaybackBar bar (theme.manager, preview.controller, [] { return 0; });
    bar.setSize (1152, SolvaranPlaybackBar::height);

    // The fields fill the width of 1152 without a rest. Buttons are 30 wide with gaps of 2, then
    // gaps of 4 follow: 64 + 30 + 4 = 98 for the position, 98 + 398 + 4 = 500 for the time, and so
    // on to 988 + 164 = 1152.
    EXPECT_EQ (bar.previousButton.getBounds(), juce::Rectangle<int> (0, 0, 30, 30));
    EXPECT_EQ (bar.playButton.getBounds(), juce::Rectangle<int> (32, 0, 30, 30));
    EXPECT_EQ (bar.nextButton.getBounds(), juce::Rectangle<int> (64, 0, 30, 30));
    EXPECT_EQ (bar.positionSlider.getBounds(), juce::Rectangle<int> (98, 0, 398, 30));
    EXPECT_EQ (bar.timeLabel.getBounds(), juce::Rectangle<int> (500, 0, 84, 30));
    EXPECT_EQ (bar.targetCaption.getBounds(), juce::Rectangle<int> (588, 0, 112, 30));
    EXPECT_EQ (bar.targetSlider.getBounds(), juce::Rectangle<int> (704, 0, 280, 30));
    EXPECT_EQ (bar.preLimiterLabel.getBounds(), juce::Rectangle<int> (988, 0, 164, 30));

    EXPECT_FALSE (bar.playButton.isEnabled()) << "nothing loaded";
    EXPECT_EQ (bar.targetSlider.getValue(), -14.0);

    juce::Array<double> targets;
    bar.onTargetChanged = [&] (double lufs, bool record)
    {
        targets.add (lufs);
        EXPECT_TRUE (record) << "a value set without the mouse is recorded at once";
    };
    // The controller's new target reaches the slider only with bar.update(), which must set it
    // without calling onTargetChanged; otherwise showing a Mix would count as an edit of it.
    preview.controller.updateActiveMix (mixOf (2, 2, -1.0, -12.0));
    bar.update();
    EXPECT_EQ (bar.targetSlider.getValue(), -12.0);
    EXPECT_TRUE (targets.isEmpty()) << "the window's own update is not a change";
    EXPECT_EQ (bar.preLimiterLabel.getText(), "Pre-limiter -1.0 dB");

    // Sent synchronously, so the callback has run before the next line looks at `targets`.
    bar.targetSlider.setValue (-9.5, juce::sendNotificationSync);
    EXPECT_EQ (targets, juce::Array<double> { -9.5 });

    preview.controller.playLibraryRow (0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.playing (0); }));
    bar.update();
    EXPECT_TRUE (bar.playButton.isEnabled());
    EXPECT_TRUE (bar.nextButton.isEnabled());
    EXPECT_TRUE (bar.timeLabel.getText().endsWith (" / 0:00")) << "a tenth of a second rounds to nothing";
    EXPECT_TRUE (bar.positionSlider.getTooltip().startsWith (preview.host.rows[0].path));

    // Calls the handler directly, since triggerClick would act only later through the message
    // loop.
    bar.playButton.onClick();
    EXPECT_FALSE (preview.player.isPlaying()) << "the bar's button pauses";
}

// A track of ten minutes or more needs a wider time than the usual field: the time is shown whole,
// and the field keeps its width while the position counts up.
TEST (PlaybackBar, TheTimeOfALongTrackIsShownWhole)
{
    ThemeRig theme;
    Preview preview;
    const auto file = preview.folder.file ("long.wav");
    constexpr double rate = 2000.0;   // a small file of eleven minutes
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (100.0, rate, 660.0, 0.5f, 1), rate, error)) << error;

    SolvaranPlaybackBar bar (theme.manager, preview.controller, [] { return 0; });
    bar.setSize (1152, SolvaranPlaybackBar::height);
    // The file is in no list, so its row is -1, and the wait asks for any playback because
    // playing() needs a row.
    preview.controller.playTrack (file.getFullPathName(), Controller::Source::library, -1, 1.0);
    ASSERT_TRUE (preview.tickUntil ([&] { return preview.player.isPlaying(); }));
    bar.update();

    auto& label = bar.timeLabel;
    // The position stays at 0:00 while the track plays because no audio blocks are rendered in
    // this test.
    EXPECT_EQ (label.getText(), "0:00 / 11:00");
    const auto fits = [&label] (const juce::String& text)
    {
        // Measures with the label's own font and takes off its border, so that the result matches
        // the room the text really has.
        const auto room = label.getWidth() - label.getLookAndFeel().getLabelBorderSize (label).getLeftAndRight();
        return measureTextBounds (label.getLookAndFeel().getLabelFont (label), text).getWidth() <= (float) room;
    };
    EXPECT_TRUE (fits ("10:59 / 11:00")) << label.getWidth();
    EXPECT_EQ (label.getTooltip(), "0:00 / 11:00");
    // The slider still ends 4 pixels before the time, so the wider field does not overlap it.
    EXPECT_EQ (bar.positionSlider.getRight() + 4, label.getX());

    // The field was sized at position 0:00. At 10:00 the text is one character longer and has to
    // fit the same width, or the layout would jump during playback.
    const auto width = label.getWidth();
    preview.player.setPositionSeconds (600.0);
    // The controls have to take in the new position before the bar copies them; bar.update() alone
    // would show the old time.
    preview.controller.updatePlaybackBar();
    bar.update();
    EXPECT_EQ (label.getText(), "10:00 / 11:00");
    EXPECT_EQ (label.getWidth(), width);
}
