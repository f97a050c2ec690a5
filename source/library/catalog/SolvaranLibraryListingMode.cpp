#include "library/catalog/SolvaranLibraryListingMode.h"
#include <zov_common/utilities/PluginCommandLineOutput.h>

#include <zov_common/utilities/PluginJsonText.h>
#include <zov_common/utilities/PluginStopSignals.h>

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/search/SolvaranBpmTermText.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranDatabaseOption.h"
#include "library/exchange/SolvaranMetadataFile.h"
#include "library/search/SolvaranTrackFilter.h"
#include "model/text/SolvaranCommandLineNumbers.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <cmath>
#include <cstdio>

namespace
{
    const char* const libraryOption = "--solvaran-library";
    const char* const databaseOption = "--solvaran-library-db";
    const char* const searchOption = "--solvaran-library-search";
    const char* const sortOption = "--solvaran-library-sort";
    const char* const descendingOption = "--solvaran-library-desc";
    const char* const limitOption = "--solvaran-library-limit";
    const char* const offsetOption = "--solvaran-library-offset";
    const char* const outputOption = "--solvaran-library-output";
    const char* const outputLabel = "solvaran library output";

    constexpr int maximumDecimalPlaces = 15;
    constexpr int maximumSearchLength = 4096;
    constexpr size_t flushBytes = 1 << 20;

    struct SortValue
    {
        const char* text;
        SolvaranLibrary::SortKey key;
    };

    constexpr SortValue sortValues[] = {
        { "path", SolvaranLibrary::SortKey::location },
        { "folder", SolvaranLibrary::SortKey::location },
        { "key", SolvaranLibrary::SortKey::key },
        { "keycode", SolvaranLibrary::SortKey::keycode },
        { "bpm", SolvaranLibrary::SortKey::bpm },
        { "rating", SolvaranLibrary::SortKey::rating },
        { "duration", SolvaranLibrary::SortKey::duration },
        { "scanned", SolvaranLibrary::SortKey::scanned },
        { "scannedTime", SolvaranLibrary::SortKey::scanned },
    };

    /** Every option of the mode, as parseLibraryQueryOptions and the listing read them. The limit,
        offset and search are judged by checkListingOptions; an unknown sort sorts by file name. */
    PluginCommandLineOptions listingOptions()
    {
        using Value = PluginCommandLineOption::Value;

        return {
            commandLineFlag (libraryOption),
            SolvaranLibrary::databaseCommandLineOption (databaseOption),
            { searchOption, Value::any, "a search text", "<text>", {}, nullptr },
            { sortOption, Value::any, "a sort order", "<order>", {}, nullptr },
            commandLineFlag (descendingOption),
            { limitOption, Value::any, "a whole number of 0 or more", "<n>", {}, nullptr },
            { offsetOption, Value::any, "a whole number of 0 or more", "<n>", {}, nullptr },
            { outputOption, Value::required, "a report file", "<report.json>", "the report goes to standard output", nullptr },
        };
    }

    juce::var positiveNumberOrNull (double value)
    {
        return value > 0.0 && std::isfinite (value) ? juce::var (value) : juce::var();
    }
}

juce::String jsonLineText (const juce::var& value)
{
    return writeJsonText (value, { true, false, maximumDecimalPlaces });
}

SolvaranLibrary::SortKey parseLibrarySortOption (const juce::ArgumentList& args)
{
    if (! args.containsOption (sortOption))
        return SolvaranLibrary::SortKey::name;

    const auto value = args.getValueForOption (sortOption).trim();

    for (const auto& entry : sortValues)
        if (value.equalsIgnoreCase (entry.text))
            return entry.key;

    return SolvaranLibrary::SortKey::name;
}

