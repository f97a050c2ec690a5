/*
 * Connects the panel, the search thread and the Mix document. A guide change posts a search and
 * remembers its sequence number; the timer later takes the result, checks its slot against the
 * panel's and fills in what only the window knows about files. Placing a candidate checks
 * everything again against the current document, edits it, and then either commits or puts the
 * earlier copy back.
 */
#include "ui/explorer/SolvaranGemFinderPage.h"

#include "mix/documents/SolvaranMixPlanningRequest.h"
#include "mix/planner/SolvaranTransitionEvaluation.h"

// The panel is handed this object as its host. It is the last member declared, so page, window and
// search exist before it is built and outlive it on destruction.
SolvaranGemFinderPage::SolvaranGemFinderPage (SolvaranMixComponent& pageToUse, SolvaranMixComponent::Host& windowToUse,
                                              juce::AudioParameterFloat* chordLevel)
    : page (pageToUse), window (windowToUse), panel (*this, chordLevel)
{
}

SolvaranGemFinderPage::~SolvaranGemFinderPage()
{
    // Drops queued and finished work early; the worker thread itself is joined when the search
    // member is destroyed.
    search.cancel();
}

juce::String SolvaranGemFinderPage::describeKey (int root, int mode)
{
    return keyTextForModel (page.getLogic().document().settings.keyModel, root, mode, true);
}

void SolvaranGemFinderPage::openGemFinder()
{
    auto& logic = page.getLogic();
    const auto rows = page.table.getSelectedRows();

    // Needs exactly one selected row that is still inside the tracklist, and no generation
    // running.
    if (rows.size() != 1 || rows[0] < 0 || rows[0] >= logic.slotCount() || logic.isGenerating())
        return;

    const auto row = rows[0];
    const auto* track = logic.trackForRow (row);

    if (track == nullptr)
        return;

    // This is the key after any pitch shift at the Mix tempo, so it can differ from the track's
    // own key.
    const auto key = SolvaranGemFinder::outgoingKeyForMix (*track, logic.document().settings, logic.getEffectiveMixBpm());

    if (! SolvaranGemFinder::isUsableSourceKey (key))
    {
        window.showStatusMessage ("The selected track has no usable outgoing key for Rev Azodev");
        return;
    }

    panel.setSourceTrack (row, *track, key);
}

void SolvaranGemFinderPage::findNextGemForLastTrack()
{
    const auto count = page.getLogic().slotCount();

    if (count <= 0)
        return;

    // Must come before openGemFinder, which reads the selection and gives up unless one row is
    // selected. The last argument deselects the other rows.
    page.table.selectRow (count - 1, false, true);
    openGemFinder();
}

void SolvaranGemFinderPage::refreshGemFinderCandidates (const KeyChord& guide)
{
    auto& logic = page.getLogic();
    const auto slot = panel.getSourceSlot();

    // The tracklist can shrink while the panel is open. A slot that is gone ends the pending
    // search and empties the list.
    if (slot < 0 || slot >= logic.slotCount())
    {
        search.cancel();
        awaitedSearch = 0;
        panel.setCandidates ({}, false);
        return;
    }

    const auto mixBpm = logic.getEffectiveMixBpm();
    auto listing = logic.getListing();
    // An empty track list stands in while there is no listing, so the source does not get a null
    // pointer.
    SolvaranMixPlanningSource source { logic.document(),
                                       listing != nullptr ? listing : std::make_shared<const std::vector<SolvaranLibrary::Track>>(),
                                       logic.getSavedGems(), mixBpm.has_value(), mixBpm.value_or (0.0) };
    source.selectionEnd = logic.slotCount();
    // Overwriting the awaited number makes the page wait for this search only; post also replaces
    // a job that has not started.
    awaitedSearch = search.post (makePlannerRequest (source, false), slot, guide, logic.document().settings.keyModel);
}

void SolvaranGemFinderPage::timerTick()
{
    auto result = search.takeResult();

    // Cleared before the checks below, so a result dropped for a hidden panel or another slot does
    // not leave the search looking pending.
    if (result.has_value() && result->sequence == awaitedSearch)
        awaitedSearch = 0;

    if (! result.has_value() || ! panel.isVisible() || result->sourceSlot != panel.getSourceSlot())
        return;

    // The search only knows which tracks are local; whether their files are there now is the
    // window's question, asked here on the message thread.
    for (auto& row : result->list.rows)
    {
        // A row refused by the search keeps the reason it came with.
        if (! row.canAudition)
            continue;

        if (const auto* track = page.getLogic().findTrack (row.reference))
            row.auditionProblem = SolvaranGemFinder::auditionProblem (*track, window.isTrackAvailable (row.reference));

        row.canAudition = row.auditionProblem.isEmpty();
    }

    panel.setCandidates (std::move (result->list.rows), result->list.more);
}

