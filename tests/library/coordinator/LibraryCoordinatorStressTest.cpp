/*
 * Runs three threads against one database, one scan queue and one coordinator: a refresher that
 * posts requests and checks the results it collects, an operation thread that starts one library
 * operation after another, and a scanner that enqueues new files. Each loop ends at its own
 * iteration count or at the shared time budget, whichever comes first. When the threads have ended
 * and the queue is idle, a last full reload is compared with the paths in the database.
 */
#include "library/coordinator/CoordinatorTestSupport.h"

#include "library/scan/ScanTestSupport.h"
#include "library/stores/SolvaranLibraryGroups.h"

#include <future>
#include <random>
#include <set>

using namespace solvaran::test;
using Type = LibraryOperationType;

namespace
{
    constexpr auto timeBudget = std::chrono::seconds (4);
    constexpr int refreshIterations = 3000;
    constexpr int operationIterations = 300;
    // Also the range of file numbers from which the removal operation draws, so the two threads
    // work on the same names.
    constexpr int scanIterations = 40;

    // Asked before each iteration, so one that has begun, including its wait for an operation, may
    // run past the budget.
    bool inTime (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::steady_clock::now() - start < timeBudget;
    }

    /** Waits for the thread's future; a thread that does not end in time is a deadlock, after which
        nothing can be torn down safely. */
    void expectEnds (std::future<void>& future, const char* name)
    {
        // Returning here would not help: the future of std::async waits for its thread in the
        // destructor, so the test would hang there instead. Hence the abort below.
        if (future.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
        {
            ADD_FAILURE() << name << " did not end: deadlock";
            std::abort();
        }

        future.get();
    }

    std::set<juce::String> pathSet (const juce::StringArray& paths)
    {
        return { paths.begin(), paths.end() };
    }
}

TEST (LibraryCoordinatorStress, RefreshesOperationsAndScanWritesTogether)
{
    SmallLibrary library;
    juce::StringArray fixed;
    for (int i = 0; i < 12; ++i)
        fixed.add ("f" + juce::String (i));
    library.add (fixed, fixed);

    SolvaranLibrary::Group group;
    group.id = "g1";
    group.name = "Peak";
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (library.database, { group }).succeeded());

    // The order of these three matters: they are destroyed in reverse, so the coordinator goes
    // before the queue it points to, and the queue before the analysis it was given.
    SteeredAnalysis analysis;
    SolvaranScanQueue queue (queueOptions (library.database, 2, analysis));
    Coordinator coordinator (&queue);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> writersDone { false };

    // The window: posts as fast as it can and checks what it collects.
    auto refresher = std::async (std::launch::async, [&] {
        std::mt19937 random (1);
        // lastPosted repeats the coordinator's generation count. This works because no other
        // thread posts refreshes while the loop runs.
        std::uint64_t lastPosted = 0, lastSeen = 0;

        for (int i = 0; i < refreshIterations && inTime (start); ++i)
        {
            const bool full = random() % 4 == 0;
            const bool newGeneration = random() % 5 != 0;
            auto request = library.request (static_cast<ViewFilter> (random() % 8), full);
            coordinator.requestRefresh (request, newGeneration);
            lastPosted += newGeneration ? 1 : 0;

            if (random() % 16 == 0)
                coordinator.setRefreshPaths ({ library.pathOf ("f0"), library.pathOf ("gone") });

            // Now and then the window's timer comes round after the refresh had time to finish.
            if (i % 64 == 63)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            for (const auto& result : coordinator.takeRefreshResults())
            {
                if (result.generation == 0)
                    continue;   // a recheck

                // One generation may bring several results, so 4, 4, 6 is in order while 6
                // followed by 5 is not.
                EXPECT_GE (result.generation, lastSeen) << "results arrive in generation order";
                EXPECT_LE (result.generation, lastPosted);
                lastSeen = result.generation;

                // A superseded result may still arrive, but without this flag: with 7 posted last,
                // a listing of generation 6 must not be applied.
                if (result.applyListing)
                {
                    EXPECT_EQ (result.generation, lastPosted) << "only the newest generation applies";
                }

                EXPECT_FALSE (result.canceled);
                EXPECT_TRUE (result.error.isEmpty()) << result.error;
            }
        }

        EXPECT_GT (lastPosted, 0u);
    });

    // The operations the window starts, some canceled at once.
    auto operator_ = std::async (std::launch::async, [&] {
        std::mt19937 random (2);

        for (int i = 0; i < operationIterations && inTime (start); ++i)
        {
            Coordinator::OperationRequest request;
            // The two draws may name the same track, so operations also get repeated paths.
            const auto a = library.pathOf (fixed[(int) (random() % 12)]);
            const auto b = library.pathOf (fixed[(int) (random() % 12)]);

            switch (i % 6)
            {
                case 0: request.type = Type::setRatings; request.references = texts ({ a, b }); request.rating = (int) (random() % 6); break;
                case 1: request.type = Type::moveToGroup; request.paths = texts ({ a, b }); request.groupId = random() % 2 ? "g1" : "__ungrouped__"; break;
                case 2: request.type = Type::saveGem; request.gem.sourcePath = a; request.gem.destinationPath = a + "x"; break;
                case 3: request.type = Type::clearGems; break;
                case 4: request.type = Type::checkAvailability; break;
                // The scanner may not have stored this file yet, or an earlier round may have
                // removed it. Removing a path that is not there must still end without an error.
                default: request.type = Type::removeTracks; request.paths = texts ({ library.folder.file ("scan/s" + juce::String ((int) (random() % scanIterations)) + ".wav").getFullPathName() }); break;
            }

            // Accepted each time because the previous result was taken at the end of the last
            // iteration and no other thread starts operations.
            EXPECT_TRUE (coordinator.startOperation (request)) << i;

            if (random() % 4 == 0)
                coordinator.cancelOperation();

            const auto result = waitForOperation (coordinator);
            ASSERT_TRUE (result.has_value());
            EXPECT_TRUE (result->error.isEmpty()) << operationLabel (request.type) << ": " << result->error;
        }
    });

    // The scan queue writing new tracks.
    auto scanner = std::async (std::launch::async, [&] {
        for (int i = 0; i < scanIterations && inTime (start); ++i)
        {
            const auto file = library.folder.file ("scan/s" + juce::String (i) + ".wav");
            touchFile (file, juce::String (i));
            queue.enqueue ({ file.getFullPathName() });
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    expectEnds (scanner, "the scan writer");
    expectEnds (operator_, "the operation thread");
    writersDone = true;
    expectEnds (refresher, "the refresh poster");
    // The scanner thread only enqueues; the queue may still be writing tracks after it ends, and
    // the comparison below needs a database at rest.
    ASSERT_TRUE (queue.waitUntilIdle (30000));

    // Once everything has settled, a full reload lists exactly the database.
    coordinator.takeRefreshResults();
    coordinator.postRefreshRequest (library.request (ViewFilter::allTracks, true));
    const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) {
        return r.hasPlanning && r.applyPlanning;
    });

    juce::StringArray listed;
    // A listing may be spread over several results, so the paths are gathered from each one that
    // applies.
    for (const auto& result : results)
        if (result.hasListing && result.applyListing)
            for (const auto& track : result.tracks)
                listed.add (track.path);

    EXPECT_EQ (pathSet (listed), pathSet (queryRows (library.database, "select path from tracks")));
    EXPECT_EQ (queryValue (library.database, "pragma integrity_check"), "ok");
    EXPECT_TRUE (writersDone.load());
}
