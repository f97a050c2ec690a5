#include "mix/documents/SolvaranMixRepository.h"

#include "library/database/SolvaranDataFolder.h"
#include "mix/rules/SolvaranPresetCatalogOrder.h"

#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranJsonFiles.h"
#include "model/text/SolvaranModelText.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace
{
    constexpr const char* untitledName = "Untitled Mix";
    constexpr const char* revisionExtension = ".sdjmix";
    constexpr const char* manifestName = "history.json";

    juce::File resolveStoreFolder (const juce::File& folder)
    {
        if (folder != juce::File())
            return folder;

        // The store's files ("active-mix.json", "mixes.json", ...) lie directly in the data folder.
        return getApplicationDataFolder().getChildFile ("active-mix.json").getParentDirectory();
    }

    void addWarning (juce::StringArray& warnings, const juce::String& text)
    {
        if (text.isNotEmpty())
            warnings.add (text);
    }

    juce::String appendLine (const juce::String& text, const juce::String& line)
    {
        if (text.isEmpty())
            return line;

        return line.isEmpty() ? text : text + "\n" + line;
    }

    /** Why a folder could not be made: a file that stands where one of its folders must be is
        named, which the system's own answer ("File exists", "Not a directory") leaves unsaid. */
    juce::String folderCreationReason (const juce::File& folder, const juce::Result& created)
    {
        for (auto f = folder; f.getParentDirectory() != f; f = f.getParentDirectory())
            if (f.existsAsFile())
                return f.getFullPathName() + " is a file, not a folder";

        return created.getErrorMessage();
    }

    juce::String joined (const juce::StringArray& warnings)
    {
        return warnings.joinIntoString ("\n");
    }

    /** The listed entries and, after them, the refused ones under the names their catalog
        entries hold: a new or renamed Mix must not take a refused Mix's name, or the catalog file
        would hold two Mixes of one name once the refused one reads again. */
    std::vector<SolvaranMixRepository::CatalogEntry> everyCatalogEntry (const std::vector<SolvaranMixRepository::CatalogEntry>& listed,
                                                                        const std::vector<juce::var>& refused)
    {
        auto entries = listed;

        for (const auto& element : refused)
            entries.push_back ({ element.getProperty ("id", {}).toString(),
                                 SolvaranMixDocument::oneLineName (element.getProperty ("name", {}).toString()) });

        return entries;
    }

    /** How a Mix that could not be opened is reported: by the name the user knows it by (its
        catalog entry's or document's), by its id only when no name can be read. */
    juce::String refusedMixDescription (const juce::String& name, const juce::String& id)
    {
        const auto shown = SolvaranMixDocument::oneLineName (name);
        return "Could not open the Mix " + (shown.isNotEmpty() ? shown.quoted() : id) + "; its files were kept unchanged";
    }

    juce::String normalisedName (const juce::String& name)
    {
        const auto oneLine = SolvaranMixDocument::oneLineName (name);
        return oneLine.isEmpty() ? juce::String (untitledName) : oneLine;
    }

    void clearPublication (SolvaranMixDocument& document)
    {
        document.sharing.publication = {};
    }

    /** The folder's revision files that name no revision of the history. */
    juce::Array<juce::File> unlistedRevisionFiles (const juce::File& historyFolder, const SolvaranMixHistory& mixHistory)
    {
        std::set<juce::String> ids;

        for (const auto& revision : mixHistory.revisions)
            ids.insert (revision.id);

        juce::Array<juce::File> unlisted;

        for (const auto& file : historyFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + revisionExtension))
            if (ids.count (file.getFileNameWithoutExtension()) == 0)
                unlisted.add (file);

        return unlisted;
    }

    juce::int64 wholeSeconds (const juce::Time& time)
    {
        return time.toMilliseconds() / 1000;
    }

    // The refusal that quotes it says once that the files stay as they are.
    constexpr const char* newerMixMessage = "This Mix was saved by a newer version of Solvaran DJ: ";

    /** The "version" of a stored file of the format; 0 when the file is missing, does not parse or
        is of another format. */
    int storedVersionOf (const juce::File& file, const juce::String& format)
    {
        juce::var value;

        if (! file.existsAsFile() || parseJsonText (file.loadFileAsString(), value).failed() || ! isJsonObject (value)
            || value.getProperty ("format", {}).toString() != format)
            return 0;

        return readIntPropertyFromJson (value, "version", 0);
    }

    /** Whether the file holds a stored document of the format with a version above the one this
        release reads: such a file belongs to a newer release, and this one never overwrites it. */
    bool isNewerVersionFile (const juce::File& file, const juce::String& format, int version)
    {
        return storedVersionOf (file, format) > version;
    }

    /** The "*.sdjmix" files of a history folder: the files a history write would prune unless its
        manifest lists them. */
    juce::Array<juce::File> revisionFilesIn (const juce::File& historyFolder)
    {
        if (! historyFolder.isDirectory())
            return {};

        return historyFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + revisionExtension);
    }

    /** The file's modification time at the file system's own resolution (nanoseconds on Linux);
        the framework's time keeps whole seconds there, which cannot order edits made within one
        second. The lowest value when the time cannot be read. */
    std::filesystem::file_time_type preciseModificationTime (const juce::File& file)
    {
        std::error_code error;
        const auto time = std::filesystem::last_write_time (std::filesystem::path (file.getFullPathName().toStdString()), error);
        return error ? std::filesystem::file_time_type::min() : time;
    }

    /** "<file> version <n> is not supported" for the first file of a history folder that a newer
        release wrote: the manifest, then its revision files; nothing when there is none. */
    std::optional<juce::String> newerHistoryFile (const juce::File& historyFolder)
    {
        const auto notSupported = [] (const juce::File& file, int version)
        {
            return file.getFullPathName() + " version " + juce::String (version) + " is not supported";
        };

        const auto manifest = historyFolder.getChildFile (manifestName);

        if (const auto version = storedVersionOf (manifest, SolvaranMixRepository::historyFormat);
            version > SolvaranMixRepository::formatVersion)
            return notSupported (manifest, version);

        for (const auto& file : revisionFilesIn (historyFolder))
            if (const auto version = storedVersionOf (file, SolvaranMixDocument::fileFormat); version > SolvaranMixDocument::fileVersion)
                return notSupported (file, version);

        return std::nullopt;
    }

    /** The newest revision file of the folder ("<id>.sdjmix" with a well-formed id; by modification
        time at full resolution, then by name, so that equal times still give one order) that reads
        as a Mix document. A revision file is written once and never rewritten, so its time is the
        time of its edit. */
    std::optional<SolvaranMixDocument::LoadResult> newestReadableRevision (const juce::File& historyFolder)
    {
        std::vector<std::pair<std::filesystem::file_time_type, juce::File>> ordered;

        for (const auto& file : revisionFilesIn (historyFolder))
            if (isValidIdentifier (file.getFileNameWithoutExtension()))
                ordered.emplace_back (preciseModificationTime (file), file);

        std::sort (ordered.begin(), ordered.end(), [] (const auto& a, const auto& b)
        {
            return a.first != b.first ? a.first > b.first : a.second.getFileName() > b.second.getFileName();
        });

        for (const auto& entry : ordered)
            if (auto loaded = SolvaranMixDocument::loadFile (entry.second); loaded.error.isEmpty())
                return loaded;

        return std::nullopt;
    }
}

