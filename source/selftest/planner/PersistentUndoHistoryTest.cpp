/*
 * Tests undo history that outlives the program. A history is a list of revisions with a cursor;
 * saving writes a manifest and one snapshot per revision to a folder, while the current Mix is
 * also kept in a separate document file. Each new repository on the same folder stands for a
 * relaunch, and the test damages the document file in between to show that the history decides
 * what is current. Later steps rely on the cursor position that the previous save left behind.
 */
#include "selftest/planner/PlannerTestSupport.h"
#include "mix/documents/SolvaranMixHistory.h"
#include "mix/documents/SolvaranMixRepository.h"

namespace
{
    using Settings = SolvaranMixDocument::Settings;

    // The label of an undo is the action that produced the current revision. Index 0 is the
    // baseline, which has nothing before it, so the label is empty there.
    juce::String undoLabel (const SolvaranMixHistory& history)
    {
        return history.currentIndex > 0 ? history.revisions[(size_t) history.currentIndex].action : juce::String();
    }

    // The redo label belongs to the revision after the cursor, since redo repeats the action that
    // created it. The helper also returns false at the baseline, so it only suits checks made
    // after at least one edit.
    bool hasRedoLabelled (const SolvaranMixHistory& history, const juce::String& label)
    {
        const auto next = (size_t) history.currentIndex + 1;
        return history.currentIndex > 0 && next < history.revisions.size() && history.revisions[next].action == label;
    }

    // The repository lives only for this call, so the returned state is what a fresh start reads
    // from disk.
    SolvaranMixRepository::OpenedMix reopen (const juce::File& folder)
    {
        SolvaranMixRepository repository (folder);
        return repository.openAtStart (Settings {});
    }
}

