#pragma once

#include <zov_common/zov_common.h>

/**
    The one list of the `tracks` table's columns, from which the table statement, every insert,
    upsert and copy of a track row and the listing's select list are built, so that a column added
    later is written and read everywhere at once. Texts are built per call; nothing is cached.
    Pure functions, any thread.
*/
namespace SolvaranLibrary
{
    struct TrackColumn
    {
        const char* name;
        const char* type;
    };

    /** The twenty columns in table order; the order is also the parameter order of inserts and the
        column order of listing rows. */
    constexpr TrackColumn trackColumns[] = {
        { "path", "text primary key not null" },
        { "portable_id", "text not null unique" },
        { "file_name", "text not null" },
        { "parent_path", "text not null" },
        { "extension", "text not null" },
        { "file_size", "integer not null" },
        { "modified_time_ms", "integer not null" },
        { "content_hash", "text" },
        { "scanned_time_ms", "integer not null" },
        { "status", "text not null" },
        { "error", "text" },
        { "sample_rate", "real" },
        { "num_channels", "integer" },
        { "length_in_samples", "integer" },
        { "duration_seconds", "real" },
        { "identity_json", "text not null" },
        { "key_analysis", "text" },
        { "level_analysis", "text" },
        { "bpm", "real" },
        { "bpm_accuracy_percent", "integer" },
    };

    constexpr int trackColumnCount = (int) (sizeof (trackColumns) / sizeof (trackColumns[0]));

    /** The forms of trackColumnClause, items joined by "," without blanks. */
    enum class TrackColumnClause
    {
        definitions = 0,   // name, one blank, type text
        names = 1,
        placeholders = 2,  // "?" per column
        upsertAssignments = 3 // every column but path and portable_id as name=excluded.name;
                              // content_hash keeps the stored hash when the new one is NULL
    };

    juce::String trackColumnClause (TrackColumnClause mode);

    /** The twenty names joined by ",". */
    juce::String trackColumnList();

    /** Twenty "?" joined by ",". */
    juce::String trackPlaceholderList();

    /** Each name prefixed with "t.", joined by ",". */
    juce::String qualifiedTrackColumnList();

    /** Inserts a track row; on a known path keeps path and portable id, keeps the stored content
        hash when the new one is NULL, and replaces every other column. */
    juce::String upsertTracksSql();

    /** Inserts a complete row for a new path; a known path changes only its status and error (and
        its content hash when a new one is given) and keeps its analysis. */
    juce::String upsertTrackStatus();

    /** Copies a row under a new path. Parameters: 1 new path, 2 new portable id, 3 old path. */
    juce::String copyTrackRow();
}
