#include "selftest/SolvaranMessageThreadCall.h"
#include "selftest/SolvaranTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace
{
    /** Runs work on a thread of its own while this (the message) thread dispatches what it
        posts; returns work's outcome, rethrowing what it threw. */
    template <typename Work>
    auto runOnWorkerWhileDispatching (Work work)
    {
        auto outcome = std::async (std::launch::async, std::move (work));
        const auto limit = juce::Time::getMillisecondCounter() + 10000;

        while (outcome.wait_for (std::chrono::milliseconds (1)) != std::future_status::ready
               && juce::Time::getMillisecondCounter() < limit)
            solvaran::test::dispatchPendingMessages();

        EXPECT_EQ (outcome.wait_for (std::chrono::milliseconds (0)), std::future_status::ready)
            << "the call never came back";
        return outcome.get();
    }
}

TEST (MessageThreadCall, AWorkerWaitsUntilTheFunctionHasRunOnTheMessageThread)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto seen = runOnWorkerWhileDispatching ([]
    {
        bool ranOnMessageThread = false;
        SolvaranTest::runOnMessageThreadAndWait ([&]
        {
            ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        // Read after the call returned: the call must have completed by now.
        return ranOnMessageThread;
    });

    EXPECT_TRUE (seen);
}

TEST (MessageThreadCall, OnTheMessageThreadTheFunctionRunsAtOnce)
{
    int calls = 0;
    callOnMessageThreadAndWait ([&] { ++calls; });
    EXPECT_EQ (calls, 1);
}

TEST (MessageThreadCall, FailuresReachTheCaller)
{
    const auto message = runOnWorkerWhileDispatching ([]() -> std::string
    {
        try
        {
            callOnMessageThreadAndWait ([] { throw std::runtime_error ("expected the step to hold"); });
        }
        catch (const std::runtime_error& failure)
        {
            return failure.what();
        }
        return "nothing was thrown";
    });
    EXPECT_EQ (message, "expected the step to hold");

    // An empty function fails before anything is posted, on any thread.
    EXPECT_THROW (callOnMessageThreadAndWait ({}), std::bad_function_call);
    EXPECT_THROW (runOnWorkerWhileDispatching ([] { SolvaranTest::runOnMessageThreadAndWait ({}); }), std::bad_function_call);
}
