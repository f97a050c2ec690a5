/*
 * Builds tracks, groups, collection headers and cancelling callbacks in memory from fixed values,
 * so a test can export them, read them back and compare exact results. makeAnalysedTrack puts a
 * whole track together from the key-profile and level builders, while the group and header
 * builders store the counts they are given. Nothing here touches a database or an audio file, and
 * a test gets a variant by changing the returned value.
 */
#pragma once

#include "library/exchange/SolvaranCollectionRecords.h"
#include "fixtures/ModalFixtures.h"
#include "support/TestSupport.h"

/*
    Library tracks with every analysis member set, for the exchange-file tests.
*/
namespace solvaran::test
{
    /* The arguments fill the whole-track result, while the start and end results are the same two
       keys in each row, apart from the accuracy. Roots count semitones up from A, so A is 0 and C
       is 3. */
    inline KeyProfileResult makeProfileRow (KeyProfile profile, const char* key, const char* keycode, int root, int accuracy)
    {
        KeyProfileResult row;
        row.profile = normalizeKeyProfile (profile);
        row.keyResult = { key, keycode, "A", "aeolian", root, accuracy };
        row.keyStartResult = { "Am aeolian", "08A", "A", "aeolian", root, accuracy };
        row.keyEndResult = { "C ionian", "08B", "C", "ionian", 3, accuracy };
        return row;
    }

    /** Callbacks that ask to stop at the cancel check after the first `checks` ones. */
    inline SolvaranLibrary::Operation cancelAfter (int checks)
    {
        /* The counter is shared so that copies of the callback keep one count. With checks = 2 the
           first two calls return false and the third and later ones true; with 0 the first call
           already cancels. */
        auto count = std::make_shared<int> (0);
        SolvaranLibrary::Operation operation;
        operation.shouldCancel = [count, checks] { return ++*count > checks; };
        return operation;
    }

    inline SolvaranLibrary::Group makeGroup (const char* id, const char* name, int sortOrder, int trackCount)
    {
        SolvaranLibrary::Group group;
        group.id = id;
        group.name = name;
        group.sortOrder = sortOrder;
        group.trackCount = trackCount;
        return group;
    }

    /** A collection header of version 1 exported at a fixed time. */
    inline SolvaranLibrary::RemoteCollection makeCollectionHeader (const char* id, const char* name, int trackCount,
                                                                   std::vector<SolvaranLibrary::Group> groups, int ungroupedTrackCount)
    {
        SolvaranLibrary::RemoteCollection header;
        header.id = id;
        header.name = name;
        header.formatVersion = 1;
        header.exportedTimeMs = 1700000000000;
        /* The counts are not derived from the groups, so the caller keeps them consistent: 2
           tracks and one group of 1 need an ungrouped count of 1. */
        header.trackCount = trackCount;
        header.groups = std::move (groups);
        header.ungroupedTrackCount = ungroupedTrackCount;
        return header;
    }

    inline WeightedLevelAnalysis makeLevelAnalysis (double distributionDb)
    {
        WeightedLevelAnalysis level;
        level.windowSeconds = 3.0;
        level.hopSeconds = 1.0;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        /* The levels follow from the one argument and keep their order: -12.5 gives -18.5, -12.5
           and -9.5, with -11.5 integrated. */
        level.lowerPercentileLevelDb = distributionDb - 6.0;
        level.distributionLevelDb = distributionDb;
        level.upperPercentileLevelDb = distributionDb + 3.0;
        level.integratedLufs = distributionDb + 1.0;
        level.momentaryMeasurementCount = 12;
        return level;
    }

    /** A local track analysed under ECMA-418 and ISO 226:2023 at 83 dB SPL, with complete key
        evidence, a valid loudness analysis and a detected tempo; ECMA-418 is active. */
    inline SolvaranLibrary::Track makeAnalysedTrack (const juce::String& path, const juce::String& portableId, double bpm = 124.5)
    {
        SolvaranLibrary::Track track;
        /* Used to split the path into its parts; the file need not exist. */
        const juce::File file (path);
        track.portableId = portableId;
        track.path = path;
        track.fileName = file.getFileName();
        track.parentPath = file.getParentDirectory().getFullPathName();
        track.extension = file.getFileExtension().toLowerCase();
        track.sampleRate = 44100.0;
        track.numChannels = 2;
        /* 8820017 samples at 44100 Hz last 200.000385 seconds, which the duration below gives as
           200.0004. */
        track.lengthInSamples = 44100 * 200 + 17;
        track.durationSeconds = 200.0004;
        track.identity.artist = "Some One";
        track.identity.title = "A Song " + portableId;
        track.identity.setProviderId ("beatport", "42");

        track.keyProfiles = { makeProfileRow ({ KeyContourType::ecma418, 83.0 }, "Am aeolian", "08A", 0, 87),
                              makeProfileRow ({ KeyContourType::iso226_2023, 83.0 }, "C ionian", "08B", 3, 64) };
        /* Makes the first row, with keycode 08A, the active key, so the rows must be filled in
           before this call. */
        setTrackKeyProfileResult (track, track.keyProfiles[0]);

        std::array<double, 12> first {}, second {};
        /* The peaks sit at the roots of the two rows above, 0 and 3. */
        first[0] = 1.0;
        second[3] = 1.0;
        track.keyAnalysis = makeChromaEvidence (first, second, 2);
        track.levelAnalysis = makeLevelAnalysis (-12.5);
        track.bpm = bpm;
        track.bpmAccuracyPercent = 91;
        return track;
    }
}
