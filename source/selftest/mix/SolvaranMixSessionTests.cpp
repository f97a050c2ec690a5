/*
 * Exercises a mix session through commits, undo, saving to a host state tree and recall into
 * another session, then runs two recalls at once from separate threads. Restoring may happen on
 * any thread, but its result is applied and announced on the message thread, so the tests wait for
 * the listener's event and read the restored document there. The saved tree carries a child
 * holding the document as text, which is the form both tests write and read back.
 */
#include "selftest/SolvaranTest.h"

#include <thread>

namespace
{
    constexpr int notificationTimeoutMs = 5000;
    constexpr int concurrentRestoreTimeoutMs = 1000;
    constexpr const char* stateType = "solvaranDjState";

    /** What the Mix editor would see: the session's document read on the message thread, after any
        pending restore was applied. */
    SolvaranMixDocument documentSeenByEditor (SolvaranMixSession& session)
    {
        SolvaranMixDocument copy;
        // Capturing the local by reference works because the call does not return until the lambda
        // has run.
        SolvaranTest::runOnMessageThreadAndWait ([&] { copy = session.document(); });
        return copy;
    }

    size_t revisionsSeenByEditor (SolvaranMixSession& session, bool& atLatest)
    {
        size_t count = 0;
        SolvaranTest::runOnMessageThreadAndWait ([&]
        {
            const auto& history = session.history();
            count = history.revisions.size();
            // An empty history would also pass this test, as both sides could be -1, so callers
            // check the returned count as well.
            atLatest = history.currentIndex == (int) count - 1;
        });
        return count;
    }

    bool canRedo (SolvaranMixSession& session)
    {
        const auto& history = session.history();
        // With two revisions, index 0 can redo since 0 + 1 < 2, while index 1 cannot. The cast
        // keeps the comparison signed.
        return history.currentIndex >= 0 && history.currentIndex + 1 < (int) history.revisions.size();
    }

    // Builds by hand the same tree shape that writeProjectState produces, so a restore can be
    // tested without a session that saved it. The null arguments mean that no undo manager records
    // the changes.
    juce::ValueTree projectStateFor (const SolvaranMixDocument& document)
    {
        juce::ValueTree state (stateType);
        juce::ValueTree child (SolvaranMixSession::stateChildType);
        child.setProperty (SolvaranMixSession::stateDocumentProperty, SolvaranTest::mixDocumentText (document), nullptr);
        state.appendChild (child, nullptr);
        return state;
    }
}

void SolvaranTest::SessionListener::mixSessionChanged()
{
    // Asks for an existing manager only, because creating one here would tie it to whichever
    // thread happened to call.
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating())
        onMessageThread = manager->isThisTheMessageThread();

    ++count;
    // Signalled last, so a test woken by the event finds the count and the thread flag already
    // updated.
    changed.signal();
}

