#pragma once

#include "mix/documents/SolvaranMixHistory.h"

#include <optional>

/**
    The application's store of named Mixes inside a folder:

        mixes.json                          the catalog: every Mix's id and name, the open Mix's id
        mixes/<id>.sdjmix                   a Mix's current document (its current revision's copy)
        mix-history/<id>/history.json       a Mix's undo history manifest
        mix-history/<id>/<revision>.sdjmix  the complete document of one revision
        mix-unsaved/<id>-kept-<date>-<time>/ a Mix the store refused when the application closed,
                                            laid out as its mix-history folder (history.json and
                                            one <revision>.sdjmix per revision)

    Every file is written whole through writeJsonFile (temporary file, then rename). A history is
    written in the order revision files, manifest, current document, pruning of unlisted revision
    files, so a crash between any two steps leaves at worst unlisted revision files (pruned by the
    next write) or a current document older than the manifest (repaired when the Mix is loaded).

    Loading repairs what it can: a catalog rebuilt from the stored Mixes, uncatalogued Mixes
    adopted, a document restored from its history, a history started anew from its document. A
    history that cannot be read in full is first kept aside in a dated folder next to it
    ("<id>-unreadable-<date>-<time>" in "mix-history", renamed or else copied), so a new history
    never deletes the user's earlier revisions; when it cannot be kept, its Mix is refused and its
    files stay as they are. Revision files without a manifest are kept aside the same way, and a
    Mix whose document file is gone is then rebuilt from its newest readable revision (by the
    revision files' modification times at full resolution, then by name).

    Files of a newer release are never overwritten: a Mix whose document, history manifest or a
    revision file has a newer version is refused with its files untouched (its history is not
    kept aside either) and its catalog entry kept as it was written, and a catalog of a newer
    version is left as it is for the
    whole session (the Mixes are recovered from their files; every catalog write reports that it
    was not made).

    Kept copies: when the application closes while the store refuses the open Mix, the Mix's whole
    history is kept aside in "mix-unsaved" (a folder of its own, so a blocked "mixes" or
    "mix-history" does not block it), written whole in a hidden partial folder that is renamed into
    place at the end. The next start lists them; taking one back stores it as that Mix again (or as
    a new Mix when that Mix is gone) and then removes the copy, dropping one removes it. A copy
    that cannot be read is refused and left as it is.

    Failures are texts: an error (the operation failed and the repository's fields are as they
    were, unless the operation says otherwise) and a warning (done, with something to tell).

    Construction only forms paths and the initial state; nothing is read or created until the
    start sequence runs. Not locked: once a document worker owns the repository, only the worker's
    thread uses it.
*/
class SolvaranMixRepository
{
public:
    /** One entry of the Mix catalog. */
    struct CatalogEntry
    {
        juce::String id;
        juce::String name;      // the name of the Mix's current document when last read or saved
    };
    using Entry = CatalogEntry;

    /** The two storage places of one Mix. */
    struct MixFiles
    {
        juce::File historyFolder;
        juce::File documentFile;
    };

    struct Outcome
    {
        juce::String error;     // empty on success
        juce::String warning;   // lines joined with "\n"
    };

    /** A Mix's history as loaded; with an error the history is a fresh one, not the Mix's. */
    struct LoadedHistory
    {
        SolvaranMixHistory history;
        juce::String error;
        juce::String warning;
        /** Why the stored undo history was not read and a new one started from the document (it
            could not be read, or its folder could not be reached); empty when it was read. */
        juce::String notRead;
    };

    /** The state after an operation that may change the open Mix; on failure the unchanged state. */
    struct OpenedMix
    {
        std::vector<CatalogEntry> entries;
        juce::String activeMixId;
        SolvaranMixDocument document;
        SolvaranMixHistory history;
        juce::String error;
        juce::String warning;
        /** At start: one whole sentence per stored Mix that could not be opened, with its reason;
            these are not repeated in the warning. */
        juce::StringArray refused;
        /** Why the open Mix's stored undo history was not read when it was opened, until a save
            of the Mix succeeds (see historyNotRead). */
        juce::String historyNotRead;
    };

    /** A copy of a Mix kept aside because the store refused it at close; without a history, the
        error says why it cannot be read. */
    struct KeptMix
    {
        juce::File folder;
        juce::String mixId;
        SolvaranMixHistory history;
        juce::String error;
    };

