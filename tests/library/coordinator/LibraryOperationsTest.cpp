/*
 * Runs the coordinator's library operations and checks them in three places: the returned
 * OperationResult, the database read by SQL, and the scan queue's change counter, which tells
 * whether a change was announced. OperationBench supplies a small library, an idle queue and a
 * coordinator; its run() starts a request and polls until the result can be taken, which also
 * frees the coordinator for the next one. Where the exact poll or batch matters,
 * collectMissingFiles and removeInBatches are called directly with a CountedCancel. Tests that
 * need to hold or count a listing or a fetch replace that service with a lambda.
 */
#include "library/coordinator/CoordinatorTestSupport.h"

#include "library/catalog/SolvaranCatalogListing.h"

#include "library/scan/ScanTestSupport.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "support/LocalHttpServer.h"

#include <atomic>

using namespace solvaran::test;
using Type = LibraryOperationType;

namespace
{
    /** A library with a steered (idle) scan queue on it and a coordinator that runs operations. */
    struct OperationBench
    {
        explicit OperationBench (Coordinator::Services services = {})
        {
            // Three tracks are stored but only a and b get a file on disk; c is the missing file
            // that the availability tests expect.
            library.add ({ "a", "b", "c" }, { "a", "b" });
            queue = std::make_unique<SolvaranScanQueue> (queueOptions (library.database, 1, analysis));
            coordinator = std::make_unique<Coordinator> (queue.get(), std::move (services));
        }

        // Tests read this before and after an operation; a difference of 1 means that one change
        // was announced, 0 that none was.
        std::uint64_t changes() { return queue->getSummary().changeCounter; }

        // A refusal is recorded as a failure and returned as nullopt, so a caller's has_value()
        // check stops the test before it reads a result that does not exist.
        std::optional<Coordinator::OperationResult> run (Coordinator::OperationRequest request)
        {
            if (! coordinator->startOperation (std::move (request)))
            {
                ADD_FAILURE() << "refused";
                return std::nullopt;
            }

            return waitForOperation (*coordinator);
        }

        juce::String value (const juce::String& sql) { return queryValue (library.database, sql); }

        // Destroyed from the bottom up: the coordinator goes first while its queue still exists,
        // then the queue while the analysis and the database folder it uses still exist.
        SmallLibrary library;
        SteeredAnalysis analysis;
        std::unique_ptr<SolvaranScanQueue> queue;
        std::unique_ptr<Coordinator> coordinator;
    };

    Coordinator::OperationRequest requestOf (Type type)
    {
        Coordinator::OperationRequest request;
        request.type = type;
        return request;
    }

    /** An operation whose cancel answers true from the given poll on (counting from 1). */
    struct CountedCancel
    {
        explicit CountedCancel (int fromPoll) : cancelFromPoll (fromPoll) {}

        // 0 means that the cancel never comes. In that case the poll counter stays at 0 too,
        // because the test for it ends the expression early.
        int cancelFromPoll = 0;
        int polls = 0;
        std::vector<std::pair<int, int>> reports;

        // Both callbacks hold a pointer to this object, so it must outlive the operation it hands
        // out. With fromPoll 3 the first two polls answer false, and the third and later ones
        // true.
        SolvaranLibrary::Operation operation()
        {
            SolvaranLibrary::Operation op;
            op.shouldCancel = [this] { return cancelFromPoll > 0 && ++polls >= cancelFromPoll; };
            op.progress = [this] (int done, int total) { reports.emplace_back (done, total); };
            return op;
        }
    };
}

