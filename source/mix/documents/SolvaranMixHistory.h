#pragma once

#include "model/mix/SolvaranMixDocument.h"

#include <optional>
#include <vector>

/**
    The undo history of one Mix: whole documents, one per revision, oldest first, and the index of
    the current one. After any operation below it holds 1 to maximumRevisions revisions and
    currentIndex lies inside the list; revisions after the current one are the redo tail.

    A revision id names one document for ever: every change of a revision's content gives it a new
    id, so a stored revision file never needs rewriting.

    Not locked: the current-Mix session uses it on the message thread, a repository on its worker.
*/
struct SolvaranMixHistory
{
    static constexpr int maximumRevisions = 100;

    struct Revision
    {
        juce::String id;                        // 32 lower-case hexadecimal digits
        juce::String action;                    // the undo label, e.g. "Rename Mix"; empty for a start
        juce::int64 timestampMilliseconds = 0;
        SolvaranMixDocument document;
    };

    std::vector<Revision> revisions;
    int currentIndex = -1;

    /** Drops every revision and leaves one current revision: a new id, no action label, the
        current time and a default document. */
    static void reset (SolvaranMixHistory& history);

    /** Inserts one default revision at the position (clamped to the ends); the caller fills it. */
    Revision& insertDefaultRevision (size_t position);

    /** Appends default revisions at the end; the caller fills them. */
    void appendDefaultRevisions (size_t count);

    /** The current revision's document; the default document for an empty history. */
    const SolvaranMixDocument& currentDocument() const;

    /** Records an edit: drops the redo tail, appends a revision (new id, trimmed label, now) and
        trims. False, with nothing changed, when the document equals the current one. */
    bool push (const juce::String& action, const SolvaranMixDocument& document);

    /** Replaces the current revision's content under a new id and time, keeping its label. False
        when the document equals the current one. */
    bool amendCurrent (const SolvaranMixDocument& document);

    /** Undo: moves to the previous revision, copies it into the live document and returns the
        label of the revision left; nothing at the first revision. */
    std::optional<juce::String> stepBack (SolvaranMixDocument& liveDocument);

    /** Redo: moves to the next revision, copies it into the live document and returns its label;
        nothing at the last revision. */
    std::optional<juce::String> stepForward (SolvaranMixDocument& liveDocument);

    /** Keeps at most maximumRevisions: drops the oldest first (never the current revision), then,
        for a redo tail longer than the limit, the newest. */
    void trim();

    /** Takes over a loaded list; an empty list becomes a reset history. The index is clamped. */
    void adopt (std::vector<Revision> loaded, int index);

    /** Writes the association into every revision that differs from it; each such revision gets a
        new id. True when any revision changed. */
    bool applyPublication (const SolvaranMixDocument::Publication& publication);

    /** A new revision id: a random UUID as 32 lower-case hexadecimal digits. */
    static juce::String newRevisionId();
};
