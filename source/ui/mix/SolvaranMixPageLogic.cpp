/*
 * Drives the Mix page without drawing it: it edits the open Mix document, records revisions in the
 * session, and tells the Platform which elements to redraw. User commands change the document in
 * place, then go through commitRevision(), which in the application also posts a save to the
 * document worker; a plug-in leaves saving out. Everything asynchronous comes back through
 * timerTick(), which polls the worker's answers and the generator's result, so the timer must run
 * for a Mix to open or a generation to finish. The library listing, its index and the list of
 * moved tracks are swapped together, and a listing that arrives during a generation waits until
 * that generation's result is applied. A replacement in progress is remembered as one pending
 * slot, which has to be consumed, restored or dropped before another edit is recorded.
 */
#include "ui/mix/SolvaranMixPageLogic.h"
#include "model/records/SolvaranBackgroundRelease.h"

#include "analysis/key/SolvaranTrackKeys.h"
#include "mix/documents/SolvaranMixPlanningRequest.h"
#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "ui/mix/SolvaranTracklistEdits.h"

#include <cmath>
#include <random>

namespace
{
    using Part = SolvaranMixPageLogic::RefreshPart;
    using Element = SolvaranMixPageLogic::Element;

    // One row of the refresh table. A refresh naming at least one of the row's parts updates the
    // element, so a new part has no effect until it is added to the rows it concerns.
    struct ElementParts
    {
        Element element;
        std::initializer_list<Part> parts;
    };

    // Which parts update which element; the element order is the order of the updates.
    const ElementParts elementTable[] = {
        { Element::discardDeadEndNotice, { Part::all, Part::library, Part::mixSource, Part::savedGems, Part::tracklist, Part::settings, Part::targetTrackCount, Part::mixBpm } },
        { Element::exclusionsPage,       { Part::all, Part::tracklist, Part::layout } },
        { Element::exclusionsButton,     { Part::all, Part::library, Part::tracklist, Part::generation, Part::layout } },
        { Element::generateButton,       { Part::library, Part::generation, Part::layout } },
        { Element::mixSourceButton,      { Part::all, Part::library, Part::mixSource, Part::generation, Part::layout } },
        { Element::transitionRows,       { Part::all, Part::library, Part::savedGems, Part::tracklist, Part::transitions, Part::mixBpm } },
        { Element::sameKeyChoices,       { Part::all, Part::library, Part::mixSource, Part::savedGems, Part::tracklist, Part::settings, Part::mixBpm, Part::exclusions } },
        { Element::targetTrackCountField,{ Part::all, Part::tracklist, Part::targetTrackCount, Part::layout } },
        { Element::mixBpmField,          { Part::all, Part::library, Part::tracklist, Part::settings, Part::mixBpm } },
        { Element::selectionSummary,     { Part::all, Part::library, Part::mixSource, Part::savedGems, Part::tracklist, Part::selection, Part::settings, Part::generation, Part::layout, Part::mixBpm, Part::exclusions } },
        { Element::settingsPage,         { Part::all, Part::library, Part::mixSource, Part::savedGems, Part::tracklist, Part::selection, Part::settings, Part::generation, Part::layout, Part::mixBpm, Part::exclusions } },
        { Element::emptyStateAndClear,   { Part::all, Part::library, Part::tracklist, Part::generation, Part::layout } },
        { Element::tableContent,         { Part::all, Part::library, Part::mixSource, Part::savedGems, Part::tracklist, Part::settings, Part::generation, Part::layout, Part::mixBpm, Part::exclusions } },
        { Element::mixSelector,          { Part::mixSelector } },
        { Element::documentControls,     { Part::documentControls, Part::mixSelector, Part::library, Part::generation, Part::layout } },
        { Element::undoRedoButtons,      { Part::all, Part::documentControls, Part::mixSelector, Part::library, Part::generation, Part::layout, Part::history } },
        { Element::shareButton,          { Part::all, Part::library, Part::tracklist, Part::generation, Part::layout } },
        { Element::sharePage,            { Part::all, Part::library, Part::savedGems, Part::tracklist, Part::transitions, Part::mixBpm } },
        { Element::tableRepaint,         { Part::selection, Part::layout } },
        { Element::layout,               { Part::layout } },
    };

    bool contains (const SolvaranMixPageLogic::Parts& parts, Part part)
    {
        return std::find (parts.begin(), parts.end(), part) != parts.end();
    }

    // The words bring their own leading space: 1 with " new track" gives "1 new track", while 0
    // and 2 take the plural form.
    juce::String countWord (int count, const char* one, const char* many)
    {
        return juce::String (count) + (count == 1 ? one : many);
    }

    /** A 1-based range of positions: one number for one track, else first-last. */
    juce::String positionRange (int first, int end)
    {
        // `first` is 0-based and `end` is exclusive, so `end` already equals the last 1-based
        // position: 4 and 7 give "5-7", 4 and 5 give "5".
        return end - first <= 1 ? juce::String (first + 1) : juce::String (first + 1) + "-" + juce::String (end);
    }


    // Compares two optional tempos by exact value. Two absent ones are equal, whatever their
    // values hold; NaN equals nothing, not even another NaN, so it counts as a change each time it
    // is compared.
    bool sameHostBpm (bool presentA, double a, bool presentB, double b)
    {
        if (presentA != presentB)
            return false;

        if (! presentA)
            return true;

        return ! std::isnan (a) && ! std::isnan (b) && a == b;
    }

    // Joins two 32-bit draws into one 64-bit seed. Zero is turned into 1, so a caller can rely on
    // a seed that is not 0.
    juce::uint64 drawVariationSeed()
    {
        std::random_device source ("default");
        const auto seed = ((juce::uint64) source() << 32) | (juce::uint64) source();
        return seed == 0 ? 1 : seed;
    }

    /** The standing text of a save that failed: the store's own sentence for a Mix it never
        stored, else what was not saved and why. */
    juce::String notSavedText (const juce::String& error)
    {
        return error.startsWith (SolvaranMixRepository::unwritableStoreMessage) ? error
                                                                               : SolvaranMixPageLogic::notSavedMessage + error;
    }

    /** The line of a write's warning that says the Mix file was left behind its stored history;
        empty when there is none. */
    juce::String projectionProblem (const juce::String& warning)
    {
        // A warning may hold several lines; the first one that starts with the repository's
        // message is taken and the others are ignored here, since the full warning is shown
        // elsewhere.
        for (const auto& line : juce::StringArray::fromLines (warning))
            if (line.startsWith (SolvaranMixRepository::projectionNotUpdatedMessage))
                return line;

        return {};
    }

    constexpr const char* defaultDeadEndReason = "Generation did not produce a complete tracklist";
    // Level at which a track needs no gain. trackGainText() subtracts the track's measured level
    // from it.
    constexpr double trackReferenceLevelDb = -14.0;
}

//==============================================================================
SolvaranMixPageLogic::Elements SolvaranMixPageLogic::elementsFor (const Parts& parts, bool noticeShown)
{
    // Takes the union over all the given parts. {history} alone yields the undo and redo buttons,
    // while {selection} yields the summary, the settings page and a table repaint. The result is a
    // set, so an element named by several parts is updated once.
    Elements elements;

    for (const auto& row : elementTable)
        for (auto part : row.parts)
            if (contains (parts, part))
                elements.set ((size_t) row.element);

    // A target-count change clears a shown dead-end notice, so the summary must be drawn again.
    if (noticeShown && contains (parts, Part::targetTrackCount))
    {
        elements.set ((size_t) Element::selectionSummary);
        elements.set ((size_t) Element::settingsPage);
    }

    return elements;
}

// Only stores what it is given. The first calls to the platform, and the worker's start, wait for
// initialise().
SolvaranMixPageLogic::SolvaranMixPageLogic (Platform& platformToUse, SolvaranMixSession& sessionToUse, bool isPlugIn,
                                            const juce::File& folder)
    : platform (platformToUse),
      session (sessionToUse),
      plugIn (isPlugIn),
      documentWorker (folder)
{
}

// A save is posted here only when the stored copy may be behind: the last save failed
// (saveProblem) or its answer has not come back yet (newestSave is not 0). Nothing is posted while
// another document request is pending, as the page may then be about to receive a different Mix.
SolvaranMixPageLogic::~SolvaranMixPageLogic()
{
    // Edits the store may lack get one more save, which the worker runs before it stops: the
    // store may have been freed since the last try.
    // Should the store still refuse them, the worker keeps them aside for the next start, unless
    // the user never changed the Mix (a new one over a blocked store holds nothing of theirs).
    if (! plugIn && activeMixId.isNotEmpty() && ! documentOperationPending && (saveProblem.isNotEmpty() || newestSave != 0))
    {
        if (session.history().revisions.size() >= 2)
            documentWorker.postFinalSave (activeMixId, session.history());
        else
            documentWorker.postSave (activeMixId, session.history());
    }

    // The page goes with the window, on the message thread: the library it holds is freed elsewhere.
    SolvaranBackgroundRelease::release (std::move (listing));
    SolvaranBackgroundRelease::release (std::move (deferredListing));
    SolvaranBackgroundRelease::release (std::move (listingIndex));
}

//==============================================================================
void SolvaranMixPageLogic::initialise (const SolvaranMixDocument::Settings& settingsForNewMixes)
{
    // The field is filled first, because setTargetTrackCount() later reads its text back as the
    // user's wish.
    platform.writeTargetTrackCount (targetTrackCountForField());
    refresh ({ Part::mixSource, Part::selection });

    if (plugIn)
    {
        // In a plug-in the session already holds the Mix, so edits are allowed at once. In the
        // application the flag stays false until applyOpenedMix(), and editRefusal() turns edits
        // away until then.
        mixDocumentLoaded = true;
        refresh ({ Part::all, Part::library, Part::mixSelector });
        return;
    }

    // The application shows its Mix once the worker has opened the one selected last time.
    platform.setPageEnabled (false);
    // The answer arrives through timerTick() with the request type `none`;
    // applyDocumentWorkerResponse() accepts it without a matching sequence number and enables the
    // page again.
    documentWorker.start (settingsForNewMixes);
}

