/*
 * Starts library operations for the window, reports their progress and result through the host,
 * and works out the track menu and BPM changes. The submit methods fill a Request and pass it to
 * runLibraryOperation, which checks it and hands it to the coordinator. After that progressStep,
 * called again and again, polls the coordinator first and the scan queue second; cancelVisible
 * carries the cancel button's state between these calls. Playlist imports take another path: they
 * run on the background writer and come back to the host in a follow-up. The selection, BPM and
 * menu functions work only from the rows and indices passed in.
 */
#include "ui/library/SolvaranLibraryOperations.h"
#include "ui/library/SolvaranLibraryCommands.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/scan/SolvaranScanJobRows.h"
#include "mix/sharing/SolvaranMixPublication.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranModelText.h"

namespace
{
    using Type = LibraryOperationType;

    // The words bring their own leading space, and zero takes the plural: 0 gives "0 tracks
    // scanned", 1 gives "1 track scanned".
    juce::String countText (int count, const char* one, const char* many)
    {
        return juce::String (count) + (count == 1 ? one : many);
    }

    // A BPM of zero or below means there is no tempo to show, so it reads "-" rather than "0.0".
    juce::String oneDecimalOrDash (double bpm)
    {
        return bpm > 0.0 ? juce::String (bpm, 1) : juce::String ("-");
    }

    // Null for an index outside the rows, so callers can skip a selection that no longer fits the
    // list. The pointer refers into the vector and is valid only while that stays unchanged.
    const SolvaranLibrary::Track* rowAt (const std::vector<SolvaranLibrary::Track>& rows, int index)
    {
        return index >= 0 && index < (int) rows.size() ? &rows[(size_t) index] : nullptr;
    }

    // The order of the tests sets the priority: removed tracks are reported before failed ones. A
    // run with 5 completed, 1 removed and 2 failed reads "5 completed, 1 removed".
    juce::String scanOutcomeText (const SolvaranScanQueue::Summary& summary)
    {
        if (summary.total == 0)
            return "No supported audio files found";

        if (summary.canceled > 0)
            return juce::String (summary.completed) + " completed, " + juce::String (summary.canceled) + " removed";

        if (summary.failed > 0)
            return juce::String (summary.completed) + " scanned, " + juce::String (summary.failed) + " failed";

        return countText (summary.completed, " track scanned", " tracks scanned");
    }

}

// The coordinator and the scan queue are kept as plain pointers and not owned here; cancelWork
// allows for either being null.
SolvaranLibraryOperations::SolvaranLibraryOperations (Host& h, SolvaranLibraryCoordinator* c, SolvaranScanQueue* q, juce::File db)
    : host (h), coordinator (c), scanQueue (q), database (std::move (db))
{
}

// Connects the coordinator to the publication service. The lambda holds its own copy of serviceUrl
// and calls it for each fetch, so a changed address applies from the next fetch on.
SolvaranLibraryCoordinator::Services SolvaranLibraryOperations::coordinatorServices (std::function<juce::String()> serviceUrl)
{
    SolvaranLibraryCoordinator::Services services;
    services.fetchPublished = [serviceUrl] (const juce::String& link, const std::function<bool()>& shouldCancel)
    {
        auto published = SolvaranMixPublication::fetchPublished (link, serviceUrl(), shouldCancel);
        SolvaranLibraryCoordinator::PublishedCollection collection;
        collection.collection = published.collection;
        collection.canceled = published.cancelled;
        collection.error = published.error;

        // A braced list is evaluated from left to right, so the id is copied out before the track
        // is moved from. Swapping the two would read a moved-from track.
        for (auto& track : published.tracks)
            collection.tracks.push_back ({ track.portableId, std::move (track) });

        return collection;
    };
    return services;
}

//==============================================================================
juce::String SolvaranLibraryOperations::runningText (LibraryOperationType kind)
{
    return juce::String (operationLabel (kind)) + "...";
}

