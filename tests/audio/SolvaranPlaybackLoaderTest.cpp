#include "support/TestSupport.h"
#include "audio/SolvaranPlaybackLoader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace solvaran::test;

namespace
{
    SolvaranPlaybackLoader::Request requestFor (const juce::File& file, double rate = 1.0,
                                                const SolvaranTrackPlayer* player = nullptr)
    {
        SolvaranPlaybackLoader::Request request;
        request.path = file.getFullPathName();
        request.playbackRate = rate;
        request.player = player;
        return request;
    }

    std::optional<SolvaranPlaybackLoader::Result> waitForResult (SolvaranPlaybackLoader& loader)
    {
        for (int i = 0; i < 5000; ++i)
        {
            if (auto result = loader.takeResult())
                return result;
            juce::Thread::sleep (2);
        }
        return std::nullopt;
    }

    /** A named pipe: opening it for reading hangs until a writer comes, and reading then hangs
        until the writer leaves, like a file on a disk that does not answer. The loader's open is in
        progress for as long as the test wants. */
    struct HangingFile
    {
        explicit HangingFile (const juce::File& f) : file (f)
        {
            EXPECT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        }

        ~HangingFile()  { release(); }

        /** Returns once the loader's thread has the pipe open: it is inside the open now, waiting
            for bytes. */
        bool waitUntilOpening()
        {
            for (int i = 0; i < 5000 && writer < 0; ++i)
            {
                writer = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (writer < 0)
                    juce::Thread::sleep (2);
            }
            return writer >= 0;
        }

        /** Lets the pending open go on: the stream ends. */
        void release()
        {
            if (writer >= 0)
                ::close (writer);
            writer = -1;
        }

        juce::File file;
        int writer = -1;
    };

    juce::File writeWav (const TempFolder& folder, const juce::String& name, double seconds = 0.2)
    {
        const auto file = folder.file (name);
        juce::String error;
        EXPECT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (440.0, 44100.0, seconds), 44100.0, error)) << error;
        return file;
    }
}

TEST (PlaybackLoader, OpensAFileAndReportsItsStatusUntilTaken)
{
    TempFolder folder;
    const auto file = writeWav (folder, "a.wav");
    SolvaranPlaybackLoader loader;

    EXPECT_FALSE (loader.currentPath().loading);
    loader.requestLoad (requestFor (file, 1.05));

    // From the request until the result is taken, the status names it.
    auto status = loader.currentPath();
    EXPECT_EQ (status.path, file.getFullPathName());
    EXPECT_EQ (status.playbackRate, 1.05);
    EXPECT_TRUE (status.loading);

    const auto result = waitForResult (loader);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->playbackRate, 1.05);
    EXPECT_EQ (result->track.error, "");
    EXPECT_EQ (result->track.sampleRate, 44100.0);
    EXPECT_NE (result->track.reader, nullptr);

    status = loader.currentPath();
    EXPECT_EQ (status.path, "");
    EXPECT_EQ (status.playbackRate, 1.0);
    EXPECT_FALSE (status.loading);
    EXPECT_FALSE (loader.takeResult().has_value());

    loader.requestLoad (requestFor (folder.file ("gone.wav")));
    const auto missing = waitForResult (loader);
    ASSERT_TRUE (missing.has_value());
    EXPECT_EQ (missing->track.error, "Audio file does not exist");
    EXPECT_EQ (missing->track.path, folder.file ("gone.wav").getFullPathName());
    EXPECT_EQ (missing->track.reader, nullptr);
}

// Only the newest request counts: an open still running when a newer request or a cancel comes
// never reaches the window, and a result not taken in time is dropped.
TEST (PlaybackLoader, OnlyTheNewestRequestsResultIsReturned)
{
    TempFolder folder;
    const auto first = writeWav (folder, "first.wav");
    const auto second = writeWav (folder, "second.wav");

    {
        HangingFile slow (folder.file ("slow.wav"));
        SolvaranPlaybackLoader loader;
        loader.requestLoad (requestFor (slow.file));
        ASSERT_TRUE (slow.waitUntilOpening());
        loader.requestLoad (requestFor (second, 0.9));
        slow.release();

        const auto result = waitForResult (loader);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->track.path, second.getFullPathName());
        EXPECT_EQ (result->playbackRate, 0.9);
        juce::Thread::sleep (20);
        EXPECT_FALSE (loader.takeResult().has_value());
    }

    {
        SolvaranPlaybackLoader loader;
        loader.requestLoad (requestFor (first));
        juce::Thread::sleep (100);   // finished, not taken
        loader.requestLoad (requestFor (second));
        const auto result = waitForResult (loader);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->track.path, second.getFullPathName());
    }

    {
        HangingFile slow (folder.file ("slow2.wav"));
        SolvaranPlaybackLoader loader;
        loader.requestLoad (requestFor (slow.file, 1.1));
        ASSERT_TRUE (slow.waitUntilOpening());
        loader.cancel();

        const auto status = loader.currentPath();
        EXPECT_EQ (status.path, "");
        EXPECT_EQ (status.playbackRate, 1.0);
        EXPECT_FALSE (status.loading);

        slow.release();
        loader.shutdown();   // waits for the dropped open to end
        EXPECT_FALSE (loader.takeResult().has_value());
    }
}

// Shutdown returns at once when idle and waits for an open in progress.
TEST (PlaybackLoader, ShutdownWaitsOnlyForAnOpenInProgress)
{
    TempFolder folder;
    {
        SolvaranPlaybackLoader idle;
        idle.shutdown();
        idle.shutdown();   // and again from the destructor
    }

    HangingFile slow (folder.file ("slow.wav"));
    SolvaranPlaybackLoader loader;
    loader.requestLoad (requestFor (slow.file));
    ASSERT_TRUE (slow.waitUntilOpening());

    std::atomic<bool> returned { false };
    std::thread window ([&] { loader.shutdown(); returned = true; });
    juce::Thread::sleep (100);
    EXPECT_FALSE (returned.load()) << "shutdown must wait for the open in progress";

    slow.release();
    window.join();
    EXPECT_TRUE (returned.load());
    EXPECT_FALSE (loader.takeResult().has_value());
}

// With a player in the request, the track comes back with its read-ahead built and filled, so
// handing it over on the message thread does no decoding.
TEST (PlaybackLoader, PreparesTheTrackForThePlayerOnItsOwnThread)
{
    TempFolder folder;
    const auto file = writeWav (folder, "long.wav", 3.0);

    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, 48000.0);
    SolvaranPlaybackLoader loader;
    loader.requestLoad (requestFor (file, 1.0, &player));

    auto result = waitForResult (loader);
    ASSERT_TRUE (result.has_value());
    ASSERT_NE (result->track.prepared, nullptr);
    EXPECT_GE (result->track.prepared->readAhead->getReadyFrames(), 12000);

    ASSERT_EQ (player.load (std::move (result->track), result->playbackRate), "");
    EXPECT_NEAR (player.getLengthSeconds(), 3.0, 0.001);
}
