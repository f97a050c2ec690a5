/*
 * Carries out edits on the Mix tracklist: adding, replacing, removing, locking, excluding and
 * swapping tracks, and placing saved gem pairs. Edits that can bring new tracks side by side copy
 * the document first, change the live one, call reevaluateTransitions with the copy, and then
 * commit, so the committed revision already holds the new transition records. Selection, refresh
 * and a status message follow. Exclusion edits commit without that step because they leave the
 * order alone. Two parallel tables of same-key choices are rebuilt as a pair and read when a row
 * is shown or stepped. The last part writes a row's transition as JSON for a saved gem.
 */
#include "ui/mix/SolvaranTracklistEdits.h"
#include <zov_common/utilities/PluginJsonText.h>

#include "mix/documents/SolvaranMixPlanningRequest.h"
#include "mix/planner/SolvaranRevAzodev.h"
#include "mix/planner/SolvaranTrackAdmission.h"
#include "analysis/key/SolvaranTrackKeys.h"
#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <cmath>

namespace
{
    using Document = SolvaranMixDocument;
    using SolvaranLibrary::pathKey;

    // Maps a NaN, infinite, zero or negative tempo to 0.0, so the rest of the code has a single
    // value meaning "no BPM" and can round or compare the result without further checks.
    double usableBpm (const SolvaranLibrary::Track& track)
    {
        const auto bpm = track.effectiveBpm();
        return std::isfinite (bpm) && bpm > 0.0 ? bpm : 0.0;
    }

    /** A Mix BPM as typed: whole numbers without decimals, else one decimal. */
    juce::String bpmText (double bpm)
    {
        // The 0.05 threshold matches one-decimal printing: 128.04 would come out as "128.0", so it
        // is shown as a whole number, while 127.9 keeps its decimal.
        return std::abs (bpm - wholeBpm (bpm)) < 0.05 ? wholeBpmText (bpm) : juce::String (bpm, 1);
    }

    // The result is dropped into a sentence by admissionRefusal, as in "this Mix's Same Mix BPM
    // rule", so the wording must still read well there.
    juce::String bpmRuleName (BpmStrategy strategy)
    {
        switch (strategy)
        {
            case BpmStrategy::none:         return "Ignore BPM";
            case BpmStrategy::roundedMatch: return "Same Mix BPM";
            case BpmStrategy::pitchShift:   return "Same Mix BPM + pitch shifts";
            case BpmStrategy::keylock:      return "Same Mix BPM + keylock";
        }

        // Reached for a value outside the listed strategies; the caller then gets an empty name.
        return {};
    }

    // Compares through pathKey rather than the raw text, so tracklist entries, exclusions and
    // same-key choices share one idea of when two references are the same track.
    bool samePath (const juce::String& a, const juce::String& b)
    {
        return pathKey (a) == pathKey (b);
    }

    /** Whether the document had `first` directly followed by `second` anywhere. */
    bool wereNeighbours (const Document& document, const juce::String& first, const juce::String& second)
    {
        // Starting at 1 keeps i - 1 valid and makes an empty or one-track document answer false.
        // Order matters: A then B does not count as B then A.
        for (size_t i = 1; i < document.slots.size(); ++i)
            if (samePath (document.slots[i - 1].path, first) && samePath (document.slots[i].path, second))
                return true;

        return false;
    }

    // The three fields describe one pair, the previous slot's track and this one, so they are
    // reset together. A leftover value would describe a pairing that no longer exists.
    void clearIncoming (SolvaranMixPlanner::Slot& slot)
    {
        slot.approvedIncomingPath.clear();
        slot.approval = SlotApproval::none;
        slot.transitionProvenance.reset();
    }

    // Used where a slot loses its lock or takes part in a segment exclusion, so a position that
    // generation may refill does not stay marked as intro or closer.
    void clearRoles (SolvaranMixPlanner::Slot& slot)
    {
        slot.intro = false;
        slot.closer = false;
    }

    juce::String fileNameOf (const juce::String& reference)
    {
        // A reference without a slash comes back whole from this call. One that ends in a slash
        // gives an empty name, and the line below then falls back to the full reference.
        const auto name = reference.fromLastOccurrenceOf ("/", false, false);
        return name.isNotEmpty() ? name : reference;
    }

    // The noun forms must bring their own leading space, as in " exclusion scope". Zero takes the
    // plural form.
    juce::String countedText (int count, const char* one, const char* many)
    {
        return juce::String (count) + (count == 1 ? one : many);
    }
}

SolvaranTracklistEdits::SolvaranTracklistEdits (SolvaranMixPageLogic& logicToUse, Platform& platformToUse)
    : logic (logicToUse), platform (platformToUse)
{
}

SolvaranTracklistEdits::TrackLookup SolvaranTracklistEdits::lookup() const
{
    // The lambda holds a reference to the page logic, not to this object, so a stored copy must
    // not outlive the logic.
    return [&l = logic] (const juce::String& reference) { return l.findTrack (reference); };
}

// Returns the selection as ascending, unique row numbers that exist in the document. Callers can
// index the slots directly and treat the front element as the topmost selected row.
std::vector<int> SolvaranTracklistEdits::selectedSlots()
{
    std::vector<int> rows;

    for (auto row : platform.selectedRows())
        if (row >= 0 && row < logic.slotCount())
            rows.push_back (row);

    // The sort has to come first, because std::unique collapses only neighbouring duplicates: 4,
    // 2, 4 becomes 2, 4, 4 and then 2, 4.
    std::sort (rows.begin(), rows.end());
    rows.erase (std::unique (rows.begin(), rows.end()), rows.end());
    return rows;
}

// Gives a row only when the raw selection has exactly one entry and that entry is a document row.
// Unlike selectedSlots it does not filter first, so one valid row plus one out-of-range row counts
// as no single selection.
std::optional<int> SolvaranTracklistEdits::singleSelectedSlot()
{
    const auto rows = platform.selectedRows();

    if (rows.size() != 1 || rows.front() < 0 || rows.front() >= logic.slotCount())
        return std::nullopt;

    return rows.front();
}

// Chooses the tempo that new tracks are tested against. Without an effective Mix BPM the given
// track sets it, so 127.6 yields 128, and a track with no usable BPM yields 0.
double SolvaranTracklistEdits::comparisonBpm (const Track& first)
{
    if (const auto mixBpm = logic.getEffectiveMixBpm())
        return *mixBpm;

    return std::round (usableBpm (first));
}

