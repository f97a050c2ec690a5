/*
 * Writes, resets and looks up hand-set tempo values keyed by a normalised content hash. The calls
 * that take a file wrap it in a WriteTarget, and the track-based calls turn tracks into
 * corrections, so each write ends in the one setBpmOverrides that does the work. There an upsert
 * and a delete are prepared once and shared by all entries, and each entry is checked inside the
 * running batch just before it is written. The path lookup is separate and only reads, matching
 * the same normalised hashes against the tracks table.
 */
#include "library/stores/SolvaranBpmCorrections.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranWriteBatch.h"

#include <sqlite3.h>

#include <map>
#include <set>

namespace
{
    const char* const invalidHashMessage = "A manual BPM correction has an invalid content hash";
    const char* const conflictMessage =
        "Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value.";

    juce::String rangeMessage()
    {
        return "A manual BPM correction must be between " + juce::String ((int) SolvaranLibrary::minimumBpmCorrection)
             + " and " + juce::String ((int) SolvaranLibrary::maximumBpmCorrection);
    }
}

namespace SolvaranLibrary
{
    MutationResult setBpmOverrides (const juce::File& databaseFile, const std::vector<BpmCorrection>& corrections,
                                    const Operation& operation)
    {
        return setBpmOverrides (WriteTarget::file (databaseFile), corrections, operation);
    }

    MutationResult setBpmOverrides (const WriteTarget& target, const std::vector<BpmCorrection>& corrections,
                                    const Operation& operation)
    {
        MutationResult result;
        result.databaseFile = target.databaseFile;
        const auto total = (int) corrections.size();
        if (! startBatch (result, total, operation))
            return result;

        WriteBatch batch (target, result.error);

        if (! batch.isActive())
            return result;

        auto* upsert = batch.prepare ("insert into track_bpm_overrides (content_hash,bpm,updated_time_ms) values (?,?,?) "
                                      "on conflict(content_hash) do update set bpm=excluded.bpm,updated_time_ms=excluded.updated_time_ms",
                                      result.error);
        // Prepared only when the upsert succeeded, so the single null check below covers both
        // statements and the first error is kept.
        auto* remove = upsert == nullptr ? nullptr
                                         : batch.prepare ("delete from track_bpm_overrides where content_hash=?", result.error);

        if (remove == nullptr)
            return result;

        // Keyed by the normalised hash, so two spellings that normalise alike count as the same
        // audio. It lives outside the callback because it must remember the values across the
        // whole batch.
        std::map<juce::String, double> firstGiven;

        batch.run (result, total, operation, [&] (int i, juce::String& error)
        {
            const auto hash = normaliseContentHash (corrections[(size_t) i].contentHash);
            const auto bpm = corrections[(size_t) i].bpm;
            const auto [entry, isNew] = firstGiven.emplace (hash, bpm);

            // Runs before the reset and range checks, so a reset counts as a value too: 128 twice
            // for one hash is written once, while 128 and then 0 is a conflict.
            if (! isNew)
            {
                if (entry->second == bpm) // NaN never equals
                    return true;

                error = conflictMessage;
                return false;
            }

            if (hash.isEmpty())
            {
                error = invalidHashMessage;
                return false;
            }

            // Zero means reset and has to be handled before the range check, which would refuse
            // it.
            if (bpm == 0.0)
            {
                const bool ok = remove->bindText (1, hash, error) && remove->execute (error);
                remove->reset();
                return ok;
            }

            // Written as a negated "inside" test so that NaN, which fails both comparisons, is
            // refused as well. Both ends are allowed: 40 and 300 pass, 39.9 does not.
            if (! (bpm >= minimumBpmCorrection && bpm <= maximumBpmCorrection))
            {
                error = rangeMessage();
                return false;
            }

            const bool ok = upsert->bindText (1, hash, error) && upsert->bindDouble (2, bpm, error)
                         && upsert->bindInt64 (3, juce::Time::currentTimeMillis(), error) && upsert->execute (error);
            // The next entry binds this statement again, which SQLite allows only after a reset,
            // so it is done on failure too.
            upsert->reset();
            return ok;
        });

        return result;
    }

    juce::StringArray pathsOfCorrectedTracks (const juce::File& databaseFile, const std::vector<BpmCorrection>& corrections,
                                              juce::String& error)
    {
        // A set, so copies named by several corrections are queried once; the paths come out in
        // hash order, not in the order of the corrections.
        std::set<juce::String> hashes;

        for (const auto& correction : corrections)
            if (const auto hash = normaliseContentHash (correction.contentHash); hash.isNotEmpty())
                hashes.insert (hash);

        PluginSQLiteDatabase db;

        if (hashes.empty() || openForReading (db, resolveDatabaseFile (databaseFile), error) != ReadableDatabase::open)
            return {};

        PluginSQLiteStatement statement (db, "select path from tracks where content_hash=?", error);

        if (statement.statement == nullptr)
            return {};

        juce::StringArray paths;

        for (const auto& hash : hashes)
        {
            if (! statement.bindText (1, hash, error))
                return {};

            int step = SQLITE_ROW;

            while ((step = statement.step()) == SQLITE_ROW)
                paths.add (statement.columnText (0));

            // Anything but SQLITE_DONE means the rows stopped early, so the paths gathered so far
            // are dropped rather than returned as a complete list.
            if (step != SQLITE_DONE)
            {
                error = statement.lastError();
                return {};
            }

            statement.reset();
        }

        return paths;
    }

    MutationResult setBpmOverride (const juce::File& databaseFile, const juce::String& contentHash, double bpm)
    {
        return setBpmOverrides (databaseFile, { { contentHash, bpm } });
    }

    MutationResult writeBpmOverridesOf (const WriteTarget& target, const std::vector<Track>& tracks,
                                        const Operation& operation)
    {
        std::vector<BpmCorrection> corrections;

        // Tracks without a hash are skipped because an empty one would fail the whole batch.
        // Copies of the same audio must agree: one with an override of 128 and one without any
        // become 128 and 0, which is refused as a conflict.
        for (const auto& track : tracks)
            if (track.contentHash.isNotEmpty())
                corrections.push_back ({ track.contentHash, track.bpmOverride.value_or (0.0) });

        return setBpmOverrides (target, corrections, operation);
    }

    MutationResult writeBpmOverridesOf (const juce::File& databaseFile, const std::vector<Track>& tracks,
                                        const Operation& operation)
    {
        return writeBpmOverridesOf (WriteTarget::file (databaseFile), tracks, operation);
    }
}
