/*
 * Lets the user edit a Mix's published details, shows the resulting tracklist, and publishes,
 * updates or unpublishes the Mix's page. Typed text goes from `view` into `sharing`, and refresh()
 * rebuilds the snapshot, its hash and the controls from that; commitSharingEdits() hands it to the
 * host. Requests run one at a time on a worker thread, which leaves its result in `completed`
 * under a mutex for handleAsyncUpdate() to apply. Each request carries an OperationContext
 * recorded at its start, so a late result still goes to the Mix it was started for. While a
 * publication awaits email confirmation and the page is visible, a timer polls for it.
 */
#include "mix/sharing/SolvaranMixSharePage.h"

#include "library/database/SolvaranTrackWriter.h"
#include "mix/sharing/SolvaranMixShare.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/text/SolvaranLibraryPaths.h"

namespace
{
    using Result = SolvaranMixPublication::Result;
    using State = SolvaranMixPublication::State;

    // Serves both as the detail of the waiting state and as the status message set when a publish
    // call comes back pending.
    const juce::String waitingDetail ("Check your email, review the Mix, then choose Publish and view Mix.");
}

//==============================================================================
TrackIdentity SolvaranMixSharePage::makeRow (const SolvaranLibrary::Track& track,
                                             const std::optional<SolvaranMixDocument::TrackDisplayOverride>& correction)
{
    // Starts from the automatic identity and lays the correction over it field by field. An empty
    // corrected field means automatic, so a correction with only a title keeps the automatic
    // artist.
    auto identity = SolvaranLibrary::identityOf (track);

    if (correction.has_value())
    {
        if (correction->artist.isNotEmpty())
            identity.artist = correction->artist;

        if (correction->title.isNotEmpty())
            identity.title = correction->title;
    }

    return identity;
}

std::optional<SolvaranMixDocument::TrackDisplayOverride> SolvaranMixSharePage::findTrackDisplayOverride (const Sharing& sharing,
                                                                                                           const SolvaranMixPlanner::Slot& slot)
{
    // Returns a copy, so the result stays good after setTrackDisplayOverride() has changed
    // `sharing`.
    if (const auto* found = SolvaranMixDocument::findTrackDisplayOverride (sharing, slot.path))
        return *found;

    return std::nullopt;
}

//==============================================================================
SolvaranMixSharePage::SolvaranMixSharePage (Host& h, Platform p)
    : host (h), platform (std::move (p))
{
    // Hooks the caller leaves null get working defaults, so the rest of the class calls them
    // without checking.
    if (platform.serviceUrl == nullptr)
        platform.serviceUrl = [] { return SolvaranMixPublication::shareServiceUrl(); };

    // The default is a member of the page. Workers hold only this pointer, which is one reason why
    // the destructor waits for them.
    if (platform.service == nullptr)
        platform.service = &defaultService;
}

SolvaranMixSharePage::~SolvaranMixSharePage()
{
    // The order matters: with the timer stopped no poll is started, and the join waits for a
    // running request, whose last act is to trigger an async update. Cancelling before the join
    // could leave an update triggered afterwards to reach a destroyed page.
    platform.scheduler.stopPollTimer();

    if (operationThread.joinable())
        operationThread.join();

    platform.scheduler.cancelPendingUpdate();
}

bool SolvaranMixSharePage::isOwnActiveMix (const juce::String& id)
{
    // Both tests are needed: a request can finish after the host has switched to another Mix while
    // the page still holds the old one, or after the page itself has moved on.
    return id == pageMixId && id == host.getActiveMixId();
}

bool SolvaranMixSharePage::isSelectedRowASlot() const
{
    // Row -1 means no selection. Callers that index a freshly fetched document also compare with
    // its slot count, because `view.rowCount` is only as recent as the last refreshForService().
    return selectedRow >= 0 && selectedRow < view.rowCount;
}

void SolvaranMixSharePage::forgetRequestId()
{
    // The id and the hash it was made for are cleared together; publishMix() makes a new pair when
    // the id is empty or the hash differs.
    publishRequestId = {};
    requestContentHash = {};
}

