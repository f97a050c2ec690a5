/*
 * Writes personal track ratings to the track_ratings table in batches, one row per reference key.
 * One entry point gives a single rating to a list of references, the others take each track's own
 * rating from its record. All of them end in writeRatings, which opens the batch, prepares its two
 * statements and runs them item by item. Range checks and the removal of duplicates belong to
 * setRatings alone.
 */
#include "library/stores/SolvaranTrackRatings.h"

#include "library/database/SolvaranTrackWriter.h"
#include "library/database/SolvaranWriteBatch.h"

namespace
{
    const char* const ratingRangeMessage = "A personal track rating must be between 1 and 5, or zero to clear it";
    const char* const emptySelectionMessage = "Select at least one track to rate";

    /** Writes (reference, rating) pairs in one batch; the rating of item i comes from `ratingOf`. */
    void writeRatings (const SolvaranLibrary::WriteTarget& target, SolvaranLibrary::MutationResult& result,
                       const juce::StringArray& references, const std::function<int (int)>& ratingOf,
                       const SolvaranLibrary::Operation& operation)
    {
        // The batch is given result.error to fill, so an inactive one can simply return.
        SolvaranLibrary::WriteBatch batch (target, result.error);

        if (! batch.isActive())
            return;

        auto* upsert = batch.prepare ("insert into track_ratings (reference_key,reference,rating,updated_time_ms) values (?,?,?,?) "
                                      "on conflict(reference_key) do update set reference=excluded.reference,"
                                      "rating=excluded.rating,updated_time_ms=excluded.updated_time_ms", result.error);
        // Skipped when the first prepare failed, so the single null check below covers both
        // statements and the first error is kept.
        auto* remove = upsert == nullptr ? nullptr
                                         : batch.prepare ("delete from track_ratings where reference_key=?", result.error);

        if (remove == nullptr)
            return;

        // Both statements go to writeRating for each item, since one batch may hold ratings to
        // store and zeros to clear. Index i addresses the reference and its rating together, so
        // callers must keep the two in the same order.
        batch.run (result, references.size(), operation, [&] (int i, juce::String& error)
        {
            return SolvaranLibrary::writeRating (*upsert, *remove, references[i], ratingOf (i), error);
        });
    }
}

namespace SolvaranLibrary
{
    MutationResult setRatings (const juce::File& databaseFile, const juce::StringArray& references, int rating,
                               const Operation& operation)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);

        if (rating < 0 || rating > 5)
        {
            result.error = ratingRangeMessage;
            return result;
        }

        juce::StringArray distinct;
        PathKeySet taken;

        for (const auto& reference : references)
        {
            // Blank references and those without a key drop out, and the set compares by key: "
            // a.mp3 ", "" and "a.mp3" leave one entry.
            const auto trimmed = reference.trim();

            // The first form of a reference wins; later spellings of the same key update that row.
            if (trimmed.isNotEmpty() && pathKey (trimmed).isNotEmpty() && ! taken.contains (trimmed))
            {
                taken.add (trimmed);
                distinct.add (trimmed);
            }
        }

        // Progress starts from the number of distinct references, so repeats in the selection do
        // not inflate the total.
        operation.report (0, distinct.size());

        // Tested before the empty selection, so a cancelled call reports the cancellation even
        // when nothing was left to rate.
        if (operation.cancelled())
        {
            setCancelled (result);
            return result;
        }

        if (distinct.isEmpty())
        {
            result.error = emptySelectionMessage;
            return result;
        }

        writeRatings (WriteTarget::file (result.databaseFile), result, distinct, [rating] (int) { return rating; }, operation);
        return result;
    }

    MutationResult setRating (const WriteTarget& target, const std::vector<Track>& tracks, const Operation& operation)
    {
        MutationResult result;
        result.databaseFile = target.databaseFile;
        if (! startBatch (result, (int) tracks.size(), operation))
            return result;

        juce::StringArray references;

        // One reference is added per track, without filtering or merging, because the lambda below
        // uses the same index to find the rating in tracks.
        for (const auto& track : tracks)
            references.add (track.referenceKey());

        writeRatings (target, result, references, [&tracks] (int i) { return tracks[(size_t) i].personalRating; }, operation);
        return result;
    }

    MutationResult setRating (const juce::File& databaseFile, const std::vector<Track>& tracks, const Operation& operation)
    {
        return setRating (WriteTarget::file (databaseFile), tracks, operation);
    }
}
