/*
 * Finds the best route through the position pools: two beam passes give a starting incumbent, then
 * an exact depth-first search runs from both ends of the route by turns. searchRoute prepares the
 * context in a fixed order, pools before BPM options, and seeds the incumbent. Both exact searches
 * read and replace that one incumbent, so a better route found by either cuts branches in both,
 * and the first to exhaust its tree ends the run. The node count, deadline and stop flag in
 * SearchControl are shared in the same way.
 */
#include "mix/planner/SolvaranRouteSearch.h"

#include <algorithm>
#include <chrono>

namespace SolvaranMixPlanner
{
    namespace
    {
        // The steady clock does not jump when the system time is changed, so a deadline taken from
        // it keeps its length.
        juce::int64 steadyNowMilliseconds()
        {
            return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
        }

        /**
            Depth-first branch and bound over the routes of one direction, advanced one node at a
            time so that two searches (one per direction) can share the incumbent. Whichever of the
            two exhausts its tree proves the incumbent best in the route order.
        */
        class ExactSearch
        {
        public:
            // A child that was evaluated but not yet entered. Its strengths are those of the whole
            // route including this row, so entering the child only has to move them into place.
            struct Candidate
            {
                int row = -1;
                double mixBpm = 0.0;
                double secondaryIncrement = 0.0;
                std::vector<double> strengths;
            };

            // One open node on an explicit stack. It first evaluates its children, with cursor
            // walking the row and BPM pairs, then enters them in sorted order through nextChild.
            // The remaining fields hold what popFrontier needs to undo the step that led here; the
            // root has row -1 and nothing to undo.
            struct Frontier
            {
                int depth = 0;
                int row = -1;
                juce::uint64 cursor = 0;
                juce::uint64 nextChild = 0;
                // Popping restores this value rather than clearing the flag, so a row already held
                // by another position of the route stays marked.
                bool usedBefore = false;
                bool evaluating = true;
                double secondaryIncrement = 0.0;
                double previousMixBpm = 0.0;
                std::vector<Candidate> children;
                std::vector<double> savedStrengths;
            };

            ExactSearch (SearchContext& searchContext, SearchDirection searchDirection, RouteResult& best, SearchControl& searchControl)
                : context (searchContext), direction (searchDirection), incumbent (best), control (searchControl),
                  budgetMilliseconds (std::max (0, (int) searchContext.request.autoBudgetMilliseconds))
            {
                const auto& request = context.request;
                usedRows.assign (context.rows.size(), false);
                mixBpm = request.hasMixBpm ? request.mixBpm : 0.0;
                frames.push_back ({});

                const auto count = context.positionCount;
                secondaryBound.assign ((size_t) count + 1, 0.0);

                // secondaryBound[d] is the most that depths d and later can add to the secondary
                // score: the largest candidate score of each position plus the largest jitter of
                // each transition. Depth 0 has no transition. With largest scores 3 and 2 in
                // search order and a jitter of 0.1, the bounds are 5.1, 2.1 and 0. Filling from
                // the end lets each entry build on the next.
                for (int d = count - 1; d >= 0; --d)
                {
                    const auto q = searchPosition (d);
                    double largest = 0.0;

                    for (auto row : context.positionRows[(size_t) q])
                        largest = std::max (largest, candidateScore (context, q, row));

                    secondaryBound[(size_t) d] = largest + secondaryBound[(size_t) d + 1] + (d > 0 ? context.maxTransitionJitter : 0.0);
                }
            }

            bool isFinished() const { return finished; }

            // Counts finished subtrees below the root. It stays 0 until the root's children have
            // all been evaluated, as their number is unknown before that.
            double progressFraction() const
            {
                if (finished)
                    return 1.0;

                return rootChildren > 0 ? (double) completedRootChildren / (double) rootChildren : 0.0;
            }

