/*
 * Pins which tracks may enter a Mix, judged by key and by tempo. Allowed roots and modes are bit
 * masks, with roots counted upward from A = 0 (C = 3, Ab = 11), ionian as mode bit 0 and aeolian
 * as bit 1. The key filter transposes a track's keys by a shift before it tests the masks, and
 * admission combines that filter with the tempo check at a given Mix BPM.
 */
#include <gtest/gtest.h>

#include "mix/planner/SolvaranTrackAdmission.h"

using SolvaranLibrary::Track;
using namespace SolvaranMixPlanner;

// A track without any key is refused, not waved through, even under the default masks.
TEST (TrackAdmission, DefaultTrackFailsEveryKeyFilter)
{
    const Track track;
    const Strategy strategy;
    for (int shift : { -1, 0, 1 })
        EXPECT_FALSE (matchesKeyFilter (track, strategy, shift));
}

TEST (TrackAdmission, KeyFilterUsesPlanningKeysTransposed)
{
    SolvaranMixPlanner::Strategy strategy;

    Track byRootValue;                      // start key from root value and mode name
    byRootValue.keyRootValue = 9;
    byRootValue.keyMode = "minor";
    // Contradicts the root value on purpose: read from this text, the key would be root 3, mode 0,
    // and the masks below would refuse it.
    byRootValue.key = "C ionian";
    strategy.allowedRoots = 1u << 9;
    strategy.allowedModes = 1u << 1;
    EXPECT_TRUE (matchesKeyFilter (byRootValue, strategy, 0));
    EXPECT_FALSE (matchesKeyFilter (byRootValue, strategy, 1));

    Track byText;                            // "C ionian", no end key: both become D ionian at +2
    byText.startKey = "C ionian";
    // C is root 3, and 3 + 2 = 5 is D.
    strategy.allowedRoots = 1u << 5;
    strategy.allowedModes = 1u << 0;
    EXPECT_TRUE (matchesKeyFilter (byText, strategy, 2));
    byText.endKey = "Dm aeolian";            // an end key that the masks refuse
    // The start key still passes, so one refused key is enough to reject the track.
    EXPECT_FALSE (matchesKeyFilter (byText, strategy, 2));

    Track wrapped;                           // root 11 + 2 = 1; root 0 - 1 = 11
    wrapped.startKey = "Ab ionian";
    // The mode mask still allows ionian from the step above, so the root alone decides here.
    strategy.allowedRoots = 1u << 1;
    EXPECT_TRUE (matchesKeyFilter (wrapped, strategy, 2));
    wrapped.startKey = "A ionian";
    strategy.allowedRoots = 1u << 11;
    EXPECT_TRUE (matchesKeyFilter (wrapped, strategy, -1));

    Track locrian;
    locrian.startKey = "Bm locrian";
    // 4095 sets all twelve root bits and 63 all six mode bits, so locrian is refused even with the
    // masks fully open.
    strategy.allowedRoots = 4095;
    strategy.allowedModes = 63;
    EXPECT_FALSE (matchesKeyFilter (locrian, strategy, 0));
}

TEST (TrackAdmission, AdmissionJudgesTheTempoOverride)
{
    SolvaranMixPlanner::Strategy strategy;
    Track track;
    track.startKey = "C ionian";
    track.bpm = 60.0;
    EXPECT_FALSE (admitsAtMixBpm (track, strategy, 120.0));

    track.bpmOverride = 120.0;
    EXPECT_TRUE (admitsAtMixBpm (track, strategy, 120.0));
    // The default strategy allows no tempo difference, so 1 BPM is already too much.
    EXPECT_FALSE (admitsAtMixBpm (track, strategy, 121.0));

    strategy.allowedModes = 1u << 1;        // the tempo fits but the key is refused
    EXPECT_FALSE (admitsAtMixBpm (track, strategy, 120.0));
}

TEST (TrackAdmission, AdmissionChecksTheKeyThePitchShiftProduces)
{
    SolvaranMixPlanner::Strategy strategy;
    strategy.bpmStrategy = BpmStrategy::pitchShift;
    strategy.pitchShiftMaximumSemitones = 2;

    Track track;
    track.startKey = "C ionian";
    track.bpm = 120.0;                      // fits 127 one semitone up: C becomes Db
    // One semitone up plays 120 BPM at about 127.1. The mask holds root 4, the shifted key; the
    // unshifted root 3 must fail below.
    strategy.allowedRoots = 1u << 4;
    EXPECT_TRUE (admitsAtMixBpm (track, strategy, 127.0));
    strategy.allowedRoots = 1u << 3;
    EXPECT_FALSE (admitsAtMixBpm (track, strategy, 127.0));
}
