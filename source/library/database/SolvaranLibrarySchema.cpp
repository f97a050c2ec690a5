#include "library/database/SolvaranLibrarySchema.h"

#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranLibraryChangeWatch.h"
#include "library/database/SolvaranLibraryFileCheck.h"
#include "library/database/SolvaranTrackColumns.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <sqlite3.h>
#include <unistd.h>

namespace
{
    const char* const incompleteSchemaMessage =
        "The Solvaran DJ library database is incomplete or incompatible; restore a Library Metadata backup "
        "or delete the existing Solvaran DJ database and analyze the library again.";

    // A file without a library version that already holds tables belongs to another program (or is
    // one whose tables we would have to guess at); adding ours would change somebody else's data.
    using SolvaranLibrary::foreignDatabaseMessage;

    const char* const verificationProbe =
        "select t.portable_id,t.identity_json,t.content_hash,e.id,r.rating,a.path_key,b.bpm from tracks t "
        "left join local_collection_exports e on 0 left join track_ratings r on 0 "
        "left join track_path_aliases a on 0 left join track_bpm_overrides b on 0 limit 0";

    // Table statements after `tracks` and `track_key_profiles`, whose statements are built from
    // their column tables.
    const char* const otherTableStatements[] = {
        "create table if not exists track_ratings (reference_key text primary key not null,reference text not null,rating integer not null,updated_time_ms integer not null,check(rating>=1 and rating<=5))",
        "create table if not exists track_bpm_overrides (content_hash text primary key not null,bpm real not null,updated_time_ms integer not null,check(length(content_hash)=64),check(bpm>=40 and bpm<=300))",
        "create table if not exists local_collection_exports (id text primary key not null,name_key text not null unique,name text not null,created_time_ms integer not null)",
        "create table if not exists library_groups (id text primary key not null,name text not null collate nocase unique,sort_order integer not null)",
        "create table if not exists track_group_membership (path text primary key not null,group_id text not null,foreign key(path) references tracks(path) on delete cascade,foreign key(group_id) references library_groups(id) on delete cascade)",
        "create table if not exists scan_requests (id integer primary key autoincrement,group_id text,created_time_ms integer not null)",
        "create table if not exists scan_request_paths (request_id integer not null,path_order integer not null,path text not null,primary key(request_id,path_order),foreign key(request_id) references scan_requests(id) on delete cascade)",
        "create table if not exists scan_request_files (request_id integer not null,path_key text not null,primary key(request_id,path_key),foreign key(request_id) references scan_requests(id) on delete cascade)",
        "create table if not exists scan_jobs (id integer primary key autoincrement,path_key text not null unique,path text not null unique,group_id text,state text not null,had_track integer not null,prior_status text,prior_error text,created_time_ms integer not null,foreign key(path) references tracks(path) on delete cascade)",
        "create table if not exists gem_transitions (source_path_key text not null,destination_path_key text not null,source_path text not null,destination_path text not null,source_file_name text not null,destination_file_name text not null,rank integer,created_time_ms integer not null,updated_time_ms integer not null,key_profile_id text,transition_summary text,context_json text,primary key(source_path_key,destination_path_key),check(source_path_key<>destination_path_key),check(rank is null or (rank>=1 and rank<=5)))",
        "create table if not exists remote_collections (id text primary key not null,name text not null,format_version integer not null,exported_time_ms integer not null,imported_time_ms integer not null)",
        "create table if not exists remote_collection_groups (collection_id text not null,group_id text not null,name text not null collate nocase,sort_order integer not null,track_count integer not null,primary key(collection_id,group_id),unique(collection_id,name),foreign key(collection_id) references remote_collections(id) on delete cascade)",
        "create table if not exists remote_collection_tracks (collection_id text not null,track_id text not null,track_order integer not null,metadata_json text not null,primary key(collection_id,track_id),unique(collection_id,track_order),foreign key(collection_id) references remote_collections(id) on delete cascade)",
        "create table if not exists track_path_aliases (path_key text primary key not null,path text not null,portable_id text not null,created_time_ms integer not null,foreign key(portable_id) references tracks(portable_id) on delete cascade on update cascade)",
    };