void SolvaranMixPageLogic::refresh (const Parts& parts)
{
    // The elements are worked out before the notice is cleared: elementsFor() needs to know that a
    // notice was on screen to have the summary redrawn without it.
    const auto elements = elementsFor (parts, deadEndNotice.isNotEmpty());

    if (elements[(size_t) Element::discardDeadEndNotice])
        deadEndNotice.clear();

    // transitionText() reads these cached rows while the page redraws, so they must be rebuilt
    // before the platform is told to update.
    if (elements[(size_t) Element::transitionRows])
        rebuildTransitionRows();

    platform.updateElements (elements);
}

// This button has no row in the element table, so no refresh() reaches it. Code that changes
// whether settings differ from their defaults has to call this.
void SolvaranMixPageLogic::updateResetMixSettingsButton()
{
    Elements button;
    button.set ((size_t) Element::resetMixSettingsButton);
    platform.updateElements (button);
}

// The one place where results of background work enter the page. Worker answers are applied before
// the generator's result, so a Mix that has just opened is in place by the time a tracklist is
// looked at.
void SolvaranMixPageLogic::timerTick()
{
    const auto host = platform.getHostBpm();

    if (! sameHostBpm (host.has_value(), host.value_or (0.0), lastHostBpm.present, lastHostBpm.value))
    {
        // The tempo is remembered even when the page does not follow the host, so that switching
        // to following later does not report an old change.
        lastHostBpm = { host.has_value(), host.value_or (0.0) };

        if (plugIn && platform.followsHostTempo())
        {
            // A running generation was given the former tempo in its request, so it is stopped as
            // soon as the tempo it should follow moves.
            stopGeneration();
            refresh ({ Part::mixBpm });
        }
    }

    updateGenerationProgress();

    for (auto& response : documentWorker.takeResponses())
        applyDocumentWorkerResponse (std::move (response));

    // A store that could not be written is tried again now and then, not only at the next change.
    if (! plugIn && saveProblem.isNotEmpty() && newestSave == 0 && ! documentOperationPending && ++ticksSinceSave >= retryTicks)
    {
        // The counter is the last test in the condition, so it advances only in ticks where a save
        // has failed, none is under way and no document request is pending. Posting sets it back
        // to 0, and the retry's sequence is kept so that a repeated failure can pass without a new
        // message.
        postSaveOfOpenMix();
        retriedSave = newestSave;
    }

    if (auto outcome = generator.takeResult())
        applyGenerationResult (std::move (*outcome));
}

// Plug-in only: the session has been given another Mix from outside. The application receives its
// Mixes through applyOpenedMix() instead.
void SolvaranMixPageLogic::mixSessionChanged()
{
    if (! plugIn)
        return;

    // The running generation and the pending replacement both belong to the former document. The
    // replacement is dropped, not restored, as its row and slot would mean nothing in the new one.
    generator.discard();
    pendingReplacement.reset();
    platform.resetForOpenedMix();
    platform.writeTargetTrackCount (targetTrackCountForField());
    mixDocumentLoaded = true;
    // Generation stays disabled until a listing has been applied for this Mix, which also relinks
    // its moved tracks.
    libraryListingReady = false;
    refresh ({ Part::all, Part::library, Part::mixSelector });
    platform.activeMixChanged();
}

// Sorts answers into two kinds. Saves and publication updates only adjust messages and saved
// state; the rest end the page's wait, may bring a Mix to open, and update the catalog, the
// messages and the kept copies in that order.
void SolvaranMixPageLogic::applyDocumentWorkerResponse (SolvaranMixDocumentWorker::Response response)
{
    using Type = SolvaranMixDocumentWorker::RequestType;

    // Saves and publication updates run beside the page's own requests and never end a wait.
    if (response.type == Type::save || response.type == Type::publicationUpdate)
    {
        // A retry that fails as the save before it did has nothing new to say: the standing
        // message says it already.
        const auto retried = response.type == Type::save && response.sequence == retriedSave;
        // Read before noteSaveAnswer() overwrites it; the comparison below needs the message that
        // stood before this answer.
        const auto problemBefore = saveProblem;

        if (response.type == Type::save)
            noteSaveAnswer (response);

        if (retried && saveProblem.isNotEmpty() && saveProblem == problemBefore)
            return;

        if (response.type == Type::publicationUpdate && response.error.isEmpty() && response.publication.has_value()
            && response.mixId == activeMixId && activeMixId.isNotEmpty())
        {
            // The page's document and the session's history both take the new publication. An
            // answer for a Mix that is no longer open changes neither, though its error or warning
            // is still shown.
            document().sharing.publication = *response.publication;

            if (session.setPublication (*response.publication))
                refresh ({ Part::history });
        }

        if (response.error.isNotEmpty())
            platform.showStatusMessage (response.error);
        else if (response.warning.isNotEmpty())
            platform.showStatusMessage (response.warning);

        return;
    }

    // The start-up answer is always taken; any other answer only when it is the awaited one.
    if (response.type != Type::none && response.sequence != pendingDocumentRequest)
        return;

    // The wait ends on failure as well as on success, otherwise a refused request would leave the
    // page disabled. The flag must also be cleared before applyOpenedMix(), whose later steps
    // refuse to save while a request is pending.
    documentOperationPending = false;
    pendingDocumentRequest = 0;
    platform.setPageEnabled (true);

    if (response.opened.has_value())
    {
        // A request that failed left the open Mix as it was. While the store lacks some of its
        // edits, the worker's copy is the older stored one: the page keeps its own, so that the
        // edits are saved later instead of being lost.
        if (response.error.isNotEmpty() && response.opened->activeMixId == activeMixId && saveProblem.isNotEmpty())
        {
            // Only the names in the Mix selector are taken from the answer here; document, history
            // and saveProblem stay as they are, so the timed retry goes on.
            catalogEntries.clear();

            for (const auto& entry : response.opened->entries)
                catalogEntries.push_back ({ entry.id, entry.name });
        }
        else
        {
            // The worker stored the Mix it opened, except the first Mix of a store it could not
            // write; a rename stores the open Mix, perhaps with its file left behind.
            const auto unstored = response.error.startsWith (SolvaranMixRepository::unwritableStoreMessage);
            // For a rename, the warning can say that the Mix file lags behind its stored history,
            // which still counts as a save problem. For the other requests an opened Mix starts
            // without one, unless the store could not be written at all.
            saveProblem = unstored ? response.error
                                   : response.type == Type::rename ? projectionProblem (response.warning) : juce::String();
            // With no save awaited, noteSaveAnswer() ignores late answers to saves of the Mix that
            // was open before.
            newestSave = 0;
            ticksSinceSave = 0;

            // Renaming and exporting leave the same Mix open, so the user keeps the current view;
            // the other requests that open a Mix start with a reset one.
            const auto resetView = response.type != Type::rename && response.type != Type::exportMix;
            applyOpenedMix (std::move (*response.opened), resetView);
        }
    }
    else if (response.error.isNotEmpty() && response.type != Type::exportMix)
    {
        // Switch, create, duplicate and import first save the open Mix; only that save's failure
        // leaves them without a Mix to open.
        saveProblem = notSavedText (response.error);
        // Restarts the count so that the next retry comes a full interval after this failure.
        ticksSinceSave = 0;
    }

    updateStandingMessage();

    refresh ({ Part::mixSelector, Part::generation, Part::documentControls });

    // Built after the Mix has been opened, so the name is that of the new Mix: switching from "A"
    // to "B" reports "Switched to "B"".
    const auto message = documentResponseMessage (response, document().name);

    if (message.isNotEmpty())
        platform.showStatusMessage (message);

    // Too long for the status line and too important to fade: each refusal is told once, whole.
    if (! response.refused.isEmpty())
        platform.tellRefusedMixes (response.refused);

    // The start, and each copy taken back or dropped, lists the kept copies left; a failure leaves
    // its copy for the next start instead of asking again at once.
    if (response.type == Type::none || response.type == Type::takeBackKept || response.type == Type::dropKept)
    {
        // The list is replaced as a whole with what the worker still finds. On success the next
        // copy is offered at once, which is how several copies are worked through one after
        // another.
        keptMixes = std::move (response.kept);

        if (response.error.isEmpty())
            offerKeptMix();
    }
}

void SolvaranMixPageLogic::offerKeptMix()
{
    // "Later" and a refusal because the page is busy both set the postponed flag, which silences
    // further offers even when the worker lists more copies.
    if (keptMixesPostponed || keptMixes.empty())
        return;

    // Only the front copy is offered, and answerKeptMixOffer() acts on the front too, so the list
    // must not be reordered while the question is open.
    const auto& kept = keptMixes.front();
    platform.offerKeptMix (keptMixOfferTitle,
                           "When Solvaran DJ last closed, the Mix store could not take the changes to the Mix \""
                               + kept.history.currentDocument().name + "\", so they were kept in "
                               + kept.folder.getFullPathName() + ".\n\nTake Back stores them as that Mix and opens it; "
                               "Drop removes the kept copy; Later asks again at the next start.");
}

// Acts on the copy at the front of keptMixes. The list itself is not shortened here; the worker's
// answer brings the remaining copies.
void SolvaranMixPageLogic::answerKeptMixOffer (KeptMixAnswer answer)
{
    if (keptMixes.empty() || answer == KeptMixAnswer::later)
    {
        keptMixesPostponed = true;
        return;
    }

    // The page remembers one awaited sequence number only. A second request now would replace it,
    // and the answer to the first would be thrown away as unexpected.
    if (isBusy())
    {
        keptMixesPostponed = true;
        platform.showStatusMessage ("The kept Mix changes are offered again at the next start: another Mix request is under way");
        return;
    }

    const auto folder = keptMixes.front().folder;
    // Taking a copy back opens another Mix, so that request carries the open Mix's history along
    // to be saved first. Dropping a copy leaves the open Mix alone and needs just the folder.
    awaitDocumentResponse (answer == KeptMixAnswer::takeBack ? documentWorker.postTakeBackKept (activeMixId, session.history(), folder)
                                                             : documentWorker.postDropKept (folder));
}

// Makes an opened Mix the page's own. The ID and history are adopted before anything reads
// document(), and the loaded flag is set before the final sync, which would otherwise return
// without saving.
void SolvaranMixPageLogic::applyOpenedMix (SolvaranMixDocumentWorker::Opened opened, bool resetView)
{
    if (resetView)
        platform.resetForOpenedMix();

    catalogEntries.clear();

    for (const auto& entry : opened.entries)
        catalogEntries.push_back ({ entry.id, entry.name });

    activeMixId = opened.activeMixId;
    historyNotRead = opened.historyNotRead;
    session.adoptHistory (std::move (opened.document), std::move (opened.history));

    // Groups deleted since the Mix was saved leave its source filter.
    const auto groupsPruned = groupsReceived && pruneGroupIds (document().settings.groupIds);

    platform.writeTargetTrackCount (targetTrackCountForField());
    mixDocumentLoaded = true;
    // The listing must be delivered again for this Mix; until then startGeneration() answers that
    // the library is still loading.
    libraryListingReady = false;
    refresh ({ Part::all, Part::library });

    if (groupsPruned)
        syncActiveMixToSession();

    platform.activeMixChanged();
}

