// Writing analysed tracks into the library database: 10,000 tracks with 14 key-profile rows each,
// written in batches of one transaction each (as a metadata import or a busy scan writes them),
// then the same tracks upserted again. Prints tracks per second of wall time and the size of the
// database with its write-ahead journal.

#include "library/database/SolvaranTrackWriter.h"
#include "analysis/detect/SolvaranDetector.h"
#include "fixtures/ModalFixtures.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdio>

namespace
{
    // With these sizes a pass is 10,000 / 500 = 20 calls to upsertTracks. Both counts are int
    // because the heading prints them with %d.
    constexpr int trackCount = 10000;
    constexpr int batchSize = 500;
    // An upper bound, not a promise: makeTracks keeps fewer rows per track if allKeyProfiles
    // returns fewer, and the heading prints the number really used.
    constexpr size_t profilesPerTrack = 14;

    // Builds the whole input in memory before any clock starts, so making strings and rows is not
    // part of the figures. Only names, paths, sizes, times, hashes and tempo vary with the index;
    // the analysis results are shared by all tracks.
    std::vector<SolvaranLibrary::Track> makeTracks()
    {
        auto profiles = allKeyProfiles();
        // The min matters because resize would otherwise grow a shorter list with default-made
        // profiles.
        profiles.resize (std::min (profiles.size(), profilesPerTrack));

        std::array<double, 12> chroma {};
        // The values cycle through 1 to 5 (pitch class 4 gets 5, 5 gets 1 again, 11 gets 2), so
        // the chroma is uneven and no bin is zero.
        for (int pc = 0; pc < 12; ++pc)
            chroma[(size_t) pc] = 1.0 + (pc % 5);

        const auto evidence = solvaran::test::makeChromaEvidence (chroma, chroma);

        WeightedLevelAnalysis level;
        level.windowSeconds = 0.4;
        level.hopSeconds = 0.1;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        level.lowerPercentileLevelDb = -25.0;
        level.distributionLevelDb = -20.0;
        level.upperPercentileLevelDb = -15.0;
        level.integratedLufs = -18.0;
        // Agrees with the 300 s duration below: one measurement per 0.1 s hop gives 3000.
        level.momentaryMeasurementCount = 3000;

        std::vector<SolvaranLibrary::Track> tracks ((size_t) trackCount);

        for (int i = 0; i < trackCount; ++i)
        {
            auto& t = tracks[(size_t) i];
            // Integer division puts 250 tracks in a folder: track 249 is in crate0, 250 in crate1
            // and 9999 in crate39. One batch of 500 therefore covers two folders.
            const auto folder = "/music/crate" + juce::String (i / 250);
            // The artist repeats after 97 tracks, but the title holds the index, so each path is
            // unique and no track replaces another during the first pass.
            t.fileName = "Artist " + juce::String (i % 97) + " - Title " + juce::String (i) + ".flac";
            t.path = folder + "/" + t.fileName;
            t.parentPath = folder;
            t.extension = ".flac";
            t.fileSize = 30000000 + i;
            t.modifiedTimeMs = 1700000000000 + i;
            t.scannedTimeMs = 1700000100000 + i;
            // Distinct for each track and always 64 characters: track 255 gets 62 zeros followed
            // by "ff".
            t.contentHash = juce::String::toHexString (i).paddedLeft ('0', 64);
            t.status = "ok";
            t.sampleRate = 44100.0;
            t.numChannels = 2;
            t.lengthInSamples = 44100 * 300;
            t.durationSeconds = 300.0;
            t.keyAnalysis = evidence;
            t.levelAnalysis = level;
            t.bpm = 100.0 + (i % 60);
            t.bpmAccuracyPercent = 90;

            for (const auto& profile : profiles)
            {
                KeyProfileResult row;
                row.profile = profile;
                row.keyResult = { "Am aeolian", "8A", "A", "aeolian", 0, 80 };
                row.keyStartResult = { "Am aeolian", "8A", "A", "aeolian", 0, 75 };
                row.keyEndResult = { "C ionian", "8B", "C", "ionian", 3, 70 };
                t.keyProfiles.push_back (row);
            }
        }

        return tracks;
    }

    /** Writes all tracks in batches; wall seconds, or a negative value after a failure. */
    double writeAll (const juce::File& database, const std::vector<SolvaranLibrary::Track>& tracks)
    {
        // The clock also covers copying each batch out of the vector, not only the database work.
        const auto start = std::chrono::steady_clock::now();

        for (size_t first = 0; first < tracks.size(); first += batchSize)
        {
            // The min clamps a short last batch. With a batch size of 300 the last one would start
            // at 9900 and end at 10,000 instead of 10,200.
            const std::vector<SolvaranLibrary::Track> batch (tracks.begin() + (long) first,
                                                             tracks.begin() + (long) std::min (tracks.size(), first + batchSize));
            const auto result = SolvaranLibrary::upsertTracks (database, batch);

            // The first failure ends the pass, since a speed worked out from a partial write would
            // mean nothing. The negative return cannot be mistaken for an elapsed time.
            if (! result.succeeded())
            {
                std::printf ("write failed: %s\n", result.error.toRawUTF8());
                return -1.0;
            }
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    double megabytes (const juce::File& database)
    {
        // SQLite names the journal by adding "-wal" to the full file name, extension included.
        // Committed pages can still be there rather than in the main file, so counting the
        // database alone could understate its size.
        const auto wal = database.getSiblingFile (database.getFileName() + "-wal");
        return (double) (database.getSize() + (wal.existsAsFile() ? wal.getSize() : 0)) / (1024.0 * 1024.0);
    }
}

int main()
{
    solvaran::test::TempFolder folder;
    const auto database = folder.file ("solvaran-dj.sqlite");
    const auto tracks = makeTracks();

    std::printf ("library write: %d tracks, %d key-profile rows each, batches of %d\n",
                 trackCount, (int) tracks.front().keyProfiles.size(), batchSize);

    // Nothing opens the database beforehand, so any work upsertTracks does on a new file counts
    // towards this first figure.
    const auto first = writeAll (database, tracks);
    if (first < 0.0)
        return 1;
    std::printf ("  first write: %.2f s, %.0f tracks/s, database %.1f MiB\n", first, trackCount / first, megabytes (database));

    // Passing the same vector repeats every path, so this pass measures updating existing tracks.
    // It has to follow the first write in the same file.
    const auto again = writeAll (database, tracks);
    if (again < 0.0)
        return 1;
    std::printf ("  upsert again: %.2f s, %.0f tracks/s, database %.1f MiB\n", again, trackCount / again, megabytes (database));
    return 0;
}
