#pragma once

// The library the library benchmarks list: tracks with a key evidence record, a level analysis,
// an identity with a provider id and a key-profile row each, spread over folders, keys and tempos.

#include "fixtures/ModalFixtures.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/ExchangeFixtures.h"

#include <array>
#include <cstdio>

namespace solvaran::bench
{
    constexpr int batchSize = 5000;

    inline const char* const modes[] = { "ionian", "aeolian", "dorian", "major", "minor", "mixolydian", "lydian" };

    /** Words of track names in scripts the window's embedded faces lack (UTF-8): Chinese, Japanese,
        Korean, Greek and emoji, which the window draws from the user's installed fonts. */
    inline const char* const otherScriptWords[] = {
        "\xe6\x99\x9a\xe5\xae\x89\xe5\x8c\x97\xe4\xba\xac",                        // 晚安北京
        "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\xe6\x9d\xb1\xe4\xba\xac",  // こんにちは東京
        "\xec\x95\x88\xeb\x85\x95 \xec\x84\x9c\xec\x9a\xb8",                        // 안녕 서울
        "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1",  // Καλημέρα Αθήνα
        "Night Drive \xf0\x9f\x8e\xa7\xf0\x9f\x8c\x99",                                       // 🎧🌙
    };

    /** The track's title and file name in the words of a script the embedded faces lack. */
    inline void nameInAnotherScript (SolvaranLibrary::Track& track, int i)
    {
        const auto words = juce::String::fromUTF8 (otherScriptWords[(size_t) i % std::size (otherScriptWords)]);
        track.identity.title = words + " " + juce::String (i);
        track.fileName = track.identity.artist + " - " + track.identity.title + ".flac";
        track.path = track.parentPath + "/" + track.fileName;
    }

    inline SolvaranLibrary::Track makeTrack (int i, const SolvaranDetector::KeyAnalysis& evidence, const WeightedLevelAnalysis& level)
    {
        SolvaranLibrary::Track t;
        const auto folder = "/music/crate" + juce::String (i / 250);
        t.fileName = "Artist " + juce::String (i % 97) + " - Title " + juce::String (i) + ".flac";
        t.path = folder + "/" + t.fileName;
        t.parentPath = folder;
        t.extension = ".flac";
        t.fileSize = 30000000 + i;
        t.modifiedTimeMs = 1700000000000 + i;
        t.scannedTimeMs = 1700000100000 + (i * 7919) % 100000;
        t.contentHash = juce::String::toHexString (i).paddedLeft ('0', 64);
        t.status = "ok";
        t.sampleRate = 44100.0;
        t.numChannels = 2;
        t.lengthInSamples = 44100 * 300;
        t.durationSeconds = 200.0 + (i % 300);
        t.identity.artist = "Artist " + juce::String (i % 97);
        t.identity.title = "Title " + juce::String (i);
        t.identity.isrc = "GBAAA" + juce::String (1000000 + i);
        t.identity.setProviderId ("beatport", juce::String (9000000 + i));
        t.keyAnalysis = evidence;
        t.levelAnalysis = level;
        t.bpm = 100.0 + (i % 600) / 10.0;
        t.bpmAccuracyPercent = 90;

        const auto root = i % 12;
        const juce::String mode = modes[i % 7];
        KeyProfileResult row;
        row.keyResult = { "root " + juce::String (root) + " " + mode, juce::String (1 + root) + "A", "X", mode, root, 80 };
        row.keyStartResult = row.keyResult;
        row.keyEndResult = row.keyResult;
        t.keyProfiles.push_back (row);
        setTrackKeyProfileResult (t, row);
        return t;
    }

    /** The key evidence every benchmark track carries. */
    inline SolvaranDetector::KeyAnalysis benchmarkKeyEvidence()
    {
        std::array<double, 12> chroma {};
        for (int pc = 0; pc < 12; ++pc)
            chroma[(size_t) pc] = 1.0 + (pc % 5);

        return solvaran::test::makeChromaEvidence (chroma, chroma);
    }

    /** The benchmark library's local tracks, written as a scan writes them, in batches. */
    inline bool writeBenchmarkTracks (const juce::File& database, int trackCount)
    {
        const auto evidence = benchmarkKeyEvidence();
        const auto level = solvaran::test::makeLevelAnalysis (-20.0);

        for (int first = 0; first < trackCount; first += batchSize)
        {
            std::vector<SolvaranLibrary::Track> batch;

            for (int i = first; i < std::min (trackCount, first + batchSize); ++i)
                batch.push_back (makeTrack (i, evidence, level));

            if (const auto result = SolvaranLibrary::upsertTracks (database, batch); ! result.succeeded())
            {
                std::printf ("write failed: %s\n", result.error.toRawUTF8());
                return false;
            }
        }

        return true;
    }
}