TEST (LibraryOperations, StartRefusesIncompleteRequestsAndAcceptsTheRest)
{
    // fill changes a request that starts as an availability check, so each case states just the
    // fields it needs.
    struct Case { const char* name; std::function<void (Coordinator::OperationRequest&)> fill; bool accepted; };
    // The table fixes the limits at the start of an operation: a rename takes exactly two paths, a
    // rating lies between 0 and 5 with 0 clearing it, and a link of blanks counts as no link. A
    // type outside the known ones is let through and ends as an operation that changes nothing.
    const Case cases[] = {
        { "remove without paths", [] (auto& r) { r.type = Type::removeTracks; }, false },
        { "group move without paths", [] (auto& r) { r.type = Type::moveToGroup; r.groupId = "g1"; }, false },
        { "blank Mix link", [] (auto& r) { r.type = Type::importPublishedCollection; r.mixLink = "  \t"; }, false },
        { "collection removal without id", [] (auto& r) { r.type = Type::removeSharedCollection; }, false },
        { "rename with one path", [] (auto& r) { r.type = Type::renameFile; r.paths = texts ({ "/a" }); }, false },
        { "rename with three paths", [] (auto& r) { r.type = Type::renameFile; r.paths = texts ({ "/a", "/b", "/c" }); }, false },
        { "rating without tracks", [] (auto& r) { r.type = Type::setRatings; r.rating = 3; }, false },
        { "rating 6", [] (auto& r) { r.type = Type::setRatings; r.references = texts ({ "/a" }); r.rating = 6; }, false },
        { "rating -1", [] (auto& r) { r.type = Type::setRatings; r.references = texts ({ "/a" }); r.rating = -1; }, false },
        { "no BPM corrections", [] (auto& r) { r.type = Type::setBpmOverrides; }, false },
        { "rating 0 clears two tracks", [] (auto& r) { r.type = Type::setRatings; r.references = texts ({ "/a", "/b" }); }, true },
        { "unknown type 16", [] (auto& r) { r.type = static_cast<Type> (16); }, true },
    };

    OperationBench bench;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto request = requestOf (Type::checkAvailability);
        c.fill (request);
        const auto before = bench.changes();
        EXPECT_EQ (bench.coordinator->startOperation (request), c.accepted);

        // An accepted operation must have its result taken here, or the coordinator would still be
        // occupied and refuse the next case for the wrong reason.
        if (c.accepted)
        {
            const auto result = waitForOperation (*bench.coordinator);
            ASSERT_TRUE (result.has_value());
            EXPECT_TRUE (result->error.isEmpty());
            if (request.type != Type::setRatings)
            {
                EXPECT_EQ (result->count, 0);
            }
            // Only a real library change raises the queue's change counter.
            EXPECT_EQ (bench.changes(), before + (request.type == Type::setRatings ? 1 : 0));
        }

        // Holds on both paths: a refused request must not mark an operation as active, and a taken
        // result must have cleared the mark.
        EXPECT_FALSE (bench.coordinator->getOperationStatus().active);
    }

    EXPECT_STREQ (operationLabel (static_cast<Type> (16)), "Updating library");

    // The same request is accepted by a coordinator with a queue, so the null queue alone is the
    // cause of the refusal.
    Coordinator withoutQueue (nullptr);
    auto clear = requestOf (Type::clearGems);
    EXPECT_FALSE (withoutQueue.startOperation (clear)) << "the plug-in runs no operation";
}

TEST (LibraryOperations, StatusBeforeAnyOperationAndCancelWhileIdle)
{
    OperationBench bench;
    // A cancel with nothing running must leave no trace. If the request stayed set, it could stop
    // the next operation before it did any work.
    bench.coordinator->cancelOperation();
    const auto status = bench.coordinator->getOperationStatus();
    // The availability check is the type a status shows before any operation has run; active tells
    // whether the type means anything.
    EXPECT_EQ (status.type, Type::checkAvailability);
    EXPECT_EQ (status.done, 0);
    EXPECT_EQ (status.total, 0);
    EXPECT_FALSE (status.active);
    EXPECT_FALSE (status.cancelRequested);
    EXPECT_FALSE (bench.coordinator->takeOperationResult().has_value());
}

TEST (LibraryOperations, OneOperationAtATimeUntilItsResultIsTaken)
{
    Gate gate;
    Coordinator::Services services;
    // The fetch waits in the gate and asks shouldCancel after it is let go, so a cancel made in
    // the meantime is certain to be seen.
    services.fetchPublished = [&gate] (const juce::String&, const std::function<bool()>& shouldCancel) {
        gate.pass();
        Coordinator::PublishedCollection fetched;
        fetched.canceled = shouldCancel();
        return fetched;
    };
    OperationBench bench (services);
    const auto before = bench.changes();

    auto link = requestOf (Type::importPublishedCollection);
    link.mixLink = "https://mixes.invalid/mix?id=1";
    ASSERT_TRUE (bench.coordinator->startOperation (link));
    // From here the operation thread is known to be inside the fetch, so the checks below look at
    // a running operation and not at one about to start or already over.
    EXPECT_TRUE (gate.waitForEntered (1));

    auto status = bench.coordinator->getOperationStatus();
    EXPECT_TRUE (status.active);
    EXPECT_EQ (status.type, Type::importPublishedCollection);
    EXPECT_STREQ (operationLabel (status.type), "Importing collection from Mix link");
    EXPECT_FALSE (bench.coordinator->startOperation (requestOf (Type::clearGems))) << "running";

    // The cancel has to come before the release. The other way round the fetch could ask too early
    // and return a collection that is not canceled.
    bench.coordinator->cancelOperation();
    EXPECT_TRUE (bench.coordinator->getOperationStatus().cancelRequested);
    gate.release();

    const auto result = waitForOperation (*bench.coordinator);
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->canceled);
    EXPECT_TRUE (result->error.isEmpty());
    // A canceled fetch leaves no collection behind and announces no change, though it ends with a
    // result and without an error.
    EXPECT_EQ (bench.value ("select count(*) from remote_collections"), "0");
    EXPECT_EQ (bench.changes(), before);

    status = bench.coordinator->getOperationStatus();
    EXPECT_FALSE (status.active || status.cancelRequested);

    // A finished operation whose result waits still blocks the next one. Clearing the Gems raises
    // the queue's change counter as its last step, which shows that it has finished.
    ASSERT_TRUE (bench.coordinator->startOperation (requestOf (Type::clearGems)));
    // Waits about ten seconds at most for the counter to move. Calling waitForOperation instead
    // would take the result, and the waiting result is what this part is about.
    for (int i = 0; i < 10000 && bench.changes() == before; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // A short allowance for the operation thread to get from raising the counter to leaving its
    // result.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (bench.coordinator->getOperationStatus().type, Type::clearGems);
    EXPECT_FALSE (bench.coordinator->startOperation (requestOf (Type::saveGem))) << "finished but not taken";
    // Taking the result is what frees the coordinator: the same request that would have been
    // refused a line earlier is accepted right after.
    EXPECT_TRUE (waitForOperation (*bench.coordinator).has_value());
    EXPECT_TRUE (bench.coordinator->startOperation (requestOf (Type::clearGems)));
    EXPECT_TRUE (waitForOperation (*bench.coordinator).has_value());
}