//==============================================================================
TransitionEvaluation SolvaranTracklistEdits::markManualPlacement (const Track& outgoing, const Track& incoming,
                                                                  const SolvaranMixPlanner::Strategy& strategy, double mixBpm)
{
    // A pair that satisfies the rules keeps its ordinary evaluation, so a manual edit that happens
    // to fit is described like a generated one. Otherwise the pair is evaluated again as a locked
    // transition, because the user's placement stands whatever the rules say.
    auto evaluation = evaluateTransition (outgoing, incoming, strategy, SolvaranMixPlanner::TransitionKind::normal, {}, mixBpm);

    if (evaluation.compatible)
        return evaluation;

    evaluation = evaluateLockedTransition (outgoing, incoming, strategy, mixBpm);
    // Swaps the leading part of the explanation and keeps the details after the first separator:
    // "Rule | detail" becomes "Manual placement | detail". With no separator the text is just
    // "Manual placement".
    const auto tail = evaluation.explanation.indexOf (" | ");
    evaluation.explanation = "Manual placement" + (tail >= 0 ? evaluation.explanation.substring (tail) : juce::String());
    return evaluation;
}

// Records how the track at `row` is entered from the row above. Row 0 has no incoming transition,
// and when either track cannot be found the slot keeps what it had, since a record needs data from
// both.
void SolvaranTracklistEdits::refreshIncomingTransition (Document& document, int row, const TransitionEvaluation& evaluation,
                                                        TransitionOrigin origin, int rank, double mixBpm, const TrackLookup& findTrack)
{
    if (row < 1 || row >= (int) document.slots.size())
        return;

    const auto* source = findTrack (document.slots[(size_t) row - 1].path);
    const auto* destination = findTrack (document.slots[(size_t) row].path);

    if (source == nullptr || destination == nullptr)
        return;

    auto& slot = document.slots[(size_t) row];
    // Storing the source's reference next to the provenance lets later passes notice that the
    // track above has changed, by comparing it with the current neighbour.
    slot.approvedIncomingPath = source->referenceKey();
    slot.transitionProvenance = buildTransitionProvenance (*source, *destination, document.settings,
                                                           shortTransitionProfileLabel (document.settings), origin, mixBpm,
                                                           evaluation, rank);
}

void SolvaranTracklistEdits::refreshIncomingTransitions (Document& document, const SolvaranMixPlanner::Result& result,
                                                         const TrackLookup& findTrack)
{
    using Kind = SolvaranMixPlanner::TransitionKind;

    // transitions[i] describes the step from slot i to slot i + 1. The loop ends at the shorter of
    // the two lists, and writing i + 1 < size avoids the unsigned wrap that size - 1 would give
    // for an empty document.
    for (size_t i = 0; i + 1 < document.slots.size() && i < result.transitions.size(); ++i)
    {
        const auto* source = findTrack (document.slots[i].path);

        if (source == nullptr)
            continue;

        const auto& slot = document.slots[i + 1];

        // Both ends are checked, the source through approvedIncomingPath and the destination
        // through the provenance. A record that still matches its pair is kept, so a manual edit
        // or saved gem is not relabelled as generated.
        if (slot.transitionProvenance.has_value() && slot.approvedIncomingPath.isNotEmpty()
            && samePath (slot.approvedIncomingPath, source->referenceKey())
            && samePath (slot.transitionProvenance->destinationPath, slot.path))
            continue;

        const auto& evaluation = result.transitions[i];

        // The kind of evaluation decides the stored origin. A rank is passed for saved gems alone;
        // the other kinds store 0.
        switch (evaluation.kind)
        {
            case Kind::normal:        refreshIncomingTransition (document, (int) i + 1, evaluation, TransitionOrigin::generated, 0, result.mixBpm, findTrack); break;
            case Kind::guidedHarmony: refreshIncomingTransition (document, (int) i + 1, evaluation, TransitionOrigin::guidedTarget, 0, result.mixBpm, findTrack); break;
            case Kind::savedGem:      refreshIncomingTransition (document, (int) i + 1, evaluation, TransitionOrigin::savedGem, evaluation.gemRank, result.mixBpm, findTrack); break;
            // A locked pair was not chosen by the planner, so the slot's stored data is left as it
            // stands.
            case Kind::lockedPair:    break;
        }
    }
}

// Creates records for pairs that an edit has just brought together. `before` must be a copy taken
// ahead of the edit. Removing B from A B C D makes A-C new, so it is evaluated, while C-D was
// already adjacent and is left alone.
void SolvaranTracklistEdits::reevaluateTransitions (const Document& before)
{
    auto& document = logic.document();
    const auto mixBpm = logic.getEffectiveMixBpm();

    for (size_t i = 1; i < document.slots.size(); ++i)
    {
        const auto* outgoing = logic.findTrack (document.slots[i - 1].path);
        const auto* incoming = logic.findTrack (document.slots[i].path);

        if (outgoing == nullptr || incoming == nullptr)
            continue;

        const auto& slot = document.slots[i];

        if (slot.transitionProvenance.has_value() && slot.approvedIncomingPath.isNotEmpty()
            && samePath (slot.approvedIncomingPath, outgoing->referenceKey())
            && samePath (slot.transitionProvenance->destinationPath, slot.path))
            continue;

        // A pair that was adjacent before the edit is not a manual placement, even if it has no
        // matching record or has moved to other positions, so it must not be stamped as one.
        if (wereNeighbours (before, document.slots[i - 1].path, slot.path))
            continue;

        // With no Mix BPM the fallback is worked out per pair from the outgoing track: one at
        // 124.4 is compared at 124. The same value goes into the stored record.
        const auto bpm = mixBpm.has_value() ? *mixBpm : std::round (usableBpm (*outgoing));
        const auto evaluation = markManualPlacement (*outgoing, *incoming, document.settings.strategy, bpm);
        refreshIncomingTransition (document, (int) i, evaluation, TransitionOrigin::manualEdit, 0, bpm, lookup());
    }
}

