/*
 * Builds library tracks with known contents, compares two tracks field by field and converts
 * message bodies to and from hexadecimal text. A test typically makes a track from an index, sends
 * it through the code under test and hands the original and the result to the comparison. The two
 * halves belong together: a field added to the track type needs a telling value in a maker and a
 * line in the comparison, or its loss goes unnoticed. The functions keep no state and are inline
 * because several test sources may include the header.
 */
#pragma once

#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <gtest/gtest.h>

namespace solvaran::test
{
    /** A text from UTF-8 bytes (a plain literal would be read as Latin-1). */
    inline juce::String utf8 (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); }

    /** A library track with every field set to a value that differs from its default and from the
        other tracks' values (index i), with non-ASCII texts. The file lies in `folder` (it need not
        exist). */
    inline SolvaranLibrary::Track makeLibraryTrack (int i, const juce::File& folder)
    {
        SolvaranLibrary::Track t;
        const juce::String n (i);
        /* Index 1 gives "Artist 1 - Café ♪ 1.wav". The spaces after the hex escapes end them; a
           hex digit placed there would be read as part of the escape. */
        const auto file = folder.getChildFile ("Artist " + n + " - " + utf8 ("Caf\xc3\xa9 \xe2\x99\xaa ") + n + ".wav");
        t.portableId = "portable-" + n;
        /* Path, file name and parent folder come from the same File, so they agree with one
           another, and a test can create the file at this path. */
        t.path = file.getFullPathName();
        t.fileName = file.getFileName();
        t.parentPath = folder.getFullPathName();
        t.extension = ".wav";
        t.groupId = "group-" + n;
        t.group = "Group " + n;
        t.contentHash = juce::String::repeatedString ("ab", 32);
        t.pathAliases = { "/old/" + n + ".wav", "/older/" + n + ".wav" };
        /* The first tag's colour runs through 0 to 7 as the index grows, so the zero value is
           covered as well. */
        t.finderTags = { { "Warm-up", i % 8 }, { "Peak", 7 } };
        t.personalRating = i % 6;
        /* An invented size, not that of a file on disk: a test that writes 600000 bytes at the
           path still has 1000000 here for index 0. */
        t.fileSize = 1000000 + i;
        /* Both times need more than 32 bits, so a field narrowed on the way no longer compares
           equal. */
        t.modifiedTimeMs = 1700000000000LL + i;
        t.scannedTimeMs = 1700000001000LL + i;
        t.status = "analysed";
        /* Tracks 0, 3, 6 and so on carry a text and the others an empty one, so a few consecutive
           indices cover both cases. */
        t.error = i % 3 == 0 ? juce::String ("a warning") : juce::String();
        t.sampleRate = 44100.0 + i;
        t.numChannels = 2;
        /* Length, sample rate and duration are set independently: index 0 has 13230000 samples at
           44100 Hz, which is 300 seconds, but a duration of 300.25. Do not derive one from the
           others in a test. */
        t.lengthInSamples = 44100LL * 300 + i;
        t.durationSeconds = 300.25 + i;
        t.identity.artist = "Artist " + n;
        t.identity.title = utf8 ("Caf\xc3\xa9 \xe2\x99\xaa ") + n;
        t.identity.trackVersion = "Extended Mix";
        /* Padding to three digits keeps the code at the twelve characters of an ISRC up to index
           999; index 7 gives "GBAAA0000007". */
        t.identity.isrc = "GBAAA0000" + n.paddedLeft ('0', 3);
        t.identity.musicBrainzRecordingId = "0f0e0d0c-0b0a-0908-0706-050403020100";
        t.identity.musicBrainzReleaseId = "00010203-0405-0607-0809-0a0b0c0d0e0f";
        t.identity.providerIds = { { "beatport", "1234" + n }, { "provider", "record-id" } };
        t.key = "Am aeolian";
        t.keycode = "8A";
        t.keyRoot = "A";
        t.keyMode = "aeolian";
        /* Varies with the index while the key texts stay fixed, so index 5 has root value 5 beside
           the root "A". The fields serve comparison, not musical consistency. */
        t.keyRootValue = i % 12;
        /* Stays within 50 to 99: index 49 gives 99 and index 50 starts again at 50. */
        t.keyAccuracyPercent = 50 + i % 50;
        t.startKey = "Am aeolian";
        t.startKeycode = "8A";
        t.endKey = "C ionian";
        t.endKeycode = "8B";
        t.keyModel = (KeyModel) (i % 3);
        t.activeKeyProfile = { KeyContourType::iso226_2023, 79.0 };

        KeyProfileResult result;
        result.profile = { KeyContourType::none, 83.0 };
        /* The start, end and overall results differ in accuracy (77, 70, 60), as do the three
           percentages below, so values stored in one another's place are noticed. */
        result.keyResult = { "Am aeolian", "8A", "A", "aeolian", 0, 77 };
        result.keyStartResult = { "Am aeolian", "8A", "A", "aeolian", 0, 70 };
        result.keyEndResult = { "C ionian", "8B", "C", "ionian", 3, 60 };
        result.conditionalModePercent = 41;
        result.startConditionalModePercent = 42;
        result.endConditionalModePercent = 43;
        t.keyProfiles = { result, result };
        /* The two entries are copies, so this profile is all that tells them apart and reveals a
           swapped order or a duplicated entry. */
        t.keyProfiles[1].profile = { KeyContourType::iso226_2003, 92.0 };

        auto& a = t.keyAnalysis;
        a.algorithm = "kv7";
        a.algorithmVersion = 3;
        a.version = 1;
        a.featureExtractor = "chroma";
        a.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        a.octaveCount = 8;

        /* 96 bins are the 8 octaves of octaveCount times 12 notes; change the two together. */
        for (int b = 0; b < 96; ++b)
        {
            /* Twelve steps double the frequency: bin 0 is 27.5, bin 12 is 55 and bin 24 is 110. */
            a.binFrequencies.push_back (27.5 * std::pow (2.0, b / 12.0));
            /* The two halves use different factors so that they cannot be confused: for index 2,
               bin 10 is about 2.01 in the first half and 2.02 in the second. */
            a.firstHalf.octaveNoteValues.push_back (b * 0.001 + i);
            a.secondHalf.octaveNoteValues.push_back (b * 0.002 + i);
        }

        a.firstHalf.analyzedSeconds = 150.5;
        a.secondHalf.analyzedSeconds = 149.75;
        /* The second segment has no note values, which covers an empty list followed by further
           data. */
        a.temporalSegments = { { { 1.0, 2.0, 3.0 }, 10.0 }, { {}, 0.5 } };

        auto& level = t.levelAnalysis;
        level.contour = LevelContourType::itu468;
        level.windowSeconds = 0.4;
        level.hopSeconds = 0.1;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        level.distributionLevelDb = -12.5;
        level.lowerPercentileLevelDb = -20.0;
        level.upperPercentileLevelDb = -5.0;
        /* Odd tracks carry negative infinity, which must survive as it is. Unlike NaN it equals
           itself, so the plain comparison still works. */
        level.integratedLufs = i % 2 == 0 ? -9.5 : -std::numeric_limits<double>::infinity();
        level.momentaryMeasurementCount = 3000 + i;
        t.bpm = 120.0 + i * 0.5;
        t.bpmAccuracyPercent = i % 100;

        /* Even tracks keep the default, so both an override and its absence are covered. */
        if (i % 2 == 1)
            t.bpmOverride = 124.0;

        return t;
    }

    /** A shared-collection track: collection ids and a file name, no path. */
    inline SolvaranLibrary::Track makeSharedCollectionTrack (int i)
    {
        /* Sets the collection fields that makeLibraryTrack leaves alone; whatever is not set here
           keeps its default, which also tests a sparsely filled track. */
        SolvaranLibrary::Track t;
        t.portableId = "shared-" + juce::String (i);
        t.fileName = "Shared " + juce::String (i) + ".flac";
        t.collectionId = "collection";
        t.collectionName = "Friends' crate";
        t.collectionTrackId = "track-" + juce::String (i);
        return t;
    }

    /* Differences are reported with EXPECT so that one run shows as many as possible. ASSERT
       guards the list sizes, because the loops index both lists by the size of the first. A failed
       ASSERT leaves only this function, and the calling test goes on. */
    inline void expectSameTrack (const SolvaranLibrary::Track& a, const SolvaranLibrary::Track& b)
    {
        /* The pairs hold pointers to avoid copying the strings. A failure prints the two values
           but not the field's name, so distinct values in the makers help to find the field. */
        for (auto [x, y] : { std::pair { &a.portableId, &b.portableId }, { &a.path, &b.path }, { &a.fileName, &b.fileName },
                             { &a.parentPath, &b.parentPath }, { &a.extension, &b.extension }, { &a.groupId, &b.groupId },
                             { &a.group, &b.group }, { &a.collectionId, &b.collectionId },
                             { &a.collectionName, &b.collectionName }, { &a.collectionTrackId, &b.collectionTrackId },
                             { &a.contentHash, &b.contentHash }, { &a.status, &b.status }, { &a.error, &b.error },
                             { &a.key, &b.key }, { &a.keycode, &b.keycode }, { &a.keyRoot, &b.keyRoot },
                             { &a.keyMode, &b.keyMode }, { &a.startKey, &b.startKey }, { &a.startKeycode, &b.startKeycode },
                             { &a.endKey, &b.endKey }, { &a.endKeycode, &b.endKeycode } })
            EXPECT_EQ (*x, *y);

        EXPECT_EQ (a.pathAliases, b.pathAliases);
        ASSERT_EQ (a.finderTags.size(), b.finderTags.size());
        for (size_t i = 0; i < a.finderTags.size(); ++i)
        {
            EXPECT_EQ (a.finderTags[i].name, b.finderTags[i].name);
            EXPECT_EQ (a.finderTags[i].colour, b.finderTags[i].colour);
        }

        EXPECT_EQ (a.personalRating, b.personalRating);
        EXPECT_EQ (a.fileSize, b.fileSize);
        EXPECT_EQ (a.modifiedTimeMs, b.modifiedTimeMs);
        EXPECT_EQ (a.scannedTimeMs, b.scannedTimeMs);
        /* Floating-point fields are compared exactly here and below, without tolerance, so a
           transfer has to preserve the full double. */
        EXPECT_EQ (a.sampleRate, b.sampleRate);
        EXPECT_EQ (a.numChannels, b.numChannels);
        EXPECT_EQ (a.lengthInSamples, b.lengthInSamples);
        EXPECT_EQ (a.durationSeconds, b.durationSeconds);

        EXPECT_EQ (a.identity.artist, b.identity.artist);
        EXPECT_EQ (a.identity.title, b.identity.title);
        EXPECT_EQ (a.identity.trackVersion, b.identity.trackVersion);
        EXPECT_EQ (a.identity.isrc, b.identity.isrc);
        EXPECT_EQ (a.identity.musicBrainzRecordingId, b.identity.musicBrainzRecordingId);
        EXPECT_EQ (a.identity.musicBrainzReleaseId, b.identity.musicBrainzReleaseId);
        EXPECT_EQ (a.identity.providerIds, b.identity.providerIds);

        EXPECT_EQ (a.keyRootValue, b.keyRootValue);
        EXPECT_EQ (a.keyAccuracyPercent, b.keyAccuracyPercent);
        EXPECT_EQ (a.keyModel, b.keyModel);
        EXPECT_EQ (a.activeKeyProfile.contour, b.activeKeyProfile.contour);
        EXPECT_EQ (a.activeKeyProfile.referenceSpl, b.activeKeyProfile.referenceSpl);

        ASSERT_EQ (a.keyProfiles.size(), b.keyProfiles.size());
        for (size_t i = 0; i < a.keyProfiles.size(); ++i)
        {
            /* Entries are matched by index, so the same profiles in another order count as a
               difference. */
            const auto& x = a.keyProfiles[i];
            const auto& y = b.keyProfiles[i];
            EXPECT_EQ (x.profile.contour, y.profile.contour);
            EXPECT_EQ (x.profile.referenceSpl, y.profile.referenceSpl);

            for (auto [p, q] : { std::pair { &x.keyResult, &y.keyResult }, { &x.keyStartResult, &y.keyStartResult },
                                 { &x.keyEndResult, &y.keyEndResult } })
            {
                EXPECT_EQ (p->key, q->key);
                EXPECT_EQ (p->keycode, q->keycode);
                EXPECT_EQ (p->root, q->root);
                EXPECT_EQ (p->mode, q->mode);
                EXPECT_EQ (p->rootValue, q->rootValue);
                EXPECT_EQ (p->accuracyPercent, q->accuracyPercent);
            }

            EXPECT_EQ (x.conditionalModePercent, y.conditionalModePercent);
            EXPECT_EQ (x.startConditionalModePercent, y.startConditionalModePercent);
            EXPECT_EQ (x.endConditionalModePercent, y.endConditionalModePercent);
        }

        const auto& ka = a.keyAnalysis;
        const auto& kb = b.keyAnalysis;
        EXPECT_EQ (ka.algorithm, kb.algorithm);
        EXPECT_EQ (ka.algorithmVersion, kb.algorithmVersion);
        EXPECT_EQ (ka.version, kb.version);
        EXPECT_EQ (ka.featureExtractor, kb.featureExtractor);
        EXPECT_EQ (ka.scopeModel, kb.scopeModel);
        EXPECT_EQ (ka.octaveCount, kb.octaveCount);
        /* Vector equality covers the length as well as each element, so these lists need no size
           check of their own. */
        EXPECT_EQ (ka.binFrequencies, kb.binFrequencies);
        EXPECT_EQ (ka.firstHalf.octaveNoteValues, kb.firstHalf.octaveNoteValues);
        EXPECT_EQ (ka.firstHalf.analyzedSeconds, kb.firstHalf.analyzedSeconds);
        EXPECT_EQ (ka.secondHalf.octaveNoteValues, kb.secondHalf.octaveNoteValues);
        EXPECT_EQ (ka.secondHalf.analyzedSeconds, kb.secondHalf.analyzedSeconds);
        ASSERT_EQ (ka.temporalSegments.size(), kb.temporalSegments.size());
        for (size_t i = 0; i < ka.temporalSegments.size(); ++i)
        {
            EXPECT_EQ (ka.temporalSegments[i].octaveNoteValues, kb.temporalSegments[i].octaveNoteValues);
            EXPECT_EQ (ka.temporalSegments[i].analyzedSeconds, kb.temporalSegments[i].analyzedSeconds);
        }

        const auto& la = a.levelAnalysis;
        const auto& lb = b.levelAnalysis;
        EXPECT_EQ (la.contour, lb.contour);
        /* These pairs hold the numbers themselves, and as above a failure shows values without a
           field name. */
        for (auto [x, y] : { std::pair { la.windowSeconds, lb.windowSeconds }, { la.hopSeconds, lb.hopSeconds },
                             { la.lowerPercentile, lb.lowerPercentile }, { la.upperPercentile, lb.upperPercentile },
                             { la.absoluteGateDb, lb.absoluteGateDb }, { la.distributionLevelDb, lb.distributionLevelDb },
                             { la.lowerPercentileLevelDb, lb.lowerPercentileLevelDb },
                             { la.upperPercentileLevelDb, lb.upperPercentileLevelDb }, { la.integratedLufs, lb.integratedLufs } })
            EXPECT_EQ (x, y);
        EXPECT_EQ (la.momentaryMeasurementCount, lb.momentaryMeasurementCount);

        EXPECT_EQ (a.bpm, b.bpm);
        EXPECT_EQ (a.bpmAccuracyPercent, b.bpmAccuracyPercent);
        /* A track whose override was lost, or one that gained an override, fails here even if its
           measured tempo is intact. */
        EXPECT_EQ (a.bpmOverride, b.bpmOverride);
    }

    /** The body as the hexadecimal bytes the tests write, e.g. "02 00 00 00". */
    inline juce::String hexBytes (const juce::MemoryBlock& block)
    {
        juce::StringArray bytes;
        /* The step through an unsigned byte matters where char is signed: 0xff would otherwise
           become -1 and print as "ffffffff". Padding turns 0x0a into "0a"; digits are lower case,
           and an empty block gives an empty text. */
        for (size_t i = 0; i < block.getSize(); ++i)
            bytes.add (juce::String::toHexString ((int) (std::uint8_t) block[i]).paddedLeft ('0', 2));
        return bytes.joinIntoString (" ");
    }

    /* The inverse of hexBytes: JUCE skips characters that are not hex digits, so the spaces are
       allowed and "02 00 00 00" gives four bytes. */
    inline juce::MemoryBlock bytesFromHex (const juce::String& hex)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (hex);
        return block;
    }
}