//==============================================================================
void SolvaranMixSharePage::refreshForService()
{
    // Reloads the page from the host's active Mix. Edits of the same Mix that are not yet
    // committed survive the reload; on a change of Mix they are replaced by the new document's
    // details.
    const auto activeId = host.getActiveMixId();
    const auto document = host.getMixDocument();
    const auto sameMix = activeId == pageMixId;

    if (! sameMix)
    {
        // The request id and the status message belong to the Mix shown before and must not carry
        // over to another one.
        forgetRequestId();
        statusMessage = {};
    }

    // Typed details are committed on Return or focus loss; until then they are only the page's.
    const auto typed = sameMix && sharing != committedSharing;
    const auto typedSharing = sharing;
    pageMixId = activeId;
    sharing = document.sharing;
    committedSharing = document.sharing;

    if (typed)
    {
        // Only the typed details are put back. The publication comes from the document, as
        // restoring the older copy would undo a publication recorded in the meantime.
        const auto publication = sharing.publication;
        sharing = typedSharing;
        sharing.publication = publication;
    }

    // While `loading` is set, editorTextChanged() stores nothing and selectedRowsChanged() does
    // nothing, so filling the view is not taken for user input.
    loading = true;

    if (! typed)
    {
        // An empty sharing title stands for the document's name, the reverse of what
        // storeEditedOverride() does. With uncommitted edits these fields are left alone, so the
        // text being typed is not replaced by its trimmed copy.
        view.mixTitle = sharing.title.isNotEmpty() ? sharing.title : document.name;
        view.byline = sharing.byline;
        view.recordingUrl = sharing.recordingUrl;
    }

    view.rowCount = (int) document.slots.size();
    // Keeps the selection inside the new list: with 5 slots, row 7 becomes 4 and -1 becomes 0. An
    // empty Mix gives -1, and jlimit is then not called with an upper bound below its lower one.
    selectedRow = view.rowCount > 0 ? juce::jlimit (0, view.rowCount - 1, selectedRow) : -1;
    view.selectedRow = selectedRow;
    loading = false;

    showSelectedTrack();
    refresh();

    const auto& publication = sharing.publication;
    // Polling needs a visible page, a pending publication and the service that publication was
    // made with. Otherwise a timer left running for the previous state is stopped.
    if (visible && publication.pending && SolvaranMixPublication::isSameService (publication.serviceUrl, platform.serviceUrl()))
        platform.scheduler.startPollTimer (pollIntervalMs);
    else
        platform.scheduler.stopPollTimer();
}

void SolvaranMixSharePage::refresh()
{
    // Built from the page's `sharing`, not the document's, so the preview shows text that has not
    // been committed yet.
    auto built = host.createShareSnapshot (sharing);
    currentSnapshot = std::move (built.snapshot);
    snapshotError = built.error;

    if (snapshotError.isEmpty())
    {
        const auto hash = SolvaranMixShare::contentHash (currentSnapshot);

        // A request id stands for one exact content. Once the snapshot's hash has changed, the
        // next publish must not reuse it.
        if (requestContentHash.isNotEmpty() && requestContentHash != hash)
            forgetRequestId();

        const auto& publication = sharing.publication;
        // The Mix link is used only if the page behind it shows this content. A first publication
        // still awaiting confirmation has no pendingContentHash and does not count. A pending
        // update does, because contentHash then still names the content that is live.
        const auto linksToPage = publication.url.isNotEmpty()
                              && (! publication.pending || publication.pendingContentHash.isNotEmpty())
                              && publication.contentHash == hash;

        // Filled in after hashing; the hash covers the share JSON, which has no tracklist text, so
        // the choice of link cannot change it.
        currentSnapshot.tracklistText = SolvaranMixShare::tracklistText (currentSnapshot, linksToPage ? publication.url
                                                                                                      : currentSnapshot.productUrl);
    }

    // With a failed snapshot the reason takes the place of the tracklist, and copying is disabled
    // below.
    view.tracklist = snapshotError.isNotEmpty() ? snapshotError : currentSnapshot.tracklistText;
    view.rows = trackRows (host.getMixDocument(), sharing, currentSnapshot, [this] (int slot) { return host.getMixTrack (slot); },
                           [this] (const juce::String& path) { return host.libraryHoldsTrack (path); });
    view.copyEnabled = snapshotError.isEmpty() && ! currentSnapshot.tracks.empty();

    view.useAutomaticEnabled = false;
    if (isSelectedRowASlot())
    {
        // Worked out again on each refresh, since typing can create or remove the selected track's
        // correction without the selection changing.
        const auto document = host.getMixDocument();
        if ((size_t) selectedRow < document.slots.size())
            view.useAutomaticEnabled = findTrackDisplayOverride (sharing, document.slots[(size_t) selectedRow]).has_value();
    }

    updatePublicationControls();
}

