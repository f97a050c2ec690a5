/*
 * Pins the values that library tracks, planner requests and queries start with, and what survives
 * when a track is filled, copied or moved. Key results enter a track through
 * setTrackKeyProfileResult and are rebuilt by activeProfileKeyResult, which gives back less than
 * was put in. Copies of a track share their long number lists until one of them is edited. A move
 * empties the containers of the source but leaves its plain numbers in place.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranMixPlannerRequest.h"

using SolvaranLibrary::Track;

TEST (LibraryTrack, DefaultTrackHasSentinels)
{
    const Track track;
    EXPECT_TRUE (track.path.isEmpty());
    EXPECT_EQ (track.personalRating, 0);
    // Root value 0 is a real key root, used for A in the round-trip test below, so a track without
    // a key needs -1 to be told apart from one in A.
    EXPECT_EQ (track.keyRootValue, -1);
    EXPECT_EQ (track.keyAccuracyPercent, -1);
    EXPECT_EQ (track.bpmAccuracyPercent, -1);
    EXPECT_EQ (track.keyModel, KeyModel::zovModal);
    EXPECT_EQ (keyProfileId (track.activeKeyProfile), "ecma418");
    EXPECT_EQ (track.activeKeyProfile.referenceSpl, 83.0);
    EXPECT_EQ (track.bpm, 0.0);
    EXPECT_FALSE (track.bpmOverride.has_value());
    EXPECT_FALSE (SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis));
}

TEST (LibraryTrack, ProfileResultsRoundTripThroughTheKeyFields)
{
    KeyProfileResult result;
    result.profile = { KeyContourType::iso226_2023, 80.0 };
    result.keyResult = { "Am aeolian->C ionian", "8A->8B", "A", "aeolian", 0, 87 };
    result.keyStartResult = { "Am aeolian", "8A", "A", "aeolian", 0, 87 };
    result.keyEndResult = { "C ionian", "8B", "C", "ionian", 3, 87 };
    result.conditionalModePercent = 55;

    Track track;
    setTrackKeyProfileResult (track, result);
    EXPECT_EQ (track.activeKeyProfile.referenceSpl, 79.0);   // normalised to the nearest preset
    EXPECT_EQ (track.key, "Am aeolian->C ionian");
    EXPECT_EQ (track.keyRootValue, 0);
    EXPECT_EQ (track.keyAccuracyPercent, 87);
    EXPECT_EQ (track.startKeycode, "8A");
    EXPECT_EQ (track.endKey, "C ionian");

    // The result is rebuilt from the track's own fields, so a value the track does not hand back
    // returns as its sentinel: conditionalModePercent goes in as 55 and comes out as -1.
    const auto back = activeProfileKeyResult (track);
    EXPECT_EQ (keyProfileId (back.profile), "iso226-2023@79");
    EXPECT_EQ (back.keyResult.mode, "aeolian");
    EXPECT_EQ (back.keyStartResult.key, "Am aeolian");
    EXPECT_EQ (back.keyStartResult.rootValue, -1);          // halves carry texts only
    EXPECT_EQ (back.keyEndResult.keycode, "8B");
    EXPECT_EQ (back.conditionalModePercent, -1);
}

TEST (LibraryTrack, MovesHandOverContainersAndKeepNumbers)
{
    Track track;
    track.path = "/m/a.wav";
    track.keyProfiles.resize (2);
    track.pathAliases.add ("/old/a.wav");
    track.identity.setProviderId ("beatport", "123");
    track.keyAnalysis.firstHalf.octaveNoteValues.assign (96, 1.0);
    track.bpm = 128.0;

    // Copying a track does not duplicate its 96 octave values. Both tracks refer to one list until
    // edit() gives the copy a list of its own, which is why the 5.0 written below never shows up
    // in the original.
    auto copy = track;
    EXPECT_TRUE (copy.keyAnalysis.firstHalf.octaveNoteValues.sharesValuesWith (track.keyAnalysis.firstHalf.octaveNoteValues));
    copy.keyAnalysis.firstHalf.octaveNoteValues.edit()[0] = 5.0;
    EXPECT_EQ (track.keyAnalysis.firstHalf.octaveNoteValues[0], 1.0);
    EXPECT_EQ (copy.keyAnalysis.firstHalf.octaveNoteValues[0], 5.0);

    // A move leaves a number as it was, so bpm still reads 128.0 in the source afterwards, while
    // the path, profiles, aliases, provider ids and note values must read as empty there.
    const Track moved (std::move (track));
    EXPECT_EQ (moved.path, "/m/a.wav");
    EXPECT_EQ (moved.keyProfiles.size(), 2u);
    EXPECT_EQ (moved.identity.providerId ("beatport"), "123");
    EXPECT_TRUE (track.path.isEmpty());     // NOLINT: the moved-from state is part of the contract
    EXPECT_TRUE (track.keyProfiles.empty());
    EXPECT_TRUE (track.pathAliases.isEmpty());
    EXPECT_TRUE (track.identity.providerIds.empty());
    EXPECT_TRUE (track.keyAnalysis.firstHalf.octaveNoteValues.empty());
    EXPECT_EQ (track.bpm, 128.0);
}

TEST (PlannerRequest, FreshRequestHasThePlanningDefaults)
{
    // The request keeps this very pointer, as the comparison below checks, so the three tracks are
    // not copied for planning.
    const auto snapshot = std::make_shared<const std::vector<Track>> (3);
    const SolvaranMixPlanner::Request request (snapshot);
    EXPECT_EQ (request.library, snapshot);
    EXPECT_EQ (request.tracks().size(), 3u);
    EXPECT_EQ (request.beamWidth, 256);
    EXPECT_EQ (request.nodeAllowance, 250000u);
    EXPECT_EQ (request.autoBudgetMilliseconds, 3000);
    EXPECT_EQ (request.keyChangePolicy, KeyChangePolicy::preferStable);
    EXPECT_EQ (request.searchMode, SearchMode::automatic);
    EXPECT_FALSE (request.hasMixBpm);
    EXPECT_EQ (request.variationSeed, 0u);
    EXPECT_EQ (request.targetTrackCount, 0);
    EXPECT_FALSE (request.lockedSequencesMayMove);
    EXPECT_FALSE (request.keepShorterRoute);
    // A request without a library still answers tracks() with an empty list, so callers can loop
    // over it without a null check.
    EXPECT_TRUE (SolvaranMixPlanner::Request (nullptr).tracks().empty());
    EXPECT_EQ (request.strategy.transitionProfile.rules.size(), 12u);

    const SolvaranLibrary::Query query;
    // Key model and profile match those of a default track, so an unchanged query and a fresh
    // track agree on the key profile.
    EXPECT_EQ (query.keyModel, KeyModel::zovModal);
    EXPECT_EQ (keyProfileId (query.keyProfile), "ecma418");
    EXPECT_EQ (query.sortKey, SolvaranLibrary::SortKey::name);
    EXPECT_EQ (query.limit, 0);
    EXPECT_EQ (query.offset, 0);
    EXPECT_FALSE (query.descending);
    EXPECT_FALSE (query.includeKeyProfiles);
}