TEST (LibraryOperations, StoreOperationsWriteTheLibraryAndReportTheirCounts)
{
    OperationBench bench;
    auto& library = bench.library;
    const auto a = library.pathOf ("a"), b = library.pathOf ("b");
    SolvaranLibrary::Group group;
    group.id = "g1";
    group.name = "Warm up";
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (library.database, { group }).succeeded());

    // One Gem from a to b is used by all the Gem cases below, which save it, rank it, rename its
    // source and delete it.
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = a;
    gem.destinationPath = b;

    // a and c are copies of one audio, whose tempo correction both take.
    const auto c = library.pathOf ("c"), a2 = library.pathOf ("a2");
    execSql (library.database, "update tracks set content_hash='" + hashOf ('1') + "' where path in ('" + a + "','" + c + "')");

    // wakes says whether the change counter goes up by one. sql and stored are a query run after
    // the operation and the value it must give.
    struct Case
    {
        const char* label;
        std::function<void (Coordinator::OperationRequest&)> fill;
        int count;
        juce::String error;
        bool wakes;
        const char* sql;
        const char* stored;
        // The tracks the change names for the window to read alone; none when they are not known.
        std::optional<std::vector<juce::String>> named;
        // Whether the result carries the list of saved Gems, which goes with changes to which Gems
        // exist or to their paths, not with a new rank.
        bool bringsGems;
    };

    using Named = std::vector<juce::String>;
    // The cases run in this order on one library and build on each other. The rename turns the
    // Gem's source from a into a2, so the deletion must name a2, and the rank change after it
    // fails because the Gem is gone. Clearing Gems and removing an unknown collection affect
    // nothing, count 0 and still raise the counter. In the first case the repeated a counts once,
    // which gives 2.
    const Case cases[] = {
        { "Moving tracks to a group", [&] (auto& r) { r.type = Type::moveToGroup; r.paths = texts ({ a, b, a }); r.groupId = "g1"; },
          2, {}, true, "select count(*) from track_group_membership where group_id='g1'", "2", Named { a, b }, false },
        { "Updating personal ratings", [&] (auto& r) { r.type = Type::setRatings; r.references = texts ({ a }); r.rating = 5; },
          1, {}, true, "select rating from track_ratings", "5", std::nullopt, false },
        { "Updating corrected BPM", [&] (auto& r) { r.type = Type::setBpmOverrides; r.bpmCorrections = { { hashOf ('1'), 124.0 }, { hashOf ('2'), 124.0 } }; },
          2, {}, true, "select count(*) from track_bpm_overrides where bpm=124", "2", Named { a, c }, false },
        { "Saving gem", [&] (auto& r) { r.type = Type::saveGem; r.gem = gem; },
          1, {}, true, "select count(*) from gem_transitions", "1", Named {}, true },
        { "Updating gem rank", [&] (auto& r) { r.type = Type::setGemRank; r.gem = gem; r.gem.rank = 4; },
          1, {}, true, "select rank from gem_transitions", "4", Named {}, false },
        { "Renaming file", [&] (auto& r) { r.type = Type::renameFile; r.paths = texts ({ a, a2 }); },   // the Gem goes along
          1, {}, true, "select source_path from gem_transitions", a2.toRawUTF8(), Named { a, a2 }, true },
        { "Removing saved gem", [&] (auto& r) { r.type = Type::deleteGem; r.gem = gem; r.gem.sourcePath = a2; },
          1, {}, true, "select count(*) from gem_transitions", "0", Named {}, true },
        { "Updating gem rank", [&] (auto& r) { r.type = Type::setGemRank; r.gem = gem; r.gem.rank = 2; },
          0, "The saved gem no longer exists", false, "select count(*) from gem_transitions", "0", std::nullopt, false },
        { "Clearing saved Gems", [&] (auto& r) { r.type = Type::clearGems; },
          0, {}, true, "select count(*) from gem_transitions", "0", Named {}, true },
        { "Removing shared collection", [&] (auto& r) { r.type = Type::removeSharedCollection; r.collectionId = "none"; },
          0, {}, true, "select count(*) from remote_collections", "0", std::nullopt, false },
        { "Removing tracks", [&] (auto& r) { r.type = Type::removeTracks; r.paths = texts ({ c }); },
          1, {}, true, "select count(*) from tracks", "2", Named { c }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto request = requestOf (Type::checkAvailability);
        c.fill (request);
        // Text that the operation does not interpret; it has to come back unchanged in the result.
        request.subjectText = "subject";
        EXPECT_STREQ (operationLabel (request.type), c.label);
        const auto before = bench.changes();
        const auto result = bench.run (request);
        ASSERT_TRUE (result.has_value());

        EXPECT_EQ (result->error, c.error);
        EXPECT_FALSE (result->canceled);
        EXPECT_EQ (result->count, c.count);
        EXPECT_EQ (result->subjectText, "subject");
        EXPECT_EQ (bench.changes(), before + (c.wakes ? 1 : 0));
        EXPECT_EQ (bench.value (c.sql), c.stored);
        EXPECT_EQ (result->savedGems.has_value(), c.bringsGems);

        // The list must reflect the library after the change: one Gem after saving, none after
        // deleting or clearing.
        if (result->savedGems.has_value())
        {
            EXPECT_EQ (result->savedGems->gems.size(), (size_t) bench.value ("select count(*) from gem_transitions").getIntValue());
        }

        if (c.wakes)
        {
            // The log is keyed by counter value, so this operation's entry is before + 1. No entry
            // means that the tracks concerned are not known, as with ratings; an empty entry means
            // that no track has to be read again, as with saving a Gem.
            const auto logged = bench.queue->pathsOfChangesSince (before);
            ASSERT_EQ (logged.count (before + 1), c.named.has_value() ? 1u : 0u);

            if (c.named.has_value())
            {
                auto named = logged.at (before + 1);
                // The log may repeat paths and keep its own order, so it is reduced to a sorted
                // set. The expected lists must therefore be written in sorted order: a.wav comes
                // before a2.wav because the dot sorts before the 2.
                named.removeDuplicates (false);
                named.sort (false);
                EXPECT_EQ (named, juce::StringArray (c.named->data(), (int) c.named->size()));
            }
        }

        if (request.type == Type::setGemRank)
        {
            EXPECT_EQ (result->gem.rank, request.gem.rank) << "even when the Gem is gone";
        }

        // The old and the new path come back in the order of the request.
        if (request.type == Type::renameFile)
        {
            EXPECT_EQ (result->paths, request.paths);
        }
    }
}