std::vector<SolvaranMixSharePage::Row> SolvaranMixSharePage::trackRows (
    const SolvaranMixDocument& document, const Sharing& sharing, const SolvaranMixShare::Snapshot& snapshot,
    const std::function<std::optional<SolvaranLibrary::Track> (int)>& libraryTrack, const SolvaranMixShare::LibraryHolds& libraryHolds)
{
    // Gives one row per slot, whatever became of the snapshot: from the snapshot if it is
    // complete, else from the Library's track, else from the slot's path with advice on the
    // missing track.
    const auto dot = " " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + " ";
    // One decimal place, so 128 shows as "128.0 BPM"; zero or less counts as no tempo.
    const auto bpmText = [] (double bpm) { return bpm > 0.0 ? juce::String (bpm, 1) + " BPM" : juce::String ("BPM unavailable"); };
    const auto nameOf = [] (const juce::String& artist, const juce::String& title) { return artist.isNotEmpty() ? artist + " - " + title : title; };
    std::vector<Row> rows;
    rows.reserve (document.slots.size());

    // A snapshot that could not be made (a slot the Library lacks, a bad recording address) has no
    // tracks; the list still shows every slot, so that the editors never edit a row nobody sees,
    // and the tracks the Library has with the key and tempo the snapshot would give them.
    const auto fromSnapshot = snapshot.tracks.size() == document.slots.size();
    const auto& strategy = document.settings.strategy;
    // The Mix tempo may depend on the first track. It is looked up only when the snapshot gives no
    // rows; if the Library lacks it, 0 is passed as its BPM.
    const auto first = fromSnapshot || document.slots.empty() ? std::nullopt : libraryTrack (0);
    const auto mixBpm = SolvaranMixShare::snapshotMixBpm (document.settings, first.has_value() ? first->effectiveBpm() : 0.0);

    for (size_t i = 0; i < document.slots.size(); ++i)
    {
        Row row;
        // Padded to two digits: index 0 gives "01", index 11 gives "12", and index 99 gives "100"
        // uncut.
        row.position = juce::String ((int) i + 1).paddedLeft ('0', 2);

        if (fromSnapshot)
        {
            const auto& track = snapshot.tracks[i];
            row.name = nameOf (track.artist, track.title);
            row.detail = track.key + dot + bpmText (track.bpm);
        }
        else if (const auto track = libraryTrack ((int) i))
        {
            const auto identity = makeRow (*track, findTrackDisplayOverride (sharing, document.slots[i]));
            row.name = nameOf (identity.artist, identity.title);

            SolvaranMixShare::TrackRow keys;
            // The pitch shift must be set before setRowKeys(), which shifts the keys by it. Left
            // at 0, the row would show the unshifted key.
            keys.pitchShiftSemitones = admitTrackBpm (strategy, track->effectiveBpm(), mixBpm).pitchShiftSemitones;
            SolvaranMixShare::setRowKeys (keys, *track, strategy);
            row.detail = keys.key + dot + bpmText (track->effectiveBpm());
        }
        else
        {
            const auto& path = document.slots[i].path;
            // The text after the last slash, so "/Music/Set/a.wav" shows as "a.wav"; a path
            // without a slash is shown whole.
            row.name = path.fromLastOccurrenceOf ("/", false, false);
            row.detail = SolvaranMixShare::missingTrackDetail (SolvaranMixShare::missingTrackOf (path, libraryHolds));
        }

        rows.push_back (std::move (row));
    }

    return rows;
}

bool SolvaranMixSharePage::isPublishedSnapshotCurrent() const
{
    const auto& publication = sharing.publication;
    const auto service = SolvaranMixPublication::normaliseServiceUrl (publication.serviceUrl);

    // The empty check keeps two services that both normalise to nothing from counting as equal.
    // The hash is compared last, since `currentSnapshot` can be relied on only while
    // `snapshotError` is empty.
    return service.isNotEmpty() && service == SolvaranMixPublication::normaliseServiceUrl (platform.serviceUrl())
        && publication.url.isNotEmpty()
        && (! publication.pending || publication.pendingContentHash.isNotEmpty())
        && snapshotError.isEmpty()
        && publication.contentHash == SolvaranMixShare::contentHash (currentSnapshot);
}

