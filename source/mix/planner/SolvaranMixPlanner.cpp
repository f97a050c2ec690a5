/*
 * Plans a tracklist: the request is checked, the tracks are filtered into candidate rows, a route
 * is searched through those rows, and the route becomes slots with an evaluated transition between
 * neighbours. generate() is the entry and hands the rows to a GenerationRun, which searches once
 * when locks stay put, or placement by placement, cheapest first, when locked sequences may move.
 * The passes of one run share a SearchControl and a pass counter, so their order matters for the
 * budget and the reported progress. Cancellation is polled between stages and returned as a flag;
 * a refusal is returned as a message.
 */
#include "mix/planner/SolvaranMixPlanner.h"

#include <cmath>
#include <set>

namespace SolvaranMixPlanner
{
    namespace
    {
        // Marks an offset that a sequence cannot take. initialPlacement compares a cell with it
        // before building on that cell, so no sum ever starts from this value.
        constexpr int unreachable = 536870911;

        // Result::succeeded reads a non-empty message as failure, so the text passed here must not
        // be empty.
        Result failed (const juce::String& message)
        {
            Result result;
            result.message = message;
            return result;
        }

        // Leaves the message empty, so callers must look at the cancelled flag, not the message,
        // to recognise this result.
        Result cancelledResult()
        {
            Result result;
            result.cancelled = true;
            return result;
        }

        // The finite check is needed for infinity, which would pass the comparison with zero; NaN
        // fails either way.
        bool usable (double value) { return std::isfinite (value) && value > 0.0; }

        // Clears only what describes the step from the previous track into this slot. The slot's
        // path, lock and exclusions stay, because they hold whatever track comes before.
        void resetIncomingTransition (Slot& slot)
        {
            slot.approvedIncomingPath = {};
            slot.approval = SlotApproval::none;
            slot.transitionProvenance.reset();
        }