SolvaranLibrary::Query parseLibraryQueryOptions (const juce::ArgumentList& args)
{
    SolvaranLibrary::Query query;

    if (args.containsOption (databaseOption))
        query.databasePath = SolvaranLibrary::readDatabaseOption (args, databaseOption).file.getFullPathName();

    if (args.containsOption (searchOption))
        query.searchText = args.getValueForOption (searchOption);

    query.sortKey = parseLibrarySortOption (args);
    query.descending = args.containsOption (descendingOption);

    if (args.containsOption (limitOption))
        query.limit = commandLineInteger (args.getValueForOption (limitOption));

    if (args.containsOption (offsetOption))
        query.offset = commandLineInteger (args.getValueForOption (offsetOption));

    return query;
}

juce::var writeLibraryTrackReport (const SolvaranLibrary::Track& track)
{
    auto report = SolvaranLibrary::metadataTrackToJson (track);

    // "bpm" keeps its place and takes the tempo the user sees; the analysis' own value goes last.
    if (auto* object = report.getDynamicObject())
    {
        object->setProperty ("bpm", positiveNumberOrNull (track.effectiveBpm()));
        object->setProperty ("detectedBpm", positiveNumberOrNull (track.bpm));
    }

    return report;
}

namespace
{
    /** The report up to and including the opening bracket of "tracks". */
    juce::String reportHead (const juce::String& database, int trackCount, const juce::String& error)
    {
        return "{\"database\": " + jsonLineText (database) + ", \"trackCount\": " + juce::String (trackCount)
             + ", \"error\": " + jsonLineText (error) + ", \"tracks\": [";
    }

    const char* const reportTail = "]}";
    const char* const trackSeparator = ", ";

    /** Whether the options can be listed; a failure says why not. */
    juce::Result checkListingOptions (const juce::ArgumentList& args)
    {
        // A misspelt option (of the listing's, or any other of the product's) would otherwise be
        // ignored and the user's own library listed.
        if (const auto known = checkSolvaranModeOptions (args, listingOptions(), libraryOption); known.failed())
            return known;

        for (const auto* option : { limitOption, offsetOption })
            if (args.containsOption (option) && commandLineWholeNumber (args.getValueForOption (option)) < 0)
                return juce::Result::fail (juce::String (option) + " needs a whole number of 0 or more (" + option
                                           + "=<n>; 0 means none).");

        const auto search = args.getValueForOption (searchOption);

        if (search.length() > maximumSearchLength)
            return juce::Result::fail ("The search text is longer than " + juce::String (maximumSearchLength)
                                       + " characters; shorten it.");

        if (! SolvaranLibrary::parseBpmFilter (search).valid)
            return juce::Result::fail (juce::String ("A \"bpm:\" term of the search cannot be read. ") + SolvaranLibrary::bpmTermForms);

        return juce::Result::ok();
    }

    /**
        Where the report goes as it is made: standard output (bare line feed), or the output
        option's target (CR LF line end): a file is replaced only once the whole report is in it,
        a device or a pipe takes the report as it comes (PluginCommandLineOutput).
    */
    class ReportOutput
    {
    public:
        explicit ReportOutput (const juce::ArgumentList& args) : arguments (args), toFile (args.containsOption (outputOption)) {}

        /** False (the failure printed) when the output cannot be opened (standard output
            closed included). */
        bool open()
        {
            return toFile ? openTextFile (arguments, outputOption, outputLabel, target) : checkStandardOutputForReport (outputLabel);
        }

        /** Adds text to the report; `tracks` counts the track objects in it. */
        void write (const juce::String& text, int tracks = 0)
        {
            buffer.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
            bufferedTracks += tracks;

            if (buffer.size() >= flushBytes)
                flush();
        }

        /** Ends the line and makes the report whole: false (the failure printed) when it could not
            be written. */
        bool finish()
        {
            write (toFile ? "\r\n" : "\n");
            flush();

            if (! toFile)
            {
                if (consoleStopped)
                    reportStandardOutputStopped (outputLabel);
                else if (failed)
                    reportStandardOutputFailure (outputLabel, consoleFailure);

                return ! failed;
            }

            if (! failed && target.commit())
                return true;

            reportOutputFailure (target, outputLabel);
            return false;
        }