void SolvaranMixSharePage::updatePublicationControls()
{
    // Derives the texts and button states from `sharing.publication`, the snapshot and the running
    // request. It has to be called after a change to `busy`, `inFlight` or `statusMessage`, as
    // none of these updates the view by itself.
    const auto& publication = sharing.publication;
    const auto sameService = SolvaranMixPublication::isSameService (publication.serviceUrl, platform.serviceUrl());
    const auto hasTracks = snapshotError.isEmpty() && ! currentSnapshot.tracks.empty();
    const auto hasPage = sameService && publication.id.isNotEmpty() && publication.url.isNotEmpty();
    const auto waiting = sameService && publication.pending;
    const auto live = hasPage && ! publication.pending;
    // A pending update keeps its old page viewable, while a first publication has nothing to view
    // until confirmed. So with an update pending, `live` is false and `canView` true: View stays
    // and Unpublish is hidden.
    const auto canView = hasPage && (! publication.pending || publication.pendingContentHash.isNotEmpty());
    const auto current = isPublishedSnapshotCurrent();

    // The first match wins: an explicit message hides the progress texts, which is why
    // publishMix() and unpublishMix() clear it before starting. Waiting comes before `current`,
    // because both hold when the content is changed back to the live one during a pending update.
    if (statusMessage.isNotEmpty())
    {
        view.statusText = statusMessage;
        view.statusDetail = statusMessage;
    }
    else if (busy && inFlight.kind == OperationKind::publish)
        view.statusText = view.statusDetail = "Publishing the Mix...";
    else if (busy && inFlight.kind == OperationKind::poll)
        view.statusText = view.statusDetail = "Waiting for email confirmation...";
    else if (busy && inFlight.kind == OperationKind::unpublish)
        view.statusText = view.statusDetail = "Unpublishing the Mix...";
    else if (waiting)
    {
        view.statusText = "Waiting for email confirmation";
        view.statusDetail = waitingDetail;
    }
    else if (current)
    {
        view.statusText = "Published";
        view.statusDetail = "Published. Copy Tracklist includes this Mix link.";
    }
    else if (live)
    {
        view.statusText = "Changes not published";
        view.statusDetail = "This Mix has changed. Update it to keep the same public link.";
    }
    else
    {
        view.statusText = "Not published";
        view.statusDetail = "Publish this tracklist to create its permanent Mix link.";
    }

    view.publishText = waiting ? "Waiting for Email" : live ? "Update Mix" : "Publish Mix";
    view.publishTooltip = live ? "Update the current public Mix page with this exact snapshot"
                               : "Publish this exact Mix snapshot and create its permanent link";
    // Content that is already published cannot be sent again, and neither can anything while a
    // confirmation is awaited.
    view.publishEnabled = ! busy && hasTracks && ! current && ! waiting;
    view.viewVisible = canView;
    view.viewEnabled = canView && ! busy;
    view.unpublishVisible = live;
    view.unpublishEnabled = live && ! busy;
}

//==============================================================================
// Editing

void SolvaranMixSharePage::editorTextChanged (Editor editor, const juce::String& text)
{
    switch (editor)
    {
        case Editor::mixTitle:      view.mixTitle = text; break;
        case Editor::byline:        view.byline = text; break;
        case Editor::recordingUrl:  view.recordingUrl = text; break;
        case Editor::artist:        view.artist = text; break;
        case Editor::title:         view.title = text; break;
    }

    // The text is kept in `view` even while loading; only storing and refreshing are skipped.
    if (loading)
        return;

    // Changes the page's copy only. The host gets the edit later, through commitSharingEdits().
    storeEditedOverride();
    refresh();
}

void SolvaranMixSharePage::editorCommitted()
{
    commitSharingEdits();
}

void SolvaranMixSharePage::selectedRowsChanged (int row)
{
    if (loading)
        return;

    // Must run before `selectedRow` changes: it files the artist and title fields under the
    // selected row, so in the other order the old track's text would become the new track's
    // correction.
    storeEditedOverride();
    selectedRow = row;
    view.selectedRow = row;
    showSelectedTrack();
    refresh();
}

