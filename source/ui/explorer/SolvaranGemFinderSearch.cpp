/*
 * Works out the source track's sounding key, applies a chosen candidate to the document, and runs
 * candidate searches on a worker thread. The search holds at most one waiting job and one finished
 * result, both guarded by one mutex. Each post or cancel raises a sequence number, and only a
 * result carrying the newest number is stored or handed out, so late answers disappear without the
 * worker being interrupted.
 */
#include "ui/explorer/SolvaranGemFinderSearch.h"

#include "analysis/key/SolvaranTrackKeys.h"
#include "model/mix/SolvaranMixTrackKeys.h"

namespace SolvaranGemFinder
{
    Kv7Key outgoingKeyForMix (const SolvaranLibrary::Track& track, const SolvaranMixDocument::Settings& settings,
                              std::optional<double> mixBpm)
    {
        // The splitTrack scope matches by the key at the track's end, since that is what the next
        // track meets.
        const auto key = settings.strategy.keyMatchingScope == KeyMatchingScope::splitTrack ? trackEndKey (track)
                                                                                             : effectiveTrackKey (track);
        const auto bpm = track.effectiveBpm() > 0.0 && std::isfinite (track.effectiveBpm()) ? track.effectiveBpm() : 0.0;
        // Without a Mix tempo the track is fitted to its own rounded BPM, for example 127.6 to
        // 128. The key moves by whole semitones, and not at all when the fit fails.
        const auto fit = admitTrackBpm (settings.strategy, bpm, mixBpm.value_or (std::round (bpm)));
        return transposeKey (key, fit.fitted ? (int) fit.pitchShiftSemitones : 0);
    }

    bool isUsableSourceKey (Kv7Key key) noexcept
    {
        // Accepts modes 0 to 5 only, so mode 6 is refused along with the -1 of an unknown key.
        return key.root >= 0 && key.root < 12 && key.mode >= 0 && key.mode <= 5;
    }

    juce::String placementRefusal (const SolvaranMixDocument& document, int sourceSlot, bool replaceNext)
    {
        const auto count = (int) document.slots.size();

        if (sourceSlot < 0 || sourceSlot >= count)
            return "The Rev Azodev source track is no longer available";

        // With four slots and source 3, inserting is allowed but replacing is refused.
        if (replaceNext && sourceSlot + 1 >= count)
            return "There is no following Mix track to replace";

        return {};
    }

    PlacementOutcome placeCandidate (SolvaranMixDocument& document, int sourceSlot, const juce::String& reference, bool replaceNext)
    {
        PlacementOutcome outcome;
        outcome.message = placementRefusal (document, sourceSlot, replaceNext);

        if (outcome.message.isNotEmpty())
            return outcome;

        // The edit is made on a copy and moved in only on success, so a refusal leaves the
        // caller's document as it was.
        auto edited = document;
        const auto index = SolvaranMixDocument::insertGuidedTrack (edited, sourceSlot, reference, replaceNext);

        if (index < 0)
        {
            outcome.message = "That track is already used elsewhere in the mix";
            return outcome;
        }

        document = std::move (edited);
        outcome.candidateIndex = index;
        outcome.revisionName = replaceNext ? "Replace Track from Rev Azodev" : "Insert Track from Rev Azodev";
        // Indices count from 0 and the messages from 1: an index of 3 is reported as track 4.
        outcome.message = (replaceNext ? "Replaced Mix track " + juce::String (index + 1) + " with a Rev Azodev candidate"
                                       : "Added a Rev Azodev candidate after track " + juce::String (sourceSlot + 1))
                          + ". Source and candidate are locked";
        return outcome;
    }

    //==============================================================================
    CandidateSearch::CandidateSearch()
        : worker ([this] { run(); })
    {
    }

    // The flag is set under the lock so the worker cannot miss it between testing its condition
    // and going to sleep. The join then waits for a search already under way to finish.
    CandidateSearch::~CandidateSearch()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
            queued.reset();
        }

        wake.notify_all();
        worker.join();
    }

    juce::int64 CandidateSearch::post (SolvaranMixPlanner::Request request, int sourceSlot, KeyChord guide, KeyModel keyModel)
    {
        juce::int64 sequence = 0;

        {
            const std::lock_guard<std::mutex> guard (lock);
            sequence = ++newest;
            // Replaces a job that has not started, so quick guide changes do not pile up searches.
            queued = Job { sequence, std::move (request), sourceSlot, guide, keyModel };
        }

        wake.notify_all();
        return sequence;
    }

    std::optional<CandidateSearch::Result> CandidateSearch::takeResult()
    {
        const std::lock_guard<std::mutex> guard (lock);

        // Returns at once when nothing current is ready, so a timer can poll it.
        if (! finished.has_value() || finished->sequence != newest)
            return std::nullopt;

        auto result = std::move (finished);
        // Moving from an optional leaves it holding a value; without the reset the same result
        // would be handed out again.
        finished.reset();
        return result;
    }

    void CandidateSearch::cancel()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Raising the number is what discards a search in progress: job 7 finishes, finds 8 as the
        // newest and drops its result.
        ++newest;
        queued.reset();
        finished.reset();
    }

    void CandidateSearch::run()
    {
        for (;;)
        {
            std::optional<Job> job;

            {
                std::unique_lock<std::mutex> guard (lock);
                // The condition covers a job posted before the wait began as well as spurious
                // wake-ups.
                wake.wait (guard, [this] { return stopping || queued.has_value(); });

                if (stopping)
                    return;

                job = std::move (queued);
                // Without this reset the moved-from job would still count as queued and be run
                // again.
                queued.reset();
            }

            Result result;
            result.sequence = job->sequence;
            result.sourceSlot = job->sourceSlot;
            // Runs with the lock released, so post and cancel do not wait for a search.
            // Availability is answered true here because the page asks the window about files
            // later, on the message thread.
            result.list = findCandidates (job->request, job->sourceSlot, job->guide, job->keyModel,
                                          [] (const juce::String&) { return true; });

            const std::lock_guard<std::mutex> guard (lock);

            // Checked again under the lock, since a post or cancel may have come in during the
            // search.
            if (job->sequence == newest)
                finished = std::move (result);
        }
    }
}