        // Walks the route once, fills a slot per row and evaluates each neighbouring pair again
        // with the final Mix BPM. A route of n tracks gives n slots and n - 1 transitions, where
        // transitions[i - 1] leads into slots[i]. The request's slots must already line up with
        // the route's first position, which GenerationRun::finish sees to.
        Result completeTracklist (const Request& request, const std::vector<CandidateRow>& rows, const RouteResult& route)
        {
            const auto& tracks = request.tracks();
            const auto& strategy = request.strategy;
            const auto length = (int) route.route.size();

            double mixBpm = 0.0;

            // The requested tempo wins, then the search's own guess for a shortened route, then
            // the first track's tempo. The last is rounded unless the BPM strategy is none: 127.6
            // becomes 128. With no usable value the Mix BPM stays 0.
            if (request.hasMixBpm)
                mixBpm = roundMixBpm (strategy.bpmStrategy, request.mixBpm);
            // A shorter route found backward never reached the first position, whose tempo a
            // search guesses the Mix BPM from: its transitions hold at the guess, not necessarily
            // at its own first track's tempo.
            else if (! route.complete && length > 0 && strategy.bpmStrategy != BpmStrategy::none && usable (route.mixBpm))
                mixBpm = route.mixBpm;
            else if (length > 0 && usable (rows[(size_t) route.route.front()].bpm))
                mixBpm = strategy.bpmStrategy == BpmStrategy::none ? rows[(size_t) route.route.front()].bpm
                                                                   : std::round (rows[(size_t) route.route.front()].bpm);

            // Uses the route's length rather than the requested count, so the Closer's slot lands
            // on the last track that is really there.
            auto placed = request;
            placed.slots = workingSlots (request, length);

            Result result;
            // The marker for a route without a strength must not leave the planner as if it were a
            // measured value, so it is reported as 0.
            result.weakestTransitionStrength = route.weakestStrength == noRouteStrength ? 0.0 : route.weakestStrength;
            result.searchNodes = route.evaluatedNodes;
            result.requestedTrackCount = request.targetTrackCount;
            // Exhausting the search proves nothing about a partial route, so both conditions are
            // needed.
            result.provenOptimal = route.exhausted && route.complete;
            result.stoppedBySearchBudget = route.budgetStopped;
            // Compared with what was asked for, not with the positions searched: 24 tracks for a
            // request of 30 count as shortened even when only 24 were available.
            result.shortened = length < request.targetTrackCount;
            result.mixBpm = mixBpm;

            const auto chroma = strategy.useChromaDetailRanking;
            static const KeyDistributionPair none;

            for (int i = 0; i < length; ++i)
            {
                if (request.cancelRequested())
                    return cancelledResult();

                // Without a Closer the working slots keep their own number and may be fewer than
                // the tracks on the route. Positions past their end start from a default Slot.
                const auto existed = i < (int) placed.slots.size();
                const auto original = existed ? placed.slots[(size_t) i] : Slot {};
                const auto& row = rows[(size_t) route.route[(size_t) i]];
                const auto reference = tracks[(size_t) row.trackIndex].referenceKey();

                auto slot = original;
                slot.path = reference;

                // The first track has no predecessor, so an approval or provenance left from an
                // earlier order is dropped and no transition is added.
                if (i == 0)
                {
                    resetIncomingTransition (slot);
                    result.slots.push_back (std::move (slot));
                    continue;
                }

                const auto& previous = rows[(size_t) route.route[(size_t) i - 1]];
                const auto previousReference = tracks[(size_t) previous.trackIndex].referenceKey();
                // Looks up the saved record for this pair at this position. A special record
                // passes its own kind to the evaluation; otherwise the pair is judged as a normal
                // transition.
                const auto record = placed.savedGemCount (i, previousReference, reference);
                auto evaluation = evaluateKeyTransition (previous.endKey, row.startKey, chroma ? previous.distributions() : none,
                                                         chroma ? row.distributions() : none, strategy, previous.bpm, row.bpm, mixBpm,
                                                         record.special ? record.kind : TransitionKind::normal, record, true);

                // An approval belongs to one exact pair. It survives only if the slot already held
                // this track and the approved predecessor is the track that now comes before it;
                // changing either side voids it.
                const auto keeps = existed && original.approvedIncomingPath.isNotEmpty()
                                && isSamePathKey (original.approvedIncomingPath, previousReference)
                                && isSamePathKey (original.path, reference);

                if (keeps)
                {
                    // Provenance has a stricter test than the approval: it must name this
                    // destination, and the pair must still be locked together at this position.
                    const auto provenanceHolds = original.transitionProvenance.has_value()
                                              && isSamePathKey (original.transitionProvenance->destinationPath, reference)
                                              && placed.isLockedPairAt (i, previousReference, reference);

                    if (! provenanceHolds)
                    {
                        slot.transitionProvenance.reset();

                        // With neither valid provenance nor an explicit approval, nothing backs
                        // the approved path any more, so it goes as well. A slot with an approval
                        // keeps its path and loses only the provenance.
                        if (slot.approval == SlotApproval::none)
                            slot.approvedIncomingPath = {};
                    }
                }
                else
                {
                    resetIncomingTransition (slot);
                }

                // One incompatible pair rejects the whole tracklist; the slots gathered so far are
                // discarded with the local result.
                if (! evaluation.compatible)
                    return failed ("No complete tracklist satisfies the current transition rules");

                result.slots.push_back (std::move (slot));
                result.transitions.push_back (std::move (evaluation));
            }

            return result;
        }

        // Orders by cost, then by the offsets compared element by element. The second key is
        // needed in a set: without it two different placements of equal cost would count as
        // duplicates and one would be lost.
        struct PlacementOrder
        {
            bool operator() (const std::pair<int, std::vector<int>>& a, const std::pair<int, std::vector<int>>& b) const
            {
                return a.first != b.first ? a.first < b.first : a.second < b.second;
            }
        };
    }

    // Checks the shape before the contents: n slots need exactly n - 1 transitions. An empty
    // result fails, while a single slot with no transitions passes.
    bool Result::isFullyCompatible (const Result& result)
    {
        if (result.slots.empty() || result.transitions.size() + 1 != result.slots.size())
            return false;

        for (const auto& transition : result.transitions)
            if (! transition.compatible)
                return false;

        return true;
    }