void SolvaranTest::runPersistentUndoHistoryTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-solvaran-mix-history");
    // Removes remains of an interrupted run; an old history would break the check for a single
    // baseline revision.
    folder.deleteRecursively();
    PluginTests::expect (folder.createDirectory().wasOk(), "expected a temporary Mix history repository folder");

    SolvaranMixRepository r1 (folder);
    const auto opened = r1.openAtStart (Settings {});
    PluginTests::expect (opened.error.isEmpty(), "expected the Mix history repository to load: " + opened.error);
    PluginTests::expect (opened.history.revisions.size() == 1 && opened.history.currentIndex == 0, "expected a new Mix to begin with one baseline revision");

    const auto id = opened.activeMixId;
    const auto documentFile = r1.documentFileFor (id);
    const auto historyFolder = r1.historyFolderFor (id);

    // A separate copy: pushes and undo steps stay in memory until the history is saved.
    auto h = opened.history;
    auto d = h.currentDocument();
    d.targetTrackCount = 12;
    // The provenance names the second slot as its destination and the approved incoming path names
    // the first, so the fixture describes one consistent transition between the two rows.
    TransitionProvenance provenance;
    provenance.summary = "Manual placement | Mix BPM 128";
    provenance.transitionProfileName = "General Purpose";
    provenance.destinationPath = "history-destination.wav";
    provenance.keyModel = KeyModel::benchmarkGuidedModal;
    provenance.keyProfile = d.settings.keyProfile;
    provenance.origin = TransitionOrigin::manualEdit;
    provenance.keyMatchingScope = KeyMatchingScope::splitTrack;
    provenance.bpmStrategy = BpmStrategy::roundedMatch;
    provenance.targetBpm = 128.0;
    SolvaranMixPlanner::Slot first, second;
    first.path = "history-source.wav";
    second.path = "history-destination.wav";
    second.approvedIncomingPath = "history-source.wav";
    second.transitionProvenance = provenance;
    d.slots = { first, second };
    // Gives three distinct states: the baseline at index 0, d at index 1 and d2 at index 2.
    auto d2 = d;
    d2.settings.targetLufs = -12.0;

    PluginTests::expect (h.push ("Change Mix Length", d), "expected a changed Mix snapshot to create a revision");
    // Whether a revision is added depends on the document and not on the label. A new label with
    // the same content is refused, which keeps the count at 3 below.
    PluginTests::expect (! h.push ("Duplicate Change", d), "expected an unchanged Mix snapshot not to create a revision");
    PluginTests::expect (h.push ("Change Target Loudness", d2), "expected a second Mix edit to create a revision");
    PluginTests::expect (h.revisions.size() == 3 && undoLabel (h) == "Change Target Loudness", "expected history to retain ordered action labels");

    // Takes the history by value, so saving works on a copy and leaves the caller's cursor where
    // it was.
    const auto save = [&id] (SolvaranMixRepository& repository, SolvaranMixHistory history)
    {
        return repository.saveMix (id, history, {}).error;
    };

    auto error = save (r1, h);
    PluginTests::expect (error.isEmpty(), "expected a complete Mix history to save: " + error);
    PluginTests::expect (historyFolder.getChildFile ("history.json").existsAsFile(), "expected Mix history to have a persistent manifest");
    PluginTests::expect (historyFolder.getNumberOfChildFiles (juce::File::findFiles, "*.sdjmix") == 3,
                         "expected every Mix revision to have an immutable snapshot");

    SolvaranMixDocument restored;
    // Moves the cursor from 2 to 1, returns the label of the undone action and fills restored with
    // d. The later revision stays in the list for redo.
    const auto undone = h.stepBack (restored);
    PluginTests::expect (undone.has_value() && *undone == "Change Target Loudness" && restored == d,
                         "expected undo to restore the complete preceding Mix snapshot");
    PluginTests::expect (hasRedoLabelled (h, "Change Target Loudness"), "expected undo to preserve a redo branch and its action label");
    // Only the cursor has changed since the last save. It has to be stored too, or a relaunch
    // would open d2 and lose the undo.
    error = save (r1, h);
    PluginTests::expect (error.isEmpty(), "expected an undone history cursor to save: " + error);

    SolvaranMixRepository r2 (folder);
    const auto second2 = r2.openAtStart (Settings {});
    PluginTests::expect (second2.error.isEmpty(), "expected persistent Mix history to reload: " + second2.error);
    PluginTests::expect (second2.document == d, "expected the undone Mix state to remain current after relaunch");
    PluginTests::expect (second2.document.slots.size() == 2 && second2.document.slots.back().transitionProvenance.has_value()
                             && *second2.document.slots.back().transitionProvenance == provenance,
                         "expected authored transition provenance to remain part of every durable undo-history snapshot");
    PluginTests::expect (hasRedoLabelled (second2.history, "Change Target Loudness"), "expected undo and redo availability to survive relaunch");

    // Redo works on a copy of the reloaded history and moves the cursor from 1 to 2. Saving it
    // makes d2 the current state on disk, which the next step depends on.
    auto redoHistory = second2.history;
    SolvaranMixDocument redone;
    const auto redoLabel = redoHistory.stepForward (redone);
    PluginTests::expect (redoLabel == std::optional<juce::String> ("Change Target Loudness") && redone == d2,
                         "expected redo after relaunch to restore the later complete Mix snapshot");
    PluginTests::expect (save (r2, redoHistory).isEmpty(), "expected the redone history cursor to save");

    // Puts the older d into the document file while the manifest points at d2, as if the program
    // had stopped between the two writes.
    PluginTests::expect (SolvaranMixDocument::saveFile (documentFile, d).isEmpty(), "expected to simulate a stale current Mix projection");
    SolvaranMixRepository r3 (folder);
    const auto third = r3.openAtStart (Settings {});
    // Must be read after openAtStart, because opening is what rewrites the stale file.
    const auto projection = SolvaranMixDocument::loadFile (documentFile);
    PluginTests::expect (third.error.isEmpty() && third.document == d2,
                         "expected the atomic history manifest to remain authoritative after an interrupted projection save");
    PluginTests::expect (projection.error.isEmpty() && projection.document == d2, "expected relaunch to repair a stale current Mix projection from history");

    auto h3 = third.history;
    SolvaranMixDocument recovered;
    PluginTests::expect (h3.stepBack (recovered).has_value(), "expected the recovered history to remain undoable");
    // The last revision is the d2 state that the next push discards, so its id has to be noted
    // first to find its snapshot file later.
    const auto discardedId = h3.revisions.back().id;
    auto d3 = recovered;
    d3.settings.targetBpm = 124.0;
    // The cursor is at 1 after the undo, so the push drops index 2 and appends d3 there. The count
    // is therefore 3 again, with the cursor on the last entry.
    PluginTests::expect (h3.push ("Change Target BPM", d3), "expected a new edit after undo to create a branch");
    PluginTests::expect ((size_t) h3.currentIndex + 1 == h3.revisions.size() && h3.revisions.size() == 3,
                         "expected a new edit after undo to discard the old redo branch");
    PluginTests::expect (save (r3, h3).isEmpty(), "expected the replacement history branch to save");
    // Saving also has to clear the folder; otherwise snapshots of discarded branches would pile
    // up.
    PluginTests::expect (! historyFolder.getChildFile (discardedId + ".sdjmix").exists(), "expected persistence to remove the discarded redo revision");

    const auto fourth = reopen (folder);
    PluginTests::expect (fourth.error.isEmpty() && fourth.document == d3 && (size_t) fourth.history.currentIndex + 1 == fourth.history.revisions.size()
                             && undoLabel (fourth.history) == "Change Target BPM",
                         "expected the replacement branch and its cursor to survive relaunch");

    // This time the file is missing and not just outdated. The path obtained from the first
    // repository still applies because the Mix id has not changed.
    PluginTests::expect (documentFile.deleteFile(), "expected to simulate a missing current Mix projection");
    SolvaranMixRepository r5 (folder);
    const auto fifth = r5.openAtStart (Settings {});
    PluginTests::expect (fifth.error.isEmpty() && fifth.document == d3 && documentFile.existsAsFile(),
                         "expected persistent history to recover a missing current Mix projection during relaunch");

    const auto exported = folder.getChildFile ("exported.sdjmix");
    const auto exportError = r5.exportMix (fifth.document, exported).error;
    const auto exportedText = exported.loadFileAsString();
    // The plain format tag is also the beginning of the history tag, so finding it proves little
    // by itself. The check that the history tag is absent is what rules out an exported manifest.
    PluginTests::expect (exportError.isEmpty() && exportedText.contains ("zov-solvaran-dj-mix") && exportedText.contains ("transitionProvenance")
                             && ! exportedText.contains ("currentRevisionId") && ! exportedText.contains ("zov-solvaran-dj-mix-history"),
                         "expected exported Mix documents to retain authored transition provenance while remaining independent of local undo history");

    {
        SolvaranMixHistory h4;
        SolvaranMixHistory::reset (h4);
        h4.revisions[(size_t) h4.currentIndex].document = d;
        auto grouped = d;
        grouped.settings.groupIds.add ("removed-library-group");
        h4.push ("Change Mix Groups", grouped);
        // Noted before amending, because the amended revision must get a new id: a snapshot
        // already written under the old id is not to change.
        const auto notedId = h4.revisions[(size_t) h4.currentIndex].id;
        const auto count = h4.revisions.size();
        grouped.settings.groupIds.removeString ("removed-library-group");
        // Amending replaces the current revision in place. The label and the count stay the same,
        // so a repair made by the program does not become an extra undo step for the user.
        const auto amended = h4.amendCurrent (grouped);
        const auto& current = h4.revisions[(size_t) h4.currentIndex];
        PluginTests::expect (amended && current.id != notedId && current.action == "Change Mix Groups" && h4.revisions.size() == count,
                             "expected a non-user repair to replace one immutable revision without adding an undo step");
    }
    {
        SolvaranMixHistory h5;
        SolvaranMixHistory::reset (h5);
        // The loop makes 110 pushes on top of the baseline, 111 revisions in all. With a limit of
        // 100, 11 of them must be dropped and the cursor must end on the last index, 99. Each
        // count differs from the one before, so no push is refused as unchanged.
        for (int counter = 2; counter <= 111; ++counter)
        {
            auto next = h5.currentDocument();
            next.targetTrackCount = counter;
            PluginTests::expect (h5.push ("Bounded Edit", next), "expected each bounded-history fixture edit to change the Mix");
        }
        PluginTests::expect (h5.revisions.size() == 100 && h5.currentIndex == 99, "expected Mix history to retain only its configured revision limit");
    }

    // Uses the repository that is still open. The history folder must go with its Mix, so that no
    // snapshots of a deleted Mix remain.
    const auto afterDelete = r5.deleteMix (id, Settings {});
    PluginTests::expect (afterDelete.error.isEmpty() && ! historyFolder.exists(), "expected deleting a Mix to remove its private undo history");
    PluginTests::expect (folder.deleteRecursively(), "expected Mix history test files to be cleaned up");
}