//==============================================================================
juce::String SolvaranTracklistEdits::admissionRefusal (const Track& track, double comparison)
{
    // Returns an empty string when the track is admitted, and callers test for that. Otherwise the
    // first line states the reason and the text after the blank line suggests a remedy;
    // addOrReplaceTracks cuts at the first newline for the status message.
    const auto& strategy = logic.document().settings.strategy;
    const auto bpm = usableBpm (track);
    const auto fit = admitTrackBpm (strategy, bpm, comparison);

    // BPM is tested before key because the fit also yields the pitch shift that the key test
    // needs. The tempo clauses adapt: a track without a usable BPM is said to have none, and the
    // comparison tempo is left out when it is 0.
    if (! fit.fitted)
        return track.fileName + " " + (bpm > 0.0 ? "is " + juce::String (bpm, 1) + " BPM" : juce::String ("has no BPM"))
             + ", which does not satisfy this Mix's " + bpmRuleName (strategy.bpmStrategy) + " rule"
             + (comparison > 0.0 ? " at " + bpmText (comparison) + " BPM" : juce::String()) + ".\n\n"
             + "Change the Mix BPM or BPM rule, or choose another track.";

    // The filter is given the shift from the BPM fit, so a track is judged by the key it would
    // have in the Mix, not by its detected key alone.
    if (! SolvaranMixPlanner::matchesKeyFilter (track, strategy, fit.pitchShiftSemitones))
        return track.fileName + " is outside this Mix's Allowed Keys"
             + (fit.pitchShiftSemitones != 0 ? juce::String (" after its BPM pitch adjustment") : juce::String()) + ".\n\n"
             + "Change Allowed Keys, or choose another track.";

    return {};
}

// Works as all or nothing: the whole batch is checked before a slot is touched, so one refused
// track means none are added. Returns true only after the edit has been committed.
bool SolvaranTracklistEdits::addOrReplaceTracks (const std::vector<Track>& tracks, AddMode mode)
{
    if (tracks.empty())
        return false;

    // The Library and the key guide reach here while the page is disabled: an edit nothing could
    // record is refused rather than reported as made.
    if (const auto refusal = logic.editRefusal(); refusal.isNotEmpty())
    {
        platform.showStatusMessage (refusal);
        return false;
    }

    // One tempo serves the whole batch. With no Mix BPM and tracks at 128 and 140, both are tested
    // against 128, so the order of the batch can decide the outcome.
    const auto comparison = comparisonBpm (tracks.front());

    for (const auto& track : tracks)
    {
        const auto refusal = admissionRefusal (track, comparison);

        if (refusal.isNotEmpty())
        {
            platform.showStatusMessage (refusal.upToFirstOccurrenceOf ("\n", false, false));
            platform.showWarning (mode == AddMode::replace ? "Cannot replace track" : "Cannot add track to tracklist", refusal);
            return false;
        }
    }

    logic.stopGeneration();
    // `before` is a full copy while `document` below refers to the live one. Taking the copy after
    // an edit would make the new pairs look like old neighbours to reevaluateTransitions.
    const auto before = logic.document();
    auto& document = logic.document();
    const auto selected = singleSelectedSlot();
    int row = 0;
    juce::String name, message;

    if (mode == AddMode::replace)
    {
        // Replacing needs exactly one incoming track and one target row, the same condition that
        // addToMixActions uses to enable the command.
        if (tracks.size() != 1 || ! selected.has_value())
        {
            platform.showStatusMessage ("Select one Library track and one tracklist track to replace");
            return false;
        }

        row = *selected;
        const auto reference = tracks.front().referenceKey();
        auto& slot = document.slots[(size_t) row];
        slot.path = reference;
        // Locking makes generation keep the user's choice, as the menu tooltip promises.
        slot.locked = true;
        clearIncoming (slot);
        // The chosen track is taken off this position's exclusions and those of the whole Mix;
        // otherwise the document would both contain the track and forbid it.
        removeTrackReference (slot.excludedPaths, reference);
        removeTrackReference (document.excludedPaths, reference);
        name = "Replace Tracklist Track";
        message = "Replaced track " + juce::String (row + 1) + " with a locked track";
    }
    else
    {
        // Insertion goes directly below the single selected row, or at the end when there is none.
        // With row 2 selected and two tracks, they land at 3 and 4 in their given order, and `row`
        // ends as 4, so the last one added becomes the selection.
        auto position = selected.has_value() ? *selected + 1 : (int) document.slots.size();

        for (const auto& track : tracks)
        {
            SolvaranMixPlanner::Slot slot;
            slot.path = track.referenceKey();
            slot.locked = true;
            // The iterator is rebuilt from begin() on each pass because inserting into a vector
            // can invalidate earlier iterators.
            document.slots.insert (document.slots.begin() + position, std::move (slot));
            row = position++;
        }

        const auto count = (int) tracks.size();
        name = count == 1 ? "Add Track to Tracklist" : "Add Tracks to Tracklist";

        if (selected.has_value())
            message = "Inserted " + juce::String (count) + (count == 1 ? " locked track after track " : " locked tracks after track ")
                    + juce::String (*selected + 1);
        else
            message = count == 1 ? juce::String ("Added a locked track to the tracklist")
                                 : "Added " + juce::String (count) + " locked tracks to the tracklist";
    }

    // Slots are normalised before transitions are evaluated, so the pairs are judged in the
    // arrangement that is committed next.
    Document::normaliseSlots (document);
    reevaluateTransitions (before);
    logic.commitTracklistEdit (name);
    platform.selectRowsAlone ({ row });
    logic.refresh ({ Part::selection });
    platform.showStatusMessage (message);
    return true;
}

bool SolvaranTracklistEdits::addLibraryTrack (const juce::String& reference, AddMode mode)
{
    const auto* track = logic.findTrack (reference);

    if (track == nullptr)
    {
        platform.showStatusMessage ("That track is no longer available in the ready Library");
        return false;
    }

    // The track is copied out of the logic's storage, so the edit does not hold a pointer into the
    // Library while it changes the document.
    const auto copy = *track;
    return addOrReplaceTracks ({ copy }, mode);
}

SolvaranTracklistEdits::AddToMixActions SolvaranTracklistEdits::addToMixActions (int count)
{
    // Uses the same selection test as addOrReplaceTracks, so the wording "after the selected
    // track" or "end of the tracklist" agrees with where the tracks will land.
    const auto after = singleSelectedSlot().has_value();
    const auto one = count == 1;
    AddToMixActions actions;
    actions.title = after ? "Add After" : "Add to Tracklist";

    if (after)
        actions.addText = one ? "Insert After Selected Track and Lock" : "Insert Selected Tracks After Selected Track and Lock";
    else
        actions.addText = one ? "Add to End of Tracklist and Lock" : "Add Selected Tracks to End of Tracklist and Lock";

    actions.addTooltip = juce::String (after ? "Insert selected ready tracks after the selected track"
                                             : "Add selected ready tracks to the end of the tracklist")
                       + "\nAdded tracks are locked so generation keeps them. Use the Mix track menu to unlock them and allow replacement.";
    actions.replaceText = "Replace Selected Track and Lock";
    actions.replaceTooltip = after ? "Replace the selected track with the selected Library track\nThe replacement is locked so generation "
                                     "keeps it. Use the Mix track menu to unlock it and allow replacement."
                                   : "Select one track to make replacement available";
    actions.addEnabled = true;
    // Several Library tracks cannot replace one row, so both a count of one and a single selected
    // row are needed.
    actions.replaceEnabled = one && after;
    return actions;
}