// Checks that a request carries what its type needs. A false answer makes runLibraryOperation stop
// without a message, as there is nothing to do. A rename needs exactly two paths, and a link of
// blanks counts as empty; types not named here pass unchecked.
bool SolvaranLibraryOperations::hasContent (const Request& request)
{
    switch (request.type)
    {
        case Type::removeTracks:
        case Type::moveToGroup:              return ! request.paths.isEmpty();
        case Type::importPublishedCollection: return request.mixLink.trim().isNotEmpty();
        case Type::removeSharedCollection:   return request.collectionId.isNotEmpty();
        case Type::renameFile:               return request.paths.size() == 2;
        case Type::setRatings:               return ! request.references.isEmpty();
        case Type::setBpmOverrides:          return ! request.bpmCorrections.empty();
        default:                             return true;
    }
}

// True means the operation was started, not that it succeeded. The user gets a message when the
// library is not managed here or another operation is running, but not for an empty request.
bool SolvaranLibraryOperations::runLibraryOperation (Request request)
{
    if (! isManagedLocally())
    {
        host.showStatusMessage (notManagedText);
        return false;
    }

    if (! hasContent (request))
        return false;

    // Copied out first because the request is moved into startOperation below, while the progress
    // text still needs its type.
    const auto kind = request.type;

    if (! coordinator->startOperation (std::move (request)))
    {
        host.showStatusMessage (SolvaranLibraryCoordinator::anotherOperationRunningText);
        return false;
    }

    // Set at once, without waiting for the next progressStep, so the button and the text show as
    // soon as the operation starts.
    cancelVisible = true;
    host.setCancelButtonState (true, true);
    host.showProgressText (runningText (kind), true);
    return true;
}

bool SolvaranLibraryOperations::submitLibraryOperation (LibraryOperationType kind, const juce::String& file,
                                                        const juce::StringArray& paths, const juce::String& groupId)
{
    Request request;
    request.type = kind;
    request.metadataFile = file;
    request.paths = paths;
    request.groupId = groupId;
    return runLibraryOperation (std::move (request));
}

// An empty reference list is refused in runLibraryOperation, so callers need not test the
// selection first.
bool SolvaranLibraryOperations::submitRatingChange (const juce::StringArray& references, int rating)
{
    Request request;
    request.type = Type::setRatings;
    request.references = references;
    request.rating = rating;
    return runLibraryOperation (std::move (request));
}

bool SolvaranLibraryOperations::submitBpmCorrections (BpmEntries entries, const juce::String& subject, const juce::String& detail)
{
    Request request;
    request.type = Type::setBpmOverrides;
    request.bpmCorrections = std::move (entries);
    request.subjectText = subject;
    request.detailText = detail;
    return runLibraryOperation (std::move (request));
}

bool SolvaranLibraryOperations::submitMixLinkImport (const juce::String& link)
{
    Request request;
    request.type = Type::importPublishedCollection;
    request.mixLink = link.trim();
    return runLibraryOperation (std::move (request));
}

// One entry point for the collection operations, which use different fields. Of these, hasContent
// tests only the collection id, and only for a removal.
bool SolvaranLibraryOperations::submitCollectionOperation (LibraryOperationType kind, const juce::String& file, const juce::String& name,
                                                           const juce::String& collectionId, const juce::StringArray& scopeKeys,
                                                           const KeyProfile& profile)
{
    Request request;
    request.type = kind;
    request.collectionFile = file;
    request.collectionName = name;
    request.collectionId = collectionId;
    request.exportPaths = scopeKeys;
    request.keyProfile = profile;
    return runLibraryOperation (std::move (request));
}

// Stops one thing per call: an active operation first, the scan queue only when no operation is
// active. With both at work, a second call after the operation has ended clears the queue. The
// button is disabled meanwhile, so the request is not repeated.
void SolvaranLibraryOperations::cancelWork()
{
    if (coordinator != nullptr && coordinator->getOperationStatus().active)
    {
        coordinator->cancelOperation();
        host.setCancelButtonState (true, false);
        host.showProgressText (stoppingOperationText, true);
    }
    else if (scanQueue != nullptr)
    {
        scanQueue->clear();
        host.setCancelButtonState (cancelVisible, false);
        host.showProgressText (stoppingAnalysesText, true);
    }
}

