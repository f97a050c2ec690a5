#pragma once

#include <zov_common/zov_common.h>

#include <memory>

/**
    Notices that another program changed the library database (a command-line scan, a second
    copy of the application, a database tool), so that a window showing the library lists it
    again without being told.

    It keeps one reading connection to the library open and reads SQLite's data version on it:
    one pragma on a prepared statement, whatever the size of the library. The version changes
    whenever any other connection commits, this process's own connections included. So every
    write transaction of this process commits through commitOwnWrite, which looks at the version
    of each watch of the same library just before its commit and just after it: a change seen
    before is another program's (the writer holds the write lock, so nothing else can commit in
    between), the commit itself is the process's own and is never told, and another program's
    commit that lands right after it, before the watches look, is seen on the writing connection,
    whose data version changes only for other connections' commits. Another program's change is
    therefore told also when the process wrote in the same moment (a star click while a
    command-line scan commits), and only a commit outside commitOwnWrite can be told needlessly.

    A library that does not exist yet, or cannot be read, is looked for again at every check; one
    that appears after the first check counts as changed. A file the library refuses (another
    program's database, a newer library) is only read about, never opened for writing.

    Threads: changedElsewhere on one thread at a time (the window's message thread, or the library
    agent's worker); commitOwnWrite on any thread. One process-wide mutex guards the list of
    watches and every watch's connection and versions; it is held only around a commit and a
    look, and changedElsewhere never waits for it: a look that finds it taken is put off to the
    next call, and nothing is lost meanwhile.
*/
class SolvaranLibraryChangeWatch
{
public:
    explicit SolvaranLibraryChangeWatch (const juce::File& databaseFile);
    ~SolvaranLibraryChangeWatch();

    SolvaranLibraryChangeWatch (const SolvaranLibraryChangeWatch&) = delete;
    SolvaranLibraryChangeWatch& operator= (const SolvaranLibraryChangeWatch&) = delete;

    /** True when another program committed to the library since the previous call. The first call
        only starts watching. */
    bool changedElsewhere();

    /** Runs "commit" on a connection of this process that holds a write transaction of a
        library, so that the watches of that library take it for the process's own; the commit's
        error, if any, is filled in as exec fills it. */
    static bool commitOwnWrite (PluginSQLiteDatabase& connection, juce::String& error);

private:
    /** The connection's data version, opening it first when needed; -1 while the library cannot
        be read. The caller holds the watches' mutex. */
    juce::int64 readVersion();

    /** Whether the connection is open on the file this watch looks at, as SQLite names the two. */
    bool watches (PluginSQLiteDatabase& connection);

    /** Reads the version around an own commit: before it (`beforeOwnCommit`) a change is another
        program's; after it the change is the commit's own. The caller holds the watches' mutex. */
    void takeVersionAroundOwnCommit (bool beforeOwnCommit);

    const juce::File databaseFile;
    PluginSQLiteDatabase database;
    std::unique_ptr<PluginSQLiteStatement> versionStatement;
    juce::int64 lastVersion = -1;
    bool changeElsewhereSeen = false;   // by an own commit's look, told at the next call
    bool started = false;
};
