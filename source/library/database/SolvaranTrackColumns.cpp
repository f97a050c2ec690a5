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
                    if (name == "path" || name == "portable_id")
                        break;

                    items.add (name == "content_hash" ? name + "=coalesce(excluded." + name + "," + name + ")"
                                                      : name + "=excluded." + name);
                    break;
            }
        }

        return items.joinIntoString (",");
    }

    juce::String trackColumnList()        { return trackColumnClause (TrackColumnClause::names); }
    juce::String trackPlaceholderList()   { return trackColumnClause (TrackColumnClause::placeholders); }

    juce::String qualifiedTrackColumnList()
    {
        juce::StringArray items;

        for (const auto& column : trackColumns)
            items.add ("t." + juce::String (column.name));

        return items.joinIntoString (",");
    }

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

    juce::String copyTrackRow()
    {
        juce::String sql = "insert into tracks (" + trackColumnList() + ") select ?,?";

        for (int i = 2; i < trackColumnCount; ++i)
            sql << "," << trackColumns[i].name;

        return sql + " from tracks where path=?";
    }
}
