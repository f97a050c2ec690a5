#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>
#include <functional>
#include <memory>

/**
    Notices that another program changed the library database (a command-line scan, a second
    copy of the application, a database tool), so that a window showing the library lists it
    again without being told.

    It keeps one reading connection to the library open and reads SQLite's data version on it:
    one pragma on a prepared statement, whatever the size of the library. The version changes
    whenever any other connection commits, this process's own connections included, so the caller
    describes its own work: a counter it raises after each change it stored, and whether one of
    its writers is at work, whose change may be visible before it is counted. Own work is asked
    before and after the version is read; a change is another program's only when no own work ran
    and the counter stayed put over the whole interval since the last look. A change made while
    own work ran is taken for the process's own, which lists anew by itself (a change that only
    coincides with an own rating waits for the next change to be seen).

    A library that does not exist yet, or cannot be read, is looked for again at every check; one
    that appears after the first check counts as changed. A file the library refuses (another
    program's database, a newer library) is only read about, never opened for writing.

    Threads: one thread at a time: the window's message thread, or the library agent's worker.
*/
class SolvaranLibraryChangeWatch
{
public:
    /** This process's own work on the library, as the caller sees it at one moment. */
    struct OwnWork
    {
        std::uint64_t changeCounter = 0;   // raised after each change this process stored
        bool active = false;               // one of this process's writers is at work
    };

    explicit SolvaranLibraryChangeWatch (const juce::File& databaseFile);
    ~SolvaranLibraryChangeWatch();

    SolvaranLibraryChangeWatch (const SolvaranLibraryChangeWatch&) = delete;
    SolvaranLibraryChangeWatch& operator= (const SolvaranLibraryChangeWatch&) = delete;

    /** True when another program committed to the library since the previous call. The first call
        only starts watching. `ownWork` is called twice, around the look at the database. */
    bool changedElsewhere (const std::function<OwnWork()>& ownWork);

private:
    /** The connection's data version, opening it first when needed; -1 while the library cannot
        be read. */
    juce::int64 readVersion();

    const juce::File databaseFile;
    PluginSQLiteDatabase database;
    std::unique_ptr<PluginSQLiteStatement> versionStatement;
    juce::int64 lastVersion = -1;
    std::uint64_t lastCounter = 0;
    bool started = false;
};