// The window shows a rating in place and asks for no listing; a later search or filter answered
// from the rows the refresh thread holds must show it all the same, without reading the library.
TEST (LibraryOperations, ARatingSetInPlaceReachesTheRowsTheNextFilterIsAnsweredFrom)
{
    // Counts how often the library itself is read; the three listings below must share a single
    // reading.
    std::atomic<int> reads { 0 };
    Coordinator::Services services;
    services.listCatalog = [&reads] (const SolvaranLibrary::Query& query)
    {
        ++reads;
        return SolvaranLibrary::listWholeCatalog (query);
    };
    OperationBench bench (services);
    auto& coordinator = *bench.coordinator;

    // Posts the filter request and returns the file names of the first result that has a listing.
    // The empty check covers a timeout, which collectUntil has already recorded as a failure.
    const auto favourites = [&]
    {
        auto request = bench.library.request (ViewFilter::favourites);
        request.query.includeKeyEvidence = false;   // as the window asks
        coordinator.postRefreshRequest (request);
        const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasListing; });
        return results.empty() ? juce::StringArray() : fileNamesOf (results.back().tracks);
    };

    // Nothing is rated yet, so the list is empty, but this first request loads the rows that later
    // answers are drawn from.
    EXPECT_EQ (favourites(), juce::StringArray());

    auto rate = requestOf (Type::setRatings);
    rate.references = texts ({ bench.library.pathOf ("b") });
    rate.rating = 5;
    ASSERT_TRUE (bench.run (rate).has_value());

    EXPECT_EQ (favourites(), texts ({ "b.wav" }));

    // Clearing the rating must reach the held rows as well, so b leaves the favourites again.
    rate.rating = 0;
    ASSERT_TRUE (bench.run (rate).has_value());
    EXPECT_EQ (favourites(), juce::StringArray());
    // Had either rating change caused a new reading, the count would be 2 or 3 and the lists above
    // would prove nothing about the held rows.
    EXPECT_EQ (reads.load(), 1);
}