//==============================================================================
void SolvaranTracklistEdits::setTrackLocks()
{
    logic.stopGeneration();
    const auto rows = selectedSlots();

    if (rows.empty())
        return;

    auto& slots = logic.document().slots;
    // Mixed selections lock first: if at least one row is unlocked, the whole selection becomes
    // locked. Rows unlock only when they were all locked, so repeating the command on a mixed
    // selection locks it and then unlocks it.
    const auto anyUnlocked = std::any_of (rows.begin(), rows.end(), [&] (int row) { return ! slots[(size_t) row].locked; });

    for (auto row : rows)
    {
        auto& slot = slots[(size_t) row];
        slot.locked = anyUnlocked;

        // Unlocking also gives up the intro and closer roles, while locking leaves existing roles
        // in place.
        if (! anyUnlocked)
            clearRoles (slot);
    }

    // Paths and order are unchanged here, so no transitions need evaluating and a plain revision
    // is enough.
    logic.commitRevision (anyUnlocked ? "Lock Mix Tracks" : "Unlock Mix Tracks");
    logic.refresh ({ Part::targetTrackCount, Part::exclusions, Part::transitions, Part::selection });
}

void SolvaranTracklistEdits::setTrackRole (bool intro, bool set)
{
    const auto selected = singleSelectedSlot();

    if (! selected.has_value())
        return;

    logic.stopGeneration();
    const auto before = logic.document();
    auto& document = logic.document();
    // The call reports the row to use from here on, which need not be the selected one, so
    // selection and message rely on it. A negative result leaves without a commit.
    const auto row = intro ? Document::setIntro (document, *selected, set) : Document::setCloser (document, *selected, set);

    if (row < 0)
        return;

    const juce::String role = intro ? "intro" : "closer";
    // Setting a role can change which tracks are neighbours, so pairs that were not adjacent in
    // `before` get a manual record ahead of the commit.
    reevaluateTransitions (before);
    logic.commitTracklistEdit ((set ? "Set Mix " : "Clear Mix ") + juce::String (intro ? "Intro" : "Closer"));
    platform.selectRowsAlone ({ row });
    logic.refresh ({ Part::selection });
    platform.showStatusMessage (set ? "Set track " + juce::String (row + 1) + " as the Mix " + role
                                    : "Cleared the Mix " + role + " role");
}

// Moves the selection to the row above the first removed one. Removing from row 3 selects row 2,
// and removing from row 0 gives -1, which is clamped to 0.
void SolvaranTracklistEdits::selectAfterRemoval (int firstRemoved)
{
    const auto slots = logic.slotCount();

    // An empty tracklist is handled apart because the upper limit would be -1, which is not a
    // valid range for jlimit.
    if (slots == 0)
        platform.selectRowsAlone ({});
    else
        platform.selectRowsAlone ({ juce::jlimit (0, slots - 1, firstRemoved - 1) });

    logic.refresh ({ Part::selection });
}

void SolvaranTracklistEdits::removeTracks()
{
    logic.stopGeneration();
    const auto rows = selectedSlots();

    if (rows.empty())
        return;

    // The copy must come before removePositions, since closing the gap is what creates the new
    // pair to be evaluated.
    const auto before = logic.document();
    const auto removed = Document::removePositions (logic.document(), rows);

    if (removed == 0)
        return;

    reevaluateTransitions (before);
    platform.stopChordPreview();
    logic.commitTracklistEdit (removed == 1 ? "Remove Mix Track" : "Remove Mix Tracks");
    // The rows are sorted, so the front one is the topmost removed row.
    selectAfterRemoval (rows.front());
    platform.showStatusMessage (removed == 1 ? juce::String ("Removed the track from the Mix without excluding it; generation may add it again")
                                             : "Removed " + juce::String (removed) + " tracks from the Mix without excluding them; generation may add them again");
}

void SolvaranTracklistEdits::excludeTrack()
{
    logic.stopGeneration();
    const auto selected = singleSelectedSlot();

    if (! selected.has_value())
        return;

    const auto before = logic.document();
    // The reference is read from the copy, so it stays available after the live slots holding it
    // have been removed.
    const auto reference = before.slots[(size_t) *selected].path;
    // This is the Mix-wide exclusion: the track can sit at several positions, and the returned
    // number of removals selects the message below. excludeAtPosition is the version for a single
    // row.
    const auto removed = Document::excludeTrack (logic.document(), reference);
    reevaluateTransitions (before);
    platform.stopChordPreview();
    logic.commitTracklistEdit ("Exclude Track from Mix");
    selectAfterRemoval (*selected);
    logic.clearDeadEndNotice();
    afterExclusionChange();
    platform.showStatusMessage (removed <= 1 ? juce::String ("Excluded the track from this Mix")
                                             : "Excluded the track and removed " + juce::String (removed) + " occurrences from this Mix");
}

void SolvaranTracklistEdits::clearTracklist()
{
    logic.stopGeneration();
    Document::clearTracklist (logic.document());
    logic.commitTracklistEdit ("Clear Tracklist");
    logic.refresh ({ Part::selection });
    platform.showStatusMessage ("Cleared the tracklist");
}

