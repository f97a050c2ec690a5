#include <gtest/gtest.h>

#include "model/records/SolvaranWorkerPriority.h"
#include "ui/shared/SolvaranPageWorker.h"

#include <chrono>
#include <future>
#include <set>
#include <string>

namespace
{
    /** Takes the finished follow-ups until `done` holds (at most 10 s); false when it never did. */
    template <typename Condition>
    bool takeUntil (SolvaranPageWorker& worker, Condition&& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            worker.takeFinished();
            std::this_thread::yield();
        }

        return true;
    }
}

TEST (PageWorker, TheWorkRunsAwayAndItsFollowUpOnlyWhenTaken)
{
    SolvaranPageWorker worker;
    std::promise<std::thread::id> worked;
    auto workThread = worked.get_future();
    std::thread::id followedOn;
    auto followed = false;

    worker.post (0, [&]
    {
        worked.set_value (std::this_thread::get_id());
        return SolvaranPageWorker::FollowUp ([&] { followed = true; followedOn = std::this_thread::get_id(); });
    });

    ASSERT_EQ (workThread.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    EXPECT_NE (workThread.get(), std::this_thread::get_id());
    // Done on the worker, its result waits for the owner's timer.
    EXPECT_FALSE (followed);
    EXPECT_FALSE (worker.isIdle());

    ASSERT_TRUE (takeUntil (worker, [&] { return followed; }));
    EXPECT_EQ (followedOn, std::this_thread::get_id());
    EXPECT_TRUE (worker.isIdle());
    EXPECT_EQ (worker.takeFinished(), 0);
}

TEST (PageWorker, OnlyTheNewestWorkOfAKindHandsItsResultOver)
{
    SolvaranPageWorker worker;
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    std::set<std::string> ran, followed;   // the worker writes `ran`, the test thread `followed`
    std::mutex ranLock;

    const auto work = [&] (std::string name)
    {
        return [&, name]
        {
            {
                const std::lock_guard<std::mutex> lock (ranLock);
                ran.insert (name);
            }

            if (name == "listing 1")
            {
                started.set_value();
                releaseFuture.wait();
            }

            return SolvaranPageWorker::FollowUp ([&, name] { followed.insert (name); });
        };
    };

    // The first listing's work is under way when two newer listings and a folder tree come.
    worker.post (1, work ("listing 1"));
    ASSERT_EQ (started.get_future().wait_for (std::chrono::seconds (10)), std::future_status::ready);
    worker.post (1, work ("listing 2"));
    worker.post (1, work ("listing 3"));
    worker.post (2, work ("folders"));
    release.set_value();

    ASSERT_TRUE (takeUntil (worker, [&] { return followed.count ("listing 3") == 1 && followed.count ("folders") == 1; }));
    EXPECT_TRUE (takeUntil (worker, [&] { return worker.isIdle(); }));

    // The second never ran (the third replaced it before it started); the first ran, but its
    // result came after newer ones were asked for and was dropped.
    const std::lock_guard<std::mutex> lock (ranLock);
    EXPECT_EQ (ran, (std::set<std::string> { "listing 1", "listing 3", "folders" }));
    EXPECT_EQ (followed, (std::set<std::string> { "listing 3", "folders" }));
}

// The pages' work (a whole library's key guide, planning figures) keeps a core busy for a while;
// the message thread that posts it must not wait for a core behind it.
TEST (PageWorker, TheWorkRunsBelowThePriorityOfTheThreadThatPostsIt)
{
    ASSERT_LT (SolvaranWorkerPriority::niceOfThisThread(), SolvaranWorkerPriority::backgroundNice);
    SolvaranPageWorker worker;
    std::promise<int> worked;
    auto workedAt = worked.get_future();

    worker.post (0, [&]
    {
        worked.set_value (SolvaranWorkerPriority::niceOfThisThread());
        return SolvaranPageWorker::FollowUp();
    });

    ASSERT_EQ (workedAt.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    EXPECT_GE (workedAt.get(), SolvaranWorkerPriority::backgroundNice);
    EXPECT_LT (SolvaranWorkerPriority::niceOfThisThread(), SolvaranWorkerPriority::backgroundNice);
}
