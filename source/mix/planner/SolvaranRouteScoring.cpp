/*
 * Ranks candidate tracks, transitions and routes for the Mix planner, and prepares the tables
 * those scores read. Rows are marked by prepareVariation() and saved gems indexed by
 * buildSavedGemTables() before scoring, because the scoring functions only read them. A transition
 * is then classified, drafted with an upper score and finished with its chroma detail, and
 * transitionCacheInsert() keeps the result in the context's memo. Route comparison works on the
 * transition strengths in ascending order, with a secondary score for ties. The last functions set
 * the strength bounds of a search and judge where locked sequences may stand.
 */
#include "mix/planner/SolvaranRouteSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SolvaranMixPlanner
{
    // Lexicographic comparison. With strengths kept ascending by insertStrength(), the weakest
    // transition decides first: {50, 80} beats {40, 200}, because 50 > 40 settles it before the
    // second entries are read.
    int compareScoreVectors (const std::vector<double>& a, const std::vector<double>& b)
    {
        const auto common = std::min (a.size(), b.size());

        for (size_t i = 0; i < common; ++i)
        {
            if (a[i] > b[i])
                return 1;

            if (a[i] < b[i])
                return -1;
        }

        // One list is a prefix of the other here, so the longer one wins; {50} loses to {50, 60}.
        if (a.size() != b.size())
            return a.size() > b.size() ? 1 : -1;

        return 0;
    }

    // The list must already be ascending, since the binary search relies on it and
    // weakestStrength() reads the front as the minimum.
    void insertStrength (std::vector<double>& strengths, double value)
    {
        strengths.insert (std::upper_bound (strengths.begin(), strengths.end(), value), value);
    }

    // The secondary score counts only when the strength lists are identical. A full tie returns
    // false both ways, so an equal newcomer does not count as better.
    bool isBetterRoute (const std::vector<double>& aStrengths, double aSecondary,
                        const std::vector<double>& bStrengths, double bSecondary)
    {
        const auto order = compareScoreVectors (aStrengths, bStrengths);
        return order > 0 || (order == 0 && aSecondary > bSecondary);
    }

    bool isBetterRoute (const RouteResult& a, const RouteResult& b)
    {
        return isBetterRoute (a.strengths, a.secondary, b.strengths, b.secondary);
    }

    // Length comes before quality: a partial route of five tracks beats one of four even if its
    // weakest transition is lower.
    bool isBetterPartialRoute (const RouteResult& a, const RouteResult& b)
    {
        if (a.route.size() != b.route.size())
            return a.route.size() > b.route.size();

        return isBetterRoute (a, b);
    }

    double weakestStrength (const std::vector<double>& strengths, double secondary, size_t trackCount)
    {
        if (! strengths.empty())
            return strengths.front();

        // Without transitions there is no weakest one, so the average secondary score per track
        // stands in, and an empty route gives 0.
        return trackCount > 0 ? secondary / (double) trackCount : 0.0;
    }

    // Ratings 1 to 5 map to -8, -4, 0, 4 and 8. A value outside that range counts like the neutral
    // 3.
    double ratingTerm (int rating)
    {
        return rating >= 1 && rating <= 5 ? (rating - 3) * 4.0 : 0.0;
    }

    // Accuracy contributes about 0 to 1 and the rating up to 8 either way, so accuracy mostly
    // separates tracks of equal rating. Key 80 and BPM 60 give 0.7 with a BPM strategy and 0.8
    // without one.
    double trackBaseScore (const SolvaranLibrary::Track& track, bool bpmStrategyActive)
    {
        // A negative percentage means no known accuracy and counts as a middling 50. An overridden
        // tempo also gets 50, because the measured accuracy does not describe it.
        const double keyAccuracy = track.keyAccuracyPercent < 0 ? 50.0 : (double) track.keyAccuracyPercent;
        const double bpmAccuracy = track.bpmOverride.has_value() ? 50.0
                                 : (track.bpmAccuracyPercent < 0 ? 50.0 : (double) track.bpmAccuracyPercent);
        const auto score = bpmStrategyActive ? (keyAccuracy + bpmAccuracy) * 0.005 : keyAccuracy * 0.01;
        return score + ratingTerm (track.personalRating);
    }

    // The SplitMix64 step: deterministic, with unsigned wraparound as part of the mixing, so equal
    // inputs give equal variation ids on each run.
    juce::uint64 splitmix64 (juce::uint64 x)
    {
        auto z = x + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    double variationJitter (juce::uint64 x, bool penalise)
    {
        // The top 53 bits fit a double exactly, which makes u uniform in [0, 1). The result lies
        // in [0, 0.5), or in [-0.5, 0) when penalised, so a penalised entry is always below an
        // unpenalised one.
        const auto u = (double) (splitmix64 (x) >> 11) * (1.0 / 9007199254740992.0);
        return (penalise ? u - 1.0 : u) * 0.5;
    }

    juce::uint64 hashDouble (double value)
    {
        // MemoKey compares tempos with ==, under which 0 and -0 are equal although their bits
        // differ; hashing the bits alone would break the map's rule that equal keys hash equal.
        if (value == 0.0)
            return 0;

        juce::uint64 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return splitmix64 (bits);
    }

    // The finite test also turns NaN into 0. A positive tempo below 0.5 rounds to 0 as well, so 0
    // is not proof of a bad input.
    double roundedBpm (double bpm)
    {
        return std::isfinite (bpm) && bpm > 0.0 ? std::round (bpm) : 0.0;
    }

    size_t MemoHash::operator() (const MemoKey& key) const
    {
        // The rows are folded in one after the other, so swapping from and to normally changes the
        // hash. The position is absent because the context holds a separate memo for each
        // position.
        auto h = hashDouble (key.mixBpm);
        h ^= (juce::uint64) (juce::uint32) key.from + 0x9E3779B9ull + (h << 6) + (h >> 2);
        h ^= (juce::uint64) (juce::uint32) key.to + 0x9E3779B9ull + (h << 6) + (h >> 2);
        return (size_t) h;
    }

    // With duplicate path keys the later rows get no entry, so the lookups for slots and saved
    // gems below resolve to the lowest row index.
    std::unordered_map<juce::String, int> rowIndexByPathKey (const std::vector<CandidateRow>& rows)
    {
        std::unordered_map<juce::String, int> map;
        map.reserve (rows.size());

        for (size_t i = 0; i < rows.size(); ++i)
            map.emplace (rows[i].pathKey, (int) i);     // the first row wins

        return map;
    }

    // Expects freshly built rows: it sets inCurrentMix and currentSuccessor where the Mix uses a
    // row but does not clear earlier marks.
    void prepareVariation (const Request& request, std::vector<CandidateRow>& rows)
    {
        const auto seed = request.variationSeed;

        // The id depends on the seed and the path key, not on the row index, so reordering the
        // library does not change a track's jitter.
        for (auto& row : rows)
            row.variationId = splitmix64 (seed ^ (juce::uint64) row.pathKey.hashCode64());

        const auto byKey = rowIndexByPathKey (rows);
        int previous = -1;

        for (const auto& slot : request.slots)
        {
            const auto found = slot.path.isNotEmpty() ? byKey.find (SolvaranLibrary::pathKey (slot.path)) : byKey.end();

            if (found == byKey.end())
            {
                // An empty or unmatched slot breaks the chain. For slots A, gap, B no successor is
                // recorded for A, since A and B are not neighbours.
                previous = -1;
                continue;
            }

            rows[(size_t) found->second].inCurrentMix = true;

            // If a track stands in several slots, its last recorded successor is the one kept.
            if (previous != -1)
                rows[(size_t) previous].currentSuccessor = found->second;

            previous = found->second;
        }
    }

    SavedGemTables buildSavedGemTables (const Request& request, const std::vector<CandidateRow>& rows)
    {
        SavedGemTables tables;

        if (request.savedGems.empty())
            return tables;

        const auto byKey = rowIndexByPathKey (rows);
        tables.pairCounts.reserve (request.savedGems.size());

        for (const auto& gem : request.savedGems)
        {
            const auto source = byKey.find (SolvaranLibrary::pathKey (gem.sourcePath));
            const auto destination = byKey.find (SolvaranLibrary::pathKey (gem.destinationPath));

            if (source == byKey.end() || destination == byKey.end())
                continue;

            // Both row indices are packed into one directed key, source in the high half: source 2
            // and destination 5 give 0x0000000200000005. candidateTransitionKind() must build its
            // key the same way.
            const auto key = ((juce::uint64) (juce::uint32) source->second << 32) | (juce::uint32) destination->second;
            const auto rank = gem.rank < 1 ? 0 : (int) gem.rank;
            const auto existing = tables.pairCounts.find (key);

            if (existing != tables.pairCounts.end())
            {
                // A repeated pair keeps its highest rank and skips the partner lists, which would
                // otherwise name the same row twice.
                existing->second = std::max (existing->second, rank);
                continue;
            }

            tables.pairCounts.emplace (key, rank);
            tables.successorsBySource[source->second].push_back (destination->second);
            tables.predecessorsByDestination[destination->second].push_back (source->second);
        }

        // Ascending row order makes the lists independent of the order in which the gems were
        // saved.
        for (auto& [row, partners] : tables.successorsBySource)
            std::sort (partners.begin(), partners.end());

        for (auto& [row, partners] : tables.predecessorsByDestination)
            std::sort (partners.begin(), partners.end());

        return tables;
    }

    TransitionKindRecord candidateTransitionKind (const Request& request, const std::vector<CandidateRow>& rows,
                                                  const SavedGemTables& tables, int position, int fromRow, int toRow,
                                                  bool mayBeTheSlotsTrack)
    {
        // A saved gem is recognised at any position and takes precedence over the slot's approval
        // or lock.
        if (! tables.pairCounts.empty())
        {
            const auto key = ((juce::uint64) (juce::uint32) fromRow << 32) | (juce::uint32) toRow;
            const auto found = tables.pairCounts.find (key);

            if (found != tables.pairCounts.end())
                return { TransitionKind::savedGem, found->second, true };
        }

        // Position 0 has no incoming transition, and positions past the request's slots carry no
        // approval or lock to look up.
        if (position <= 0 || position >= (int) request.slots.size())
            return {};

        // Only an approved incoming track or a locked pair makes the transition into a slot
        // special; most slots have neither, and then the two tracks' references need not be made
        // for each of the search's millions of transitions.
        const auto& slot = request.slots[(size_t) position];
        const auto& previous = request.slots[(size_t) position - 1];

        if ((slot.approval == SlotApproval::none || slot.approvedIncomingPath.isEmpty()) && ! (previous.locked && slot.locked))
            return {};

        // Both an approval and a locked pair bring in the slot's own track: any other incoming
        // track is settled without making the two references.
        if (! mayBeTheSlotsTrack)
            return {};

        const auto& tracks = request.tracks();
        return request.transitionKind (position, tracks[(size_t) rows[(size_t) fromRow].trackIndex].referenceKey(),
                                       tracks[(size_t) rows[(size_t) toRow].trackIndex].referenceKey());
    }

    namespace
    {
        /** A transition's score from its verdict: the strength with both tracks' rating terms and,
            for a variation, banded with the pair's jitter beside it. */
        TransitionScore scoreOfVerdict (const SearchContext& context, const KeyTransitionVerdict& verdict, bool special,
                                        double strength, int fromRow, int toRow)
        {
            const auto& from = context.rows[(size_t) fromRow];
            const auto& to = context.rows[(size_t) toRow];

            TransitionScore score;
            score.compatible = verdict.compatible;
            // Each track contributes half its rating term: ratings 5 and 4 add 0.5 * (8 + 4) = 6.
            score.strength = strength + 0.5 * (from.ratingTerm + to.ratingTerm);

            // Strengths are floored to steps of 25, so 137 becomes 125 and -10 becomes -25. Pairs
            // in one band then tie on strength, which lets the jitter choose among them. Special
            // transitions keep their exact strength and zero jitter.
            if (context.request.variationSeed != 0 && ! special)
            {
                const auto bands = score.strength / 25.0;

                // From 2^52 on a double has no fractional part, so flooring would change nothing;
                // infinities and NaN also skip the step.
                if (std::abs (bands) < 4503599627370496.0)
                    score.strength = std::floor (bands) * 25.0;

                // Only the incoming id is multiplied, so A to B draws a different jitter than B to
                // A. The pair already adjacent in the current Mix gets the penalised range, which
                // steers a variation away from it.
                const auto x = (to.variationId * 0x9E3779B97F4A7C15ull) ^ from.variationId;
                score.jitter = variationJitter (x, from.currentSuccessor == toRow);
            }

            return score;
        }
    }

    // The ceiling stays an upper limit because scoreOfVerdict() never reverses an order of
    // strengths: the rating terms are the same for both and flooring is monotonic.
    TransitionScoreDraft draftTransitionScore (const SearchContext& context, int position, int fromRow, int toRow,
                                               const BpmFit& fromFit, const BpmFit& toFit)
    {
        const auto& request = context.request;
        const auto& from = context.rows[(size_t) fromRow];
        const auto& to = context.rows[(size_t) toRow];
        const auto record = candidateTransitionKind (request, context.rows, context.savedGemTables, position, fromRow, toRow,
                                                     context.isSlotRow (position, toRow));
        const auto chroma = request.strategy.useChromaDetailRanking;

        TransitionScoreDraft draft;
        draft.special = record.special;
        // The null checks tell whether both rows have usable distributions without reading the
        // bins themselves.
        draft.key = draftKeyTransition (from.endKey, to.startKey, chroma && from.keyDistributions != nullptr,
                                        chroma && to.keyDistributions != nullptr, request.strategy, from.bpm, to.bpm, fromFit, toFit,
                                        record.special ? record.kind : TransitionKind::normal, record);

        const auto& verdict = draft.key.verdict;
        const auto most = draft.key.detailApplies ? verdict.strength + maximumChromaDetailStrength : verdict.strength;
        draft.ceiling = scoreOfVerdict (context, verdict, draft.special, most, fromRow, toRow);
        return draft;
    }

    // Adds the real chroma detail to the draft's verdict, so the draft is changed by the call. The
    // rows must be the ones the draft was made for.
    TransitionScore finishTransitionScore (const SearchContext& context, TransitionScoreDraft& draft, int fromRow, int toRow)
    {
        if (! draft.key.detailApplies)
            return draft.ceiling;

        const auto& from = context.rows[(size_t) fromRow];
        const auto& to = context.rows[(size_t) toRow];
        // The outgoing track supplies the sum of its second half and the incoming track that of
        // its first half.
        addChromaDetail (draft.key, from.distributions(), to.distributions(), context.request.strategy, &from.distributionSums[1],
                         &to.distributionSums[0]);
        return scoreOfVerdict (context, draft.key.verdict, draft.special, draft.key.verdict.strength, fromRow, toRow);
    }

    TransitionScore transitionScore (const SearchContext& context, int position, int fromRow, int toRow, double mixBpm)
    {
        const auto& strategy = context.request.strategy;
        const auto fromFit = admitTrackBpm (strategy, context.rows[(size_t) fromRow].bpm, mixBpm);
        const auto toFit = admitTrackBpm (strategy, context.rows[(size_t) toRow].bpm, mixBpm);

        auto draft = draftTransitionScore (context, position, fromRow, toRow, fromFit, toFit);
        return finishTransitionScore (context, draft, fromRow, toRow);
    }

    // Changes the context's memo, so it is not for concurrent use on one context. The key holds
    // the exact Mix BPM: 128.0 and 128.4 are scored and stored separately.
    TransitionScore transitionCacheInsert (SearchContext& context, int position, int fromRow, int toRow, double mixBpm)
    {
        auto& memo = context.transitionMemo[(size_t) position];
        const MemoKey key { mixBpm, fromRow, toRow };
        const auto found = memo.find (key);

        if (found != memo.end())
            return found->second;

        const auto score = transitionScore (context, position, fromRow, toRow, mixBpm);
        memo.emplace (key, score);
        return score;
    }

    // A bias of 1 favours stable keys and 3 the others, by 4 points; other values add nothing. A
    // base of 0.7 on a stable row under bias 1 gives 4.7, or 12.7 if it is also the slot's own
    // track.
    double candidateScore (const SearchContext& context, int position, int row)
    {
        const auto& candidate = context.rows[(size_t) row];
        auto score = candidate.baseScore;

        if (context.keyChangeBias == 1 && candidate.stableKey)
            score += 4.0;
        else if (context.keyChangeBias == 3 && ! candidate.stableKey)
            score += 4.0;

        // Returning here leaves out the bonus for the slot's own track, which would far outweigh a
        // jitter of at most 0.5 and hold a variation to the current Mix.
        if (context.request.variationSeed != 0)
            return score + variationJitter (candidate.variationId, candidate.inCurrentMix);

        if (context.isSlotRow (position, row))
            score += 8.0;

        return score;
    }

    // A used row may return only at a locked slot whose own track it is, so a track locked in two
    // slots can fill both. usedRows needs an entry for each row.
    bool isCandidateAllowedAt (const SearchContext& context, const std::vector<bool>& usedRows, int position, int row)
    {
        if (! usedRows[(size_t) row])
            return true;

        const auto& slots = context.request.slots;
        return position < (int) slots.size() && slots[(size_t) position].locked
            && context.isSlotRow (position, row);
    }

    // Takes the largest base among the possible transition kinds, then adds the extras that can
    // apply on top. With 3 enabled rules the base is 300; guided harmony raises it to 400 + 60 =
    // 460, and a gem of rank 2 to 400 + 40 + 40 = 480.
    void computeStrengthBounds (SearchContext& context)
    {
        const auto& request = context.request;
        const auto n = (double) countEnabledRules (request.strategy.transitionProfile);
        auto bound = 100.0 * n;

        bool guided = false, savedGemApproval = false;
        for (const auto& slot : request.slots)
        {
            guided = guided || slot.approval == SlotApproval::guidedHarmony;
            savedGemApproval = savedGemApproval || slot.approval == SlotApproval::savedGem;
        }

        if (guided)
            bound = std::max (bound, (n + 1.0) * 100.0 + 20.0 * n);

        if (! request.savedGems.empty() || savedGemApproval)
        {
            int largest = 0;
            for (const auto& gem : request.savedGems)
                largest = std::max (largest, (int) gem.rank);

            bound = std::max (bound, (n + 1.0) * 100.0 + 40.0 + 20.0 * largest);
        }

        if (request.strategy.bpmStrategy != BpmStrategy::none)
            bound += 20.0;

        // One row with valid distributions is enough to raise the bound for the whole search.
        if (request.strategy.useChromaDetailRanking)
            for (const auto& row : context.rows)
                if (row.distributions().valid)
                {
                    bound += 30.0;
                    break;
                }

        // The 8 covers two tracks rated 5, whose halved terms sum to 0.5 * (8 + 8).
        context.maxTransitionStrength = bound + 8.0;
        context.maxTransitionJitter = request.variationSeed != 0 ? 0.5 : 0.0;
    }

    // Sequences must keep their order without overlapping, though gaps are allowed. With 10
    // positions and lengths 3 and 2, a first start of 0 lets the second start anywhere from 3 to
    // 8.
    bool validPlacement (const std::vector<LockedSequence>& sequences, const std::vector<int>& starts, int positionCount)
    {
        if (starts.size() != sequences.size())
            return false;

        for (size_t i = 0; i < sequences.size(); ++i)
        {
            const auto length = sequences[i].length();
            // Negative when the sequence is longer than the route; no start can then satisfy both
            // limits and the placement fails.
            const auto maxStart = positionCount - length;
            const auto minStart = i == 0 ? 0 : std::max (starts[i - 1] + sequences[i - 1].length(), 0);
            const auto start = starts[i];

            if (start < minStart || start > maxStart)
                return false;

            // An intro is fixed to the first position and a closer must end exactly at the last
            // one, so a sequence with both has to fill the whole route.
            if (sequences[i].hasIntro && start != 0)
                return false;

            if (sequences[i].hasCloser && start != maxStart)
                return false;
        }

        return true;
    }

    // Sums how far each sequence moves, weighted by its length: three slots moved from position 2
    // to 5 cost 3 * 3 = 9. Leaving everything in place costs 0.
    int placementCost (const std::vector<LockedSequence>& sequences, const std::vector<int>& starts)
    {
        int cost = 0;
        for (size_t i = 0; i < sequences.size() && i < starts.size(); ++i)
            cost += std::abs (starts[i] - sequences[i].first) * sequences[i].length();

        return cost;
    }
}