        /** Whether a write has failed (a full disk, a pipe whose reader has gone): nothing more
            reaches the output. */
        bool hasFailed() const noexcept { return failed; }

        /** Whether a write was given up on a stop signal while a pipe's reader took nothing. */
        bool wasStopped() const noexcept { return toFile ? target.wasStopped() : consoleStopped; }

        /** Gives the report up: the part not yet printed is dropped, and a file stays as it was
            (the temporary file goes with this object). True when part of the report had already
            reached standard output, a device or a pipe, which cannot take it back. */
        bool abandon()
        {
            buffer.clear();
            bufferedTracks = 0;
            return printed;
        }

        /** How many track objects reached the output whole. */
        int tracksPrinted() const noexcept { return printedTracks; }

        /** Closes off a report given up after part of it was printed, so that it still reads as
            JSON and says itself that it was stopped and how many tracks it holds. */
        void closeStopped (const juce::String& stopText)
        {
            write ("], \"stopped\": " + jsonLineText (stopText) + ", \"tracksInReport\": " + juce::String (printedTracks)
                   + "}" + (toFile ? "\r\n" : "\n"));
            flush();

            if (toFile && ! failed)
                target.commit();
        }

        /** Drops what was written so far, to start the report again: false when standard
            output, a device or a pipe already took part of it, which they cannot give back (the
            part not yet printed stays, to be closed off). A file starts again empty. */
        bool restart()
        {
            if (printed)
                return false;

            buffer.clear();
            bufferedTracks = 0;

            if (! toFile || target.isDirect())
                return true;

            failed = false;
            return open(); // opening again drops the earlier temporary file
        }

    private:
        void flush()
        {
            if (buffer.empty())
                return;

            if (! toFile)
            {
                // A reader that takes nothing more holds the listing no longer than a stop signal.
                if (! failed)
                {
                    const auto end = writeToStandardStream (buffer.data(), buffer.size(), false, {}, consoleFailure);
                    consoleStopped = end == PluginWriteEnd::stopped;
                    failed = end != PluginWriteEnd::whole;
                }

                printed = true;
            }
            else if (! failed)
            {
                failed = ! target.write (buffer.data(), buffer.size());
                printed = printed || target.isDirect();
            }

            if (! failed)
                printedTracks += bufferedTracks;

            bufferedTracks = 0;
            buffer.clear();
        }

        const juce::ArgumentList& arguments;
        const bool toFile;
        PluginCommandLineOutput target;
        bool failed = false;
        bool printed = false;
        bool consoleStopped = false;
        juce::String consoleFailure;   // why standard output took no more
        int bufferedTracks = 0, printedTracks = 0;
        std::string buffer;
    };
}

juce::String writeLibraryReport (const SolvaranLibrary::QueryResult& result)
{
    juce::MemoryOutputStream out;
    out << reportHead (result.databasePath, (int) result.trackCount, result.error);

    for (size_t i = 0; i < result.tracks.size(); ++i)
        out << (i > 0 ? trackSeparator : "") << jsonLineText (writeLibraryTrackReport (result.tracks[i]));

    out << reportTail << "\n";
    return out.toUTF8();
}

