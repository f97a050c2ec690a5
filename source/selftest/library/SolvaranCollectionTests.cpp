/*
 * Sends a small music library through export, import, repeated import, refusal, cancellation and
 * removal, using scratch databases and files in the working directory. Two tracks go into a sender
 * database and leave it as collection files. The full file is imported into an empty database,
 * while the group files go to a recipient that already owns a track. Later checks build on earlier
 * results: exported collection IDs become catalog selectors, and the parsed group file is altered
 * in memory to make the refused one. The steps therefore have to run in the order written.
 */
#include "selftest/SolvaranTest.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranCollectionFile.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "model/text/SolvaranModelText.h"
#include "model/text/SolvaranSearchPages.h"
#include "selftest/library/SolvaranLibraryTestSupport.h"

namespace
{
    /** Track A of the sender: grouped later, with full key evidence and level analysis; its
        private folder is only a path. */
    SolvaranLibrary::Track makeSenderTrack (const juce::File& file)
    {
        SolvaranLibrary::Track track;
        setTrackFile (track, file);
        // File size, the two times and the status have to be set here, because the export is later
        // checked for leaving these very properties out of its track objects.
        track.fileSize = 987654;
        track.modifiedTimeMs = 234567;
        track.scannedTimeMs = 345678;
        // The BPM correction is stored under this hash and not under the path, so any other track
        // with the same hash would be a candidate for the same correction.
        track.contentHash = juce::String::repeatedString ("4", 64);
        track.status = "ok";
        track.sampleRate = 48000.0;
        track.numChannels = 2;
        // Length, rate and duration agree with each other: 5760000 samples / 48000 per second =
        // 120 seconds.
        track.lengthInSamples = 5760000;
        track.durationSeconds = 120.0;
        track.identity.artist = "Fixture Artist";
        track.identity.title = "Shared House Track";
        track.identity.trackVersion = "Original Mix";
        track.identity.isrc = "USAAA2600001";
        // The provider ID has to survive the import, yet must stay out of the Beatport search
        // address built from the same identity.
        track.identity.setProviderId ("beatport", "4674726");
        // The overall key equals the start key (05P), while the end key differs (08D). Track B
        // uses the same two keys the other way round.
        track.key = track.startKey = "Gm phrygian";
        track.keycode = track.startKeycode = "05P";
        track.keyRoot = "G";
        track.keyMode = "phrygian";
        track.keyRootValue = 7;
        track.keyAccuracyPercent = 72;
        track.endKey = "C lydian";
        track.endKeycode = "08D";

        // The import check asks for complete key evidence from the algorithm "unit-test", so the
        // evidence filled in here has to pass that test before it travels.
        setCompleteTestKeyEvidence (track.keyAnalysis, 60.0);

        // A reference, so the assignments below land in the track itself. The values are ordered
        // as percentiles must be: -12.0 at the lower end, -9.5 between, -7.0 at the upper end. The
        // -9.5 and the integrated -7.5 are read back after the import.
        auto& level = track.levelAnalysis;
        level.windowSeconds = 0.4;
        level.hopSeconds = 0.1;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        level.distributionLevelDb = -9.5;
        level.lowerPercentileLevelDb = -12.0;
        level.upperPercentileLevelDb = -7.0;
        level.integratedLufs = -7.5;
        level.momentaryMeasurementCount = 50;

        // The detected tempo is half of the 124.5 set later as a correction. The two values differ
        // clearly, so a check can tell which one was exported. The 81 percent belongs to the
        // detected value alone.
        track.bpm = 62.25;
        track.bpmAccuracyPercent = 81;
        return track;
    }