    // All three tests are needed: a cancelled or refused result has no slots here, but a run can
    // also be marked cancelled after its plan was completed.
    bool Result::succeeded (const Result& result)
    {
        return ! result.cancelled && result.message.isEmpty() && isFullyCompatible (result);
    }

    // Finds the run of equal lock state around a position, locked or unlocked, as a half-open
    // range. The number counts runs from 1 at the start of the list: with locked, locked,
    // unlocked, locked, position 3 gives first 3, end 4, number 3. A position outside the list
    // gives nullopt.
    std::optional<LockSegment> lockedRunAt (const std::vector<Slot>& slots, int position)
    {
        if (position < 0 || position >= (int) slots.size())
            return std::nullopt;

        const auto locked = slots[(size_t) position].locked;
        auto first = position;
        while (first > 0 && slots[(size_t) first - 1].locked == locked)
            --first;

        auto end = position + 1;
        while (end < (int) slots.size() && slots[(size_t) end].locked == locked)
            ++end;

        // Each change of lock state up to and including the run's first slot starts a new run, so
        // the count of changes plus one is its number.
        int number = 1;
        for (int p = 1; p <= first; ++p)
            number += slots[(size_t) p].locked != slots[(size_t) p - 1].locked ? 1 : 0;

        return LockSegment { first, end, number, locked };
    }

    // Counts locked and unlocked runs alike, in step with the numbering in lockedRunAt: the last
    // run's number equals this count.
    int countLockRuns (const std::vector<Slot>& slots)
    {
        if (slots.empty())
            return 0;

        int runs = 1;
        for (size_t i = 1; i < slots.size(); ++i)
            runs += slots[i].locked != slots[i - 1].locked ? 1 : 0;

        return runs;
    }

    // Moves the first slot marked as Closer to position count - 1 and cuts or pads the others to
    // fill the places before it. Five slots with the Closer at index 2 and a count of 8 become
    // four slots, three default ones and the Closer. Without a Closer, or with a count below 1,
    // the slots come back unchanged, so the size need not equal count.
    std::vector<Slot> workingSlots (const Request& request, int count)
    {
        auto slots = request.slots;
        const auto closer = std::find_if (slots.begin(), slots.end(), [] (const Slot& s) { return s.closer; });

        if (closer == slots.end() || count <= 0)
            return slots;

        // Copied first, because erasing invalidates the iterator and the slot it points to.
        const auto closerSlot = *closer;
        slots.erase (closer);
        slots.resize ((size_t) count - 1);
        slots.push_back (closerSlot);
        return slots;
    }

    // The result has exactly the requested length, or none if that is negative. Positions that
    // fall outside the source, on either side, stay default slots.
    std::vector<Slot> sliceSlots (const std::vector<Slot>& slots, int start, int length)
    {
        std::vector<Slot> slice ((size_t) std::max (0, length));

        for (int k = 0; k < length; ++k)
            if (start + k >= 0 && start + k < (int) slots.size())
                slice[(size_t) k] = slots[(size_t) (start + k)];

        return slice;
    }

    // Cuts the locked slots into blocks that move as a unit, in list order, with their original
    // half-open range. Each run of neighbouring locked slots is one block, except a run that holds
    // the Intro and a later Closer.
    std::vector<LockedSequence> lockedSequences (const Request& request)
    {
        const auto& slots = request.slots;
        std::vector<LockedSequence> sequences;

        const auto add = [&] (int first, int end)
        {
            // An Intro directly followed by the Closer leaves nothing between them; this drops
            // that empty middle block.
            if (end <= first)
                return;

            LockedSequence sequence;
            sequence.first = first;
            sequence.end = end;
            sequence.slots.assign (slots.begin() + first, slots.begin() + end);

            for (const auto& slot : sequence.slots)
            {
                sequence.hasIntro = sequence.hasIntro || slot.intro;
                sequence.hasCloser = sequence.hasCloser || slot.closer;
            }

            sequences.push_back (std::move (sequence));
        };

        for (int i = 0; i < (int) slots.size();)
        {
            if (! slots[(size_t) i].locked)
            {
                ++i;
                continue;
            }

            auto end = i;
            while (end < (int) slots.size() && slots[(size_t) end].locked)
                ++end;

            int intro = -1, closer = -1;
            for (int k = i; k < end; ++k)
            {
                if (intro < 0 && slots[(size_t) k].intro)
                    intro = k;

                if (closer < 0 && slots[(size_t) k].closer)
                    closer = k;
            }

            // The Intro is pinned to the start and the Closer to the end, so one block holding
            // both could fit only at its exact length. A run at 0 to 4 with the Intro at 0 and the
            // Closer at 4 becomes [0, 1), [1, 4) and [4, 5), and the middle can then shift.
            if (intro >= 0 && closer > intro)
            {
                add (i, intro + 1);
                add (intro + 1, closer);
                add (closer, end);
            }
            else
            {
                add (i, end);
            }

            i = end;
        }

        return sequences;
    }

