/*
 * Supplies the library tests with sample records, a minimal query, a path lookup, direct SQL
 * access and a self-canceling operation. The SQL helpers open the database file themselves for
 * each call, so they share no connection with the caller. The record builders fill plain values in
 * memory and leave storing them to the test.
 */
#include "selftest/SolvaranTest.h"

#include "library/scan/SolvaranScanTracks.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "selftest/library/SolvaranLibraryTestSupport.h"

SolvaranLibrary::Query SolvaranTest::makeLibraryTestQuery (const juce::File& databaseFile)
{
    SolvaranLibrary::Query query;
    query.databasePath = databaseFile.getFullPathName();
    return query;
}

// Both paths go through pathKey, so they are compared by key and not by raw spelling. The result
// points into the listing's own tracks: keep the listing alive and unchanged while using it, and
// expect null when nothing matches.
const SolvaranLibrary::Track* SolvaranTest::findListedTrack (const SolvaranLibrary::QueryResult& listing, const juce::String& path)
{
    const auto wanted = SolvaranLibrary::pathKey (path);

    for (const auto& track : listing.tracks)
        if (SolvaranLibrary::pathKey (track.path) == wanted)
            return &track;

    return nullptr;
}

// Stops at the first statement that fails and leaves its message in error. Nothing here rolls back
// the statements already run.
bool SolvaranTest::execOnDatabase (const juce::File& databaseFile, const juce::StringArray& statements, juce::String& error)
{
    PluginSQLiteDatabase database;

    if (! database.open (databaseFile, error))
        return false;

    for (const auto& sql : statements)
        if (! database.exec (sql, error))
            return false;

    return true;
}

// Returns the first column of the first row. A failed open, a statement that could not be prepared
// and a step result other than 100 all give -1, so a stored -1 cannot be told apart from them.
int SolvaranTest::readDatabaseInteger (const juce::File& databaseFile, const juce::String& sql, juce::String& error)
{
    PluginSQLiteDatabase database;

    if (! database.open (databaseFile, error))
        return -1;

    PluginSQLiteStatement statement (database, sql, error);
    return statement.statement != nullptr && statement.step() == 100 ? statement.columnInt (0) : -1;
}

SolvaranLibrary::Operation makeCancelAfterFirstItem (std::shared_ptr<bool> cancelFlag)
{
    SolvaranLibrary::Operation operation;
    operation.shouldCancel = [cancelFlag] { return *cancelFlag; };
    operation.progress = [cancelFlag] (int done, int)
    {
        // A report of 0 leaves the flag down. Once a report of 1 raises it nothing here lowers it,
        // so each later check also asks to cancel.
        if (done == 1)
            *cancelFlag = true;
    };
    return operation;
}

SolvaranLibrary::Track makeAnalysedTestTrack (const juce::File& file, const juce::String& groupId, const juce::String& key,
                                              const juce::String& keycode)
{
    auto track = makeTrackForFileWithHash (file, "ok");
    track.groupId = groupId;
    track.key = key;
    track.keycode = keycode;
    track.bpm = 128.0;
    return track;
}

SolvaranLibrary::SavedGem makeTestGem (const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to, int rank)
{
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = from.path;
    gem.sourceFileName = from.fileName;
    gem.destinationPath = to.path;
    gem.destinationFileName = to.fileName;
    gem.rank = rank;
    return gem;
}

// Only the fields derived from the path change; size, times and content hash keep their values.
void setTrackFile (SolvaranLibrary::Track& track, const juce::File& file)
{
    track.path = file.getFullPathName();
    track.fileName = file.getFileName();
    track.parentPath = file.getParentDirectory().getFullPathName();
    track.extension = file.getFileExtension();
}

void setCompleteTestKeyEvidence (SolvaranKeyAnalysis& evidence, double analyzedSeconds)
{
    evidence.algorithm = "unit-test";
    evidence.featureExtractor = "calibrated-quadrature";
    evidence.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
    evidence.algorithmVersion = 1;
    evidence.version = 1;
    evidence.octaveCount = 1;
    evidence.binFrequencies.assign (12, 440.0);
    evidence.firstHalf.octaveNoteValues.assign (12, 1.0 / 12.0);
    evidence.firstHalf.analyzedSeconds = analyzedSeconds;
    // Copied last so that the second half receives the finished first half. With 30 seconds given,
    // both halves hold 30, and the twelve values of 1/12 in each add up to 1.
    evidence.secondHalf = evidence.firstHalf;
}