SolvaranMixRepository::SolvaranMixRepository (const juce::File& folder)
    : storeFolder (resolveStoreFolder (folder))
{
    SolvaranMixHistory::reset (history);
}

juce::File SolvaranMixRepository::documentFileFor (const juce::String& mixId) const
{
    // Mix ids come from files a user may import; only a well-formed id names a file, so an id
    // such as "../x" can never point outside the store.
    if (! isValidIdentifier (mixId))
        return {};

    return storeFolder.getChildFile ("mixes").getChildFile (mixId + revisionExtension);
}

juce::File SolvaranMixRepository::historyFolderFor (const juce::String& mixId) const
{
    if (! isValidIdentifier (mixId))
        return {};

    return storeFolder.getChildFile ("mix-history").getChildFile (mixId);
}

SolvaranMixRepository::MixFiles SolvaranMixRepository::filesFor (const juce::String& mixId) const
{
    return { historyFolderFor (mixId), documentFileFor (mixId) };
}

//==============================================================================
juce::String SolvaranMixRepository::writeCatalog() const
{
    if (newerCatalogMessage.isNotEmpty())
        return newerCatalogMessage;

    juce::Array<juce::var> list;

    for (const auto& entry : catalog)
    {
        auto item = std::make_unique<juce::DynamicObject>();
        item->setProperty ("id", entry.id);
        item->setProperty ("name", entry.name);
        list.add (juce::var (item.release()));
    }

    // Refused Mixes keep their entries as they were read, so the release that wrote them (or a
    // later repair) still finds them listed.
    for (const auto& entry : refusedEntries)
        list.add (entry);

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("format", catalogFormat);
    object->setProperty ("version", formatVersion);
    object->setProperty ("activeMixId", activeMixId);
    object->setProperty ("entries", list);
    return writeJsonFile (storeFolder.getChildFile ("mixes.json"), juce::var (object.release())).getErrorMessage();
}

juce::String SolvaranMixRepository::writeHistoryManifest (const juce::File& historyFolder, const SolvaranMixHistory& mixHistory)
{
    juce::Array<juce::var> list;

    for (const auto& revision : mixHistory.revisions)
    {
        auto item = std::make_unique<juce::DynamicObject>();
        item->setProperty ("id", revision.id);
        item->setProperty ("action", revision.action);
        item->setProperty ("timestampMilliseconds", revision.timestampMilliseconds);
        list.add (juce::var (item.release()));
    }

    const auto index = (size_t) juce::jlimit (0, juce::jmax (0, (int) mixHistory.revisions.size() - 1), mixHistory.currentIndex);
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("format", historyFormat);
    object->setProperty ("version", formatVersion);
    object->setProperty ("currentRevisionId", mixHistory.revisions.empty() ? juce::String() : mixHistory.revisions[index].id);
    object->setProperty ("revisions", list);
    return writeJsonFile (historyFolder.getChildFile (manifestName), juce::var (object.release())).getErrorMessage();
}

juce::String SolvaranMixRepository::writeRevisionFile (const juce::File& historyFolder, const SolvaranMixHistory::Revision& revision)
{
    const auto target = historyFolder.getChildFile (revision.id + revisionExtension);

    if (target.existsAsFile())
        return {};

    return SolvaranMixDocument::saveFile (target, revision.document);
}

SolvaranMixRepository::Outcome SolvaranMixRepository::writeHistory (const MixFiles& files, const SolvaranMixHistory& mixHistory)
{
    if (files.historyFolder == juce::File())
        return { "Could not create the Mix undo history folder", {} };

    if (const auto created = files.historyFolder.createDirectory(); created.failed())
        return { "Could not create the Mix undo history folder: " + folderCreationReason (files.historyFolder, created), {} };

    for (const auto& revision : mixHistory.revisions)
    {
        const auto error = writeRevisionFile (files.historyFolder, revision);

        if (error.isNotEmpty())
            return { error, {} };
    }

    const auto manifestError = writeHistoryManifest (files.historyFolder, mixHistory);

    if (manifestError.isNotEmpty())
        return { manifestError, {} };

    const auto projectionError = SolvaranMixDocument::saveFile (files.documentFile, mixHistory.currentDocument());
    const auto pruneWarning = pruneRevisionFiles (files.historyFolder, mixHistory);

    if (projectionError.isEmpty())
        return { {}, pruneWarning };

    return { {}, appendLine (projectionNotUpdatedMessage + projectionError, pruneWarning) };
}

