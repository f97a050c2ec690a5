/*
 * Runs the whole self-test queue once per combination of library size option and name filter, then
 * checks which tests were registered and how the planner benchmark ended. OutcomeRunner adds a map
 * from test title to result on top of RecordingRunner, filled as tests finish and read once the
 * run has ended.
 */
#include "common/test/SelfTestSupport.h"
#include "selftest/SolvaranTest.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    /** Also keeps every finished test's outcome by its title. */
    class OutcomeRunner : public RecordingRunner
    {
    public:
        using RecordingRunner::RecordingRunner;

        void testFinished (const juce::String& suite, const juce::String& name, int id, bool passed,
                           juce::int64 elapsedMs, const juce::String& message) override
        {
            {
                // The inner block releases this lock before the base handler is called, since a
                // std::mutex must not be locked twice by one thread.
                std::lock_guard<std::mutex> lock (recordLock);
                outcomes[testTitle (suite, name)] = passed ? juce::String ("passed") : message;
            }
            RecordingRunner::testFinished (suite, name, id, passed, elapsedMs, message);
        }

        std::map<juce::String, juce::String> outcomes;
    };
}

TEST (SelfTestProductQueue, ThePlannerBenchmarkIsQueuedOnlyWhenAskedForWithItsLibrarySize)
{
    TempFolder folder;
    const juce::String benchmark = "Solvaran Mix :: large-library planner benchmark";
    const juce::String oneTrack = "expected a 1-track library to produce a route: ";

    // The filter keeps the common groups' posted tests out; the immediate SQLite test always runs.
    struct Case { juce::String sizeOption, filter; const char* outcome; };
    // A null outcome means the benchmark must not be registered, either because no size was given
    // or because the filter excludes it. Sizes 0, -7 and "twelve" all end up as a one-track
    // library, for which the benchmark fails with its route message.
    const Case cases[] = {
        { "", "large-library", nullptr },
        { "--test-mix-library-size=12", "no such test", nullptr },
        { "--test-mix-library-size=0", "large-library", "1-track" },
        { "--test-mix-library-size=-7", "large-library", "1-track" },
        { "--test-mix-library-size=twelve", "large-library", "1-track" },
        { "--test-mix-library-size=12", "large-library", "passed" },
        { "--test-mix-library-size=300", "planner benchmark", "passed" },
    };

    int run = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sizeOption + " / " + c.filter);
        // The counter gives each run its own report file.
        const auto report = folder.file ("run-" + juce::String (run++) + ".xml");
        OutcomeRunner runner ({ "--test-thread-count=1", "--test-substr=" + c.filter,
                                "--test-junit-path=" + report.getFullPathName(), c.sizeOption });

        SolvaranTest::queueAllTests (&runner);
        // Comes after queueing and before the wait, telling the runner that no more tests will be
        // added.
        runner.setTestsQueued();
        ASSERT_TRUE (runner.waitForEnd());

        auto expected = juce::StringArray ({ "SQLite :: SQLite test" });
        if (c.outcome != nullptr)
            expected.add (benchmark);
        // Compares the complete list, so an extra test or a different order also fails.
        EXPECT_EQ (runner.registered, expected);

        if (c.outcome != nullptr && std::string (c.outcome) == "passed")
        {
            EXPECT_EQ (runner.outcomes[benchmark], "passed");
        }
        else if (c.outcome != nullptr)
        {
            // Only the start of the message is fixed. A benchmark that never finished yields an
            // empty string from the map and fails here.
            EXPECT_TRUE (runner.outcomes[benchmark].startsWith (oneTrack)) << runner.outcomes[benchmark];
        }
    }
}
