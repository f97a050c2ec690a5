#include "mix/documents/SolvaranMixHistory.h"

// Growing the vector moves the existing revisions (Revision's implicit move is noexcept), so their
// documents are never copied; a failed allocation leaves the history as it was.
static_assert (std::is_nothrow_move_constructible_v<SolvaranMixHistory::Revision>);

void SolvaranMixHistory::reset (SolvaranMixHistory& history)
{
    Revision revision;
    revision.id = juce::Uuid().toDashedString();
    revision.timestampMilliseconds = juce::Time::currentTimeMillis();

    std::vector<Revision> fresh;
    fresh.push_back (std::move (revision));
    history.revisions = std::move (fresh);
    history.currentIndex = 0;
}

SolvaranMixHistory::Revision& SolvaranMixHistory::insertDefaultRevision (size_t position)
{
    position = std::min (position, revisions.size());
    return *revisions.emplace (revisions.begin() + (std::ptrdiff_t) position);
}

void SolvaranMixHistory::appendDefaultRevisions (size_t count)
{
    revisions.resize (revisions.size() + count);
}

bool SolvaranMixHistory::applyPublication (SolvaranMixHistory& history, const SolvaranMixDocument::Publication& publication)
{
    auto changed = false;

    for (auto& revision : history.revisions)
    {
        if (revision.document.sharing.publication == publication)
            continue;

        revision.document.sharing.publication = publication;
        revision.id = juce::Uuid().toString().toLowerCase();
        changed = true;
    }

    return changed;
}
