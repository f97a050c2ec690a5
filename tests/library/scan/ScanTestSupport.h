#pragma once

#include "support/LibraryFixtures.h"

#include <functional>
#include <string>

namespace solvaran::test
{
    /** Rows or paths as one text, one per line, so that a failed comparison shows them. */
    inline std::string lines (const juce::StringArray& items)
    {
        return items.joinIntoString ("\n").toStdString();
    }

    inline std::string rowsOf (const juce::File& databaseFile, const juce::String& sql)
    {
        return lines (queryRows (databaseFile, sql));
    }
}

#include "library/scan/SolvaranScanQueue.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace solvaran::test
{
    inline void touchFile (const juce::File& file, const juce::String& content = "x")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
    }

    /** 512 files ending in ".wav" spread over nested folders (a hidden one among them), three files
        that are not audio, and two links leading back up the tree (one absolute, one relative).
        Returns the audio files' full paths in path order. Contents differ per file. */
    inline juce::StringArray makeLinkedTree (const juce::File& root)
    {
        juce::StringArray expected;
        const char* const folders[] = { "", "a", "a/b", "a/b/c", "d", ".hidden", "d/e", "d/e/f" };

        for (int i = 0; i < 512; ++i)
        {
            const auto file = root.getChildFile (juce::String (folders[i % 8])).getChildFile ("t" + juce::String (i) + ".wav");
            touchFile (file, juce::String (i));
            expected.add (file.getFullPathName());
        }

        touchFile (root.getChildFile ("a/readme.txt"));
        touchFile (root.getChildFile ("d/cover.jpg"));
        touchFile (root.getChildFile ("d/noextension"));
        EXPECT_EQ (symlink (root.getFullPathName().toRawUTF8(), root.getChildFile ("a/b/c/loop").getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (symlink ("../..", root.getChildFile ("d/e/up").getFullPathName().toRawUTF8()), 0);
        expected.sort (false);
        return expected;
    }

    /**
        A stand-in for the per-file analysis that a test steers. Each call is recorded; while held,
        calls wait (polling the job's cancel check, as the detector does) until released or
        canceled. Outcomes other than ok are set per file name.
    */
    class SteeredAnalysis
    {
    public:
        std::function<SolvaranScanner::FileResult (const juce::File&, const SolvaranDetector::Options&)> function()
        {
            return [this] (const juce::File& file, const SolvaranDetector::Options& options) { return analyse (file, options); };
        }

        void hold()    { const std::lock_guard<std::mutex> lock (mutex); held = true; }
        void release() { const std::lock_guard<std::mutex> lock (mutex); held = false; condition.notify_all(); }

        void setOutcome (const juce::String& fileName, DetectionStatus status)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            outcomes[fileName] = status;
        }

        /** Waits until `count` calls have started; false after 10 s. */
        bool waitForStarted (int count)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return condition.wait_for (lock, std::chrono::seconds (10), [&] { return (int) started.size() >= count; });
        }

        juce::StringArray startedPaths()  { const std::lock_guard<std::mutex> lock (mutex); return started; }
        juce::StringArray canceledPaths() { const std::lock_guard<std::mutex> lock (mutex); return canceled; }

    private:
        SolvaranScanner::FileResult analyse (const juce::File& file, const SolvaranDetector::Options& options)
        {
            SolvaranScanner::FileResult result;
            result.path = file.getFullPathName();
            {
                const std::lock_guard<std::mutex> lock (mutex);
                started.add (result.path);
                condition.notify_all();
            }

            for (;;)
            {
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    if (! held)
                        break;
                    condition.wait_for (lock, std::chrono::milliseconds (5));
                }

                if (options.cancelRequested != nullptr && options.cancelRequested())
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    canceled.add (result.path);
                    result.result.status = DetectionStatus::canceled;
                    result.result.message = "canceled";
                    return result;
                }
            }

            DetectionStatus status = DetectionStatus::ok;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (outcomes.count (file.getFileName()) != 0)
                    status = outcomes[file.getFileName()];
            }

            result.result.status = status;
            result.result.message = detectionStatusName (status);

            if (status != DetectionStatus::ok)
            {
                result.error = detectionStatusName (status);
                return result;
            }

            result.result.sampleRate = 44100.0;
            result.result.numChannels = 2;
            result.result.lengthInSamples = 441000;
            result.result.keyResult.key = "Am aeolian";
            result.result.bpm = 120.0;
            result.result.bpmAccuracyPercent = 90;
            return result;
        }

        std::mutex mutex;
        std::condition_variable condition;
        bool held = false;
        std::map<juce::String, DetectionStatus> outcomes;
        juce::StringArray started, canceled;
    };

    inline SolvaranScanQueue::Options queueOptions (const juce::File& db, int threads, SteeredAnalysis& analysis)
    {
        SolvaranScanQueue::Options options;
        options.databasePath = db.getFullPathName();
        options.threadCount = threads;
        options.detectOverride = analysis.function();
        return options;
    }
}
