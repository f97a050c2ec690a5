/*
 * Writes track records to the library database in one batch. The public entry points for whole
 * tracks end in writeTrackRows, differing in the target, in how a failed analysis is treated, in
 * whether a scan job is consumed and in which identity is stored. For each track it first lets a
 * moved file's record be adopted, then writes the track row, the group membership and the
 * key-profile rows through statements prepared once for the whole batch. A return before the final
 * commit, on an error or a cancel, leaves none of the batch in place. The smaller row writers take
 * prepared statements and neither begin nor commit.
 */
#include "library/database/SolvaranImportedTrackWriter.h"
#include <zov_common/utilities/PluginJsonText.h>

#include "analysis/detect/SolvaranDetector.h"
#include "analysis/key/KeyEvidence.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranOptionalBindings.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRelocation.h"
#include "library/database/SolvaranWriteBatch.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <sqlite3.h>

namespace
{
    const char* const missingScanJobMessage = "The analysis queue item no longer exists";

    juce::String storedJson (const juce::var& value)
    {
        return writeJsonText (value, { false });
    }

    /** Binds each column of a row by its position in the row's column table (a compile-time
        constant, from the column's name), stopping at the first failure. Executes only when every
        one of the table's columns was bound exactly once. */
    template <int columns>
    class Binder
    {
    public:
        // Each column takes one bit of the 64-bit mask `bound`, so a wider table could not be
        // tracked.
        static_assert (columns > 0 && columns <= 64);

        // Keeps references only. The binder is meant to live for a single chained expression,
        // while the caller's statement and error text outlive it.
        Binder (PluginSQLiteStatement& s, juce::String& e) : statement (s), error (e) {}

        // Once `ok` is false, the short circuit skips both the bind and next(), here and in the
        // binders below. The error text of the first failure therefore survives to the end of the
        // chain.
        template <int column> Binder& text (const juce::String& value)         { ok = ok && statement.bindText (next<column>(), value, error); return *this; }
        template <int column> Binder& optionalText (const juce::String& value) { ok = ok && SolvaranLibrary::bindOptionalText (statement, next<column>(), value, error); return *this; }
        template <int column> Binder& int64 (juce::int64 value)                { ok = ok && statement.bindInt64 (next<column>(), value, error); return *this; }
        template <int column> Binder& integer (int value)                      { ok = ok && statement.bindInt (next<column>(), value, error); return *this; }
        template <int column> Binder& optionalInt (int value)                  { ok = ok && SolvaranLibrary::bindOptionalInt (statement, next<column>(), value, error); return *this; }
        template <int column> Binder& real (double value)                      { ok = ok && statement.bindDouble (next<column>(), value, error); return *this; }
        template <int column> Binder& optionalDouble (double value)            { ok = ok && SolvaranLibrary::bindOptionalDouble (statement, next<column>(), value, error); return *this; }

        // Ends the chain and runs the statement without resetting it, so whoever reuses the
        // statement must reset it first.
        bool execute()
        {
            // Tested only while `ok` holds: after a failed bind the mask is incomplete anyway, and
            // this message would replace the real error.
            if (ok && bound != allColumns)
            {
                jassertfalse;   // a column of the table was left out or bound twice
                error = "Not every library column was written";
                return false;
            }

            return ok && statement.execute (error);
        }

    private:
        // A shift by 64 on a 64-bit value is undefined, so the full width is a case of its own.
        // For 4 columns the mask is (1 << 4) - 1 = 15.
        static constexpr std::uint64_t allColumns = columns == 64 ? ~std::uint64_t {} : (std::uint64_t { 1 } << columns) - 1;

        // Marks the column as bound and gives its parameter number. It runs inside the bind call's
        // arguments, so a column is marked even if the bind itself then fails; `ok` covers that
        // case.
        template <int column>
        int next()
        {
            static_assert (column >= 0 && column < columns, "not a column of this row");
            const auto bit = std::uint64_t { 1 } << column;
            // A second bind of the same column sets every bit, and later calls leave it so. With 4
            // columns, binding 0, 1, 2 gives 7 and binding 1 twice gives all 64 bits; neither
            // equals 15, so execute() refuses both.
            bound = (bound & bit) != 0 ? ~std::uint64_t {} : bound | bit;
            // SQLite numbers parameters from 1, the column tables from 0.
            return column + 1;
        }