    // Finds the cheapest valid offsets by dynamic programming, keeping the sequences in order and
    // without overlap. The cost is the distance each sequence moves times its length. For two
    // sequences of length 2 at 0 and 3 and a count of 4, the second can start at 2 at the latest,
    // which gives offsets 0 and 2 at a cost of 2. The placement stays invalid when nothing fits.
    Placement initialPlacement (const std::vector<LockedSequence>& sequences, int count)
    {
        Placement placement;

        if (sequences.empty())
        {
            placement.valid = true;
            return placement;
        }

        if (count < 1)
            return placement;

        const auto size = (size_t) count;
        // cost[k][o] is the lowest total for sequences 0 to k with sequence k starting at o;
        // from[k][o] is the start of sequence k - 1 that gave it.
        std::vector<std::vector<int>> cost (sequences.size(), std::vector<int> (size, unreachable));
        std::vector<std::vector<int>> from (sequences.size(), std::vector<int> (size, -1));

        // An Intro's sequence may only start at 0 and a Closer's may only end at the last
        // position. A sequence with both therefore fits only if its length equals the count.
        const auto allowed = [count] (const LockedSequence& sequence, int offset)
        {
            const auto maxStart = count - sequence.length();

            if (offset < 0 || offset > maxStart)
                return false;

            if (sequence.hasIntro && offset != 0)
                return false;

            return ! sequence.hasCloser || offset == maxStart;
        };

        for (size_t k = 0; k < sequences.size(); ++k)
        {
            const auto& sequence = sequences[k];

            if (sequence.length() > count)
                return placement;

            // best[x]: the cheapest offset of the previous sequence at 0..x (earliest on ties).
            std::vector<int> bestOffset (size, -1);

            if (k > 0)
                for (int x = 0, running = -1; x < count; ++x)
                {
                    // The strict comparison keeps the earlier offset on a tie, so the same input
                    // gives the same placement each time.
                    if (cost[k - 1][(size_t) x] < unreachable && (running < 0 || cost[k - 1][(size_t) x] < cost[k - 1][(size_t) running]))
                        running = x;

                    bestOffset[(size_t) x] = running;
                }

            for (int o = 0; o < count; ++o)
            {
                if (! allowed (sequence, o))
                    continue;

                // Weighted by length, so moving three tracks by one place costs as much as moving
                // one track by three.
                const auto own = std::abs (o - sequence.first) * sequence.length();

                if (k == 0)
                {
                    cost[k][(size_t) o] = own;
                    continue;
                }

                // The latest start of the previous sequence that does not overlap this one.
                // Because bestOffset covers every start from 0 up to x, one lookup replaces an
                // inner loop.
                const auto x = o - sequences[k - 1].length();

                if (x < 0 || bestOffset[(size_t) x] < 0)
                    continue;

                cost[k][(size_t) o] = cost[k - 1][(size_t) bestOffset[(size_t) x]] + own;
                from[k][(size_t) o] = bestOffset[(size_t) x];
            }
        }

        int last = -1;
        for (int o = 0; o < count; ++o)
            if (cost.back()[(size_t) o] < unreachable && (last < 0 || cost.back()[(size_t) o] < cost.back()[(size_t) last]))
                last = o;

        if (last < 0)
            return placement;

        placement.offsets.assign (sequences.size(), 0);
        placement.cost = cost.back()[(size_t) last];

        // Follows the stored predecessors from the last sequence back to the first. The first has
        // -1 as predecessor, but the loop ends before that is used as an index.
        for (auto k = (int) sequences.size() - 1, o = last; k >= 0; --k)
        {
            placement.offsets[(size_t) k] = o;
            o = from[(size_t) k][(size_t) o];
        }

        placement.valid = true;
        return placement;
    }