            // Evaluates at most one row and BPM pair per call, so callers can alternate two
            // searches finely. Sorting, entering and leaving nodes happen within the loop without
            // returning. Between steps, route, usedRows, strengths, secondary and mixBpm describe
            // the node on top of the stack.
            void advance()
            {
                const auto& request = context.request;

                for (;;)
                {
                    if (finished || incumbent.cancelled || control.stopped)
                        return;

                    // This reference points into frames, so it must not be used after a push or a
                    // pop; each branch that does either goes straight back to the loop's start.
                    auto& level = frames.back();
                    const auto depth = level.depth;

                    if (depth == context.positionCount)
                    {
                        if (! incumbent.complete || isBetterRoute (strengths, secondary, incumbent.strengths, incumbent.secondary))
                        {
                            incumbent.route = route;
                            incumbent.usedRows = usedRows;
                            incumbent.strengths = strengths;
                            incumbent.secondary = secondary;
                            incumbent.mixBpm = mixBpm;
                            incumbent.start = 0;
                            incumbent.weakestStrength = weakestStrength (strengths, secondary, route.size());
                            incumbent.complete = true;
                            incumbent.message = {};
                        }

                        popFrontier();
                        continue;
                    }

                    // Tested on each visit and not just on entry, because the incumbent may have
                    // improved since, here or in the other search.
                    if (! canImprove (depth))
                    {
                        popFrontier();
                        continue;
                    }

                    const auto position = searchPosition (depth);
                    const auto& rows = context.positionRows[(size_t) position];
                    // Without a fixed Mix BPM, the first track's rounded BPM sets it. A backward
                    // search places that track last, so its root has to try each possible BPM with
                    // each row.
                    const auto options = ! request.hasMixBpm && route.empty() && direction.backward != 0
                                           ? context.bpmOptions.size() : (size_t) 1;
                    const auto pairs = (juce::uint64) (options * rows.size());

                    if (level.evaluating)
                    {
                        if (level.cursor < pairs)
                        {
                            const auto n = level.cursor++;

                            // Options vary fastest: with 3 options, pair 7 is row entry 2 with
                            // option 1. The root of a forward search has one option, so there the
                            // pair number is the row entry itself.
                            if (admitNode())
                                evaluateChild (level, position, rows[(size_t) (n / options)], (int) (n % options));

                            return;
                        }

                        // Best children go first, so that strong routes turn up early and more of
                        // the later branches can be cut.
                        std::stable_sort (level.children.begin(), level.children.end(), compareCandidates);
                        level.evaluating = false;

                        if (depth == 0)
                            rootChildren = level.children.size();

                        continue;
                    }

                    if (level.nextChild < level.children.size())
                    {
                        auto child = std::move (level.children[(size_t) level.nextChild++]);
                        Frontier next;
                        next.depth = depth + 1;
                        next.row = child.row;
                        next.usedBefore = usedRows[(size_t) child.row];
                        next.secondaryIncrement = child.secondaryIncrement;
                        next.previousMixBpm = mixBpm;
                        // The parent's strengths and Mix BPM must be saved before the child's
                        // values replace them below.
                        next.savedStrengths = std::move (strengths);

                        pushByDirection (direction, route, child.row);
                        usedRows[(size_t) child.row] = true;
                        strengths = std::move (child.strengths);
                        secondary += child.secondaryIncrement;
                        mixBpm = child.mixBpm;
                        frames.push_back (std::move (next));

                        // A backward route covers the last positions: with 8 positions and 3
                        // tracks placed it starts at position 5.
                        const auto start = direction.backward != 0 ? context.positionCount - (int) route.size() : 0;
                        offerPartialRoute (request, incumbent, route, usedRows, strengths, secondary, mixBpm, start);
                        continue;
                    }

                    popFrontier();
                }
            }

        private:
            SearchContext& context;
            SearchDirection direction;
            RouteResult& incumbent;
            SearchControl& control;
            juce::int64 budgetMilliseconds;
            // Kept in playing order in both directions: a forward search grows it at the back, a
            // backward one at the front.
            std::vector<int> route;
            std::vector<bool> usedRows;
            std::vector<double> strengths;
            double secondary = 0.0;
            double mixBpm = 0.0;
            std::vector<Frontier> frames;
            std::vector<double> secondaryBound;
            juce::uint64 completedRootChildren = 0;
            juce::uint64 rootChildren = 0;
            bool finished = false;

            int searchPosition (int depth) const
            {
                return direction.backward != 0 ? context.positionCount - 1 - depth : depth;
            }