// Starts the page's single wait for the worker. The page is disabled until
// applyDocumentWorkerResponse() sees this very sequence number.
void SolvaranMixPageLogic::awaitDocumentResponse (juce::int64 sequence)
{
    // A sequence of 0 means that the worker took no request. No answer would ever come, so the
    // page is left enabled and only the message is shown.
    if (sequence == 0)
    {
        refresh ({ Part::documentControls });
        platform.showStatusMessage ("The Mix document worker is not available");
        return;
    }

    pendingDocumentRequest = sequence;
    documentOperationPending = true;
    platform.setPageEnabled (false);
    refresh ({ Part::documentControls });
}

// Words the status line for a finished request: the error if there is one, else a sentence for the
// request type, followed by warnings. `mixName` is the Mix open after the request, so deleting a
// Mix names the one opened in its place.
juce::String SolvaranMixPageLogic::documentResponseMessage (const SolvaranMixDocumentWorker::Response& response,
                                                            const juce::String& mixName)
{
    using Type = SolvaranMixDocumentWorker::RequestType;
    const auto quoted = "\"" + mixName + "\"";
    juce::String message = response.error;

    // The open Mix's save or the store's write failed: the copy stays for the next start.
    if (response.type == Type::takeBackKept && message.isNotEmpty())
        message = "The unsaved Mix changes were not taken back: " + message;

    if (message.isEmpty())
    {
        switch (response.type)
        {
            case Type::switchMix:   message = "Switched to " + quoted; break;
            case Type::create:      message = "Created " + quoted; break;
            case Type::duplicate:   message = "Duplicated mix as " + quoted; break;
            case Type::rename:      message = "Renamed mix to " + quoted; break;
            case Type::deleteMix:   message = "Deleted the mix and opened " + quoted; break;
            case Type::import:      message = "Imported " + quoted; break;
            case Type::exportMix:   message = "Exported " + quoted + " to " + response.file.getFileName(); break;
            case Type::takeBackKept: message = "Took back the unsaved changes to " + quoted; break;
            case Type::dropKept:    message = "Dropped the unsaved Mix changes kept in " + response.file.getFullPathName(); break;
            case Type::none:
            case Type::save:
            case Type::publicationUpdate:
            default:                break;
        }
    }

    if (response.warning.isNotEmpty())
    {
        // The status line is a single line, so the warning's lines are joined. "\r\n" is replaced
        // before "\n" to leave no stray "\r": a rename to "A" with the warning lines x and y gives
        // "Renamed mix to "A" | x; y".
        const auto warnings = response.warning.replace ("\r\n", "; ").replace ("\n", "; ");
        message = message.isEmpty() ? warnings : message + " | " + warnings;
    }

    return message;
}

//==============================================================================
juce::String SolvaranMixPageLogic::editRefusal() const
{
    // An empty result means that an edit can be recorded now; otherwise the text can be shown to
    // the user. A plug-in's Mix has no ID in the store, so the last check applies to the
    // application alone.
    if (! mixDocumentLoaded)
        return "Wait until the Mix has loaded";

    if (documentOperationPending)
        return "Wait until the Mix has opened";

    if (! plugIn && activeMixId.isEmpty())
        return "Create or import a Mix first";

    return {};
}

// Records the document, already changed by the caller, as a new undo step. False means that it was
// refused and nothing was recorded; true does not prove a change, since the session may find the
// document equal to the current revision, in which case nothing is saved.
bool SolvaranMixPageLogic::commitRevision (const juce::String& label)
{
    if (editRefusal().isNotEmpty())
        return false;

    // Another command records its edit while a replacement regenerates: the replacement ends
    // here, so its exclusion is not recorded and nothing restores an older document later.
    if (endOvertakenReplacement())
        refresh ({ Part::tracklist, Part::selection });

    // The name is filled in before the copy is taken, so the recorded revision has it too.
    if (document().name.isEmpty())
        document().name = "Untitled Mix";

    const auto copy = document();
    saveAndRefresh (session.commit (label, copy));
    return true;
}

// Records a change of the slots. The target is raised to at least the number of tracks and is not
// lowered: 12 slots with a target of 10 make it 12, 8 slots leave it at 10. The result is held
// within 1 to 999.
bool SolvaranMixPageLogic::commitTracklistEdit (const juce::String& label)
{
    auto& doc = document();
    // Done before the commit, so that tracks and target form one undo step.
    doc.targetTrackCount = juce::jlimit (1, 999, juce::jmax ((int) doc.slots.size(), (int) doc.targetTrackCount));
    const auto recorded = commitRevision (label);
    // Refreshes even when the edit was refused, as the slots have already changed on the page.
    // This part also discards a dead-end notice.
    refresh ({ Part::tracklist });
    return recorded;
}

void SolvaranMixPageLogic::commitTransitionChange (const juce::String& label)
{
    // The pair table is derived from the profile. It is rebuilt first so that the redrawn
    // transitions and the recorded copy both use the changed rules.
    document().settings.strategy.transitionProfile.rebuildPairTable();
    refresh ({ Part::transitions, Part::settings });
    commitRevision (label);
}

// Saves a change the user did not make, such as a pruned group or a moved track's new path, by
// amending the current revision. No undo step appears, so undo still goes back to the user's own
// last edit.
void SolvaranMixPageLogic::syncActiveMixToSession()
{
    if (! mixDocumentLoaded || documentOperationPending)
        return;

    if (! plugIn && activeMixId.isEmpty())
        return;

    // The amended revision is saved as it is: a replacement regenerating now ends first, or its
    // temporary exclusion would be saved with it and a later cancel would restore only the page.
    if (endOvertakenReplacement())
        refresh ({ Part::tracklist, Part::selection });

    const auto copy = document();
    saveAndRefresh (session.amendCurrentRevision (copy));
}

// Posts the whole history, not a difference, so a later save makes up for an earlier one that
// failed.
void SolvaranMixPageLogic::postSaveOfOpenMix()
{
    // The newest sequence replaces the former one, whose answer then no longer counts. A result of
    // 0 means that nothing was posted, and newestSave keeps its value.
    if (const auto sequence = documentWorker.postSave (activeMixId, session.history()); sequence != 0)
        newestSave = sequence;

    ticksSinceSave = 0;
}

// Turns a save's answer into saveProblem. With two saves posted in a row, the answer to the first
// is passed over and only the second decides what the standing message says.
void SolvaranMixPageLogic::noteSaveAnswer (const SolvaranMixDocumentWorker::Response& response)
{
    // Only the newest save of the open Mix tells what the store holds now.
    if (response.mixId != activeMixId || response.sequence != newestSave)
        return;

    newestSave = 0;
    ticksSinceSave = 0;

    if (response.error.isNotEmpty())
    {
        saveProblem = notSavedText (response.error);
    }
    else
    {
        // The history is stored; a Mix file left behind it still counts as not saved.
        saveProblem = projectionProblem (response.warning);
        // The store now holds the page's history, so the standing note about a history that could
        // not be read is withdrawn.
        historyNotRead.clear();
    }

    updateStandingMessage();
}

// One message can stand at a time. An unsaved Mix outranks an unread history, and an empty text
// removes whatever stood there.
void SolvaranMixPageLogic::updateStandingMessage()
{
    if (saveProblem.isNotEmpty())
        platform.showStandingMessage (saveProblem);
    else if (historyNotRead.isNotEmpty())
        platform.showStandingMessage (historyNotReadMessage + historyNotRead);
    else
        platform.showStandingMessage ({});
}

// Collects a pair of distribution level and integrated loudness for each measured track. Slots
// without a track in the listing or without a usable analysis are skipped, so the number of pairs
// can be lower than the slot count passed beside them.
SolvaranMixShare::MixBusGain SolvaranMixPageLogic::computeMixBusGain()
{
    std::vector<std::pair<double, double>> pairs;
    const auto& doc = document();

    for (const auto& slot : doc.slots)
    {
        const auto* track = findTrack (slot.path);

        if (track == nullptr)
            continue;

        const auto& analysis = track->levelAnalysis;

        // Levels are comparable only within one contour, so analyses made with another one are
        // left out, as are those whose loudness is not finite.
        if (isValidLevelAnalysis (analysis) && analysis.contour == LevelContourType::ecma418 && std::isfinite (analysis.integratedLufs))
            pairs.emplace_back (analysis.distributionLevelDb, analysis.integratedLufs);
    }

    return SolvaranMixShare::mixBusGain (pairs, (int) doc.slots.size(), doc.settings.targetLufs);
}

// Common end of committing and amending. `changed` is the session's own answer; without a change
// neither a save nor a redraw is due.
void SolvaranMixPageLogic::saveAndRefresh (bool changed)
{
    if (! changed)
        return;

    if (! plugIn)
        postSaveOfOpenMix();

    refresh ({ Part::history });
}

void SolvaranMixPageLogic::setTargetTrackCount()
{
    // Text without a leading number reads as 0 and becomes 1, and 1500 becomes 999. The corrected
    // number is written back even when it equals the present target, so the field does not keep an
    // invalid text.
    const auto count = juce::jlimit (1, 999, platform.targetTrackCountText().trim().getIntValue());
    platform.writeTargetTrackCount (count);

    // Without this test each start of a generation, which calls this method, would add an empty
    // undo step.
    if (count == document().targetTrackCount)
        return;

    document().targetTrackCount = count;
    commitRevision ("Change Target Track Count");
    refresh ({ Part::targetTrackCount });
}

bool SolvaranMixPageLogic::canUndoOrRedo (bool redo)
{
    // A history step during a generation would change the document that the result is about to be
    // applied to, so stepping waits until the generation has ended.
    if (! mixDocumentLoaded || documentOperationPending || isGenerating())
        return false;

    const auto& h = history();

    if (! redo)
        return h.currentIndex >= 1;

    // Index 0 is the oldest revision and has nothing before it. With 5 revisions, redo is possible
    // at indices 0 to 3 and not at 4.
    return h.currentIndex >= 0 && h.currentIndex + 1 < (int) h.revisions.size();
}