    static constexpr const char* keptFolderName = "mix-unsaved";
    static constexpr const char* keptNameMarker = "-kept-";
    /** The revision that takes a kept copy back onto a stored history that went on without it. */
    static constexpr const char* takeBackAction = "Take Back Unsaved Changes";
    static constexpr const char* catalogFormat = "zov-solvaran-dj-mix-catalog";
    static constexpr const char* historyFormat = "zov-solvaran-dj-mix-history";
    static constexpr int formatVersion = 1;
    /** Starts the error of a start or a save that found no way to store the open Mix; the
        reason follows. The Mix stays open in memory, and a later save tries the store again. */
    static constexpr const char* unwritableStoreMessage = "The Mix store cannot be written: ";
    /** Starts the warning of a history write whose revisions and manifest were stored but whose
        current document file was not; the reason follows. */
    static constexpr const char* projectionNotUpdatedMessage =
        "The Mix undo history was saved, but its current document projection could not be updated: ";

    /** An empty folder argument stands for the application data folder. */
    explicit SolvaranMixRepository (const juce::File& folder = {});

    const juce::File& getStoreFolder() const noexcept { return storeFolder; }

    /** <store folder>/mixes/<id>.sdjmix; no file (an empty path) for an id that is not a
        well-formed identifier. */
    juce::File documentFileFor (const juce::String& mixId) const;
    /** <store folder>/mix-history/<id>; no folder for an id that is not well-formed. */
    juce::File historyFolderFor (const juce::String& mixId) const;
    MixFiles filesFor (const juce::String& mixId) const;

    //==============================================================================
    // Files and recovery

    /** Writes "mixes.json"; refused (the message returned) while the catalog read at start
        belongs to a newer release. */
    juce::String writeCatalog() const;
    /** Fills the catalog from "mixes.json" (a missing file changes nothing) and returns its
        remembered active id; the result is the warning. Entries of Mixes that cannot be loaded
        are kept aside as read (refusedEntries). */
    juce::String loadCatalog (juce::String& activeId);
    /** Appends entries for stored Mixes the catalog lacks. */
    void adoptUncatalogued (juce::StringArray& warnings);
    /** Loads the Mix and appends its entry; on failure adds "<description>: <error>" instead. */
    std::optional<CatalogEntry> loadEntry (const juce::String& id, const juce::String& description, juce::StringArray& warnings);
    /** Reads and, where needed, repairs one Mix's document and history. Changes no field. */
    LoadedHistory loadMix (const juce::String& id) const;
    /** The history of a Mix whose document was read (absent: the file exists but is unreadable). */
    LoadedHistory openHistory (const MixFiles& files, const std::optional<SolvaranMixDocument>& document) const;
    static bool readHistory (const juce::File& historyFolder, SolvaranMixHistory& history, juce::String& error);
    static Outcome writeHistory (const MixFiles& files, const SolvaranMixHistory& history);
    /** Writes a revision's file unless it exists already (a revision id names one document). */
    static juce::String writeRevisionFile (const juce::File& historyFolder, const SolvaranMixHistory::Revision& revision);
    static juce::String writeHistoryManifest (const juce::File& historyFolder, const SolvaranMixHistory& history);
    /** Deletes the folder's "*.sdjmix" files that name no revision of the history. */
    static juce::String pruneRevisionFiles (const juce::File& historyFolder, const SolvaranMixHistory& history);
    static juce::String removeHistoryFolder (const juce::File& folder);
    /** Renames (or else copies) an unreadable history folder to a dated sibling; the sibling, or
        an empty file with the error filled. */
    static juce::File moveHistoryAside (const juce::File& historyFolder, juce::String& error);
    /** Discards every file and catalog entry of the id. */
    void removeMixFiles (const juce::String& id);

    //==============================================================================
    // Operations

    const CatalogEntry* find (const juce::String& id) const;
    CatalogEntry* find (const juce::String& id);
    /** Natural order of the names without regard to case, equal names by id. */
    void sortCatalog();
    bool isNameTaken (const juce::String& id, const juce::String& name) const;
    static bool hasNameConflict (const std::vector<CatalogEntry>& entries, const juce::String& name, const juce::String& exceptId);
    /** The trimmed name ("Untitled Mix" when empty), or the first free "<name> 2", "<name> 3", ...,
        the name cut so that each stays within SolvaranMixDocument::maximumNameLength. */
    static juce::String uniqueName (const std::vector<CatalogEntry>& entries, const juce::String& name, const juce::String& exceptId);
    juce::String newMixId() const;
    /** The state with the start's refusals attached. */
    OpenedMix withRefusals (OpenedMix opened) const;
    OpenedMix currentState (const juce::String& error, const juce::String& warning) const;