//==============================================================================
juce::String SolvaranLibraryOperations::operationProgressText (const SolvaranLibraryCoordinator::OperationStatus& status)
{
    // A requested stop hides the counter, which could otherwise go on rising while the operation
    // winds down.
    if (status.cancelRequested)
        return stoppingOperationText;

    juce::String text (operationLabel (status.type));

    // Without a known total the counter is left out: the label alone, then "...". With 3 done of
    // 12, " 3 of 12" stands in between.
    if (status.total > 0)
        text << " " << status.done << " of " << status.total;

    return text + "...";
}

juce::String SolvaranLibraryOperations::scanProgressText (const SolvaranScanQueue::Summary& summary)
{
    const auto removed = summary.canceled;

    // Tracks were removed and none is waiting or being analyzed, yet the queue still reports busy:
    // it is winding down. This must come before the next test, which would also match and claim
    // that audio is still being searched for.
    if (removed > 0 && summary.queued == 0 && summary.analyzing == 0)
        return stoppingAnalysesText;

    // Nothing queued or analyzed so far, so the run can only be looking for files.
    if (summary.analyzing == 0 && summary.queued == 0)
        return "Finding supported audio...";

    // With 2 in analysis, 5 waiting and the search still going, the parts add up to "Analyzing 2,
    // 5 queued", a middle dot, then "finding more audio...".
    juce::String text ("Analyzing " + juce::String (summary.analyzing));

    if (summary.queued > 0)
        text << ", " << summary.queued << " queued";

    // The dot is built from its code point, so the text does not depend on the encoding of this
    // source file.
    if (summary.discovering)
        text << " " << juce::String::charToString ((juce::juce_wchar) 0x00b7) << " finding more audio";

    return text + "...";
}

// An error of the queue itself replaces the counts. Otherwise skipped files follow the outcome, as
// in "12 tracks scanned | 1 file skipped".
juce::String SolvaranLibraryOperations::scanCompletionText (const SolvaranScanQueue::Summary& summary)
{
    if (summary.lastError.isNotEmpty())
        return "Queue failed: " + summary.lastError;

    // The names go to a list of their own: on the status line, cut to fit, they hid the count.
    const auto outcome = scanOutcomeText (summary);
    return summary.skipped > 0 ? outcome + " | " + countText (summary.skipped, " file skipped", " files skipped") : outcome;
}

juce::StringArray SolvaranLibraryOperations::skippedFileLines (const SolvaranScanQueue::Summary& summary)
{
    // Files the listing could not take have no row to show them: this list is their only trace.
    juce::StringArray lines;

    for (const auto& skipped : summary.skippedPaths)
        lines.add (skipped.path + ": " + skipped.reason);

    // The count can be larger than the list of names: 50 skipped with 20 named adds "... and 30
    // more files". When they match, no line is added.
    if (const auto unnamed = summary.skipped - (int) summary.skippedPaths.size(); unnamed > 0)
        lines.add ("... and " + countText (unnamed, " more file", " more files"));

    return lines;
}

juce::String SolvaranLibraryOperations::skippedFilesTitle (const SolvaranScanQueue::Summary& summary)
{
    return summary.skipped == 1 ? juce::String ("1 file was not added to the library")
                                : juce::String (summary.skipped) + " files were not added to the library";
}

// One polling step, meant to be repeated. A running operation takes the status line and returns
// early, so scan progress and a finished scan's result wait until it has ended.
void SolvaranLibraryOperations::progressStep()
{
    if (! isManagedLocally())
        return;

    const auto status = coordinator->getOperationStatus();

    if (status.active)
    {
        cancelVisible = true;
        host.setCancelButtonState (true, ! status.cancelRequested);
        host.showProgressText (operationProgressText (status), false);
        return;
    }

    const auto summary = scanQueue->getSummary();

    // Without an active operation the button follows the scan queue alone. This also hides it
    // again after an operation has finished.
    if (summary.busy != cancelVisible)
        cancelVisible = summary.busy;

    host.setCancelButtonState (cancelVisible, summary.busy);

    if (summary.busy)
    {
        host.showProgressText (scanProgressText (summary), false);
        return;
    }

    // Reports each finished run once, although the step keeps seeing the same summary: the run
    // number is remembered, and only a different one is announced. Number 0 is never reported.
    if (summary.runNumber != 0 && summary.runNumber != lastReportedScanRun)
    {
        lastReportedScanRun = summary.runNumber;
        host.showStatusMessage (scanCompletionText (summary));

        if (summary.skipped > 0)
            host.showItemList (skippedFilesTitle (summary), skippedFileLines (summary));
    }
}

