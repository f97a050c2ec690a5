#pragma once

#include "mix/documents/SolvaranMixHistory.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

/**
    The current Mix of one processor: the live document the Mix editor edits, its undo history and,
    in the host-project mode (the plug-in), the Mix's copy inside the host's project. Any other
    mode (the application) keeps Mixes through the named-Mix repository and never publishes.

    The host project stores only the current revision's document, as one line of Mix document JSON
    in the state tree's child "solvaranMix" (property "document"); a restore replaces the Mix and
    starts a fresh one-revision history. The undo revisions never travel with the project.

    A host waits on its own thread for the whole state restore, and a Mix of hundreds of thousands
    of paths takes most of a second to read, check and write out again. A Mix text larger than
    largestMixReadAtOnce is therefore handed, as it is, to the session's restore reader thread
    (started with the first such text, only where a message loop exists); the reader builds the
    document, its fresh history and its published text, and the message thread only moves them in.
    Until the reader has settled it, the text is what a state save stores, so a save right after
    the restore stores the restored Mix whatever the reader's progress. Each restore and each
    recorded edit supersedes a text still being read: its result is dropped, never applied after a
    newer Mix. A text that fails to load is written to the log by the reader and changes nothing.

    Threads:
    - Message thread: document(), history(), the edits (commit .. setPublication), listener calls
      and applying a restore. Each of these first applies a pending restore. The live document and
      the history are touched only here and need no lock.
    - Host threads: writeProjectState() and restoreFromState(), from the processor's state save and
      restore (serialised by the processor's own state mutex, taken before stateMutex). They touch
      only publishedState, pendingRestore and the deferred text under stateMutex, post the update
      and never wait for the message thread nor the reader.
    - Restore reader: reads one deferred text at a time outside any lock and publishes the result
      under stateMutex only when no restore or edit came after it. The destructor stops it and
      joins it; it checks for that between the steps of a reading.
    - listenersLock is taken alone: write lock to register or remove, read lock to notify.
*/
class SolvaranMixSession : private juce::AsyncUpdater
{
public:
    static constexpr int hostProjectMode = 1;
    static constexpr const char* stateChildType = "solvaranMix";
    static constexpr const char* stateDocumentProperty = "document";
    static constexpr const char* stateDescription = "Mix project state";
    /** The largest Mix text (UTF-8 bytes) a restore reads on the caller's thread; a few
        milliseconds of work. */
    static constexpr size_t largestMixReadAtOnce = 256 * 1024;

    /** Told on the message thread after a restored document has replaced the Mix. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void mixSessionChanged() = 0;
    };

    /** A default document with a one-revision history; publishes in the host-project mode. */
    explicit SolvaranMixSession (int sessionMode);
    ~SolvaranMixSession() override;

    int getMode() const noexcept                        { return mode; }
    bool keepsMixInHostProject() const noexcept         { return mode == hostProjectMode; }

    /** The live document, edited in place by the Mix editor and then recorded with commit() or
        amendCurrentRevision(). */
    SolvaranMixDocument& document();
    const SolvaranMixHistory& history();

    /** Records the edit as a revision; the caller has already made the live document equal to it.
        False when it equals the current revision. */
    bool commit (const juce::String& action, const SolvaranMixDocument& edited);
    bool amendCurrentRevision (const SolvaranMixDocument& edited);
    /** The label of the undone or redone edit; nothing at either end. */
    std::optional<juce::String> undo();
    std::optional<juce::String> redo();
    /** Installs a Mix and its history loaded by the document worker; listeners are not told. */
    void adoptHistory (SolvaranMixDocument loaded, SolvaranMixHistory loadedHistory);
    /** Writes the association into every revision that differs; the caller updates the live
        document itself. */
    bool setPublication (const SolvaranMixDocument::Publication& publication);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Replaces the state tree's "solvaranMix" child by one holding the published text. */
    void writeProjectState (juce::ValueTree& state);
    /** Reads the "solvaranMix" child (a state without it restores the default document). A
        document that fails to load changes nothing; its message is returned, or, for a text
        handed to the restore reader, written to the log by the reader. */
    juce::String restoreFromState (const juce::ValueTree& state);
    /** Publishes the document at once and applies it on the message thread (now, when called
        there or without a message manager). A later edit or restore replaces it. */
    void restoreProjectState (SolvaranMixDocument restored);

    /** Writes a restore's failure to the framework's log, as the host's user reads it. */
    static void logRestoreFailure (const juce::String& error);

    /** The text the host's next state save stores (host-project mode). */
    juce::String getPublishedState() const;

private:
    /** A restored Mix made ready off the message thread: the live document and the fresh history
        holding its copy, so that applying it only moves them. */
    struct PreparedRestore
    {
        SolvaranMixDocument document;
        SolvaranMixHistory history;
    };

    static PreparedRestore prepareRestore (SolvaranMixDocument restored);
    bool deferRestore (const juce::String& text);
    void readDeferredRestores();
    void publishProjectState (bool overARestoreBeingRead = true);
    void applyPendingRestore();
    void flushPendingRestore();
    void handleAsyncUpdate() override { applyPendingRestore(); }

    const int mode;
    SolvaranMixDocument liveDocument;
    SolvaranMixHistory undoHistory;
    mutable std::mutex stateMutex;
    juce::String publishedState;
    std::optional<PreparedRestore> pendingRestore;
    // The restore reader's work, under stateMutex. Every restore and published edit takes a new
    // generation; a reading whose generation is no longer current is dropped.
    std::uint64_t restoreGeneration = 0;
    std::optional<juce::String> deferredText;
    // A text that a newer deferred restore superseded before it was settled: read in its place
    // when the newer one fails to load, as it would have stayed had the two come one after the
    // other.
    std::optional<juce::String> supersededText;
    std::uint64_t deferredGeneration = 0;
    bool deferredTaken = false;
    bool stopping = false;
    std::condition_variable deferredWake;
    std::thread restoreReader;
    std::shared_mutex listenersLock;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (SolvaranMixSession)
};