void SolvaranMixSharePage::showSelectedTrack()
{
    // Fills the track editors for the selected row, or empties and disables them when no row is
    // selected or the Library lacks the track. In the latter case storeEditedOverride() returns
    // early too, so the emptied fields do not touch a stored correction.
    const auto track = isSelectedRowASlot() ? host.getMixTrack (selectedRow) : std::nullopt;
    const auto document = host.getMixDocument();

    if (track.has_value() && (size_t) selectedRow < document.slots.size())
    {
        const auto correction = findTrackDisplayOverride (sharing, document.slots[(size_t) selectedRow]);
        const auto identity = makeRow (*track, correction);

        loading = true;
        view.artist = identity.artist;
        view.title = identity.title;
        loading = false;
        view.trackEditorsEnabled = true;
        view.useAutomaticEnabled = correction.has_value();
        return;
    }

    view.artist = {};
    view.title = {};
    view.trackEditorsEnabled = false;
    view.useAutomaticEnabled = false;
}

void SolvaranMixSharePage::storeEditedOverride()
{
    if (loading)
        return;

    const auto document = host.getMixDocument();
    const auto title = view.mixTitle.trim();
    // A title equal to the document's name is stored as empty, so it keeps following the name if
    // the Mix is renamed.
    sharing.title = title == document.name ? juce::String() : title;
    sharing.byline = view.byline.trim();
    sharing.recordingUrl = view.recordingUrl.trim();

    if (! isSelectedRowASlot() || (size_t) selectedRow >= document.slots.size())
        return;

    const auto track = host.getMixTrack (selectedRow);
    if (! track.has_value())
        return;

    const auto automatic = SolvaranLibrary::identityOf (*track);
    const auto artist = view.artist.trim();
    const auto trackTitle = view.title.trim();

    SolvaranMixDocument::TrackDisplayOverride correction;
    // Only what differs from the automatic text is kept. With automatic "Ann" and "Dawn", typing
    // "Ann" and "Dusk" stores an empty artist and the title "Dusk". Clearing a field therefore
    // brings the automatic text back.
    correction.artist = artist.isNotEmpty() && artist != automatic.artist ? artist : juce::String();
    correction.title = trackTitle.isNotEmpty() && trackTitle != automatic.title ? trackTitle : juce::String();
    SolvaranMixDocument::setTrackDisplayOverride (sharing, document.slots[(size_t) selectedRow].path, correction);
}

void SolvaranMixSharePage::commitSharingEdits()
{
    storeEditedOverride();

    // The host is told only of a real difference, so leaving an editor without a change causes no
    // edit of the document.
    if (sharing != host.getMixDocument().sharing)
        host.editSharingDetails (sharing);

    // From here on refreshForService() sees no uncommitted edits, and a reload takes the
    // document's details.
    committedSharing = sharing;

    refresh();
}

void SolvaranMixSharePage::restoreAutomaticTrackMetadata()
{
    const auto document = host.getMixDocument();

    if (! isSelectedRowASlot() || (size_t) selectedRow >= document.slots.size())
        return;

    SolvaranMixDocument::setTrackDisplayOverride (sharing, document.slots[(size_t) selectedRow].path, {});
    // The editors must show the automatic text before the commit, because the commit reads them
    // back through storeEditedOverride(). The old text still in them would create the removed
    // correction again.
    showSelectedTrack();
    commitSharingEdits();
    host.showStatusMessage ("Restored automatic track metadata from tags and filename parsing");
}

void SolvaranMixSharePage::backToMix()
{
    commitSharingEdits();
    host.closeSharePage();
}

void SolvaranMixSharePage::copyTracklistWithLink()
{
    // Committing also refreshes, so the text copied below and its link match the editors as they
    // stand.
    commitSharingEdits();

    if (snapshotError.isNotEmpty())
    {
        host.showStatusMessage (snapshotError);
        return;
    }

    platform.clipboard.copyText (currentSnapshot.tracklistText);
    host.showStatusMessage (isPublishedSnapshotCurrent() ? "Copied tracklist with the published Mix link"
                                                         : "Copied tracklist with the Solvaran DJ link");
}

void SolvaranMixSharePage::viewMix()
{
    if (sharing.publication.url.isNotEmpty())
        platform.browser.openUrl (sharing.publication.url);
}

//==============================================================================
// Publishing, polling and unpublishing

SolvaranMixSharePage::OperationContext SolvaranMixSharePage::contextFor (OperationKind kind, const juce::String& contentHash) const
{
    // Records what the request is about at its start. handleAsyncUpdate() works from this copy, as
    // the Mix, the service address or the publication may have changed by then.
    OperationContext context;
    context.kind = kind;
    context.mixId = pageMixId;
    context.contentHash = contentHash;
    context.serviceUrl = platform.serviceUrl();
    context.publication = sharing.publication;
    return context;
}

