/*
 * Turns the planner's guided matches into display rows and words the texts around them.
 * findCandidates asks the planner for results, looks up each track and fills a row, using bpmText
 * and auditionProblem for two of its texts. The functions keep no state between calls, so the
 * search thread and the message thread can each use them on their own data.
 */
#include "ui/explorer/SolvaranGemFinderRows.h"

#include "model/mix/SolvaranMixTrackKeys.h"

namespace SolvaranGemFinder
{
    // One decimal is shown, so 127.96 reads "128.0 BPM". Zero, negative and NaN values fail the
    // comparison and read "No BPM".
    juce::String bpmText (double bpm, double tempoFactor)
    {
        auto text = bpm > 0.0 ? juce::String (bpm, 1) + " BPM" : juce::String ("No BPM");
        const auto relation = bpmRelationshipName (tempoFactor);
        return relation.isEmpty() ? text : text + " (" + relation + ")";
    }

    // The singular needs exactly one row and no further matches; an empty list reads "0
    // candidates".
    juce::String countText (const CandidateList& list)
    {
        const auto count = (int) list.rows.size();
        return juce::String (count) + (list.more ? "+" : "") + (count == 1 && ! list.more ? " candidate" : " candidates");
    }

    juce::String auditionProblem (const SolvaranLibrary::Track& track, bool fileAvailable)
    {
        // Tested before fileAvailable, so a track without a local file is refused even when the
        // caller answers true for every path, as the search thread does.
        if (track.isSharedCollectionTrack() || track.path.isEmpty())
            return "This shared track has metadata for planning, but no local audio file";

        if (fileAvailable)
            return {};

        // The file name first: a line too short for the whole text still names the file.
        const juce::File file (track.path);
        return "Audio file is unavailable: " + file.getFileName() + " (" + file.getParentDirectory().getFullPathName() + ")";
    }

    juce::String emptyListReason (const juce::String& exactKey)
    {
        const juce::String rules (" can follow this track under the current transition and tempo rules.");

        // An empty exactKey selects the second text, so the caller decides by it which advice is
        // given.
        if (exactKey.isNotEmpty())
            return "No unused Library track in " + exactKey + rules
                 + " Broaden Match also lists keys on the same root that share its chord.";

        return "No unused Library track whose key holds the highlighted notes" + rules
             + " Fewer Notes widens the match; another incoming parent or mode looks elsewhere.";
    }

    CandidateList findCandidates (const SolvaranMixPlanner::Request& request, int sourceSlot, const KeyChord& guide, KeyModel keyModel,
                                  const std::function<bool (const juce::String&)>& isAvailable)
    {
        CandidateList list;

        if (sourceSlot < 0 || sourceSlot >= (int) request.slots.size())
            return list;

        // Asks for one result more than is shown, only to learn whether more exist: 201 results
        // give 200 rows and the flag, exactly 200 give no flag.
        const auto results = SolvaranMixPlanner::findGuidedCandidates (request, sourceSlot, guide, shownCandidateLimit + 1);
        const auto& tracks = request.tracks();
        const auto visited = juce::jmin ((int) results.size(), shownCandidateLimit);
        list.more = (int) results.size() > shownCandidateLimit;
        list.rows.reserve ((size_t) visited);

        for (int i = 0; i < visited; ++i)
        {
            const auto& result = results[(size_t) i];

            // A result without a matching track is skipped, so the list can be shorter than the
            // visited count.
            if (result.trackIndex < 0 || result.trackIndex >= (juce::int64) tracks.size())
                continue;

            const auto& track = tracks[(size_t) result.trackIndex];
            // With no Mix tempo there is nothing to fit against, and a default fit stands in.
            const auto fit = request.hasMixBpm ? fitTrackBpm (request.strategy, track.effectiveBpm(), request.mixBpm)
                                               : SolvaranMixPlanner::BpmFit {};
            // The name falls back from title to file name and, below, to the reference.
            const auto title = track.identity.title.isNotEmpty() ? track.identity.title : track.fileName;

            CandidateRow row;
            row.key = result.key;
            row.reference = track.referenceKey();
            row.title = title.isNotEmpty() ? title : row.reference;
            row.keyText = keyTextForModel (keyModel, result.key.root, result.key.mode, true);
            // The multiplier counts only for a successful fit; otherwise 1.0 is passed as the
            // factor.
            row.bpmText = bpmText (track.effectiveBpm(), fit.fitted ? fit.comparisonMultiplier : 1.0);
            row.durationText = SolvaranLibrary::formatDuration (track.durationSeconds, "-");
            row.rating = track.personalRating;
            row.selectedToneEnergy = result.guideMatch;
            // Without an availability function, local tracks count as unavailable.
            row.auditionProblem = auditionProblem (track, isAvailable != nullptr && isAvailable (track.path));
            row.canAudition = row.auditionProblem.isEmpty();
            // Compares the whole key, so a row found through shared notes in another key is not
            // marked.
            row.matchesSelectedKey = result.key == guide.key;
            list.rows.push_back (std::move (row));
        }

        return list;
    }
}
