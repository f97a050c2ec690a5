/*
 * Maps files found on disk to the paths under which the tracks table already holds them.
 * storedFiles drives the work: it opens a connection for the call, tries the named stored paths,
 * then the file's own path, then the stored rows that share its device and inode. Named matches,
 * loaded rows and their identities stay in the object, so later calls reuse that snapshot instead
 * of reading the table again. A failure to open, prepare, bind, step or load returns the input
 * list unchanged, dropping what was mapped so far.
 */
#include "library/scan/SolvaranStoredFileLookup.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/scan/SolvaranAudioFileFinder.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace
{
    /** The identity of the regular file a path reaches (links followed); none when it reaches
        none. */
    template <typename Identity>
    std::optional<Identity> identityAt (const juce::String& path)
    {
        struct stat info {};

        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return std::nullopt;

        return Identity { info.st_dev, info.st_ino };
    }
}

SolvaranStoredFileLookup::SolvaranStoredFileLookup (juce::File databaseFile, const juce::StringArray& namedPaths)
    : database (SolvaranLibrary::resolveDatabaseFile (databaseFile))
{
    // Without the duplicate check, an input given twice would enter namedRows twice and come back
    // twice with eachNamedPath.
    for (const auto& path : namedPaths)
        named.addIfNotAlreadyThere (resolveInputPath (path).getFullPathName());
}

std::vector<juce::File> SolvaranStoredFileLookup::storedFiles (const std::vector<juce::File>& files, bool eachNamedPath)
{
    if (files.empty())
        return files;

    PluginSQLiteDatabase db;
    juce::String error;

    if (SolvaranLibrary::openForReading (db, database, error) != SolvaranLibrary::ReadableDatabase::open)
        return files;

    PluginSQLiteStatement stored (db, "select 1 from tracks where path=?", error);

    if (stored.statement == nullptr || ! findNamedRows (stored))
        return files;

    std::vector<juce::File> result;
    result.reserve (files.size());

    for (const auto& file : files)
    {
        // A stored path the user named wins over the file's own row and any other.
        if (! namedRows.empty())
        {
            if (const auto identity = identityAt<Identity> (file.getFullPathName()))
            {
                if (const auto [first, last] = namedRows.equal_range (*identity); first != last)
                {
                    // Equal keys of a multimap keep their insertion order, so this follows the
                    // order named. With two stored paths A and B reaching one file, eachNamedPath
                    // gives A and B, otherwise A alone, so the result can be longer than the
                    // input.
                    for (auto named = first; named != last && (named == first || eachNamedPath); ++named)
                        result.emplace_back (named->second);

                    continue;
                }
            }
        }

        if (! stored.bindText (1, file.getFullPathName(), error))
            return files;

        const auto step = stored.step();
        // SQLite refuses new bindings on a stepped statement until it is reset, and this one
        // serves every file.
        stored.reset();

        if (step == SQLITE_ROW)
        {
            result.push_back (file);
            continue;
        }

        // Only SQLITE_DONE means the path is not stored. The whole table is read at the first such
        // file, so a scan whose files are all stored never pays for it.
        if (step != SQLITE_DONE || (! loaded && ! loadRows (db)))
            return files;

        const auto path = storedPathOf (file);
        result.push_back (path.isNotEmpty() ? juce::File (path) : file);
    }

    return result;
}

bool SolvaranStoredFileLookup::findNamedRows (PluginSQLiteStatement& stored)
{
    if (std::exchange (namedLooked, true))
        return true;

    juce::String error;

    for (const auto& path : named)
    {
        if (! stored.bindText (1, path, error))
            return false;

        const auto step = stored.step();
        stored.reset();

        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return false;

        // A folder, an input that is not stored, or a stored path that no longer reaches a regular
        // file adds nothing here, and its file falls through to the later steps.
        if (step == SQLITE_ROW)
            if (const auto identity = identityAt<Identity> (path))
                namedRows.emplace (*identity, path);   // in the order named
    }

    return true;
}

bool SolvaranStoredFileLookup::loadRows (PluginSQLiteDatabase& db)
{
    juce::String error;
    PluginSQLiteStatement select (db, "select path,file_name,file_size from tracks", error);

    if (select.statement == nullptr)
        return false;

    int step = SQLITE_ROW;

    while ((step = select.step()) == SQLITE_ROW)
    {
        const auto index = (int) rows.size();
        rows.push_back ({ select.columnText (0) });
        // The key is a hash of the name, so different names may share a list; storedPathOf
        // confirms each candidate by identity.
        rowsByName[select.columnText (1).hash()].push_back (index);
        rowsBySize[select.columnInt64 (2)].push_back (index);
    }

    // A partial read is dropped, or a later attempt would append the same rows again.
    if (step != SQLITE_DONE)
    {
        rows.clear();
        rowsByName.clear();
        rowsBySize.clear();
        return false;
    }

    loaded = true;
    return true;
}

const std::optional<SolvaranStoredFileLookup::Identity>& SolvaranStoredFileLookup::identityOfRow (int index)
{
    auto& row = rows[(size_t) index];

    if (! row.examined)
    {
        // Kept apart from the identity, so a path that reaches no file is not looked at again
        // either.
        row.examined = true;
        row.identity = identityAt<Identity> (row.path);
    }

    return row.identity;
}

juce::String SolvaranStoredFileLookup::firstStoredPathOf (const Identity& identity)
{
    if (! std::exchange (allExamined, true))
    {
        for (int index = 0; index < (int) rows.size(); ++index)
        {
            if (const auto& rowIdentity = identityOfRow (index))
            {
                // A new identity starts with an empty path, which the first row replaces; after
                // that the smaller path wins, whatever order the rows came in.
                auto& first = firstPathByIdentity[*rowIdentity];
                const auto& path = rows[(size_t) index].path;

                if (first.isEmpty() || path < first)
                    first = path;
            }
        }
    }

    const auto found = firstPathByIdentity.find (identity);
    return found != firstPathByIdentity.end() ? found->second : juce::String();
}

juce::String SolvaranStoredFileLookup::storedPathOf (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
        return {};

    const Identity identity { info.st_dev, info.st_ino };
    juce::String found;

    const auto compare = [&] (const std::vector<int>& candidates)
    {
        for (const auto index : candidates)
        {
            const auto& candidate = rows[(size_t) index].path;

            // The cheap text checks come first, so the disk is asked only about a candidate that
            // would win: once "/b/x" is found, "/c/x" is not looked at. A row without an identity
            // never equals one.
            if (candidate != path && (found.isEmpty() || candidate < found) && identityOfRow (index) == identity)
                found = candidate;
        }
    };

    if (const auto byName = rowsByName.find (file.getFileName().hash()); byName != rowsByName.end())
        compare (byName->second);

    // Runs even after a match by name, as found carries over and a smaller path of the same size
    // may still replace it.
    if (const auto bySize = rowsBySize.find ((juce::int64) info.st_size); bySize != rowsBySize.end())
        compare (bySize->second);

    // Stored under another name and at another size (a link of another name to a file whose tag
    // was written since): only its identity tells. A file new to the library comes here too, so
    // every stored path is looked at once per lookup, not once per file.
    if (found.isEmpty())
        found = firstStoredPathOf (identity);

    return found;
}