void SolvaranMixSharePage::publishClicked()
{
    commitSharingEdits();

    if (snapshotError.isNotEmpty())
    {
        host.showStatusMessage (snapshotError);
        return;
    }

    // With a stored credential for this service no email address is needed, and an empty one tells
    // publishMix() to load the credential.
    if (SolvaranMixPublication::loadCredential (platform.serviceUrl()).isNotEmpty())
    {
        publishMix ({});
        return;
    }

    platform.dialogs.askForEmail (lastEmailAddress, [this] (const juce::String& address)
    {
        lastEmailAddress = address.trim();

        if (lastEmailAddress.isEmpty())
            host.showStatusMessage ("Enter an email address before publishing");
        else
            publishMix (lastEmailAddress);
    });
}

void SolvaranMixSharePage::publishMix (const juce::String& email)
{
    // Checked here again, because the email dialog's answer arrives through a callback and the
    // state may differ from when the button was clicked.
    if (busy || snapshotError.isNotEmpty())
        return;

    const auto hash = SolvaranMixShare::contentHash (currentSnapshot);
    const auto service = platform.serviceUrl();
    // The service gets either an email address or a credential: a given address leaves the
    // credential empty.
    const auto credential = email.isEmpty() ? SolvaranMixPublication::loadCredential (service) : juce::String();
    const auto& publication = sharing.publication;
    // An existing page's id is passed on so that the page is updated. An id from another service
    // means nothing here and is left out.
    const auto publicationId = SolvaranMixPublication::isSameService (publication.serviceUrl, service) ? publication.id : juce::String();

    // The id outlives a failed attempt, so publishing the same content again repeats the same
    // request id; changed content gets a new one.
    if (publishRequestId.isEmpty() || requestContentHash != hash)
    {
        publishRequestId = SolvaranMixPublication::newRequestId();
        requestContentHash = hash;
    }

    statusMessage = {};
    // The worker's function captures copies, so edits made during the request do not change what
    // is sent.
    startOperation (contextFor (OperationKind::publish, hash),
                    [calls = platform.service, snapshot = currentSnapshot, request = publishRequestId, publicationId, email, credential, service]
                    {
                        return calls->publish (snapshot, request, publicationId, email, credential, service);
                    });
}

void SolvaranMixSharePage::timerCallback()
{
    pollPublication();
}

void SolvaranMixSharePage::pollPublication()
{
    const auto& publication = sharing.publication;
    const auto service = platform.serviceUrl();

    if (busy || ! publication.pending || publication.id.isEmpty() || ! SolvaranMixPublication::isSameService (publication.serviceUrl, service))
        return;

    // The hash being waited for: the update's if a live page has one pending, else that of the
    // first publication. It becomes the recorded contentHash once the poll reports the page as
    // published.
    const auto hash = publication.pendingContentHash.isNotEmpty() ? publication.pendingContentHash : publication.contentHash;
    const auto credential = SolvaranMixPublication::loadCredential (service);

    // Without a credential the pending request cannot be polled, so it is dropped. A live page
    // below a pending update is kept by clearPending().
    if (credential.isEmpty())
    {
        platform.scheduler.stopPollTimer();
        clearPending (contextFor (OperationKind::poll, hash));
        statusMessage = "The pending request could not be recovered. Publish again to send a new email.";
        host.showStatusMessage (statusMessage);
        updatePublicationControls();
        return;
    }

    startOperation (contextFor (OperationKind::poll, hash), [calls = platform.service, id = publication.id, credential, service]
                    {
                        return calls->poll (id, credential, service);
                    });
}

void SolvaranMixSharePage::visibilityChanged (bool isNowVisible)
{
    visible = isNowVisible;
    const auto& publication = sharing.publication;

    // Polling pauses while the page is hidden and resumes when it is shown again, if a publication
    // is still pending.
    if (visible && publication.pending && SolvaranMixPublication::isSameService (publication.serviceUrl, platform.serviceUrl()))
        platform.scheduler.startPollTimer (pollIntervalMs);
    else
        platform.scheduler.stopPollTimer();
}