void SolvaranTest::runProcessorOwnedSessionStateTest()
{
    const juce::String serviceUrl = "https://publication-service.example.test";

    // 1-5. A plug-in session records revisions and undoes them without an editor.
    SolvaranMixSession session (SolvaranMixSession::hostProjectMode);
    // A reference to the session's own document: the edits below change it in place, but become a
    // revision only at commit.
    auto& live = session.document();
    live.name = "Project Mix & Recall";
    live.targetTrackCount = 4;
    live.settings.targetBpm = 126.0;
    live.sharing.publication.id = "publication-association-01";
    live.sharing.publication.serviceUrl = serviceUrl;
    live.sharing.publication.url = serviceUrl + "/publication-association-01";
    live.sharing.publication.contentHash = juce::String::repeatedString ("a", 64);
    live.slots.push_back (makeLockedSlot ("missing-from-ready-library.wav"));

    PluginTests::expect (session.getMode() == SolvaranMixSession::hostProjectMode && session.keepsMixInHostProject(),
                         "expected a plug-in Mix session to use host-project persistence without a named-Mix repository");
    PluginTests::expect (session.commit ("Create Project Mix", SolvaranMixDocument (session.document())),
                         "expected the processor-owned session to commit a complete Mix revision");

    // Plain auto drops the reference and takes a copy, so the change to six tracks below leaves
    // this snapshot at four.
    const auto fourTracks = session.document();
    session.document().targetTrackCount = 6;
    PluginTests::expect (session.commit ("Change Project Mix Length", SolvaranMixDocument (session.document())),
                         "expected in-memory history to retain a later editor change");

    const auto undone = session.undo();
    // An empty optional compares unequal to the label, so an undo that did nothing fails here too.
    // The document must be back at four tracks with the six-track revision still ahead of it.
    PluginTests::expect (undone == std::optional<juce::String> ("Change Project Mix Length") && session.document() == fourTracks
                             && canRedo (session),
                         "expected processor-owned undo state to survive independently of an editor object");

    // 6. Host state holds the current Mix only.
    juce::ValueTree state (stateType);
    session.writeProjectState (state);
    const auto xml = state.createXml();
    // A null XML result becomes an empty string and an invalid tree, so the expectation below
    // reports the failure instead of a null pointer being followed.
    const auto xmlText = xml != nullptr ? xml->toString() : juce::String();
    const auto restoredState = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    PluginTests::expect (xml != nullptr && xmlText.contains ("missing-from-ready-library.wav")
                             && ! xmlText.contains ("Create Project Mix") && ! xmlText.contains ("Change Project Mix Length"),
                         "expected host state to contain only the current Mix snapshot, including unresolved track references, without local undo revisions");

    // 7-12. Another session restores it with a fresh history and one notification on the message thread.
    SessionListener listener;
    // Declared after the listener and therefore destroyed before it, so the listener outlives the
    // session even if the test ends early.
    SolvaranMixSession recalled (SolvaranMixSession::hostProjectMode);
    recalled.addListener (&listener);

    auto error = recalled.restoreFromState (restoredState);
    PluginTests::expect (error.isEmpty(), "expected host Mix state to restore: " + error);
    // An empty error only means that the state was accepted; the notification arrives separately,
    // so the count is checked after this wait.
    PluginTests::expect (listener.changed.wait (notificationTimeoutMs), "expected project recall to notify the live session");
    PluginTests::expect (listener.count == 1 && listener.onMessageThread, "expected project recall to notify an open editor from the message thread");

    const auto recalledDocument = documentSeenByEditor (recalled);
    PluginTests::expect (recalledDocument == fourTracks, "expected the complete current Mix revision to round trip through host state");
    PluginTests::expect (recalledDocument.slots.size() == 1 && recalledDocument.slots[0].path == "missing-from-ready-library.wav"
                             && recalledDocument.sharing.publication == fourTracks.sharing.publication,
                         "expected host recall to preserve unavailable track references and Mix-owned sharing state without consulting the library database");

    bool atLatest = false;
    PluginTests::expect (revisionsSeenByEditor (recalled, atLatest) == 1 && atLatest,
                         "expected full project recall to begin fresh history from the restored current revision");

    // 13. Corrupt state is reported and changes nothing.
    auto corrupt = restoredState.createCopy();
    // The child and its property stay present and only the text is broken, which sets this case
    // apart from the missing child tested next.
    corrupt.getChild (0).setProperty (SolvaranMixSession::stateDocumentProperty, "{", nullptr);
    const auto before = documentSeenByEditor (recalled);
    error = recalled.restoreFromState (corrupt);
    // The count is read last, after the trip through the message thread, and must still be 1 from
    // the first recall.
    PluginTests::expect (error.isNotEmpty() && documentSeenByEditor (recalled) == before && listener.count == 1,
                         "expected corrupt host Mix state to report an error without replacing or notifying the live session");

    // 14-15. State saved before the Mix travelled with the project opens a default Mix.
    error = recalled.restoreFromState (juce::ValueTree (stateType));
    PluginTests::expect (listener.changed.wait (notificationTimeoutMs), "expected legacy project recall to notify the live session");
    PluginTests::expect (error.isEmpty() && documentSeenByEditor (recalled) == SolvaranMixDocument()
                             && revisionsSeenByEditor (recalled, atLatest) == 1 && listener.count == 2,
                         "expected host state from before Mix embedding to open as one fresh default revision rather than retaining stale instance data");

    recalled.removeListener (&listener);

    // 16. The application keeps its Mixes in the named-Mix repository.
    SolvaranMixSession standalone (0);
    PluginTests::expect (! standalone.keepsMixInHostProject(), "expected the standalone session to retain named-Mix repository persistence");
}