        PluginSQLiteStatement& statement;
        juce::String& error;
        std::uint64_t bound = 0;
        bool ok = true;
    };

    using TrackBinder = Binder<SolvaranLibrary::trackColumnCount>;
    using KeyProfileBinder = Binder<SolvaranLibrary::keyProfileTableColumnCount>;

    // Shorter names for the column positions, by name.
    constexpr int t (const char* name) { return SolvaranLibrary::trackColumn (name); }
    constexpr int k (const char* name) { return SolvaranLibrary::keyProfileColumn (name); }

    /** What a row stores as a track's identity. */
    enum class StoredIdentity
    {
        /** Completed from the file name: a file without tags, or a placeholder row, gets its
            artist and title from its name. */
        completedFromFileName,
        /** The record's own, as a metadata backup carries it (upsertImportedTracks). */
        asGiven
    };

    /** The common writer behind writeTracks and upsertImportedTracks. */
    SolvaranLibrary::MutationResult writeTrackRows (const SolvaranLibrary::WriteTarget& target, const std::vector<SolvaranLibrary::Track>& tracks,
                                                    const juce::String& trackStatement, const SolvaranLibrary::Operation& operation,
                                                    juce::int64 scanJobId, SolvaranLibrary::FailedAnalysis failed, StoredIdentity identity);

    // Binds and also executes the track statement; the caller resets it before the next row. The
    // statement must take its parameters in the order of the track column table, whichever SQL it
    // holds.
    bool bindTrackColumns (PluginSQLiteStatement& statement, const SolvaranLibrary::Track& track, juce::String& error,
                           StoredIdentity stored)
    {
        using namespace SolvaranLibrary;
        // The path stands in when the record has no file name, so the fallback still has a text to
        // work from.
        const auto identity = stored == StoredIdentity::asGiven
                                  ? track.identity
                                  : identityWithFileNameFallback (track.identity, track.fileName.isNotEmpty() ? track.fileName : track.path);
        // Partial evidence is not serialised: it becomes an empty text, as does an invalid level
        // analysis below.
        const auto evidence = SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis)
                                  ? storedJson (keyAnalysisToJson (track.keyAnalysis)) : juce::String();
        const auto level = isValidLevelAnalysis (track.levelAnalysis)
                               ? storedJson (levelAnalysisToJson (track.levelAnalysis)) : juce::String();

        // The order of the calls is free, since each position comes from the column's name.
        // Temporaries such as a new portable id live until the end of the full expression, and so
        // through execute().
        return TrackBinder (statement, error)
            .text<t ("path")> (track.path)
            .text<t ("portable_id")> (track.portableId.isNotEmpty() ? track.portableId : newPortableId())
            .text<t ("file_name")> (track.fileName)
            .text<t ("parent_path")> (track.parentPath)
            .text<t ("extension")> (track.extension)
            .int64<t ("file_size")> (track.fileSize)
            .int64<t ("modified_time_ms")> (track.modifiedTimeMs)
            .optionalText<t ("content_hash")> (track.contentHash)
            .int64<t ("scanned_time_ms")> (track.scannedTimeMs)
            .text<t ("status")> (track.status)
            .optionalText<t ("error")> (track.error)
            .optionalDouble<t ("sample_rate")> (track.sampleRate)
            .optionalInt<t ("num_channels")> (track.numChannels)
            .int64<t ("length_in_samples")> (track.lengthInSamples)
            .optionalDouble<t ("duration_seconds")> (track.durationSeconds)
            .text<t ("identity_json")> (storedJson (identity.toJson()))
            .optionalText<t ("key_analysis")> (evidence)
            .optionalText<t ("level_analysis")> (level)
            .optionalDouble<t ("bpm")> (track.bpm)
            .optionalInt<t ("bpm_accuracy_percent")> (track.bpmAccuracyPercent)
            .execute();
    }
}

namespace SolvaranLibrary
{
    // Runs the row as well as binding it, and leaves the reset to the caller.
    bool bindTrackRow (PluginSQLiteStatement& statement, const Track& track, juce::String& error)
    {
        return bindTrackColumns (statement, track, error, StoredIdentity::completedFromFileName);
    }