    /** Saves any catalogued Mix: its current revision takes the normalised document and the
        history is written. The open Mix's in-memory history becomes the saved one. The open Mix
        that a start could not store (it has an id but no files and no entry) is stored and
        catalogued by its first save that can write the store; until then each save fails with
        unwritableStoreMessage and leaves no file of it behind. An open Mix whose history was not
        read (historyNotRead) first keeps aside a history that has appeared in its folder since,
        so that a history the start could not reach is never written over. */
    Outcome saveMix (const juce::String& id, SolvaranMixHistory& mixHistory, const juce::String& warningPrefix);
    Outcome amendStoredMix (const juce::String& id, const SolvaranMixDocument& document);
    Outcome updatePublication (const juce::String& id, const SolvaranMixDocument::Publication& publication);
    OpenedMix switchTo (const juce::String& id);
    /** Stores the document as a new open Mix without publication association. */
    OpenedMix createMix (SolvaranMixDocument document);
    OpenedMix createDefaultMix (const juce::String& name);
    OpenedMix renameRequest (const juce::String& id, SolvaranMixHistory mixHistory);
    OpenedMix renameMix (const juce::String& id, SolvaranMixDocument document);
    /** Deletes the document, then the history; opens the neighbour in catalog order, or a new
        "Untitled Mix" with the settings when it was the only Mix. */
    OpenedMix deleteMix (const juce::String& id, const SolvaranMixDocument::Settings& settings);
    OpenedMix importMixFile (const juce::File& file);
    Outcome exportMix (const SolvaranMixDocument& document, const juce::File& file) const;
    juce::String createStoredMix (SolvaranMixDocument& document, juce::String& id, SolvaranMixHistory& mixHistory,
                                  const juce::String& exceptId);
    /** Keeps the Mix's whole history aside as a kept copy ("mix-unsaved/<id>-kept-<date>-<time>"),
        all or nothing; the copy's folder, or an empty file with the error filled. */
    juce::File keepAside (const juce::String& id, const SolvaranMixHistory& mixHistory, juce::String& error) const;
    /** The kept copies, oldest first; one that cannot be read carries its error. */
    std::vector<KeptMix> findKeptMixes() const;
    /** The sentence that refuses a kept copy that cannot be read. */
    static juce::String keptCopyRefusal (const KeptMix& kept);
    /** Stores the kept copy as its Mix and opens it: the kept history replaces the stored one when
        it goes on from the stored current revision, else the kept Mix becomes a new revision of
        the stored one; a Mix no longer in the catalog comes back as a new Mix. Then the copy is
        removed (a copy that cannot be removed is a warning). On failure the copy stays. */
    OpenedMix takeBackKept (const juce::File& keptFolder);
    /** Removes the kept copy; the error, or empty. */
    juce::String dropKept (const juce::File& keptFolder) const;

    /** The start sequence: the remembered Mix, or the first loadable one, or a new first Mix
        (also when no saved Mix can be loaded; those are left as they are). */
    OpenedMix openAtStart (const SolvaranMixDocument::Settings& settings);

    juce::File storeFolder;
    std::vector<CatalogEntry> catalog;
    juce::String activeMixId;
    SolvaranMixHistory history;
    /** Set by loadCatalog when "mixes.json" has a newer version: why it is not written. */
    juce::String newerCatalogMessage;
    /** The catalog's entries, as read, of the Mixes loadCatalog refused (a newer release's, a
        damaged one): not listed, but written back after the listed entries by every catalog
        write, so refusing a Mix never takes it out of the catalog. */
    /** Why each Mix the start could not open was refused, one sentence per Mix. */
    juce::StringArray refusals;
    /** Why the open Mix's stored undo history was not read when it was opened (it started
        anew); cleared by the first save of that Mix that succeeds. */
    juce::String historyNotRead;
    std::vector<juce::var> refusedEntries;
};
