#include <gtest/gtest.h>

#include "mix/documents/SolvaranMixDocumentWorker.h"
#include "model/text/SolvaranModelText.h"
#include "support/TestSupport.h"

TEST (MixHistory, ResetLeavesOneFreshCurrentRevision)
{
    SolvaranMixHistory history;
    history.appendDefaultRevisions (3);
    SolvaranMixHistory::reset (history);

    ASSERT_EQ (history.revisions.size(), 1u);
    EXPECT_EQ (history.currentIndex, 0);
    const auto& revision = history.revisions[0];
    EXPECT_TRUE (isValidIdentifier (revision.id)) << revision.id;
    EXPECT_EQ (revision.id.length(), 36);
    EXPECT_TRUE (revision.action.isEmpty());
    EXPECT_GT (revision.timestampMilliseconds, 0);
    EXPECT_EQ (revision.document.name, "Untitled Mix");
}

TEST (MixHistory, GrowingKeepsEarlierDocumentsAndAddsDefaults)
{
    SolvaranMixHistory history;
    history.appendDefaultRevisions (1);
    history.revisions[0].document.name = "Kept";
    history.revisions[0].document.slots.resize (3);

    history.appendDefaultRevisions (5);
    ASSERT_EQ (history.revisions.size(), 6u);
    EXPECT_EQ (history.revisions[0].document.name, "Kept");
    EXPECT_EQ (history.revisions[0].document.slots.size(), 3u);

    for (size_t i = 1; i < 6; ++i)
    {
        EXPECT_EQ (history.revisions[i].document.name, "Untitled Mix");
        EXPECT_EQ (history.revisions[i].document.targetTrackCount, 10);
        EXPECT_EQ (history.revisions[i].timestampMilliseconds, 0);
    }

    auto& inserted = history.insertDefaultRevision (1);
    inserted.action = "Rename Mix";
    EXPECT_EQ (history.revisions[1].action, "Rename Mix");
    EXPECT_EQ (history.revisions[0].document.name, "Kept");
    EXPECT_EQ (history.insertDefaultRevision (100).document.name, "Untitled Mix");
    EXPECT_EQ (history.revisions.size(), 8u);
}

TEST (MixHistory, PublicationDetailsReachEveryRevisionThatDiffers)
{
    SolvaranMixDocument::Publication published;
    published.id = "Pub_0123456789abcdefXYZ";
    published.url = "https://mix.example/mix?id=Pub_0123456789abcdefXYZ";
    published.serviceUrl = "https://mix-api.example";
    published.contentHash = juce::String::repeatedString ("a", 64);

    SolvaranMixHistory history;
    history.appendDefaultRevisions (3);
    for (auto& revision : history.revisions)
    {
        revision.id = "kept";
        revision.action = "Rename Mix";
        revision.timestampMilliseconds = 5;
    }
    history.revisions[1].document.sharing.publication = published;

    ASSERT_TRUE (SolvaranMixHistory::applyPublication (history, published));
    EXPECT_EQ (history.revisions[1].id, "kept");
    for (size_t i : { 0u, 2u })
    {
        EXPECT_TRUE (history.revisions[i].document.sharing.publication == published);
        EXPECT_EQ (history.revisions[i].id.length(), 32);
        EXPECT_TRUE (history.revisions[i].id.containsOnly ("0123456789abcdef"));
        EXPECT_EQ (history.revisions[i].action, "Rename Mix");
        EXPECT_EQ (history.revisions[i].timestampMilliseconds, 5);
    }

    EXPECT_FALSE (SolvaranMixHistory::applyPublication (history, published));

    // The pending flag alone is a difference.
    published.pending = true;
    EXPECT_TRUE (SolvaranMixHistory::applyPublication (history, published));
    EXPECT_TRUE (history.revisions[1].document.sharing.publication.pending);
}

TEST (MixRepository, StartsEmptyWithOneRevisionAndTouchesNoDisk)
{
    solvaran::test::TempFolder temp;
    const auto folder = temp.file ("store");
    SolvaranMixRepository repository (folder);

    EXPECT_EQ (repository.getStoreFolder(), folder);
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (repository.catalog.empty());
    EXPECT_TRUE (repository.activeMixId.isEmpty());
    ASSERT_EQ (repository.history.revisions.size(), 1u);
    EXPECT_EQ (repository.history.revisions[0].document.name, "Untitled Mix");
    const juce::String id ("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ (repository.documentFileFor (id), folder.getChildFile ("mixes").getChildFile (id + ".sdjmix"));

    // An id from an imported file that is not a well-formed identifier names no file at all.
    for (auto* bad : { "../../escape", "abc", "", "0f8fad5b-d9cb-469f-a165-70867728950e/../x" })
        EXPECT_EQ (repository.documentFileFor (bad), juce::File()) << bad;
}

TEST (MixRepository, EmptyFolderMeansTheDataFolder)
{
    const SolvaranMixRepository repository;
    EXPECT_EQ (repository.getStoreFolder().getFileName(), "ZOV Solvaran DJ");

    const SolvaranMixDocumentWorker worker;
    EXPECT_EQ (worker.repository.getStoreFolder(), repository.getStoreFolder());
    EXPECT_FALSE (worker.stopRequested);
    EXPECT_TRUE (worker.requests.empty());
    EXPECT_FALSE (worker.thread.joinable());
    EXPECT_EQ (worker.repository.history.revisions.size(), 1u);
}

#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"

TEST (MixSettingsPresetCatalog, StartsEmptyWithItsFileFormedButNotRead)
{
    solvaran::test::TempFolder temp;
    const SolvaranMixSettingsPresetCatalog given (temp.file ("presets.json").getFullPathName());
    EXPECT_EQ (given.file, temp.file ("presets.json"));
    EXPECT_TRUE (given.presets.empty());
    EXPECT_TRUE (given.defaultPresetId.isEmpty());
    EXPECT_FALSE (given.catalogFileMissing);
    EXPECT_FALSE (given.loaded);

    const SolvaranMixSettingsPresetCatalog fallback;
    EXPECT_EQ (fallback.file.getFileName(), "mix-settings-presets.json");
    EXPECT_EQ (fallback.file.getParentDirectory().getFileName(), "ZOV Solvaran DJ");
}
