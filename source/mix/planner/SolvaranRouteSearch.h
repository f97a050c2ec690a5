#pragma once

#include "mix/planner/SolvaranTransitionEvaluation.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

/*
    The route search of the Mix planner: one candidate track per Mix position, every directed
    transition accepted by the pair evaluation. Candidate rows are built once per generation; a
    route search builds its context (per-position pools, bounds, memo), runs two beam passes in
    opposite directions and then two exact searches that share one incumbent, the best complete
    route found so far. All of it runs on the thread that plans and takes no lock; the only outside
    inputs are the request's cancel and progress callbacks.
*/
namespace SolvaranMixPlanner
{
    /** One usable library track; a candidate is named everywhere by its index in the table. */
    struct CandidateRow
    {
        juce::int64 trackIndex = 0;
        juce::uint64 variationId = 0;
        Kv7Key startKey;
        Kv7Key endKey;
        double bpm = 0.0;
        double baseScore = 0.0;
        std::int32_t currentSuccessor = -1;
        bool lockedElsewhere = false;
        bool stableKey = false;
        bool inCurrentMix = false;
        /** Derived with the row: the path key of the track's reference, compared with slot paths. */
        juce::String pathKey;
        /** Derived with the row: ratingTerm() of the track's rating, which every transition into or
            out of the row adds; the search reads it from the row rather than from the track. */
        double ratingTerm = 0.0;
        /** Derived with the row: distributionSum() of the first and of the second half of its
            distributions, which every chroma detail of a transition without a shift needs. */
        std::array<double, 2> distributionSums {};
        /** Derived with the row under chroma detail ranking: its two key distributions (2 x 72
            bins), kept apart from the row. A table of 100,000 rows is then a tenth of the size it
            would be with them inside, and is made and copied in a fraction of the time. None
            (null) when the pair is not valid, so that a transition learns whether the detail
            applies without reading the distributions. */
        std::shared_ptr<const KeyDistributionPair> keyDistributions;

        /** The row's distributions; an invalid pair when it has none. */
        const KeyDistributionPair& distributions() const;

        /** The tempo is admitted at the Mix BPM and both keys, shifted by that fit, are allowed. */
        bool fitsMixBpm (const Strategy& strategy, double mixBpm) const;
        /** fitsMixBpm() with the row's admitTrackBpm() at the Mix BPM already made. */
        bool fitsMixBpm (const Strategy& strategy, const BpmFit& fit) const;
    };

    struct TransitionScore
    {
        bool compatible = false;
        double strength = 0.0;
        double jitter = 0.0;
    };

    struct SavedGemTables
    {
        std::unordered_map<juce::uint64, int> pairCounts;
        std::unordered_map<int, std::vector<int>> successorsBySource;
        std::unordered_map<int, std::vector<int>> predecessorsByDestination;
    };

    constexpr double noRouteStrength = std::numeric_limits<double>::lowest();

    struct RouteResult
    {
        std::vector<int> route;
        std::vector<bool> usedRows;
        std::vector<double> strengths;
        double secondary = 0.0;
        double mixBpm = 0.0;
        int start = 0;
        double weakestStrength = noRouteStrength;
        juce::uint64 evaluatedNodes = 0;
        bool exhausted = false;
        bool budgetStopped = false;
        bool cancelled = false;
        bool complete = false;
        juce::String message;
    };

    /** Shared by every route search of one generation: the Auto node allowance and time budget. */
    struct SearchControl
    {
        juce::uint64 nodes = 0;
        bool deadlineSet = false;
        bool stopped = false;
        juce::int64 deadline = std::numeric_limits<juce::int64>::max();    // steady clock, milliseconds
    };

    struct MemoKey
    {
        double mixBpm;
        int from, to;
        bool operator== (const MemoKey& o) const { return mixBpm == o.mixBpm && from == o.from && to == o.to; }
    };

    struct MemoHash
    {
        size_t operator() (const MemoKey& key) const;
    };

    /** One route search's shared state; lives as long as the search. */
    struct SearchContext
    {
        SearchContext (const Request& request, const std::vector<CandidateRow>& rows, const SavedGemTables& tables,
                       int positionCount, int keyChangeBias);

        const Request& request;
        const std::vector<CandidateRow>& rows;
        const SavedGemTables& savedGemTables;
        int positionCount = 0;
        std::vector<std::vector<int>> positionRows;
        std::vector<double> bpmOptions;
        double maxTransitionStrength = 0.0;
        double maxTransitionJitter = 0.0;
        int keyChangeBias = 2;
        std::vector<std::unordered_map<MemoKey, TransitionScore, MemoHash>> transitionMemo;
        /** Per request slot, the rows whose path key is the slot's (usually one or none): the
            search asks for every successor whether it is the slot's own track, and comparing
            the texts each time cost more than the rest of its judgement. */
        std::vector<std::vector<int>> slotRows;

        /** The row's path key is the slot's at this position. */
        bool isSlotRow (int position, int row) const;
    };

    /** A search direction on a context: backward places the last position first. */
    struct SearchDirection
    {
        SearchContext* context = nullptr;
        int backward = 0;
    };

    //==============================================================================
    // Route order and scores

    int compareScoreVectors (const std::vector<double>& a, const std::vector<double>& b);
    /** Inserts after every entry less than or equal to the value. */
    void insertStrength (std::vector<double>& strengths, double value);
    bool isBetterRoute (const std::vector<double>& aStrengths, double aSecondary,
                        const std::vector<double>& bStrengths, double bSecondary);
    bool isBetterRoute (const RouteResult& a, const RouteResult& b);
    bool isBetterPartialRoute (const RouteResult& a, const RouteResult& b);
    double weakestStrength (const std::vector<double>& strengths, double secondary, size_t trackCount);

