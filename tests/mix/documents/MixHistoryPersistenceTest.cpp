#include <gtest/gtest.h>

#include "mix/documents/SolvaranMixRepository.h"
#include "mix/documents/SolvaranMixSession.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
    SolvaranMixDocument::Settings noSettings() { return {}; }

    int revisionNumber (const SolvaranMixDocument& document)
    {
        return document.name.fromFirstOccurrenceOf ("Save ", false, false).getIntValue();
    }
}

TEST (MixHistoryPersistence, HundredRevisionsUndoAndRedoAcrossARestart)
{
    solvaran::test::TempFolder temp;
    const auto store = temp.file ("store");
    juce::String id;
    std::vector<juce::String> savedIds;

    {
        SolvaranMixRepository repository (store);
        const auto opened = repository.openAtStart (noSettings());
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        id = opened.activeMixId;

        SolvaranMixSession session (0);
        session.adoptHistory (opened.document, opened.history);
        const auto firstRevisionFile = store.getChildFile ("mix-history/" + id + "/" + opened.history.revisions[0].id + ".sdjmix");
        EXPECT_TRUE (firstRevisionFile.existsAsFile());

        for (int i = 1; i <= 100; ++i)
        {
            auto& live = session.document();
            live.name = "Save " + juce::String (i);
            ASSERT_TRUE (session.commit ("Edit " + juce::String (i), live));
        }

        // The 101st revision pushed the starting one out, in memory and, after the save, on disk.
        ASSERT_EQ (session.history().revisions.size(), 100u);
        EXPECT_EQ (session.history().revisions.front().document.name, "Save 1");

        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE (session.undo().has_value());

        auto history = session.history();
        const auto saved = repository.saveMix (id, history, {});
        ASSERT_TRUE (saved.error.isEmpty()) << saved.error;
        EXPECT_TRUE (saved.warning.isEmpty()) << saved.warning;
        EXPECT_FALSE (firstRevisionFile.exists()) << "the trimmed revision's file is pruned";

        for (const auto& revision : repository.history.revisions)
            savedIds.push_back (revision.id);
    }

    // A new process: the same 100 revisions, the same current one, undo and redo over all of them.
    SolvaranMixRepository repository (store);
    const auto opened = repository.openAtStart (noSettings());
    ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
    EXPECT_TRUE (opened.warning.isEmpty()) << opened.warning;
    EXPECT_EQ (opened.activeMixId, id);
    ASSERT_EQ (opened.history.revisions.size(), 100u);
    EXPECT_EQ (opened.history.currentIndex, 69);
    EXPECT_EQ (opened.document.name, "Save 70");

    for (size_t i = 0; i < savedIds.size(); ++i)
        EXPECT_EQ (opened.history.revisions[i].id, savedIds[i]);

    SolvaranMixSession session (0);
    session.adoptHistory (opened.document, opened.history);

    for (int i = 69; i > 0; --i)
        EXPECT_EQ (session.undo(), "Edit " + juce::String (i + 1));
    EXPECT_FALSE (session.undo().has_value());
    EXPECT_EQ (session.document().name, "Save 1");

    for (int i = 2; i <= 100; ++i)
        EXPECT_EQ (session.redo(), "Edit " + juce::String (i));
    EXPECT_FALSE (session.redo().has_value());
    EXPECT_EQ (session.document().name, "Save 100");
}