void SolvaranTest::runMixSessionThreadingTest()
{
    // The two documents differ only in name, so the name alone tells which recall won.
    SolvaranMixDocument first, second;
    first.name = "Concurrent Recall A";
    second.name = "Concurrent Recall B";
    const juce::ValueTree states[] { projectStateFor (first), projectStateFor (second) };

    PluginTests::expect (juce::MessageManager::getInstanceWithoutCreating() != nullptr,
                         "expected a message manager for concurrent project recall");

    SessionListener listener;
    SolvaranMixSession session (SolvaranMixSession::hostProjectMode);
    session.addListener (&listener);

    // Each thread writes its own element, so no lock is needed; the elements are read only after
    // the join.
    juce::String errors[2];
    std::atomic<int> finished { 0 };
    juce::WaitableEvent bothFinished;
    bool finishedWhileBlocked = false;

    // Joined before anything that could end the test, and on the way out if starting them failed.
    struct Restorers
    {
        std::thread threads[2];
        void join() { for (auto& t : threads) if (t.joinable()) t.join(); }
        // Destroying a joinable std::thread terminates the program. This object is declared after
        // the session, errors and event that the threads use, so it is destroyed, and joins,
        // before they go.
        ~Restorers() { join(); }
    } restorers;

    // The message thread stays blocked while both restores run: they must not wait for it.
    runOnMessageThreadAndWait ([&]
    {
        // The index is captured by value because the loop changes it while the threads are
        // running.
        for (int i = 0; i < 2; ++i)
            restorers.threads[i] = std::thread ([&, i]
            {
                errors[i] = session.restoreFromState (states[i]);

                // fetch_add returns the value before the addition: the first thread to finish sees
                // 0, the second sees 1 and signals.
                if (finished.fetch_add (1) == 1)
                    bothFinished.signal();
            });

        // The timeout bounds the block. If a restore did need the message thread, this would
        // return false, free that thread and let the join complete, so the test would fail rather
        // than hang.
        finishedWhileBlocked = bothFinished.wait (concurrentRestoreTimeoutMs);
    });

    restorers.join();

    PluginTests::expect (finishedWhileBlocked, "expected concurrent project recall not to wait synchronously for the message thread");
    PluginTests::expect (errors[0].isEmpty() && errors[1].isEmpty(), "expected concurrent project recall to parse both valid states");
    PluginTests::expect (listener.changed.wait (notificationTimeoutMs), "expected concurrent project recall to notify the live session asynchronously");

    // Either recall may be applied last, so both names are accepted.
    const auto liveName = documentSeenByEditor (session).name;

    juce::ValueTree state (stateType);
    session.writeProjectState (state);
    // Parses the saved text back into a document to compare it with the live one: if the second
    // recall won, both must carry its name, never one of each.
    const auto saved = SolvaranMixDocument::load (state.getChildWithName (SolvaranMixSession::stateChildType)
                                                      .getProperty (SolvaranMixSession::stateDocumentProperty).toString(),
                                                  "Mix project state");
    PluginTests::expect ((liveName == first.name || liveName == second.name) && saved.error.isEmpty() && saved.document.name == liveName,
                         "expected concurrent project recall to leave matching live and serialized state");

    session.removeListener (&listener);
}