//==============================================================================
void SolvaranLibraryOperations::importPlaylistIntoLibrary (const juce::StringArray& paths, std::optional<juce::String> targetGroup,
                                                           ImportDone onDone)
{
    // onDone is called on this early exit too, since a caller waiting for its single answer would
    // otherwise never get one.
    if (! isManagedLocally())
    {
        if (onDone != nullptr)
            onDone (false);

        return;
    }

    juce::String queueGroup;

    // Three cases: no value leaves the groups alone, ungroupedId reaches the queue as an empty
    // string, and another id is passed as it is. The unconverted id is kept as the last import's
    // choice.
    if (targetGroup.has_value())
    {
        lastImportGroup = *targetGroup;
        queueGroup = *targetGroup == ungroupedId ? juce::String() : *targetGroup;
    }

    // The writes wait while another program holds the library's write lock: they run off the
    // message thread, and what the user sees follows from the window's timer.
    const auto what = "the playlist import of " + SolvaranLibraryCommands::fileCountText (paths.size());

    // The job gets its own copies of the paths, the file and the group, so it does not depend on
    // the caller's arguments still existing. The host is touched only in the follow-up.
    writer.post ([this, queue = scanQueue, file = database, paths, targetGroup, queueGroup, onDone, what]
    {
        const auto outcome = importPlaylist (*queue, file, paths, targetGroup, queueGroup);
        SolvaranBackgroundWriter::Outcome written;

        // Tells the writer what was not stored and whether the library's write lock was the cause.
        if (! outcome.imported)
        {
            written.unstored = what + ": " + outcome.message;
            written.lockHeld = outcome.lockHeld;
        }

        // The outcome is captured by copy because the local one is gone when this runs. The host
        // hears of the change before rows are refreshed, and onDone comes last, after the message
        // is shown, for failures as well.
        written.followUp = [this, outcome, onDone]
        {
            if (outcome.libraryChanged)
                host.notifyLibraryChanged();

            // The tracks queued for analysis are listed as the scan stores them; of the rest, only
            // the tracks moved into the group changed.
            if (outcome.imported && ! outcome.changedPaths.isEmpty())
                host.refreshChangedTracks (outcome.changedPaths);

            host.showStatusMessage (outcome.message);

            if (onDone != nullptr)
                onDone (outcome.imported);
        };

        return written;
    }, what);
}