TEST (LibraryOperations, UniformBpmIsReportedOnlyWhenEveryCorrectionAgrees)
{
    // bpm is 0 wherever no common value exists. Even a single NaN counts as not uniform.
    struct Case { std::vector<double> bpms; bool uniform; double bpm; };
    const Case cases[] = {
        { { 124.0, 124.0 }, true, 124.0 },
        { { 124.0, 125.0 }, false, 0.0 },
        { { std::numeric_limits<double>::quiet_NaN() }, false, 0.0 },
    };

    OperationBench bench;

    for (const auto& c : cases)
    {
        auto request = requestOf (Type::setBpmOverrides);
        char digit = '1';
        // Each correction gets a hash of its own, '1', '2' and so on, so two values in a case
        // belong to different audio and do not replace one another.
        for (auto bpm : c.bpms)
            request.bpmCorrections.push_back ({ hashOf (digit++), bpm });

        const auto result = bench.run (request);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->hasUniformBpm, c.uniform);
        EXPECT_EQ (result->uniformBpm, c.bpm);
    }
}

TEST (LibraryOperations, AvailabilityCheckListsMissingFilesAndRemovesNothing)
{
    OperationBench bench;
    const auto result = bench.run (requestOf (Type::checkAvailability));
    ASSERT_TRUE (result.has_value());
    // The check reports c, whose file was never created, and leaves its track in the library;
    // removing it takes an operation of its own.
    EXPECT_EQ (result->paths, texts ({ bench.library.pathOf ("c") }));
    EXPECT_EQ (result->count, 1);
    EXPECT_EQ (bench.value ("select count(*) from tracks"), "3");

    // A stopped check offers nothing for removal.
    std::vector<SolvaranLibrary::Track> tracks { makeLibraryTrack ("/gone/1.wav"), makeLibraryTrack ("/gone/2.wav"),
                                                 makeLibraryTrack ("/gone/3.wav") };
    // Cancels at the third poll. Two files have been looked at by then, as the reports up to 2 of
    // 3 show, and both are missing, yet the stopped check must hand back an empty list and a count
    // of 0.
    CountedCancel cancel { 3 };
    Coordinator::OperationResult stopped;
    Coordinator::collectMissingFiles (tracks, cancel.operation(), stopped);
    EXPECT_TRUE (stopped.canceled);
    EXPECT_TRUE (stopped.paths.isEmpty());
    EXPECT_EQ (stopped.count, 0);
    EXPECT_EQ (cancel.reports, (std::vector<std::pair<int, int>> { { 0, 3 }, { 1, 3 }, { 2, 3 } }));
}

