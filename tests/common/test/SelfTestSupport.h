/*
 * Lets a test observe a run whose tests finish on other threads. The runner's overrides record
 * registrations, outcomes and the run's end under one mutex, and outcomes and the end wake whoever
 * waits on its condition variable. The free helpers split a file into lines and poll for state
 * that sends no such signal.
 */
#pragma once

#include "support/TestSupport.h"

#include <condition_variable>
#include <thread>

// What the self-test harness's tests share.
namespace solvaran::test
{
    /** A runner that numbers its tests, remembers what was registered and lets a test wait for
        the end of the run. */
    class RecordingRunner : public PluginTests
    {
    public:
        explicit RecordingRunner (std::initializer_list<juce::String> options)
            : PluginTests (juce::ArgumentList ("app", juce::StringArray (options))) {}

        // Ids count up from 0 in registration order, so an id is also the test's index in
        // registered.
        int registerTest (juce::String suite, juce::String name) override
        {
            std::lock_guard<std::mutex> lock (recordLock);
            registered.add (testTitle (suite, name));
            return nextId++;
        }

        void testFinished (const juce::String& suite, const juce::String& name, int id, bool passed,
                           juce::int64 elapsedMs, const juce::String& message) override
        {
            // The base goes first and outside the lock, so a waiter that sees the new count finds
            // the base's handling already done.
            PluginTests::testFinished (suite, name, id, passed, elapsedMs, message);
            std::lock_guard<std::mutex> lock (recordLock);
            ++finishedTests;
            changed.notify_all();
        }

        void allTestsFinished() override
        {
            PluginTests::allTestsFinished();
            std::lock_guard<std::mutex> lock (recordLock);
            ++endings;
            endingThread = std::this_thread::get_id();
            changed.notify_all();
        }

        // The condition runs with recordLock held: it may read the fields directly but must not
        // lock the mutex again. Registering a test does not wake the wait. Returns false if the
        // condition still fails at the timeout.
        bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
        {
            std::unique_lock<std::mutex> lock (recordLock);
            return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), condition);
        }

        bool waitForEnd() { return waitUntil ([this] { return endings > 0; }); }

        std::mutex recordLock;
        std::condition_variable changed;
        juce::StringArray registered;
        int nextId = 0, finishedTests = 0, endings = 0;
        std::thread::id endingThread;
    };

    inline juce::StringArray linesOf (const juce::File& file)
    {
        // Without the trim, a final newline would add an empty last line.
        return juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    }

    /** Checks the condition every 10 ms until it holds or the time is up; true when it held. */
    inline bool eventually (const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            // The time is checked only after the condition failed, so even a timeout of 0 tests it
            // once.
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (10);
        }

        return true;
    }
}