//==============================================================================
void SolvaranTracklistEdits::rebuildSameKeyChoices()
{
    // Builds both tables in locals and installs them together at the end, so row and choice
    // numbers mean the same in each. While the Library listing is not ready, each slot gets an
    // empty list.
    auto& document = logic.document();
    std::vector<juce::StringArray> lists (document.slots.size());
    std::vector<std::vector<juce::String>> keys (document.slots.size());

    if (logic.isLibraryListingReady() && ! document.slots.empty())
    {
        const auto mixBpm = logic.getEffectiveMixBpm();
        SolvaranMixPlanningSource source { document, logic.getLibrarySnapshot(), logic.getSavedGems(), mixBpm.has_value(),
                                           mixBpm.value_or (0.0) };
        source.selectionEnd = (int) document.slots.size();
        const auto request = makePlannerRequest (source, false);
        const auto& tracks = request.tracks();
        const auto trackKeys = SolvaranMixPlanner::trackPathKeys (request);

        // Under an Auto Mix BPM the anchor slot sets the tempo, so its alternatives must keep it.
        int anchor = -1;

        // An anchor exists only when the user has set no target BPM, an effective BPM is known and
        // the strategy uses BPM. Otherwise it stays -1 and matches no slot.
        if (! document.settings.targetBpm.has_value() && mixBpm.has_value()
            && document.settings.strategy.bpmStrategy != BpmStrategy::none)
        {
            const auto intro = std::find_if (document.slots.begin(), document.slots.end(), [] (const auto& s) { return s.intro; });
            // The intro sets the tempo where one is marked; without one, the first slot does.
            anchor = intro != document.slots.end() ? (int) (intro - document.slots.begin()) : 0;
        }

        for (size_t i = 0; i < document.slots.size(); ++i)
        {
            for (auto index : SolvaranMixPlanner::sameKeyAlternatives (request, (int) i, trackKeys))
            {
                if (index < 0 || index >= (juce::int64) tracks.size())
                    continue;

                const auto& track = tracks[(size_t) index];
                const auto reference = track.referenceKey();

                // For the anchor slot, a choice must round to the current Mix BPM: at 128 a track
                // of 128.3 stays and one of 126 is dropped. The track already in the slot is
                // exempt, so it remains findable in its own list.
                if ((int) i == anchor && ! samePath (reference, document.slots[i].path)
                    && std::round (usableBpm (track)) != *mixBpm)
                    continue;

                // The reference and its key are appended together; sameKeyChoiceIndex relies on
                // equal lengths to use the keys.
                lists[i].add (reference);
                keys[i].push_back (trackKeys.keys[(size_t) index]);
            }
        }
    }

    sameKeyChoices = std::move (lists);
    sameKeyChoiceKeys = std::move (keys);
}

// The pointer refers to the stored table and is valid until rebuildSameKeyChoices next replaces
// it. A row outside the table gives nullptr.
const juce::StringArray* SolvaranTracklistEdits::sameKeyChoicesFor (int row) const
{
    return row >= 0 && row < (int) sameKeyChoices.size() ? &sameKeyChoices[(size_t) row] : nullptr;
}

int SolvaranTracklistEdits::sameKeyChoiceIndex (int row)
{
    const auto* list = sameKeyChoicesFor (row);

    // The table can be longer than the current tracklist until it is rebuilt, so the row is
    // checked against the document as well.
    if (list == nullptr || row >= logic.slotCount())
        return -1;

    const auto key = pathKey (logic.document().slots[(size_t) row].path);

    // The choices' keys were made with the list: a row of thousands of choices is looked up on
    // every repaint.
    if ((size_t) row < sameKeyChoiceKeys.size() && sameKeyChoiceKeys[(size_t) row].size() == (size_t) list->size())
    {
        const auto& keys = sameKeyChoiceKeys[(size_t) row];
        const auto found = std::find (keys.begin(), keys.end(), key);
        return found != keys.end() ? (int) (found - keys.begin()) : -1;
    }

    // Slower path for when the stored keys do not line up with the list: the key is worked out
    // again for each choice.
    for (int i = 0; i < list->size(); ++i)
        if (pathKey ((*list)[i]) == key)
            return i;

    return -1;
}

// Steps a row to the previous or next track in its same-key list. Nothing happens while generation
// runs or when the row is locked, since a lock means the track is to be kept.
void SolvaranTracklistEdits::chooseSameKeyTrack (int slotIndex, int direction)
{
    if (logic.isGenerating() || slotIndex < 0 || slotIndex >= logic.slotCount()
        || logic.document().slots[(size_t) slotIndex].locked)
        return;

    const auto* list = sameKeyChoicesFor (slotIndex);
    const auto current = sameKeyChoiceIndex (slotIndex);

    // A list with one entry has nothing to step to, and a current track missing from the list
    // gives no starting point.
    if (list == nullptr || list->size() < 2 || current < 0)
        return;

    const auto size = list->size();
    // Wraps at both ends. With 5 choices, stepping back from 0 gives -1, which the added size
    // turns into 4; stepping on from 4 gives 0. The addition is needed because % keeps the sign in
    // C++. A direction of 0 counts as forward.
    const auto next = ((current + (direction < 0 ? -1 : 1)) % size + size) % size;
    // A copy of the string, so it stays usable below even if the choice lists are rebuilt when the
    // edit is committed or refreshed.
    const auto reference = (*list)[next];

    // Playback is dealt with before the slot gets its new path, while the row's outgoing track can
    // still be looked up.
    if (const auto* playing = logic.trackForRow (slotIndex))
    {
        const auto rate = logic.fitPlaybackRate (*playing);

        if (! playing->isSharedCollectionTrack() && playing->path.isNotEmpty() && platform.isTrackPlayingAtRate (playing->path, rate))
            platform.playMixTrack (*playing, -1, rate);
    }

    const auto before = logic.document();
    platform.stopChordPreview();
    auto& slot = logic.document().slots[(size_t) slotIndex];
    slot.path = reference;
    // Only this slot's record is cleared by hand. The next slot's approvedIncomingPath still names
    // the old track, so reevaluateTransitions finds the mismatch and writes a new record if that
    // pair was not adjacent before.
    clearIncoming (slot);
    Document::normaliseSlots (logic.document());
    reevaluateTransitions (before);
    platform.selectRowsAlone ({ slotIndex });
    logic.commitTracklistEdit ("Choose Same-Key Mix Track");
    logic.refresh ({ Part::selection });

    const auto* track = logic.findTrack (reference);
    const auto name = track != nullptr ? track->fileName : fileNameOf (reference);
    platform.showStatusMessage ("Track " + juce::String (slotIndex + 1) + ": " + name + " | same-key choice "
                                + juce::String (next + 1) + " of " + juce::String (size));
}

//==============================================================================
std::vector<SolvaranTracklistEdits::ExclusionEntry> SolvaranTracklistEdits::exclusionRows (const Document& document)
{
    // Rows use a half-open range [firstSlot, endSlot), with Mix-wide exclusions listed first as 0,
    // 0. If positions 2, 3, 4 and 6 exclude the same track, the result is one row for 2 to 5 and
    // another for 6 to 7.
    std::vector<ExclusionEntry> rows;

    for (const auto& reference : document.excludedPaths)
        if (reference.isNotEmpty())
            rows.push_back ({ reference, 0, 0, true });

    for (int i = 0; i < (int) document.slots.size(); ++i)
    {
        for (const auto& reference : document.slots[(size_t) i].excludedPaths)
        {
            if (reference.isEmpty())
                continue;

            // A run of adjacent positions excluding the same track is one segment row.
            auto run = std::find_if (rows.rbegin(), rows.rend(), [&] (const ExclusionEntry& entry)
            {
                // An end equal to i means the run reached the position just before this one, so it
                // can grow. A gap leaves the end smaller, and a new row starts.
                return ! entry.entireMix && entry.endSlot == i && samePath (entry.reference, reference);
            });

            if (run != rows.rend())
                run->endSlot = i + 1;
            else
                rows.push_back ({ reference, i, i + 1, false });
        }
    }

    return rows;
}