TEST (LibraryOperations, RemovalRunsInBatchesOf64)
{
    TempFolder folder;
    // These two exist on disk; the paths under /gone and /m must not, as the case that removes
    // only missing files depends on it.
    const auto existing1 = folder.file ("e1.wav"), existing2 = folder.file ("e2.wav");
    ASSERT_TRUE (existing1.replaceWithText ("x") && existing2.replaceWithText ("x"));

    juce::StringArray many;
    for (int i = 0; i < 130; ++i)
        many.add ("/gone/" + juce::String (i) + ".wav");

    // batchSizes lists the batches handed to the removal, including one that fails, while count
    // covers those that succeeded. kept counts the paths spared because their file exists.
    struct Case
    {
        const char* name;
        juce::StringArray paths;
        bool onlyMissing;
        int cancelFromPoll;     // 0: never
        int failingBatch;       // 0: none
        std::vector<int> batchSizes;
        std::vector<std::pair<int, int>> reports;
        int count, kept;
        bool canceled;
        juce::String error;
    };

    // The 130 paths split into 64, 64 and 2, with progress reported at 0, 64, 128 and 130. Blank
    // and repeated entries are dropped before the total is set, so four entries report 2. With
    // five paths of which two exist, 3 are removed and 2 kept. When the second batch fails, its 64
    // paths are not counted and the third batch is not tried.
    const Case cases[] = {
        { "130 paths", many, false, 0, 0, { 64, 64, 2 }, { { 0, 130 }, { 64, 130 }, { 128, 130 }, { 130, 130 } }, 130, 0, false, {} },
        { "blank and repeated entries", texts ({ "/m/a.wav", "", "/m/a.wav", "/m/b.wav" }), false, 0, 0, { 2 }, { { 0, 2 }, { 2, 2 } }, 2, 0, false, {} },
        { "only missing files", texts ({ "/m/a.wav", existing1.getFullPathName(), "/m/b.wav", existing2.getFullPathName(), "/m/c.wav" }),
          true, 0, 0, { 3 }, { { 0, 3 }, { 3, 3 } }, 3, 2, false, {} },
        // 130 polls while listing, then one before each batch: the second batch is never started.
        { "cancel after the first batch", many, false, 132, 0, { 64 }, { { 0, 130 }, { 64, 130 } }, 64, 0, true, {} },
        { "a failing second batch", many, false, 0, 2, { 64, 64 }, { { 0, 130 }, { 64, 130 } }, 64, 0, false, "disk full" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> batchSizes;
        CountedCancel cancel { c.cancelFromPoll };
        Coordinator::OperationResult result;
        // Takes the place of the database removal: it notes the size of the batch and claims that
        // every path in it was removed.
        Coordinator::removeInBatches (c.paths, c.onlyMissing, cancel.operation(), [&] (const juce::StringArray& batch) {
            batchSizes.push_back (batch.size());
            SolvaranLibrary::MutationResult removed;
            removed.count = batch.size();
            // The current batch is already in the list, so failingBatch counts from 1 and 0
            // matches no batch.
            if ((int) batchSizes.size() == c.failingBatch)
                removed = { {}, 0, false, "disk full" };
            return removed;
        }, result);

        EXPECT_EQ (batchSizes, c.batchSizes);
        EXPECT_EQ (cancel.reports, c.reports);
        EXPECT_EQ (result.count, c.count);
        // The result names the paths actually removed, so their number must agree with count even
        // after a cancel or a failure.
        EXPECT_EQ (result.paths.size(), c.count);
        EXPECT_EQ (result.keptCount, c.kept);
        EXPECT_EQ (result.canceled, c.canceled);
        EXPECT_EQ (result.error, c.error);
    }
}

TEST (LibraryOperations, RemovedBatchesStayRemovedWhenTheRestIsCanceled)
{
    OperationBench bench;
    std::vector<SolvaranLibrary::Track> tracks;
    juce::StringArray paths;

    for (int i = 0; i < 130; ++i)
    {
        tracks.push_back (makeLibraryTrack ("/gone/" + juce::String (i) + ".wav"));
        paths.add (tracks.back().path);
    }

    // The 130 tracks join the bench's own three, so the table holds 133 rows before each removal.
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (bench.library.database, tracks).succeeded());

    // Through the coordinator: every batch, and the library's other tracks untouched.
    auto request = requestOf (Type::removeTracks);
    request.paths = paths;
    const auto all = bench.run (request);
    ASSERT_TRUE (all.has_value());
    EXPECT_EQ (all->count, 130);
    EXPECT_EQ (bench.value ("select count(*) from tracks"), "3");

    // The same removal stopped after its first batch keeps that batch removed.
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (bench.library.database, tracks).succeeded());
    // Set while the first batch is being removed, so the poll before the second batch is the first
    // one to see it.
    bool stop = false;
    SolvaranLibrary::Operation operation;
    operation.shouldCancel = [&stop] { return stop; };
    Coordinator::OperationResult result;
    Coordinator::removeInBatches (paths, false, operation, [&] (const juce::StringArray& batch) {
        stop = true;
        return SolvaranLibrary::removeTracks (*bench.queue, batch);
    }, result);

    EXPECT_TRUE (result.canceled);
    EXPECT_EQ (result.count, 64);
    // Of the 133 rows 64 are gone, which leaves 69.
    EXPECT_EQ (bench.value ("select count(*) from tracks"), "69");
    // The two sides of the batch border: index 63 is the last path of the first batch, index 64
    // the first path of the second.
    EXPECT_EQ (bench.value ("select count(*) from tracks where path='" + paths[63] + "'"), "0");
    EXPECT_EQ (bench.value ("select count(*) from tracks where path='" + paths[64] + "'"), "1");
}

TEST (LibraryOperations, TransfersReportProgressAndCountsAndWakeOnlyForImports)
{
    OperationBench bench;
    const auto metadata = bench.library.folder.file ("backup.json").getFullPathName();
    const auto collection = bench.library.folder.file ("set.sdjcollection").getFullPathName();

    struct Case { Type type; int count; bool wakes; const char* sql; const char* stored; };
    // Each export has to run before its import, which reads the file the export wrote. The
    // collection export leaves remote_collections empty, so the name found after the import can
    // only come from the file.
    const Case cases[] = {
        { Type::exportMetadata, 3, false, "select count(*) from tracks", "3" },
        { Type::importMetadata, 3, true, "select count(*) from tracks", "3" },
        { Type::exportCollection, 3, false, "select count(*) from remote_collections", "0" },
        { Type::importCollection, 3, true, "select name from remote_collections", "Set" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (operationLabel (c.type));
        auto request = requestOf (c.type);
        // The fields for both kinds of transfer are filled in every case, so one loop body serves
        // all four types.
        request.metadataFile = metadata;
        request.collectionFile = collection;
        request.collectionName = "Set";
        const auto before = bench.changes();
        ASSERT_TRUE (bench.coordinator->startOperation (request));

        // The operation's own progress reaches the status: wait for its last report.
        auto status = bench.coordinator->getOperationStatus();
        // A total of 0 means that nothing has been reported yet. Without that test the loop would
        // end at once, as 0 done is not less than 0. The result is not taken until later, so the
        // status can still be read if the operation has already finished.
        for (int i = 0; i < 10000 && (status.total == 0 || status.done < status.total); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            status = bench.coordinator->getOperationStatus();
        }

        EXPECT_GT (status.total, 0);
        EXPECT_EQ (status.type, c.type);
        const auto result = waitForOperation (*bench.coordinator);
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->error.isEmpty()) << result->error;
        EXPECT_FALSE (result->canceled);
        EXPECT_EQ (result->count, c.count);
        EXPECT_EQ (bench.changes(), before + (c.wakes ? 1 : 0));
        EXPECT_EQ (bench.value (c.sql), c.stored);
    }

    EXPECT_TRUE (juce::File (metadata).existsAsFile() && juce::File (collection).existsAsFile());
}