void SolvaranMixPageLogic::undoOrRedo (bool redo)
{
    if (! canUndoOrRedo (redo))
        return;

    if (! plugIn)
    {
        // Stepping must not give this Mix the name another saved Mix has meanwhile taken.
        const auto& h = history();
        const auto& target = h.revisions[(size_t) (h.currentIndex + (redo ? 1 : -1))];
        const auto targetName = target.document.name.trim();
        // An action belongs to the revision it produced. At index 2, undo goes to 1 but names the
        // action of 2; redo from 1 goes to 2 and names the same action.
        const auto& label = redo ? target.action : h.revisions[(size_t) h.currentIndex].action;

        for (const auto& entry : catalogEntries)
        {
            // Names are compared trimmed and without regard to case, so "set a" blocks a step back
            // to "Set A ". The Mix's own entry is skipped, or an unchanged name would block every
            // step.
            if (entry.id != activeMixId && entry.name.trim().equalsIgnoreCase (targetName))
            {
                platform.showStatusMessage (juce::String ("Cannot ") + (redo ? "redo " : "undo ") + label
                                            + "; another Mix is already named \"" + targetName + "\"");
                return;
            }
        }
    }

    // Both values are read before stepping, because undo() and redo() replace what document()
    // returns.
    const auto keyModelBefore = document().settings.keyModel;
    const auto keyProfileBefore = document().settings.keyProfile;
    const auto label = redo ? session.redo() : session.undo();

    if (! label.has_value())
        return;

    platform.resetAfterHistoryStep();

    // A step that keeps the key context keeps the listing, which was made for that very context:
    // only the revision stepped to follows its moved tracks. Asking for a new one read the whole
    // library with its key evidence at every undo, beside the listing still in use.
    if (libraryListingReady && document().settings.keyModel == keyModelBefore
        && keyProfilesEqual (document().settings.keyProfile, keyProfileBefore))
        relinkToListing();
    else
        libraryListingReady = false;

    if (! plugIn)
    {
        // A revision can carry an earlier name, so the selector's entry follows it at once instead
        // of waiting for the worker to send a new list.
        for (auto& entry : catalogEntries)
            if (entry.id == activeMixId)
                entry.name = document().name;

        // Natural order puts "Mix 2" before "Mix 10" and ignores case; equal names are ordered by
        // ID so that the order is the same each time.
        std::sort (catalogEntries.begin(), catalogEntries.end(), [] (const CatalogEntry& a, const CatalogEntry& b)
        {
            const auto order = a.name.compareNatural (b.name, false);
            return order != 0 ? order < 0 : a.id < b.id;
        });
    }

    refresh ({ Part::all, Part::library, Part::mixSelector });
    platform.activeMixChanged();

    // The stored history includes the position within it, so a step has to be saved although it
    // records no new revision.
    if (! plugIn)
        postSaveOfOpenMix();

    platform.showStatusMessage ((redo ? "Redid " : "Undid ") + *label);
}

juce::String SolvaranMixPageLogic::undoTooltip()
{
    if (! canUndoOrRedo (false))
        return "Nothing to undo in this Mix";

    const auto& h = history();
    // canUndoOrRedo() has just confirmed that the index is in range. Undo reads the current
    // revision's action, redo the next one's.
    return "Undo " + h.revisions[(size_t) h.currentIndex].action + " (Ctrl/Cmd+Z)";
}

juce::String SolvaranMixPageLogic::redoTooltip()
{
    if (! canUndoOrRedo (true))
        return "Nothing to redo in this Mix";

    const auto& h = history();
    return "Redo " + h.revisions[(size_t) h.currentIndex + 1].action + " (Ctrl/Cmd+Shift+Z or Ctrl+Y)";
}

//==============================================================================
void SolvaranMixPageLogic::stopGeneration()
{
    // Cancelling only asks the generator to stop. The end arrives later as a cancelled result in
    // applyGenerationResult(), which then restores a pending replacement. False means that there
    // was nothing to stop.
    if (! generator.cancel())
        return;

    refresh ({ Part::generation });
    platform.showStatusMessage ("Stopping mix generation...");
}

// Starts a generation for the whole tracklist or for the selected segment. A caller that replaces
// a track sets the pending replacement first, so each early exit before the generator has started
// must restore it, or the track's temporary exclusion would stay in the document.
void SolvaranMixPageLogic::startGeneration (bool segmentOnly, bool newTake)
{
    // The same command cancels while a generation runs; this is why generateControls() labels the
    // button "Cancel" and keeps it enabled.
    if (isGenerating())
    {
        stopGeneration();
        return;
    }

    const auto selected = platform.selectedRows();

    // The table has one row more than there are tracks, so a selected row can equal slotCount()
    // and must be refused here.
    if (segmentOnly && (selected.size() != 1 || selected.front() < 0 || selected.front() >= slotCount()))
    {
        restorePendingReplacement();
        platform.showStatusMessage ("Select one track to regenerate its unlocked segment");
        return;
    }

    if (! libraryListingReady || planningChangesPending)
    {
        restorePendingReplacement();
        platform.showStatusMessage ("The mix library is still loading");
        return;
    }

    // Takes over a number typed into the field but not confirmed yet, before the document goes
    // into the request.
    setTargetTrackCount();

    const auto mixBpm = getEffectiveMixBpm();
    SolvaranMixPlanningSource source { document(), planningSnapshot(), savedGems, mixBpm.has_value(), mixBpm.value_or (0.0) };
    // Without exactly one selected track the range covers the whole tracklist; with one, it is
    // narrowed to that track's segment, `end` being exclusive.
    source.selectionEnd = slotCount();

    if (selected.size() == 1)
        if (auto segment = segmentOf (selected.front()))
        {
            source.selectionFirst = segment->first;
            source.selectionEnd = segment->end;
        }

    auto request = makePlannerRequest (source, segmentOnly);

    if (newTake)
    {
        // A fresh random seed lets the planner settle on a different result. The search mode is
        // set to automatic for this request only; the document's own setting is untouched.
        request.variationSeed = drawVariationSeed();
        request.searchMode = SearchMode::automatic;
    }

    // Read before the request is moved into the generator, as the status message below still needs
    // it.
    const auto searchMode = request.searchMode;
    generationProgress = 0.0;

    if (! generator.start (std::move (request), segmentOnly))
    {
        restorePendingReplacement();
        return;
    }

    // The old notice goes only once the generator has really started, so a refused start leaves
    // the last explanation on screen.
    deadEndNotice.clear();
    refresh ({ Part::generation });

    if (newTake)
        platform.showStatusMessage (segmentOnly ? "Finding a new take on the selected segment..." : "Finding another take...");
    else if (segmentOnly)
        platform.showStatusMessage ("Regenerating the selected segment...");
    else if (searchMode == SearchMode::optimal)
        platform.showStatusMessage ("Searching for a provably optimal tracklist...");
    else
        platform.showStatusMessage ("Finding the strongest tracklist...");
}

// The fraction is clamped and rounded to whole percent: 0.456 gives "Generating tracklist - 46%",
// and 1.2 gives 100%.
juce::String SolvaranMixPageLogic::progressText (double progress, bool cancelling)
{
    return juce::String (cancelling ? "Stopping generation" : "Generating tracklist") + " - "
         + juce::String (juce::roundToInt (100.0 * juce::jlimit (0.0, 1.0, progress))) + "%";
}

void SolvaranMixPageLogic::updateGenerationProgress()
{
    const auto status = generator.getStatus();

    if (! status.running)
        return;

    generationProgress = juce::jlimit (0.0, 1.0, status.progress);
    platform.showGenerationProgress (generationProgress, progressText (generationProgress, status.cancelling));
}

SolvaranMixPageLogic::GenerateControls SolvaranMixPageLogic::generateControls() const
{
    const auto status = generator.getStatus();
    GenerateControls controls;

    if (! status.running)
    {
        controls.text = "Generate Tracklist";
        controls.tooltip = "Generate a compatible tracklist; locked sequences may move, while Intro and Closer stay pinned";
        // These are the two conditions startGeneration() checks again, so the button is disabled
        // in the cases where pressing it would only yield "still loading".
        controls.generateEnabled = libraryListingReady && ! planningChangesPending;
        controls.anotherTakeEnabled = controls.generateEnabled;
        return controls;
    }

    controls.editsEnabled = false;
    controls.progressShown = true;

    if (status.cancelling)
    {
        controls.text = "Stopping...";
        controls.tooltip = "Waiting for tracklist generation to stop";
        return controls;
    }

    controls.text = "Cancel";
    controls.tooltip = "Cancel tracklist generation";
    // Enabled although edits are not: pressing it now is how a generation is cancelled.
    controls.generateEnabled = true;
    return controls;
}

// Ends a generation in one of three ways: cancelled, dead end, or a complete tracklist. In each of
// them the listing held back meanwhile is applied, and a replacement is either restored or, on
// success, recorded.
void SolvaranMixPageLogic::applyGenerationResult (SolvaranMixGenerator::Outcome outcome)
{
    refresh ({ Part::generation });
    const auto& result = outcome.result;

    if (result.cancelled)
    {
        restorePendingReplacement();
        platform.showStatusMessage ("Tracklist generation canceled");
        applyDeferredLibraryListing();
        return;
    }

    if (result.message.isNotEmpty() || ! SolvaranMixPlanner::Result::isFullyCompatible (result))
    {
        // Asked before restoring, which empties pendingReplacement; the text would otherwise never
        // mention the restored track.
        const auto restored = pendingReplacement.has_value();
        restorePendingReplacement();
        const auto reason = result.message.isNotEmpty() ? result.message : juce::String (defaultDeadEndReason);
        const auto anyLocked = std::any_of (document().slots.begin(), document().slots.end(),
                                            [] (const auto& slot) { return slot.locked; });
        // Must come before the notice is set: applying a listing refreshes the library part, which
        // discards a dead-end notice. The locks above are read after the restore, since that can
        // put back the slot's own lock.
        applyDeferredLibraryListing();
        deadEndNotice = deadEndText (reason, restored, outcome.segment, slotCount(), document().targetTrackCount, anyLocked);
        Elements summary;
        summary.set ((size_t) Element::selectionSummary);
        platform.updateElements (summary);
        platform.showStatusMessage (deadEndNotice);
        return;
    }

    // Compared while the document still holds the former tracklist; after
    // applyGeneratedTracklist() both sides would be the same.
    const auto change = compareTracklists (document().slots, result.slots);
    const auto strategy = document().settings.strategy.bpmStrategy;
    applyGeneratedTracklist (outcome);
    platform.showStatusMessage (generationSummary (result, outcome.segment, outcome.anotherTake, change, strategy));
    // Comes last, because applying the tracklist looks its tracks up in the listing the planner
    // worked with.
    applyDeferredLibraryListing();
}