    // Builds the slot list for one placement in two steps: first the request's slots with the
    // locked ones emptied, then the sequences at their new offsets. Emptying first keeps a moved
    // track from also remaining at its old position. An unlocked slot under a sequence is
    // overwritten.
    std::vector<Slot> placementSlots (const Request& request, const std::vector<LockedSequence>& sequences,
                                      const std::vector<int>& offsets, int count)
    {
        std::vector<Slot> slots ((size_t) std::max (0, count));

        for (int i = 0; i < count && i < (int) request.slots.size(); ++i)
        {
            slots[(size_t) i] = request.slots[(size_t) i];

            if (slots[(size_t) i].locked)
            {
                // Exclusions belong to the position, not to the track that was locked there, so
                // they outlive the emptied slot.
                Slot emptied;
                emptied.excludedPaths = slots[(size_t) i].excludedPaths;
                slots[(size_t) i] = emptied;
            }
        }

        for (size_t k = 0; k < sequences.size() && k < offsets.size(); ++k)
            for (size_t j = 0; j < sequences[k].slots.size(); ++j)
            {
                const auto position = offsets[k] + (int) j;

                if (position < 0 || position >= count)
                    continue;

                // The moved slot gives up the exclusions of its old position and takes those of
                // the new one.
                auto placed = sequences[k].slots[j];
                placed.excludedPaths = slots[(size_t) position].excludedPaths;
                slots[(size_t) position] = std::move (placed);
            }

        return slots;
    }

    namespace
    {
        /** The strategy's own refusals, in the order they are checked; empty when it may plan. */
        juce::String strategyProblem (const Strategy& strategy)
        {
            if (countEnabledRules (strategy.transitionProfile) == 0)
                return "Enable at least one relation rule";

            // Roots are a 12-bit mask: an empty mask would leave no key to choose, and a bit above
            // the twelfth names no root.
            if (strategy.allowedRoots == 0 || (strategy.allowedRoots & ~0x0fffu) != 0)
                return "Enable at least one valid root in Allowed Keys";

            if (strategy.allowedModes == 0 || (strategy.allowedModes & 0xc0u) != 0)
                return "Enable at least one valid mode in Allowed Keys";

            return {};
        }

        /** The positions the locks need: every locked slot when runs may move, else up to the last
            locked slot that is not the Closer, plus one for a locked Closer. */
        int requiredPositions (const Request& request)
        {
            int required = 0;

            if (request.lockedSequencesMayMove)
            {
                for (const auto& slot : request.slots)
                    required += slot.locked ? 1 : 0;

                return required;
            }

            int highest = -1;
            bool closer = false;

            for (int i = 0; i < (int) request.slots.size(); ++i)
            {
                const auto& slot = request.slots[(size_t) i];

                if (slot.locked && ! slot.closer)
                    highest = i;

                closer = closer || (slot.locked && slot.closer);
            }

            // With fixed locks at 1 and 4 and a locked Closer at 9 this gives 6: positions 0 to 4
            // must exist, and the Closer can move up to follow them. If the runs may move, the
            // same locks need only 3.
            return highest + 1 + (closer ? 1 : 0);
        }

        /** The key-change bias of the candidate scores: the policy's own value for the two
            preferences under split-track matching, else neutral (the requirements filter rows). */
        int keyChangeBias (const Request& request)
        {
            if (request.strategy.keyMatchingScope == KeyMatchingScope::splitTrack
                && (request.keyChangePolicy == KeyChangePolicy::preferStable || request.keyChangePolicy == KeyChangePolicy::preferChanging))
                return (int) request.keyChangePolicy;

            return 2;
        }