juce::String SolvaranMixRepository::pruneRevisionFiles (const juce::File& historyFolder, const SolvaranMixHistory& mixHistory)
{
    juce::StringArray problems;

    for (const auto& file : unlistedRevisionFiles (historyFolder, mixHistory))
        if (! file.deleteFile())
            problems.add ("Could not remove obsolete Mix undo revision " + file.getFullPathName());

    return joined (problems);
}

bool SolvaranMixRepository::readHistory (const juce::File& historyFolder, SolvaranMixHistory& result, juce::String& error)
{
    juce::var manifest;
    error = readVersionedJsonFromFile (historyFolder.getChildFile (manifestName), "Mix history manifest",
                                       historyFormat, formatVersion, manifest);

    if (error.isNotEmpty())
        return false;

    const auto currentId = manifest.getProperty ("currentRevisionId", {}).toString();
    const auto list = manifest.getProperty ("revisions", {});

    if (! list.isArray() || ! isValidIdentifier (currentId) || list.size() == 0)
    {
        error = "the history manifest is incomplete";
        return false;
    }

    std::vector<SolvaranMixHistory::Revision> revisions;
    std::set<juce::String> seen;
    int currentIndex = -1;

    for (const auto& element : *list.getArray())
    {
        const auto id = isJsonObject (element) ? element.getProperty ("id", {}).toString() : juce::String();

        if (! isValidIdentifier (id) || ! seen.insert (id).second)
        {
            error = "the history contains an invalid or duplicate revision";
            return false;
        }

        const auto file = historyFolder.getChildFile (id + revisionExtension);
        auto loaded = SolvaranMixDocument::loadFile (file);

        if (! file.existsAsFile())
            loaded.error = "the revision file " + file.getFullPathName() + " is missing";

        if (loaded.error.isNotEmpty())
        {
            error = "revision " + id + " could not be loaded: " + loaded.error;
            return false;
        }

        SolvaranMixHistory::Revision revision;
        revision.id = id;
        revision.action = element.getProperty ("action", {}).toString();
        revision.timestampMilliseconds = readInt64PropertyFromJson (element, "timestampMilliseconds");
        revision.document = std::move (loaded.document);

        if (id == currentId)
            currentIndex = (int) revisions.size();

        revisions.push_back (std::move (revision));
    }

    if (currentIndex < 0)
    {
        error = "the current history revision is missing";
        return false;
    }

    result.adopt (std::move (revisions), currentIndex);
    error.clear();
    return true;
}

juce::File SolvaranMixRepository::moveHistoryAside (const juce::File& historyFolder, juce::String& error)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto base = historyFolder.getFileName() + "-unreadable-" + stamp;
    auto target = historyFolder.getSiblingFile (base);

    for (int suffix = 2; target.exists(); ++suffix)
        target = historyFolder.getSiblingFile (base + "-" + juce::String (suffix));

    if (historyFolder.moveFileTo (target))
        return target;

    // Where the folder cannot be renamed, a complete copy keeps the revisions just as well.
    if (historyFolder.copyDirectoryTo (target))
        return target;

    target.deleteRecursively();
    error = "Could not keep the unreadable Mix undo history in " + target.getFullPathName();
    return {};
}