// Writes the generated slots into the document, records them as one revision and selects the
// matching rows again.
void SolvaranMixPageLogic::applyGeneratedTracklist (const SolvaranMixGenerator::Outcome& outcome)
{
    const auto& result = outcome.result;
    auto& doc = document();
    const auto selected = platform.selectedRows();
    juce::StringArray selectedKeys;

    for (auto row : selected)
        if (row >= 0 && row < (int) doc.slots.size())
            selectedKeys.add (SolvaranLibrary::pathKey (doc.slots[(size_t) row].path));

    // Slot-by-slot merging needs equal lengths. A whole generation, or a segment result of another
    // length, replaces the slots altogether.
    if (! outcome.segment || result.slots.size() != doc.slots.size())
    {
        doc.slots = result.slots;
    }
    else
    {
        // A segment keeps every position's own lock, roles and exclusions.
        for (size_t i = 0; i < doc.slots.size(); ++i)
        {
            auto& slot = doc.slots[i];
            const auto& generated = result.slots[i];
            slot.path = generated.path;
            slot.approvedIncomingPath = generated.approvedIncomingPath;
            slot.approval = generated.approval;
            slot.transitionProvenance = generated.transitionProvenance;
        }
    }

    // The slots are normalised before the incoming transitions are refreshed, so that the
    // transitions are worked out for the final slots.
    SolvaranMixDocument::normaliseSlots (doc);
    SolvaranTracklistEdits::refreshIncomingTransitions (doc, result, [this] (const juce::String& reference) { return findTrack (reference); });

    juce::String name;

    if (pendingReplacement.has_value())
    {
        name = pendingReplacement->revisionName;
        // Must be cleared before the commit. commitRevision() treats a replacement still pending
        // as overtaken and would take its exclusion out of the very revision that records it.
        pendingReplacement.reset();
    }
    else if (outcome.anotherTake)
    {
        name = outcome.segment ? "New Take on Segment" : "Another Take";
    }
    else
    {
        name = outcome.segment ? "Regenerate Tracklist Segment" : "Generate Tracklist";
    }

    commitTracklistEdit (name);

    std::vector<int> rows;

    if (outcome.segment)
    {
        // A segment keeps its positions, so the same rows stay selected, even though they may now
        // hold other tracks.
        for (auto row : selected)
            if (row >= 0 && row < slotCount())
                rows.push_back (row);
    }
    else
    {
        // In a whole new tracklist the selection follows the tracks. Marking used rows handles
        // duplicates: if A was selected twice and now stands at rows 1 and 5, both are selected
        // instead of row 1 twice. A track that is gone drops out of the selection.
        std::vector<bool> taken (doc.slots.size(), false);

        for (const auto& key : selectedKeys)
            for (size_t i = 0; i < doc.slots.size(); ++i)
                if (! taken[i] && SolvaranLibrary::pathKey (doc.slots[i].path) == key)
                {
                    taken[i] = true;
                    rows.push_back ((int) i);
                    break;
                }
    }

    platform.selectRows (rows);
    refresh ({ Part::selection });
}

// Compares two tracklists by path key. From A B C D to A C B E there is one new track (E) and one
// left out (D), and the kept ones have former places 0, 2, 1, so their order counts as changed.
SolvaranMixPageLogic::TracklistChange SolvaranMixPageLogic::compareTracklists (const std::vector<SolvaranMixPlanner::Slot>& before,
                                                                                const std::vector<SolvaranMixPlanner::Slot>& after)
{
    TracklistChange change;
    // True only if the same track stands at each position; a mere reordering makes it false, and
    // so does an empty result.
    change.sameTracks = ! after.empty() && after.size() == before.size();

    for (size_t i = 0; change.sameTracks && i < before.size(); ++i)
        change.sameTracks = SolvaranLibrary::pathKey (before[i].path) == SolvaranLibrary::pathKey (after[i].path);

    juce::StringArray previousKeys, resultKeys;

    for (const auto& slot : before)
        previousKeys.add (SolvaranLibrary::pathKey (slot.path));

    for (const auto& slot : after)
        resultKeys.add (SolvaranLibrary::pathKey (slot.path));

    for (const auto& key : resultKeys)
        if (! previousKeys.contains (key))
            ++change.newTracks;

    for (const auto& key : previousKeys)
        if (! resultKeys.contains (key))
            ++change.leftOutTracks;

    // The kept tracks, read in the result's order, stand where they stood relative to each other.
    int lastPlace = -1;

    for (const auto& key : resultKeys)
    {
        // indexOf() returns the first place, so repeated tracks share one place. Equal places do
        // not count as a change of order, because only a smaller one does.
        const auto place = previousKeys.indexOf (key);

        if (place < 0)
            continue;

        if (place < lastPlace)
            change.keptOrder = false;

        lastPlace = place;
    }

    return change;
}

// Builds the status line for a successful generation, for example "Generated 12-track mix |
// optimal | moved locked sequence 3-5 to 7-9".
juce::String SolvaranMixPageLogic::generationSummary (const SolvaranMixPlanner::Result& result, bool segment, bool newTake,
                                                      const TracklistChange& change, BpmStrategy bpmStrategy)
{
    const auto sameTracks = change.sameTracks;
    const auto newTracks = change.newTracks;

    const auto tracks = (int) result.slots.size();
    // A request count below 1 means that none was given; the number of generated tracks stands in
    // for it.
    const auto requested = result.requestedTrackCount < 1 ? tracks : (int) result.requestedTrackCount;

    // A new take that found the very same tracklist has nothing to announce, so the line suggests
    // what to loosen instead. BPM allowances are offered only when a BPM strategy is in force.
    if (newTake && sameTracks)
        return juce::String ("No other equally strong ") + (segment ? "segment" : "tracklist") + " | exclude a track or broaden "
             + (bpmStrategy != BpmStrategy::none ? "BPM allowances, half/double-time, or Groups" : "Settings or Groups");

    juce::String text;

    if (newTake)
    {
        if (segment)
            text = "New take on segment";
        else if (result.shortened)
            text = "Another take with " + juce::String (tracks) + " of " + juce::String (requested) + " requested tracks";
        else
            text = "Another take";

        // New tracks are mentioned first and hide the other cases. Without new ones, a shorter
        // result reports how many tracks were left out and whether the others kept their order;
        // else only the order can differ.
        if (newTracks > 0)
            text << " | " << countWord (newTracks, " new track", " new tracks");
        else if (change.leftOutTracks == 0)
            text << " | same tracks in a new order";
        else
            text << " | " << countWord (change.leftOutTracks, " track left out", " tracks left out")
                 << (change.keptOrder ? ", the others in their order" : ", the others in a new order");
    }
    else
    {
        if (segment)
            text = "Regenerated segment";
        else if (result.shortened)
            text = "Generated " + juce::String (tracks) + " of " + juce::String (requested) + " requested tracks | kept best compatible progress";
        else
            text = "Generated " + juce::String (tracks) + "-track mix";

        if (result.provenOptimal)
            text << " | optimal";
        else if (result.stoppedBySearchBudget)
            text << " | best found in Auto budget";
    }

    const auto& moved = result.movedLockedSequences;

    // One moved sequence is described by its positions, several only by their number, to keep the
    // line short. A sequence with oldFirst 2 and oldEnd 5 reads "3-5".
    if (moved.size() == 1)
        text << " | moved locked sequence " << positionRange (moved[0].oldFirst, moved[0].oldEnd)
             << " to " << positionRange (moved[0].newFirst, moved[0].newEnd);
    else if (moved.size() > 1)
        text << " | moved " << (int) moved.size() << " locked sequences";

    if (! newTake && sameTracks)
        text << " | same tracks: still the strongest route; try Another Take for an equally strong alternative";

    return text;
}

// Says why nothing was found, what became of the Mix, and what to try. An 8-track Mix with a
// target of 20 and no locks gives "Dead end: ... | Mix remains 8 of 20 tracks | reduce Tracks or
// broaden Groups and Settings".
juce::String SolvaranMixPageLogic::deadEndText (const juce::String& reason, bool replacementRestored, bool segment,
                                                int slots, int targetCount, bool anyLocked)
{
    juce::String text = "Dead end: " + reason;

    if (replacementRestored)
        text << " | previous track restored";
    else if (segment)
        text << " | selected segment unchanged";
    else
        text << " | Mix remains " << slots << " of " << targetCount << " tracks";

    // Advice about unlocking is given only when a track is locked. A segment is bounded by locked
    // neighbours that cannot move, hence its own wording.
    if (! anyLocked)
        text << " | reduce Tracks or broaden Groups and Settings";
    else if (segment)
        text << " | unlock a boundary track or use Generate Tracklist to let locked sequences move";
    else
        text << " | unlock or change a locked sequence, reduce Tracks, or broaden Settings";

    return text;
}

void SolvaranMixPageLogic::clearDeadEndNotice()
{
    if (deadEndNotice.isEmpty())
        return;

    deadEndNotice.clear();
    Elements summary;
    summary.set ((size_t) Element::selectionSummary);
    platform.updateElements (summary);
}

// Remembers the slot as it was in `before`, the document prior to the replacement's change. A row
// outside it leaves nothing pending, so a later restore does nothing; an earlier pending
// replacement is forgotten in any case.
void SolvaranMixPageLogic::setPendingReplacement (const SolvaranMixDocument& before, int row, const juce::String& revisionName)
{
    pendingReplacement.reset();

    if (row >= 0 && row < (int) before.slots.size())
        pendingReplacement = PendingReplacement { row, before.slots[(size_t) row], revisionName };
}