int runLibraryListingCommand (const juce::ArgumentList& args)
{
    if (const auto checked = checkListingOptions (args); checked.failed())
    {
        writeConsole (checked.getErrorMessage() + "\n", true);
        return 1;
    }

    // From here on Ctrl+C stops the listing instead of being lost or ending the process.
    const PluginStopSignals stopSignals;
    const auto stopRequested = [] { return PluginStopSignals::signalReceived() != 0; };
    ReportOutput output (args);

    if (! output.open())
        return 1;

    // The report is written as the rows are read: one track is held at a time, whatever the
    // size of the library.
    auto query = parseLibraryQueryOptions (args);
    query.shouldCancel = stopRequested;
    bool begun = false;
    int written = 0, total = 0;
    const auto databasePath = resolveLibraryDatabaseFile (query.databasePath).getFullPathName();

    // A second signal ends the process at once: the log files reading the library made go too.
    PluginStopSignals::removeDatabaseLogOnSecondSignal (juce::File (databasePath));
    const auto logFilesWereThere = juce::File (databasePath + "-wal").exists() || juce::File (databasePath + "-shm").exists();

    SolvaranLibrary::TrackStream stream;
    stream.begin = [&] (int count)
    {
        begun = true;
        total = count;
        output.write (reportHead (databasePath, count, {}));
        return ! stopRequested() && ! output.hasFailed();
    };
    stream.track = [&] (SolvaranLibrary::Track& track)
    {
        output.write ((written++ > 0 ? trackSeparator : "") + jsonLineText (writeLibraryTrackReport (track)), 1);
        return ! stopRequested() && ! output.hasFailed();
    };

    const auto result = SolvaranLibrary::streamTracks (query, stream);

    // SQLite removes the log files reading made once its connection closes, but not after a
    // reading that failed on them (a file-size limit, a full disk): those this listing made go
    // now, unless another program has the library open.
    if ((result.cancelled || result.error.isNotEmpty()) && ! logFilesWereThere)
        PluginStopSignals::removeIdleDatabaseLog();

    if (const auto stoppedBy = PluginStopSignals::signalReceived(); stoppedBy != 0)
    {
        // No partial report: a file stays as it was. What standard output (or a device, a pipe)
        // already took is closed off, so that it still reads as JSON, and says itself that it was
        // stopped: its head counted every track of the listing, before the stop.
        const auto by = PluginStopSignals::stoppedText ("Listing", stoppedBy);

        // A pipe whose reader took nothing more holds the report cut wherever the pipe was full,
        // and takes no closing words either.
        if (output.wasStopped())
        {
            writeConsole (by + " after " + juce::String (output.tracksPrinted()) + " of " + juce::String (total)
                              + " tracks while its report waited for the reader; the report did not arrive whole.\n",
                          true);
            return 1;
        }

        if (output.abandon())
        {
            const auto stopText = by + " after " + juce::String (output.tracksPrinted()) + " of " + juce::String (total)
                                + " tracks; the report holds only those.";
            output.closeStopped (stopText);
            writeConsole (stopText + "\n", true);
        }
        else
        {
            writeConsole (by + "; no report was written.\n", true);
        }

        return 1;
    }

    // Once the output takes nothing more, the rest of the library is not read for it.
    if (output.hasFailed())
    {
        output.finish(); // says what could not be written
        return 1;
    }

    const bool failed = result.cancelled || result.error.isNotEmpty();

    // Nothing to list (no library yet) or a failure before any row was printed: the report is
    // the result's alone (a file is written again from its start). Rows standard output, a
    // device or a pipe already took cannot be taken back: they are closed off as a stopped
    // report that says the reading failed and how many tracks it holds, since its head counted
    // them all and said no error.
    if (failed && begun && ! output.restart())
    {
        const auto failedText = "Listing failed after " + juce::String (output.tracksPrinted()) + " of " + juce::String (total)
                              + " tracks; the report holds only those: " + result.error;
        output.abandon();
        output.closeStopped (failedText);
        writeConsole (result.error + "\n", true);
        return 1;
    }

    if (! begun || failed)
        output.write (reportHead (result.databasePath, 0, result.error));

    output.write (reportTail);

    if (! output.finish())
        return 1;

    if (failed)
    {
        writeConsole (result.error + "\n", true);
        return 1;
    }

    return 0;
}

bool tryRunLibraryMode (const juce::ArgumentList& args, int& exitCode)
{
    if (! args.containsOption (libraryOption))
        return false;

    exitCode = runLibraryListingCommand (args);
    return true;
}