            /** Strengths (greater first, longer first), secondary increment, row, Mix BPM. */
            static bool compareCandidates (const Candidate& a, const Candidate& b)
            {
                const auto order = compareScoreVectors (a.strengths, b.strengths);

                if (order != 0)
                    return order > 0;

                if (a.secondaryIncrement != b.secondaryIncrement || std::isnan (a.secondaryIncrement) || std::isnan (b.secondaryIncrement))
                    return a.secondaryIncrement > b.secondaryIncrement;

                // The row index, then the Mix BPM, settles what is still tied, so the visiting
                // order does not depend on chance.
                if (a.row != b.row)
                    return a.row < b.row;

                return a.mixBpm < b.mixBpm;
            }

            // Tells whether the best conceivable completion still beats the incumbent. Transitions
            // not yet made are taken at the maximum strength: with 4 positions, one strength of
            // 0.6 and a maximum of 0.9, the list becomes 0.6, 0.9, 0.9. Until a complete route
            // exists nothing is cut.
            bool canImprove (int depth) const
            {
                if (! incumbent.complete)
                    return true;

                const auto transitions = context.positionCount < 2 ? (size_t) 0 : (size_t) context.positionCount - 1;
                auto optimistic = strengths;
                optimistic.resize (transitions, context.maxTransitionStrength);
                std::sort (optimistic.begin(), optimistic.end());

                const auto order = compareScoreVectors (optimistic, incumbent.strengths);

                if (order != 0)
                    return order > 0;

                // Used only when the strengths tie. The comparison is strict, so a branch that
                // could at best equal the incumbent is cut.
                return secondary + secondaryBound[(size_t) depth] > incumbent.secondary;
            }

            // Counts a node and decides whether it may be evaluated. Optimal mode ends only by
            // exhaustion or a cancel; other modes get nodeAllowance nodes free of the clock and
            // then a time budget.
            bool admitNode()
            {
                const auto& request = context.request;
                ++incumbent.evaluatedNodes;
                ++control.nodes;

                if (request.cancelRequested())
                {
                    incumbent.cancelled = true;
                    return false;
                }

                if (request.searchMode == SearchMode::optimal)
                    return true;

                if (control.stopped)
                    return false;

                // The clock starts at the first node past the allowance. With an allowance of
                // 1000, nodes 1 to 1000 of both searches together pass untimed and node 1001 sets
                // the deadline; a budget of 0 stops the search right there.
                if (! control.deadlineSet)
                {
                    if (control.nodes <= request.nodeAllowance)
                        return true;

                    control.deadline = steadyNowMilliseconds() + budgetMilliseconds;
                    control.deadlineSet = true;
                }

                if (steadyNowMilliseconds() < control.deadline)
                    return true;

                // The control is shared, so this ends the other search as well.
                control.stopped = true;
                return false;
            }

            // Adds a child to the level if the row is allowed, fits the Mix BPM and joins the
            // route by a compatible transition. It works on a copy of the strengths, so a rejected
            // row leaves the search state untouched.
            void evaluateChild (Frontier& level, int position, int row, int option)
            {
                const auto& request = context.request;

                if (! isCandidateAllowedAt (context, usedRows, position, row))
                    return;

                const auto& candidate = context.rows[(size_t) row];
                double m;

                if (request.hasMixBpm)
                    m = request.mixBpm;
                else if (route.empty())
                    m = direction.backward != 0 ? context.bpmOptions[(size_t) option] : roundedBpm (candidate.bpm);
                else
                    m = mixBpm;

                // A backward search assumed its Mix BPM at the root. On reaching the first
                // position the track's rounded BPM must equal that assumption, otherwise the route
                // would carry a Mix BPM its first track does not give. The exact comparison works
                // because both values come from roundedBpm.
                if (direction.backward != 0 && position == 0 && ! request.hasMixBpm && roundedBpm (candidate.bpm) != m)
                    return;

                if (! candidate.fitsMixBpm (request.strategy, m))
                    return;

                Candidate child;
                child.row = row;
                child.mixBpm = m;
                child.strengths = strengths;
                double jitter = 0.0;

                if (! route.empty())
                {
                    const auto from = direction.backward != 0 ? row : route.back();
                    const auto to = direction.backward != 0 ? route.front() : row;
                    // A transition is filed under the position of the track it leads into, so both
                    // directions use the same number: placing position 4 backward and position 5
                    // forward both concern transition 5.
                    const auto score = transitionCacheInsert (context, direction.backward != 0 ? position + 1 : position, from, to, m);

                    if (! score.compatible)
                        return;

                    insertStrength (child.strengths, score.strength);
                    jitter = score.jitter;
                }

                child.secondaryIncrement = jitter + candidateScore (context, position, row);
                level.children.push_back (std::move (child));
            }