    // Inserts one key result for a path. It does not remove an earlier row for the same profile;
    // writeKeyProfileRows clears the path first.
    bool writeKeyProfileRow (PluginSQLiteStatement& insert, const juce::String& path, const KeyProfileResult& record,
                             juce::String& error)
    {
        // The id, contour and reference level are all taken from the normalised profile, so the
        // three columns agree with each other.
        const auto profile = normalizeKeyProfile (record.profile);

        const bool ok = KeyProfileBinder (insert, error)
            .text<k ("path")> (path)
            .text<k ("profile_id")> (keyProfileId (profile))
            .integer<k ("contour_type")> ((int) keyContourLoudnessContour (profile.contour))
            .real<k ("reference_spl")> (profile.referenceSpl)
            .optionalText<k ("key")> (record.keyResult.key)
            .optionalText<k ("keycode")> (record.keyResult.keycode)
            .optionalText<k ("key_root")> (record.keyResult.root)
            .optionalText<k ("key_mode")> (record.keyResult.mode)
            .optionalInt<k ("key_root_value")> (record.keyResult.rootValue)
            .optionalInt<k ("key_accuracy_percent")> (record.keyResult.accuracyPercent)
            .optionalText<k ("key_start")> (record.keyStartResult.key)
            .optionalText<k ("keycode_start")> (record.keyStartResult.keycode)
            .optionalText<k ("key_end")> (record.keyEndResult.key)
            .optionalText<k ("keycode_end")> (record.keyEndResult.keycode)
            .execute();

        // Done on failure too: SQLite refuses new bindings on a statement that has been stepped
        // and not reset, and the same insert serves the next profile.
        insert.reset();
        return ok;
    }

    // Replaces the path's whole set, so profiles the track no longer carries disappear. On false
    // the old rows may already be deleted, which is why this belongs inside a transaction the
    // caller rolls back.
    bool writeKeyProfileRows (PluginSQLiteStatement& deleteAll, PluginSQLiteStatement& insert, const Track& track,
                              juce::String& error)
    {
        const bool deleted = deleteAll.bindText (1, track.path, error) && deleteAll.execute (error);
        deleteAll.reset();

        if (! deleted)
            return false;

        // A track without a list of profiles still gets one row, made from the result of its
        // active profile.
        if (track.keyProfiles.empty())
            return writeKeyProfileRow (insert, track.path, activeProfileKeyResult (track), error);

        for (const auto& record : track.keyProfiles)
            if (! writeKeyProfileRow (insert, track.path, record, error))
                return false;

        return true;
    }

    // Stores the track's group, or removes the membership when the id is the ungrouped key. An
    // empty id has no meaning of its own here and would be stored as given; writeTrackRows skips
    // the call for it, which leaves the stored membership alone.
    bool writeGroupMembership (PluginSQLiteStatement& deleteStatement, PluginSQLiteStatement& upsert, const Track& track,
                               juce::String& error)
    {
        if (track.groupId == ungroupedGroupKey)
        {
            const bool ok = deleteStatement.bindText (1, track.path, error) && deleteStatement.execute (error);
            deleteStatement.reset();
            return ok;
        }

        const bool ok = upsert.bindText (1, track.path, error) && upsert.bindText (2, track.groupId, error)
                     && upsert.execute (error);
        upsert.reset();
        return ok;
    }

    // Stores a rating under the path key of `reference`, with the reference as given beside it.
    // Zero and negative ratings are not stored but delete the row, so 0 clears a rating and 3
    // inserts or updates one. There is no upper limit here.
    bool writeRating (PluginSQLiteStatement& upsert, PluginSQLiteStatement& deleteStatement,
                      const juce::String& reference, int rating, juce::String& error)
    {
        // Deleting and storing must use the same key, or a cleared rating would stay behind.
        const auto key = pathKey (reference);

        if (rating <= 0)
        {
            if (! (deleteStatement.bindText (1, key, error) && deleteStatement.execute (error)))
                return false;

            deleteStatement.reset();
            return true;
        }

        // reference_key, reference, rating, updated_time_ms
        if (! Binder<4> (upsert, error).text<0> (key).text<1> (reference).integer<2> (rating)
                                       .int64<3> (juce::Time::currentTimeMillis()).execute())
            return false;

        upsert.reset();
        return true;
    }

    // True only when the status is ok and there is no error text. An ok status with an error
    // counts as failed, which in statusOnly mode keeps the analysis already stored.
    bool carriesAnalysis (const Track& track)
    {
        return track.status == detectionStatusName (DetectionStatus::ok) && track.error.isEmpty();
    }

