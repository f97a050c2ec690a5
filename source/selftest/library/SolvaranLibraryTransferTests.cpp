/*
 * Sends one fully described track through a metadata export and import and checks what arrives in
 * a second, separate database. The export database is filled with a group, the track, a rating and
 * a BPM correction, then written to a JSON file that the test also parses directly. That file
 * feeds the import, and a copy of it with one property taken out must be refused. Canceled
 * attempts come before the full export and the full import, and two text searches on the imported
 * data close the test.
 */
#include "selftest/SolvaranTest.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "selftest/library/SolvaranLibraryTestSupport.h"

namespace
{
    // A fixed text of 64 hex digits, not computed from a file. It links the stored BPM correction
    // to the track and is compared again in the JSON and after the import, so all these places
    // must use the same constant.
    constexpr const char* metadataContentHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    /** A track with every part a metadata backup carries; its audio file is never created. */
    SolvaranLibrary::Track makeMetadataTrack (const juce::File& file)
    {
        SolvaranLibrary::Track track;
        setTrackFile (track, file);
        track.fileSize = 123456;
        track.modifiedTimeMs = 234567;
        track.scannedTimeMs = 345678;
        track.contentHash = metadataContentHash;
        track.status = "ok";
        track.sampleRate = 48000.0;
        track.numChannels = 2;
        // Kept in step with the sample rate and duration: 480000 samples at 48000 per second are
        // 10 seconds.
        track.lengthInSamples = 480000;
        track.durationSeconds = 10.0;
        track.identity.artist = "Metadata Artist";
        track.identity.title = "Metadata Track";
        track.key = "Gm phrygian";
        track.keycode = "05P";
        track.keyRoot = "G";
        track.keyMode = "phrygian";
        track.keyRootValue = 7;
        track.keyAccuracyPercent = 72;
        // The start key and keycode are copies, so these lines must stay below the assignments of
        // key and keycode; placed above them they would copy empty text.
        track.startKey = track.key;
        track.startKeycode = track.keycode;
        // The end key differs on purpose from the main and start key. Keycode 08D appears in no
        // other key field of this track, which lets the search near the end of the test show that
        // ending keycodes are looked at.
        track.endKey = "C lydian";
        track.endKeycode = "08D";

        setCompleteTestKeyEvidence (track.keyAnalysis, 30.0);

        track.bpm = 124.5;
        track.bpmAccuracyPercent = 81;
        // Must equal the id of the group the test stores in the export database, since that link
        // is how the track gets its group name.
        track.groupId = "metadata-house";
        return track;
    }
}

