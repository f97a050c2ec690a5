#include "library/database/SolvaranTrackWriter.h"

#include "analysis/key/KeyEvidence.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRelocation.h"
#include "library/database/SolvaranWriteBatch.h"
#include "model/text/SolvaranLibraryPaths.h"

namespace
{
    const char* const missingScanJobMessage = "The analysis queue item no longer exists";

    juce::String storedJson (const juce::var& value)
    {
        return juce::JSON::toString (value, false, 15);
    }

    /** Binds in order, stopping at the first failure. */
    class Binder
    {
    public:
        Binder (PluginSQLiteStatement& s, juce::String& e) : statement (s), error (e) {}

        Binder& text (const juce::String& value)         { ok = ok && statement.bindText (next(), value, error); return *this; }
        Binder& optionalText (const juce::String& value) { ok = ok && SolvaranLibrary::bindOptionalText (statement, next(), value, error); return *this; }
        Binder& int64 (juce::int64 value)                { ok = ok && statement.bindInt64 (next(), value, error); return *this; }
        Binder& integer (int value)                      { ok = ok && statement.bindInt (next(), value, error); return *this; }
        Binder& optionalInt (int value)                  { ok = ok && SolvaranLibrary::bindOptionalInt (statement, next(), value, error); return *this; }
        Binder& real (double value)                      { ok = ok && statement.bindDouble (next(), value, error); return *this; }
        Binder& optionalDouble (double value)            { ok = ok && SolvaranLibrary::bindOptionalDouble (statement, next(), value, error); return *this; }

        bool execute() { return ok && statement.execute (error); }

    private:
        int next() { return ++index; }

        PluginSQLiteStatement& statement;
        juce::String& error;
        int index = 0;
        bool ok = true;
    };
}

namespace SolvaranLibrary
{
    juce::String keyProfileInsertSql()
    {
        return "insert into track_key_profiles (path,profile_id,contour_type,reference_spl,key,keycode,key_root,key_mode,"
               "key_root_value,key_accuracy_percent,key_start,keycode_start,key_end,keycode_end) "
               "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    }

    bool bindTrackRow (PluginSQLiteStatement& statement, const Track& track, juce::String& error)
    {
        const auto identity = identityWithFileNameFallback (track.identity,
                                                            track.fileName.isNotEmpty() ? track.fileName : track.path);
        const auto evidence = SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis)
                                  ? storedJson (keyAnalysisToJson (track.keyAnalysis)) : juce::String();
        const auto level = isValidLevelAnalysis (track.levelAnalysis)
                               ? storedJson (levelAnalysisToJson (track.levelAnalysis)) : juce::String();

        return Binder (statement, error)
            .text (track.path)
            .text (track.portableId.isNotEmpty() ? track.portableId : newPortableId())
            .text (track.fileName)
            .text (track.parentPath)
            .text (track.extension)
            .int64 (track.fileSize)
            .int64 (track.modifiedTimeMs)
            .optionalText (track.contentHash)
            .int64 (track.scannedTimeMs)
            .text (track.status)
            .optionalText (track.error)
            .optionalDouble (track.sampleRate)
            .optionalInt (track.numChannels)
            .int64 (track.lengthInSamples)
            .optionalDouble (track.durationSeconds)
            .text (storedJson (identity.toJson()))
            .optionalText (evidence)
            .optionalText (level)
            .optionalDouble (track.bpm)
            .optionalInt (track.bpmAccuracyPercent)
            .execute();
    }

    bool writeKeyProfileRow (PluginSQLiteStatement& insert, const juce::String& path, const KeyProfileResult& record,
                             juce::String& error)
    {
        const auto profile = normalizeKeyProfile (record.profile);

        const bool ok = Binder (insert, error)
            .text (path)
            .text (keyProfileId (profile))
            .integer ((int) keyContourLoudnessContour (profile.contour))
            .real (profile.referenceSpl)
            .optionalText (record.keyResult.key)
            .optionalText (record.keyResult.keycode)
            .optionalText (record.keyResult.root)
            .optionalText (record.keyResult.mode)
            .optionalInt (record.keyResult.rootValue)
            .optionalInt (record.keyResult.accuracyPercent)
            .optionalText (record.keyStartResult.key)
            .optionalText (record.keyStartResult.keycode)
            .optionalText (record.keyEndResult.key)
            .optionalText (record.keyEndResult.keycode)
            .execute();

        insert.reset();
        return ok;
    }

