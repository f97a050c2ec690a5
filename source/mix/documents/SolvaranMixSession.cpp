/*
 * Holds the live Mix and its undo history, and keeps a JSON text of the current revision ready for
 * the host's project state. Edits go into the history and are then published as text; host
 * restores are prepared as a document plus a new history and swapped in on the message thread, or
 * directly when there is none. Large restore texts are first parsed by a reader thread. stateMutex
 * guards the texts, the pending restore and the generation counter shared between threads, while
 * the live document and history are touched without it. Edits first apply a finished restore, so
 * they build on the restored Mix.
 */
#include "mix/documents/SolvaranMixSession.h"

#include "model/text/SolvaranJsonFiles.h"

#include <system_error>

namespace
{
    // Also true without a message manager: no message loop would then deliver an asynchronous
    // update, so the caller has to apply the restore itself.
    bool onMessageThreadOrWithoutOne()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager == nullptr || manager->isThisTheMessageThread();
    }
}

SolvaranMixSession::SolvaranMixSession (int sessionMode)
    : mode (sessionMode)
{
    SolvaranMixHistory::reset (undoHistory);
    publishProjectState();
}

// The flag is set under the mutex so the reader cannot miss it between testing its condition and
// going to sleep. The join may last until the reader's current step ends.
SolvaranMixSession::~SolvaranMixSession()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stopping = true;
    }

    deferredWake.notify_all();

    if (restoreReader.joinable())
        restoreReader.join();

    // Comes after the join, because the reader may trigger one last update just before it stops.
    cancelPendingUpdate();
}

// Changes made through this reference are not in the published text, which is formed from the
// history's current revision; they get there through commit or amendCurrentRevision.
SolvaranMixDocument& SolvaranMixSession::document()
{
    flushPendingRestore();
    return liveDocument;
}

const SolvaranMixHistory& SolvaranMixSession::history()
{
    flushPendingRestore();
    return undoHistory;
}

bool SolvaranMixSession::commit (const juce::String& action, const SolvaranMixDocument& edited)
{
    flushPendingRestore();

    if (! undoHistory.push (action, edited))
        return false;

    publishProjectState();
    return true;
}

// Publishes with false, so that a large restore still being read is not cancelled by the
// amendment, whereas a commit cancels it.
bool SolvaranMixSession::amendCurrentRevision (const SolvaranMixDocument& edited)
{
    flushPendingRestore();

    if (! undoHistory.amendCurrent (edited))
        return false;

    publishProjectState (false);
    return true;
}

std::optional<juce::String> SolvaranMixSession::undo()
{
    flushPendingRestore();
    auto action = undoHistory.stepBack (liveDocument);

    if (action.has_value())
        publishProjectState();

    return action;
}

std::optional<juce::String> SolvaranMixSession::redo()
{
    flushPendingRestore();
    auto action = undoHistory.stepForward (liveDocument);

    if (action.has_value())
        publishProjectState();

    return action;
}

// Counts as an edit: a restore that waits or is being read is dropped by the publishing. Listeners
// are not called, as only an applied restore notifies them.
void SolvaranMixSession::adoptHistory (SolvaranMixDocument loaded, SolvaranMixHistory loadedHistory)
{
    flushPendingRestore();
    liveDocument = std::move (loaded);
    undoHistory = std::move (loadedHistory);
    publishProjectState();
}

bool SolvaranMixSession::setPublication (const SolvaranMixDocument::Publication& publication)
{
    flushPendingRestore();

    if (! undoHistory.applyPublication (publication))
        return false;

    publishProjectState();
    return true;
}

void SolvaranMixSession::addListener (Listener* listener)
{
    const std::unique_lock<std::shared_mutex> lock (listenersLock);
    listeners.push_back (listener);
}

