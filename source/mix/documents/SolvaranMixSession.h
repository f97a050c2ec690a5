#pragma once

#include "mix/documents/SolvaranMixHistory.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

/**
    The current Mix of one processor: the live document the Mix editor edits, its undo history and,
    in the host-project mode (the plug-in), the Mix's copy inside the host's project. Any other
    mode (the application) keeps Mixes through the named-Mix repository and never publishes.

    The host project stores only the current revision's document, as one line of Mix document JSON
    in the state tree's child "solvaranMix" (property "document"); a restore replaces the Mix and
    starts a fresh one-revision history. The undo revisions never travel with the project.

    Threads:
    - Message thread: document(), history(), the edits (commit .. setPublication), listener calls
      and applying a restore. Each of these first applies a pending restore. The live document and
      the history are touched only here and need no lock.
    - Host threads: writeProjectState() and restoreFromState(), from the processor's state save and
      restore (serialised by the processor's own state mutex, taken before stateMutex). They touch
      only publishedState and pendingRestore under stateMutex, post the update and never wait for
      the message thread.
    - listenersLock is taken alone: write lock to register or remove, read lock to notify.
*/
class SolvaranMixSession : private juce::AsyncUpdater
{
public:
    static constexpr int hostProjectMode = 1;
    static constexpr const char* stateChildType = "solvaranMix";
    static constexpr const char* stateDocumentProperty = "document";
    static constexpr const char* stateDescription = "Mix project state";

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
        document that fails to load is reported and changes nothing. */
    juce::String restoreFromState (const juce::ValueTree& state);
    /** Publishes the document at once and applies it on the message thread (now, when called
        there or without a message manager). A later edit or restore replaces it. */
    void restoreProjectState (const SolvaranMixDocument& restored);

    /** The text the host's next state save stores (host-project mode). */
    juce::String getPublishedState() const;

private:
    void publishProjectState();
    void applyPendingRestore();
    void flushPendingRestore();
    void handleAsyncUpdate() override { applyPendingRestore(); }

    const int mode;
    SolvaranMixDocument liveDocument;
    SolvaranMixHistory undoHistory;
    mutable std::mutex stateMutex;
    juce::String publishedState;
    std::optional<SolvaranMixDocument> pendingRestore;
    std::shared_mutex listenersLock;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (SolvaranMixSession)
};
