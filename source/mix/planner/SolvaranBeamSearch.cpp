#include "mix/planner/SolvaranRouteSearch.h"

#include "library/catalog/SolvaranStretches.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace SolvaranMixPlanner
{
    namespace
    {
        struct BeamState
        {
            std::vector<int> route;
            std::vector<bool> usedRows;
            std::vector<double> strengths;
            double secondary = 0.0;
            double mixBpm = 0.0;
        };

        struct BeamSuccessor
        {
            juce::int64 parent = 0;
            juce::uint64 order = 0;
            int row = -1;
            double mixBpm = 0.0;
            double secondary = 0.0;
            std::vector<double> strengths;
            int openKey = 0;                // derived once: the open-key index at the successor's Mix BPM
            juce::uint64 futureKey = 0;     // derived once: futureStateKey()
        };

        /** The beam order: strengths, then secondary, then the earlier successor. */
        bool goesFirst (const BeamSuccessor& a, const BeamSuccessor& b)
        {
            const auto order = compareScoreVectors (a.strengths, b.strengths);

            if (order != 0)
                return order > 0;

            if (a.secondary != b.secondary)
                return a.secondary > b.secondary;

            return a.order < b.order;
        }

        struct CompatibleKey
        {
            double mixBpm;
            int openKey;
            bool operator== (const CompatibleKey& o) const { return mixBpm == o.mixBpm && openKey == o.openKey; }
        };

        struct CompatibleHash
        {
            size_t operator() (const CompatibleKey& key) const
            {
                const auto h = hashDouble (key.mixBpm);
                return (size_t) (h ^ ((juce::uint64) (juce::uint32) key.openKey + 0x9E3779B9ull + (h << 6) + (h >> 2)));
            }
        };

        /** The open key and future of a successor that places a row at a Mix BPM, with the row's
            tempo fit there (what a transition into or out of it reads of the fit). */
        struct OpenEnd
        {
            int openKey = 0;
            std::int32_t pitchShiftSemitones = 0;
            juce::uint64 futureKey = 0;
            double effectiveBpm = 0.0;
            double semitones = 0.0;
            bool fitted = false;

            BpmFit fit() const
            {
                BpmFit fit;
                fit.fitted = fitted;
                fit.effectiveBpm = effectiveBpm;
                fit.semitones = semitones;
                fit.pitchShiftSemitones = pitchShiftSemitones;
                return fit;
            }
        };

        /** The rows of a position that the profile accepts after one open key at one Mix BPM,
            ascending, each with the open end it makes there: every state with that open key tries
            the same rows, and a successor's open end depends on its row alone. */
        struct CompatibleRows
        {
            std::vector<int> rows;
            std::vector<OpenEnd> ends;
        };

        struct BeamExpansion
        {
            std::vector<BeamSuccessor> kept;    // a heap whose top is the worst successor
            std::unordered_map<CompatibleKey, CompatibleRows, CompatibleHash> compatibleRows;
            std::array<std::optional<BeamSuccessor>, 84> bestByOpenKey;
            std::unordered_map<juce::uint64, BeamSuccessor> bestByFuture;
        };

        /** The successors' order of offering: state by state, and within a state as offered. Two
            expansions of different states on different threads thus number their successors as
            one expansion of all states in turn would order them. */
        juce::uint64 offerOrder (juce::int64 stateIndex, juce::uint64 withinState)
        {
            return ((juce::uint64) stateIndex << 32) | (withinState & 0xffffffffull);
        }

        struct Pass
        {
            const SearchDirection& direction;
            SearchContext& context;
            int width;
            RouteResult& result;
            // A pass sharing its expansion out over threads: only the planning thread asks the
            // request (whose cancel check is made for that thread); it tells the others through
            // the shared stop.
            std::atomic<bool>* sharedStop = nullptr;
            bool asksRequest = true;

            const Request& request() const { return context.request; }
            const Strategy& strategy() const { return context.request.strategy; }
            bool backward() const { return direction.backward != 0; }

            bool cancelled()
            {
                if (! asksRequest)
                    return sharedStop->load (std::memory_order_relaxed);

                if (! request().cancelRequested())
                    return false;

                result.cancelled = true;

                if (sharedStop != nullptr)
                    sharedStop->store (true, std::memory_order_relaxed);

                return true;
            }

            int shiftAt (int row, double mixBpm) const
            {
                return admitTrackBpm (strategy(), context.rows[(size_t) row].bpm, mixBpm).pitchShiftSemitones;
            }

            /** The open key of a route whose open end is the row, at the Mix BPM. */
            int openKeyIndex (int row, double mixBpm) const
            {
                const auto& candidate = context.rows[(size_t) row];
                const auto key = transposeKey (backward() ? candidate.startKey : candidate.endKey, shiftAt (row, mixBpm));
                return key.root * 7 + key.mode;
            }

            /** The future of a successor that places a row fitted so at the Mix BPM with that open key. */
            juce::uint64 futureStateKey (const BpmFit& fit, double mixBpm, int openKey) const
            {
                constexpr juce::uint64 prime = 0x100000001B3ull;
                const juce::uint64 h = mixBpm == 0.0 ? 0 : hashDouble (mixBpm) * prime;
                const auto effective = strategy().bpmStrategy != BpmStrategy::none ? fit.effectiveBpm : 0.0;
                const auto rounded = (juce::uint64) (juce::int64) std::round (effective);
                return ((h ^ (juce::uint64) (juce::uint32) openKey) * prime) ^ (rounded & 0xffffffffull);
            }

            OpenEnd openEndOf (int row, double mixBpm) const
            {
                return openEndOf (row, mixBpm, admitTrackBpm (strategy(), context.rows[(size_t) row].bpm, mixBpm));
            }

            /** The open end of the row fitted so at the Mix BPM. */
            OpenEnd openEndOf (int row, double mixBpm, const BpmFit& fit) const
            {
                const auto& candidate = context.rows[(size_t) row];
                const auto key = transposeKey (backward() ? candidate.startKey : candidate.endKey, fit.pitchShiftSemitones);
                const auto openKey = key.root * 7 + key.mode;

                OpenEnd end;
                end.openKey = openKey;
                end.pitchShiftSemitones = fit.pitchShiftSemitones;
                end.futureKey = futureStateKey (fit, mixBpm, openKey);
                end.effectiveBpm = fit.effectiveBpm;
                end.semitones = fit.semitones;
                end.fitted = fit.fitted;
                return end;
            }

            int openEnd (const BeamState& state) const
            {
                return backward() ? state.route.front() : state.route.back();
            }
        };

        /** The kept successors are a heap of at most the beam's width whose top is the worst. */
        void keepIfAmongBest (const Pass& pass, std::vector<BeamSuccessor>& kept, BeamSuccessor&& successor)
        {
            if ((int) kept.size() < pass.width)
            {
                kept.push_back (std::move (successor));
                std::push_heap (kept.begin(), kept.end(), goesFirst);
            }
            else if (goesFirst (successor, kept.front()))
            {
                std::pop_heap (kept.begin(), kept.end(), goesFirst);
                kept.back() = std::move (successor);
                std::push_heap (kept.begin(), kept.end(), goesFirst);
            }
        }

        /** Files a successor whose open key and future are set. */
        void offerSuccessor (Pass& pass, BeamSuccessor successor, BeamExpansion& expansion)
        {
            auto& slot = expansion.bestByOpenKey[(size_t) successor.openKey];
            if (! slot.has_value() || goesFirst (successor, *slot))
                slot = successor;

            const auto future = expansion.bestByFuture.find (successor.futureKey);
            if (future == expansion.bestByFuture.end())
                expansion.bestByFuture.emplace (successor.futureKey, successor);
            else if (goesFirst (successor, future->second))
                future->second = successor;

            keepIfAmongBest (pass, expansion.kept, std::move (successor));
        }

        /** The state's strengths with one more inserted where insertStrength() would put it,
            compared with other strengths as compareScoreVectors() compares, without making the
            vector. */
        int compareWithInserted (const std::vector<double>& strengths, double inserted, const std::vector<double>& other)
        {
            const auto at = (size_t) (std::upper_bound (strengths.begin(), strengths.end(), inserted) - strengths.begin());
            const auto size = strengths.size() + 1;
            const auto common = std::min (size, other.size());

            for (size_t i = 0; i < common; ++i)
            {
                const auto value = i < at ? strengths[i] : (i == at ? inserted : strengths[i - 1]);

                if (value > other[i])
                    return 1;

                if (value < other[i])
                    return -1;
            }

            if (size != other.size())
                return size > other.size() ? 1 : -1;

            return 0;
        }

        /**
            Whether a successor (the state's strengths with `strength` inserted, unless the state
            is empty, `secondary` and its offer order) would be filed anywhere: the heap has room or
            it goes first before the worst kept, or it goes first before the holder of its open-key
            or future slot or opens it. Most successors of a wide beam over a large library are
            filed nowhere; they are dropped before their strengths are copied. Successors are not
            offered in their order (the states take their rows block by block), so equal scores
            are settled by the order as the beam order settles them.
        */
        bool mayBeFiled (const Pass& pass, const BeamExpansion& expansion, const BeamState& state, double strength,
                         double secondary, juce::uint64 offered, int openKey, juce::uint64 futureKey)
        {
            if ((int) expansion.kept.size() < pass.width)
                return true;

            const auto beats = [&] (const BeamSuccessor& held)
            {
                const auto order = state.route.empty() ? compareScoreVectors (state.strengths, held.strengths)
                                                       : compareWithInserted (state.strengths, strength, held.strengths);

                if (order != 0)
                    return order > 0;

                return secondary != held.secondary ? secondary > held.secondary : offered < held.order;
            };

            if (beats (expansion.kept.front()))
                return true;

            if (const auto& slot = expansion.bestByOpenKey[(size_t) openKey]; ! slot.has_value() || beats (*slot))
                return true;

            const auto future = expansion.bestByFuture.find (futureKey);
            return future == expansion.bestByFuture.end() || beats (future->second);
        }

        /** Reserves places for distinct values of a successor key (futures or open keys). */
        template <typename KeyOf>
        void reserveDistinct (std::vector<BeamSuccessor>& kept, std::vector<BeamSuccessor> offered, size_t reserved,
                              size_t width, KeyOf keyOf)
        {
            if (kept.empty() || offered.empty())
                return;

            std::stable_sort (offered.begin(), offered.end(), goesFirst);
            std::sort (kept.begin(), kept.end(), goesFirst);

            std::unordered_map<juce::uint64, int> counts;
            for (const auto& successor : kept)
                ++counts[keyOf (successor)];

            for (size_t i = 0; i < std::min (reserved, offered.size()); ++i)
            {
                const auto& candidate = offered[i];
                const auto key = keyOf (candidate);

                if (counts[key] > 0)
                    continue;

                if (kept.size() < width)
                {
                    kept.push_back (candidate);
                }
                else
                {
                    auto victim = kept.rend();
                    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
                        if (counts[keyOf (*it)] > 1)
                        {
                            victim = it;
                            break;
                        }

                    if (victim == kept.rend())
                        return;

                    --counts[keyOf (*victim)];
                    *victim = candidate;
                }

                ++counts[key];
                std::sort (kept.begin(), kept.end(), goesFirst);
            }
        }

        void truncateBeam (Pass& pass, BeamExpansion& expansion)
        {
            const auto width = (size_t) pass.width;

            std::vector<BeamSuccessor> futures;
            futures.reserve (expansion.bestByFuture.size());
            for (auto& entry : expansion.bestByFuture)
                futures.push_back (entry.second);

            // The map's iteration order is not stable; sort by the beam order, which is total.
            reserveDistinct (expansion.kept, std::move (futures), width < 4 ? 1 : width / 2, width,
                             [] (const BeamSuccessor& s) { return s.futureKey; });

            std::vector<BeamSuccessor> openKeys;
            for (const auto& slot : expansion.bestByOpenKey)
                if (slot.has_value())
                    openKeys.push_back (*slot);

            reserveDistinct (expansion.kept, std::move (openKeys), width <= 7 ? 1 : width / 4, width,
                             [] (const BeamSuccessor& s) { return (juce::uint64) s.openKey; });
        }

        /** `known`: the row is a compatible row of the state's open key, which fits the state's
            Mix BPM with that open end; neither is then worked out again. `openEndFit`: the fit of
            the state's open-end row at the state's Mix BPM (unused for the empty state). */
        bool expandWithCandidate (Pass& pass, const BeamState& state, juce::int64 stateIndex, juce::uint64& orderCounter,
                                  int position, int row, BeamExpansion& expansion, const BpmFit& openEndFit,
                                  const OpenEnd* known = nullptr)
        {
            if (pass.cancelled())
                return false;

            auto& context = pass.context;
            const auto& request = pass.request();

            if (! isCandidateAllowedAt (context, state.usedRows, position, row))
                return true;

            static constexpr double noGuess = 0.0;
            const auto guessesBpm = ! request.hasMixBpm && state.route.empty() && pass.backward();
            const auto* options = guessesBpm ? context.bpmOptions.data() : &noGuess;
            const auto optionCount = guessesBpm ? context.bpmOptions.size() : (size_t) 1;

            const auto& candidate = context.rows[(size_t) row];

            for (size_t o = 0; o < optionCount; ++o)
            {
                if (pass.cancelled())
                    return false;

                double mixBpm;

                if (request.hasMixBpm)
                    mixBpm = request.mixBpm;
                else if (state.route.empty())
                    mixBpm = pass.backward() ? options[o] : roundedBpm (candidate.bpm);
                else
                    mixBpm = state.mixBpm;

                // Both directions define the Mix BPM as the rounded tempo of the track at position 0.
                if (pass.backward() && position == 0 && ! request.hasMixBpm && roundedBpm (candidate.bpm) != mixBpm)
                    continue;

                const auto* end = known != nullptr && mixBpm == state.mixBpm ? known : nullptr;

                if (end == nullptr && ! candidate.fitsMixBpm (pass.strategy(), mixBpm))
                    continue;

                const auto open = end != nullptr ? *end : pass.openEndOf (row, mixBpm);
                const auto secondary = state.secondary + candidateScore (context, position, row);
                BeamSuccessor successor;
                successor.openKey = open.openKey;
                successor.futureKey = open.futureKey;

                if (state.route.empty())
                {
                    successor.order = offerOrder (stateIndex, orderCounter++);
                    successor.secondary = secondary;

                    if (! mayBeFiled (pass, expansion, state, 0.0, successor.secondary, successor.order, successor.openKey, successor.futureKey))
                        continue;

                    successor.strengths = state.strengths;
                }
                else
                {
                    // The pair is drafted first: most successors of a wide beam are filed nowhere
                    // even with the chroma detail at its most, and are dropped without it.
                    const auto from = pass.backward() ? row : state.route.back();
                    const auto to = pass.backward() ? state.route.front() : row;
                    // A route's successors keep its Mix BPM, at which its open end was fitted.
                    jassert (mixBpm == state.mixBpm);
                    const auto rowFit = open.fit();
                    auto draft = draftTransitionScore (context, pass.backward() ? position + 1 : position, from, to,
                                                       pass.backward() ? rowFit : openEndFit, pass.backward() ? openEndFit : rowFit);

                    if (! draft.ceiling.compatible)
                        continue;

                    successor.order = offerOrder (stateIndex, orderCounter++);
                    successor.secondary = secondary + draft.ceiling.jitter;

                    if (! mayBeFiled (pass, expansion, state, draft.ceiling.strength, successor.secondary, successor.order, successor.openKey,
                                      successor.futureKey))
                        continue;

                    const auto detailed = draft.key.detailApplies;
                    const auto score = finishTransitionScore (context, draft, from, to);

                    if (detailed && ! mayBeFiled (pass, expansion, state, score.strength, successor.secondary, successor.order, successor.openKey,
                                                  successor.futureKey))
                        continue;

                    successor.strengths = state.strengths;
                    insertStrength (successor.strengths, score.strength);
                }

                successor.parent = stateIndex;
                successor.row = row;
                successor.mixBpm = mixBpm;
                offerSuccessor (pass, std::move (successor), expansion);
            }

            return true;
        }

        int firstRowWithPath (const SearchContext& context, const std::vector<int>& positionRows, const juce::String& path)
        {
            const auto key = SolvaranLibrary::pathKey (path);
            for (auto row : positionRows)
                if (context.rows[(size_t) row].pathKey == key)
                    return row;

            return -1;
        }

        /** The rows one state tries: a shared list (the position's rows for the empty state,
            else the compatible rows of its open key, with their open ends) and the few forced
            partners outside it, both ascending, taken together in ascending order. */
        struct StatePlan
        {
            const BeamState* state = nullptr;
            juce::int64 index = 0;
            BpmFit openEndFit;
            const std::vector<int>* rows = nullptr;
            const std::vector<OpenEnd>* ends = nullptr;     // null when not worked out
            std::vector<int> forced;                        // partners outside `rows`, open ends unknown
            size_t next = 0, nextForced = 0;                // the first of each not yet offered
            juce::uint64 offered = 0;                       // successors offered so far

            /** The next row below the limit, with its open end when known; false when none is left. */
            bool take (int limit, int& row, const OpenEnd*& known)
            {
                const auto shared = next < rows->size() ? (*rows)[next] : std::numeric_limits<int>::max();
                const auto own = nextForced < forced.size() ? forced[nextForced] : std::numeric_limits<int>::max();
                row = std::min (shared, own);

                if (row >= limit)
                    return false;

                known = row == shared && ends != nullptr ? &(*ends)[next] : nullptr;
                (row == shared ? next : nextForced)++;
                return true;
            }
        };

        /** The plan of one state: the position's rows for the empty state, else the rows the
            profile accepts after the state's open key (shared by the expansion's states with that
            key and Mix BPM) and the partners that saved Gems, approvals and locked pairs force.
            False only on a cancel. */
        bool planBeamState (Pass& pass, const BeamState& state, juce::int64 stateIndex, int position,
                            const std::vector<int>& positionRows, BeamExpansion& expansion, StatePlan& plan)
        {
            plan.state = &state;
            plan.index = stateIndex;

            if (state.route.empty())
            {
                plan.rows = &positionRows;
                return true;
            }

            auto& context = pass.context;
            const auto& request = pass.request();
            const auto& strategy = pass.strategy();
            const auto end = pass.openEnd (state);
            const auto openKey = pass.openKeyIndex (end, state.mixBpm);
            plan.openEndFit = admitTrackBpm (strategy, context.rows[(size_t) end].bpm, state.mixBpm);
            const CompatibleKey cacheKey { state.mixBpm, openKey };

            auto cached = expansion.compatibleRows.find (cacheKey);

            if (cached == expansion.compatibleRows.end())
            {
                CompatibleRows compatible;
                const auto open = Kv7Key { openKey / 7, openKey % 7 };
                const auto& profile = strategy.transitionProfile;

                for (auto row : positionRows)
                {
                    if (pass.cancelled())
                        return false;

                    const auto& candidate = context.rows[(size_t) row];
                    const auto fit = admitTrackBpm (strategy, candidate.bpm, state.mixBpm);

                    if (! candidate.fitsMixBpm (strategy, fit))
                        continue;

                    const auto other = transposeKey (pass.backward() ? candidate.endKey : candidate.startKey, fit.pitchShiftSemitones);
                    const auto rule = pass.backward() ? profile.ruleForPair (other.root, other.mode, open.root, open.mode)
                                                      : profile.ruleForPair (open.root, open.mode, other.root, other.mode);

                    if (rule >= 0)
                    {
                        compatible.rows.push_back (row);
                        compatible.ends.push_back (pass.openEndOf (row, state.mixBpm, fit));
                    }
                }

                cached = expansion.compatibleRows.emplace (cacheKey, std::move (compatible)).first;
            }

            // Forced partners: saved Gems, approvals and locked pairs bypass the profile filter.
            std::vector<int> forced;
            const auto& partners = pass.backward() ? context.savedGemTables.predecessorsByDestination
                                                   : context.savedGemTables.successorsBySource;

            if (const auto found = partners.find (end); found != partners.end())
                for (auto row : found->second)
                    if (std::binary_search (positionRows.begin(), positionRows.end(), row))
                        forced.push_back (row);

            const auto q = pass.backward() ? position + 1 : position;
            const auto& slots = request.slots;

            if (q > 0 && q < (int) slots.size())
            {
                const auto& slot = slots[(size_t) q];
                const auto& previous = slots[(size_t) q - 1];
                const auto& endKey = context.rows[(size_t) end].pathKey;
                juce::String approved, locked;

                if (slot.approval != SlotApproval::none)
                {
                    if (! pass.backward() && SolvaranLibrary::pathKey (slot.approvedIncomingPath) == endKey)
                        approved = slot.path;
                    else if (pass.backward() && SolvaranLibrary::pathKey (slot.path) == endKey)
                        approved = slot.approvedIncomingPath;
                }

                if (previous.locked && slot.locked)
                {
                    if (! pass.backward() && SolvaranLibrary::pathKey (previous.path) == endKey)
                        locked = slot.path;
                    else if (pass.backward() && SolvaranLibrary::pathKey (slot.path) == endKey)
                        locked = previous.path;
                }

                for (const auto& path : { approved, locked })
                    if (path.isNotEmpty())
                        if (const auto row = firstRowWithPath (context, positionRows, path); row >= 0)
                            forced.push_back (row);
            }

            const auto& compatible = cached->second;
            plan.rows = &compatible.rows;
            plan.ends = &compatible.ends;

            // A forced partner among the compatible rows is tried once, with its open end; one
            // outside them may not fit the Mix BPM, which its offer works out.
            std::sort (forced.begin(), forced.end());
            forced.erase (std::unique (forced.begin(), forced.end()), forced.end());

            for (auto row : forced)
                if (! std::binary_search (compatible.rows.begin(), compatible.rows.end(), row))
                    plan.forced.push_back (row);

            return true;
        }

        /**
            Offers the successors of some states of the beam. A state tries thousands of rows, whose
            records (with their chroma evidence) do not stay in the cache from one state to the
            next: the rows are taken in blocks, each block by every state in turn, so that a row is
            read in from memory once per block rather than once per state. Each successor keeps the
            order number it has when its state's rows are taken in one go.
        */
        bool expandStateStretch (Pass& pass, const std::vector<BeamState>& beam, const std::vector<size_t>& states, int position,
                                 const std::vector<int>& positionRows, BeamExpansion& expansion)
        {
            std::vector<StatePlan> plans (states.size());

            for (size_t i = 0; i < states.size(); ++i)
                if (! planBeamState (pass, beam[states[i]], (juce::int64) states[i], position, positionRows, expansion, plans[i]))
                    return false;

            constexpr int rowsPerBlock = 256;
            const auto rowCount = (int) pass.context.rows.size();

            for (int limit = rowsPerBlock;; limit += rowsPerBlock)
            {
                int row = 0;
                const OpenEnd* known = nullptr;

                for (auto& plan : plans)
                    while (plan.take (limit, row, known))
                        if (! expandWithCandidate (pass, *plan.state, plan.index, plan.offered, position, row, expansion,
                                                   plan.openEndFit, known))
                            return false;

                if (limit >= rowCount)
                    return true;
            }
        }

        /** Adds what another expansion kept: the same successors survive as if all had been
            offered to one expansion, since the beam order is total. */
        void mergeExpansion (Pass& pass, BeamExpansion& into, BeamExpansion&& from)
        {
            for (size_t key = 0; key < from.bestByOpenKey.size(); ++key)
                if (auto& offered = from.bestByOpenKey[key]; offered.has_value())
                    if (auto& slot = into.bestByOpenKey[key]; ! slot.has_value() || goesFirst (*offered, *slot))
                        slot = std::move (offered);

            for (auto& [key, offered] : from.bestByFuture)
            {
                const auto found = into.bestByFuture.find (key);

                if (found == into.bestByFuture.end())
                    into.bestByFuture.emplace (key, std::move (offered));
                else if (goesFirst (offered, found->second))
                    found->second = std::move (offered);
            }

            for (auto& offered : from.kept)
                keepIfAmongBest (pass, into.kept, std::move (offered));
        }

        /** Every state of the beam expanded into one expansion. A wide beam over a large library
            offers millions of successors per position, each scored on its own: the states are
            dealt out over several threads in turn, in small stretches, so that the states that try
            the most rows (neighbours in the beam order often share their open key) do not all
            fall to one thread; each thread has an expansion of its own, and the expansions are
            merged. The deal is fixed, so the planning thread asks about a cancel as often in
            every run. */
        bool expandStates (Pass& pass, const std::vector<BeamState>& beam, int position, const std::vector<int>& positionRows,
                           BeamExpansion& expansion)
        {
            constexpr size_t statesPerThread = 4, statesPerStretch = 4;
            const auto workers = SolvaranLibrary::stretchThreadCount (beam.size(), statesPerThread);

            const auto dealt = [&] (size_t worker)
            {
                std::vector<size_t> states;

                for (auto first = worker * statesPerStretch; first < beam.size(); first += workers * statesPerStretch)
                    for (auto i = first; i < std::min (beam.size(), first + statesPerStretch); ++i)
                        states.push_back (i);

                return states;
            };

            if (workers <= 1)
                return expandStateStretch (pass, beam, dealt (0), position, positionRows, expansion);

            std::vector<BeamExpansion> parts (workers);
            std::vector<RouteResult> outcomes (workers);   // each thread notes its own cancel
            std::atomic<bool> stop { false };
            const auto planningThread = std::this_thread::get_id();

            const auto finished = SolvaranLibrary::visitInStretches (workers, 1, [&] (size_t worker)
            {
                Pass own { pass.direction, pass.context, pass.width, outcomes[worker], &stop,
                           std::this_thread::get_id() == planningThread };
                parts[worker].kept.reserve ((size_t) pass.width);
                return expandStateStretch (own, beam, dealt (worker), position, positionRows, parts[worker]);
            });

            for (const auto& outcome : outcomes)
                pass.result.cancelled = pass.result.cancelled || outcome.cancelled;

            if (! finished || pass.result.cancelled)
                return false;

            for (auto& part : parts)
                mergeExpansion (pass, expansion, std::move (part));

            return true;
        }

        bool expandBeamPosition (Pass& pass, std::vector<BeamState>& beam, int step)
        {
            if (pass.cancelled())
                return false;

            auto& context = pass.context;
            const auto position = pass.backward() ? context.positionCount - 1 - step : step;
            const auto& positionRows = context.positionRows[(size_t) position];

            BeamExpansion expansion;
            expansion.kept.reserve ((size_t) pass.width);

            if (! expandStates (pass, beam, position, positionRows, expansion))
                return false;

            truncateBeam (pass, expansion);

            if (expansion.kept.empty())
            {
                pass.result.message = "No compatible route reaches position " + juce::String (position + 1)
                                    + "; try another lock, exclusion, or transition rule";
                return false;
            }

            if (pass.cancelled())
                return false;

            std::sort (expansion.kept.begin(), expansion.kept.end(), goesFirst);

            std::vector<BeamState> next;
            next.reserve (expansion.kept.size());

            for (auto& successor : expansion.kept)
            {
                if (pass.cancelled())
                    return false;

                const auto& parent = beam[(size_t) successor.parent];
                BeamState state;
                state.route = parent.route;
                pushByDirection (pass.direction, state.route, successor.row);
                state.usedRows = parent.usedRows;
                state.usedRows[(size_t) successor.row] = true;
                state.strengths = std::move (successor.strengths);
                state.secondary = successor.secondary;
                state.mixBpm = successor.mixBpm;
                next.push_back (std::move (state));
            }

            beam = std::move (next);
            return true;
        }
    }

    void pushByDirection (const SearchDirection& direction, std::vector<int>& route, int row)
    {
        if (direction.backward != 0)
            route.insert (route.begin(), row);
        else
            route.push_back (row);
    }

    void offerPartialRoute (const Request& request, RouteResult& result, const std::vector<int>& route,
                            const std::vector<bool>& usedRows, const std::vector<double>& strengths,
                            double secondary, double mixBpm, int start)
    {
        if (result.complete || route.empty() || start < 0)
            return;

        const auto end = start + (int) route.size();

        for (int i = 0; i < (int) request.slots.size(); ++i)
            if (request.slots[(size_t) i].locked && (i < start || i >= end))
                return;

        if (! result.route.empty())
        {
            if (route.size() < result.route.size())
                return;

            if (route.size() == result.route.size() && ! isBetterRoute (strengths, secondary, result.strengths, result.secondary))
                return;
        }

        result.route = route;
        result.usedRows = usedRows;
        result.strengths = strengths;
        result.secondary = secondary;
        result.mixBpm = mixBpm;
        result.start = start;
        result.weakestStrength = weakestStrength (strengths, secondary, route.size());
    }

    RouteResult runBeam (const SearchDirection& direction, double progressFrom, double progressTo, int width)
    {
        auto& context = *direction.context;
        const auto& request = context.request;
        RouteResult result;
        Pass pass { direction, context, width, result };

        std::vector<BeamState> beam (1);
        beam[0].usedRows.assign (context.rows.size(), false);
        beam[0].mixBpm = request.hasMixBpm ? request.mixBpm : 0.0;

        for (int step = 0; step < context.positionCount; ++step)
        {
            if (! expandBeamPosition (pass, beam, step))
                return result;

            const auto& best = beam.front();
            const auto start = direction.backward != 0 ? context.positionCount - (int) best.route.size() : 0;
            offerPartialRoute (request, result, best.route, best.usedRows, best.strengths, best.secondary, best.mixBpm, start);

            Request::reportProgress (request, progressFrom + (progressTo - progressFrom) * (step + 1) / context.positionCount);
        }

        if (pass.cancelled())
            return result;

        result.complete = (int) result.route.size() == context.positionCount;

        if (result.complete)
        {
            result.start = 0;
            result.message = {};
        }

        return result;
    }
}
