#include "library/database/SolvaranStoredTextRepair.h"

#include "library/database/SolvaranLibraryFileCheck.h"

#include <zov_common/utilities/PluginJsonText.h>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace SolvaranLibrary
{
    namespace
    {
        const juce::String keyRowsTable ("track_key_profiles");

        /** A table and the columns it declares as text, with the positions of the ones the merges
            look at (-1 when the table has none of that name). */
        struct TextTable
        {
            juce::String name;
            juce::StringArray columns;

            int position (const char* column) const { return columns.indexOf (column); }
        };

        /** One row holding an encoded half: its stored texts (no value for NULL) and, for each
            text that changes, its repaired form. */
        struct DamagedRow
        {
            juce::int64 rowId = 0;
            std::vector<std::optional<std::string>> stored;
            std::vector<std::optional<std::string>> repaired;

            /** The text the column holds after the repair. */
            const std::optional<std::string>& after (int column) const
            {
                return repaired[(size_t) column].has_value() ? repaired[(size_t) column] : stored[(size_t) column];
            }
        };

        juce::String quoted (const juce::String& name)
        {
            return "\"" + name.replace ("\"", "\"\"") + "\"";
        }

        /** Binds the bytes as they are: a stored text may not be UTF-8, and must match itself. */
        bool bindBytes (PluginSQLiteStatement& statement, int index, const std::optional<std::string>& bytes, juce::String& error)
        {
            const auto rc = bytes.has_value() ? sqlite3_bind_text (statement.statement, index, bytes->data(), (int) bytes->size(), SQLITE_TRANSIENT)
                                              : sqlite3_bind_null (statement.statement, index);

            if (rc == SQLITE_OK)
                return true;

            error = statement.lastError();
            return false;
        }

        std::optional<std::string> columnBytes (const PluginSQLiteStatement& statement, int column)
        {
            if (sqlite3_column_type (statement.statement, column) == SQLITE_NULL)
                return std::nullopt;

            const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement.statement, column));
            return std::string (text != nullptr ? text : "", (size_t) sqlite3_column_bytes (statement.statement, column));
        }

        /** The tracks' key and level analyses: JSON of numbers and this program's own ids, never
            compared by a statement, and most of the library's bytes. Leaving them out keeps the
            check an intact library pays at every start to the texts a statement can compare. */
        bool isAnalysisRecord (const juce::String& table, const juce::String& column)
        {
            return table == "tracks" && (column == "key_analysis" || column == "level_analysis");
        }

        /** Every table of the file with its text columns (but the analysis records), the tracks last: the rows that refer to a
            track by its path are repaired (or merged) first, while the track row keeps its old
            spelling; foreign keys are checked at the commit, when both agree again. */
        bool listTextTables (PluginSQLiteDatabase& db, std::vector<TextTable>& tables, juce::String& error)
        {
            PluginSQLiteStatement names (db, "select name from sqlite_master where type='table' and name not like 'sqlite%' "
                                             "order by name='tracks',name", error);
            PluginSQLiteStatement columns (db, "select name,type from pragma_table_info(?)", error);

            if (names.statement == nullptr || columns.statement == nullptr)
                return false;

            for (int rc; (rc = names.step()) != SQLITE_DONE;)
            {
                if (rc != SQLITE_ROW)
                {
                    error = db.lastError();
                    return false;
                }

                TextTable table { names.columnText (0), {} };

                if (! columns.bindText (1, table.name, error))
                    return false;

                for (int step; (step = columns.step()) != SQLITE_DONE;)
                {
                    if (step != SQLITE_ROW)
                    {
                        error = db.lastError();
                        return false;
                    }

                    if (columns.columnText (1).containsIgnoreCase ("text")
                        && ! isAnalysisRecord (table.name, columns.columnText (0)))
                        table.columns.add (columns.columnText (0));
                }

                columns.reset();

                if (! table.columns.isEmpty())
                    tables.push_back (std::move (table));
            }

            return true;
        }

        /** Reads the row into `row`; false when it holds no encoded half. */
        bool readDamagedRow (const PluginSQLiteStatement& select, const TextTable& table, DamagedRow& row)
        {
            row = DamagedRow();
            row.rowId = select.columnInt64 (0);
            bool damaged = false;

            for (int i = 0; i < table.columns.size(); ++i)
            {
                auto bytes = columnBytes (select, i + 1);
                std::optional<std::string> repaired;

                if (bytes.has_value() && holdsEncodedSurrogates (bytes->data(), bytes->size()))
                {
                    const auto text = repairedUtf8Text (bytes->data(), bytes->size());
                    repaired = std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
                    damaged = true;
                }

                row.stored.push_back (std::move (bytes));
                row.repaired.push_back (std::move (repaired));
            }

            return damaged;
        }

        /** "select rowid,<text columns> from <table>", then the given clause. */
        juce::String selectTexts (const TextTable& table, const juce::String& clause)
        {
            juce::StringArray list;

            for (const auto& column : table.columns)
                list.add (quoted (column));

            return "select rowid," + list.joinIntoString (",") + " from " + quoted (table.name) + " " + clause;
        }

        /** The ids of the rows whose texts hold an encoded half. SQLite finds the candidates by
            their lead byte; which of them really hold a half is decided here. Only the ids are
            kept: a library stored under a folder named with an emoji has every row damaged. */
        bool findDamagedRows (PluginSQLiteDatabase& db, const TextTable& table, std::vector<juce::int64>& rowIds, juce::String& error)
        {
            juce::StringArray candidates;

            for (const auto& column : table.columns)
                candidates.add ("instr(cast(" + quoted (column) + " as blob),x'ed')>0");

            PluginSQLiteStatement select (db, selectTexts (table, "where " + candidates.joinIntoString (" or ")), error);

            if (select.statement == nullptr)
                return false;

            DamagedRow row;

            for (int rc; (rc = select.step()) != SQLITE_DONE;)
            {
                if (rc != SQLITE_ROW)
                {
                    error = db.lastError();
                    return false;
                }

                if (readDamagedRow (select, table, row))
                    rowIds.push_back (row.rowId);
            }

            return true;
        }

        /** The first column of the first row the statement gives for the text, if any. */
        bool lookUp (PluginSQLiteDatabase& db, const juce::String& sql, const std::optional<std::string>& text,
                     std::optional<juce::int64> otherThan, std::optional<std::string>& found, juce::String& error)
        {
            PluginSQLiteStatement statement (db, sql, error);

            if (statement.statement == nullptr || ! bindBytes (statement, 1, text, error)
                || (otherThan.has_value() && ! statement.bindInt64 (2, *otherThan, error)))
                return false;

            const auto rc = statement.step();

            if (rc == SQLITE_ROW)
                found = columnBytes (statement, 0);
            else if (rc != SQLITE_DONE)
            {
                error = db.lastError();
                return false;
            }

            return true;
        }

        bool run (PluginSQLiteDatabase& db, const juce::String& sql, std::initializer_list<std::optional<std::string>> texts,
                  juce::String& error)
        {
            PluginSQLiteStatement statement (db, sql, error);

            if (statement.statement == nullptr)
                return false;

            int index = 0;

            for (const auto& text : texts)
                if (! bindBytes (statement, ++index, text, error))
                    return false;

            return statement.execute (error);
        }

        /** How a row merged into its properly spelled twin hands over what refers to it. */
        struct MergeRule
        {
            const char* table;
            const char* keyColumn;        // the text the two rows share once repaired
            const char* findKept;         // ?1 the repaired key, ?2 the merged row's rowid: the kept row's identity
            const char* identityColumn;   // what the dependents refer to
            const char* moveDependents;   // ?1 the kept identity, ?2 the merged row's
        };

        constexpr MergeRule mergeRules[] = {
            // The earlier paths of the repaired track follow the kept one.
            { "tracks", "path", "select portable_id from tracks where path=?1 and rowid<>?2", "portable_id",
              "update track_path_aliases set portable_id=?1 where portable_id=?2" },
            // The tracks of the repaired group join the group of the same name.
            { "library_groups", "name", "select id from library_groups where name=?1 and rowid<>?2", "id",
              "update track_group_membership set group_id=?1 where group_id=?2" },
        };

        /** Before a row is merged away: hands its dependents over to the row it is merged into.
            `merged` is false when the table's rule finds no such row. Tables without a rule have
            nothing that refers to their rows: the row is merged as it is. */
        bool mergeDependents (PluginSQLiteDatabase& db, const TextTable& table, const DamagedRow& row, bool& merged,
                              juce::String& error)
        {
            merged = true;

            for (const auto& rule : mergeRules)
            {
                if (table.name != rule.table)
                    continue;

                const auto key = table.position (rule.keyColumn), identity = table.position (rule.identityColumn);
                std::optional<std::string> kept;

                if (key < 0 || identity < 0 || ! lookUp (db, rule.findKept, row.after (key), row.rowId, kept, error))
                {
                    merged = false;
                    return error.isEmpty();
                }

                merged = kept.has_value();
                return ! merged || run (db, rule.moveDependents, { kept, row.stored[(size_t) identity] }, error);
            }

            return true;
        }

        /**
            Repairs the rows of one table. A row whose repaired form collides with a row already
            spelled that way is merged into it (see the header); `changed` counts the rows
            rewritten or merged away. A collision that is not two spellings of one thing (which
            only a damaged file could hold) leaves the row as it was.
        */
        bool repairTable (PluginSQLiteDatabase& db, const TextTable& table, int& changed, juce::String& error)
        {
            std::vector<juce::int64> rowIds;

            if (! findDamagedRows (db, table, rowIds, error) || rowIds.empty())
                return error.isEmpty();

            PluginSQLiteStatement select (db, selectTexts (table, "where rowid=?"), error);

            juce::StringArray assignments;

            for (const auto& column : table.columns)
                assignments.add (quoted (column) + "=?");

            const auto where = " where rowid=?" + juce::String (table.columns.size() + 1);
            PluginSQLiteStatement update (db, "update " + quoted (table.name) + " set " + assignments.joinIntoString (",") + where, error);
            PluginSQLiteStatement remove (db, "delete from " + quoted (table.name) + " where rowid=?", error);

            if (select.statement == nullptr || update.statement == nullptr || remove.statement == nullptr)
                return false;

            const auto path = table.position ("path");

            const auto removeRow = [&] (const DamagedRow& row)
            {
                const auto done = remove.bindInt64 (1, row.rowId, error) && remove.execute (error);
                remove.reset();
                changed += done ? 1 : 0;
                return done;
            };

            DamagedRow row;

            for (const auto rowId : rowIds)
            {
                // Read again: a merge of an earlier row may have changed or removed this one.
                if (! select.bindInt64 (1, rowId, error))
                    return false;

                const auto rc = select.step();
                const auto damaged = rc == SQLITE_ROW && readDamagedRow (select, table, row);
                select.reset();

                if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                {
                    error = db.lastError();
                    return false;
                }

                if (! damaged)
                    continue;

                // The key rows of a track whose proper spelling has a row of its own go with the
                // repaired track: that row keeps the key results of its own analysis.
                if (table.name == keyRowsTable && path >= 0 && row.repaired[(size_t) path].has_value())
                {
                    std::optional<std::string> track;

                    if (! lookUp (db, "select 1 from tracks where path=?1", row.after (path), {}, track, error))
                        return false;

                    if (track.has_value())
                    {
                        if (! removeRow (row))
                            return false;

                        continue;
                    }
                }

                for (int i = 0; i < table.columns.size(); ++i)
                    if (! bindBytes (update, i + 1, row.after (i), error))
                        return false;

                if (! update.bindInt64 (table.columns.size() + 1, row.rowId, error))
                    return false;

                juce::String updateError;
                const auto updated = update.execute (updateError);
                const auto code = sqlite3_errcode (db.handle) & 0xff;
                update.reset();

                if (updated)
                {
                    ++changed;
                    continue;
                }

                if (code != SQLITE_CONSTRAINT)
                {
                    error = updateError;
                    return false;
                }

                // Merged into the row spelled properly; without one, the collision is of two
                // different things (a damaged file) and the row stays as it was.
                bool merged = true;

                if (! mergeDependents (db, table, row, merged, error))
                    return false;

                if (! merged)
                    continue;

                if (! removeRow (row))
                    return false;
            }

            return true;
        }
    }

    MutationResult repairSplitSurrogateTexts (const WriteTarget& target)
    {
        MutationResult result;
        result.databaseFile = target.databaseFile;

        // Only a library that exists: a missing or empty file holds no text, and is not made here.
        if (target.joined == nullptr)
        {
            const auto facts = inspectLibraryFile (target.databaseFile);

            if (facts.kind != LibraryFileFacts::Kind::database || facts.schemaVersion == 0)
                return result;
        }

        WriteBatch batch (target, result.error);

        if (! batch.isActive())
            return result;

        auto& db = batch.database();
        std::vector<TextTable> tables;

        // Checked at the commit: a track and the rows naming it are repaired one after the other.
        if (! db.exec ("pragma defer_foreign_keys = on", result.error) || ! listTextTables (db, tables, result.error))
            return result;

        int changed = 0;

        for (const auto& table : tables)
            if (! repairTable (db, table, changed, result.error))
                return result;

        if (! db.exec ("pragma defer_foreign_keys = off", result.error))
            return result;

        batch.commit (result, changed);
        return result;
    }
}
