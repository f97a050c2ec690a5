#pragma once

#include <zov_common/zov_common.h>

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

    A file stored under its own path is found by its row alone. Any other file is compared by
    identity (device and inode) with the stored rows that could reach it: those of the same file
    name or the same size. The rows are read once per lookup, at the first file not stored under
    its own path, and each stored path is looked at on the disk at most once, so a scan of many
    files into a large library reads it once. Of several stored paths of one file, the first in
    code-point order is taken.

    A library that is missing or cannot be read leaves every path as found: the write that
    follows meets the same database and says why it fails. One lookup is used on one thread; it
    keeps no connection open between calls.
*/
class SolvaranStoredFileLookup
{
public:
    explicit SolvaranStoredFileLookup (juce::File databaseFile);

    /** Each file as the library holds it (its stored path) or as found, in the same order. */
    std::vector<juce::File> storedFiles (const std::vector<juce::File>& files);

private:
    struct Identity
    {
        dev_t device {};
        ino_t inode {};
        bool operator== (const Identity& other) const { return device == other.device && inode == other.inode; }
    };

    struct Row
    {
        juce::String path;
        bool examined = false;
        std::optional<Identity> identity;
    };

    bool loadRows (PluginSQLiteDatabase& db);
    juce::String storedPathOf (const juce::File& file);
    const std::optional<Identity>& identityOfRow (int index);

    juce::File database;
    bool loaded = false;
    std::vector<Row> rows;
    std::unordered_map<size_t, std::vector<int>> rowsByName;
    std::unordered_map<juce::int64, std::vector<int>> rowsBySize;
};
