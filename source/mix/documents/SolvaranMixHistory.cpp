/*
 * Edits a list of whole documents and the index of the current one. push and amendCurrent record
 * content, stepBack and stepForward only move the index and copy a document out, and trim restores
 * the size limit after push and adopt. Comparing documents decides whether an edit is recorded at
 * all.
 */
#include "mix/documents/SolvaranMixHistory.h"

#include "model/text/SolvaranJsonFiles.h"

// Growing the vector moves the existing revisions (Revision's implicit move is noexcept), so their
// documents are never copied; a failed allocation leaves the history as it was.
static_assert (std::is_nothrow_move_constructible_v<SolvaranMixHistory::Revision>);

juce::String SolvaranMixHistory::newRevisionId()
{
    return makeRandomIdentifier().toLowerCase();
}

void SolvaranMixHistory::reset (SolvaranMixHistory& history)
{
    Revision revision;
    revision.id = newRevisionId();
    revision.timestampMilliseconds = juce::Time::currentTimeMillis();

    // The new list is built apart and then moved in, so a failed allocation leaves the old history
    // whole.
    std::vector<Revision> fresh;
    fresh.push_back (std::move (revision));
    history.revisions = std::move (fresh);
    history.currentIndex = 0;
}

SolvaranMixHistory::Revision& SolvaranMixHistory::insertDefaultRevision (size_t position)
{
    // A position past the end appends. currentIndex is not shifted, so inserting at or before it
    // makes it name a different revision.
    position = std::min (position, revisions.size());
    return *revisions.emplace (revisions.begin() + (std::ptrdiff_t) position);
}

void SolvaranMixHistory::appendDefaultRevisions (size_t count)
{
    revisions.resize (revisions.size() + count);
}

const SolvaranMixDocument& SolvaranMixHistory::currentDocument() const
{
    // Static because the function returns a reference, which must outlive the call.
    static const SolvaranMixDocument defaultDocument;

    if (currentIndex < 0 || currentIndex >= (int) revisions.size())
        return defaultDocument;

    return revisions[(size_t) currentIndex].document;
}

bool SolvaranMixHistory::push (const juce::String& action, const SolvaranMixDocument& document)
{
    // An empty history reports the default document as current, so without the empty check a first
    // push of a default document would be dropped.
    if (! revisions.empty() && document == currentDocument())
        return false;

    Revision revision;
    revision.id = newRevisionId();
    revision.action = action.trim();
    revision.timestampMilliseconds = juce::Time::currentTimeMillis();
    // Copied before the list changes, so the caller may pass a document that lives in one of these
    // revisions.
    revision.document = document;

    // With 5 revisions and index 2, revisions 3 and 4 go and the new one lands at index 3.
    if (currentIndex >= 0 && currentIndex + 1 < (int) revisions.size())
        revisions.erase (revisions.begin() + currentIndex + 1, revisions.end());

    revisions.push_back (std::move (revision));
    currentIndex = (int) revisions.size() - 1;
    trim();
    return true;
}

bool SolvaranMixHistory::amendCurrent (const SolvaranMixDocument& document)
{
    if (currentIndex < 0 || currentIndex >= (int) revisions.size())
        return push ({}, document);

    auto& current = revisions[(size_t) currentIndex];

    if (current.document == document)
        return false;

    // The repository skips a revision file that already exists, so under the old id the changed
    // content would never reach the disk. The redo tail stays.
    current.id = newRevisionId();
    current.action = current.action.trim();
    current.timestampMilliseconds = juce::Time::currentTimeMillis();
    current.document = document;
    return true;
}

std::optional<juce::String> SolvaranMixHistory::stepBack (SolvaranMixDocument& liveDocument)
{
    if (currentIndex <= 0 || currentIndex >= (int) revisions.size())
        return std::nullopt;

    // Read before the index moves: the label belongs to the edit being undone, and stepForward
    // returns the same one when redoing it.
    const auto action = revisions[(size_t) currentIndex].action;
    --currentIndex;
    liveDocument = revisions[(size_t) currentIndex].document;
    return action;
}

std::optional<juce::String> SolvaranMixHistory::stepForward (SolvaranMixDocument& liveDocument)
{
    if (currentIndex < 0 || currentIndex + 1 >= (int) revisions.size())
        return std::nullopt;

    ++currentIndex;
    liveDocument = revisions[(size_t) currentIndex].document;
    return revisions[(size_t) currentIndex].action;
}

void SolvaranMixHistory::trim()
{
    const auto count = (int) revisions.size();

    if (count <= maximumRevisions)
        return;

    // With 103 revisions and index 102, the oldest 3 go and the index becomes 99. With index 1
    // only one can go from the front, the index becomes 0, and the newest 2 of the remaining 102
    // are cut below.
    const auto oldest = std::min (currentIndex, count - maximumRevisions);

    if (oldest > 0)
    {
        revisions.erase (revisions.begin(), revisions.begin() + oldest);
        currentIndex -= oldest;
    }

    if ((int) revisions.size() > maximumRevisions)
        revisions.erase (revisions.begin() + maximumRevisions, revisions.end());
}

void SolvaranMixHistory::adopt (std::vector<Revision> loaded, int index)
{
    if (loaded.empty())
    {
        reset (*this);
        return;
    }

    revisions = std::move (loaded);
    // Clamped before trim, which works from currentIndex; index 7 in a list of 3 becomes 2.
    currentIndex = juce::jlimit (0, (int) revisions.size() - 1, index);
    trim();
}

bool SolvaranMixHistory::applyPublication (const SolvaranMixDocument::Publication& publication)
{
    bool changed = false;

    for (auto& revision : revisions)
    {
        // Matching revisions keep their id, so their stored files stay in use. Covering the whole
        // list means that undo or redo cannot bring back an older association.
        if (revision.document.sharing.publication == publication)
            continue;

        revision.document.sharing.publication = publication;
        revision.id = newRevisionId();
        changed = true;
    }

    return changed;
}
