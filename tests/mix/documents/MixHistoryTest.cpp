/*
 * The tests drive an undo history kept as a list of revisions with an index on the current one,
 * then check how a repository, its worker, a preset catalog and an editing session start out. A
 * constructed history holds no revision, so the editing tests call reset first to get the one they
 * build on. From there push, stepBack, stepForward and amendCurrent pass documents between the
 * caller and the list. Adopt and applyPublication work on the list as a whole.
 */
#include <gtest/gtest.h>

#include "mix/documents/SolvaranMixDocumentWorker.h"
#include "model/text/SolvaranModelText.h"
#include "support/TestSupport.h"

// Reset drops the three appended revisions instead of reusing one. The revision it leaves has a
// real id and time, which sets it apart from an appended default, whose time is 0.
TEST (MixHistory, ResetLeavesOneFreshCurrentRevision)
{
    SolvaranMixHistory history;
    history.appendDefaultRevisions (3);
    SolvaranMixHistory::reset (history);

    ASSERT_EQ (history.revisions.size(), 1u);
    EXPECT_EQ (history.currentIndex, 0);
    const auto& revision = history.revisions[0];
    EXPECT_TRUE (isValidIdentifier (revision.id)) << revision.id;
    // The dashed spelling of an id is accepted too, as the repository test below shows, so the
    // length check pins generated ids to the form without dashes.
    EXPECT_EQ (revision.id.length(), 32);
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

    // The argument is how many revisions to add, not the size to reach: 1 held plus 5 added gives
    // 6.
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
    // An index past the end is accepted and still adds a revision. With the insertion at 1 the
    // count goes from 6 to 7 to 8.
    EXPECT_EQ (history.insertDefaultRevision (100).document.name, "Untitled Mix");
    EXPECT_EQ (history.revisions.size(), 8u);
}

TEST (MixRepository, StartsEmptyWithOneRevisionAndTouchesNoDisk)
{
    solvaran::test::TempFolder temp;
    const auto folder = temp.file ("store");
    SolvaranMixRepository repository (folder);

    EXPECT_EQ (repository.getStoreFolder(), folder);
    // Constructing a repository only works out paths. The store folder must not appear until
    // something is written.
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
    // A worker that was only constructed has started no thread and queued nothing, so it can be
    // destroyed without a join.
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
    // Both flags stay false because the file has not been looked for yet. Before a load, false
    // here does not mean that the file exists.
    EXPECT_FALSE (given.catalogFileMissing);
    EXPECT_FALSE (given.loaded);

    const SolvaranMixSettingsPresetCatalog fallback;
    EXPECT_EQ (fallback.file.getFileName(), "mix-settings-presets.json");
    EXPECT_EQ (fallback.file.getParentDirectory().getFileName(), "ZOV Solvaran DJ");
}

#include "mix/documents/SolvaranMixSession.h"

namespace
{
    SolvaranMixDocument named (const juce::String& name)
    {
        SolvaranMixDocument document;
        document.name = name;
        return document;
    }

    // Lists the names from the oldest revision to the newest, so one comparison checks both which
    // revisions are left and their order.
    juce::StringArray namesOf (const SolvaranMixHistory& history)
    {
        juce::StringArray names;
        for (const auto& revision : history.revisions)
            names.add (revision.document.name);
        return names;
    }
}

TEST (MixHistory, PushRecordsEditsAndCutsTheRedoTail)
{
    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);
    const auto firstId = history.revisions[0].id;

    // The starting revision holds a default document, so pushing another default document changes
    // nothing and is turned down.
    EXPECT_FALSE (history.push ("Nothing", SolvaranMixDocument())) << "an equal document is no edit";
    EXPECT_EQ (history.revisions.size(), 1u);

    EXPECT_TRUE (history.push ("  Rename Mix \t", named ("A")));
    EXPECT_TRUE (history.push ("Second", named ("B")));
    EXPECT_TRUE (history.push ("Third", named ("C")));
    EXPECT_EQ (history.revisions[1].action, "Rename Mix");
    EXPECT_EQ (history.revisions[0].id, firstId);

    SolvaranMixDocument live = named ("C");
    // A step back returns the label of the revision it leaves and writes the document before it
    // into live. From index 3 it returns "Third" and gives B, then from index 2 it returns
    // "Second" and gives A.
    EXPECT_EQ (history.stepBack (live), juce::String ("Third"));
    EXPECT_EQ (history.stepBack (live), juce::String ("Second"));
    EXPECT_EQ (live.name, "A");
    EXPECT_EQ (history.currentIndex, 1);

    // With index 1 current, the push removes B and C before adding D, which lands at index 2 with
    // nothing left to redo.
    EXPECT_TRUE (history.push ("Fork", named ("D")));
    EXPECT_EQ (namesOf (history), juce::StringArray ({ "Untitled Mix", "A", "D" }));
    EXPECT_EQ (history.currentIndex, 2);
    EXPECT_FALSE (history.stepForward (live).has_value());
}