juce::String SolvaranTracklistEdits::scopeText (const ExclusionEntry& entry)
{
    if (entry.entireMix)
        return "Entire Mix";

    if (entry.endSlot - entry.firstSlot == 1)
        return "Position " + juce::String (entry.firstSlot + 1);

    // Shows the zero-based half-open range as one-based and inclusive: first 2 and end 5 read
    // "Positions 3–5". The end needs no + 1 because it already lies one past the last slot.
    return "Positions " + juce::String (entry.firstSlot + 1) + juce::String::charToString ((juce::juce_wchar) 0x2013)
         + juce::String (entry.endSlot);
}

juce::String SolvaranTracklistEdits::scopeCountText (int rows)
{
    return countedText (rows, " exclusion scope", " exclusion scopes");
}

bool SolvaranTracklistEdits::hasExclusions (const Document& document)
{
    return ! document.excludedPaths.isEmpty() || Document::hasPositionExclusions (document);
}

void SolvaranTracklistEdits::afterExclusionChange()
{
    // A dead end named the old exclusions; the refresh of "exclusions" takes the notice away.
    platform.exclusionsChanged();
    logic.refresh ({ Part::exclusions });
}

// Bars the current track from this row and unlocks it so that generation can pick another; the
// track itself stays in the slot for now. Passing false leaves the change uncommitted, as
// replaceTrack needs.
void SolvaranTracklistEdits::excludeAtPosition (bool commit)
{
    logic.stopGeneration();
    const auto selected = singleSelectedSlot();

    if (! selected.has_value())
        return;

    auto& slot = logic.document().slots[(size_t) *selected];
    addUniqueTrackReference (slot.excludedPaths, slot.path);
    slot.locked = false;
    clearRoles (slot);

    if (commit)
        logic.commitRevision ("Exclude Track at Mix Position");

    logic.clearDeadEndNotice();
    afterExclusionChange();
}

void SolvaranTracklistEdits::excludeFromSegment()
{
    logic.stopGeneration();
    const auto selected = singleSelectedSlot();

    if (! selected.has_value())
        return;

    auto& slots = logic.document().slots;
    const auto reference = slots[(size_t) *selected].path;
    // Takes the run of slots around the selected row, with `end` one past its last slot. The
    // exclusion is added to each slot in it, not just to those holding the track.
    const auto segment = SolvaranMixPlanner::lockedRunAt (slots, *selected);

    for (auto i = segment->first; i < segment->end; ++i)
    {
        auto& slot = slots[(size_t) i];
        addUniqueTrackReference (slot.excludedPaths, reference);

        // Slots holding the excluded track lose their lock and roles. Other locked slots keep
        // both, and other unlocked slots lose only their roles.
        if (samePath (slot.path, reference))
        {
            slot.locked = false;
            clearRoles (slot);
        }
        else if (! slot.locked)
        {
            clearRoles (slot);
        }
    }

    logic.commitRevision ("Exclude Track from Mix Segment");
    logic.clearDeadEndNotice();
    afterExclusionChange();
}

// `selected` indexes into `rows`, which should come from exclusionRows for this document. The
// count is of rows that removed something, not of positions: one row covering three slots counts
// once.
int SolvaranTracklistEdits::removeExclusions (const std::vector<ExclusionEntry>& rows, const std::vector<int>& selected)
{
    auto indices = selected;
    std::sort (indices.begin(), indices.end());
    auto& document = logic.document();
    const auto slotCount = (int) document.slots.size();
    int count = 0;

    for (auto index : indices)
    {
        if (index < 0 || index >= (int) rows.size())
            continue;

        const auto& entry = rows[(size_t) index];

        if (entry.entireMix)
        {
            count += removeTrackReference (document.excludedPaths, entry.reference) ? 1 : 0;
            continue;
        }

        // The row's range is clamped to the slots that exist now. With 4 slots, a row for 2 to 6
        // is handled as 2 to 4.
        const auto lo = juce::jlimit (0, slotCount, entry.firstSlot);
        const auto hi = juce::jmin (entry.endSlot, slotCount);
        bool any = false;

        // The removal call stands to the left of || on purpose. With `any` first, short-circuiting
        // would skip the remaining slots after the first success.
        for (auto i = lo; entry.endSlot >= lo && i < hi; ++i)
            any = removeTrackReference (document.slots[(size_t) i].excludedPaths, entry.reference) || any;

        count += any ? 1 : 0;
    }

    // Leaving here keeps an edit that changed nothing from adding a revision.
    if (count == 0)
        return 0;

    logic.commitRevision (count == 1 ? "Remove Mix Exclusion" : "Remove Mix Exclusions");
    logic.clearDeadEndNotice();
    afterExclusionChange();
    platform.showStatusMessage (count == 1 ? juce::String ("Removed one Mix exclusion") : "Removed " + juce::String (count) + " Mix exclusions");
    return count;
}

int SolvaranTracklistEdits::clearAllExclusions()
{
    auto& document = logic.document();
    // The number returned decides whether there is something to commit and also appears in the
    // status message.
    const auto total = Document::clearExclusions (document);

    if (total == 0)
        return 0;

    logic.commitRevision ("Clear Mix Exclusions");
    logic.clearDeadEndNotice();
    afterExclusionChange();
    platform.showStatusMessage ("Cleared " + countedText (total, " Mix exclusion", " Mix exclusions"));
    return total;
}

//==============================================================================
void SolvaranTracklistEdits::replaceTrack()
{
    if (! singleSelectedSlot().has_value())
        return;

    logic.setTargetTrackCount();
    const auto row = *singleSelectedSlot();
    // The copy is taken before the exclusion, so the pending replacement receives the tracklist
    // with the old track still in place and unmarked.
    const auto copy = logic.document();
    // Uncommitted, because the edit is named and handed over as a pending replacement on the next
    // line, with generation started after it.
    excludeAtPosition (false);
    logic.setPendingReplacement (copy, row, "Replace Mix Track");
    logic.startGeneration (true, false);
}

