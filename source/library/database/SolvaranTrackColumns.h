#pragma once

#include <zov_common/zov_common.h>

#include <stdexcept>

/**
    The column tables of the library's row shapes, from which every statement that names their
    columns is built and by which the row reader and the writers find a column: by its name, turned
    into a position at compile time (an unknown name does not compile).

    - `trackColumns`: the `tracks` table; the table statement, every insert, upsert and copy of a
      track row and the track part of the listing.
    - `keyProfileColumns`: the `track_key_profiles` table; its statement, insert and copy, and its
      key-result columns (from "key" on), which the listing and the side loads read.
    - The listing row: the track columns, the key-result columns of the listing's key profile, then
      `listingExtraColumns` (group id and name, rating, tempo correction).

    Texts are built per call; nothing is cached. Pure functions, any thread.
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

    /** The `track_key_profiles` columns in table order. */
    constexpr TrackColumn keyProfileColumns[] = {
        { "path", "text not null" },
        { "profile_id", "text not null" },
        { "contour_type", "integer not null" },
        { "reference_spl", "real not null" },
        { "key", "text" },
        { "keycode", "text" },
        { "key_root", "text" },
        { "key_mode", "text" },
        { "key_root_value", "integer" },
        { "key_accuracy_percent", "integer" },
        { "key_start", "text" },
        { "keycode_start", "text" },
        { "key_end", "text" },
        { "keycode_end", "text" },
    };

    struct ListingColumn
    {
        const char* expression;   // in the listing's statement
        const char* name;         // by which the reader finds it
    };

    /** The listing row's columns after the track and key-result columns. */
    constexpr ListingColumn listingExtraColumns[] = {
        { "m.group_id", "group_id" },
        { "g.name", "group_name" },
        { "r.rating", "rating" },
        { "b.bpm", "tempo_correction" },
    };

    template <typename Column, size_t count>
    constexpr int columnCount (const Column (&)[count]) { return (int) count; }

    constexpr int trackColumnCount = columnCount (trackColumns);
    constexpr int keyProfileTableColumnCount = columnCount (keyProfileColumns);

    namespace ColumnNames
    {
        constexpr bool same (const char* a, const char* b)
        {
            while (*a != 0 && *a == *b)
            {
                ++a;
                ++b;
            }

            return *a == *b;
        }

        template <typename Column, size_t count>
        constexpr int find (const Column (&columns)[count], const char* name)
        {
            for (size_t i = 0; i < count; ++i)
                if (same (columns[i].name, name))
                    return (int) i;

            return -1;
        }

        /** Used where a constant is required, an unknown name stops the build here. */
        constexpr int known (int position)
        {
            return position >= 0 ? position : throw std::logic_error ("unknown library column");
        }
    }

    /** Position of a column of the `tracks` table (0-based). */
    constexpr int trackColumn (const char* name) { return ColumnNames::known (ColumnNames::find (trackColumns, name)); }

    /** Position of a column of the `track_key_profiles` table (0-based). */
    constexpr int keyProfileColumn (const char* name) { return ColumnNames::known (ColumnNames::find (keyProfileColumns, name)); }

    /** The key-result columns: the key profile table's columns from "key" on. */
    constexpr int firstKeyResultColumn = keyProfileColumn ("key");
    constexpr int keyResultColumnCount = keyProfileTableColumnCount - firstKeyResultColumn;

    /** Position of a key-result column within a run of them (0 for "key"). */
    constexpr int keyResultColumn (const char* name) { return keyProfileColumn (name) - firstKeyResultColumn; }

    constexpr int listingColumnCount = trackColumnCount + keyResultColumnCount + columnCount (listingExtraColumns);

    /** Position of a column in the listing row, by its track, key-result or extra column name
        (a name the tracks table has is the track's). */
    constexpr int listingColumn (const char* name)
    {
        if (const auto track = ColumnNames::find (trackColumns, name); track >= 0)
            return track;

        if (const auto key = ColumnNames::find (keyProfileColumns, name); key >= firstKeyResultColumn)
            return trackColumnCount + key - firstKeyResultColumn;

        return trackColumnCount + keyResultColumnCount
             + ColumnNames::known (ColumnNames::find (listingExtraColumns, name));
    }

    static_assert (trackColumnCount == 20 && keyProfileTableColumnCount == 14 && keyResultColumnCount == 10
                       && listingColumnCount == 34,
                   "a column was added or removed: the row reader and the writers name every column");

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

    /** Inserts a track row; on a known path keeps path and portable id, keeps the stored content
        hash when the new one is NULL, and replaces every other column. */
    juce::String upsertTracksSql();

    /** Inserts a complete row for a new path; a known path changes only its status and error (and
        its content hash when a new one is given) and keeps its analysis. */
    juce::String upsertTrackStatus();

    /** A scan whose analysis failed: inserts a complete row for a new path; a known path changes
        its status, error and scan time, and, when the scan opened the file (a sample rate above
        0), its sample rate, channels, length and duration to those of what was read. It keeps its
        analysis and the content hash that analysis belongs to. */
    juce::String upsertFailedScan();

    /** Copies a row under a new path. Parameters: 1 new path, 2 new portable id, 3 old path. */
    juce::String copyTrackRow();

    //==============================================================================
    /** The statement that creates the key profile table. */
    juce::String keyProfileTableStatement();

    /** Inserts one key profile row; its parameters in table order. */
    juce::String keyProfileInsertSql();

    /** Copies every key profile row of a path under another. Parameters: 1 new path, 2 old path. */
    juce::String copyKeyProfileRows();

    /** Every key profile row as path, profile id and the key-result columns, by path and profile. */
    juce::String selectKeyProfileRows();

    //==============================================================================
    /** The listing row's select list (without "select"): the track columns, the key-result columns
        of the listing profile and the extra columns. Without the key evidence, its column is NULL. */
    juce::String listingColumnList (bool withKeyEvidence);

    /** " from tracks t" and the listing's joins: the key profile row of the profile bound as ?1,
        the group membership and group, the rating (by the path, which is a local track's path
        key on this system) and the tempo correction of the content. */
    juce::String listingJoins();
}