// Splits the playlist into tracks whose stored analysis still holds and tracks that need one. The
// first kind only changes group, the second is queued. On an early return outcome.imported has not
// been set, and the message gives the reason.
SolvaranLibraryOperations::PlaylistOutcome SolvaranLibraryOperations::importPlaylist (SolvaranScanQueue& scanQueue, const juce::File& database,
                                                                                      const juce::StringArray& paths,
                                                                                      const std::optional<juce::String>& targetGroup,
                                                                                      const juce::String& queueGroup)
{
    PlaylistOutcome outcome;
    const auto reused = SolvaranLibrary::unchangedAnalysedPaths (database, paths);

    if (reused.error.isNotEmpty())
    {
        outcome.message = "Could not check existing playlist tracks: " + reused.error;
        return outcome;
    }

    const auto reusedKeys = SolvaranLibrary::makePathKeySet (reused.paths);
    juce::StringArray toQueue;

    for (const auto& path : paths)
        if (! reusedKeys.contains (path))
            toQueue.add (path);

    // The reused tracks change group in the transaction that stores the analysis request, so a
    // request the library cannot store leaves their groups as they were, and a group that cannot
    // be written queues nothing.
    SolvaranLibrary::MutationResult moved;
    // The result goes to the outer variable because the error texts and the final outcome read it
    // later. The group is dereferenced here, so this may be called only when `moving` is true.
    const auto moveIntoGroup = [&] (const SolvaranLibrary::WriteTarget& target)
    {
        moved = SolvaranLibrary::setGroupMembership (target, reused.paths, *targetGroup);
        return moved.succeeded();
    };

    const bool moving = targetGroup.has_value() && ! reused.paths.isEmpty();
    const auto groupFailedText = [&]
    {
        return "Could not assign playlist tracks to the selected group: "
             + (moved.error.isNotEmpty() ? moved.error : juce::String ("canceled"));
    };

    // With nothing to queue there is no request to share a transaction with, so the group change
    // opens the database file itself.
    if (toQueue.isEmpty())
    {
        if (moving && ! moveIntoGroup (SolvaranLibrary::WriteTarget::file (database)))
        {
            outcome.message = groupFailedText();
            return outcome;
        }
    }
    else
    {
        // Stays empty when no track changes group. The lambda refers to locals of this function,
        // so enqueue has to run it before returning and must not keep it.
        SolvaranScanQueue::AlongsideWrite alsoWrite;

        if (moving)
            alsoWrite = [&] (PluginSQLiteDatabase& db, juce::String& error)
            {
                const auto ok = moveIntoGroup (SolvaranLibrary::WriteTarget::within (db));
                error = moved.error;
                return ok;
            };

        // Tracks the library cannot queue are not imported: the caller (a Mix made from the
        // playlist) stops here too.
        if (const auto queued = scanQueue.enqueue (toQueue, queueGroup, alsoWrite); queued.failed())
        {
            // enqueue reports one failure for two possible causes. If the group change did not
            // succeed, its text is shown; otherwise the message speaks of the queue.
            outcome.lockHeld = SolvaranLibrary::isBusyError (queued.getErrorMessage());
            outcome.message = moving && ! moved.succeeded() ? groupFailedText() : SolvaranLibraryCommands::queueFailedText (queued);
            return outcome;
        }
    }

    outcome.imported = true;
    // Only the group change counts here. Newly queued tracks are not part of it, so an import that
    // only queues tracks leaves this false.
    outcome.libraryChanged = moved.count > 0;

    if (outcome.libraryChanged)
        outcome.changedPaths = reused.paths;
    // The queued number is the remainder: 10 paths with 7 reused reads "reused 7 analyzed tracks |
    // queued 3 for analysis".
    outcome.message = "Imported playlist | reused " + juce::String (reused.paths.size()) + " analyzed tracks | queued "
                    + juce::String (paths.size() - reused.paths.size()) + " for analysis";
    return outcome;
}

//==============================================================================
bool SolvaranLibraryOperations::isLocalTrack (const Track& track)
{
    return ! track.isSharedCollectionTrack() && track.path.isNotEmpty();
}

// BPM corrections are addressed by content hash, as bpmEntriesOf shows, so a track without a full
// 64-character hash cannot take one.
bool SolvaranLibraryOperations::isCorrectable (const Track& track)
{
    return isLocalTrack (track) && SolvaranLibrary::normaliseContentHash (track.contentHash).length() == 64;
}

// Keeps the selection's order and lists a path once. The result is therefore shorter than the
// selection when a row is shared, has no path, repeats one or is out of range; trackMenuEntries
// relies on that when it compares the sizes.
juce::StringArray SolvaranLibraryOperations::selectedLocalTrackPaths (const std::vector<Track>& rows,
                                                                      const std::vector<Availability>& availability,
                                                                      const juce::Array<int>& selected, bool skipUnavailable)
{
    juce::StringArray paths;
    SolvaranLibrary::PathKeySet seen;

    for (const auto index : selected)
    {
        const auto* track = rowAt (rows, index);

        if (track == nullptr || ! isLocalTrack (*track) || seen.contains (track->path))
            continue;

        // The availability list may be shorter than the rows. A row without an entry is kept, as
        // only a track known to be unavailable is left out.
        if (skipUnavailable && index < (int) availability.size() && availability[(size_t) index] == Availability::unavailable)
            continue;

        seen.add (track->path);
        paths.add (track->path);
    }

    return paths;
}