TEST (LibraryOperations, MixLinkImportFetchesFromTheServiceAndStoresOnlyAWholeFetch)
{
    // The space after the id ends the request target, so a longer id that starts with "sunday"
    // gets the 404 answer.
    LocalHttpServer server ([] (const juce::String& head) {
        if (head.startsWith ("GET /mix?id=sunday "))
            return LocalHttpServer::reply ("200 OK", R"({"title":"Sunday","tracks":[{"id":"t1","file":"one.wav"},{"id":"t2","file":"two.wav"}]})");
        return LocalHttpServer::reply ("404 Not Found", R"({"error":"no such Mix"})");
    });

    // The test's own small client of the local service, standing in for the publication client.
    Coordinator::Services services;
    services.fetchPublished = [] (const juce::String& link, const std::function<bool()>& shouldCancel) {
        Coordinator::PublishedCollection fetched;
        // Starts at 0, so a link that yields no answer at all also ends in the error branch below.
        int status = 0;
        auto stream = juce::URL (link).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                               .withConnectionTimeoutMs (5000)
                                                               .withStatusCode (&status));
        const auto reply = stream != nullptr ? juce::JSON::parse (stream->readEntireStreamAsString()) : juce::var();

        // The cancel is asked after the transfer and before the status, so a canceled fetch
        // reports no error even if the answer was bad.
        if (shouldCancel())
            fetched.canceled = true;
        else if (status != 200)
            fetched.error = "The Mix link could not be opened (HTTP " + juce::String (status) + ")";
        else
        {
            fetched.collection.id = "published-mix-sunday";
            fetched.collection.name = reply["title"].toString();
            fetched.collection.formatVersion = 1;
            fetched.collection.exportedTimeMs = 1700000000000;

            // Relies on the reply having a tracks array, which the server above sends with its 200
            // answer.
            for (const auto& item : *reply["tracks"].getArray())
            {
                SolvaranLibrary::CollectionTrack track;
                track.id = item["id"].toString();
                track.track.fileName = item["file"].toString();
                fetched.tracks.push_back (track);
            }

            // The counts are not derived from the tracks by themselves, so they are set here. No
            // track was given a group, so the ungrouped count equals the total.
            fetched.collection.trackCount = (int) fetched.tracks.size();
            fetched.collection.ungroupedTrackCount = fetched.collection.trackCount;
        }

        return fetched;
    };

    OperationBench bench (services);

    struct Case { const char* path; bool ok; int count; };
    // The failing link comes first, while the library still has no collection; after the good one
    // the query below would no longer give an empty text.
    const Case cases[] = { { "/mix?id=missing", false, 0 }, { "/mix?id=sunday", true, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto request = requestOf (Type::importPublishedCollection);
        request.mixLink = server.address() + c.path;
        const auto before = bench.changes();
        const auto result = bench.run (request);
        ASSERT_TRUE (result.has_value());

        EXPECT_EQ (result->error.isEmpty(), c.ok) << result->error;
        EXPECT_EQ (result->count, c.count);
        // Joins the collection's name with the number of stored tracks, so "Sunday 2" shows in one
        // value that both tables were written.
        EXPECT_EQ (bench.value ("select name||' '||(select count(*) from remote_collection_tracks) from remote_collections"),
                   c.ok ? "Sunday 2" : "");
        EXPECT_EQ (result->collection.name, c.ok ? "Sunday" : "");
        EXPECT_EQ (bench.changes(), before + (c.ok ? 1 : 0));
    }
}