SolvaranMixRepository::LoadedHistory SolvaranMixRepository::openHistory (const MixFiles& files,
                                                                         const std::optional<SolvaranMixDocument>& document) const
{
    LoadedHistory result;
    SolvaranMixHistory::reset (result.history);
    const auto manifest = files.historyFolder.getChildFile (manifestName);

    auto startFrom = [&files] (SolvaranMixHistory& fresh, const SolvaranMixDocument& first)
    {
        SolvaranMixHistory::reset (fresh);
        fresh.revisions[0].document = first;
        return writeHistory (files, fresh);
    };

    juce::String readError;

    if (manifest.existsAsFile())
    {
        SolvaranMixHistory loaded;

        if (readHistory (files.historyFolder, loaded, readError))
        {
            juce::String message;
            const auto& current = loaded.currentDocument();

            if (document.has_value() && document->sharing.publication != current.sharing.publication
                && files.documentFile.existsAsFile()
                && wholeSeconds (files.documentFile.getLastModificationTime()) >= wholeSeconds (manifest.getLastModificationTime()))
            {
                loaded.applyPublication (document->sharing.publication);
                const auto written = writeHistory (files, loaded);
                message = written.error.isNotEmpty()
                            ? "Could not recover the Mix publication association from its current document: " + written.error
                            : written.warning;
            }

            if (! document.has_value() || *document != loaded.currentDocument())
            {
                const auto saveError = SolvaranMixDocument::saveFile (files.documentFile, loaded.currentDocument());

                if (saveError.isNotEmpty())
                    message = appendLine (message, "Could not repair the current Mix document from its undo history: " + saveError);
            }

            result.history = std::move (loaded);
            result.warning = message;
            return result;
        }
    }
    else if (revisionFilesIn (files.historyFolder).isEmpty())
    {
        // No history at all: a new one starts from the document (the blank Mix when it has none yet).
        if (! document.has_value())
        {
            result.error = "The Mix document and its undo history are both unavailable";
            return result;
        }

        const auto written = startFrom (result.history, *document);
        result.warning = written.error.isNotEmpty() ? "Could not initialize persistent Mix undo history: " + written.error
                                                    : written.warning;

        // A history folder that cannot even be made may hide one that cannot be reached now.
        result.notRead = written.error;
        return result;
    }
    else
    {
        // Revision files without the manifest that lists them: the repository cannot tell which is
        // current or whether any was meant to go, so they are kept like an unreadable history.
        readError = "the history manifest is missing";
    }

    // A history a newer release wrote (its manifest, or a revision in it) is that release's work,
    // as a newer document is: it is neither moved aside nor replaced by a new one, and the Mix is
    // refused with every file as it was, so that the newer release still finds it in place.
    if (const auto newer = newerHistoryFile (files.historyFolder); newer.has_value())
    {
        result.error = newerMixMessage + *newer;
        return result;
    }

    if (! document.has_value())
    {
        result.error = manifest.existsAsFile()
                         ? "The Mix undo history could not be read and no current Mix document is available: " + readError
                         : juce::String ("The Mix document and its undo history are both unavailable");
        return result;
    }

    // A Mix whose document file is gone is rebuilt from the newest revision that still reads,
    // rather than from the blank document that stands in for a missing file.
    auto first = *document;
    juce::String heading = "The Mix undo history could not be read; started a new history from the saved Mix: ";

    if (! files.documentFile.existsAsFile())
    {
        if (const auto newest = newestReadableRevision (files.historyFolder))
        {
            first = newest->document;
            heading = "The Mix document is missing and its undo history could not be read; rebuilt the Mix from its newest readable revision "
                    + newest->file.getFileNameWithoutExtension() + ": ";
        }
        else
        {
            heading = "The Mix document is missing and no revision of its undo history could be read; started a new blank Mix: ";
        }
    }

    // The unreadable history still holds the user's earlier revisions: it is kept aside whole
    // before a new one starts, so the new history's pruning can never delete them. When it
    // cannot be kept, the Mix is refused and its files stay exactly as they are.
    juce::String keepError;
    const auto keptAt = moveHistoryAside (files.historyFolder, keepError);

    if (keptAt == juce::File())
    {
        result.error = "The Mix undo history could not be read and was left as it is: " + readError + "\n"
                     + "Could not replace the invalid Mix undo history: " + keepError;
        return result;
    }

    result.warning = heading + readError;
    result.notRead = readError;
    result.warning = appendLine (result.warning, "The unreadable Mix undo history was kept in " + keptAt.getFullPathName());
    const auto written = startFrom (result.history, first);

    result.warning = appendLine (result.warning, written.error.isNotEmpty()
                                                    ? "Could not replace the invalid Mix undo history: " + written.error
                                                    : written.warning);
    return result;
}

SolvaranMixRepository::LoadedHistory SolvaranMixRepository::loadMix (const juce::String& id) const
{
    // An id that is no identifier names no stored Mix (and no path outside the store).
    if (! isValidIdentifier (id))
    {
        LoadedHistory result;
        SolvaranMixHistory::reset (result.history);
        result.error = "The selected mix no longer exists";
        return result;
    }

    const auto files = filesFor (id);
    const auto loaded = SolvaranMixDocument::loadFile (files.documentFile);

    // A document of a newer release is that release's work: neither repaired from the history
    // nor overwritten by it. The Mix is refused and all its files stay as they are.
    if (loaded.error.isNotEmpty()
        && isNewerVersionFile (files.documentFile, SolvaranMixDocument::fileFormat, SolvaranMixDocument::fileVersion))
    {
        LoadedHistory result;
        SolvaranMixHistory::reset (result.history);
        result.error = newerMixMessage + loaded.error;
        return result;
    }

    std::optional<SolvaranMixDocument> document;

    if (loaded.error.isEmpty())
        document = loaded.document;

    auto opened = openHistory (files, document);

    if (opened.error.isNotEmpty())
    {
        LoadedHistory result;
        SolvaranMixHistory::reset (result.history);
        // The document's own reason starts with its file's path: it stands as a sentence of its
        // own, not as the end of the history's reason.
        result.error = appendLine (opened.error, loaded.error.isEmpty() ? juce::String() : "The Mix document could not be read: " + loaded.error);
        result.warning = opened.warning;
        return result;
    }

    if (loaded.error.isNotEmpty())
        opened.warning = appendLine ("Recovered the current Mix document from its undo history after it could not be read: "
                                         + loaded.error,
                                     opened.warning);

    return opened;
}

std::optional<SolvaranMixRepository::CatalogEntry> SolvaranMixRepository::loadEntry (const juce::String& id,
                                                                                     const juce::String& description,
                                                                                     juce::StringArray& warnings)
{
    const auto loaded = loadMix (id);

    // A refusal is told apart from the start's other warnings: each is a whole reason the user
    // must be able to read, not a passing status message.
    if (loaded.error.isNotEmpty())
    {
        refusals.add (description + ": " + loaded.error);
        return std::nullopt;
    }

    catalog.push_back ({ id, loaded.history.currentDocument().name });
    addWarning (warnings, loaded.warning);
    return catalog.back();
}

