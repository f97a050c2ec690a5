/*
 * Follows audio files from a drop into the library and back out as an external drag. The drop
 * filter is checked first, against real fixture files and the registered audio formats. A scan of
 * a file together with a folder then fills a scratch database, and the rows read from it are the
 * input for the drag checks, so the scan has to come before them.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/library/SolvaranLibraryTestFiles.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "ui/library/SolvaranChordPreview.h"
#include "ui/library/SolvaranTrackDragAndDrop.h"

using namespace solvaran::selftest;

void SolvaranTest::runDragAndDropTest()
{
    const auto fixture = openMediaList();
    // Two names are needed: the first file is passed on its own, and the second is copied into the
    // folder.
    const auto media = mediaNames (fixture);
    PluginTests::expect (media.size() > 1, mediaList + " must contain at least two media results");

    const auto database = workingFile ("unit-tests-solvaran-drag-and-drop.sqlite");
    const auto dropFolder = workingFile ("unit-tests-solvaran-drag-and-drop");
    const auto nested = dropFolder.getChildFile ("nested");
    const auto individual = workingFile (media[0]);
    const auto secondMedium = workingFile (media[1]);
    const auto unsupported = dropFolder.getChildFile ("not-a-track.txt");
    const auto missing = dropFolder.getChildFile ("missing.wav");

    // Rows or files from an earlier run would change the exact counts below. The false argument
    // keeps the deletion from following symbolic links.
    deleteTestDatabase (database);
    dropFolder.deleteRecursively (false);

    // Creating the nested folder also creates dropFolder above it, which the text file needs.
    PluginTests::expect (nested.createDirectory().wasOk(), "expected drag-and-drop input directory to be created");
    PluginTests::expect (individual.existsAsFile(), "expected drag-and-drop individual fixture audio to exist");
    // The copy lies one level below the dropped folder, so only a recursive scan can find it.
    PluginTests::expect (secondMedium.copyFileTo (nested.getChildFile (secondMedium.getFileName())),
                         "expected drag-and-drop folder fixture audio to be copied");
    // The text file lies inside the folder that is scanned later, so the count of 2 also shows
    // that the scanner skips it.
    PluginTests::expect (writePlaceholder (unsupported, "Solvaran DJ unsupported drag-and-drop fixture"),
                         "expected unsupported drag-and-drop fixture to be created");

    using SolvaranTrackDragAndDrop::isSupportedAudioFileDrag;
    PluginTests::expect (! isSupportedAudioFileDrag ({}), "expected an empty file drop to be rejected");
    PluginTests::expect (! isSupportedAudioFileDrag ({ unsupported.getFullPathName() }),
                         "expected an unsupported file drop to be rejected");
    PluginTests::expect (isSupportedAudioFileDrag ({ individual.getFullPathName() }),
                         "expected an individual audio file drop to be accepted");
    PluginTests::expect (isSupportedAudioFileDrag ({ dropFolder.getFullPathName() }), "expected a folder drop to be accepted");

    {
        // The registration the application's own format list is built from.
        juce::AudioFormatManager reference;
        registerPluginAudioFormats (reference);

        PluginTests::expect (getSupportedAudioFileWildcardText() == reference.getWildcardForAllFormats(),
                             "expected file selection patterns to match Solvaran DJ's registered audio formats");

        const auto& extensions = getSupportedAudioFileWildcard();

        for (auto* format : reference)
            for (const auto& declared : format->getFileExtensions())
            {
                // A format may declare an extension with or without the dot. Both "wav" and ".wav"
                // become the file name "supported.wav", from which ".wav" is read back.
                const auto extension = juce::File ("supported" + (declared.startsWithChar ('.') ? declared : "." + declared))
                                           .getFileExtension();
                PluginTests::expect (extensions.contains (extension, true),
                                     "expected registered audio extension to be accepted: " + extension);
            }

        PluginTests::expect (! extensions.contains (unsupported.getFileExtension(), true),
                             "expected an unregistered audio extension to be rejected");
    }

    SolvaranScanner::Options options;
    options.databasePath = database.getFullPathName();
    // The first file is listed twice on purpose of the duplicate check: three inputs, one of them
    // a folder with a single audio file, must come to two unique files.
    options.inputPaths = { individual.getFullPathName(), dropFolder.getFullPathName(), individual.getFullPathName() };
    options.detectorOptions = analysisDefaults();
    options.threadCount = 2;
    options.recursive = true;

    const auto scan = SolvaranScanner::scan (options);
    PluginTests::expect (scan.error.isEmpty(), "drag-and-drop scanner failed: " + scan.error);
    PluginTests::expect (scan.fileCount == 2, "expected mixed file and folder ingestion to find two unique audio files");
    PluginTests::expect (scan.scannedCount == 2, "expected mixed file and folder ingestion to analyze both audio files");
    PluginTests::expect (scan.errorCount == 0, "expected mixed file and folder ingestion to have no track errors");

    const auto listing = SolvaranLibrary::queryTracks (queryOf (database));
    PluginTests::expect (succeeded (listing), "drag-and-drop library query failed: " + listing.error);
    PluginTests::expect (listing.trackCount == 2, "expected mixed file and folder ingestion to write both tracks to the database");

    juce::StringArray rows;

    for (const auto& track : listing.tracks)
        rows.add (track.path);

    // With this duplicate and the missing file there are four rows: two tracks, one repeat and one
    // path without a file. The drag must reduce them to two.
    rows.add (rows[0]);
    rows.add (missing.getFullPathName());

    juce::StringArray dragged;
    PluginTests::expect (SolvaranChordPreview::collectExistingFiles (SolvaranTrackDragAndDrop::collectDragFilePaths (rows), dragged),
                         "expected existing result rows to create an external file drag");
    PluginTests::expect (dragged.size() == 2, "expected the external drag to contain each existing selected file once");

    // Paths are compared without regard to case on systems whose file names ignore it.
    for (const auto& track : listing.tracks)
        PluginTests::expect (dragged.contains (track.path, ! juce::File::areFileNamesCaseSensitive()),
                             "expected the external drag to preserve each selected track path");

    // The list starts with an entry, so the check can tell a cleared list from one that was left
    // untouched.
    juce::StringArray stale { "stale" };
    PluginTests::expect (! SolvaranChordPreview::collectExistingFiles (juce::var ("not a file list"), stale),
                         "expected a malformed external drag description to be rejected");
    PluginTests::expect (stale.isEmpty(), "expected a rejected external drag description to clear stale files");

    // A void result means there is nothing to drag, which differs from a description holding an
    // empty list.
    PluginTests::expect (SolvaranTrackDragAndDrop::collectDragFilePaths ({ missing.getFullPathName() }).isVoid(),
                         "expected missing result rows not to start an external drag");

    dropFolder.deleteRecursively (false);
    deleteTestDatabase (database);
}
