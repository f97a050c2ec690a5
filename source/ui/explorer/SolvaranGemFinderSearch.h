#pragma once

#include "model/mix/SolvaranMixDocument.h"
#include "ui/explorer/SolvaranGemFinderRows.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

/**
    The Rev Azodev's work outside the panel: the source key a tracklist slot offers, the candidate
    search run off the message thread, and placing a candidate after the source slot.

    `CandidateSearch` runs one search at a time on its own thread; a newer request replaces one
    that has not started, and only the newest request's result is handed out. The page's timer
    collects it with `takeResult` on the message thread. Everything else here is a pure function.
*/
namespace SolvaranGemFinder
{
    /** The key a track leaves the Mix in: its end key (split-track matching) or its whole-track
        key, moved by the whole semitones its tempo fit to the Mix BPM shifts it. */
    Kv7Key outgoingKeyForMix (const SolvaranLibrary::Track& track, const SolvaranMixDocument::Settings& settings,
                              std::optional<double> mixBpm);

    /** Root 0..11 and mode 0..5: locrian and unknown keys cannot open the panel. */
    bool isUsableSourceKey (Kv7Key key) noexcept;

    struct PlacementOutcome
    {
        int candidateIndex = -1;       // the placed slot, -1 when refused
        juce::String message;          // the status text either way
        juce::String revisionName;     // the undo revision's name when placed
    };

    /** Why a candidate cannot go after the source slot (gone, or nothing to replace); empty when
        it can. */
    juce::String placementRefusal (const SolvaranMixDocument& document, int sourceSlot, bool replaceNext);

    /** Inserts the candidate after the source slot (or replaces the slot after it), locking both.
        The document is left untouched when the placement is refused. */
    PlacementOutcome placeCandidate (SolvaranMixDocument& document, int sourceSlot, const juce::String& reference, bool replaceNext);

    class CandidateSearch
    {
    public:
        struct Result
        {
            juce::int64 sequence = 0;
            int sourceSlot = -1;
            CandidateList list;
        };

        CandidateSearch();
        ~CandidateSearch();

        /** Queues a search; returns its sequence number. Rows come back with `canAudition` only
            telling whether the track is local: the caller checks availability on its thread. */
        juce::int64 post (SolvaranMixPlanner::Request request, int sourceSlot, KeyChord guide, KeyModel keyModel);

        /** The newest finished result, once; nothing while the newest request still runs. */
        std::optional<Result> takeResult();

        /** Drops queued work and any result not yet taken. */
        void cancel();

    private:
        struct Job
        {
            juce::int64 sequence = 0;
            SolvaranMixPlanner::Request request;
            int sourceSlot = -1;
            KeyChord guide;
            KeyModel keyModel {};
        };

        void run();

        mutable std::mutex lock;
        std::condition_variable wake;
        std::optional<Job> queued;
        std::optional<Result> finished;
        juce::int64 newest = 0;
        bool stopping = false;
        std::thread worker;
    };
}