void SolvaranMixSharePage::unpublishMix()
{
    const auto& publication = sharing.publication;

    // A pending publication cannot be unpublished here, which matches the button shown only for a
    // live page.
    if (busy || publication.pending || publication.id.isEmpty()
        || ! SolvaranMixPublication::isSameService (publication.serviceUrl, platform.serviceUrl()))
        return;

    platform.dialogs.confirmUnpublish ([this]
    {
        // Service, credential and publication are read when the user confirms, not when the dialog
        // opens.
        const auto service = platform.serviceUrl();
        const auto credential = SolvaranMixPublication::loadCredential (service);

        if (credential.isEmpty())
        {
            statusMessage = "Email verification is required again before this Mix can be unpublished.";
            updatePublicationControls();
            return;
        }

        statusMessage = {};
        startOperation (contextFor (OperationKind::unpublish, sharing.publication.contentHash),
                        [calls = platform.service, id = sharing.publication.id, credential, service]
                        {
                            return calls->unpublish (id, credential, service);
                        });
    });
}

void SolvaranMixSharePage::startOperation (const OperationContext& context, std::function<Result()> body)
{
    // One request at a time: `busy` stays set until handleAsyncUpdate() has collected the result,
    // and a start in between is dropped.
    if (busy)
        return;

    // Assigning to a std::thread that is still joinable ends the program, so an earlier one is
    // joined first.
    if (operationThread.joinable())
        operationThread.join();

    busy = true;
    inFlight = context;
    updatePublicationControls();

    operationThread = std::thread ([this, context, body = std::move (body)]
    {
        Result result;

        // An exception leaving a thread's function would end the program. It is turned into an
        // ordinary error, which also makes sure that a result arrives and `busy` is cleared.
        try
        {
            result = body();
        }
        catch (...)
        {
            result = {};
            result.error = "The Mix publication request failed unexpectedly";
        }

        {
            const std::lock_guard<std::mutex> lock (completedMutex);
            completed = { context, result, true };
        }

        // Triggered only after the result is stored and the mutex released, so the update finds
        // the result.
        platform.scheduler.triggerAsyncUpdate();
    });
}

void SolvaranMixSharePage::handleAsyncUpdate()
{
    // Triggering this update is the worker's last step, so the join has next to nothing to wait
    // for.
    if (operationThread.joinable())
        operationThread.join();

    CompletedOperation operation;
    {
        const std::lock_guard<std::mutex> lock (completedMutex);
        // The swap leaves an empty operation behind, so an extra update finds `present` false and
        // does not apply the same result twice.
        std::swap (operation, completed);
    }

    // Cleared before the result is applied, because the refreshes it causes set the buttons from
    // `busy`, and a 401 may start a new publish below.
    busy = false;
    inFlight = {};

    if (! operation.present)
    {
        updatePublicationControls();
        return;
    }

    const auto& context = operation.context;
    auto result = operation.result;
    const auto forThisPage = isOwnActiveMix (context.mixId);
    const auto& before = context.publication;
    // Whether a page was live when the request began, judged from the recorded publication; it
    // only chooses between the "updated" and "published" messages.
    const auto hadPage = SolvaranMixPublication::isSameService (before.serviceUrl, context.serviceUrl) && before.id.isNotEmpty()
                      && (! before.pending || before.pendingContentHash.isNotEmpty());

    if (result.error.isEmpty() && result.state != State::none)
    {
        // The page's own hash is recorded: it is what later snapshots are compared with.
        result.contentHash = context.contentHash;

        if (context.kind == OperationKind::publish)
        {
            if (result.credential.isNotEmpty())
                SolvaranMixPublication::storeCredential (context.serviceUrl, result.credential);

            if (result.state == State::pending)
            {
                setPublication (context, result, true);

                if (forThisPage)
                {
                    statusMessage = waitingDetail;

                    if (visible)
                        platform.scheduler.startPollTimer (pollIntervalMs);
                }

                host.showStatusMessage ("Sent the Mix review and publication link by email");
            }
            else
            {
                setPublication (context, result, false);

                if (forThisPage)
                    statusMessage = {};

                host.showStatusMessage (hadPage ? "Updated the published Mix" : "Published the Mix and created its permanent link");
            }
        }
        else if (context.kind == OperationKind::poll)
        {
            // A poll that still reports pending changes nothing, and the timer goes on to the next
            // one.
            if (result.state == State::published)
            {
                if (forThisPage)
                    platform.scheduler.stopPollTimer();

                setPublication (context, result, false);

                if (forThisPage)
                    statusMessage = {};

                host.showStatusMessage (hadPage ? "Email confirmed and Mix updated" : "Email confirmed and Mix published");
            }
        }
        else if (context.kind == OperationKind::unpublish)
        {
            if (forThisPage)
                platform.scheduler.stopPollTimer();

            // Goes before the message is set: it refreshes the controls, and the final update
            // below then shows the message.
            clearPublication (context.mixId);

            if (forThisPage)
                statusMessage = "The Mix page has been unpublished.";

            host.showStatusMessage ("Unpublished the Mix page");
        }

        updatePublicationControls();
        return;
    }

    // The service rejected the credential, so an empty one replaces it. A publish of the Mix shown
    // starts over through publishClicked(), which asks for an email address when no credential is
    // found. A rejected unpublish keeps the publication and only reports the error.
    if (result.httpStatus == 401)
    {
        SolvaranMixPublication::storeCredential (context.serviceUrl, {});

        if (context.kind == OperationKind::publish)
        {
            if (forThisPage)
            {
                statusMessage = {};
                updatePublicationControls();
                publishClicked();
            }
            else
            {
                host.showStatusMessage (result.error);
            }

            return;
        }

        if (context.kind == OperationKind::poll)
        {
            if (forThisPage)
                platform.scheduler.stopPollTimer();

            clearPending (context);
        }
    }
    else if (context.kind == OperationKind::poll && (result.httpStatus == 404 || result.httpStatus == 410))
    {
        // For a poll these statuses mean that the pending request is gone, so waiting ends. Other
        // poll failures, such as a 500, keep the publication pending and the timer running, so the
        // next tick tries again.
        SolvaranMixPublication::storeCredential (context.serviceUrl, {});

        if (forThisPage)
            platform.scheduler.stopPollTimer();

        clearPending (context);
    }

    // The page shows the error only if it concerns its own Mix; the host's status line reports it
    // in either case.
    if (forThisPage)
        statusMessage = result.error;

    host.showStatusMessage (result.error);
    updatePublicationControls();
}