    /** Track B: a copy of A in another file, ungrouped, its identity taken from a file name. */
    SolvaranLibrary::Track makeOtherSenderTrack (const SolvaranLibrary::Track& a, const juce::File& file)
    {
        // The copy has to come before the new file is set, or the assignment would bring back A's
        // path. Whatever is not overwritten below stays equal to A, including the level analysis
        // and key evidence.
        auto track = a;
        setTrackFile (track, file);
        track.groupId = SolvaranLibrary::ungroupedGroupKey;
        // A hash of its own keeps B apart from the BPM correction that is stored for A's hash.
        track.contentHash = juce::String::repeatedString ("5", 64);
        // Clearing the identity first makes sure that A's artist, ISRC and provider ID cannot
        // remain beside what the file name yields.
        track.identity = {};
        identityFromFileName (track.identity, "3077173_Other_Track_Original_Mix.flac");
        // With the keys swapped, the tracks join in either order: A ends on 08D where B starts,
        // and B ends on 05P where A starts. The mix planner check works with this pair.
        track.key = track.startKey = "C lydian";
        track.keycode = track.startKeycode = "08D";
        track.keyRoot = "C";
        track.keyMode = "lydian";
        track.keyRootValue = 0;
        track.endKey = "Gm phrygian";
        track.endKeycode = "05P";
        // Equal to A's corrected tempo, so after the import both tracks carry 124.5.
        track.bpm = 124.5;
        return track;
    }

    // Compares the reported total as well as the number of rows returned. A listing that reports 2
    // but holds a single row fails, and so does one that was cancelled or carries an error.
    bool listedExactly (const SolvaranLibrary::QueryResult& listing, int count)
    {
        return ! listing.cancelled && listing.error.isEmpty() && listing.trackCount == count && (int) listing.tracks.size() == count;
    }

    // Returns a pointer into the listing passed in, so that listing must outlive the result. An ID
    // that is not listed gives a null pointer, which callers have to test before they read a
    // field.
    const SolvaranLibrary::Group* findGroup (const SolvaranLibrary::GroupListing& listing, const juce::String& id)
    {
        for (const auto& group : listing.groups)
            if (group.id == id)
                return &group;

        return nullptr;
    }

    // True says only that the text parsed. A JSON array at the root would pass too, so the caller
    // still has to check that the document is an object.
    bool parseJsonFile (const juce::File& file, juce::var& document)
    {
        return juce::JSON::parse (file.loadFileAsString(), document).wasOk();
    }
}

