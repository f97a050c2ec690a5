#include "CoordinatorTestSupport.h"

#include "model/records/SolvaranBackgroundRelease.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <future>

using namespace solvaran::test;

// A reload of a large library keeps every core busy; the message thread, which posts that work
// and shows its results, must not wait for a core behind it. The work and the freeing run below
// its priority.
TEST (WorkerPriority, ListingsAndFreeingRunBelowTheThreadThatAsksForThem)
{
    ASSERT_LT (SolvaranWorkerPriority::niceOfThisThread(), SolvaranWorkerPriority::backgroundNice)
        << "the tests themselves run at background priority";

    SmallLibrary library;
    library.add ({ "one", "two" }, { "one" });

    std::promise<int> listedAt;
    Coordinator::Services services;
    services.listCatalog = [&listedAt, asked = false] (const SolvaranLibrary::Query& query) mutable
    {
        if (! std::exchange (asked, true))
            listedAt.set_value (SolvaranWorkerPriority::niceOfThisThread());

        return SolvaranLibrary::listWholeCatalog (query);
    };

    std::promise<int> freedAt;

    {
        Coordinator coordinator (nullptr, services);
        coordinator.postRefreshRequest (library.request());
        auto listed = listedAt.get_future();
        ASSERT_EQ (listed.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the library was never listed";
        EXPECT_GE (listed.get(), SolvaranWorkerPriority::backgroundNice) << "the refresh thread";
    }

    SolvaranBackgroundRelease::hand ([&freedAt] { freedAt.set_value (SolvaranWorkerPriority::niceOfThisThread()); });
    auto freed = freedAt.get_future();
    ASSERT_EQ (freed.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "nothing was freed";
    EXPECT_GE (freed.get(), SolvaranWorkerPriority::backgroundNice) << "the release thread";
    EXPECT_LT (SolvaranWorkerPriority::niceOfThisThread(), SolvaranWorkerPriority::backgroundNice) << "the asking thread";
}