void SolvaranMixSession::removeListener (Listener* listener)
{
    const std::unique_lock<std::shared_mutex> lock (listenersLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void SolvaranMixSession::publishProjectState (bool overARestoreBeingRead)
{
    if (! keepsMixInHostProject())
        return;

    // An amendment (the page relinking moved tracks, dropping a group that went) is made to the
    // Mix the restore being read replaces: the restore keeps its place, and the amended Mix is not
    // what the project stores meanwhile.
    if (! overARestoreBeingRead)
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (deferredText.has_value())
            return;
    }

    // The serialising is done before the mutex is taken, so a thread asking for the published
    // state does not wait for it.
    cancelPendingUpdate();
    auto text = formatJsonLine (SolvaranMixDocument::toJson (undoHistory.currentDocument()));

    // An edit recorded while a host restore waits, or is still being read, wins over that restore.
    std::optional<PreparedRestore> dropped;
    // Declared after "dropped", the lock is released first, so the dropped document and history
    // are destroyed outside it.
    const std::lock_guard<std::mutex> lock (stateMutex);
    publishedState = std::move (text);
    dropped.swap (pendingRestore);
    // Outdates the reader's work: a text deferred as generation 5 finds 6 here after an edit, and
    // its result is discarded.
    ++restoreGeneration;
    deferredText.reset();
    supersededText.reset();
}

// While a text is being read, that text itself is returned, so a project saved in the meantime
// stores the Mix the host just handed over, not the one it replaces.
juce::String SolvaranMixSession::getPublishedState() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return deferredText.has_value() ? *deferredText : publishedState;
}

void SolvaranMixSession::writeProjectState (juce::ValueTree& state)
{
    const auto text = getPublishedState();
    auto old = state.getChildWithName (stateChildType);

    if (old.isValid())
        state.removeChild (old, nullptr);

    juce::ValueTree child (stateChildType);
    child.setProperty (stateDocumentProperty, text, nullptr);
    state.appendChild (child, nullptr);
}

// An empty result for a deferred text means only that it was queued; if it fails to load later,
// the error goes to the log. A text read here that fails leaves the current Mix unchanged.
juce::String SolvaranMixSession::restoreFromState (const juce::ValueTree& state)
{
    const auto child = state.getChildWithName (stateChildType);

    if (child.isValid() && child.hasProperty (stateDocumentProperty))
    {
        const auto text = child.getProperty (stateDocumentProperty).toString();

        // The reader's result reaches the Mix through the message loop; without one the text is
        // read here, as a small one is.
        if (text.getNumBytesAsUTF8() > largestMixReadAtOnce && juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && deferRestore (text))
            return {};

        auto loaded = SolvaranMixDocument::load (text, stateDescription);

        if (loaded.error.isNotEmpty())
            return loaded.error;

        restoreProjectState (std::move (loaded.document));
        return {};
    }

    // A project saved before the Mix travelled with it.
    restoreProjectState (SolvaranMixDocument());
    return {};
}

void SolvaranMixSession::logRestoreFailure (const juce::String& error)
{
    juce::Logger::writeToLog ("Solvaran DJ project Mix restore failed: " + error);
}

// The document is copied into the first revision before it is moved, so the live document and the
// new history's only filled revision start out equal.
SolvaranMixSession::PreparedRestore SolvaranMixSession::prepareRestore (SolvaranMixDocument restored)
{
    PreparedRestore prepared;
    SolvaranMixHistory::reset (prepared.history);
    prepared.history.revisions[0].document = restored;
    prepared.document = std::move (restored);
    return prepared;
}

void SolvaranMixSession::restoreProjectState (SolvaranMixDocument restored)
{
    // Formed before the document is moved away on the next line.
    auto text = formatJsonLine (SolvaranMixDocument::toJson (restored));
    auto prepared = prepareRestore (std::move (restored));
    std::optional<PreparedRestore> replaced;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        publishedState = std::move (text);
        replaced.swap (pendingRestore);
        pendingRestore = std::move (prepared);
        ++restoreGeneration;
        deferredText.reset();
        supersededText.reset();
    }

    // On another thread the restore stays pending until the asynchronous update, or an earlier
    // call on the message thread that flushes it.
    if (onMessageThreadOrWithoutOne())
    {
        cancelPendingUpdate();
        applyPendingRestore();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

bool SolvaranMixSession::deferRestore (const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        // Reported as taken although nothing is read, so the caller does not parse a large text
        // for a session that is ending.
        if (stopping)
            return true;

        // A system that cannot start the reader leaves the text to the caller, read at once.
        if (! restoreReader.joinable())
        {
            try
            {
                restoreReader = std::thread ([this] { readDeferredRestores(); });
            }
            catch (const std::system_error&)
            {
                return false;
            }
        }

        // An earlier restore still waiting for the message thread stays, and so does an earlier
        // text still being read: either is applied unless this one loads, as it would have been
        // had they come one after the other.
        if (deferredText.has_value())
            supersededText = std::move (deferredText);

        deferredText = text;
        // Both counters now agree; any later edit or restore raises restoreGeneration alone or
        // replaces both, which is how the reader notices that its text is outdated.
        deferredGeneration = ++restoreGeneration;
        deferredTaken = false;
    }

    deferredWake.notify_all();
    return true;
}