// Takes the replacement's change back out of the document without redrawing or saving. True means
// that one was pending, even if its track has since been removed and nothing could be put back;
// the callers use this to decide whether to refresh or stop.
bool SolvaranMixPageLogic::undoPendingReplacement()
{
    if (! pendingReplacement.has_value())
        return false;

    const auto pending = std::move (*pendingReplacement);
    pendingReplacement.reset();

    // Only what the replacement changed goes back, on the slot that still holds the track (an
    // insertion meanwhile may have moved it): the rest of the document keeps every later edit.
    auto& slots = document().slots;
    const auto key = SolvaranLibrary::pathKey (pending.slot.path);
    const auto holdsTrack = [&] (int i) { return SolvaranLibrary::pathKey (slots[(size_t) i].path) == key; };
    // The remembered row is tried first, which matters when the same track stands in several
    // slots. If it holds another track, the first slot with this one is used: after an insertion
    // above row 3, the track is found at row 4.
    auto row = pending.row < (int) slots.size() && holdsTrack (pending.row) ? pending.row : -1;

    for (int i = 0; row < 0 && i < (int) slots.size(); ++i)
        if (holdsTrack (i))
            row = i;

    if (row < 0)
        return true;

    auto& slot = slots[(size_t) row];
    slot.excludedPaths = pending.slot.excludedPaths;
    slot.locked = pending.slot.locked;
    slot.intro = pending.slot.intro;
    slot.closer = pending.slot.closer;
    return true;
}

// For an edit that arrives while a replacement is still regenerating. The callers refresh the page
// themselves when this returns true.
bool SolvaranMixPageLogic::endOvertakenReplacement()
{
    if (! undoPendingReplacement())
        return false;

    // The running regeneration was the replacement's own: taken later, its segment would be
    // recorded as a plain regeneration, without the exclusion that made it a replacement.
    stopGeneration();
    return true;
}

// For a replacement that failed or was cancelled. Unlike endOvertakenReplacement(), it does not
// stop the generator, because here none is running for it any more.
void SolvaranMixPageLogic::restorePendingReplacement()
{
    if (undoPendingReplacement())
        refresh ({ Part::tracklist, Part::selection });
}

//==============================================================================
void SolvaranMixPageLogic::applyLibraryListing (std::vector<SolvaranLibrary::Track> tracks, ListingIndex index,
                                                const juce::String& error)
{
    // The tracks are moved, not copied, into a shared constant list, so that the planner and the
    // page can read the same one.
    applySharedLibraryListing (std::make_shared<const std::vector<SolvaranLibrary::Track>> (std::move (tracks)), std::move (index), error);
}

// Puts a new library listing in place. A null snapshot counts as an empty library, and an error is
// only reported: the tracks that came with it are still applied.
void SolvaranMixPageLogic::applySharedLibraryListing (SolvaranMixPlanner::LibrarySnapshot snapshot, ListingIndex index,
                                                      const juce::String& error)
{
    if (snapshot == nullptr)
        snapshot = std::make_shared<const std::vector<SolvaranLibrary::Track>>();

    // The planner's input and the page's listing stay apart while a generation runs.
    if (isGenerating())
    {
        // Only the latest waiting listing is kept. It starts with no ratings, since those
        // collected so far belonged to the one it replaces, which is released in the background.
        SolvaranBackgroundRelease::release (std::exchange (deferredListing, DeferredListing { std::move (snapshot), std::move (index), error, {} }));
        return;
    }

    // findTrack() uses the index's positions to address the snapshot, so an index made for another
    // number of tracks is useless; a matching one is built here.
    if (index == nullptr || index->trackCount() != snapshot->size())
        index = SolvaranLibrary::ListingIndex::make (*snapshot, {}, SolvaranLibrary::ListingIndex::Use::planning);

    // The listing replaced and its index are freed away from the message thread.
    SolvaranBackgroundRelease::release (std::exchange (listingIndex, std::move (index)));
    // Only the earlier locations of moved files are kept: a track's own reference leads nowhere new.
    movedTracks = listingIndex->earlierPathsOfMovedTracks();

    SolvaranBackgroundRelease::release (std::exchange (listing, std::move (snapshot)));
    // Index, moved tracks and listing must all be the new ones by now, as relinking reads the last
    // two and findTrack() the first.
    const auto relinked = relinkToListing();
    libraryListingReady = true;

    if (error.isNotEmpty())
        platform.showStatusMessage ("Mix library error: " + error);
    else if (relinked > 0)
        platform.showStatusMessage ("Updated moved-track references in this Mix");

    refresh ({ Part::library });
}

// Points slots at the new locations of moved files and returns how many references changed. A
// change is saved by amending the revision, so it cannot be undone separately.
int SolvaranMixPageLogic::relinkToListing()
{
    // A document that nothing could record now (a Mix still opening) is relinked by the listing
    // that follows its opening instead.
    const auto relinked = listing == nullptr || movedTracks.empty() || editRefusal().isNotEmpty()
                              ? 0 : SolvaranMixDocument::relinkMovedTracks (document(), *listing, movedTracks);

    if (relinked > 0)
        syncActiveMixToSession();

    return relinked;
}

void SolvaranMixPageLogic::setPlanningChangesPending (bool pending)
{
    // The generate buttons depend on this flag, so they are redrawn when it really changes.
    if (std::exchange (planningChangesPending, pending) != pending)
        refresh ({ Part::generation });
}

void SolvaranMixPageLogic::applyDeferredLibraryListing()
{
    if (! deferredListing.has_value())
        return;

    // Moved out and cleared first, so that applying it starts with an empty slot for a listing
    // that may arrive next.
    auto deferred = std::move (*deferredListing);
    deferredListing.reset();
    applySharedLibraryListing (std::move (deferred.tracks), std::move (deferred.index), deferred.error);

    // Replayed in the order in which they came in, so the last rating given to a track wins. They
    // were kept apart because the waiting listing was made before them.
    for (const auto& [references, rating] : deferred.ratings)
        applyRatingChange (references, rating);
}

void SolvaranMixPageLogic::setLibraryGroups (std::vector<SolvaranLibrary::Group> groups)
{
    libraryGroups = std::move (groups);
    // From now on applyOpenedMix() may prune too. If no Mix is loaded yet, the sync below does
    // nothing and the pruning is done when one opens.
    groupsReceived = true;

    if (pruneGroupIds (document().settings.groupIds))
        syncActiveMixToSession();

    refresh ({ Part::mixSource });
}

// Drops group IDs that the library no longer has and tells whether any went, so that the caller
// saves only then. With the filter {a, b} and only group a known, b is removed.
bool SolvaranMixPageLogic::pruneGroupIds (juce::StringArray& groupIds) const
{
    bool removed = false;

    // Runs backwards, so that removing an entry does not shift those still to be checked.
    for (int i = groupIds.size(); --i >= 0;)
    {
        const auto& key = groupIds[i];

        // The key for tracks without a group stands for no entry in libraryGroups and would
        // otherwise be removed as unknown.
        if (key == SolvaranLibrary::ungroupedGroupKey)
            continue;

        const auto known = std::any_of (libraryGroups.begin(), libraryGroups.end(),
                                        [&key] (const SolvaranLibrary::Group& group) { return group.id == key; });

        if (! known)
        {
            groupIds.remove (i);
            removed = true;
        }
    }

    return removed;
}

SolvaranMixPlanner::LibrarySnapshot SolvaranMixPageLogic::planningSnapshot()
{
    // The planner gets a list in any case, an empty one if no listing has arrived.
    return listing != nullptr ? listing : std::make_shared<const std::vector<SolvaranLibrary::Track>>();
}

void SolvaranMixPageLogic::loadSavedGems (std::vector<SolvaranLibrary::SavedGem> gems, const juce::String& error)
{
    if (error.isNotEmpty())
    {
        // On an error the gems loaded before stay in use, instead of vanishing from the table.
        platform.showStatusMessage ("Could not load saved gems: " + error);
        return;
    }

    savedGems = std::move (gems);
    refresh ({ Part::savedGems });
}

// Updates the page's own copy of the rank. Direction counts, so a gem from A to B is not matched
// by B to A; a pair without a gem is ignored.
void SolvaranMixPageLogic::setSavedGemRank (const juce::String& source, const juce::String& destination, int rank)
{
    const auto sourceKey = SolvaranLibrary::pathKey (source);
    const auto destinationKey = SolvaranLibrary::pathKey (destination);

    for (auto& gem : savedGems)
    {
        if (SolvaranLibrary::pathKey (gem.sourcePath) == sourceKey && SolvaranLibrary::pathKey (gem.destinationPath) == destinationKey)
        {
            if (gem.rank != rank)
            {
                gem.rank = rank;
                refresh ({ Part::savedGems });
            }

            return;
        }
    }
}

// Applies a new rating to the tracks named by their references, in the shown listing and, by way
// of the replay list, in a waiting one.
void SolvaranMixPageLogic::applyRatingChange (const juce::StringArray& references, int rating)
{
    const auto rated = SolvaranLibrary::makePathKeySet (references);
    const auto needsChange = [&] (const SolvaranLibrary::Track& track)
    {
        return track.personalRating != rating && rated.contains (track.referenceKey());
    };

    // The listing held back may be shared with its maker, which never sees it change: it takes
    // the ratings once it is shown.
    if (deferredListing.has_value())
        deferredListing->ratings.emplace_back (references, rating);

    // The listing is copied only if a track really changes, as the copy covers the whole library.
    if (listing == nullptr || std::none_of (listing->begin(), listing->end(), needsChange))
        return;

    // A running planner may read the shown listing: the page takes a changed copy; the positions,
    // and so the index, stay.
    auto changed = std::make_shared<std::vector<SolvaranLibrary::Track>> (*listing);

    for (auto& track : *changed)
        if (needsChange (track))
            track.personalRating = rating;

    listing = std::move (changed);
    refresh ({ Part::library });
}

// Looks a path up through the index. The pointer leads into the current listing and ends with it:
// a new listing or a rating change replaces that list, so it must not be kept across such calls.
const SolvaranLibrary::Track* SolvaranMixPageLogic::findTrack (const juce::String& reference) const
{
    if (listing == nullptr)
        return nullptr;

    const auto found = listingIndex != nullptr ? listingIndex->firstPositionWithKey (SolvaranLibrary::pathKey (reference))
                                               : std::nullopt;

    if (! found.has_value() || *found >= listing->size())
        return nullptr;

    return &(*listing)[*found];
}

const SolvaranLibrary::Track* SolvaranMixPageLogic::trackForRow (int row)
{
    // Also turns away the extra row below the last track, for which the table may ask.
    if (row < 0 || row >= slotCount())
        return nullptr;

    return findTrack (document().slots[(size_t) row].path);
}