juce::String SolvaranMixRepository::loadCatalog (juce::String& activeId)
{
    const auto file = storeFolder.getChildFile ("mixes.json");
    newerCatalogMessage.clear();
    refusedEntries.clear();

    if (! file.existsAsFile())
        return {};

    juce::var value;

    if (readVersionedJsonFromFile (file, "Mix catalog", catalogFormat, formatVersion, value).isNotEmpty())
    {
        // A newer release's catalog may hold what this one cannot read (its remembered Mix among
        // it): the Mixes are recovered from their files, and the catalog is never rewritten.
        if (isNewerVersionFile (file, catalogFormat, formatVersion))
        {
            newerCatalogMessage = "The mix catalog " + file.getFullPathName()
                                + " was saved by a newer version of Solvaran DJ; it is left unchanged and the mix list is not saved";
            return newerCatalogMessage;
        }

        return "The mix catalog could not be read; recovered valid mix files from disk";
    }

    activeId = value.getProperty ("activeMixId", {}).toString();
    const auto list = value.getProperty ("entries", {});

    if (! list.isArray())
        return "The mix catalog has no valid entry list; recovered valid mix files from disk";

    juce::StringArray warnings;

    for (const auto& element : *list.getArray())
    {
        const auto id = isJsonObject (element) ? element.getProperty ("id", {}).toString() : juce::String();

        if (! isValidIdentifier (id) || find (id) != nullptr)
            continue;

        const auto loaded = SolvaranMixDocument::loadFile (documentFileFor (id));

        // Only the manifest's version is looked at here, not the history: a Mix whose history a
        // newer release wrote goes through the full load, which refuses it as it refuses a newer
        // document, so that the start never opens it and it is not listed.
        if (loaded.error.isEmpty()
            && ! isNewerVersionFile (historyFolderFor (id).getChildFile (manifestName), historyFormat, formatVersion))
            catalog.push_back ({ id, loaded.document.name });
        else if (! loadEntry (id, refusedMixDescription (element.getProperty ("name", {}).toString(), id), warnings).has_value())
            refusedEntries.push_back (element);
    }

    return joined (warnings);
}

void SolvaranMixRepository::adoptUncatalogued (juce::StringArray& warnings)
{
    auto items = storeFolder.getChildFile ("mixes").findChildFiles (juce::File::findFiles, false, juce::String ("*") + revisionExtension);
    items.addArray (storeFolder.getChildFile ("mix-history").findChildFiles (juce::File::findDirectories, false));

    // A Mix the catalog's pass refused, or whose document file was tried already, is not tried
    // again through its other file: one refusal is reported once.
    juce::StringArray tried;

    for (const auto& entry : refusedEntries)
        tried.add (entry.getProperty ("id", {}).toString());

    for (const auto& item : items)
    {
        const auto id = item.isDirectory() ? item.getFileName() : item.getFileNameWithoutExtension();

        if (! isValidIdentifier (id) || find (id) != nullptr || tried.contains (id))
            continue;

        tried.add (id);
        const auto file = documentFileFor (id);
        const auto document = file.existsAsFile() ? SolvaranMixDocument::loadFile (file) : SolvaranMixDocument::LoadResult {};
        const auto name = file.existsAsFile() && document.error.isEmpty() ? document.document.name : juce::String();

        if (const auto entry = loadEntry (id, refusedMixDescription (name, id), warnings))
            warnings.add ("Recovered mix " + entry->name.quoted() + " from uncatalogued storage");
    }
}

juce::String SolvaranMixRepository::removeHistoryFolder (const juce::File& folder)
{
    if (folder.exists() && ! folder.deleteRecursively())
        return "Could not remove the deleted Mix's undo history";

    return {};
}

void SolvaranMixRepository::removeMixFiles (const juce::String& id)
{
    if (id.isEmpty())
        return;

    removeHistoryFolder (historyFolderFor (id));

    if (const auto file = documentFileFor (id); file != juce::File())
        file.deleteFile();

    catalog.erase (std::remove_if (catalog.begin(), catalog.end(), [&id] (const CatalogEntry& e) { return e.id == id; }),
                   catalog.end());
}

//==============================================================================
const SolvaranMixRepository::CatalogEntry* SolvaranMixRepository::find (const juce::String& id) const
{
    return SolvaranPresetCatalogOrder::find (catalog, id);
}

SolvaranMixRepository::CatalogEntry* SolvaranMixRepository::find (const juce::String& id)
{
    return const_cast<CatalogEntry*> (std::as_const (*this).find (id));
}

void SolvaranMixRepository::sortCatalog()
{
    SolvaranPresetCatalogOrder::sort (catalog);
}

bool SolvaranMixRepository::isNameTaken (const juce::String& id, const juce::String& name) const
{
    return hasNameConflict (everyCatalogEntry (catalog, refusedEntries), name, id);
}

bool SolvaranMixRepository::hasNameConflict (const std::vector<CatalogEntry>& entries, const juce::String& name,
                                             const juce::String& exceptId)
{
    return SolvaranPresetCatalogOrder::nameTaken (entries, name, exceptId);
}

juce::String SolvaranMixRepository::uniqueName (const std::vector<CatalogEntry>& entries, const juce::String& name,
                                                const juce::String& exceptId)
{
    return SolvaranPresetCatalogOrder::uniqueName (entries, name, exceptId, untitledName, SolvaranMixDocument::maximumNameLength);
}