        // Ends the progress at 1.0 along with the refusal, for failures found once the candidates
        // are known.
        Result failedWithFullProgress (const Request& request, const juce::String& message, bool stoppedBySearchBudget)
        {
            auto result = failed (message);
            result.stoppedBySearchBudget = stoppedBySearchBudget;
            Request::reportProgress (request, 1.0);
            return result;
        }

        /** A placement of the locked sequences waiting to be searched, ordered by its cost. */
        using QueuedPlacement = std::pair<int, std::vector<int>>;

        /**
            The route searches of one generation over a fixed number of positions: the Gem tables,
            the shared search budget and the pass counter live as long as the run. Each pass
            reports its progress in its own share of the whole: pass a in [a/(a+1), (a+1)/(a+2)],
            mapped into 0.05..0.95.
        */
        class GenerationRun
        {
        public:
            // Keeps references to the request and rows, so both must outlive the run. The Gem
            // tables are built here from the rows, which must therefore be in their final state
            // before construction.
            GenerationRun (const Request& r, const std::vector<CandidateRow>& candidateRows, int positions)
                : request (r), rows (candidateRows), count (positions),
                  tables (buildSavedGemTables (r, candidateRows)), bias (keyChangeBias (r))
            {
            }

            /** The Mix as it stands: its locks stay where they are. */
            Result withFixedLocks()
            {
                const auto slots = workingSlots (request, count);
                const auto route = searchPass (slots);

                if (route.cancelled)
                    return cancelledResult();

                // A partial route is usable only if the request accepts shorter ones and it has at
                // least one track.
                if (! route.complete && (! request.keepShorterRoute || route.route.empty()))
                {
                    const auto message = route.message.isNotEmpty()
                                           ? route.message
                                           : juce::String ("No tracklist satisfies the current locks, exclusions, and transition rules");
                    return failedWithFullProgress (request, message, route.budgetStopped);
                }

                if (request.cancelRequested())
                    return cancelledResult();

                auto result = finish (slots, route);

                // A cancelled run leaves the progress where it stopped.
                if (! result.cancelled)
                    Request::reportProgress (request, 1.0);

                return result;
            }