TEST (LibraryOperations, ShutdownStopsARunningRefreshAndOperationAndDropsTheirResults)
{
    SmallLibrary library;
    library.add ({ "a" }, {});
    SteeredAnalysis analysis;
    SolvaranScanQueue queue (queueOptions (library.database, 1, analysis));
    // Declared before the coordinator, as are the flag and the queue, because its threads use them
    // until its destructor has finished.
    Gate listingGate, fetchGate;
    std::atomic<bool> fetchSawStop { false };

    Coordinator::Services services;
    // Holds the refresh thread inside the listing and then reports as cancelled whatever the query
    // says at that moment.
    services.listCatalog = [&] (const SolvaranLibrary::Query& query) {
        listingGate.pass();
        return SolvaranLibrary::QueryResult { {}, 0, query.shouldCancel(), {}, {} };
    };
    fetchGate.release();   // only counts the fetch's arrival
    services.fetchPublished = [&] (const juce::String&, const std::function<bool()>& shouldCancel) {
        fetchGate.pass();
        // Runs until the stop is seen. The ten seconds are a limit that turns a stop that never
        // comes into a failed check instead of a hang.
        const auto start = std::chrono::steady_clock::now();
        while (! shouldCancel() && std::chrono::steady_clock::now() - start < std::chrono::seconds (10))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        fetchSawStop = shouldCancel();
        Coordinator::PublishedCollection fetched;
        fetched.canceled = fetchSawStop;
        return fetched;
    };

    // Lives outside the block so that it can be joined once the coordinator is gone.
    std::thread releaser;
    {
        Coordinator coordinator (&queue, services);
        coordinator.postRefreshRequest (library.request());
        auto link = requestOf (Type::importPublishedCollection);
        link.mixLink = "https://mixes.invalid/mix?id=1";
        ASSERT_TRUE (coordinator.startOperation (link));
        // Waiting for both arrivals rules out a shutdown that finds a thread not yet at work.
        EXPECT_TRUE (listingGate.waitForEntered (1));
        EXPECT_TRUE (fetchGate.waitForEntered (1));

        // Both threads are inside their work when the destructor starts; it must wait for them.
        releaser = std::thread ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            listingGate.release();
        });
    }

    releaser.join();
    EXPECT_TRUE (fetchSawStop.load()) << "the running operation sees the stop at its next poll";
    // The fetch came back canceled during shutdown, so nothing of it may have been stored.
    EXPECT_EQ (queryValue (library.database, "select count(*) from remote_collections"), "0");
}

TEST (LibraryOperations, AnAvailabilityCheckHasTheNextListingLookAtEveryFileAgain)
{
    OperationBench bench;
    auto& coordinator = *bench.coordinator;
    // Repeats the coordinator's count of refreshes. Each call of the lambda below posts one, and
    // nothing else in this test does, so the first call waits for generation 1 and the second for
    // 2.
    std::uint64_t generation = 0;

    const auto unavailable = [&]
    {
        coordinator.postRefreshRequest (bench.library.request (ViewFilter::unavailableFiles));
        const auto results = collectGeneration (coordinator, ++generation);
        return results.empty() ? juce::StringArray() : fileNamesOf (results.front().tracks);
    };

    EXPECT_EQ (unavailable(), texts ({ "c.wav" }));

    // a goes; the user checks the library's files and keeps the tracks.
    ASSERT_TRUE (juce::File (bench.library.pathOf ("a")).deleteFile());
    const auto checked = bench.run (requestOf (Type::checkAvailability));
    ASSERT_TRUE (checked.has_value());
    // The check looks at the disk itself and finds a, which was present at the first listing,
    // missing along with c.
    EXPECT_EQ (checked->paths, texts ({ bench.library.pathOf ("a"), bench.library.pathOf ("c") }));

    // a must now appear without a full reload being asked for: what the earlier listing found out
    // about its file may not be carried over after a check.
    EXPECT_EQ (unavailable(), texts ({ "a.wav", "c.wav" }));
}

TEST (LibraryOperations, ARatingSetInPlaceReordersTheRatingSortOfTheHeldRows)
{
    OperationBench bench;
    auto& coordinator = *bench.coordinator;

    // Sorts by rating from the highest down, using a plain request without a full reload.
    const auto byRating = [&]
    {
        auto request = bench.library.request();
        request.query.includeKeyEvidence = false;   // as the window asks
        request.query.sortKey = SolvaranLibrary::SortKey::rating;
        request.query.descending = true;
        coordinator.postRefreshRequest (request);
        const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasListing; });
        return results.empty() ? juce::StringArray() : fileNamesOf (results.back().tracks);
    };

    // No track is rated, so the three tie and come as a, b, c. This first call also supplies the
    // rows that are reordered later.
    EXPECT_EQ (byRating(), texts ({ "a.wav", "b.wav", "c.wav" }));

    auto rate = requestOf (Type::setRatings);
    rate.references = texts ({ bench.library.pathOf ("c") });
    rate.rating = 5;
    ASSERT_TRUE (bench.run (rate).has_value());

    // c moves to the front with its rating of 5, while a and b still tie and keep their order.
    EXPECT_EQ (byRating(), texts ({ "c.wav", "a.wav", "b.wav" }));
}