//==============================================================================
bool SolvaranTracklistEdits::placeSavedGem (const SolvaranLibrary::SavedGem& gem, int position, bool replace, const juce::String& prefix)
{
    // The refusal, Library, lookup and admission checks all come before the document is changed,
    // so failing one of them leaves the tracklist as it was.
    if (const auto refusal = logic.editRefusal(); refusal.isNotEmpty())
    {
        platform.showStatusMessage (refusal);
        return false;
    }

    if (! logic.isLibraryListingReady())
    {
        platform.showStatusMessage ("The mix library is still loading");
        return false;
    }

    const auto* source = logic.findTrack (gem.sourcePath);
    const auto* destination = logic.findTrack (gem.destinationPath);

    if (source == nullptr || destination == nullptr)
    {
        juce::StringArray missing;

        if (source == nullptr)
            missing.add (gem.sourceFileName);

        if (destination == nullptr)
            missing.add (gem.destinationFileName);

        platform.showStatusMessage ("Cannot use saved gem in Mix; unavailable or incomplete: " + missing.joinIntoString (", "));
        return false;
    }

    // Without a Mix BPM the source sets the tempo, and the destination must fit that same value.
    // The evaluation and the stored record use it too.
    const auto mixBpm = comparisonBpm (*source);

    if (admissionRefusal (*source, mixBpm).isNotEmpty() || admissionRefusal (*destination, mixBpm).isNotEmpty())
    {
        platform.showStatusMessage ("Cannot use saved gem in Mix; its source or destination does not satisfy the Mix BPM or Allowed Keys");
        return false;
    }

    logic.stopGeneration();
    const auto before = logic.document();
    auto& document = logic.document();
    const auto evaluation = evaluateSavedGemTransition (*source, *destination, document.settings.strategy, true, mixBpm);
    const auto sourceReference = source->referenceKey();
    const auto destinationReference = destination->referenceKey();
    const auto placement = Document::placeGemPair (document, sourceReference, destinationReference, position, replace);

    // The evaluation describes the destination directly after the source, so a placement in which
    // they are not adjacent is not committed.
    if (placement.sourceIndex < 0 || placement.destinationIndex != placement.sourceIndex + 1)
    {
        platform.showStatusMessage ("Could not place the saved gem in Mix");
        return false;
    }

    // Order matters here. This pass may label the new gem pair as a manual edit, and the next call
    // then overwrites that record with the saved-gem origin and rank.
    reevaluateTransitions (before);
    refreshIncomingTransition (document, placement.destinationIndex, evaluation, TransitionOrigin::savedGem, gem.rank, mixBpm, lookup());
    logic.commitTracklistEdit ("Place Gem Transition");
    platform.selectRowsAlone ({ (int) placement.destinationIndex });
    logic.refresh ({ Part::selection });
    platform.showStatusMessage (prefix + ". Both tracks are locked");
    return true;
}

bool SolvaranTracklistEdits::insertGemPairAfterSelection (const SolvaranLibrary::SavedGem& gem)
{
    const auto selected = singleSelectedSlot();

    if (! selected.has_value())
    {
        platform.showStatusMessage ("Select a Mix track before choosing an insertion point");
        return false;
    }

    // The selected index plus one serves twice: it is the insertion index below the row and the
    // row's one-based number. Selecting index 2 inserts at 3 and reports "after track 3".
    return placeSavedGem (gem, *selected + 1, false, "Inserted saved Gem pair after track " + juce::String (*selected + 1));
}

//==============================================================================
namespace
{
    juce::DynamicObject::Ptr object()
    {
        return new juce::DynamicObject();
    }

    juce::String scopeId (KeyMatchingScope scope)
    {
        // Scopes other than these two are written as an empty id.
        return scope == KeyMatchingScope::splitTrack || scope == KeyMatchingScope::wholeTrack ? juce::String (optionInfo (scope).id)
                                                                                               : juce::String();
    }

    juce::String strategyId (BpmStrategy strategy)
    {
        return optionInfo (strategy).id;
    }

    juce::String originLabel (TransitionOrigin origin)
    {
        return optionInfo (origin).label;
    }
}

juce::var SolvaranTracklistEdits::gemContextTrack (const Track& track, bool outgoing)
{
    // Describes one side of the transition. `outgoing` decides which end of the track supplies the
    // key and whether the property is called outgoingKey or incomingKey.
    const auto& settings = logic.document().settings;
    const auto bpm = usableBpm (track);
    // With no Mix BPM the track is fitted to its own rounded tempo.
    const auto fit = admitTrackBpm (settings.strategy, bpm, logic.getEffectiveMixBpm().value_or (std::round (bpm)));
    auto result = object();

    // The key where the transition happens: the outgoing track's end, the incoming track's start.
    Kv7Key key;

    // With split matching, an outgoing track without an end key falls back to its start key. A
    // scope that matches neither branch leaves the key at its default.
    if (settings.strategy.keyMatchingScope == KeyMatchingScope::splitTrack)
        key = outgoing ? (track.endKey.isNotEmpty() ? parseTrackKeyText (track.endKey) : trackStartKey (track)) : trackStartKey (track);
    else if (settings.strategy.keyMatchingScope == KeyMatchingScope::wholeTrack)
        key = effectiveTrackKey (track);

    // The fit's pitch shift is applied, so keyText is the key after the Mix's BPM adjustment,
    // whereas detectedDisplayKey further down stays unshifted.
    key = transposeKey (key, fit.pitchShiftSemitones);
    // Roots outside 0 to 11 or modes outside 0 to 5 are written as an empty string, so an unknown
    // key does not reach the formatter.
    const auto keyText = key.root >= 0 && key.root < 12 && key.mode >= 0 && key.mode <= 5
                       ? keyTextForModel (settings.keyModel, key.root, key.mode, true) : juce::String();

    const auto start = track.startKey.isNotEmpty() ? track.startKey : track.key;
    // The end key is added only when it is present and differs: "C" and "Am" give "C · Am", while
    // "C" and "C" give "C".
    const auto detected = track.endKey.isNotEmpty() && track.endKey != start
                        ? start + " " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + " " + track.endKey : start;

    result->setProperty ("path", track.referenceKey());
    result->setProperty ("fileName", track.fileName);
    result->setProperty ("displayKey", logic.rowKeyText (track));
    result->setProperty ("detectedDisplayKey", detected);
    result->setProperty (outgoing ? "outgoingKey" : "incomingKey", keyText);
    result->setProperty ("bpm", track.effectiveBpm());

    // "bpm" holds the effective tempo, so the analysed value is added only when an override hides
    // it.
    if (track.hasBpmOverride())
        result->setProperty ("detectedBpm", track.bpm);

    if (fit.comparisonMultiplier != 1.0)
    {
        result->setProperty ("bpmComparisonMultiplier", fit.comparisonMultiplier);
        result->setProperty ("bpmRelationship", bpmRelationshipName (fit.comparisonMultiplier));
    }

    result->setProperty ("pitchShiftSemitones", (int) fit.pitchShiftSemitones);
    result->setProperty ("keyModel", keyModelId (track.keyModel));
    result->setProperty ("keyProfileId", keyProfileId (track.activeKeyProfile));

    if (track.keyAnalysis.algorithm.isNotEmpty())
    {
        result->setProperty ("keyAlgorithmId", track.keyAnalysis.algorithm);
        result->setProperty ("keyAlgorithmVersion", (int) track.keyAnalysis.algorithmVersion);
        result->setProperty ("keyEvidenceFormatVersion", (int) track.keyAnalysis.version);
        result->setProperty ("keyFeatureExtractor", track.keyAnalysis.featureExtractor);
        result->setProperty ("keyScopeModel", track.keyAnalysis.scopeModel);
    }

    if (isValidLevelAnalysis (track.levelAnalysis))
    {
        result->setProperty ("ecmaDistributionLevelDb", track.levelAnalysis.distributionLevelDb);

        // Tested separately because the level analysis can be valid while the loudness is not
        // finite, and JSON has no form for NaN or infinity.
        if (std::isfinite (track.levelAnalysis.integratedLufs))
            result->setProperty ("integratedLufs", track.levelAnalysis.integratedLufs);
    }

    return juce::var (result.get());
}