    MutationResult writeTracks (const juce::File& databaseFile, const std::vector<Track>& tracks,
                                const juce::String& trackStatement, const Operation& operation, juce::int64 scanJobId,
                                FailedAnalysis failed)
    {
        return writeTracks (WriteTarget::file (databaseFile), tracks, trackStatement, operation, scanJobId, failed);
    }

    // Writes with identities completed from the file name; only upsertImportedTracks asks for
    // another treatment.
    MutationResult writeTracks (const WriteTarget& target, const std::vector<Track>& tracks,
                                const juce::String& trackStatement, const Operation& operation, juce::int64 scanJobId,
                                FailedAnalysis failed)
    {
        return writeTrackRows (target, tracks, trackStatement, operation, scanJobId, failed, StoredIdentity::completedFromFileName);
    }
}

namespace
{
    using namespace SolvaranLibrary;

    // All tracks succeed together or none is kept: each failure returns before batch.commit, with
    // the reason in result.error. `trackStatement` writes the full row, while the status-only
    // statement may replace it track by track.
    MutationResult writeTrackRows (const WriteTarget& target, const std::vector<Track>& tracks,
                                   const juce::String& trackStatement, const Operation& operation, juce::int64 scanJobId,
                                   FailedAnalysis failed, StoredIdentity identity)
    {
        MutationResult result;
        result.databaseFile = target.databaseFile;
        const auto total = (int) tracks.size();

        // Returns a copy of the result marked as cancelled. Used as `return cancel()`, it leaves
        // the function without a commit, so tracks already written in this batch are dropped as
        // well.
        const auto cancel = [&result]
        {
            setCancelled (result);
            return result;
        };

        if (! startBatch (result, total, operation))
            return result;

        WriteBatch batch (target, result.error);

        if (! batch.isActive())
            return result;

        auto& db = batch.database();
        // The statements are prepared once and reused for every track, so each use has to end in a
        // reset before the next bind.
        auto* upsert = batch.prepare (trackStatement, result.error);
        if (upsert == nullptr) return result;
        auto* deleteKeys = batch.prepare ("delete from track_key_profiles where path=?", result.error);
        if (deleteKeys == nullptr) return result;
        auto* insertKey = batch.prepare (keyProfileInsertSql(), result.error);
        if (insertKey == nullptr) return result;
        auto* deleteMembership = batch.prepare ("delete from track_group_membership where path=?", result.error);
        if (deleteMembership == nullptr) return result;
        auto* upsertMembership = batch.prepare ("insert into track_group_membership (path,group_id) values (?,?) "
                                                "on conflict(path) do update set group_id=excluded.group_id",
                                                result.error);
        if (upsertMembership == nullptr) return result;

        // Both stay null unless failed analyses are to keep stored data; a null knownRow is how
        // keepsStoredAnalysis recognises the other mode.
        PluginSQLiteStatement* knownRow = nullptr;
        PluginSQLiteStatement* statusOnly = nullptr;

        if (failed == FailedAnalysis::statusOnly)
        {
            knownRow = batch.prepare ("select 1 from tracks where path=?", result.error);
            if (knownRow == nullptr) return result;
            statusOnly = batch.prepare (upsertFailedScan(), result.error);
            if (statusOnly == nullptr) return result;
        }

        // A failed analysis over a row the path has: what an earlier analysis stored stays.
        const auto keepsStoredAnalysis = [&] (const Track& track, bool& keeps)
        {
            // The return value says whether the question could be answered, and `keeps` carries
            // the answer. A false return means a database error, not "do not keep".
            keeps = false;

            if (knownRow == nullptr || carriesAnalysis (track))
                return true;

            if (! knownRow->bindText (1, track.path, result.error))
                return false;

            // The step's outcome is saved and the statement reset at once, so that every path out
            // leaves it ready for the next track.
            const auto step = knownRow->step();
            knownRow->reset();

            // Anything but a row or the end is a failure, such as a busy or damaged database.
            // Reading it as "no row" would let a failed analysis overwrite a good one.
            if (step != SQLITE_ROW && step != SQLITE_DONE)
            {
                result.error = db.lastError();
                return false;
            }

            keeps = step == SQLITE_ROW;
            return true;
        };

        for (int i = 0; i < total; ++i)
        {
            const auto& track = tracks[(size_t) i];

            // Asked before each track, so a cancel takes effect between tracks and not within one.
            if (operation.cancelled())
                return cancel();

            bool keeps = false;

            // Adoption has to come first. It may move an existing record to this path, and the
            // check after it then finds that row: a moved file whose new analysis failed keeps the
            // analysis it had at its old path.
            if (! adoptMovedTrack (db, track, result.error) || ! keepsStoredAnalysis (track, keeps))
                return result;

            // `keeps` can be true only when knownRow was prepared, and statusOnly is prepared
            // along with it, so the pointer is not null here. Both statements receive the same set
            // of bindings.
            auto& statement = keeps ? *statusOnly : *upsert;

            // The track row goes first, then the group, then the keys, stopping at the first
            // failure. An empty group id leaves the membership as stored. When the stored analysis
            // is kept, its key-profile rows must stay too, or the row and its keys would no longer
            // belong together.
            if (! bindTrackColumns (statement, track, result.error, identity)
                || (track.groupId.isNotEmpty() && ! writeGroupMembership (*deleteMembership, *upsertMembership, track, result.error))
                || (! keeps && ! writeKeyProfileRows (*deleteKeys, *insertKey, track, result.error)))
                return result;

            statement.reset();
            operation.report (i + 1, total);
        }

        // Ids below 1 mean that no queue item belongs to this write; the upsert functions pass 0.
        if (scanJobId >= 1)
        {
            // Runs on the batch's own connection, so the analysis result and the removal of its
            // queue item are committed together or not at all.
            PluginSQLiteStatement deleteJob (db, "delete from scan_jobs where id=?", result.error);

            if (deleteJob.statement == nullptr || ! deleteJob.bindInt64 (1, scanJobId, result.error)
                || ! deleteJob.execute (result.error))
                return result;

            // A job cancelled or removed while its file was analysed discards the result.
            if (changedRows (db) != 1)
            {
                // Returning here skips the commit, which is what discards the track rows written
                // above.
                result.error = missingScanJobMessage;
                return result;
            }
        }

        // The last chance to cancel, after all rows are written but before they become permanent.
        if (operation.cancelled())
            return cancel();

        batch.commit (result, total);
        return result;
    }
}