// Unlike the path list, this takes shared collection tracks too, as long as they have a reference
// key.
juce::StringArray SolvaranLibraryOperations::selectedTrackReferences (const std::vector<Track>& rows, const juce::Array<int>& selected)
{
    juce::StringArray references;
    SolvaranLibrary::PathKeySet seen;

    for (const auto index : selected)
    {
        if (const auto* track = rowAt (rows, index))
        {
            const auto reference = track->referenceKey();

            if (reference.isNotEmpty() && ! seen.contains (reference))
            {
                seen.add (reference);
                references.add (reference);
            }
        }
    }

    return references;
}

// The group that the selected rows share. Different groups, or no usable row, give ungroupedId; an
// empty group id is turned into ungroupedId first, so two ungrouped tracks count as the same.
juce::String SolvaranLibraryOperations::commonGroupOf (const std::vector<Track>& rows, const juce::Array<int>& selected)
{
    std::optional<juce::String> common;

    for (const auto index : selected)
    {
        if (const auto* track = rowAt (rows, index))
        {
            const auto group = track->groupId.isNotEmpty() ? track->groupId : juce::String (ungroupedId);

            if (! common.has_value())
                common = group;
            else if (*common != group)
                return ungroupedId;
        }
    }

    return common.value_or (ungroupedId);
}

