/*
 * Builds the SQL text for the track, key profile and listing statements by walking the shared
 * column tables, so names, order and placeholder counts agree. Each function only returns text;
 * the caller prepares it and must bind values in the order the text holds them. The listing's
 * select list and its joins are two parts of one statement and depend on the same table aliases:
 * t, k, m, g, r and b.
 */
#include "library/database/SolvaranTrackColumns.h"

namespace SolvaranLibrary
{
    juce::String trackColumnClause (TrackColumnClause mode)
    {
        juce::StringArray items;

        for (const auto& column : trackColumns)
        {
            const juce::String name (column.name);

            switch (mode)
            {
                case TrackColumnClause::definitions:   items.add (name + " " + column.type); break;
                case TrackColumnClause::names:         items.add (name); break;
                case TrackColumnClause::placeholders:  items.add ("?"); break;
                case TrackColumnClause::upsertAssignments:
                    // The path is the conflict key and already equal. The portable id is what
                    // track_path_aliases rows refer to, so an id freshly made for the incoming row
                    // must not replace it.
                    if (name == "path" || name == "portable_id")
                        break;

                    // A bare name on the right is the stored value, excluded.name the incoming
                    // one: a stored hash 'ab' and an incoming NULL give coalesce(NULL,'ab'), which
                    // stays 'ab'.
                    items.add (name == "content_hash" ? name + "=coalesce(excluded." + name + "," + name + ")"
                                                      : name + "=excluded." + name);
                    break;
            }
        }

        return items.joinIntoString (",");
    }

    juce::String trackColumnList()        { return trackColumnClause (TrackColumnClause::names); }
    juce::String trackPlaceholderList()   { return trackColumnClause (TrackColumnClause::placeholders); }

    juce::String upsertTracksSql()
    {
        return "insert into tracks (" + trackColumnList() + ") values (" + trackPlaceholderList()
             + ") on conflict(path) do update set " + trackColumnClause (TrackColumnClause::upsertAssignments);
    }

    juce::String upsertTrackStatus()
    {
        return "insert into tracks (" + trackColumnList() + ") values (" + trackPlaceholderList()
             + ") on conflict(path) do update set status=excluded.status,error=excluded.error,"
               "content_hash=coalesce(excluded.content_hash,tracks.content_hash)";
    }

    juce::String upsertFailedScan()
    {
        // A failure after the file was opened (the sample rate is known) brings the facts of what
        // was read; they replace the stored ones, which may be a length an older build took from a
        // damaged header. A file that could not be found or opened brings none and keeps them.
        juce::String sql = "insert into tracks (" + trackColumnList() + ") values (" + trackPlaceholderList()
                         + ") on conflict(path) do update set status=excluded.status,error=excluded.error,"
                           "scanned_time_ms=excluded.scanned_time_ms";

        // A NULL sample rate makes the comparison NULL and takes the else branch, just as 0 does,
        // so the four facts change together or stay together. With 44100 incoming, even a NULL
        // duration replaces the stored one.
        for (const auto* fact : { "sample_rate", "num_channels", "length_in_samples", "duration_seconds" })
            sql << "," << fact << "=case when excluded.sample_rate>0 then excluded." << fact << " else tracks." << fact << " end";

        return sql;
    }

    juce::String copyTrackRow()
    {
        // The two parameters stand in for columns 0 and 1, path and portable_id, which is why the
        // loop starts at 2 and those two must stay first in trackColumns.
        juce::String sql = "insert into tracks (" + trackColumnList() + ") select ?,?";

        for (int i = 2; i < trackColumnCount; ++i)
            sql << "," << trackColumns[i].name;

        return sql + " from tracks where path=?";
    }
}

namespace SolvaranLibrary
{
    namespace
    {
        /** The names of columns [first, end) of a table, each after `prefix`, joined by ",". */
        template <typename Column, size_t count>
        juce::String nameList (const Column (&columns)[count], int first = 0, const char* prefix = "")
        {
            juce::StringArray names;

            for (size_t i = (size_t) first; i < count; ++i)
                names.add (prefix + juce::String (columns[i].name));

            return names.joinIntoString (",");
        }
    }

    juce::String keyProfileTableStatement()
    {
        juce::StringArray definitions;

        for (const auto& column : keyProfileColumns)
            definitions.add (juce::String (column.name) + " " + column.type);

        return "create table if not exists track_key_profiles (" + definitions.joinIntoString (",")
             + ",primary key(path,profile_id),foreign key(path) references tracks(path) on delete cascade)";
    }

    juce::String keyProfileInsertSql()
    {
        return "insert into track_key_profiles (" + nameList (keyProfileColumns) + ") values (?"
             + juce::String::repeatedString (",?", keyProfileTableColumnCount - 1) + ")";
    }

    juce::String copyKeyProfileRows()
    {
        static_assert (keyProfileColumn ("path") == 0, "the copy replaces the first column");

        // Starting at 1 leaves out path. The profile_id is copied unchanged, so a profile already
        // stored under the new path would break the primary key.
        return "insert into track_key_profiles (" + nameList (keyProfileColumns) + ") select ?,"
             + nameList (keyProfileColumns, 1) + " from track_key_profiles where path=?";
    }

    juce::String selectKeyProfileRows()
    {
        // Leaves out contour_type and reference_spl, so a key result sits at 2 plus its
        // keyResultColumn: key at 2, key_root at 4.
        return "select path,profile_id," + nameList (keyProfileColumns, firstKeyResultColumn)
             + " from track_key_profiles order by path,profile_id";
    }

    juce::String listingColumnList (bool withKeyEvidence)
    {
        juce::StringArray items;

        // The literal null holds the place of key_analysis, so the positions after it stay as
        // listingColumn computes them: key at 20, group_id at 30.
        for (const auto& column : trackColumns)
            items.add (! withKeyEvidence && juce::String (column.name) == "key_analysis" ? juce::String ("null")
                                                                                          : "t." + juce::String (column.name));

        items.add (nameList (keyProfileColumns, firstKeyResultColumn, "k."));

        for (const auto& column : listingExtraColumns)
            items.add (column.expression);

        return items.joinIntoString (",");
    }

    juce::String listingJoins()
    {
        // The profile test belongs to the join condition: in a where clause it would drop tracks
        // that have no row for that profile, which are now listed with NULL key results. A NULL
        // content_hash equals nothing, so such a track gets no tempo correction.
        return " from tracks t"
               " left join track_key_profiles k on k.path=t.path and k.profile_id=?1"
               " left join track_group_membership m on m.path=t.path"
               " left join library_groups g on g.id=m.group_id"
               " left join track_ratings r on r.reference_key=t.path"
               " left join track_bpm_overrides b on b.content_hash=t.content_hash";
    }
}