            // Leaves the top node and undoes its step, restoring the state its parent had. Popping
            // the root, which has no step to undo, finishes the search.
            void popFrontier()
            {
                const auto level = std::move (frames.back());
                frames.pop_back();

                if (level.row < 0)
                {
                    finished = frames.empty();
                    return;
                }

                secondary -= level.secondaryIncrement;
                strengths = level.savedStrengths;
                mixBpm = level.previousMixBpm;
                usedRows[(size_t) level.row] = level.usedBefore;

                if (direction.backward != 0)
                    route.erase (route.begin());
                else
                    route.pop_back();

                // Depth 1 is a child of the root, so one more top-level subtree is done, whether
                // searched through or cut.
                if (level.depth == 1)
                    ++completedRootChildren;

                if (frames.empty())
                    finished = true;
            }
        };

        // Copies only what describes the route. The incumbent's own node count, message and stop
        // flags stay as they are.
        void takeCompleteRoute (RouteResult& incumbent, const RouteResult& pass)
        {
            incumbent.route = pass.route;
            incumbent.usedRows = pass.usedRows;
            incumbent.strengths = pass.strengths;
            incumbent.secondary = pass.secondary;
            incumbent.mixBpm = pass.mixBpm;
            incumbent.weakestStrength = pass.weakestStrength;
            incumbent.start = 0;
            incumbent.complete = true;
        }
    }

    // Lists each Mix BPM a route could have: the fixed one, or the distinct rounded BPMs of the
    // rows eligible at the first position. The pools must therefore be filled beforehand.
    void collectBpmOptions (SearchContext& context)
    {
        const auto& request = context.request;
        context.bpmOptions.clear();

        if (request.hasMixBpm)
        {
            context.bpmOptions.push_back (request.mixBpm);
            return;
        }

        if (context.positionRows.empty())
            return;

        for (auto row : context.positionRows.front())
            context.bpmOptions.push_back (roundedBpm (context.rows[(size_t) row].bpm));

        // Sorting comes first because unique drops only neighbouring repeats: 124, 120, 124
        // becomes 120, 124.
        std::sort (context.bpmOptions.begin(), context.bpmOptions.end());
        context.bpmOptions.erase (std::unique (context.bpmOptions.begin(), context.bpmOptions.end()), context.bpmOptions.end());
    }

    // Searches one direction alone. True means the tree was exhausted; false means a cancel or the
    // budget ended it, and the incumbent may then not be the best route.
    bool runExactSearch (SearchContext& context, const SearchDirection& direction, RouteResult& incumbent, SearchControl& control)
    {
        ExactSearch search (context, direction, incumbent, control);

        while (! search.isFinished() && ! incumbent.cancelled && ! control.stopped)
            search.advance();

        return search.isFinished();
    }

    // Keeps references to the request, rows and tables, as the initialisers suggest by their use
    // below, and resolves each slot's path to row indexes once so that isSlotRow needs no path
    // comparison. A negative count is clamped to 0 where it sizes a container.
    SearchContext::SearchContext (const Request& planningRequest, const std::vector<CandidateRow>& candidateRows,
                                  const SavedGemTables& tables, int count, int bias)
        : request (planningRequest), rows (candidateRows), savedGemTables (tables), positionCount (count),
          positionRows ((size_t) std::max (0, count)), keyChangeBias (bias), transitionMemo ((size_t) std::max (0, count) + 1)
    {
        slotRows.resize (request.slots.size());

        for (size_t position = 0; position < request.slots.size(); ++position)
        {
            const auto& path = request.slots[position].path;
            const auto key = path.isNotEmpty() ? SolvaranLibrary::pathKey (path) : juce::String();

            for (size_t row = 0; row < rows.size(); ++row)
                if (rows[row].pathKey == key)
                    slotRows[position].push_back ((int) row);
        }
    }