            /** The locked sequences may move: placements are searched in order of least
                displacement until the next one costs more than one that gave a complete route. */
            Result withMovableSequences (const std::vector<LockedSequence>& sequences)
            {
                const auto initial = initialPlacement (sequences, count);

                if (! initial.valid)
                    return failedWithFullProgress (request,
                                                   "The locked sequences cannot fit between the Intro and Closer at the requested track count",
                                                   false);

                // The queue starts with the cheapest placement and grows by single shifts. The
                // visited set holds whatever was ever queued, so a placement reached by two paths
                // is searched once and the loop ends.
                std::set<QueuedPlacement, PlacementOrder> queue { { initial.cost, initial.offsets } };
                std::set<std::vector<int>> visited { initial.offsets };
                std::optional<Best> best;
                bool allProven = true, anyBudgetStop = false, budgetStopped = false, foundComplete = false, firstIteration = true;
                int foundCost = 0;
                juce::String lastMessage;

                while (! queue.empty())
                {
                    if (request.cancelRequested())
                        return cancelledResult();

                    const auto top = *queue.begin();

                    // Strictly less: placements that cost the same as the complete one are still
                    // searched, since one of them may give a better route.
                    if (foundComplete && foundCost < top.first)
                        break;

                    // The budget is shared by the passes, so once it has run out further passes
                    // are pointless in automatic mode. A route already found is still returned;
                    // otherwise the run fails as stopped by the budget.
                    if (! firstIteration && request.searchMode == SearchMode::automatic && control.stopped)
                    {
                        budgetStopped = true;

                        if (best.has_value())
                            break;

                        return failedWithFullProgress (request, "No compatible route was found within the automatic search budget", true);
                    }

                    firstIteration = false;
                    queue.erase (queue.begin());

                    const auto slots = placementSlots (request, sequences, top.second, count);
                    const auto route = searchPass (slots);

                    if (route.cancelled)
                        return cancelledResult();

                    // One pass that was not exhausted is enough to lose the proof of optimality
                    // for the whole run.
                    allProven = allProven && route.exhausted;
                    anyBudgetStop = anyBudgetStop || route.budgetStopped;

                    if (! route.complete && (! request.keepShorterRoute || route.route.empty()))
                    {
                        if (route.message.isNotEmpty())
                            lastMessage = route.message;
                    }
                    else
                    {
                        if (replacesBest (route, top.first, best))
                            best = Best { route, slots, top.second, top.first };

                        if (route.complete)
                        {
                            foundComplete = true;
                            foundCost = top.first;
                        }
                    }

                    // Runs after failed placements too; otherwise a first placement without a
                    // route would end the search.
                    queueNeighbours (sequences, top.second, visited, queue);
                }

                if (! best.has_value())
                {
                    const auto message = lastMessage.isNotEmpty()
                                           ? lastMessage
                                           : juce::String ("No tracklist satisfies the current locked sequences, exclusions, and transition rules");
                    return failedWithFullProgress (request, message, anyBudgetStop || budgetStopped);
                }

                auto result = finish (best->slots, best->route);

                if (result.cancelled)
                    return result;

                // Skipped if building the tracklist failed, as that result holds no plan to
                // describe.
                if (result.message.isEmpty())
                {
                    result.provenOptimal = result.provenOptimal && ! budgetStopped && allProven;
                    result.stoppedBySearchBudget = result.stoppedBySearchBudget || anyBudgetStop || budgetStopped;
                    result.movedLockedSequences = movedSequences (sequences, *best);
                }

                Request::reportProgress (request, 1.0);
                return result;
            }

        private:
            /** The best placement's route so far, with the slots and offsets it was found on. */
            struct Best
            {
                RouteResult route;
                std::vector<Slot> slots;
                std::vector<int> offsets;
                int cost = 0;
            };

            // Searches one placement and gives it the next slice of the progress. Pass 0 reports
            // 0.05 to 0.5 and pass 1 reports 0.5 to 0.65, so the value keeps rising although the
            // number of passes is unknown.
            RouteResult searchPass (const std::vector<Slot>& slots)
            {
                const auto from = (double) passNumber / (passNumber + 1);
                const auto to = (double) (passNumber + 1) / (passNumber + 2);
                ++passNumber;

                auto pass = request;
                pass.slots = slots;
                // Captures the original request, not the copy: reporting through the copy would
                // call this same callback again without end.
                pass.onProgress = [&owner = request, from, to] (double value)
                {
                    const auto mapped = from + (to - from) * juce::jlimit (0.0, 1.0, value);
                    Request::reportProgress (owner, 0.05 + 0.9 * mapped);
                };

                auto route = searchRoute (pass, rows, tables, count, bias, control);
                totalNodes += route.evaluatedNodes;
                return route;
            }

            /** The final tracklist of a route found on the slots; a partial route keeps the slots
                it spans. */
            Result finish (const std::vector<Slot>& slots, const RouteResult& route) const
            {
                auto placed = request;
                // A partial route may start after position 0, so the slots are cut to its span;
                // completeTracklist then reads slot i for track i.
                placed.slots = route.complete ? slots : sliceSlots (slots, route.start, (int) route.route.size());
                auto result = completeTracklist (placed, rows, route);
                // Replaces the node count of the winning route with the total over the passes
                // made.
                result.searchNodes = totalNodes;
                return result;
            }

            /** A longer route wins, then the cheaper placement, then the better route. */
            static bool replacesBest (const RouteResult& route, int cost, const std::optional<Best>& best)
            {
                if (! best.has_value())
                    return true;

                if (route.route.size() != best->route.route.size())
                    return route.route.size() > best->route.route.size();

                if (cost != best->cost)
                    return cost < best->cost;

                return isBetterRoute (route, best->route);
            }

