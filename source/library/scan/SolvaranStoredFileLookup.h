#pragma once

#include <zov_common/zov_common.h>

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

/**
    The path under which the library already holds a file that a scan found.

    The finder lists every file under its canonical path (links resolved), while the library may
    hold the same file under a path that goes through a link: a Music folder that is itself a link
    to another disk, a file linked under another name, a library written before links were
    followed or by another program. A scan writes such a file under its stored path, so one file
    stays one track and keeps its rating, group, Gems and Mix references.

    Which stored path, when the library holds the file under several (a library doubled by an
    earlier version): a stored path the user named for the scan (a selected row rescanned, a file
    given to the command line) that still reaches the file, so the row chosen is the row
    refreshed; else the file's own path; else the first in code-point order of the stored paths
    that reach it.

    A file not stored under its own path is compared by identity (device and inode) with the
    stored rows that could reach it: first those of the same file name or the same size; when none
    of them does, every stored row, so a file stored under a link or a hard link of another name
    stays one track after its size changed (a tag written in place). The rows are read once per
    lookup, at the first file not stored under its own path, and each stored path is looked at on
    the disk at most once, so a scan of many files into a large library reads it once.

    A library that is missing or cannot be read leaves every path as found: the write that
    follows meets the same database and says why it fails. One lookup is used on one thread; it
    keeps no connection open between calls.
*/
class SolvaranStoredFileLookup
{
public:
    /** `namedPaths`: the scan's inputs as the user gave them (resolved as the finder resolves
        them); a file among them that the library holds under that very path is found there. */
    explicit SolvaranStoredFileLookup (juce::File databaseFile, const juce::StringArray& namedPaths = {});

    /** Each file as the library holds it (its stored path) or as found, in the same order. A file
        the user named under several stored paths comes under the first of them, or with
        `eachNamedPath` once under each, one after another: both rows of a doubled file selected
        for a rescan are each the row refreshed. */
    std::vector<juce::File> storedFiles (const std::vector<juce::File>& files, bool eachNamedPath = false);

private:
    struct Identity
    {
        dev_t device {};
        ino_t inode {};
        bool operator== (const Identity& other) const { return device == other.device && inode == other.inode; }
        bool operator< (const Identity& other) const { return device != other.device ? device < other.device : inode < other.inode; }
    };

    struct Row
    {
        juce::String path;
        bool examined = false;
        std::optional<Identity> identity;
    };

    bool loadRows (PluginSQLiteDatabase& db);
    bool findNamedRows (PluginSQLiteStatement& stored);
    juce::String storedPathOf (const juce::File& file);
    juce::String firstStoredPathOf (const Identity& identity);
    const std::optional<Identity>& identityOfRow (int index);

    juce::File database;
    juce::StringArray named;
    bool namedLooked = false;
    std::multimap<Identity, juce::String> namedRows;   // the named paths that are stored, by the file each reaches
    bool loaded = false;
    bool allExamined = false;
    std::map<Identity, juce::String> firstPathByIdentity;   // once every row was looked at
    std::vector<Row> rows;
    std::unordered_map<size_t, std::vector<int>> rowsByName;
    std::unordered_map<juce::int64, std::vector<int>> rowsBySize;
};
