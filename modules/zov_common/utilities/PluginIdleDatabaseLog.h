#pragma once

#include <juce_core/juce_core.h>

/** Removes the "-wal" and "-shm" files beside a SQLite database when no other process has it open
    and the log holds nothing, on the terms PluginStopSignals removes them at a second signal. For
    a run whose opening of an existing database failed (a full disk, a file-size limit), which
    SQLite then leaves behind empty: while they are there, every later reader of the database
    fails on them ("disk I/O error") until space is freed. The caller's own connections to the
    database must be closed, and it removes them only when they were not there before it opened
    the database. Any thread. */
void removeIdleDatabaseLogFiles (const juce::File& database);