            /** Every sequence but the Intro's and the Closer's, one position earlier and later. */
            void queueNeighbours (const std::vector<LockedSequence>& sequences, const std::vector<int>& offsets,
                                  std::set<std::vector<int>>& visited, std::set<QueuedPlacement, PlacementOrder>& queue) const
            {
                for (size_t k = 0; k < sequences.size(); ++k)
                {
                    if (sequences[k].hasIntro || sequences[k].hasCloser)
                        continue;

                    for (int shift : { -1, 1 })
                    {
                        auto neighbour = offsets;
                        neighbour[k] += shift;

                        // Validity is checked before the insert, so invalid offsets never enter
                        // the visited set, and an insert that finds a duplicate queues nothing.
                        if (validPlacement (sequences, neighbour, count) && visited.insert (neighbour).second)
                            queue.insert ({ placementCost (sequences, neighbour), neighbour });
                    }
                }
            }

            static std::vector<MovedLockedSequence> movedSequences (const std::vector<LockedSequence>& sequences, const Best& best)
            {
                std::vector<MovedLockedSequence> moved;

                for (size_t k = 0; k < sequences.size(); ++k)
                {
                    // Offsets count from the start of the searched positions, but the result
                    // starts at the route's first track. Offset 5 on a route starting at 2 is
                    // position 3 in the result.
                    const auto newFirst = best.offsets[k] - best.route.start;

                    if (newFirst != sequences[k].first)
                        moved.push_back ({ sequences[k].first, sequences[k].end, newFirst,
                                           std::max (newFirst + sequences[k].end - sequences[k].first, newFirst) });
                }

                return moved;
            }

            const Request& request;
            const std::vector<CandidateRow>& rows;
            const int count;
            const SavedGemTables tables;
            const int bias;
            SearchControl control;
            int passNumber = 0;
            juce::uint64 totalNodes = 0;
        };
    }

    // Runs the checks in an order that matters: the strategy before the rows are built, the locks
    // before the counts. Progress goes from 0 to 0.05 here, and the search passes take it on from
    // there.
    Result generate (const Request& request)
    {
        Request::reportProgress (request, 0.0);

        if (request.cancelRequested())
            return cancelledResult();

        if (const auto problem = strategyProblem (request.strategy); problem.isNotEmpty())
            return failed (problem);

        std::vector<CandidateRow> rows;

        if (! buildCandidateRows (request, rows))
            return cancelledResult();

        bool cancelled = false;
        const auto lockMessage = checkLockedSlots (request, rows, cancelled);

        if (cancelled)
            return cancelledResult();

        if (lockMessage.isNotEmpty())
            return failed (lockMessage);

        if (request.targetTrackCount < 1)
            return failed ("The requested track count must be at least one");

        if (rows.empty())
            return failedWithFullProgress (request, "No analyzed tracks with " + requiredAnalysisText (request)
                                                        + " satisfy the selected source and Mix filters", false);

        // Compared with the available tracks first and the requested count second, so a shortage
        // of tracks is reported before a count that is too small.
        const auto required = requiredPositions (request);
        const auto available = countAvailableTracks (request, rows);

        if (available < required)
            return failed ("The locked positions require more tracks than are available");

        if (request.targetTrackCount < required)
            return failed ("The requested track count cannot contain the current locked positions");

        if (request.targetTrackCount > available && ! request.keepShorterRoute)
            return failed ("The requested track count exceeds the available unique tracks");

        // Only a request that accepts shorter routes gets here with more tracks asked for than
        // available: 30 requested and 24 available search 24 positions.
        const auto count = std::min ((int) request.targetTrackCount, available);

        Request::reportProgress (request, 0.05);

        // Must come before the run is constructed, since the run builds its tables from these
        // rows.
        if (request.variationSeed != 0)
            prepareVariation (request, rows);

        GenerationRun run (request, rows, count);
        const auto sequences = request.lockedSequencesMayMove ? lockedSequences (request) : std::vector<LockedSequence>();

        // With nothing locked there is nothing to move, so a request that allows moving also takes
        // the single-pass path.
        return sequences.empty() ? run.withFixedLocks() : run.withMovableSequences (sequences);
    }
}