    const char* const indexStatements[] = {
        "create index if not exists track_key_profiles_keycode_index on track_key_profiles (profile_id,keycode)",
        "create index if not exists tracks_bpm_index on tracks (bpm)",
        "create index if not exists tracks_content_hash_index on tracks (content_hash)",
        "create index if not exists track_path_aliases_portable_id_index on track_path_aliases (portable_id,path_key)",
        "create index if not exists track_ratings_rating_index on track_ratings (rating,reference_key)",
        "create index if not exists library_groups_sort_index on library_groups (sort_order,name collate nocase)",
        "create index if not exists track_bpm_overrides_bpm_index on track_bpm_overrides (bpm,content_hash)",
        "create index if not exists track_group_membership_group_index on track_group_membership (group_id,path)",
        "create index if not exists scan_requests_created_index on scan_requests (created_time_ms,id)",
        "create index if not exists scan_jobs_state_index on scan_jobs (state,id)",
        "create index if not exists gem_transitions_source_index on gem_transitions (source_file_name collate nocase,source_path_key)",
        "create index if not exists remote_collections_name_index on remote_collections (name collate nocase,id)",
        "create index if not exists local_collection_exports_name_index on local_collection_exports (name collate nocase,id)",
        "create index if not exists remote_collection_groups_order_index on remote_collection_groups (collection_id,sort_order,name collate nocase)",
        "create index if not exists remote_collection_tracks_order_index on remote_collection_tracks (collection_id,track_order)",
    };

    // Positions in the lists above of the table and index a version-1 file lacks.
    constexpr int bpmOverrideTableIndex = 1;
    constexpr int bpmOverrideIndexIndex = 6;

    juce::String tracksTableStatement()
    {
        return "create table if not exists tracks ("
             + SolvaranLibrary::trackColumnClause (SolvaranLibrary::TrackColumnClause::definitions) + ")";
    }

    juce::String setVersionStatement()
    {
        return "pragma user_version = " + juce::String (SolvaranLibrary::schemaVersion);
    }

    void rollbackQuietly (PluginSQLiteDatabase& db)
    {
        juce::String ignored;
        db.exec ("rollback", ignored);
    }

    /** The version and the number of schema objects, read in one statement so that both come from
        the same committed state. False with the error filled when the file cannot be read. */
    bool readVersionAndObjectCount (PluginSQLiteDatabase& db, int& version, int& objects, juce::String& error)
    {
        PluginSQLiteStatement statement (db, "select (select user_version from pragma_user_version),"
                                             "(select count(*) from sqlite_master)", error);

        if (statement.statement == nullptr)
            return false;

        if (statement.step() != SQLITE_ROW)
        {
            error = db.lastError();
            return false;
        }

        version = statement.columnInt (0);
        objects = statement.columnInt (1);
        return true;
    }

    /** Switching the journal mode needs the file to itself, and SQLite answers a busy file at
        once here instead of calling the busy handler (two connections creating a new library
        at the same moment meet this). Retries for as long as the busy timeout allows. */
    bool switchToWriteAheadJournal (PluginSQLiteDatabase& db, juce::String& error)
    {
        constexpr int retryMs = 5;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) PluginSQLiteDatabase::busyTimeoutMs;