void SolvaranTest::runCollectionTransferTest()
{
    // Each database has one role: the sender, a recipient with a track of its own, a recipient
    // holding only the collection, and a target for the cancelled import. Keeping them apart means
    // that a count checked in one cannot be changed by writes to another.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto senderDatabase = cwd.getChildFile ("unit-tests-solvaran-collection-source.sqlite");
    const auto recipientDatabase = cwd.getChildFile ("unit-tests-solvaran-collection-import.sqlite");
    const auto collectionOnlyDatabase = cwd.getChildFile ("unit-tests-solvaran-collection-round-trip.sqlite");
    const auto cancelledImportDatabase = cwd.getChildFile ("unit-tests-solvaran-collection-cancel.sqlite");
    // The group file and its refreshed twin hold two exports of the same group. The cancelled file
    // must not come into being, and the invalid one is written from the altered group document.
    const auto groupFile = cwd.getChildFile ("unit-tests-solvaran-group.sdjcollection");
    const auto refreshedGroupFile = cwd.getChildFile ("unit-tests-solvaran-group-refreshed.sdjcollection");
    const auto fullFile = cwd.getChildFile ("unit-tests-solvaran-full.sdjcollection");
    const auto cancelledFile = cwd.getChildFile ("unit-tests-solvaran-cancelled.sdjcollection");
    const auto invalidFile = cwd.getChildFile ("unit-tests-solvaran-invalid.sdjcollection");

    // Captures the file objects by reference and runs twice, before the first write and after the
    // last check.
    auto cleanUp = [&]
    {
        for (const auto& file : { groupFile, refreshedGroupFile, fullFile, cancelledFile, invalidFile })
            file.deleteFile();

        for (const auto& database : { senderDatabase, recipientDatabase, collectionOnlyDatabase, cancelledImportDatabase })
            deleteTestDatabase (database);
    };

    // The names are fixed, so files left by a run that ended early would still be here. Old rows
    // would upset the exact track and collection counts below.
    cleanUp();

    const KeyProfile keyProfile;
    const auto senderFolder = cwd.getChildFile ("private-sender-folder");
    // Stays modifiable because the group is assigned further down, after B has been copied from
    // it.
    auto trackA = makeSenderTrack (senderFolder.getChildFile ("Shared House Track.wav"));
    const auto trackB = makeOtherSenderTrack (trackA, senderFolder.getChildFile ("Other Track.flac"));

    //==========================================================================
    // The sender's library and its exports.
    SolvaranLibrary::Group senderGroup;
    // The ID is what tracks and selectors refer to, while the name is what a listing shows. Both
    // are checked separately after the import.
    senderGroup.id = "shared-house";
    senderGroup.name = "Shared House";
    // The group is stored before the first track that refers to it is written.
    auto write = SolvaranLibrary::replaceGroups (senderDatabase, { senderGroup });
    PluginTests::expect (write.error.isEmpty(), "collection group setup failed: " + write.error);
    trackA.groupId = "shared-house";

    // Both tracks go in together, A with its group and B under the ungrouped key. The rating and
    // the correction below then refer to a track that already exists.
    write = SolvaranLibrary::upsertTracks (senderDatabase, { trackA, trackB });
    PluginTests::expect (write.succeeded(), "collection export setup failed: " + write.error);
    // The rating is addressed by path and belongs to the sender. After the import, the same track
    // must show a rating of 0.
    write = SolvaranLibrary::setRatings (senderDatabase, { trackA.path }, 5);
    PluginTests::expect (write.succeeded(), "collection private-rating setup failed: " + write.error);
    // Overrides the detected 62.25 with 124.5 in the sender's database. The trackA object in
    // memory keeps 62.25.
    write = SolvaranLibrary::setBpmOverride (senderDatabase, trackA.contentHash, 124.5);
    PluginTests::expect (write.succeeded(), "collection BPM correction setup failed: " + write.error);

    // The callback stops the export after its first item. Cancelling has to be reported through
    // its own flag with an empty error text, so a caller can tell it from a failure.
    const auto cancelledExport = SolvaranLibrary::exportCollection (senderDatabase, cancelledFile, "Cancelled", keyProfile, {},
                                                                    makeCancelAfterFirstItem (std::make_shared<bool> (false)));
    PluginTests::expect (cancelledExport.canceled && cancelledExport.error.isEmpty(), "expected a canceled collection export to stop cleanly");
    // The destination did not exist before the call, so finding it now would mean that a stopped
    // export had left a partial file behind.
    PluginTests::expect (! cancelledFile.existsAsFile(), "expected a canceled collection export not to create its destination");

    // The list of group IDs limits the export: of the two stored tracks only A belongs to
    // "shared-house", which gives a count of 1.
    const auto groupExport = SolvaranLibrary::exportCollection (senderDatabase, groupFile, "Shared House", keyProfile, { "shared-house" }, {});
    PluginTests::expect (! groupExport.canceled && groupExport.error.isEmpty(), "group collection export failed: " + groupExport.error);
    PluginTests::expect (groupExport.collection.trackCount == 1 && groupExport.collection.name == "Shared House",
                         "expected selected-group export to contain one named collection track");

    // Name and group are the same as before and only the destination differs, so an ID that
    // depended on the file would change here. The repeated import further down needs the equal ID
    // in order to replace the stored collection.
    const auto refreshedExport = SolvaranLibrary::exportCollection (senderDatabase, refreshedGroupFile, "Shared House", keyProfile,
                                                                    { "shared-house" }, {});
    PluginTests::expect (! refreshedExport.canceled && refreshedExport.error.isEmpty(),
                         "refreshed group collection export failed: " + refreshedExport.error);
    PluginTests::expect (refreshedExport.collection.id == groupExport.collection.id,
                         "expected re-exporting the same named collection to preserve its persistent collection ID");

    // An empty group list means no limit, so the ungrouped track B is exported as well.
    const auto fullExport = SolvaranLibrary::exportCollection (senderDatabase, fullFile, "Full Library", keyProfile, {}, {});
    PluginTests::expect (! fullExport.canceled && fullExport.error.isEmpty(), "full collection export failed: " + fullExport.error);
    PluginTests::expect (fullExport.collection.trackCount == 2, "expected full collection export to contain the entire local library");

    //==========================================================================
    // A recipient that holds nothing but the collection.
    const auto roundTrip = SolvaranLibrary::importCollection (collectionOnlyDatabase, fullFile, {});
    PluginTests::expect (! roundTrip.canceled && roundTrip.error.isEmpty(), "round-trip collection import failed: " + roundTrip.error);

    // One query serves two calls: queryTracks returns the recipient's own tracks, and queryCatalog
    // also returns imported ones. The same database therefore gives 0 rows for the first and 2 for
    // the second.
    const auto catalogQuery = makeLibraryTestQuery (collectionOnlyDatabase);
    const auto ownTracks = SolvaranLibrary::queryTracks (catalogQuery);
    PluginTests::expect (librarySucceeded (ownTracks) && ownTracks.tracks.empty(),
                         "expected a collection-only recipient to have no locally owned tracks");

    const auto roundTripCatalog = SolvaranLibrary::queryCatalog (catalogQuery);
    PluginTests::expect (listedExactly (roundTripCatalog, 2), "expected imported tracks in the browsable catalog: " + roundTripCatalog.error);

    // Points into roundTripCatalog, which lives until the end of the function. The track is found
    // by file name because imported tracks have an empty path.
    const SolvaranLibrary::Track* sharedHouse = nullptr;

    for (const auto& track : roundTripCatalog.tracks)
        if (sharedHouse == nullptr && track.fileName == "Shared House Track.wav")
            sharedHouse = &track;

    // The sender detected 62.25 at 81 percent and corrected it to 124.5. The recipient sees 124.5
    // as a plain value, without the mark of an override. The accuracy is below zero because 81
    // percent described the tempo that was replaced.
    PluginTests::expect (sharedHouse != nullptr && sharedHouse->bpm == 124.5 && ! sharedHouse->hasBpmOverride()
                             && sharedHouse->bpmAccuracyPercent < 0,
                         "expected a shared collection to publish the used BPM without leaking private correction state or stale detector confidence");

    for (const auto& track : roundTripCatalog.tracks)
    {
        // With no path to go by, a shared track is addressed by a reference key with the prefix
        // "sdjcollection:". Both the collection ID and the track ID have to be present.
        PluginTests::expect (track.collectionId.isNotEmpty() && track.collectionTrackId.isNotEmpty() && track.path.isEmpty()
                                 && track.referenceKey().startsWith ("sdjcollection:"),
                             "expected a shared catalog track to use a stable metadata reference without acquiring a local path");
        PluginTests::expect (track.collectionName == fullExport.collection.name,
                             "expected shared catalog provenance to retain the portable collection name");
        PluginTests::expect (track.personalRating == 0, "expected a sender's private rating not to travel in a shared collection");
    }

    // An empty catalog gives an empty reference here, because calling front() on an empty vector
    // is undefined.
    const auto ratedReference = roundTripCatalog.tracks.empty() ? juce::String() : roundTripCatalog.tracks.front().referenceKey();
    // The rating call takes the reference key in the place where the sender passed a file path.
    const auto recipientRating = SolvaranLibrary::setRatings (collectionOnlyDatabase, { ratedReference }, 4);
    // The first catalog is a snapshot taken before the rating, so the new value can be seen only
    // by querying again. The track is then looked up by reference, which leaves the row order out
    // of the check.
    const auto ratedCatalog = SolvaranLibrary::queryCatalog (catalogQuery);
    const SolvaranLibrary::Track* rated = nullptr;

    for (const auto& track : ratedCatalog.tracks)
        if (rated == nullptr && track.matchesReference (ratedReference))
            rated = &track;

    PluginTests::expect (recipientRating.succeeded() && librarySucceeded (ratedCatalog) && rated != nullptr && rated->personalRating == 4,
                         "expected recipients to assign private ratings to shared collection tracks");

    // The third selector exists because track B has no group. The group file, which holds only A,
    // yields two.
    const auto selectors = SolvaranLibrary::listSharedCollectionGroups (collectionOnlyDatabase);
    PluginTests::expect (selectors.error.isEmpty() && selectors.count == 3,
                         "expected collection root, sender group, and collection-scoped Ungrouped selectors: " + selectors.error);

    const auto collectionId = fullExport.collection.id;
    // The root selector is a fixed prefix followed by the collection ID. Group selectors combine
    // the collection ID with the sender's group ID, so the sender's "shared-house" stays distinct
    // from a local group with that ID.
    const auto rootSelector = "sdj-shared-collection:" + collectionId;
    const auto senderGroupSelector = makeSharedGroupId (collectionId, "shared-house");
    const auto ungroupedSelector = makeSharedGroupId (collectionId, SolvaranLibrary::ungroupedGroupKey);

    // The root is told apart by its empty collection group ID. Its total of 2 is the sum of the
    // two selectors below, with 1 track each.
    const auto* root = findGroup (selectors, rootSelector);
    PluginTests::expect (root != nullptr && root->collectionId.isNotEmpty() && root->collectionGroupId.isEmpty() && root->trackCount == 2,
                         "expected imported collection root selector");
    const auto* sentGroup = findGroup (selectors, senderGroupSelector);
    PluginTests::expect (sentGroup != nullptr && sentGroup->collectionGroupId == "shared-house" && sentGroup->trackCount == 1,
                         "expected imported sender-group selector");
    const auto* sentUngrouped = findGroup (selectors, ungroupedSelector);
    PluginTests::expect (sentUngrouped != nullptr && sentUngrouped->collectionGroupId == SolvaranLibrary::ungroupedGroupKey
                             && sentUngrouped->trackCount == 1,
                         "expected collection-scoped Ungrouped selector");

    // Copies the base query on each call, so the filter of one selector does not carry over to the
    // next.
    auto listSelector = [&] (const juce::String& selector)
    {
        auto query = catalogQuery;
        query.groupIds = { selector };
        return SolvaranLibrary::queryCatalog (query);
    };

    PluginTests::expect (listedExactly (listSelector (rootSelector), 2),
                         "expected collection-root selector to include every track in the collection");

    auto selected = listSelector (senderGroupSelector);
    PluginTests::expect (librarySucceeded (selected) && selected.trackCount == 1 && ! selected.tracks.empty()
                             && selected.tracks.front().group == "Shared House",
                         "expected sender-group selector to retain and filter its group membership");

    // The selector uses the ungrouped key, but the track it returns has an empty group ID.
    selected = listSelector (ungroupedSelector);
    PluginTests::expect (librarySucceeded (selected) && selected.trackCount == 1 && ! selected.tracks.empty()
                             && selected.tracks.front().groupId.isEmpty(),
                         "expected collection-scoped Ungrouped selector to include only sender-unassigned tracks");

    // The bare key, without a collection ID, stands for the recipient's own ungrouped tracks. This
    // database has none, so the result is 0 even though the shared track B is ungrouped too.
    selected = listSelector (SolvaranLibrary::ungroupedGroupKey);
    PluginTests::expect (librarySucceeded (selected) && selected.trackCount == 0,
                         "expected local Ungrouped selection not to absorb shared tracks");

    // The plan needs both tracks. A wrong count has already been reported above, so the planner is
    // not run on a smaller set.
    if (roundTripCatalog.tracks.size() == 2)
    {
        // The request holds a shared, constant copy of the tracks and does not depend on the
        // catalog result.
        SolvaranMixPlanner::Request request (std::make_shared<const std::vector<SolvaranLibrary::Track>> (roundTripCatalog.tracks));
        request.targetTrackCount = 2;
        request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKinds ({ SolvaranRelationRuleKind::steadyHarmony });
        const auto plan = SolvaranMixPlanner::generate (request);
        PluginTests::expect (! plan.cancelled && plan.message.isEmpty() && SolvaranMixPlanner::Result::isFullyCompatible (plan)
                                 && plan.slots.size() == 2,
                             "expected mix generation from path-free imported analysis: " + plan.message);

        // The slot's path field holds the reference key here, since there is no local file to
        // name.
        for (const auto& slot : plan.slots)
            PluginTests::expect (slot.path.startsWith ("sdjcollection:"), "expected generated shared-track slots to retain metadata references");
    }

    //==========================================================================
    // What the file carries, and what it keeps to the sender.
    juce::var groupDocument;
    PluginTests::expect (parseJsonFile (groupFile, groupDocument), "expected exported collection to contain valid JSON");
    PluginTests::expect (groupDocument.isObject() && groupDocument["format"].toString() == SolvaranLibrary::collectionFormat,
                         "expected portable collection format marker");
    // The type is tested before the cast, because a var holding the text "1" would also convert to
    // the number 1.
    PluginTests::expect (groupDocument["version"].isInt() && (int) groupDocument["version"] == 1, "expected portable collection format version 1");

    // getArray() gives a null pointer when the property is missing or is not an array, so the
    // pointer is tested before the size is read. The ungrouped count is 0 because only A was
    // exported.
    const auto* groups = groupDocument["groups"].getArray();
    PluginTests::expect (groups != nullptr && groups->size() == 1 && groupDocument["ungroupedTrackCount"].isInt()
                             && (int) groupDocument["ungroupedTrackCount"] == 0,
                         "expected selected-group export to preserve sender group metadata");

    const auto* fileTracks = groupDocument["tracks"].getArray();
    PluginTests::expect (fileTracks != nullptr && fileTracks->size() == 1, "expected portable group file to contain one track object");
    // Copying a juce::var that holds an object copies a reference to the same object. A property
    // set on trackObject later therefore appears in groupDocument as well.
    auto trackObject = fileTracks->getReference (0);
    PluginTests::expect (trackObject.isObject(), "expected portable track JSON object");

    // The property itself must be absent, so even an empty value would fail. The group name is on
    // the list because a track refers to its group by ID, and the name is kept in the document's
    // groups array.
    for (const auto* name : { "path", "parentPath", "group", "personalRating", "fileSize", "modifiedTimeMs", "scannedTimeMs", "status", "error" })
        PluginTests::expect (! trackObject.hasProperty (name), juce::String ("portable collection must not contain private property ") + name);

    PluginTests::expect (trackObject["groupId"].toString() == "shared-house",
                         "expected portable track to reference its collection-scoped sender group");
    PluginTests::expect (trackObject["id"].isString() && trackObject["id"].toString().isNotEmpty(),
                         "expected portable tracks to contain persistent sender-side IDs");
    PluginTests::expect (trackObject["identity"].isObject(), "expected portable tracks to contain structured identity metadata");
    // Reading a missing property gives a void var, so this accepts an identity without provenance
    // and rejects any stored value.
    PluginTests::expect (trackObject["identity"]["provenance"].isVoid() || trackObject["identity"]["provenance"].isUndefined(),
                         "expected portable identity to omit internal collection provenance");
    PluginTests::expect (trackObject["bpmAnalysis"].isVoid() || trackObject["bpmAnalysis"].isUndefined(),
                         "expected portable tracks to omit internal BPM detector configuration");

    juce::var refreshedDocument;
    // If parsing fails, the document stays void and the tracks pointer is null. The condition
    // below tests both before it reads the first element.
    const bool refreshedParsed = parseJsonFile (refreshedGroupFile, refreshedDocument);
    const auto* refreshedTracks = refreshedDocument["tracks"].getArray();
    PluginTests::expect (refreshedParsed && refreshedTracks != nullptr && ! refreshedTracks->isEmpty()
                             && refreshedTracks->getReference (0)["id"] == trackObject["id"],
                         "expected re-exporting a named collection to preserve its track IDs");

    PluginTests::expect (! groupFile.loadFileAsString().contains (trackA.parentPath),
                         "expected portable collection file not to reveal the sender's local path");

    //==========================================================================
    // A recipient with a library of its own.
    auto trackR = trackA;
    // The recipient's track is A's recording under another path, with the same content hash and
    // analysis. This makes it the harder case: the import must not merge the shared track with it
    // or overwrite it.
    trackR.path = cwd.getChildFile ("recipient-owned.wav").getFullPathName();
    trackR.fileName = "recipient-owned.wav";
    trackR.parentPath = cwd.getFullPathName();
    // This database has no groups, so the sender's group ID is taken off before the track is
    // stored.
    trackR.groupId.clear();
    write = SolvaranLibrary::upsertTracks (recipientDatabase, { trackR });
    PluginTests::expect (write.succeeded(), "recipient local-library setup failed: " + write.error);

    const auto imported = SolvaranLibrary::importCollection (recipientDatabase, groupFile, {});
    PluginTests::expect (! imported.canceled && imported.error.isEmpty(), "collection import failed: " + imported.error);
    PluginTests::expect (imported.collection.id == groupExport.collection.id && imported.collection.trackCount == 1,
                         "expected collection import to preserve collection identity and count");
    const auto sharedId = imported.collection.id;

    // The same query runs again after the collection is removed, so both results describe the same
    // selection.
    const auto recipientQuery = makeLibraryTestQuery (recipientDatabase);
    auto localTracks = SolvaranLibrary::queryTracks (recipientQuery);
    PluginTests::expect (listedExactly (localTracks, 1), "expected collection import not to add remote tracks to the local library");

    if (! localTracks.tracks.empty())
        PluginTests::expect (localTracks.tracks.front().path == trackR.path, "expected collection import to preserve the recipient's local library");

    // Reassigned after each later change to this database: the count stays 1 through the repeated
    // and the refused import and drops to 0 on removal.
    auto collections = SolvaranLibrary::listRemoteCollections (recipientDatabase);
    PluginTests::expect (collections.error.isEmpty() && collections.count == 1, "expected one imported remote collection summary");

    if (! collections.collections.empty())
        PluginTests::expect (collections.collections.front().name == "Shared House" && collections.collections.front().trackCount == 1,
                             "expected imported collection summary to preserve name and track count");

    // Kept as a snapshot, so that the track ID can be compared after the second import.
    const auto loaded = SolvaranLibrary::loadRemoteCollection (recipientDatabase, sharedId, keyProfile, {});
    PluginTests::expect (! loaded.canceled && loaded.error.isEmpty() && loaded.tracks.size() == 1,
                         "remote collection track query failed: " + loaded.error);

    if (! loaded.tracks.empty())
    {
        const auto& stored = loaded.tracks.front().track;
        PluginTests::expect (stored.path.isEmpty() && stored.parentPath.isEmpty(), "expected imported collection track to have no local ownership path");
        PluginTests::expect (stored.portableId == loaded.tracks.front().id, "expected imported collection tracks to expose their persistent portable IDs");
        PluginTests::expect (stored.fileName == "Shared House Track.wav", "expected imported collection track to preserve its display filename");
        // One profile is expected because the export was given a single KeyProfile.
        PluginTests::expect (stored.keyProfiles.size() == 1 && stored.keycode == "05P",
                             "expected imported collection track to preserve contour-specific key profiles");
        PluginTests::expect (SolvaranKeyAnalysis::hasCompleteEvidence (stored.keyAnalysis) && stored.keyAnalysis.algorithm == "unit-test",
                             "expected imported collection track to preserve key evidence provenance");
        // The expected values are negative, so adding their size gives the difference: -9.5 + 9.5
        // = 0 and -7.5 + 7.5 = 0.
        PluginTests::expect (isValidLevelAnalysis (stored.levelAnalysis) && std::abs (stored.levelAnalysis.distributionLevelDb + 9.5) < 0.0001
                                 && std::abs (stored.levelAnalysis.integratedLufs + 7.5) < 0.0001,
                             "expected imported collection track to preserve ECMA level and integrated loudness analysis");
        PluginTests::expect (std::abs (stored.bpm - 124.5) < 0.0001 && stored.bpmAccuracyPercent < 0 && ! stored.hasBpmOverride(),
                             "expected imported collection track to preserve the used BPM without private correction provenance");
        PluginTests::expect (stored.identity.artist == "Fixture Artist" && stored.identity.providerId ("beatport") == "4674726",
                             "expected imported collection track to preserve embedded and provider identity metadata");

        // The words have to come from the artist and the title. The identity also holds the
        // provider ID, so its absence from the address shows that it was left out and not merely
        // missing.
        const auto beatport = makeBeatportSearchUrl (stored.identity, stored.fileName);
        PluginTests::expect (beatport.contains ("Fixture") && beatport.contains ("Shared") && ! beatport.contains ("4674726"),
                             "expected Beatport lookup to search descriptive identity rather than an unsupported provider-ID query");
    }

    // The group filter is needed because the recipient's own track has the same artist. The artist
    // does not occur in the shared track's file name, so a hit has to come from the identity.
    auto searchQuery = makeLibraryTestQuery (recipientDatabase);
    searchQuery.searchText = "Fixture Artist";
    searchQuery.groupIds = { "sdj-shared-collection:" + sharedId };
    PluginTests::expect (listedExactly (SolvaranLibrary::queryCatalog (searchQuery), 1),
                         "expected shared collection search to include structured identity metadata");

    // Imports the second export, which is another file with the same collection ID.
    const auto reimported = SolvaranLibrary::importCollection (recipientDatabase, refreshedGroupFile, {});
    PluginTests::expect (! reimported.canceled && reimported.error.isEmpty(), "repeated collection import failed: " + reimported.error);

    collections = SolvaranLibrary::listRemoteCollections (recipientDatabase);
    PluginTests::expect (collections.error.isEmpty() && collections.count == 1,
                         "expected repeated import of one collection ID to replace rather than duplicate it");

    // Two selectors: the collection root and "shared-house". There is no Ungrouped one, since this
    // collection has no ungrouped track.
    const auto recipientSelectors = SolvaranLibrary::listSharedCollectionGroups (recipientDatabase);
    PluginTests::expect (recipientSelectors.error.isEmpty() && recipientSelectors.count == 2,
                         "expected repeated import to replace collection groups without duplicating selectors");

    // Both sizes are tested before front() is called on either list.
    const auto reloaded = SolvaranLibrary::loadRemoteCollection (recipientDatabase, sharedId, keyProfile, {});
    PluginTests::expect (! reloaded.canceled && reloaded.error.isEmpty() && reloaded.tracks.size() == 1 && loaded.tracks.size() == 1
                             && reloaded.tracks.front().id == loaded.tracks.front().id,
                         "expected repeated import to preserve the shared track's stable ID");

    // A file that carries a local path is refused, and the stored collection stays as it was.
    if (auto* object = trackObject.getDynamicObject())
        object->setProperty ("path", trackA.path);

    // groupDocument already contains the added path, because trackObject refers to the object
    // inside it. Everything else still matches the file that was accepted before.
    PluginTests::expect (invalidFile.replaceWithText (juce::JSON::toString (groupDocument, true, 15) + "\n", false, false, "\r\n"),
                         "expected invalid collection test file to be written");

    // The error has to mention "private", so a refusal for another reason, such as unreadable
    // JSON, does not pass.
    const auto invalid = SolvaranLibrary::importCollection (recipientDatabase, invalidFile, {});
    PluginTests::expect ((invalid.canceled || invalid.error.isNotEmpty()) && invalid.error.contains ("private"),
                         "expected collection import to reject embedded private local-library metadata");

    // The refused file has the same collection ID as the stored one. An import that deleted the
    // old collection before checking the new one would leave 0 here.
    collections = SolvaranLibrary::listRemoteCollections (recipientDatabase);
    PluginTests::expect (collections.error.isEmpty() && collections.count == 1, "expected invalid reimport not to replace the stored collection");

    // Uses a database that has had no import before, so any collection listed afterwards could
    // only come from the cancelled run.
    const auto cancelledImport = SolvaranLibrary::importCollection (cancelledImportDatabase, groupFile,
                                                                    makeCancelAfterFirstItem (std::make_shared<bool> (false)));
    PluginTests::expect (cancelledImport.canceled && cancelledImport.error.isEmpty(), "expected a canceled collection import to stop cleanly");

    // The listing itself must succeed too: an empty result together with an error would prove
    // nothing about what was stored.
    const auto cancelledCollections = SolvaranLibrary::listRemoteCollections (cancelledImportDatabase);
    PluginTests::expect (cancelledCollections.error.isEmpty() && cancelledCollections.collections.empty(),
                         "expected canceled collection import not to commit a partial collection");

    // The count is the number of collections removed, not of tracks, and the ID is the one
    // returned by the first import.
    const auto removal = SolvaranLibrary::removeRemoteCollection (recipientDatabase, sharedId);
    PluginTests::expect (! removal.canceled && removal.error.isEmpty() && removal.count == 1, "collection removal failed: " + removal.error);

    collections = SolvaranLibrary::listRemoteCollections (recipientDatabase);
    PluginTests::expect (collections.error.isEmpty() && collections.collections.empty(), "expected collection removal to delete its imported snapshot");

    // The recipient's own track has the same content hash as the sender's A, so this also shows
    // that the removal did not reach it through that hash.
    localTracks = SolvaranLibrary::queryTracks (recipientQuery);
    PluginTests::expect (listedExactly (localTracks, 1), "expected collection removal not to alter the local library");

    cleanUp();
}