juce::String SolvaranMixRepository::newMixId() const
{
    for (;;)
    {
        const auto id = makeRandomIdentifier().toLowerCase();

        if (find (id) == nullptr && ! documentFileFor (id).exists())
            return id;
    }
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::currentState (const juce::String& error, const juce::String& warning) const
{
    return { catalog, activeMixId, history.currentDocument(), history, error, warning, {}, historyNotRead };
}

SolvaranMixRepository::Outcome SolvaranMixRepository::saveMix (const juce::String& id, SolvaranMixHistory& mixHistory,
                                                               const juce::String& warningPrefix)
{
    auto* entry = find (id);
    const auto files = filesFor (id);

    // The open Mix a start could not store has an id and no files yet; files under that id that
    // this repository did not write are never written over.
    const auto unstored = entry == nullptr && id == activeMixId && isValidIdentifier (id)
                       && ! files.documentFile.exists() && ! files.historyFolder.exists();

    if (entry == nullptr && ! unstored)
        return { "The selected mix no longer exists", warningPrefix };

    auto document = mixHistory.currentDocument();
    document.name = normalisedName (document.name);

    if (isNameTaken (id, document.name))
        return { "Another mix is already named " + document.name.quoted(), warningPrefix };

    mixHistory.amendCurrent (document);
    auto warning = warningPrefix;

    // The open Mix started a new history because its stored one could not be reached; one that
    // has come back since holds revisions this history lacks, which the write would prune.
    if (id == activeMixId && historyNotRead.isNotEmpty() && ! unlistedRevisionFiles (files.historyFolder, mixHistory).isEmpty())
    {
        juce::String keepError;
        const auto keptAt = moveHistoryAside (files.historyFolder, keepError);

        if (keptAt == juce::File())
            return { keepError, warningPrefix };

        warning = appendLine (warning, "The Mix undo history that could not be read before was kept in " + keptAt.getFullPathName());
    }

    const auto written = writeHistory (files, mixHistory);
    warning = appendLine (warning, written.warning);

    if (unstored)
    {
        if (written.error.isNotEmpty())
        {
            // Only what this write made is taken back; the Mix stays open in memory for the next try.
            removeHistoryFolder (files.historyFolder);
            files.documentFile.deleteFile();
            return { unwritableStoreMessage + written.error, warningPrefix };
        }

        catalog.push_back ({ id, document.name });
        history = mixHistory;
        historyNotRead.clear();
        sortCatalog();
        return { {}, appendLine (warning, writeCatalog()) };
    }

    if (written.error.isEmpty())
    {
        const auto renamed = entry->name != document.name;
        entry->name = document.name;

        if (id == activeMixId)
        {
            history = mixHistory;
            historyNotRead.clear();
        }

        if (renamed)
        {
            sortCatalog();
            warning = appendLine (warning, writeCatalog());
        }
    }

    return { written.error, warning };
}

SolvaranMixRepository::Outcome SolvaranMixRepository::amendStoredMix (const juce::String& id, const SolvaranMixDocument& document)
{
    auto loaded = loadMix (id);

    if (loaded.error.isNotEmpty())
        return { loaded.error, loaded.warning };

    loaded.history.amendCurrent (document);
    return saveMix (id, loaded.history, loaded.warning);
}

SolvaranMixRepository::Outcome SolvaranMixRepository::updatePublication (const juce::String& id,
                                                                         const SolvaranMixDocument::Publication& publication)
{
    auto loaded = loadMix (id);

    if (loaded.error.isNotEmpty())
        return { loaded.error, loaded.warning };

    if (! loaded.history.applyPublication (publication))
        return { {}, loaded.warning };

    return saveMix (id, loaded.history, loaded.warning);
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::switchTo (const juce::String& id)
{
    if (find (id) == nullptr)
        return currentState ("The selected mix no longer exists", {});

    auto loaded = loadMix (id);

    if (loaded.error.isNotEmpty())
        return currentState (loaded.error, {});

    activeMixId = id;
    history = std::move (loaded.history);
    historyNotRead = loaded.notRead;
    find (id)->name = history.currentDocument().name;
    sortCatalog();

    juce::StringArray warnings;
    addWarning (warnings, loaded.warning);
    addWarning (warnings, writeCatalog());
    return currentState ({}, joined (warnings));
}

juce::String SolvaranMixRepository::createStoredMix (SolvaranMixDocument& document, juce::String& id,
                                                     SolvaranMixHistory& mixHistory, const juce::String& exceptId)
{
    // Stored as every edit leaves a document, so the reader accepts what was written.
    SolvaranMixDocument::normaliseSlots (document);
    document.name = uniqueName (everyCatalogEntry (catalog, refusedEntries), SolvaranMixDocument::oneLineName (document.name), exceptId);
    id = newMixId();
    SolvaranMixHistory::reset (mixHistory);
    mixHistory.revisions[0].document = document;

    const auto written = writeHistory (filesFor (id), mixHistory);

    if (written.error.isNotEmpty())
    {
        removeHistoryFolder (historyFolderFor (id));
        documentFileFor (id).deleteFile();
        id.clear();
        return written.error;
    }

    catalog.push_back ({ id, document.name });
    return {};
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::createMix (SolvaranMixDocument document)
{
    clearPublication (document);
    juce::String id;
    SolvaranMixHistory created;
    const auto error = createStoredMix (document, id, created, {});

    if (error.isNotEmpty())
        return currentState (error, {});

    activeMixId = id;
    history = std::move (created);
    historyNotRead.clear();
    sortCatalog();
    return currentState ({}, writeCatalog());
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::createDefaultMix (const juce::String& name)
{
    SolvaranMixDocument document;
    document.name = name;
    return createMix (std::move (document));
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::importMixFile (const juce::File& file)
{
    auto loaded = SolvaranMixDocument::loadFile (file);

    if (loaded.error.isNotEmpty())
        return currentState (loaded.error, {});

    return createMix (std::move (loaded.document));
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::renameRequest (const juce::String& id, SolvaranMixHistory mixHistory)
{
    if (SolvaranMixDocument::oneLineName (mixHistory.currentDocument().name).isEmpty())
        return currentState ("A mix requires a name", {});

    const auto saved = saveMix (id, mixHistory, {});
    return currentState (saved.error, saved.warning);
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::renameMix (const juce::String& id, SolvaranMixDocument document)
{
    document.name = SolvaranMixDocument::oneLineName (document.name);

    if (document.name.isEmpty())
        return currentState ("A mix requires a name", {});

    auto loaded = loadMix (id);

    if (loaded.error.isNotEmpty())
        return currentState (loaded.error, loaded.warning);

    loaded.history.push ("Rename Mix", document);
    const auto saved = saveMix (id, loaded.history, loaded.warning);
    return currentState (saved.error, saved.warning);
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::deleteMix (const juce::String& id, const SolvaranMixDocument::Settings& settings)
{
    if (find (id) == nullptr)
        return currentState ("The selected mix no longer exists", {});

    juce::StringArray warnings;
    juce::String nextId, replacementId, nextNotRead;
    SolvaranMixHistory nextHistory;

    if (catalog.size() == 1)
    {
        SolvaranMixDocument replacement;
        replacement.settings = settings;
        const auto error = createStoredMix (replacement, replacementId, nextHistory, id);

        if (error.isNotEmpty())
            return currentState ("Could not create a replacement mix: " + error, {});

        nextId = replacementId;
    }
    else
    {
        const auto position = (size_t) std::distance (catalog.data(), find (id));
        const auto& neighbour = position + 1 < catalog.size() ? catalog[position + 1] : catalog[position - 1];
        nextId = neighbour.id;
        auto loaded = loadMix (nextId);

        if (loaded.error.isNotEmpty())
            return currentState ("Could not open the neighboring mix before deleting this one: " + loaded.error, {});

        nextHistory = std::move (loaded.history);
        nextNotRead = loaded.notRead;
        addWarning (warnings, loaded.warning);
    }

    // The document goes first: a Mix whose document could not be deleted keeps its whole history,
    // and a history left behind after the document is gone is still recoverable.
    const auto documentFile = documentFileFor (id);

    if (documentFile.exists() && ! documentFile.deleteFile())
    {
        removeMixFiles (replacementId);
        return currentState ("Could not delete the saved mix file", {});
    }

    addWarning (warnings, removeHistoryFolder (historyFolderFor (id)));
    catalog.erase (std::remove_if (catalog.begin(), catalog.end(), [&id] (const CatalogEntry& e) { return e.id == id; }),
                   catalog.end());
    activeMixId = nextId;
    history = std::move (nextHistory);
    historyNotRead = nextNotRead;
    sortCatalog();
    addWarning (warnings, writeCatalog());
    return currentState ({}, joined (warnings));
}

SolvaranMixRepository::Outcome SolvaranMixRepository::exportMix (const SolvaranMixDocument& document, const juce::File& file) const
{
    auto copy = document;
    clearPublication (copy);
    return { SolvaranMixDocument::saveFile (file, copy), {} };
}

namespace
{
    /** The Mix id a kept copy's folder names; empty for a folder that is no kept copy. */
    juce::String keptMixId (const juce::File& folder)
    {
        const auto name = folder.getFileName();

        if (! name.contains (SolvaranMixRepository::keptNameMarker))
            return {};

        const auto id = name.upToFirstOccurrenceOf (SolvaranMixRepository::keptNameMarker, false, false);
        return isValidIdentifier (id) ? id : juce::String();
    }
}

juce::File SolvaranMixRepository::keepAside (const juce::String& id, const SolvaranMixHistory& mixHistory, juce::String& error) const
{
    const auto keptFolder = storeFolder.getChildFile (keptFolderName);

    if (! isValidIdentifier (id) || mixHistory.revisions.empty())
    {
        error = "The Mix has no history to keep";
        return {};
    }

    const auto base = id + keptNameMarker + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto target = keptFolder.getChildFile (base);

    for (int suffix = 2; target.exists(); ++suffix)
        target = keptFolder.getChildFile (base + "-" + juce::String (suffix));

    // Written whole under a hidden name, then renamed: the next start never finds half a copy.
    const auto partial = keptFolder.getChildFile ("." + target.getFileName() + ".partial");

    const auto reason = [&]() -> juce::String
    {
        if (const auto created = partial.createDirectory(); created.failed())
            return folderCreationReason (partial, created);

        for (const auto& revision : mixHistory.revisions)
            if (const auto written = writeRevisionFile (partial, revision); written.isNotEmpty())
                return written;

        if (const auto written = writeHistoryManifest (partial, mixHistory); written.isNotEmpty())
            return written;

        return partial.moveFileTo (target) ? juce::String() : juce::String ("it could not be renamed into place");
    }();

    if (reason.isEmpty())
        return target;

    partial.deleteRecursively();
    error = "Could not keep the unsaved Mix in " + target.getFullPathName() + ": " + reason;
    return {};
}

std::vector<SolvaranMixRepository::KeptMix> SolvaranMixRepository::findKeptMixes() const
{
    std::vector<KeptMix> found;

    for (const auto& folder : storeFolder.getChildFile (keptFolderName).findChildFiles (juce::File::findDirectories, false, "*"))
    {
        KeptMix kept;
        kept.mixId = keptMixId (folder);

        if (kept.mixId.isEmpty())
            continue;

        kept.folder = folder;

        if (! readHistory (folder, kept.history, kept.error))
            kept.history = {};

        found.push_back (std::move (kept));
    }

    // Oldest first: the date and time follow the marker.
    const auto keptAt = [] (const KeptMix& kept) { return kept.folder.getFileName().fromFirstOccurrenceOf (keptNameMarker, false, false); };
    std::sort (found.begin(), found.end(), [&keptAt] (const KeptMix& a, const KeptMix& b)
    {
        return std::make_pair (keptAt (a), a.folder.getFileName()) < std::make_pair (keptAt (b), b.folder.getFileName());
    });
    return found;
}

juce::String SolvaranMixRepository::keptCopyRefusal (const KeptMix& kept)
{
    return "The unsaved changes to a Mix kept in " + kept.folder.getFullPathName()
         + " cannot be read, so they were left as they are: " + kept.error;
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::takeBackKept (const juce::File& keptFolder)
{
    const auto id = keptMixId (keptFolder);

    if (id.isEmpty() || keptFolder.getParentDirectory() != storeFolder.getChildFile (keptFolderName) || ! keptFolder.isDirectory())
        return currentState ("The kept copy of the Mix is no longer in " + keptFolder.getFullPathName(), {});

    KeptMix kept { keptFolder, id, {}, {} };

    if (! readHistory (keptFolder, kept.history, kept.error))
        return currentState (keptCopyRefusal (kept), {});

    OpenedMix opened;

    if (find (id) != nullptr)
    {
        opened = switchTo (id);

        if (opened.error.isNotEmpty())
            return opened;

        // The copy usually goes on from what the store holds: then it is the Mix's history as
        // the close would have saved it. A stored Mix edited since gets the copy as one more
        // revision, so that neither loses anything.
        const auto storedCurrent = history.revisions[(size_t) history.currentIndex].id;
        const auto goesOn = std::any_of (kept.history.revisions.begin(), kept.history.revisions.end(),
                                         [&storedCurrent] (const SolvaranMixHistory::Revision& r) { return r.id == storedCurrent; });
        auto takenBack = goesOn ? kept.history : history;

        if (! goesOn)
            takenBack.push (takeBackAction, kept.history.currentDocument());

        const auto saved = saveMix (id, takenBack, opened.warning);

        if (saved.error.isNotEmpty())
            return currentState (saved.error, saved.warning);

        opened = currentState ({}, saved.warning);
    }
    else
    {
        opened = createMix (kept.history.currentDocument());

        if (opened.error.isNotEmpty())
            return opened;
    }

    if (! keptFolder.deleteRecursively())
        opened.warning = appendLine (opened.warning, "The kept copy of the Mix could not be removed from " + keptFolder.getFullPathName());

    return opened;
}

juce::String SolvaranMixRepository::dropKept (const juce::File& keptFolder) const
{
    if (keptMixId (keptFolder).isEmpty() || keptFolder.getParentDirectory() != storeFolder.getChildFile (keptFolderName))
        return "The kept copy of the Mix is no longer in " + keptFolder.getFullPathName();

    if (! keptFolder.deleteRecursively())
        return "Could not remove the kept copy of the Mix in " + keptFolder.getFullPathName();

    return {};
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::openAtStart (const SolvaranMixDocument::Settings& settings)
{
    catalog.clear();
    activeMixId.clear();
    refusals.clear();
    historyNotRead.clear();
    SolvaranMixHistory::reset (history);

    juce::StringArray warnings;
    juce::String rememberedId;
    addWarning (warnings, loadCatalog (rememberedId));
    adoptUncatalogued (warnings);

    if (catalog.empty())
    {
        SolvaranMixDocument first;
        first.settings = settings;
        juce::String id;
        SolvaranMixHistory created;
        const auto error = createStoredMix (first, id, created, {});

        if (error.isNotEmpty())
        {
            activeMixId = newMixId();
            return withRefusals (currentState (unwritableStoreMessage + error, joined (warnings)));
        }

        rememberedId = id;
    }

    sortCatalog();
    const auto* chosen = find (rememberedId);

    if (chosen == nullptr)
        chosen = &catalog.front();

    auto chosenId = chosen->id;
    auto loaded = loadMix (chosenId);

    if (loaded.error.isNotEmpty())
    {
        const auto firstError = loaded.error;
        refusals.add (refusedMixDescription (chosen->name, chosenId) + ": " + firstError);
        bool found = false;

        for (const auto& entry : catalog)
        {
            if (entry.id == chosenId)
                continue;

            auto other = loadMix (entry.id);

            if (other.error.isEmpty())
            {
                chosenId = entry.id;
                loaded = std::move (other);
                found = true;
                break;
            }
        }

        if (! found)
        {
            // Every saved Mix was refused (a newer release's, a damaged one): they stay as they
            // are, and a new Mix takes the edits, so the page always has a Mix to record into and
            // New, Switch and Import keep working.
            SolvaranMixDocument fresh;
            fresh.settings = settings;
            juce::String id;
            SolvaranMixHistory created;

            if (createStoredMix (fresh, id, created, {}).isNotEmpty())
                return withRefusals (currentState (firstError, joined (warnings)));

            // Why each was refused is in the refusals already.
            warnings.add ("No saved mix could be opened; started " + created.currentDocument().name);
            chosenId = id;
            loaded.history = std::move (created);
            loaded.warning.clear();
            loaded.notRead.clear();
        }
        else
        {
            warnings.add ("The previously selected mix could not be loaded; opened " + loaded.history.currentDocument().name
                          + " instead");
        }
    }

    activeMixId = chosenId;
    history = std::move (loaded.history);
    historyNotRead = loaded.notRead;
    addWarning (warnings, loaded.warning);
    find (chosenId)->name = history.currentDocument().name;
    sortCatalog();

    // A catalog left alone for a newer release was reported by loadCatalog already.
    if (const auto catalogError = writeCatalog(); ! warnings.contains (catalogError))
        addWarning (warnings, catalogError);

    return withRefusals (currentState ({}, joined (warnings)));
}

SolvaranMixRepository::OpenedMix SolvaranMixRepository::withRefusals (OpenedMix opened) const
{
    opened.refused = refusals;
    return opened;
}