        for (;;)
        {
            juce::String attemptError;

            if (db.exec ("pragma journal_mode = WAL", attemptError))
                return true;

            if ((sqlite3_extended_errcode (db.handle) & 0xff) != SQLITE_BUSY
                || juce::Time::getMillisecondCounter() > deadline)
            {
                error = attemptError;
                return false;
            }

            juce::Thread::sleep (retryMs);
        }
    }

    enum class Creation { created, versionChanged, failed };

    /** Creates the schema in a version-0 file. Reports `versionChanged` (with the transaction
        ended) when another connection finished the creation first. */
    Creation createSchema (PluginSQLiteDatabase& db, juce::String& error)
    {
        int version = 0, objects = 0;

        if (! readVersionAndObjectCount (db, version, objects, error))
            return Creation::failed;

        if (version != 0)
            return Creation::versionChanged;

        if (objects > 0)
        {
            error = foreignDatabaseMessage;
            return Creation::failed;
        }

        if (! switchToWriteAheadJournal (db, error))
            return Creation::failed;

        if (! db.exec ("begin immediate transaction", error))
            return Creation::failed;

        // Between the first look and the write lock another connection may have created the
        // library (or another program its tables); look again now that nobody else can write.
        if (! readVersionAndObjectCount (db, version, objects, error))
        {
            rollbackQuietly (db);
            return Creation::failed;
        }

        if (version != 0 || objects > 0)
        {
            rollbackQuietly (db);

            if (version != 0)
                return Creation::versionChanged;

            error = foreignDatabaseMessage;
            return Creation::failed;
        }

        bool ok = true;

        for (const auto& statement : SolvaranLibrary::schemaStatements())
            if (ok)
                ok = db.exec (statement, error);

        // Verified before the version is recorded, so a failed creation never reads as done.
        ok = ok && SolvaranLibrary::verifySchema (db, error);
        ok = ok && db.exec (setVersionStatement(), error);
        // The process's own creation: a window watching the library lists nothing anew for it.
        ok = ok && SolvaranLibraryChangeWatch::commitOwnWrite (db, error);

        if (! ok)
        {
            rollbackQuietly (db);
            return Creation::failed;
        }

        return Creation::created;
    }
}

namespace SolvaranLibrary
{
    juce::StringArray schemaStatements()
    {
        juce::StringArray statements;
        statements.add (tracksTableStatement());
        statements.add (SolvaranLibrary::keyProfileTableStatement());

        for (const auto* statement : otherTableStatements)
            statements.add (statement);

        for (const auto* statement : indexStatements)
            statements.add (statement);

        return statements;
    }

    int readSchemaVersion (PluginSQLiteDatabase& db, juce::String& error)
    {
        PluginSQLiteStatement statement (db, "pragma user_version", error);

        if (statement.statement == nullptr)
            return -1;

        if (statement.step() != SQLITE_ROW)
        {
            error = db.lastError();
            return -1;
        }

        return statement.columnInt (0);
    }

    bool verifySchema (PluginSQLiteDatabase& db, juce::String& error)
    {
        juce::String probeError;
        PluginSQLiteStatement probe (db, verificationProbe, probeError);

        if (probe.statement != nullptr)
            return true;

        error = incompleteSchemaMessage;
        return false;
    }

    bool migrateSchema (PluginSQLiteDatabase& db, int fromVersion, juce::String& error)
    {
        if (fromVersion != 1)
        {
            error = "Solvaran DJ library schema " + juce::String (fromVersion) + " cannot be upgraded to schema "
                  + juce::String (schemaVersion);
            return false;
        }

        if (! db.exec ("begin immediate transaction", error))
            return false;

        const bool ok = db.exec (otherTableStatements[bpmOverrideTableIndex], error)
                     && db.exec (indexStatements[bpmOverrideIndexIndex], error)
                     && verifySchema (db, error)
                     && db.exec (setVersionStatement(), error)
                     && SolvaranLibraryChangeWatch::commitOwnWrite (db, error);

        if (! ok)
            rollbackQuietly (db);

        return ok;
    }