    bool SearchContext::isSlotRow (int position, int row) const
    {
        // Positions can lie beyond the request's slots; they have no slot row.
        if (position < 0 || position >= (int) slotRows.size())
            return false;

        const auto& matching = slotRows[(size_t) position];
        return std::find (matching.begin(), matching.end(), row) != matching.end();
    }

    RouteResult searchRoute (const Request& request, const std::vector<CandidateRow>& rows, const SavedGemTables& tables,
                             int positionCount, int keyChangeBias, SearchControl& control)
    {
        SearchContext context (request, rows, tables, positionCount, keyChangeBias);
        RouteResult incumbent;

        // On failure the incumbent already carries the cancelled flag or the message naming the
        // position without tracks.
        if (! buildPositionCandidates (context, incumbent))
            return incumbent;

        collectBpmOptions (context);
        computeStrengthBounds (context);

        // Start from the end that is pinned; otherwise from the narrower end.
        bool firstBackward;
        // A locked intro in front takes precedence over a locked closer at the end, and pools of
        // equal size start forward.
        const auto& slots = request.slots;

        if (! slots.empty() && slots.front().locked && slots.front().intro)
            firstBackward = false;
        else if (! slots.empty() && slots.back().locked && slots.back().closer)
            firstBackward = true;
        else
            firstBackward = positionCount > 0 && context.positionRows.back().size() < context.positionRows.front().size();

        const SearchDirection first { &context, firstBackward ? 1 : 0 };
        const SearchDirection second { &context, firstBackward ? 0 : 1 };
        // Keeps the width between 16 and 2048: a request for 5 gives 16, one for 5000 gives 2048.
        const auto width = juce::jlimit (16, 2048, (int) request.beamWidth);

        auto passA = runBeam (first, 0.05, 0.125, width);
        if (passA.cancelled)
            return passA;

        auto passB = runBeam (second, 0.125, 0.2, width);
        if (passB.cancelled)
            return passB;

        // The beam results only seed the incumbent. A complete route lets the exact searches cut
        // branches from their first node on, while a partial one is merely offered and leaves
        // complete unset.
        if (passA.complete)
            takeCompleteRoute (incumbent, passA);
        else
            offerPartialRoute (request, incumbent, passA.route, passA.usedRows, passA.strengths, passA.secondary, passA.mixBpm, passA.start);

        if (passB.complete)
        {
            if (! incumbent.complete || isBetterRoute (passB, incumbent))
                takeCompleteRoute (incumbent, passB);
        }
        else
        {
            offerPartialRoute (request, incumbent, passB.route, passB.usedRows, passB.strengths, passB.secondary, passB.mixBpm, passB.start);
        }

        // Both objects refer to the same incumbent and control, which is how a route or a stop
        // found by one reaches the other.
        ExactSearch searches[2] = { ExactSearch (context, first, incumbent, control), ExactSearch (context, second, incumbent, control) };
        int turn = 0;
        bool exhausted = false, budget = false;

        for (;;)
        {
            // The order of these tests matters: a cancel outranks a spent budget, and a spent
            // budget outranks an exhausted tree when the flags are set below.
            if (incumbent.cancelled)
                break;

            if (control.stopped)
            {
                budget = true;
                break;
            }

            if (searches[0].isFinished() || searches[1].isFinished())
            {
                exhausted = true;
                break;
            }

            searches[turn].advance();
            turn = 1 - turn;

            // The larger fraction is reported because the first search to finish ends the run.
            // Half of one tree done gives 0.2 + 0.75 * 0.5 = 0.575.
            if (request.onProgress)
                Request::reportProgress (request, 0.2 + 0.75 * std::max (searches[0].progressFraction(), searches[1].progressFraction()));
        }

        if (incumbent.cancelled)
        {
            incumbent.budgetStopped = control.stopped;
            incumbent.exhausted = false;
        }
        else
        {
            incumbent.budgetStopped = budget;
            incumbent.exhausted = exhausted;
        }

        // A complete route carries no message. The general one is set only if the run was not
        // cancelled and no more specific text is there already.
        if (incumbent.complete)
            incumbent.message = {};
        else if (! incumbent.cancelled && incumbent.message.isEmpty())
            incumbent.message = "No compatible route satisfies the current locks, exclusions, and transition rules";

        return incumbent;
    }
}