//==============================================================================
juce::String SolvaranLibraryOperations::shortNumberText (double value)
{
    auto text = juce::String (value, 3);

    // Zeros go first, then a bare point: "128.000" becomes "128" and "87.500" becomes "87.5".
    // Without the test for a point, a text such as "120" would lose its own zero.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

// Returns 0.0 for text that is no number. Two points are refused here because getDoubleValue would
// read the start of "1.2.3" and accept it as 1.2.
double SolvaranLibraryOperations::readNumberField (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed == "." || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        return 0.0;

    return trimmed.getDoubleValue();
}

// Both limits are included. A NaN fails the comparisons and so counts as invalid.
bool SolvaranLibraryOperations::isValidBpm (double bpm)
{
    return bpm >= SolvaranLibrary::minimumBpmCorrection && bpm <= SolvaranLibrary::maximumBpmCorrection;
}

// Moves each tempo by whole octaves into the range, ends included. For 120 to 150, 70 doubles to
// 140 and is changed, while 130 stays. 100 doubles to 200, halves back to 100 and is below the
// range again, so it has no octave there.
SolvaranLibraryOperations::FitOutcome SolvaranLibraryOperations::fitBpmToRange (const BpmEntries& entries, const juce::String& subject,
                                                                                double from, double to)
{
    FitOutcome outcome;
    int withoutOctave = 0;

    for (const auto& entry : entries)
    {
        const auto b = entry.bpm;

        // Must come before the loops: doubling zero never reaches the lower limit, and halving
        // infinity never gets down to the upper one.
        if (! std::isfinite (b) || b <= 0.0)
        {
            ++withoutOctave;
            continue;
        }

        auto d = b;

        while (d < from)
            d *= 2.0;

        while (d > to)
            d *= 0.5;

        // Tested after the halving, which can drop a value below the range again. The exact
        // comparison with b works because factors of two do not round ordinary tempos, so
        // unchanged tracks stay out of the list.
        if (d < from)
            ++withoutOctave;
        else if (d != b)
            outcome.changes.push_back ({ entry.contentHash, d });
    }

    const auto rangeText = shortNumberText (from) + "-" + shortNumberText (to) + " BPM";
    juce::String noOctaveText;

    if (withoutOctave > 0)
        noOctaveText = (entries.size() == 1 ? subject + " has" : countText (withoutOctave, " track has", " tracks have"))
                       + " no octave within " + rangeText;

    // With no changes only statusText is filled, and the caller has nothing to submit.
    if (outcome.changes.empty())
    {
        if (withoutOctave > 0)
            outcome.statusText = noOctaveText + "; nothing changed";
        else
            outcome.statusText = (entries.size() == 1 ? subject + " is" : juce::String ("Selected tracks are")) + " already within " + rangeText;

        return outcome;
    }

    // Counts the changed tracks, not the selected ones. If 3 of 5 change and 1 has no octave, the
    // subject is "3 tracks" and the detail names the one left out.
    outcome.subject = entries.size() == 1 ? subject : countText ((int) outcome.changes.size(), " track", " tracks");
    outcome.detail = withoutOctave > 0 ? " | " + noOctaveText : juce::String();
    return outcome;
}

// Rows that cannot be corrected are dropped without notice, so the list can be shorter than the
// selection. The BPM is the effective one, so halving or fitting starts from an earlier
// correction.
SolvaranLibraryOperations::BpmEntries SolvaranLibraryOperations::bpmEntriesOf (const std::vector<Track>& rows, const juce::Array<int>& selected)
{
    BpmEntries entries;

    for (const auto index : selected)
        if (const auto* track = rowAt (rows, index))
            if (isCorrectable (*track))
                entries.push_back ({ SolvaranLibrary::normaliseContentHash (track->contentHash), track->effectiveBpm() });

    return entries;
}

juce::String SolvaranLibraryOperations::bpmSubject (const std::vector<Track>& rows, const juce::Array<int>& selected)
{
    if (selected.size() == 1)
        if (const auto* track = rowAt (rows, selected[0]))
            return track->fileName;

    return juce::String (selected.size()) + " tracks";
}

// Shows the detected BPM rather than the corrected one, and only for a single track, as several
// have no common value.
juce::String SolvaranLibraryOperations::bpmDetail (const std::vector<Track>& rows, const juce::Array<int>& selected)
{
    if (selected.size() == 1)
        if (const auto* track = rowAt (rows, selected[0]))
            return "Detected BPM: " + oneDecimalOrDash (track->bpm);

    return {};
}

// Builds the menu as a flat list: id 0 is a separator, and a submenu name places an entry under
// that heading. Entries that change the library appear only for a local library. An empty
// selection returns before selected[0] is read.
std::vector<SolvaranLibraryOperations::MenuEntry> SolvaranLibraryOperations::trackMenuEntries (const std::vector<Track>& rows,
                                                                                              const std::vector<Availability>& availability,
                                                                                              const juce::Array<int>& selected,
                                                                                              bool localLibrary, const AddToMixEntries& addToMix)
{
    std::vector<MenuEntry> entries;
    const auto count = selected.size();

    if (count == 0)
        return entries;

    const auto single = count == 1;
    const auto* first = rowAt (rows, selected[0]);
    const auto add = [&entries] (int id, const juce::String& text, bool enabled, bool ticked = false, const juce::String& submenu = {})
    {
        entries.push_back ({ id, text, enabled, ticked, submenu });
    };
    const auto separator = [&add] { add (0, {}, true); };

    add (1, addToMix.addText, addToMix.addEnabled);

    if (single && addToMix.offerReplace)
        add (2, "Replace Selected Track and Lock", addToMix.addEnabled);

    const auto allPaths = selectedLocalTrackPaths (rows, availability, selected, false);
    // Equal sizes mean that each selected row is a local track with a path of its own. One shared
    // or repeated row disables moving and removing for the whole selection.
    const auto everyRowLocal = allPaths.size() == count;

    if (localLibrary)
    {
        const juce::String ratingMenu (single ? "Personal Rating" : "Rate Selected");
        const auto current = single && first != nullptr ? first->personalRating : 0;
        const char* ratingTexts[] = { "Unrated", "1 star - Rarely", "2 stars - Less often", "3 stars - Neutral",
                                      "4 stars - Favorite", "5 stars - Love it" };

        // The id is 100 plus the rating, so 104 stands for four stars. A star entry is ticked only
        // for a single track.
        for (int rating = 5; rating >= 1; --rating)
            add (100 + rating, ratingTexts[rating], true, single && current == rating, ratingMenu);

        add (0, {}, true, false, ratingMenu);
        add (100, ratingTexts[0], true, ! single || current == 0, ratingMenu);

        // The submenu needs each selected track to be correctable, but one corrected track is
        // enough to offer the reset.
        auto everyCorrectable = true;
        auto anyCorrected = false;

        for (const auto index : selected)
        {
            const auto* track = rowAt (rows, index);
            everyCorrectable = everyCorrectable && track != nullptr && isCorrectable (*track);
            anyCorrected = anyCorrected || (track != nullptr && track->hasBpmOverride());
        }

        if (everyCorrectable)
        {
            const auto bpmMenu = single ? juce::String ("BPM Correction") : "BPM Correction (" + juce::String (count) + " tracks)";
            const auto bpms = bpmEntriesOf (rows, selected);
            auto halveOk = true, doubleOk = true;

            // Halving and doubling are enabled only if the result stays valid for each track, so
            // one track near a limit disables the entry for the selection.
            for (const auto& entry : bpms)
            {
                halveOk = halveOk && isValidBpm (entry.bpm * 0.5);
                doubleOk = doubleOk && isValidBpm (entry.bpm * 2.0);
            }

            // Previews the result for a single track: at 174 BPM the entry reads "Halve BPM
            // (87.0)". front() has an element because the selection is not empty and each row
            // passed isCorrectable.
            const auto withValue = [&] (const char* text, double factor)
            {
                return single ? juce::String (text) + " (" + oneDecimalOrDash (bpms.front().bpm * factor) + ")" : juce::String (text);
            };

            add (8, "Correct BPM...", true, false, bpmMenu);
            add (9, withValue ("Halve BPM", 0.5), halveOk, false, bpmMenu);
            add (10, withValue ("Double BPM", 2.0), doubleOk, false, bpmMenu);
            add (11, "Fit to BPM Range...", true, false, bpmMenu);

            if (anyCorrected)
            {
                add (0, {}, true, false, bpmMenu);
                add (12, single ? "Reset to Detected BPM (" + oneDecimalOrDash (first->bpm) + ")"
                                                : juce::String ("Reset to Detected BPM"), true, false, bpmMenu);
            }
        }
        else
        {
            // Stays visible but disabled, so that the text can say what to select.
            add (8, "BPM Correction (select analyzed local tracks)", false);
        }

        add (3, single ? "Move to Group..." : "Move Selected to Group...", everyRowLocal);
    }

    if (single && first != nullptr && first->isSharedCollectionTrack())
    {
        // MusicBrainz's recording page opens directly when the id is known.
        add (13, first->identity.musicBrainzRecordingId.isNotEmpty() ? "Open MusicBrainz Recording" : "Search MusicBrainz",
                             true, false, "Find Online");
        add (14, "Search Beatport", true, false, "Find Online");
        add (15, "Search SoundCloud", true, false, "Find Online");
    }

    separator();
    add (4, "Show in Folder", ! allPaths.isEmpty());

    if (localLibrary)
    {
        // A row beyond the end of the availability list counts as available, the same rule as in
        // selectedLocalTrackPaths.
        const auto available = first != nullptr && (selected[0] >= (int) availability.size()
                                                    || availability[(size_t) selected[0]] != Availability::unavailable);
        // Renaming works on one file at a time, and not while the track's scan is still pending.
        add (5, "Rename File...", single && first != nullptr && isLocalTrack (*first) && available
                                                   && ! isPendingScanStatus (first->status));
        // Enabled if at least one selected file can be queued, unlike moving and removing, which
        // need the whole selection.
        add (6, "Rescan", ! selectedLocalTrackPaths (rows, availability, selected, true).isEmpty());
        separator();
        add (7, single ? "Remove from Library..." : "Remove Selected from Library...", everyRowLocal);
    }

    return entries;
}

//==============================================================================
juce::String SolvaranLibraryOperations::unavailableRemovalQuestion (int count)
{
    return "Remove " + countText (count, " unavailable track", " unavailable tracks")
           + " from Solvaran DJ?\n\nThis can include files on disconnected, locked, or sleeping storage. Confirm that storage is"
             " available before removing them. Audio files will not be deleted.";
}

// onlyMissing sets this request apart from an ordinary removal of tracks. An empty path list is
// refused by hasContent, so no operation starts.
bool SolvaranLibraryOperations::removeUnavailableFiles (const juce::StringArray& paths)
{
    Request request;
    request.type = Type::removeTracks;
    request.paths = paths;
    request.onlyMissing = true;
    return runLibraryOperation (std::move (request));
}
