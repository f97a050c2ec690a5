/*
 * Tests the worker that runs mix requests one after another on its own thread. Posting returns a
 * sequence number, and answers are picked up later by polling takeResponses. HeldWorker blocks the
 * thread inside an import, so a test can post several requests and inspect the queue under
 * worker.mutex before letting them run. Sequence 0 has two uses: it is what a refused post
 * returns, and it marks the answer to start.
 */
#include <gtest/gtest.h>

#include "mix/documents/SolvaranMixDocumentWorker.h"
#include "mix/documents/MixDocumentFixtures.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <thread>

namespace
{
    using Type = SolvaranMixDocumentWorker::RequestType;

    /** Collects responses until the predicate holds (or ten seconds pass). */
    template <typename Predicate>
    std::vector<SolvaranMixDocumentWorker::Response> collectUntil (SolvaranMixDocumentWorker& worker, Predicate done)
    {
        // Answers are handed out once, so they are gathered here across polls. On a timeout the
        // incomplete list is returned, which is why callers check its size before indexing.
        std::vector<SolvaranMixDocumentWorker::Response> all;

        for (int i = 0; i < 1000 && ! done (all); ++i)
        {
            for (auto& response : worker.takeResponses())
                all.push_back (std::move (response));

            // Checked again so that no sleep follows the answer that completes the set.
            if (! done (all))
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return all;
    }

    /**
        A started worker whose thread can be held inside a request: an import from a named pipe
        blocks in the read until the test writes the document, so requests posted meanwhile stay
        queued exactly as posted.
    */
    struct HeldWorker
    {
        solvaran::test::TempFolder temp;
        SolvaranMixDocumentWorker worker { temp.file ("store") };
        SolvaranMixRepository::OpenedMix started;
        juce::File pipe { temp.file ("held.sdjmix") };

        HeldWorker()
        {
            // Opening the store is answered like a request, with sequence 0 and type none. It is
            // taken here, so tests see just the answers to their own posts.
            worker.start ({});
            const auto responses = collectUntil (worker, [] (const auto& r) { return ! r.empty(); });
            EXPECT_EQ (responses.size(), 1u);

            if (! responses.empty())
            {
                EXPECT_EQ (responses[0].sequence, 0);
                EXPECT_EQ (responses[0].type, Type::none);
                EXPECT_TRUE (responses[0].opened.has_value());
                if (responses[0].opened.has_value())
                {
                    started.activeMixId = responses[0].opened->activeMixId;
                    started.history = responses[0].opened->history;
                }
            }
        }

        /** Posts the blocking import and waits until the thread has taken it. */
        juce::int64 hold()
        {
            EXPECT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
            const auto sequence = worker.postImportFile (started.activeMixId, started.history, pipe);

            // An empty queue means that the thread has taken the import. Without this wait, a
            // following post could still find the import in the queue.
            for (int i = 0; i < 1000 && ! queuedSequences().empty(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            return sequence;
        }

        // Runs before the members are destroyed, so a test that ends early does not leave the
        // thread blocked on the pipe when the worker goes away.
        ~HeldWorker() { release(); }

        /** Writes the document into the pipe the thread waits on; does nothing when no reader is
            waiting (the open does not block). */
        void release()
        {
            // Covers both a second call, as when the destructor follows an explicit release, and a
            // test that never called hold and so has no pipe.
            if (released || ! pipe.exists())
                return;

            released = true;
            SolvaranMixDocument document;
            document.name = "Held";
            const auto text = formatDocument (document);

            // The reader may not have opened the pipe yet: retry the non-blocking open briefly.
            for (int i = 0; i < 1000; ++i)
            {
                // On a named pipe this open fails while no reader has it open, whereas a blocking
                // open would hang the test if the reader never came.
                const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

                if (fd >= 0)
                {
                    ::fcntl (fd, F_SETFL, 0);
                    // The non-blocking flag was cleared just above, so a full pipe makes the write
                    // wait instead of cutting the text short. Closing afterwards gives the reader
                    // its end of file.
                    EXPECT_EQ (::write (fd, text.data(), text.size()), (ssize_t) text.size());
                    ::close (fd);
                    return;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        bool released = false;

        static std::string formatDocument (const SolvaranMixDocument& document)
        {
            return juce::JSON::toString (SolvaranMixDocument::toJson (document), true).toStdString();
        }

        std::vector<juce::int64> queuedSequences()
        {
            // The thread takes requests from the same queue, so reading it needs the lock. Callers
            // must not already hold this mutex, because it is not recursive.
            const std::lock_guard<std::mutex> lock (worker.mutex);
            std::vector<juce::int64> sequences;
            for (const auto& request : worker.requests)
                sequences.push_back (request.sequence);
            return sequences;
        }

        SolvaranMixHistory editedHistory (const juce::String& name)
        {
            // Works on a copy, so every call branches from the starting history: "Second" does not
            // contain the revision "First".
            auto history = started.history;
            auto document = history.currentDocument();
            document.name = name;
            history.push ("Rename Mix", document);
            return history;
        }
    };
}

TEST (MixDocumentWorker, PostsAreRefusedBeforeStartAndAfterStop)
{
    solvaran::test::TempFolder temp;
    SolvaranMixDocumentWorker worker (temp.file ("store"));
    // Refused with 0, and the store folder is not created either.
    EXPECT_EQ (worker.postSave ("0123456789abcdef0123456789abcdef", {}), 0);
    EXPECT_FALSE (temp.file ("store").exists()) << "an unstarted worker touches no file";

    worker.start ({});
    worker.start ({}); // a second start does nothing
    EXPECT_EQ (worker.postExport ({}, temp.file ("a.sdjmix")), 1);
    EXPECT_EQ (worker.postExport ({}, temp.file ("b.sdjmix")), 2);

    // One answer to start plus two exports. A second start that did something would show up as an
    // extra answer.
    const auto responses = collectUntil (worker, [] (const auto& r) { return r.size() == 3; });
    ASSERT_EQ (responses.size(), 3u);
    EXPECT_EQ (responses[0].sequence, 0) << "the start response comes first";
    EXPECT_TRUE (responses[0].error.isEmpty()) << responses[0].error;
    EXPECT_EQ (responses[2].sequence, 2);
    EXPECT_EQ (responses[2].file, temp.file ("b.sdjmix"));
    EXPECT_TRUE (temp.file ("b.sdjmix").existsAsFile());
    EXPECT_TRUE (worker.takeResponses().empty()) << "taken once";

    worker.stop();
    EXPECT_EQ (worker.postExport ({}, temp.file ("c.sdjmix")), 0);
    // Stopping twice is allowed.
    worker.stop();
}

TEST (MixDocumentWorker, AWaitingSaveOfTheSameMixIsReplacedOnlyAtTheBack)
{
    HeldWorker held;
    const auto mixA = held.started.activeMixId;
    const juce::String mixB ("0123456789abcdef0123456789abcdef");
    EXPECT_EQ (held.hold(), 1);

    EXPECT_EQ (held.worker.postSave (mixA, held.editedHistory ("First")), 2);
    EXPECT_EQ (held.worker.postSave (mixA, held.editedHistory ("Second")), 3);
    // Request 2 was at the back and saved the same mix, so request 3 replaced it instead of
    // queueing behind it.
    EXPECT_EQ (held.queuedSequences(), (std::vector<juce::int64> { 3 })) << "the waiting save took the new one's place";

    EXPECT_EQ (held.worker.postSave (mixB, {}), 4);
    EXPECT_EQ (held.worker.postSave (mixA, held.editedHistory ("Third")), 5);
    EXPECT_EQ (held.worker.postSwitch (mixA, mixA, held.editedHistory ("Third")), 6);
    EXPECT_EQ (held.worker.postSave (mixA, held.editedHistory ("Fourth")), 7);
    // Only the request at the back can be replaced. Save 5 finds mix B's save 4 there and save 7
    // finds switch 6, so both are appended. Replacing save 3 from further forward would change the
    // order in which the work is done.
    EXPECT_EQ (held.queuedSequences(), (std::vector<juce::int64> { 3, 4, 5, 6, 7 }));

    {
        const std::lock_guard<std::mutex> lock (held.worker.mutex);
        // The surviving request has to carry the newer history as well as the newer number.
        EXPECT_EQ (held.worker.requests.front().history.currentDocument().name, "Second");
    }

    held.release();
    // Requests are answered in order, so sequence 7 at the back means that all the others have
    // been handled.
    const auto responses = collectUntil (held.worker, [] (const auto& r) { return ! r.empty() && r.back().sequence == 7; });

    std::vector<juce::int64> answered;
    for (const auto& response : responses)
        answered.push_back (response.sequence);

    EXPECT_EQ (answered, (std::vector<juce::int64> { 1, 3, 4, 5, 6, 7 })) << "the replaced save is never answered";
    ASSERT_EQ (responses.size(), 6u);
    EXPECT_EQ (responses[0].type, Type::import);
    ASSERT_TRUE (responses[0].opened.has_value());
    EXPECT_EQ (responses[0].opened->document.name, "Held");
    // Index 2 is sequence 4, as number 2 is missing: the save of mix B, which this store does not
    // hold. Its failure does not stop the requests behind it.
    EXPECT_EQ (responses[2].error, "The selected mix no longer exists");
    EXPECT_TRUE (responses[1].error.isEmpty()) << responses[1].error;
}

TEST (MixDocumentWorker, APostedPublicationRidesOnLaterRequestsUntilTheMixIsDeleted)
{
    HeldWorker held;
    const auto mix = held.started.activeMixId;
    held.hold();

    const auto publication = solvaran::test::samplePublication();
    // The queue will hold publication 0, rename 1, export 2, delete 3 and save 4, which are the
    // indexes used below.
    held.worker.postPublicationUpdate (mix, publication);
    held.worker.postRename (mix, held.editedHistory ("Renamed"));
    held.worker.postExport ({}, held.temp.file ("x.sdjmix"));
    held.worker.postDelete (mix, {});
    held.worker.postSave (mix, held.editedHistory ("After delete"));

    {
        const std::lock_guard<std::mutex> lock (held.worker.mutex);
        ASSERT_EQ (held.worker.requests.size(), 5u);

        // The posted history was copied from the start and did not have this publication, so the
        // worker added it while queueing. It has to be in every revision, not just the current
        // one, or an undo would bring back a state without it.
        for (const auto& revision : held.worker.requests[1].history.revisions)
            EXPECT_EQ (revision.document.sharing.publication, publication);

        // The delete made the worker forget the publication, so a later save under the same id
        // gets none.
        for (const auto& revision : held.worker.requests[4].history.revisions)
            EXPECT_EQ (revision.document.sharing.publication, SolvaranMixDocument::Publication());

        EXPECT_TRUE (held.worker.knownPublications.empty());
    }

    held.release();
}

TEST (MixDocumentWorker, StoppingRunsEveryQueuedRequestBeforeTheThreadEnds)
{
    HeldWorker held;
    const auto mix = held.started.activeMixId;
    held.hold();

    const auto exported = held.temp.file ("drained.sdjmix");
    held.worker.postSave (mix, held.editedHistory ("Drained"));
    held.worker.postExport ({}, exported);

    // stop waits for the queue to drain and the pipe still holds the thread, so calling it here
    // directly would block before release could run.
    std::thread stopper ([&] { held.worker.stop(); });

    for (int i = 0; i < 1000; ++i)
    {
        {
            const std::lock_guard<std::mutex> lock (held.worker.mutex);
            // Waiting for this flag makes sure that the post below comes after the stop request
            // and not before it.
            if (held.worker.stopRequested)
                break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // Refused as soon as a stop is requested, even though earlier requests are still waiting to
    // run.
    EXPECT_EQ (held.worker.postSave (mix, held.editedHistory ("Too late")), 0);
    // Has to come before the join: stop cannot return until the held import ends.
    held.release();
    stopper.join();

    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_TRUE (held.worker.takeResponses().empty()) << "answers after stop are dropped";

    // Opens the store afresh from disk, since the worker's answers are no longer available to show
    // that the save was written.
    SolvaranMixRepository reader (held.temp.file ("store"));
    const auto opened = reader.openAtStart ({});
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    bool saved = false;
    for (const auto& entry : opened.entries)
        saved = saved || entry.name == "Drained";
    EXPECT_TRUE (saved) << "the queued save was written before stop returned";
}

// A page without an active Mix (none of the saved ones could be opened) has nothing to keep
// before a change: New, Import and Switch go ahead instead of failing on the missing Mix.
TEST (MixDocumentWorker, ChangesWithoutAnActiveMixSaveNothingFirst)
{
    // hold is not called here, so requests run as soon as they are posted.
    HeldWorker held;
    const auto firstId = held.started.activeMixId;
    ASSERT_TRUE (firstId.isNotEmpty());
    SolvaranMixHistory none;
    SolvaranMixHistory::reset (none);

    SolvaranMixDocument document;
    document.name = "Fresh";
    const auto stored = held.temp.file ("exported.sdjmix");
    ASSERT_TRUE (SolvaranMixDocument::saveFile (stored, document).isEmpty());

    // A braced list is evaluated from left to right, so the posts are made in this order: create,
    // import, switch.
    const juce::int64 sequences[] = {
        held.worker.postCreate ({}, none, document),
        held.worker.postImportFile ({}, none, stored),
        held.worker.postSwitch ({}, firstId, none),
    };

    const auto responses = collectUntil (held.worker, [] (const auto& r) { return r.size() >= 3; });
    ASSERT_EQ (responses.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ((int) i);
        EXPECT_EQ (responses[i].sequence, sequences[i]);
        EXPECT_EQ (responses[i].error, "");
        ASSERT_TRUE (responses[i].opened.has_value());
        EXPECT_TRUE (responses[i].opened->activeMixId.isNotEmpty());
    }

    EXPECT_EQ (responses[2].opened->activeMixId, firstId);
    // The mix from the start, the created one and the imported one. Switching back adds none.
    EXPECT_EQ (responses[2].opened->entries.size(), 3u);
}