namespace SolvaranLibrary
{
    MutationResult upsertTracks (const juce::File& databaseFile, const std::vector<Track>& tracks, const Operation& operation)
    {
        return writeTracks (databaseFile, tracks, upsertTracksSql(), operation, 0);
    }

    MutationResult upsertTracks (const WriteTarget& target, const std::vector<Track>& tracks, const Operation& operation)
    {
        return writeTracks (target, tracks, upsertTracksSql(), operation, 0);
    }

    // Failed analyses are written whole here, so an imported track replaces the row at its path
    // even when it carries an error, and its identity is stored without being completed from the
    // file name.
    MutationResult upsertImportedTracks (const WriteTarget& target, const std::vector<Track>& tracks, const Operation& operation)
    {
        return writeTrackRows (target, tracks, upsertTracksSql(), operation, 0, FailedAnalysis::writtenWhole, StoredIdentity::asGiven);
    }

    // For a failed track whose path already has a row, only the status-only statement runs; a
    // failed track at a new path gets the full row.
    MutationResult writeScannedTracks (const WriteTarget& target, const std::vector<Track>& tracks)
    {
        return writeTracks (target, tracks, upsertTracksSql(), {}, 0, FailedAnalysis::statusOnly);
    }

    // Stores one analysed file and consumes its queue item. If the item is gone by then, the call
    // fails and the track is not stored.
    MutationResult writeAnalysedTrack (const juce::File& databaseFile, juce::int64 scanJobId, const Track& track)
    {
        return writeTracks (databaseFile, { track }, upsertTracksSql(), {}, scanJobId, FailedAnalysis::statusOnly);
    }

    // Works on a copy, so the track itself is unchanged. Unlike the writer above, it has only the
    // file name as a fallback, not the path.
    TrackIdentity identityOf (const Track& track)
    {
        auto identity = identityWithFileNameFallback (track.identity, track.fileName);
        // The combined title is built while the version is still set; clearing the version first
        // would change what displayArtistTitle sees.
        identity.title = displayArtistTitle (identity);
        identity.trackVersion.clear();
        return identity;
    }
}