TEST (MixHistory, UndoAndRedoReturnTheSameLabelAndDocument)
{
    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);
    SolvaranMixDocument live;
    EXPECT_FALSE (history.stepBack (live).has_value()) << "one revision: nothing to undo";

    auto edited = named ("Edited");
    edited.slots.resize (3);
    edited.slots[1].path = "/music/a.flac";
    history.push ("Add track", edited);
    live = edited;

    // The label belongs to the newer revision of the pair, so undo and redo of the same edit both
    // return "Add track".
    EXPECT_EQ (history.stepBack (live), juce::String ("Add track"));
    EXPECT_EQ (live, SolvaranMixDocument());
    EXPECT_EQ (history.stepForward (live), juce::String ("Add track"));
    EXPECT_EQ (live, edited);
    EXPECT_FALSE (history.stepForward (live).has_value());
}

TEST (MixHistory, AmendingRenewsIdAndTimeButKeepsTheLabel)
{
    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);
    history.push ("Rename Mix", named ("A"));
    auto& current = history.revisions[1];
    // An old time set by hand makes any stamp from the clock larger, so the test need not wait for
    // the clock to move on.
    current.timestampMilliseconds = 5;
    const auto id = current.id;

    // An equal document leaves the revision alone, id included. Only a real change renews the id
    // and the time.
    EXPECT_FALSE (history.amendCurrent (named ("A")));
    EXPECT_EQ (history.revisions[1].id, id);

    EXPECT_TRUE (history.amendCurrent (named ("A2")));
    EXPECT_NE (history.revisions[1].id, id);
    EXPECT_GT (history.revisions[1].timestampMilliseconds, 5);
    EXPECT_EQ (history.revisions[1].action, "Rename Mix");
    EXPECT_EQ (history.revisions.size(), 2u);
}

TEST (MixHistory, TheLimitDropsOldestRevisionsButNeverTheCurrentOne)
{
    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);

    for (int i = 1; i <= 100; ++i)
        history.push ("Edit " + juce::String (i), named ("Mix " + juce::String (i)));

    // The 101st revision pushes the starting one out.
    ASSERT_EQ (history.revisions.size(), 100u);
    EXPECT_EQ (history.revisions.front().document.name, "Mix 1");
    // One revision went from the front, so the index had to move down with it to stay on "Mix
    // 100".
    EXPECT_EQ (history.currentIndex, 99);

    // A list of 150 adopted with the first one current: the current one and the 99 after it stay.
    std::vector<SolvaranMixHistory::Revision> loaded (150);
    for (size_t i = 0; i < loaded.size(); ++i)
        loaded[i].document.name = "Loaded " + juce::String ((int) i);

    history.adopt (loaded, 0);
    ASSERT_EQ (history.revisions.size(), 100u);
    EXPECT_EQ (history.currentIndex, 0);
    EXPECT_EQ (history.revisions.front().document.name, "Loaded 0");
    EXPECT_EQ (history.revisions.back().document.name, "Loaded 99");

    // Current in the middle: the oldest go first, then the redo tail's newest.
    history.adopt (loaded, 120);
    ASSERT_EQ (history.revisions.size(), 100u);
    EXPECT_EQ (history.currentDocument().name, "Loaded 120");
    // Here 50 of the 150 must go, and 120 revisions precede the current one, so all 50 come off
    // the front and the 29 redo revisions stay. With index 0 current nothing can go from the
    // front, and the newest 50 went instead.
    EXPECT_EQ (history.revisions.front().document.name, "Loaded 50");

    // An index outside the list is brought back into range: 7 becomes 0 on the single revision
    // that replaces an empty list, and 9 becomes 2 on three revisions.
    history.adopt ({}, 7);
    EXPECT_EQ (history.revisions.size(), 1u);
    EXPECT_EQ (history.currentIndex, 0);
    history.adopt (std::vector<SolvaranMixHistory::Revision> (3), 9);
    EXPECT_EQ (history.currentIndex, 2);
}

TEST (MixHistory, PublicationReachesEveryRevisionUnderNewIds)
{
    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);
    history.push ("A", named ("A"));
    SolvaranMixDocument::Publication publication;
    publication.id = "pub";
    publication.url = "https://example.invalid/m/1";
    history.revisions[1].document.sharing.publication = publication;
    const auto untouchedId = history.revisions[1].id;
    const auto changedId = history.revisions[0].id;

    // Revision 1 already carries the publication and keeps its id, while revision 0 gains it and
    // gets a new one. As every revision now holds it, stepping back cannot bring up a document
    // without it.
    EXPECT_TRUE (history.applyPublication (publication));
    EXPECT_EQ (history.revisions[1].id, untouchedId);
    EXPECT_NE (history.revisions[0].id, changedId);
    EXPECT_EQ (history.revisions[0].document.sharing.publication, publication);
    EXPECT_FALSE (history.applyPublication (publication));
}

TEST (MixSession, StandaloneSessionEditsWithoutPublishing)
{
    SolvaranMixSession session (0);
    EXPECT_TRUE (session.getPublishedState().isEmpty());

    auto& live = session.document();
    live.name = "Set";
    // The edit is already in the session's document when commit receives it, so the comparison has
    // to be with the last recorded revision. The second commit finds no difference and records
    // nothing.
    EXPECT_TRUE (session.commit ("Rename Mix", live));
    EXPECT_FALSE (session.commit ("Rename Mix", live));
    EXPECT_EQ (session.undo(), juce::String ("Rename Mix"));
    EXPECT_EQ (session.document().name, "Untitled Mix");
    EXPECT_TRUE (session.getPublishedState().isEmpty());
}
