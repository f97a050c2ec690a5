/*
 * Turns the library's tracks into the candidate rows that a route search works on, then narrows
 * those rows to a pool for each position. buildCandidateRows filters and scores the tracks first;
 * the later steps take its rows, and the pools refer to them by index, so the row vector must keep
 * its order while a pool built from it is in use. Locks, playlists, exclusions and rows are
 * matched by path key, not by raw path. When a locked track has no row, a separate check goes back
 * to the library to say why.
 */
#include "mix/planner/SolvaranRouteSearch.h"

#include "analysis/key/SolvaranTrackKeys.h"
#include "library/catalog/SolvaranStretches.h"
#include "model/text/SolvaranModelText.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace SolvaranMixPlanner
{
    namespace
    {
        // Roots 0 to 11 with modes 0 to 5 are usable; a key outside either range, such as one with
        // root -1, keeps its track out of planning even when the track is locked.
        bool isPlanningKey (Kv7Key key) { return key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5; }

        // Infinity would pass the > 0 test alone, hence the finite check.
        bool usableBpm (double bpm) { return std::isfinite (bpm) && bpm > 0.0; }

        bool containsKey (const SolvaranLibrary::PathKeySet& set, const juce::String& pathKey)
        {
            // Most sets (exclusions, a playlist) are empty: no copy of the key is made for them.
            return ! set.keys.empty() && pathKey.isNotEmpty() && set.keys.count (pathKey.toStdString()) != 0;
        }

        Kv7Key rowStartKey (const SolvaranLibrary::Track& track, KeyMatchingScope scope)
        {
            return scope == KeyMatchingScope::wholeTrack ? effectiveTrackKey (track) : trackStartKey (track);
        }

        Kv7Key rowEndKey (const SolvaranLibrary::Track& track, KeyMatchingScope scope)
        {
            return scope == KeyMatchingScope::wholeTrack ? effectiveTrackKey (track) : trackEndKey (track);
        }

        // Locked slots with an empty path add nothing. The set serves to exempt its tracks from
        // some filters and to mark their rows as lockedElsewhere.
        SolvaranLibrary::PathKeySet lockedSlotPaths (const Request& request)
        {
            SolvaranLibrary::PathKeySet set;
            for (const auto& slot : request.slots)
                if (slot.locked && slot.path.isNotEmpty())
                    set.add (slot.path);

            return set;
        }
    }

    /** The library's group filter: an empty list passes every track. */
    bool matchesGroups (const SolvaranLibrary::Track& track, const juce::StringArray& groupIds)
    {
        if (groupIds.isEmpty())
            return true;

        constexpr const char* ungrouped = "__ungrouped__";

        // A shared track passes either through its whole collection or through its own group
        // within that collection. A track without a group is compared under the placeholder id, so
        // the ungrouped tracks can be chosen like a group.
        if (track.isSharedCollectionTrack())
            return groupIds.contains ("sdj-shared-collection:" + track.collectionId)
                || groupIds.contains (makeSharedGroupId (track.collectionId, track.groupId.isNotEmpty() ? track.groupId : juce::String (ungrouped)));

        return groupIds.contains (track.groupId.isNotEmpty() ? track.groupId : juce::String (ungrouped));
    }

    juce::String requiredAnalysisText (const Request& request)
    {
        return request.strategy.bpmStrategy == BpmStrategy::none ? "key" : "key and BPM";
    }

    const KeyDistributionPair& CandidateRow::distributions() const
    {
        // A static empty pair gives the returned reference something lasting to point at when the
        // row holds no distributions.
        static const KeyDistributionPair none;
        return keyDistributions != nullptr ? *keyDistributions : none;
    }

    bool CandidateRow::fitsMixBpm (const Strategy& strategy, double mixBpm) const
    {
        return fitsMixBpm (strategy, admitTrackBpm (strategy, bpm, mixBpm));
    }

    // Takes a fit already worked out for some Mix BPM. The start and end keys are both judged
    // after the fit's semitone shift, so a row can fit at one Mix BPM and fail at another.
    bool CandidateRow::fitsMixBpm (const Strategy& strategy, const BpmFit& fit) const
    {
        return fit.fitted && keyAllowedByStrategy (transposeKey (startKey, fit.pitchShiftSemitones), strategy)
            && keyAllowedByStrategy (transposeKey (endKey, fit.pitchShiftSemitones), strategy);
    }

    // Returns false on a cancel and then leaves rows as the caller passed it, since rows is
    // cleared only once the pass over the tracks has ended.
    bool buildCandidateRows (const Request& request, std::vector<CandidateRow>& rows)
    {
        const auto& tracks = request.tracks();
        const auto& strategy = request.strategy;
        const auto scope = strategy.keyMatchingScope;
        const auto tempoPolicy = strategy.bpmStrategy != BpmStrategy::none;
        const auto locked = lockedSlotPaths (request);
        const auto playlist = SolvaranLibrary::makePathKeySet (request.sourcePlaylistPaths);

        // Each track's row is made on its own (its keys may be worked out from its chroma
        // evidence, the slow part at a large library), in stretches over several threads; only
        // the planning thread asks the request about a cancel, and tells the others.
        std::vector<std::optional<CandidateRow>> made (tracks.size());
        std::atomic<bool> stop { false };
        const auto planningThread = std::this_thread::get_id();

        const auto makeRow = [&] (size_t index)
        {
            if (std::this_thread::get_id() == planningThread ? request.cancelRequested() : stop.load (std::memory_order_relaxed))
            {
                stop = true;
                return false;
            }

            const auto& track = tracks[index];
            const auto reference = track.referenceKey();

            // A skipped track returns true just like an accepted one; its entry in made simply
            // stays empty. False is kept for a cancel.
            if (reference.isEmpty() || track.error.isNotEmpty())
                return true;

            const auto key = SolvaranLibrary::pathKey (reference);
            const auto isLocked = containsKey (locked, key);

            // A track named by a locked slot passes the group, playlist and key-change filters
            // regardless. The key, tempo and strategy checks still apply to it, and
            // checkLockedSlots reports the slot if one of them drops the track.
            if (! isLocked && ! matchesGroups (track, request.groupIds))
                return true;

            // An empty source playlist means no limit. Without that test containsKey would answer
            // false for the empty set and drop every unlocked track.
            if (! isLocked && ! request.sourcePlaylistPaths.isEmpty() && ! containsKey (playlist, key))
                return true;

            CandidateRow row;
            row.startKey = rowStartKey (track, scope);
            row.endKey = rowEndKey (track, scope);

            if (! isPlanningKey (row.startKey) || ! isPlanningKey (row.endKey))
                return true;

            row.bpm = track.effectiveBpm();

            if (tempoPolicy && ! usableBpm (row.bpm))
                return true;

            if (request.hasMixBpm)
            {
                const auto fit = admitTrackBpm (strategy, row.bpm, request.mixBpm);

                if (! fit.fitted || ! trackKeysAllowed (track, fit.pitchShiftSemitones, strategy))
                    return true;
            }

            // Under pitchShift the semitone shift depends on the Mix BPM, so a key that is
            // disallowed as it stands may become allowed later; it is tested only at a known Mix
            // BPM. The other strategies are tested at shift 0 here.
            if (strategy.bpmStrategy != BpmStrategy::pitchShift && ! trackKeysAllowed (track, 0, strategy))
                return true;

            const auto stable = trackHasStableKey (track);

            if (! isLocked && scope == KeyMatchingScope::splitTrack)
            {
                if (request.keyChangePolicy == KeyChangePolicy::requireStable && ! stable)
                    return true;

                if (request.keyChangePolicy == KeyChangePolicy::requireChanging && stable)
                    return true;
            }

            row.trackIndex = (juce::int64) index;
            row.pathKey = key;
            row.baseScore = trackBaseScore (track, tempoPolicy);
            row.ratingTerm = ratingTerm (track.personalRating);
            // True for a track locked in any slot. candidatesForPosition uses it to keep the track
            // out of the unlocked positions.
            row.lockedElsewhere = isLocked;
            row.stableKey = scope == KeyMatchingScope::splitTrack && stable;

            if (strategy.useChromaDetailRanking)
            {
                auto distributions = trackKeyDistributions (track, scope);

                if (distributions.valid)
                {
                    // The sums must be read before the pair is moved into shared storage. Copies
                    // of the row then share one pair; an invalid result leaves the pointer null
                    // and distributions() returns the empty pair.
                    row.distributionSums = { distributionSum (distributions.first), distributionSum (distributions.second) };
                    row.keyDistributions = std::make_shared<const KeyDistributionPair> (std::move (distributions));
                }
            }

            // Each call writes only the entry of its own index, in a vector sized beforehand, so
            // the threads need no lock around it.
            made[index] = std::move (row);
            return true;
        };

        constexpr size_t tracksPerThread = 2000;

        if (! SolvaranLibrary::visitInStretches (tracks.size(), tracksPerThread, makeRow) || stop)
            return false;

        // The first track of each path key in library order is its row.
        std::unordered_set<std::string> seen;
        rows.clear();
        rows.reserve (tracks.size());
        seen.reserve (tracks.size());

        // Filtered tracks have no entry, so they do not claim a path key: if the first of two
        // tracks with the same key was dropped and the second passed, the second becomes the row.
        for (auto& row : made)
            if (row.has_value() && seen.insert (row->pathKey.toStdString()).second)
                rows.push_back (std::move (*row));

        return true;
    }

    // Returns an empty text when each locked slot has a row, otherwise the reason for the first
    // one that has none. A cancel also gives an empty text, so read cancelled before taking it as
    // success.
    juce::String checkLockedSlots (const Request& request, const std::vector<CandidateRow>& rows, bool& cancelled)
    {
        cancelled = false;
        std::unordered_set<std::string> rowKeys;
        const auto& tracks = request.tracks();
        const auto& strategy = request.strategy;

        for (size_t i = 0; i < request.slots.size(); ++i)
        {
            if (request.cancelRequested())
            {
                cancelled = true;
                return {};
            }

            const auto& slot = request.slots[i];

            if (! slot.locked)
                continue;

            const auto key = SolvaranLibrary::pathKey (slot.path);

            // The set of every row's key is made only once a locked slot asks for it.
            if (rowKeys.empty())
            {
                rowKeys.reserve (rows.size());

                for (const auto& row : rows)
                    rowKeys.insert (row.pathKey.toStdString());
            }

            if (key.isNotEmpty() && rowKeys.count (key.toStdString()) != 0)
                continue;

            const auto prefix = "Locked track at position " + juce::String ((int) i + 1);
            const auto missing = prefix + " is missing or no longer has usable " + requiredAnalysisText (request);

            // A dropped track has no row, so it is looked up in the whole library again. The
            // checks below then repeat filters from buildCandidateRows to find one that explains
            // the loss.
            const SolvaranLibrary::Track* track = nullptr;
            for (const auto& candidate : tracks)
                if (key.isNotEmpty() && SolvaranLibrary::pathKey (candidate.referenceKey()) == key)
                {
                    track = &candidate;
                    break;
                }

            if (track == nullptr || ! isPlanningKey (trackStartKey (*track)) || ! isPlanningKey (trackEndKey (*track)))
                return missing;

            if (! request.hasMixBpm)
            {
                if (strategy.bpmStrategy != BpmStrategy::pitchShift && ! trackKeysAllowed (*track, 0, strategy))
                    return prefix + " uses a disabled root or mode";

                return missing;
            }

            const auto fit = admitTrackBpm (strategy, track->effectiveBpm(), request.mixBpm);

            if (! fit.fitted)
                return prefix + " does not match the Mix BPM";

            if (! trackKeysAllowed (*track, fit.pitchShiftSemitones, strategy))
                return prefix + " uses a disabled shifted root or mode";

            // Reached when the track passes the checks above and still has no row, for instance
            // because its error text is set.
            return missing;
        }

        return {};
    }

    // Returns indexes into rows. A position beyond the slots is treated as unlocked and has only
    // the global exclusions. A cancel cuts the pool short, so the caller must test for it before
    // using the result.
    std::vector<int> candidatesForPosition (const Request& request, const std::vector<CandidateRow>& rows, int position)
    {
        const auto global = SolvaranLibrary::makePathKeySet (request.excludedPaths);
        const auto validSlot = position >= 0 && position < (int) request.slots.size();
        const auto local = validSlot ? SolvaranLibrary::makePathKeySet (request.slots[(size_t) position].excludedPaths) : SolvaranLibrary::PathKeySet();
        const auto lockedSlot = validSlot && request.slots[(size_t) position].locked;
        const auto lockedKey = lockedSlot ? SolvaranLibrary::pathKey (request.slots[(size_t) position].path) : juce::String();

        std::vector<int> pool;

        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (request.cancelRequested())
                break;

            const auto& row = rows[i];

            // A locked position accepts only the row with its own path key; exclusions are not
            // consulted for it, and as row keys are unique the pool holds one entry at most.
            if (lockedSlot)
            {
                if (row.pathKey == lockedKey)
                    pool.push_back ((int) i);

                continue;
            }

            if (row.lockedElsewhere || containsKey (global, row.pathKey) || containsKey (local, row.pathKey))
                continue;

            pool.push_back ((int) i);
        }

        return pool;
    }

    bool buildPositionCandidates (SearchContext& context, RouteResult& result)
    {
        for (int i = 0; i < context.positionCount; ++i)
        {
            context.positionRows[(size_t) i] = candidatesForPosition (context.request, context.rows, i);

            // Tested before the emptiness check, because a cancel can leave a pool empty and that
            // would be reported as a lack of tracks.
            if (context.request.cancelRequested())
            {
                result.cancelled = true;
                return false;
            }

            if (context.positionRows[(size_t) i].empty())
            {
                result.message = "No eligible tracks remain for position " + juce::String (i + 1);
                return false;
            }
        }

        return true;
    }

    // A track locked in several slots has one row but fills several positions, so each repeat adds
    // one. With 10 rows and one track locked in three slots the count is 12.
    int countAvailableTracks (const Request& request, const std::vector<CandidateRow>& rows)
    {
        auto count = (int) rows.size();
        std::unordered_set<std::string> lockedSeen;

        for (const auto& slot : request.slots)
            if (slot.locked && slot.path.isNotEmpty() && ! lockedSeen.insert (SolvaranLibrary::pathKey (slot.path).toStdString()).second)
                ++count;

        return count;
    }

    // The range is half open: with six slots, first 2 and end 4, the set holds the paths of slots
    // 0, 1, 4 and 5.
    SolvaranLibrary::PathKeySet otherSlotPathKeys (const Request& request, int first, int end)
    {
        SolvaranLibrary::PathKeySet set;

        for (int i = 0; i < (int) request.slots.size(); ++i)
            if ((i < first || i >= end) && request.slots[(size_t) i].path.isNotEmpty())
                set.add (request.slots[(size_t) i].path);

        return set;
    }
}