    bool writeKeyProfileRows (PluginSQLiteStatement& deleteAll, PluginSQLiteStatement& insert, const Track& track,
                              juce::String& error)
    {
        const bool deleted = deleteAll.bindText (1, track.path, error) && deleteAll.execute (error);
        deleteAll.reset();

        if (! deleted)
            return false;

        if (track.keyProfiles.empty())
            return writeKeyProfileRow (insert, track.path, activeProfileKeyResult (track), error);

        for (const auto& record : track.keyProfiles)
            if (! writeKeyProfileRow (insert, track.path, record, error))
                return false;

        return true;
    }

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

    bool writeRating (PluginSQLiteStatement& upsert, PluginSQLiteStatement& deleteStatement,
                      const juce::String& reference, int rating, juce::String& error)
    {
        const auto key = pathKey (reference);

        if (rating <= 0)
        {
            if (! (deleteStatement.bindText (1, key, error) && deleteStatement.execute (error)))
                return false;

            deleteStatement.reset();
            return true;
        }

        if (! Binder (upsert, error).text (key).text (reference).integer (rating)
                                    .int64 (juce::Time::currentTimeMillis()).execute())
            return false;

        upsert.reset();
        return true;
    }

    MutationResult writeTracks (const juce::File& databaseFile, const std::vector<Track>& tracks,
                                const juce::String& trackStatement, const Operation& operation, juce::int64 scanJobId)
    {
        return writeTracks (WriteTarget::file (databaseFile), tracks, trackStatement, operation, scanJobId);
    }

    MutationResult writeTracks (const WriteTarget& target, const std::vector<Track>& tracks,
                                const juce::String& trackStatement, const Operation& operation, juce::int64 scanJobId)
    {
        MutationResult result;
        result.databaseFile = target.databaseFile;
        const auto total = (int) tracks.size();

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

        for (int i = 0; i < total; ++i)
        {
            const auto& track = tracks[(size_t) i];

            if (operation.cancelled())
                return cancel();

            if (! adoptMovedTrack (db, track, result.error)
                || ! bindTrackRow (*upsert, track, result.error)
                || (track.groupId.isNotEmpty() && ! writeGroupMembership (*deleteMembership, *upsertMembership, track, result.error))
                || ! writeKeyProfileRows (*deleteKeys, *insertKey, track, result.error))
                return result;

            upsert->reset();
            operation.report (i + 1, total);
        }

        if (scanJobId >= 1)
        {
            PluginSQLiteStatement deleteJob (db, "delete from scan_jobs where id=?", result.error);

            if (deleteJob.statement == nullptr || ! deleteJob.bindInt64 (1, scanJobId, result.error)
                || ! deleteJob.execute (result.error))
                return result;

            // A job cancelled or removed while its file was analysed discards the result.
            if (changedRows (db) != 1)
            {
                result.error = missingScanJobMessage;
                return result;
            }
        }

        if (operation.cancelled())
            return cancel();

        batch.commit (result, total);
        return result;
    }

    MutationResult upsertTracks (const juce::File& databaseFile, const std::vector<Track>& tracks, const Operation& operation)
    {
        return writeTracks (databaseFile, tracks, upsertTracksSql(), operation, 0);
    }

    MutationResult upsertTracks (const WriteTarget& target, const std::vector<Track>& tracks, const Operation& operation)
    {
        return writeTracks (target, tracks, upsertTracksSql(), operation, 0);
    }

    MutationResult writeAnalysedTrack (const juce::File& databaseFile, juce::int64 scanJobId, const Track& track)
    {
        return writeTracks (databaseFile, { track }, upsertTracksSql(), {}, scanJobId);
    }

    TrackIdentity identityOf (const Track& track)
    {
        auto identity = identityWithFileNameFallback (track.identity, track.fileName);
        identity.title = displayArtistTitle (identity);
        identity.trackVersion.clear();
        return identity;
    }
}