// `row` is the destination's zero-based row and is written one-based as destinationPosition. The
// planner and authored sections are left out when there is nothing to fill them, so a reader must
// treat them as optional.
juce::String SolvaranTracklistEdits::writeGemContext (int row, const Track& source, const Track& destination)
{
    const auto& document = logic.document();
    auto context = object();
    context->setProperty ("format", "zov-solvaran-dj-gem-context");
    context->setProperty ("version", 1);
    context->setProperty ("direction", "source-to-destination");
    context->setProperty ("mixName", document.name);
    context->setProperty ("keyModel", keyModelId (document.settings.keyModel));
    context->setProperty ("keyMatchingScope", scopeId (document.settings.strategy.keyMatchingScope));
    context->setProperty ("destinationPosition", row + 1);

    if (const auto mixBpm = logic.getEffectiveMixBpm())
        context->setProperty ("mixBpm", *mixBpm);

    context->setProperty ("source", gemContextTrack (source, true));
    context->setProperty ("destination", gemContextTrack (destination, false));

    const auto& rows = logic.getTransitionRows();

    // Transition rows are offset by one: entry row - 1 describes the step into `row`, so the first
    // track has none.
    if (row >= 1 && (size_t) row - 1 < rows.size() && rows[(size_t) row - 1].has_value())
    {
        const auto& description = *rows[(size_t) row - 1];
        const auto& current = description.current;
        auto planner = object();
        planner->setProperty ("compatible", current.compatible);
        planner->setProperty ("relationRule", current.relationRuleId);
        planner->setProperty ("bpmStrategy", strategyId (current.bpmStrategy));
        planner->setProperty ("pitchShiftSemitones", (int) current.pitchShiftSemitones);
        planner->setProperty ("score", current.strength);
        planner->setProperty ("summary", description.summary);
        planner->setProperty ("hasSolvaranDetail", current.chromaDetailValid);

        if (current.chromaDetailValid)
            planner->setProperty ("solvaranDetailBits", current.chromaDetailBits);

        context->setProperty ("plannerTransition", juce::var (planner.get()));

        const auto& slot = document.slots[(size_t) row];

        // The planner section holds the current evaluation, and this one holds what was recorded
        // when the transition was made. It is written only if the row's description came from that
        // record.
        if (description.fromProvenance && slot.transitionProvenance.has_value())
        {
            const auto& stored = *slot.transitionProvenance;
            auto authored = object();
            authored->setProperty ("origin", originLabel (stored.origin));
            authored->setProperty ("transitionProfile", stored.transitionProfileName);
            authored->setProperty ("relationRule", stored.relationRuleId);
            authored->setProperty ("keyProfile", keyProfileId (stored.keyProfile));
            authored->setProperty ("keyMatchingScope", scopeId (stored.keyMatchingScope));
            authored->setProperty ("bpmStrategy", strategyId (stored.bpmStrategy));
            authored->setProperty ("mixBpm", stored.targetBpm);
            authored->setProperty ("sourceBpmComparisonMultiplier", stored.sourceBpmComparisonMultiplier);
            authored->setProperty ("destinationBpmComparisonMultiplier", stored.destinationBpmComparisonMultiplier);
            authored->setProperty ("summary", stored.summary);
            context->setProperty ("authoredTransition", juce::var (authored.get()));
        }
    }

    // The gain that brings the destination to the source's level: a source at -12 dB and a
    // destination at -9 dB give -3. Both analyses must be valid, otherwise the property is
    // omitted.
    if (isValidLevelAnalysis (source.levelAnalysis) && isValidLevelAnalysis (destination.levelAnalysis))
        context->setProperty ("destinationGainRelativeToSourceDb",
                              source.levelAnalysis.distributionLevelDb - destination.levelAnalysis.distributionLevelDb);

    return writeJsonText (juce::var (context.get()), { false });
}

SolvaranLibrary::SavedGem SolvaranTracklistEdits::makeSavedGemForRow (int row)
{
    // Returned with its defaults untouched when the row has no predecessor or either track cannot
    // be found, so callers should check the paths before saving it.
    SolvaranLibrary::SavedGem gem;
    const auto* source = logic.trackForRow (row - 1);
    const auto* destination = logic.trackForRow (row);

    if (row < 1 || source == nullptr || destination == nullptr)
        return gem;

    gem.sourcePath = source->referenceKey();
    gem.destinationPath = destination->referenceKey();
    gem.sourceFileName = source->fileName;
    gem.destinationFileName = destination->fileName;
    // The profile is taken from the destination track; the context JSON carries the profile of
    // both sides.
    gem.keyProfileId = keyProfileId (destination->activeKeyProfile);

    const auto& rows = logic.getTransitionRows();

    // Without a description for this row, the summary keeps its default while the rest of the gem
    // is still filled in.
    if ((size_t) row - 1 < rows.size() && rows[(size_t) row - 1].has_value())
        gem.transitionSummary = rows[(size_t) row - 1]->summary;

    gem.contextJson = writeGemContext (row, *source, *destination);
    return gem;
}