void SolvaranTest::runLibraryTransferTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto exportDatabase = folder.getChildFile ("unit-tests-solvaran-library-export.sqlite");
    const auto importDatabase = folder.getChildFile ("unit-tests-solvaran-library-import.sqlite");
    const auto metadataFile = folder.getChildFile ("unit-tests-solvaran-library.json");
    const auto incompleteFile = folder.getChildFile ("unit-tests-solvaran-library-incomplete.json");
    const auto cancelledFile = folder.getChildFile ("unit-tests-solvaran-library-cancelled.json");

    // Runs at the start to clear what an interrupted run may have left, and again at the end. It
    // captures the file variables by reference, so it has to stay within this function.
    auto cleanUp = [&]
    {
        deleteTestDatabase (exportDatabase);
        deleteTestDatabase (importDatabase);

        for (const auto& file : { metadataFile, incompleteFile, cancelledFile })
            file.deleteFile();
    };

    cleanUp();

    // Only the path is used. With no audio behind it, the values checked later can come only from
    // the database and the JSON file, not from a fresh analysis.
    const auto track = makeMetadataTrack (folder.getChildFile ("metadata-only-track.wav"));

    SolvaranLibrary::Group group;
    group.id = "metadata-house";
    group.name = "Metadata House";

    // The group is stored before the track that refers to its id.
    auto write = SolvaranLibrary::replaceGroups (exportDatabase, { group });
    PluginTests::expect (write.error.isEmpty(), "metadata group setup failed: " + write.error);
    write = SolvaranLibrary::upsertTracks (exportDatabase, { track });
    PluginTests::expect (write.succeeded(), "metadata export setup failed: " + write.error);
    write = SolvaranLibrary::setRatings (exportDatabase, { track.path }, 5);
    PluginTests::expect (write.succeeded(), "metadata rating setup failed: " + write.error);
    // The correction is filed under the content hash while the rating above is filed under the
    // path. The value 62.25 is half of the detected 124.5, so a mix-up of the two BPM values would
    // show in the later checks.
    write = SolvaranLibrary::setBpmOverride (exportDatabase, track.contentHash, 62.25);
    PluginTests::expect (write.succeeded(), "metadata BPM correction setup failed: " + write.error);

    // The library holds a single track and the flag goes up only when one item is reported done.
    // The export therefore has to notice the cancel after that report and still leave the
    // destination file unwritten.
    auto transfer = SolvaranLibrary::exportMetadata (exportDatabase, cancelledFile, makeCancelAfterFirstItem (std::make_shared<bool> (false)));
    PluginTests::expect (transfer.canceled && transfer.error.isEmpty(),
                         "expected a canceled metadata export to stop without reporting an infrastructure error");
    // The opening cleanup deleted this file, so finding it here would mean the canceled export had
    // written it.
    PluginTests::expect (! cancelledFile.existsAsFile(), "expected a canceled metadata export not to replace the destination file");

    transfer = SolvaranLibrary::exportMetadata (exportDatabase, metadataFile, {});
    PluginTests::expect (! transfer.canceled && transfer.error.isEmpty(), "metadata export failed: " + transfer.error);
    PluginTests::expect (transfer.trackCount == 1, "expected one exported metadata track");
    PluginTests::expect (metadataFile.existsAsFile(), "expected metadata export file to exist");

    juce::var document;
    // The file is read with the plain JSON parser and not with the importer, so an error made the
    // same way by export and import cannot hide.
    const bool parsed = juce::JSON::parse (metadataFile.loadFileAsString(), document).wasOk();
    PluginTests::expect (parsed && document.isObject() && document["format"].toString() == SolvaranLibrary::metadataFormat,
                         "expected metadata export format marker");
    // The type is tested as well as the value, because the cast alone would also accept text or a
    // fraction that converts to 1.
    PluginTests::expect (document["version"].isInt() && (int) document["version"] == 1, "expected metadata library format version 1");

    const auto* exportedTracks = document["tracks"].getArray();
    // A missing or empty track list gives a void value here, so the checks below fail with their
    // message instead of reading through a null pointer.
    const auto firstExported = exportedTracks != nullptr && ! exportedTracks->isEmpty() ? exportedTracks->getReference (0) : juce::var();
    PluginTests::expect (firstExported.isObject() && firstExported["personalRating"].isInt() && (int) firstExported["personalRating"] == 5
                             && firstExported["contentHash"].toString() == metadataContentHash
                             && firstExported.hasProperty ("bpmOverride") && (double) firstExported["bpmOverride"] == 62.25,
                         "expected private metadata backup to include personal rating, content identity, and the manual BPM correction");

    // Uses the same database as the full import that follows, so the single track listed below
    // must also hold after an abandoned first attempt.
    transfer = SolvaranLibrary::importMetadata (importDatabase, metadataFile, makeCancelAfterFirstItem (std::make_shared<bool> (false)));
    PluginTests::expect (transfer.canceled && transfer.error.isEmpty(), "expected a canceled metadata import to stop before committing tracks");

    transfer = SolvaranLibrary::importMetadata (importDatabase, metadataFile, {});
    PluginTests::expect (! transfer.canceled && transfer.error.isEmpty(), "metadata import failed: " + transfer.error);
    PluginTests::expect (transfer.trackCount == 1, "expected one imported metadata track");

    auto query = makeLibraryTestQuery (importDatabase);
    auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (librarySucceeded (listing), "metadata import query failed: " + listing.error);
    PluginTests::expect (listing.tracks.size() == 1, "expected imported metadata database to contain one track");

    const auto& imported = listing.tracks.front();
    PluginTests::expect (imported.path == track.path, "expected metadata import to preserve path");
    PluginTests::expect (imported.contentHash == metadataContentHash, "expected metadata import to preserve content identity");
    PluginTests::expect (imported.keycode == "05P", "expected metadata import to preserve keycode");
    // Completeness alone would not show where the evidence came from. The name \"unit-test\" is
    // set by the sample track, so finding it again ties the evidence to the exported record.
    PluginTests::expect (SolvaranKeyAnalysis::hasCompleteEvidence (imported.keyAnalysis) && imported.keyAnalysis.algorithm == "unit-test",
                         "expected metadata import to preserve transition evidence and provenance");
    PluginTests::expect (imported.portableId.isNotEmpty(), "expected metadata import to preserve a stable portable track identifier");
    PluginTests::expect (imported.identity.artist == "Metadata Artist" && imported.identity.title == "Metadata Track",
                         "expected metadata import to preserve structured track identity");
    PluginTests::expect (std::abs (imported.bpm - 124.5) < 0.0001, "expected metadata import to preserve BPM");
    PluginTests::expect (imported.bpmAccuracyPercent == 81, "expected metadata import to preserve BPM confidence");
    // The correction must arrive beside the detected 124.5 and not replace it. Exact comparison
    // works because 62.25 is 249/4, which a double holds without rounding. The presence test comes
    // first since reading an empty optional is undefined.
    PluginTests::expect (imported.hasBpmOverride() && *imported.bpmOverride == 62.25,
                         "expected metadata import to restore the manual BPM correction separately from detection evidence");
    // The name must match, but the id need only be non-empty, so the import is free to give the
    // group another id than the exported one.
    PluginTests::expect (imported.group == "Metadata House" && imported.groupId.isNotEmpty(),
                         "expected metadata import to preserve a group by user-facing name");
    PluginTests::expect (imported.personalRating == 5, "expected metadata import to restore a personal track rating");

    // This test never stores a group in the import database itself, so the one listed here has to
    // come from the JSON file.
    const auto groups = SolvaranLibrary::listGroups (importDatabase);
    PluginTests::expect (groups.error.isEmpty() && groups.groups.size() == 1 && groups.groups.front().name == "Metadata House",
                         "expected metadata import to recreate exported library groups");

    // The current format always writes the rating; a track without it is damaged, not an older file.
    juce::var incomplete;
    // Starts again from the good export, so the missing rating is the only content that sets the
    // damaged file apart from one that was just accepted.
    bool incompleteWritten = juce::JSON::parse (metadataFile.loadFileAsString(), incomplete).wasOk();
    auto* incompleteTracks = incomplete["tracks"].getArray();
    auto* firstTrack = incompleteTracks != nullptr && ! incompleteTracks->isEmpty() ? incompleteTracks->getReference (0).getDynamicObject()
                                                                                       : nullptr;
    // Requires the rating to be there before it is removed; otherwise the file would be unchanged
    // and the refusal below would prove nothing.
    incompleteWritten = incompleteWritten && firstTrack != nullptr && firstTrack->hasProperty ("personalRating");

    if (incompleteWritten)
    {
        // The pointer refers to the object held inside the parsed document, so removing the
        // property here changes what is written out next.
        firstTrack->removeProperty ("personalRating");
        incompleteWritten = incompleteFile.replaceWithText (juce::JSON::toString (incomplete, true, 15) + "\n");
    }

    PluginTests::expect (incompleteWritten, "expected an incomplete metadata fixture");

    transfer = SolvaranLibrary::importMetadata (importDatabase, incompleteFile, {});
    // The message text decides the check: a failure for another reason, such as an unreadable
    // file, does not mention the rating field and so does not pass.
    PluginTests::expect ((transfer.canceled || transfer.error.isNotEmpty()) && transfer.error.contains ("personal rating field"),
                         "expected incomplete private metadata to be rejected instead of treated as an older format");

    // The query still points at the import database, so a hit also shows that the refused import
    // left the earlier track in place.
    query.searchText = "08D";
    listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (librarySucceeded (listing), "end keycode search failed: " + listing.error);
    PluginTests::expect (listing.tracks.size() == 1, "expected library search to include ending keycodes");

    // Replaces the previous search text instead of adding to it. The word Artist occurs in neither
    // the title, the group name nor the file name, so the match has to come from the artist field.
    query.searchText = "Metadata Artist";
    listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (librarySucceeded (listing), "identity search failed: " + listing.error);
    PluginTests::expect (listing.tracks.size() == 1, "expected library search to include structured identity metadata");

    cleanUp();
}
