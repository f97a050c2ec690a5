/*
 * Builds the multi-line text of one tracklist cell by appending to a single string in a fixed
 * order. Rows without a resolved track return early with a short text of their own. For the
 * others, the tempo is reduced to one usable number and passed once to admitTrackBpm, and the
 * match, keylock and pitch lines all read that one result, so they agree with each other. What is
 * said about playback depends on the BPM strategy, and the level details are added for the gain
 * column alone.
 */
#include "ui/mix/SolvaranTracklistTooltips.h"

#include <cmath>
#include <optional>

namespace
{
    // Must equal the column number that callers pass to tracklistCellTooltip for the gain column,
    // or the level lines appear on another cell.
    constexpr int gainColumn = 6;
    constexpr double trackReferenceLevelDb = -14.0;

    /** One decimal without trailing zeros: 64.0 reads 64, 63.5 stays 63.5. */
    juce::String trimmedDecimal (double value)
    {
        // 64.0 is first printed as "64.0", the loop cuts it to "64." and the return drops the
        // point. Requiring a point in the loop protects the zeros of a whole number such as 120.
        auto text = juce::String (value, 1);

        while (text.containsChar ('.') && text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);

        return text.endsWithChar ('.') ? text.dropLastCharacters (1) : text;
    }

    juce::String signedDecibels (double value)
    {
        // A negative number brings its own minus sign, so only the plus has to be added: 2.5 reads
        // "+2.50 dB".
        return (value > 0.0 ? "+" : "") + juce::String (value, 2) + " dB";
    }

    juce::String detectedKeyText (const SolvaranLibrary::Track& track)
    {
        // The general key stands in when no start key is known. An end key is added only when it
        // differs, so an unchanged key is not written twice.
        const auto start = track.startKey.isNotEmpty() ? track.startKey : track.key;

        if (track.endKey.isNotEmpty() && track.endKey != start)
            return start + " " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + " " + track.endKey;

        return start;
    }

    /** The Mix's common pre-limiter gain, when every Mix track has both levels to give it. */
    std::optional<double> completeMixGain (SolvaranMixPageLogic& logic)
    {
        const auto bus = logic.computeMixBusGain();

        // An empty Mix has zero of zero contributing tracks and would pass the equality test,
        // hence the separate test for a positive count.
        if (bus.trackCount > 0 && bus.contributingTracks == bus.trackCount && std::isfinite (bus.gainDb)
            && std::isfinite (bus.meanLevelDb))
            return bus.gainDb;

        return std::nullopt;
    }

    juce::String levelLines (SolvaranMixPageLogic& logic, const SolvaranLibrary::Track& track)
    {
        const auto& level = track.levelAnalysis;

        // The remaining lines all derive from the distribution level, so without a finite one the
        // rescan hint replaces the whole block.
        if (! isValidLevelAnalysis (level) || ! std::isfinite (level.distributionLevelDb))
            return "\nECMA-418 weighted level has not been analyzed; rescan this track to calculate it";

        // The gain that brings the track's level to the reference: a level of -10.5 dB gives -14.0
        // + 10.5 = -3.5 dB.
        const auto gain = trackReferenceLevelDb - level.distributionLevelDb;
        juce::String text;
        text << "\nRecommended track gain: " << signedDecibels (gain)
             << "\nECMA-418 weighted momentary distribution center: " << juce::String (level.distributionLevelDb, 2) << " dB"
             << "\n10th-95th percentile span: " << juce::String (level.lowerPercentileLevelDb, 2) << " to "
             << juce::String (level.upperPercentileLevelDb, 2) << " dB"
             << "\nFixed ECMA track reference: " << juce::String (trackReferenceLevelDb, 2) << " dB";

        // A gain in dB shifts loudness one for one, so -9.0 LUFS with a gain of -3.5 dB reads
        // -12.50 LUFS afterwards. The integrated value can be missing even when the distribution
        // level is present.
        if (std::isfinite (level.integratedLufs))
            text << "\nK-weighted integrated loudness: " << juce::String (level.integratedLufs, 2) << " LUFS\nAfter track gain: "
                 << juce::String (gain + level.integratedLufs, 2) << " LUFS";
        else
            text << "\nK-weighted integrated loudness has not been analyzed; rescan this track to calculate Mix pre-limiter gain";

        if (const auto mixGain = completeMixGain (logic))
            text << "\nCurrent Mix pre-limiter gain: " << signedDecibels (*mixGain);

        return text + "\nTrack recommendations remain fixed when the Mix changes.";
    }
}