    bool ensureSchema (PluginSQLiteDatabase& db, juce::String& error)
    {
        if (! db.exec ("pragma busy_timeout = " + juce::String (PluginSQLiteDatabase::busyTimeoutMs), error))
            return false;

        if (! db.exec ("pragma foreign_keys = on", error))
            return false;

        juce::String readError;
        auto version = readSchemaVersion (db, readError);

        if (! readError.isEmpty() && version < 0)
        {
            error = readError;
            return false;
        }

        // A version-0 file may be created by another connection meanwhile; then the version it
        // wrote is dispatched once more.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (version == schemaVersion)
                return verifySchema (db, error);

            if (version == 1)
                return migrateSchema (db, 1, error);

            if ((unsigned int) version > (unsigned int) schemaVersion)
            {
                error = incompatibleVersionMessage (version);
                return false;
            }

            const auto creation = createSchema (db, error);

            if (creation == Creation::created)
                return true;

            if (creation == Creation::failed)
                return false;

            version = readSchemaVersion (db, error);

            if (version < 0)
                return false;
        }

        return verifySchema (db, error);
    }

    bool isBusyError (const juce::String& error)
    {
        return error.isNotEmpty()
            && (error.endsWith (sqlite3_errstr (SQLITE_BUSY)) || error.endsWith (sqlite3_errstr (SQLITE_LOCKED)));
    }

    int changedRows (const PluginSQLiteDatabase& db)
    {
        return db.handle != nullptr ? sqlite3_changes (db.handle) : 0;
    }

    juce::String newPortableId()
    {
        return juce::Uuid().toString().toLowerCase();
    }

    juce::File resolveDatabaseFile (const juce::File& databaseFile)
    {
        return resolveLibraryDatabaseFile (databaseFile.getFullPathName());
    }

    namespace
    {
        bool isWritable (const juce::File& file)
        {
            return ::access (file.getFullPathName().toRawUTF8(), W_OK) == 0;
        }

        /** "file:" + the path with the characters a URI gives a meaning escaped. */
        juce::String fileUri (const juce::File& file)
        {
            juce::String uri ("file:");

            for (const auto c : file.getFullPathName())
                uri << (c == '%' || c == '?' || c == '#' ? "%" + juce::String::toHexString ((int) c).paddedLeft ('0', 2)
                                                         : juce::String::charToString (c));

            return uri;
        }

        bool openReadingConnection (PluginSQLiteDatabase& db, const juce::File& databaseFile, bool logExisted,
                                    juce::String& error)
        {
            // Where we may write, a connection that may write opens it: SQLite then removes at its
            // close the "-wal" and "-shm" files this read made, and nothing is left behind. A log
            // that was there before is left as it was, never copied into the file.
            if (isWritable (databaseFile) && isWritable (databaseFile.getParentDirectory()))
            {
                if (! db.openWithFlags (databaseFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, false, error))
                    return false;

                if (logExisted)
                    sqlite3_db_config (db.handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

                return true;
            }

            // Read-only file or folder. Without a log nobody is writing the file (a writer keeps its
            // log while it is open), so it is read as it lies and no "-wal" or "-shm" is made.
            const auto uri = fileUri (databaseFile) + (logExisted ? "" : "?immutable=1");
            sqlite3* handle = nullptr;
            const auto rc = sqlite3_open_v2 (uri.toRawUTF8(), &handle,
                                             SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr);

            if (rc != SQLITE_OK || handle == nullptr)
            {
                error = "Failed to open SQLite database: "
                      + juce::String::fromUTF8 (handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (rc))
                      + " (" + databaseFile.getFullPathName() + ")";
                sqlite3_close (handle);
                return false;
            }

            db.handle = handle;
            sqlite3_busy_timeout (handle, PluginSQLiteDatabase::busyTimeoutMs);
            return true;
        }

        /** ensureSchema for a connection that only reads: a version-2 file is verified; a
            version-1 file, which lacks only the tempo corrections, is read with an empty table of
            them that lives on this connection alone; nothing is ever created in the file. */
        bool ensureReadableSchema (PluginSQLiteDatabase& db, juce::String& error)
        {
            if (! db.exec ("pragma busy_timeout = " + juce::String (PluginSQLiteDatabase::busyTimeoutMs), error)
                || ! db.exec ("pragma foreign_keys = on", error))
                return false;

            juce::String readError;
            const auto version = readSchemaVersion (db, readError);

            if (version < 0 && readError.isNotEmpty())
            {
                error = readError;
                return false;
            }

            if (version == 1)
            {
                const auto table = juce::String (otherTableStatements[bpmOverrideTableIndex])
                                       .replace ("create table if not exists ", "create temp table if not exists ");

                if (! db.exec ("pragma temp_store = memory", error) || ! db.exec (table, error))
                    return false;
            }
            else if (version != schemaVersion)
            {
                error = version == 0 ? juce::String (foreignDatabaseMessage) : incompatibleVersionMessage (version);
                return false;
            }

            return verifySchema (db, error);
        }
    }

    ReadableDatabase openForReading (PluginSQLiteDatabase& db, const juce::File& databaseFile, juce::String& error)
    {
        const auto facts = inspectLibraryFile (databaseFile);

        if (const auto checked = checkLibraryFile (facts, databaseFile); checked.failed())
        {
            error = checked.getErrorMessage();
            return ReadableDatabase::failed;
        }

        // Nothing yet, 0 bytes, or a database without any table: an empty library, read without
        // a connection, so that reading never creates or changes it.
        if (facts.kind != LibraryFileFacts::Kind::database || (facts.schemaVersion == 0 && ! facts.hasSchemaObjects))
            return ReadableDatabase::missing;

        if (! openReadingConnection (db, databaseFile, facts.hasLog, error))
            return ReadableDatabase::failed;

        return ensureReadableSchema (db, error) ? ReadableDatabase::open : ReadableDatabase::failed;
    }

    Transaction::Transaction (PluginSQLiteDatabase& db, const juce::File& databaseFile, juce::String& error)
        : database (db)
    {
        // Refused before any connection opens: closing one may already change the file.
        if (const auto checked = checkLibraryFile (inspectLibraryFile (databaseFile), databaseFile); checked.failed())
        {
            error = checked.getErrorMessage();
            return;
        }

        active = database.open (databaseFile, error)
              && ensureSchema (database, error)
              && database.exec ("begin immediate transaction", error);
    }

    Transaction::~Transaction()
    {
        if (active)
            rollback();
    }

    bool Transaction::commit (juce::String& error)
    {
        if (! active)
            return false;

        // Through the change watch, which takes the commit for this process's own.
        if (! SolvaranLibraryChangeWatch::commitOwnWrite (database, error))
            return false;

        active = false;
        return true;
    }

    void Transaction::rollback()
    {
        rollbackQuietly (database);
        active = false;
    }

    juce::int64 dataVersion (PluginSQLiteDatabase& db)
    {
        juce::String ignored;
        PluginSQLiteStatement statement (db, "pragma data_version", ignored);
        return statement.statement != nullptr && statement.step() == SQLITE_ROW ? statement.columnInt64 (0) : -1;
    }

    bool beginReadAgainUnchanged (PluginSQLiteDatabase& db)
    {
        const auto version = dataVersion (db);
        rollbackQuietly (db);
        juce::String ignored;

        // The version read first in a new transaction is the state that transaction shows.
        return db.exec ("begin", ignored) && version >= 0 && dataVersion (db) == version;
    }

    ReadTransaction::ReadTransaction (PluginSQLiteDatabase& db, juce::String& error)
        : database (db)
    {
        if (! database.exec ("begin", error))
            return;

        // A deferred transaction takes its state at its first read: this one.
        if (dataVersion (database) < 0)
        {
            error = database.lastError();
            rollbackQuietly (database);
            return;
        }

        active = true;
    }

    ReadTransaction::~ReadTransaction()
    {
        if (active)
            rollbackQuietly (database);
    }
}