// Entry i - 1 describes the transition into slot i, so 3 slots give 2 entries. transitionText()
// depends on this offset.
void SolvaranMixPageLogic::rebuildTransitionRows()
{
    transitionRows.clear();
    const auto& doc = document();

    if (doc.slots.empty())
        return;

    const auto label = shortTransitionProfileLabel (doc.settings);
    const auto mixBpm = getEffectiveMixBpm();

    for (size_t i = 1; i < doc.slots.size(); ++i)
    {
        const auto* previous = findTrack (doc.slots[i - 1].path);
        const auto* track = findTrack (doc.slots[i].path);

        if (previous == nullptr || track == nullptr)
        {
            // An empty entry holds the place of a pair whose track is not in the listing; without
            // it the later descriptions would move up to the wrong rows.
            transitionRows.emplace_back();
            continue;
        }

        // The Mix tempo is used if there is one, else the previous track's rounded BPM, else 0 for
        // unknown.
        double bpm = 0.0;

        if (mixBpm.has_value())
            bpm = *mixBpm;
        else if (std::isfinite (previous->effectiveBpm()) && previous->effectiveBpm() > 0.0)
            bpm = std::round (previous->effectiveBpm());

        const auto gem = savedGemForRow ((int) i) != nullptr;
        transitionRows.emplace_back (describeIncomingTransition (*previous, *track, doc.slots[i - 1], doc.slots[i],
                                                                 doc.settings, bpm, label, gem));
    }
}

//==============================================================================
int SolvaranMixPageLogic::getNumRows()
{
    // A filled table has one row more than there are tracks, so 12 tracks give 13 rows. Code that
    // takes a row from the table has to check it against slotCount().
    const auto slots = slotCount();
    return slots == 0 ? 0 : slots + 1;
}

// A segment is a run of neighbouring slots with the same lock state. With two unlocked, two locked
// and one unlocked slot, row 3 lies in segment 2 with `first` 2 and `end` 4; `number` counts from
// 1, the other two are 0-based and `end` is exclusive.
std::optional<SolvaranMixPageLogic::Segment> SolvaranMixPageLogic::segmentOf (int row)
{
    const auto& slots = document().slots;

    if (row < 0 || row >= (int) slots.size())
        return std::nullopt;

    Segment segment;
    segment.number = 1;
    segment.locked = slots[0].locked;

    for (int i = 1; i <= row; ++i)
    {
        if (slots[(size_t) i].locked != segment.locked)
        {
            ++segment.number;
            segment.first = i;
            segment.locked = slots[(size_t) i].locked;
        }
    }

    segment.end = row + 1;

    while (segment.end < (int) slots.size() && slots[(size_t) segment.end].locked == segment.locked)
        ++segment.end;

    return segment;
}

juce::String SolvaranMixPageLogic::slotBadgeText (int row)
{
    const auto segment = segmentOf (row);

    if (! segment.has_value())
        return {};

    const auto& slot = document().slots[(size_t) row];
    auto text = "SEGMENT " + juce::String (segment->number) + (segment->locked ? " | LOCKED" : " | UNLOCKED");

    // Each role is put in front, so a track that is both intro and closer reads "CLOSER | INTRO |
    // SEGMENT 1 | ...".
    if (slot.intro)
        text = "INTRO | " + text;

    if (slot.closer)
        text = "CLOSER | " + text;

    return text;
}

// Gives 1.0, native speed, for a track that does not fit the Mix tempo. Without a Mix tempo the
// track is measured against its own rounded BPM.
double SolvaranMixPageLogic::fitPlaybackRate (const SolvaranLibrary::Track& track)
{
    const auto bpm = std::isfinite (track.effectiveBpm()) && track.effectiveBpm() > 0.0 ? track.effectiveBpm() : 0.0;
    const auto fit = admitTrackBpm (document().settings.strategy, bpm, getEffectiveMixBpm().value_or (std::round (bpm)));
    return fit.fitted && fit.playbackRatio > 0.0 ? fit.playbackRatio : 1.0;
}

// Finds the tempo the Mix plays at, in this order: the host's, if a plug-in follows it; the tempo
// set for the Mix; the BPM of the intro track, or of the first track if none is marked as intro.
// Nothing is returned when all of these are missing.
std::optional<double> SolvaranMixPageLogic::getEffectiveMixBpm()
{
    const auto& settings = document().settings;
    const auto strategy = settings.strategy.bpmStrategy;

    const auto forStrategy = [strategy] (double bpm) -> double
    {
        // An unusable host or target tempo gives 0 as a value, not an empty result, so it does not
        // fall through to the next source.
        if (! std::isfinite (bpm) || bpm <= 0.0)
            return 0.0;

        switch (strategy)
        {
            case BpmStrategy::none:         return bpm;
            case BpmStrategy::roundedMatch:
            case BpmStrategy::pitchShift:
            // The matching strategies work in whole BPM: 127.6 becomes 128 here, while the
            // strategy `none` keeps 127.6.
            case BpmStrategy::keylock:      return std::round (bpm);
        }

        return 0.0;
    };

    if (plugIn && platform.followsHostTempo())
        if (auto host = platform.getHostBpm())
            return forStrategy (*host);

    if (settings.targetBpm.has_value())
        return forStrategy (*settings.targetBpm);

    const auto& slots = document().slots;

    if (slots.empty())
        return std::nullopt;

    auto anchor = std::find_if (slots.begin(), slots.end(), [] (const auto& slot) { return slot.intro; });

    if (anchor == slots.end())
        anchor = slots.begin();

    // A tempo taken from a track is rounded under each strategy, `none` included.
    if (const auto* track = findTrack (anchor->path))
        if (std::isfinite (track->effectiveBpm()) && track->effectiveBpm() > 0.0)
            return std::round (track->effectiveBpm());

    return std::nullopt;
}

// Returns the keys as they sound in the Mix: the start and end key, or one key twice when matching
// looks at whole tracks, both moved by the semitones the BPM fit shifts the track.
std::pair<Kv7Key, Kv7Key> SolvaranMixPageLogic::shownRowKeys (const SolvaranLibrary::Track& track)
{
    const auto& settings = document().settings;
    Kv7Key start, end;

    switch (settings.strategy.keyMatchingScope)
    {
        case KeyMatchingScope::splitTrack:
            start = trackStartKey (track);
            // A track without an end key is treated as ending in the key it starts in.
            end = track.endKey.isNotEmpty() ? parseTrackKeyText (track.endKey) : start;
            break;
        case KeyMatchingScope::wholeTrack:
            start = end = effectiveTrackKey (track);
            break;
    }

    const auto mixBpm = getEffectiveMixBpm();
    const auto trackBpm = track.effectiveBpm() > 0.0 && std::isfinite (track.effectiveBpm()) ? track.effectiveBpm() : 0.0;
    const auto fit = admitTrackBpm (settings.strategy, trackBpm, mixBpm.value_or (std::round (trackBpm)));
    // A track outside the allowed BPM range is not shifted, so its own keys are shown.
    const auto shift = fit.fitted ? (int) fit.pitchShiftSemitones : 0;
    return { normalizedKey (transposeKey (start, shift)), normalizedKey (transposeKey (end, shift)) };
}

juce::String SolvaranMixPageLogic::shownKeyText (Kv7Key key)
{
    // Flat names, as everywhere else in the window (the Library, the Allowed Keys, the Mix Map).
    return key.root < 0 || key.mode < 0 ? juce::String() : keyTextForModel (document().settings.keyModel, key.root, key.mode, true);
}

juce::String SolvaranMixPageLogic::rowKeyText (const SolvaranLibrary::Track& track)
{
    const auto [start, end] = shownRowKeys (track);
    const auto startText = shownKeyText (start);
    const auto endText = shownKeyText (end);

    if (startText.isEmpty())
        return "-";

    // The texts are compared, not the keys, so two keys that read the same in the chosen key model
    // appear once, without the arrow.
    if (endText.isNotEmpty() && endText != startText)
        return startText + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " " + endText;

    return startText;
}

// Follows the same rules as rowKeyText(), so the number of keys matches the text: none for "-",
// two when an arrow is shown, else one. Change both together.
std::vector<Kv7Key> SolvaranMixPageLogic::rowKeys (const SolvaranLibrary::Track& track)
{
    const auto [start, end] = shownRowKeys (track);
    const auto startText = shownKeyText (start);
    const auto endText = shownKeyText (end);

    if (startText.isEmpty())
        return {};

    if (endText.isNotEmpty() && endText != startText)
        return { start, end };

    return { start };
}

juce::String SolvaranMixPageLogic::timeText (int row)
{
    const auto* track = trackForRow (row);
    return track == nullptr ? juce::String ("-") : SolvaranLibrary::formatDuration (track->durationSeconds, "-");
}

namespace
{
    /** The track's BPM, 0 when it has none that can be used. */
    double usableBpm (const SolvaranLibrary::Track& track)
    {
        const auto bpm = track.effectiveBpm();
        return std::isfinite (bpm) && bpm > 0.0 ? bpm : 0.0;
    }

    juce::String withMiddleDot (const juce::String& note, const juce::String& addition)
    {
        return note + " " + juce::String::charToString ((juce::juce_wchar) 0x00B7) + " " + addition;
    }
}

// Explains why a row breaks the BPM allowances; bpmCellTexts() takes a text that is not empty as a
// broken limit. Nothing is checked without a BPM strategy or without a track.
juce::String SolvaranMixPageLogic::bpmLimitText (int row)
{
    const auto& strategy = document().settings.strategy;
    const auto* track = trackForRow (row);

    if (strategy.bpmStrategy == BpmStrategy::none || track == nullptr)
        return {};

    const auto bpm = usableBpm (*track);
    // The first row has no predecessor and is compared with itself, so only its distance from the
    // Mix tempo can matter.
    const auto* previous = row == 0 ? track : trackForRow (row - 1);
    const auto previousBpm = previous != nullptr ? usableBpm (*previous) : 0.0;
    return describeBpmAllowanceFailure (strategy, previousBpm, bpm, getEffectiveMixBpm().value_or (std::round (bpm)));
}