juce::String ratingText (int rating)
{
    // Zero and negative values both count as unrated.
    if (rating < 1)
        return "Unrated";

    return juce::String (rating) + (rating == 1 ? " star" : " stars");
}

juce::String tracklistCellTooltip (SolvaranMixPageLogic& logic, SolvaranTracklistEdits& edits, int row, int column)
{
    const auto slots = logic.slotCount();

    // The row just past the last slot offers the next track. An empty Mix has no such row text and
    // falls through to the empty result below.
    if (row == slots && slots > 0)
        return "Choose the next track by parent key, mode, and an auditioned chord";

    if (row < 0 || row >= slots)
        return {};

    const auto& slot = logic.document().slots[(size_t) row];
    const auto* track = logic.trackForRow (row);

    // The slot still knows its path when the library has no track for it. While the library is
    // loading, the track is not yet reported as unavailable.
    if (track == nullptr)
        return slot.path + (logic.isLibraryListingReady() ? "\nUnavailable in the ready library"
                                                         : "\nLoading Library...\nTrack availability will be checked when loading is complete.");

    const auto& strategy = logic.document().settings.strategy;
    // Zero stands for an unknown tempo from here on; the lines that need a real tempo test for bpm
    // > 0.
    const auto bpm = std::isfinite (track->effectiveBpm()) && track->effectiveBpm() > 0.0 ? track->effectiveBpm() : 0.0;
    const auto mixBpm = logic.getEffectiveMixBpm();
    // Without a Mix tempo the track is compared with its own rounded tempo, so 127.6 is measured
    // against 128.
    const auto fit = admitTrackBpm (strategy, bpm, mixBpm.value_or (std::round (bpm)));
    // An empty name leaves out the BPM match line and the "equivalent" remarks further down.
    const auto relationship = bpmRelationshipName (fit.comparisonMultiplier);
    juce::String text;

    if (track->isSharedCollectionTrack())
    {
        text << track->fileName << "\nShared collection: " << track->collectionName;

        if (track->group.isNotEmpty())
            text << "\nCollection group: " << track->group;

        text << "\nAudio: Not in local library";
    }
    else
    {
        text << track->path;
    }

    text << "\nKey: " << logic.rowKeyText (*track);

    if (track->hasBpmOverride())
        text << "\nUsed BPM: " << (*track->bpmOverride > 0.0 ? juce::String (*track->bpmOverride, 1) : juce::String ("-")) << " (manual correction)";

    text << "\nDetected BPM: " << (track->bpm > 0.0 ? juce::String (track->bpm, 1) : juce::String ("-"));

    if (const auto limit = logic.bpmLimitText (row); limit.isNotEmpty())
        text << "\n" << limit;

    if (strategy.bpmStrategy != BpmStrategy::none && bpm > 0.0)
        text << "\nAssumed BPM: " << wholeBpmText (bpm);

    if (relationship.isNotEmpty())
    {
        // With a strategy active, wholeBpm is applied before the multiplier. If it turns 64.4 into
        // 64, a multiplier of 2 gives 128, not 128.8.
        const auto compared = strategy.bpmStrategy == BpmStrategy::none ? bpm : wholeBpm (bpm);
        text << "\nBPM match: " << relationship << " (compared as " << wholeBpmText (compared * fit.comparisonMultiplier)
             << " BPM before any pitch shift)";
    }

    text << "\nDuration: " << SolvaranLibrary::formatDuration (track->durationSeconds, "-");
    text << "\nPersonal rating: " << ratingText (track->personalRating);

    const auto* choices = edits.sameKeyChoicesFor (row);
    const auto choice = edits.sameKeyChoiceIndex (row);

    // The index counts from zero and is shown from one. A single choice offers no alternative and
    // is not mentioned.
    if (choices != nullptr && choice >= 0 && choices->size() > 1)
        text << "\nSame-key track choice: " << (choice + 1) << " of " << choices->size();

    switch (strategy.bpmStrategy)
    {
        case BpmStrategy::none:
            break;
        case BpmStrategy::roundedMatch:
            if (bpm > 0.0)
                text << "\nMix playback: Native";
            break;
        case BpmStrategy::keylock:
        {
            // Falls back to the track's own tempo when the Mix has none, and never goes below
            // zero.
            const auto planned = juce::jmax (0.0, wholeBpm (mixBpm.value_or (bpm)));

            if (fit.fitted)
            {
                // Dividing by the multiplier returns to the track's own tempo range: a planned 128
                // with a multiplier of 2 reads 64.
                text << "\nPlanned BPM: " << trimmedDecimal (planned / fit.comparisonMultiplier) << " with keylock";

                if (relationship.isNotEmpty())
                    text << "; " << wholeBpmText (planned) << " BPM " << relationship << " equivalent";

                text << "; original key preserved";
            }

            text << "\nBPM allowances: " << (strategy.includeHalfDoubleTime ? "Target-relative normalized original rounded tempos"
                                                                              : "Original rounded tempos")
                 << "\nSDJ preview: Original tempo and key";
            break;
        }
        case BpmStrategy::pitchShift:
            // With no Mix tempo there is no target to shift towards. The break leaves only the
            // switch, so the segment, role and transition lines still follow.
            if (! mixBpm.has_value())
                break;

            text << "\nDetected key: " << detectedKeyText (*track) << "\nMix playback: ";

            if (! fit.fitted)
            {
                text << "Native (outside current BPM rule)";
                break;
            }

            if (fit.pitchShiftSemitones != 0)
            {
                // A whole tempo of 120 with a playback ratio of 1.06 reads 127.2 BPM.
                text << trimmedDecimal (wholeBpm (bpm) * fit.playbackRatio) << " BPM";

                if (relationship.isNotEmpty())
                    text << " (" << wholeBpmText (fit.effectiveBpm) << " BPM " << relationship << " equivalent)";
            }
            else
            {
                text << "Native (assumed " << wholeBpmText (bpm) << " BPM)";
            }

            text << "\nPitch adjustment: " << (fit.semitones >= 0.0 ? "+" : "") << juce::String (fit.semitones, 2) << " semitones";
            break;
    }

    // first counts from zero and end is exclusive, so only first needs the added one: 4 and 7 read
    // "tracks 5-7".
    if (const auto segment = logic.segmentOf (row))
        text << "\nSegment " << segment->number << ": tracks " << (segment->first + 1) << "-" << segment->end
             << (segment->locked ? " (locked)" : " (unlocked)");

    if (slot.locked)
        text << "\nLocked: Generate Tracklist keeps this track.\nLocked sequences can move unless pinned by Intro or Closer."
                "\nChoose Unlock Track in the Mix track menu to allow replacement.";

    if (slot.intro)
        text << "\nIntro: automatic generation cannot place a track before this one";

    if (slot.closer)
        text << "\nCloser: automatic generation cannot place a track after this one";

    if (column == gainColumn)
        text << levelLines (logic, *track);

    const auto& transitions = logic.getTransitionRows();

    // Entry n describes the step from row n to row n + 1, so a row's incoming transition is at row
    // - 1. Row 0 has to be ruled out first, because the unsigned subtraction would wrap. The list
    // may also be shorter or hold empty entries.
    if (row >= 1 && (size_t) row - 1 < transitions.size() && transitions[(size_t) row - 1].has_value())
        text << "\n" << transitions[(size_t) row - 1]->details;

    // An unranked gem reads just "Unrated", without the "Personal rating" prefix.
    if (const auto* gem = logic.savedGemForRow (row))
        text << "\nSaved gem " << juce::String::charToString ((juce::juce_wchar) 0x00b7) << " "
             << (gem->rank >= 1 ? "Personal rating " : "") << ratingText (gem->rank);

    return text;
}
