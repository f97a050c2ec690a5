#include "mix/documents/SolvaranMixSession.h"

#include "model/text/SolvaranJsonFiles.h"

namespace
{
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

SolvaranMixSession::~SolvaranMixSession()
{
    cancelPendingUpdate();
}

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

bool SolvaranMixSession::amendCurrentRevision (const SolvaranMixDocument& edited)
{
    flushPendingRestore();

    if (! undoHistory.amendCurrent (edited))
        return false;

    publishProjectState();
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

void SolvaranMixSession::publishProjectState()
{
    if (! keepsMixInHostProject())
        return;

    cancelPendingUpdate();
    auto text = formatJsonLine (SolvaranMixDocument::toJson (undoHistory.currentDocument()));

    // An edit recorded while a host restore waits wins over that restore.
    const std::lock_guard<std::mutex> lock (stateMutex);
    publishedState = std::move (text);
    pendingRestore.reset();
}

juce::String SolvaranMixSession::getPublishedState() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return publishedState;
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

juce::String SolvaranMixSession::restoreFromState (const juce::ValueTree& state)
{
    const auto child = state.getChildWithName (stateChildType);

    if (child.isValid() && child.hasProperty (stateDocumentProperty))
    {
        auto loaded = SolvaranMixDocument::load (child.getProperty (stateDocumentProperty).toString(), stateDescription);

        if (loaded.error.isNotEmpty())
            return loaded.error;

        restoreProjectState (loaded.document);
        return {};
    }

    // A project saved before the Mix travelled with it.
    restoreProjectState (SolvaranMixDocument());
    return {};
}

void SolvaranMixSession::restoreProjectState (const SolvaranMixDocument& restored)
{
    auto text = formatJsonLine (SolvaranMixDocument::toJson (restored));

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        publishedState = std::move (text);
        pendingRestore = restored;
    }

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

void SolvaranMixSession::applyPendingRestore()
{
    std::optional<SolvaranMixDocument> restored;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        restored.swap (pendingRestore);
    }

    if (! restored.has_value())
        return;

    SolvaranMixHistory fresh;
    SolvaranMixHistory::reset (fresh);
    fresh.revisions[0].document = *restored;
    liveDocument = std::move (*restored);
    undoHistory = std::move (fresh);

    const std::shared_lock<std::shared_mutex> lock (listenersLock);

    for (auto* listener : listeners)
        listener->mixSessionChanged();
}

void SolvaranMixSession::flushPendingRestore()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    if (manager != nullptr && manager->isThisTheMessageThread())
    {
        cancelPendingUpdate();
        applyPendingRestore();
    }
}