    double ratingTerm (int rating);
    double trackBaseScore (const SolvaranLibrary::Track& track, bool bpmStrategyActive);
    juce::uint64 splitmix64 (juce::uint64 x);
    double variationJitter (juce::uint64 x, bool penalise);
    /** A 64-bit hash of a double's value: equal values hash equal, 0 and -0 give 0. */
    juce::uint64 hashDouble (double value);
    /** Rounded half away from zero when finite and positive, else 0. */
    double roundedBpm (double bpm);

    void prepareVariation (const Request& request, std::vector<CandidateRow>& rows);
    std::unordered_map<juce::String, int> rowIndexByPathKey (const std::vector<CandidateRow>& rows);
    SavedGemTables buildSavedGemTables (const Request& request, const std::vector<CandidateRow>& rows);
    /** `mayBeTheSlotsTrack` false: the incoming row is known not to be the slot's own track. */
    TransitionKindRecord candidateTransitionKind (const Request& request, const std::vector<CandidateRow>& rows,
                                                  const SavedGemTables& tables, int position, int fromRow, int toRow,
                                                  bool mayBeTheSlotsTrack = true);

    TransitionScore transitionScore (const SearchContext& context, int position, int fromRow, int toRow, double mixBpm);

    /**
        transitionScore() in two steps (see draftKeyTransition()), for the beam, which drops most
        pairs on their score: the draft's `ceiling` is the score with the chroma detail at its
        most, never below the final score and equal to it when no detail applies; finishing it
        gives exactly transitionScore(). The tempo fits are each row's admitTrackBpm() at the Mix
        BPM.
    */
    struct TransitionScoreDraft
    {
        TransitionScore ceiling;
        KeyTransitionDraft key;
        bool special = false;
    };

    TransitionScoreDraft draftTransitionScore (const SearchContext& context, int position, int fromRow, int toRow,
                                               const BpmFit& fromFit, const BpmFit& toFit);
    TransitionScore finishTransitionScore (const SearchContext& context, TransitionScoreDraft& draft, int fromRow, int toRow);

    TransitionScore transitionCacheInsert (SearchContext& context, int position, int fromRow, int toRow, double mixBpm);
    double candidateScore (const SearchContext& context, int position, int row);
    bool isCandidateAllowedAt (const SearchContext& context, const std::vector<bool>& usedRows, int position, int row);
    void computeStrengthBounds (SearchContext& context);

    //==============================================================================
    // Candidate rows and pools

    /** Builds the table; false when cancelled. */
    bool buildCandidateRows (const Request& request, std::vector<CandidateRow>& rows);
    /** The first failing locked slot's message (empty when none); `cancelled` set on a cancel. */
    juce::String checkLockedSlots (const Request& request, const std::vector<CandidateRow>& rows, bool& cancelled);
    std::vector<int> candidatesForPosition (const Request& request, const std::vector<CandidateRow>& rows, int position);
    bool buildPositionCandidates (SearchContext& context, RouteResult& result);
    int countAvailableTracks (const Request& request, const std::vector<CandidateRow>& rows);
    SolvaranLibrary::PathKeySet otherSlotPathKeys (const Request& request, int first, int end);
    /** The library's group filter: an empty list passes every track; a shared-collection track by
        its collection or its group in it, a local track by its group id or "__ungrouped__". */
    bool matchesGroups (const SolvaranLibrary::Track& track, const juce::StringArray& groupIds);

    /** "key" without a tempo policy, else "key and BPM". */
    juce::String requiredAnalysisText (const Request& request);

    // Reference lists: addUniqueTrackReference and removeTrackReference (model/text/SolvaranLibraryPaths.h).

    //==============================================================================
    // Searches

    /** The partial route replaces the result's when it spans every locked slot and is longer, or
        as long and better. */
    void offerPartialRoute (const Request& request, RouteResult& result, const std::vector<int>& route,
                            const std::vector<bool>& usedRows, const std::vector<double>& strengths,
                            double secondary, double mixBpm, int start);
    void pushByDirection (const SearchDirection& direction, std::vector<int>& route, int row);

    /** One beam pass over all positions, reporting progress from..to. */
    RouteResult runBeam (const SearchDirection& direction, double progressFrom, double progressTo, int width);

    /** The Mix BPM guesses of backward searches: the request's Mix BPM, else the distinct rounded
        tempos of position 0's rows, ascending. */
    void collectBpmOptions (SearchContext& context);

    /** One exact search alone from the given incumbent, until it finishes, is cancelled or the
        Auto budget stops it; true when it finished (the incumbent is then proved best). */
    bool runExactSearch (SearchContext& context, const SearchDirection& direction, RouteResult& incumbent, SearchControl& control);

    /** Two beam passes, then two exact searches alternately. */
    RouteResult searchRoute (const Request& request, const std::vector<CandidateRow>& rows, const SavedGemTables& tables,
                             int positionCount, int keyChangeBias, SearchControl& control);

    //==============================================================================
    // Locked-sequence placements

    struct LockedSequence
    {
        int first = 0;
        int end = 0;
        std::vector<Slot> slots;
        bool hasIntro = false;
        bool hasCloser = false;

        int length() const { return end - first; }
    };

    bool validPlacement (const std::vector<LockedSequence>& sequences, const std::vector<int>& starts, int positionCount);
    int placementCost (const std::vector<LockedSequence>& sequences, const std::vector<int>& starts);
}