void SolvaranGemFinderPage::auditionTrack (const juce::String& reference)
{
    auto& logic = page.getLogic();
    const auto* track = logic.findTrack (reference);

    if (track == nullptr)
        return;

    // The list was made a while ago: its file may have gone since, and a shared track never had one.
    if (const auto problem = SolvaranGemFinder::auditionProblem (*track, window.isTrackAvailable (track->path)); problem.isNotEmpty())
    {
        window.showStatusMessage (problem);
        return;
    }

    // Heard at the tempo it would take in the Mix, as its tracklist rows play.
    window.playMixTrack (*track, -1, logic.fitPlaybackRate (*track));
}

void SolvaranGemFinderPage::stopChordPreview()
{
    // Stopping the preview also gives up the candidate search: a result still being computed is
    // discarded, and isSearchPending turns false at once.
    search.cancel();
    awaitedSearch = 0;

    if (panel.isVisible())
        panel.resetChordButton();
}

// Runs in a fixed order: refusals first, then the snapshot, the edit, the transition records and
// the commit. Up to the snapshot the tracklist has not been edited, so the early returns have
// nothing to undo.
void SolvaranGemFinderPage::placeGemFinderCandidate (const juce::String& reference, int placement)
{
    auto& logic = page.getLogic();
    // Only 1 replaces the following track; other values insert.
    const auto replace = placement == 1;
    const auto slot = panel.getSourceSlot();

    const auto* candidate = logic.findTrack (reference);

    if (candidate == nullptr)
        return;

    // The panel stays usable while the Mix opens (or when there is none): say why nothing is placed.
    if (const auto refusal = logic.editRefusal(); refusal.isNotEmpty())
    {
        window.showStatusMessage (refusal);
        return;
    }

    if (const auto refusal = SolvaranGemFinder::placementRefusal (logic.document(), slot, replace); refusal.isNotEmpty())
    {
        window.showStatusMessage (refusal);
        return;
    }

    const auto* source = logic.trackForRow (slot);

    if (source == nullptr)
        return;

    // The rules may have changed since the list was made: the pair must still pass them, and the
    // candidate must reach the track that will follow it.
    const auto& strategy = logic.document().settings.strategy;
    // Without a Mix tempo the source's rounded BPM is used, as in outgoingKeyForMix: 127.6 becomes
    // 128. A missing or non-finite BPM becomes 0.
    const auto sourceBpm = source->effectiveBpm() > 0.0 && std::isfinite (source->effectiveBpm()) ? std::round (source->effectiveBpm()) : 0.0;
    const auto mixBpm = logic.getEffectiveMixBpm().value_or (sourceBpm);

    // Kept for the candidate's transition record below, so what is stored is what was checked
    // here.
    const auto evaluation = evaluateGuidedTransition (*source, *candidate, strategy, mixBpm);

    if (! evaluation.compatible)
    {
        window.showStatusMessage ("That track no longer satisfies the current transition rules; refresh Rev Azodev and choose another candidate");
        return;
    }

    // Replacing removes slot + 1, so the neighbour is then slot + 2. With six slots and source 3,
    // inserting checks row 4 and replacing checks row 5; with source 4, replacing has no follower
    // to check.
    if (const auto following = slot + (replace ? 2 : 1); following < logic.slotCount())
    {
        const auto* next = logic.trackForRow (following);
        const auto failure = describeBpmAllowanceFailure (strategy, candidate->effectiveBpm(), next != nullptr ? next->effectiveBpm() : 0.0, mixBpm);

        if (failure.isNotEmpty())
        {
            window.showStatusMessage ("Cannot place that candidate before the following track: " + failure);
            return;
        }
    }

    if (logic.isGenerating())
        logic.stopGeneration();

    // A full copy, not a reference: it tells reevaluateTransitions what the tracklist was and is
    // the state restored if the commit is refused.
    const auto before = logic.document();
    const auto outcome = SolvaranGemFinder::placeCandidate (logic.document(), slot, reference, replace);

    // placeCandidate leaves the document untouched on failure, so no restore is needed here.
    if (outcome.candidateIndex < 0)
    {
        window.showStatusMessage (outcome.message);
        return;
    }

    // Every new neighbour pair gets its record; the candidate's own says the guide chose it.
    auto& edits = page.getEdits();
    edits.reevaluateTransitions (before);
    // Written after the general pass, so the guided origin is the last thing recorded for this
    // pair.
    SolvaranTracklistEdits::refreshIncomingTransition (logic.document(), outcome.candidateIndex, evaluation,
                                                       TransitionOrigin::guidedTarget, 0, mixBpm,
                                                       [&logic] (const juce::String& path) { return logic.findTrack (path); });
    if (! logic.commitTracklistEdit (outcome.revisionName))
    {
        // The reason is read before the document is put back, and the refresh then brings the
        // tracklist and transitions on screen in line with the restored state.
        const auto refusal = logic.editRefusal();
        logic.document() = before;
        logic.refresh ({ SolvaranMixPageLogic::RefreshPart::tracklist, SolvaranMixPageLogic::RefreshPart::transitions });
        window.showStatusMessage (refusal);
        return;
    }

    page.table.selectRow (outcome.candidateIndex, false, true);
    logic.refresh ({ SolvaranMixPageLogic::RefreshPart::selection });
    // Also cancels any search still running for the tracklist as it was before the edit.
    stopChordPreview();
    window.showStatusMessage (outcome.message);
}
