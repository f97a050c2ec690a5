#pragma once

#include "model/mix/SolvaranMixDocument.h"

#include <vector>

/**
    The undo history of one Mix: whole documents, one per revision, and the index of the current one.
    Not locked: the current-Mix holder uses it on the message thread, a repository on its worker.
*/
struct SolvaranMixHistory
{
    struct Revision
    {
        juce::String id;                        // dashed UUID text once assigned
        juce::String action;                    // e.g. "Rename Mix"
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

    /** Gives every revision whose publication details differ (any text or the pending flag) the
        given details and a new revision id (32 lower-case hexadecimal digits); action and time stay.
        Returns whether any revision changed. */
    static bool applyPublication (SolvaranMixHistory& history, const SolvaranMixDocument::Publication& publication);
};