//==============================================================================
// Recording publication details

void SolvaranMixSharePage::setPublication (const OperationContext& context, const Result& result, bool pending)
{
    Publication details;
    details.id = result.publicationId;
    details.url = result.canonicalUrl;
    details.serviceUrl = SolvaranMixPublication::normaliseServiceUrl (context.serviceUrl);
    details.pending = pending;

    const auto& before = context.publication;
    // True when an update of a page that is already public awaits confirmation. The public page
    // then still shows the earlier content, so both hashes have to be kept.
    const auto pendingUpdateOfLivePage = result.state == State::pending && ! before.pending
                                      && before.id == result.publicationId && before.contentHash.isNotEmpty();

    if (pendingUpdateOfLivePage)
    {
        // With content A live and B sent, contentHash stays A and pendingContentHash becomes B.
        // The poll that confirms it comes through the other branch with B as its hash, leaving
        // contentHash B and no pending one.
        details.contentHash = before.contentHash;
        details.pendingContentHash = result.contentHash;
    }
    else
    {
        details.contentHash = result.contentHash;
    }

    notifyPublicationChanged (context.mixId, details);
}

void SolvaranMixSharePage::clearPublication (const juce::String& id)
{
    // A cleared publication must not be followed by a publish under the old request id, even if
    // the content is the same.
    if (isOwnActiveMix (id))
        forgetRequestId();

    notifyPublicationChanged (id, {});
}

void SolvaranMixSharePage::clearPending (const OperationContext& context)
{
    // No pending hash means that this was a first publication with no live page beneath it, so the
    // whole record goes. Otherwise only the pending part is dropped and the page counts as live
    // with its earlier contentHash.
    if (context.publication.pendingContentHash.isEmpty())
    {
        clearPublication (context.mixId);
        return;
    }

    if (isOwnActiveMix (context.mixId))
        forgetRequestId();

    auto live = context.publication;
    live.pendingContentHash = {};
    live.pending = false;
    notifyPublicationChanged (context.mixId, live);
}

void SolvaranMixSharePage::notifyPublicationChanged (const juce::String& id, const Publication& details)
{
    if (isOwnActiveMix (id))
    {
        // Both copies change together; if only `sharing` did, refreshForService() would take the
        // difference for uncommitted typing.
        sharing.publication = details;
        committedSharing.publication = details;
    }

    // The host is told for other Mixes too, so that a result arriving after a switch is recorded
    // under its own Mix. The page refreshes afterwards, and only if it shows that Mix.
    host.publicationChanged (id, details);

    if (id == pageMixId)
        refresh();
}