// Loop of the reader thread. Parsing, formatting and preparing run without the mutex; it is held
// only to take a text and to store a result.
void SolvaranMixSession::readDeferredRestores()
{
    for (;;)
    {
        juce::String text;
        std::uint64_t generation = 0;

        {
            std::unique_lock<std::mutex> lock (stateMutex);
            deferredWake.wait (lock, [this] { return stopping || (deferredText.has_value() && ! deferredTaken); });

            if (stopping)
                return;

            text = *deferredText;
            generation = deferredGeneration;
            deferredTaken = true;
        }

        // Checked between the steps, each a fraction of a second even for the largest Mix: a
        // newer restore, an edit or the session's end make the rest of the work pointless.
        const auto stillWanted = [this, generation]
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            return ! stopping && generation == restoreGeneration;
        };

        auto loaded = SolvaranMixDocument::load (text, stateDescription);
        text = {};

        if (loaded.error.isNotEmpty())
        {
            bool current = false;

            {
                const std::lock_guard<std::mutex> lock (stateMutex);
                current = ! stopping && generation == restoreGeneration;

                if (current)
                {
                    // The earlier text takes over under the same generation, so it still counts as
                    // current and the next pass reads it. With no earlier text, the published
                    // state is reported again.
                    deferredText = std::move (supersededText);
                    supersededText.reset();
                    deferredTaken = false;
                }
            }

            if (current)
                logRestoreFailure (loaded.error);

            continue;
        }

        if (! stillWanted())
            continue;

        auto published = formatJsonLine (SolvaranMixDocument::toJson (loaded.document));

        if (! stillWanted())
            continue;

        auto prepared = prepareRestore (std::move (loaded.document));
        std::optional<PreparedRestore> replaced;
        bool stored = false;

        {
            const std::lock_guard<std::mutex> lock (stateMutex);

            // Tested again under the lock that also stores the result, so no edit can slip in
            // between the test and the storing.
            if (! stopping && generation == restoreGeneration)
            {
                publishedState = std::move (published);
                replaced.swap (pendingRestore);
                pendingRestore = std::move (prepared);
                deferredText.reset();
                supersededText.reset();
                stored = true;
            }
        }

        // An edit may drop the stored restore before this update runs; applyPendingRestore then
        // finds nothing and returns.
        if (stored)
            triggerAsyncUpdate();
    }
}

void SolvaranMixSession::applyPendingRestore()
{
    std::optional<PreparedRestore> restored;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        // Taken out under the lock but applied after its release, so listeners can ask for the
        // published state without deadlock.
        restored.swap (pendingRestore);
    }

    if (! restored.has_value())
        return;

    liveDocument = std::move (restored->document);
    undoHistory = std::move (restored->history);

    // Held during the callbacks, so a listener must not add or remove listeners from within
    // mixSessionChanged.
    const std::shared_lock<std::shared_mutex> lock (listenersLock);

    for (auto* listener : listeners)
        listener->mixSessionChanged();
}

// Does nothing on other threads, and does not wait for a text the reader has not finished.
void SolvaranMixSession::flushPendingRestore()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    if (manager != nullptr && manager->isThisTheMessageThread())
    {
        cancelPendingUpdate();
        applyPendingRestore();
    }
}
