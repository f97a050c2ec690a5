#pragma once

#include "model/records/SolvaranLibraryQuery.h"

/**
    The application's "--solvaran-library" mode: lists the local library as one JSON line, so that
    a folder scanned from a terminal can be searched and sorted there too. Runs on the calling
    thread before any window exists and needs no display or audio device.

    Options (a value only in the "--option=value" form):
      "--solvaran-library-db"      database file (default: the data folder's library); a value
                                   starting with "/" or "~" is used as it is, any other is taken
                                   relative to the working folder
      "--solvaran-library-search"  search text as given, "bpm:" terms included
      "--solvaran-library-sort"    path|folder, key, keycode, bpm, rating, duration,
                                   scanned|scannedTime; anything else sorts by file name
      "--solvaran-library-desc"    descending order
      "--solvaran-library-limit", "--solvaran-library-offset"
                                   decimal integers read from the start of the value; 0 or less: none
      "--solvaran-library-output"  report file (CR LF line ends, folder created); else standard output

    The report: {"database", "trackCount", "error", "tracks"}; each track is the library metadata
    file's track object with "bpm" holding the effective tempo (the manual correction when there
    is one) and a last member "detectedBpm"; both are null unless above 0.

    Refused before anything is read or written, with a message on standard error and exit code 1:
    an empty "--solvaran-library-db" (an unset shell variable must not list the user's own
    library), a limit or offset that is not a whole number of 0 or more, a search text longer
    than 4096 characters, and a "bpm:" term that cannot be read.

    The report is written as the rows are read, one track at a time, so listing a library of any
    size holds one track in memory; the track count comes first, read in the same read
    transaction as the rows. A file is replaced only once the whole report is in it; when the
    listing fails after its first rows, the file gets a report of the failure alone, while
    standard output closes off the rows already printed.

    Ctrl+C (SIGINT) or SIGTERM stops the listing within a moment (also while the database sorts
    before the first row): the mode says so on standard error and exits with 1; a report file
    stays as it was, and standard output gets nothing more than it had already taken (over 1 MiB
    of a long listing), closed off as JSON and said on standard error to be cut short. A second
    such signal ends the process at once, leaving no temporary file.

    Exit code: 1 when the report could not be written ("Failed to write solvaran library output:
    <path>" on standard error), or when the listing failed (its error on standard error, after the
    report); otherwise 0. A database that does not exist, or a file of 0 bytes, lists nothing,
    succeeds and is not created or changed: listing never writes the database. The "-wal" and
    "-shm" files reading made beside it go with its connection, and after a reading that failed
    or was stopped (which SQLite leaves them after) once the listing is over, unless another
    program has the database open.

    The report's "error" is written before the tracks, so it tells only a failure before them; a
    report given up after its first tracks were printed ends with "stopped" and "tracksInReport"
    instead, which is how a reader tells a listing that did not finish.
*/

/** False when "--solvaran-library" is absent; otherwise runs the mode, stores its exit code and
    returns true. */
bool tryRunLibraryMode (const juce::ArgumentList& args, int& exitCode);

/** The whole mode; returns the exit code. */
int runLibraryListingCommand (const juce::ArgumentList& args);

/** The query the options describe; the key context, groups and cancel check keep their defaults. */
SolvaranLibrary::Query parseLibraryQueryOptions (const juce::ArgumentList& args);

/** The sort key of "--solvaran-library-sort": the value trimmed, compared ignoring case. */
SolvaranLibrary::SortKey parseLibrarySortOption (const juce::ArgumentList& args);

/** The whole report of a listing held in memory (the mode itself streams the same text): one JSON line (", " and ": " separators, UTF-8 text, numbers with at most 15
    decimal places) ending in a line feed. */
juce::String writeLibraryReport (const SolvaranLibrary::QueryResult& result);

/** One track's object of the report. */
juce::var writeLibraryTrackReport (const SolvaranLibrary::Track& track);

/** A value as one line of JSON: objects and arrays with ", " and ": ", strings in UTF-8 with the
    JSON escapes (other control characters as \u00XX), doubles with at most 15 decimal places,
    non-finite numbers and void as null. */
juce::String jsonLineText (const juce::var& value);