//==============================================================================
// The crash test runs this test body as a separate process: it saves revision after revision and
// reports each completed save on a line of the progress file, until it is killed.
TEST (MixHistoryPersistence, SavingChildProcess)
{
    const auto* folder = std::getenv ("SOLVARAN_SAVING_CHILD_STORE");

    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the crash test's child process";

    const juce::File store (folder);

    // A killed process cannot remove its own temporary folder: the parent does it.
    if (const auto* root = std::getenv ("SOLVARAN_TEST_ROOT"))
        store.getSiblingFile ("child-roots.txt").appendText (juce::String (root) + "\n");

    SolvaranMixRepository repository (store);
    const auto opened = repository.openAtStart (noSettings());

    if (opened.error.isNotEmpty())
    {
        std::fprintf (stderr, "open failed: %s\n", opened.error.toRawUTF8());
        std::_Exit (3);
    }

    auto* progress = std::fopen (store.getSiblingFile ("progress.txt").getFullPathName().toRawUTF8(), "a");
    auto history = repository.history;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        auto document = history.currentDocument();
        const auto next = revisionNumber (document) + 1;
        document.name = "Save " + juce::String (next);
        history.push ("Edit", document);

        const auto saved = repository.saveMix (opened.activeMixId, history, {});

        if (saved.error.isNotEmpty() || saved.warning.isNotEmpty())
        {
            std::fprintf (stderr, "save failed: %s %s\n", saved.error.toRawUTF8(), saved.warning.toRawUTF8());
            std::_Exit (4);
        }

        std::fprintf (progress, "%d\n", next);
        std::fflush (progress);
    }

    std::_Exit (0);
}

TEST (MixHistoryPersistence, KilledWhileSavingLosesNoCompletedSave)
{
    solvaran::test::TempFolder temp;
    const auto store = temp.file ("store");
    const auto progressFile = temp.file ("progress.txt");
    const solvaran::test::ScopedEnvironmentVariable child ("SOLVARAN_SAVING_CHILD_STORE", store.getFullPathName().toRawUTF8());
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::Random random (20261214);

    auto lastReported = [&progressFile]
    {
        const auto lines = juce::StringArray::fromLines (progressFile.loadFileAsString().trim());
        return lines.isEmpty() || lines[lines.size() - 1].isEmpty() ? 0 : lines[lines.size() - 1].getIntValue();
    };

    for (int run = 0; run < 20; ++run)
    {
        SCOPED_TRACE (run);
        const auto before = lastReported();
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { executable.getFullPathName(),
                                                        "--gtest_filter=MixHistoryPersistence.SavingChildProcess" },
                                    0));

        // Let it complete at least one save, then kill it at a random moment. A loaded machine or an
        // instrumented build may take many seconds to start the child, so the wait is generous.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);

        while (lastReported() == before && process.isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        ASSERT_TRUE (process.isRunning()) << "the child stopped by itself";
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (40000)));
        ASSERT_TRUE (process.kill());
        process.waitForProcessToFinish (5000);

        for (const auto& root : juce::StringArray::fromLines (temp.file ("child-roots.txt").loadFileAsString()))
            if (root.startsWith ("/tmp/solvaran-test-"))
                juce::File (root).deleteRecursively();

        const auto reported = lastReported();
        ASSERT_GT (reported, before);

        // Every restart opens the Mix silently with its history intact up to the last completed
        // save (the save in flight may or may not have landed).
        SolvaranMixRepository repository (store);
        const auto opened = repository.openAtStart (noSettings());
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        EXPECT_TRUE (opened.warning.isEmpty()) << opened.warning;
        ASSERT_EQ (opened.entries.size(), 1u);

        const auto current = revisionNumber (opened.document);
        EXPECT_TRUE (current == reported || current == reported + 1) << current << " after " << reported;

        const auto& revisions = opened.history.revisions;
        EXPECT_EQ ((int) revisions.size(), std::min (100, current + 1));
        EXPECT_EQ (opened.history.currentIndex, (int) revisions.size() - 1);

        for (size_t i = 0; i < revisions.size(); ++i)
            EXPECT_EQ (revisionNumber (revisions[i].document), current - (int) (revisions.size() - 1 - i));

        // No stray revision file outlives the next save; here only the listed ones may be missing.
        const auto files = repository.historyFolderFor (opened.activeMixId).findChildFiles (juce::File::findFiles, false, "*.sdjmix");
        EXPECT_LE ((size_t) files.size(), revisions.size() + 2);
    }
}
