#include "SelfTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace solvaran::test;

namespace
{
    void queueOne (PluginTests* runner)   { runner->queueTest ("One", "first", [] {}, false); }
    void queueOther (PluginTests* runner) { runner->queueTest ("Other", "second", [] {}, false); }

    /** The common processor with a fault in its host parameters. */
    class FaultyProcessor : public PluginAudioProcessor
    {
    public:
        enum class Fault { rangeNotMirrored, slotOutsideTheReset, none };

        explicit FaultyProcessor (Fault fault) : PluginAudioProcessor (makeBusesProperties (false, false))
        {
            addProductParameters (getParams());

            if (fault == Fault::rangeNotMirrored)
                getParams().setFloatRange (PluginParamSlots::chordGain, -60.0f, 0.0f, 0.01f);
            else if (fault == Fault::slotOutsideTheReset)
                addFloatParameter (getParams(), outsideTheReset, true, false, -20.0f, 20.0f, 0.1f,
                                   std::numeric_limits<float>::quiet_NaN());

            getParams().addListener (this);
        }

        static constexpr int outsideTheReset = 80;   // a float slot the full reset leaves alone
    };
}

TEST (SelfTestRegistry, QueueFunctionsRunOnceEachInOrderOrThePlaceholderPasses)
{
    TempFolder folder;

    PluginUnitTestRegistry registry;
    for (auto* function : { &queueOne, &queueOther, &queueOne, static_cast<PluginUnitTestRegistry::QueueFunction> (nullptr) })
        registry.addQueueFunction (function);
    EXPECT_EQ (registry.getQueueFunctions(), (std::vector<PluginUnitTestRegistry::QueueFunction> { &queueOne, &queueOther }));

    RecordingRunner runner ({ "--test-junit-path=" + folder.file ("a.xml").getFullPathName() });
    registry.startAllTests (runner);
    ASSERT_TRUE (runner.waitForEnd());
    EXPECT_EQ (runner.registered, juce::StringArray ({ "One :: first", "Other :: second" }));

    // An empty registry still reports one passed test.
    const auto report = folder.file ("empty.xml");
    RecordingRunner empty ({ "--test-junit-path=" + report.getFullPathName() });
    PluginUnitTestRegistry().startAllTests (empty);
    ASSERT_TRUE (empty.waitForEnd());
    EXPECT_EQ (empty.registered, juce::StringArray ({ "Solvaran DJ :: No unit test suites registered" }));
    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("tests"), 1);
    EXPECT_EQ (xml->getIntAttribute ("failures"), 0);
}

TEST (SelfTestRegistry, TheCommonGroupsQueueInTheirOrderAndPass)
{
    TempFolder folder;
    const auto report = folder.file ("common.xml");

    struct Case { const char* filter; juce::StringArray expected; };
    const Case cases[] = {
        { "", { "SQLite :: SQLite test",
                "ZOV Common :: Common parameter reset exclusions",
                "ZOV Common :: Common registered parameter reset coverage",
                "ZOV Common :: Common audio processor state",
                "ZOV Common :: Common running statistics",
                "ZOV Common :: Common plugin window pool",
                "ZOV Common :: Common ramp crossfade",
                "ZOV Common :: Common update feed parsing" } },
        // The immediate SQLite test runs whatever the filter; suite names are not searched.
        { "ZOV Common", { "SQLite :: SQLite test" } },
        { "Common r", { "SQLite :: SQLite test",
                        "ZOV Common :: Common registered parameter reset coverage",
                        "ZOV Common :: Common running statistics",
                        "ZOV Common :: Common ramp crossfade" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filter);
        RecordingRunner runner ({ "--test-substr=" + juce::String (c.filter), "--test-junit-path=" + report.getFullPathName() });
        PluginTest::queueAllTests (&runner);
        runner.setTestsQueued();
        ASSERT_TRUE (runner.waitForEnd());
        EXPECT_EQ (runner.registered, c.expected);

        // A filter that matches no posted test fails the run, and its report says so in a case of
        // its own; every test that ran passed.
        const auto matchedNone = juce::String (c.filter).isNotEmpty() && c.expected.size() == 1;
        const auto xml = juce::parseXML (report);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("tests"), c.expected.size() + (matchedNone ? 1 : 0));
        EXPECT_EQ (xml->getIntAttribute ("failures"), matchedNone ? 1 : 0);

        for (auto* suite : xml->getChildIterator())
            for (auto* testCase : suite->getChildIterator())
                if (auto* failure = testCase->getChildByName ("failure"))
                    if (! (matchedNone && testCase->getStringAttribute ("name") == "--test-substr=" + juce::String (c.filter)))
                        ADD_FAILURE() << testCase->getStringAttribute ("name") << ": " << failure->getAllSubText();
    }
}

TEST (SelfTestRegistry, TheParameterCoverageCheckNamesTheFaultySlots)
{
    using Fault = FaultyProcessor::Fault;
    const juce::String outside = PluginParams::getParamId (FaultyProcessor::outsideTheReset);

    const std::pair<Fault, juce::String> cases[] = {
        { Fault::none, "" },
        { Fault::rangeNotMirrored, "expected matching float range for chordGain" },
        { Fault::slotOutsideTheReset, "resetParams did not reset 1 dirty registered parameter(s):\n  float " + outside },
    };

    for (const auto& [fault, expected] : cases)
    {
        FaultyProcessor processor (fault);
        const auto listenersBefore = processor.getParams().getNumListeners();
        juce::String failure;

        try
        {
            PluginTest::runRegisteredParameterResetCoverage (processor);
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }

        EXPECT_EQ (failure, expected) << (int) fault;
        // The check's own listener is gone with it, whether it passed or failed.
        EXPECT_EQ (processor.getParams().getNumListeners(), listenersBefore) << (int) fault;
    }
}

// Two self-test runs at once share the temporary folder: the processor state check of each must
// keep its state file to itself, never choose the other's file name and lose the file when the
// other run deletes it at its end. Two threads stand for two runs reaching the check at the same
// moment, again and again; every round passes and nothing is left in the temporary folder.
TEST (SelfTestRegistry, TheProcessorStateChecksOfTwoRunsAtOnceKeepTheirFilesApart)
{
    TempFolder temporary;
    const juce::String previous (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "");
    ::setenv ("TMPDIR", temporary.path().getFullPathName().toRawUTF8(), 1);

    constexpr int rounds = 40;
    std::atomic<int> arrived { 0 };
    juce::StringArray failures;
    std::mutex failuresLock;

    const auto run = [&] (int runner)
    {
        for (int round = 0; round < rounds; ++round)
        {
            // Both start each round together.
            ++arrived;
            while (arrived.load() < 2 * (round + 1))
                std::this_thread::yield();

            try
            {
                PluginTest::runAudioProcessorStateTest();
            }
            catch (const std::exception& failure)
            {
                const std::lock_guard<std::mutex> lock (failuresLock);
                failures.add ("run " + juce::String (runner) + ", round " + juce::String (round) + ": " + failure.what());
            }
        }
    };

    std::thread first (run, 1), second (run, 2);
    first.join();
    second.join();

    if (previous.isEmpty())
        ::unsetenv ("TMPDIR");
    else
        ::setenv ("TMPDIR", previous.toRawUTF8(), 1);

    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
    EXPECT_EQ (temporary.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