// Returns the BPM and a short note below it. Later steps override or extend the note: first how
// the track fits, then "BPM limit" in its place, and last a mark for a BPM set by hand.
std::pair<juce::String, juce::String> SolvaranMixPageLogic::bpmCellTexts (int row)
{
    const auto* track = trackForRow (row);

    if (track == nullptr)
        return {};

    const auto& strategy = document().settings.strategy;
    const auto bpm = usableBpm (*track);

    if (bpm <= 0.0)
        return { "-", "not detected" };

    juce::String text = strategy.bpmStrategy == BpmStrategy::none ? juce::String (bpm, 1) : wholeBpmText (bpm);
    juce::String note = "native";
    const auto mixBpm = getEffectiveMixBpm();

    if (strategy.bpmStrategy != BpmStrategy::none && mixBpm.has_value())
    {
        const auto fit = admitTrackBpm (strategy, bpm, *mixBpm);

        if (fit.fitted)
        {
            const auto whole = (int) fit.pitchShiftSemitones;
            const auto shift = (whole >= 0 ? "+" : "") + juce::String (whole) + " st";

            if (strategy.bpmStrategy == BpmStrategy::pitchShift)
            {
                // Shows the tempo after the shift, as the pitch-shift strategy changes speed and
                // pitch together; the other strategies show the track's own BPM.
                text = wholeBpmText (wholeBpm (bpm) * fit.playbackRatio);
                note = whole != 0 ? shift : juce::String ("native");
            }
            else if (strategy.bpmStrategy == BpmStrategy::keylock)
            {
                note = "keylock";
            }
            else if (whole != 0)
            {
                note = shift;
            }

            // A relationship such as half or double time replaces the plain "native" but is added
            // to any other note after a middle dot.
            if (const auto relationship = bpmRelationshipName (fit.comparisonMultiplier); relationship.isNotEmpty())
                note = note == "native" ? relationship : withMiddleDot (note, relationship);
        }
        else
        {
            note = "outside mix range";
        }
    }

    // Replaces the whole note: a broken limit matters more than how the track would have been
    // shifted.
    if (bpmLimitText (row).isNotEmpty())
        note = "BPM limit";

    // Comes after the limit, so a track with both reads "BPM limit", a middle dot and "M".
    if (track->hasBpmOverride())
        note = note == "native" ? juce::String ("manual") : withMiddleDot (note, "M");

    return { text, note };
}

juce::String SolvaranMixPageLogic::trackGainText (int row)
{
    const auto* track = trackForRow (row);

    if (track == nullptr || ! isValidLevelAnalysis (track->levelAnalysis) || ! std::isfinite (track->levelAnalysis.distributionLevelDb))
        return juce::String::charToString ((juce::juce_wchar) 0x2014);

    // Gain that brings the track to the reference level: a level of -16 gives "+2.0 dB", one of
    // -9.5 gives "-4.5 dB".
    const auto gain = trackReferenceLevelDb - track->levelAnalysis.distributionLevelDb;
    return (gain > 0.0 ? "+" : "") + juce::String (gain, 1) + " dB";
}

// Finds the gem for the transition into this row, so row 0 has none. The pointer leads into
// savedGems and ends when the gems are loaded anew.
const SolvaranLibrary::SavedGem* SolvaranMixPageLogic::savedGemForRow (int row)
{
    const auto& slots = document().slots;

    if (row <= 0 || row >= (int) slots.size())
        return nullptr;

    const auto sourceKey = SolvaranLibrary::pathKey (slots[(size_t) row - 1].path);
    const auto destinationKey = SolvaranLibrary::pathKey (slots[(size_t) row].path);

    for (const auto& gem : savedGems)
        if (SolvaranLibrary::pathKey (gem.sourcePath) == sourceKey && SolvaranLibrary::pathKey (gem.destinationPath) == destinationKey)
            return &gem;

    return nullptr;
}

juce::String SolvaranMixPageLogic::transitionText (int row)
{
    if (row == 0)
        return "Opening track";

    if (row < 0 || row >= slotCount())
        return {};

    juce::String text;

    // The cached rows are checked for length, as the table may ask while they are shorter than the
    // slots.
    if ((size_t) row - 1 < transitionRows.size() && transitionRows[(size_t) row - 1].has_value())
    {
        const auto& description = *transitionRows[(size_t) row - 1];
        // A transition that came with its provenance is shown as recorded, even if the current
        // rules would no longer allow it. The refusal text is for pairs without one.
        text = description.fromProvenance || description.current.compatible ? description.summary
                                                                            : juce::String ("No compatible transition under current rules");
    }

    const auto* gem = savedGemForRow (row);

    // The prefix is left out when the summary already speaks of a saved gem. With a rank of 4 it
    // reads "GEM 4" and a star; rank 0 means unrated and shows no number.
    if (gem != nullptr && ! text.contains ("Saved gem"))
    {
        juce::String prefix = "GEM";

        if (gem->rank >= 1)
            prefix << " " << gem->rank << juce::String::charToString ((juce::juce_wchar) 0x2605);

        text = prefix + " " + juce::String::charToString ((juce::juce_wchar) 0x00B7) + " " + text;
    }

    return juce::String::charToString ((juce::juce_wchar) (gem != nullptr ? 0x25C6 : 0x2192)) + "  " + text;
}

// Text under the table. A dead-end notice takes the place of the selection until it is cleared.
juce::String SolvaranMixPageLogic::selectionSummary (const std::vector<int>& selectedRows, SameKeyChoice choice)
{
    if (deadEndNotice.isNotEmpty())
        return deadEndNotice;

    if (selectedRows.empty())
        return "Select a track to refine this Mix";

    juce::String text;

    if (selectedRows.size() == 1)
    {
        const auto row = selectedRows.front();
        text = "Track " + juce::String (row + 1);

        if (auto segment = segmentOf (row))
        {
            const auto& slot = document().slots[(size_t) row];

            if (slot.intro)
                text << " | intro";

            if (slot.closer)
                text << " | closer";

            // `first` is 0-based and `end` exclusive, so a segment from 2 to 5 reads "(3-5)".
            text << " | " << (segment->locked ? "locked" : "unlocked") << " segment " << segment->number
                 << " (" << (segment->first + 1) << "-" << segment->end << ")";

            if (slot.excludedPaths.size() > 0)
                text << " | " << slot.excludedPaths.size() << " skipped here";

            // A choice is mentioned only if there is another to switch to; the index is negative
            // when none applies.
            if (choice.index >= 0 && choice.count > 1)
                text << " | same-key choice " << (choice.index + 1) << "/" << choice.count;
        }
    }
    else
    {
        text = juce::String ((int) selectedRows.size()) + " tracks selected";
    }

    if (document().excludedPaths.size() > 0)
        text << " | " << document().excludedPaths.size() << " skipped globally";

    return text;
}

// Builds the context menu for `row`, the row clicked, while most commands act on `selectedRows`.
// The IDs are what the page receives when an item is chosen, so they must stay in step with the
// code that handles them.
std::vector<SolvaranMixPageLogic::MenuItem> SolvaranMixPageLogic::rowMenuItems (int row, const std::vector<int>& selectedRows,
                                                                                bool canManageLibrary)
{
    std::vector<MenuItem> items;

    if (row < 0 || row >= slotCount())
        return items;

    const auto& slots = document().slots;
    const auto single = selectedRows.size() == 1;
    const auto idle = ! isGenerating();
    // The test for an empty selection is needed because all_of() is true for an empty range, and
    // the menu would then offer to unlock nothing.
    const auto allLocked = ! selectedRows.empty()
                        && std::all_of (selectedRows.begin(), selectedRows.end(), [&] (int r)
                           { return r >= 0 && r < (int) slots.size() && slots[(size_t) r].locked; });
    const auto* track = trackForRow (row);
    // Row 0 asks for row -1 and gets null, which is what keeps the gem commands away from the
    // opening track.
    const auto* previous = trackForRow (row - 1);
    const auto localFile = track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty();
    const auto& slot = slots[(size_t) row];
    // Regenerating and replacing work on unlocked tracks only. The selected row is tested, not the
    // clicked one, since the two can differ.
    const auto selectedUnlocked = single && selectedRows.front() >= 0 && selectedRows.front() < (int) slots.size()
                               && ! slots[(size_t) selectedRows.front()].locked;

    const auto add = [&items] (int id, const juce::String& text, bool enabled, bool separatorBefore = false)
    {
        items.push_back ({ id, text, enabled, separatorBefore });
    };

    add (1, "Show in Folder", localFile);
    add (2, "Show in Library", true);

    if (canManageLibrary)
        add (3, "Rename File...", single && idle && localFile);

    add (4, "Find Next Gem...", idle && track != nullptr && libraryListingReady, true);
    add (5, slot.intro ? "Clear Intro Role" : "Set as Intro", single && idle, true);
    add (6, slot.closer ? "Clear Closer Role" : "Set as Closer", single && idle);

    if (track != nullptr && previous != nullptr)
    {
        if (const auto* gem = savedGemForRow (row))
        {
            add (51, "Open Saved Gem", true, true);
            add (99, "Personal Rating", idle);

            for (int rank = 5; rank >= 0; --rank)
            {
                // Ratings use the IDs 100 to 105, so the rank is the ID minus 100. The last value,
                // 99, is the ID of the "Personal Rating" item they belong to, and the present rank
                // is marked.
                MenuItem item { 100 + rank, rank == 0 ? juce::String ("Unrated") : juce::String (rank) + (rank == 1 ? " star" : " stars"),
                                idle, rank == 0, gem->rank == rank, 99 };
                items.push_back (item);
            }

            add (52, "Remove Saved Gem", idle);
        }
        else
        {
            add (50, "Save Incoming Transition as Gem", idle, true);
        }
    }

    // A selection that is only partly locked offers to lock; "Unlock" appears when each selected
    // track is locked.
    add (7, allLocked ? (single ? "Unlock Track" : "Unlock Selected Tracks") : (single ? "Lock Track" : "Lock Selected Tracks"), idle, true);
    add (8, "Regenerate This Segment", single && idle && selectedUnlocked);
    add (9, "New Take on This Segment", single && idle && selectedUnlocked);
    add (10, "Replace with Another Track", single && idle && selectedUnlocked);
    add (11, single ? "Remove Without Excluding" : "Remove Selected Without Excluding", ! selectedRows.empty() && idle, true);
    add (12, "Exclude from This Position", single && idle, true);
    add (13, "Exclude from This Segment", single && idle);
    add (14, "Exclude from Entire Mix", single && idle);
    return items;
}
