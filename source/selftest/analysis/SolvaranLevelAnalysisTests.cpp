/*
 * Follows level and loudness figures from detection through JSON, the library database and a
 * catalog query, and checks the gain arithmetic that a mix derives from such figures. Two sine
 * files that differ only in amplitude give a known level difference, and one of them is detected
 * with key coverage at zero to show that loudness measurement does not depend on it. The louder
 * result is the reference for both round trips. Gain staging is tested on fixed number pairs
 * instead, so its expected values do not depend on the detector.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/playback/SolvaranTestAudioFiles.h"

#include "analysis/detect/SolvaranDetector.h"
#include "library/scan/SolvaranScanner.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranScanTracks.h"
#include "mix/sharing/SolvaranMixShare.h"

// Writes 192000 frames, 4 s at 48 kHz, of a 1 kHz sine with the same samples in both channels.
// Amplitude is the one thing that varies between fixtures, so level differences can be predicted
// from it.
void SolvaranTest::writeLevelFixture (const juce::File& file, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, 192000);

    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        const auto value = amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) n / 48000.0f);
        buffer.setSample (0, n, value);
        buffer.setSample (1, n, value);
    }

    SolvaranTestAudio::writeFloatWav (file, 48000.0, buffer, "expected the ECMA level fixture writer to open",
                                      "expected the ECMA level fixture to be written");
}

void SolvaranTest::runMixLevelAnalysisTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto louder = folder.getChildFile ("unit-tests-solvaran-level-louder.wav");
    const auto quieter = folder.getChildFile ("unit-tests-solvaran-level-quieter.wav");
    const auto database = folder.getChildFile ("unit-tests-solvaran-level.sqlite");
    const auto removeFiles = [&]
    {
        louder.deleteFile();
        quieter.deleteFile();
        deleteTestDatabase (database);
    };

    // Clearing up first as well as last keeps a database or audio file left by an interrupted run
    // from affecting this one.
    removeFiles();
    writeLevelFixture (louder, 0.2f);
    writeLevelFixture (quieter, 0.1f);

    SolvaranDetector::Options options;
    options.bpmAnalysisEnabled = false;
    // Copied after BPM analysis is turned off, so the two option sets differ only in key coverage.
    auto uncovered = options;
    uncovered.keyCoveragePercent = 0;

    const auto loud = SolvaranDetector::detect (louder, options);
    const auto quiet = SolvaranDetector::detect (quieter, uncovered);
    const auto measured = [] (const SolvaranDetector::Result& result)
    {
        return result.status == DetectionStatus::ok && isValidLevelAnalysis (result.levelAnalysis)
            && std::isfinite (result.levelAnalysis.integratedLufs) && result.levelAnalysis.contour == LevelContourType::ecma418;
    };

    PluginTests::expect (measured (loud), "expected louder ECMA level and integrated loudness analysis to succeed: " + loud.message);
    PluginTests::expect (measured (quiet), "expected quieter ECMA level and integrated loudness analysis to succeed: " + quiet.message);
    // Comparing with exactly 0.0 works because a skipped block adds no time at all, so no rounding
    // can arise.
    PluginTests::expect (quiet.keyAnalysis.firstHalf.analyzedSeconds == 0.0 && quiet.keyAnalysis.secondHalf.analyzedSeconds == 0.0,
                         "expected zero-percent key coverage to skip every key-analysis block");

    const auto& loudLevel = loud.levelAnalysis;
    const auto& quietLevel = quiet.levelAnalysis;
    // Amplitudes 0.2 and 0.1 differ by 20 * log10(2) = 6.0206 dB, and the same figure applies to
    // the loudness check below.
    PluginTests::expect (std::abs (loudLevel.distributionLevelDb - quietLevel.distributionLevelDb - 6.0206) < 0.05,
                         "expected halving the source gain to reduce ECMA distribution level by about 6.02 dB");
    PluginTests::expect (std::abs (loudLevel.integratedLufs - quietLevel.integratedLufs - 6.0206) < 0.05,
                         "expected halving the source gain to reduce K-weighted integrated loudness by about 6.02 LU");
    // The files are equally long, so the counts can match only if loudness measurement ignores the
    // zero key coverage.
    PluginTests::expect (quietLevel.momentaryMeasurementCount == loudLevel.momentaryMeasurementCount,
                         "expected reduced key-analysis coverage not to reduce loudness-analysis coverage");

    // Used for both the JSON copy and the database copy. The small tolerance allows for rounding
    // when numbers are stored and read back.
    const auto sameLevels = [&loudLevel] (const WeightedLevelAnalysis& level)
    {
        return level.contour == LevelContourType::ecma418
            && std::abs (level.distributionLevelDb - loudLevel.distributionLevelDb) <= 0.0001
            && std::abs (level.integratedLufs - loudLevel.integratedLufs) <= 0.0001;
    };

    WeightedLevelAnalysis readBack;
    juce::String error;
    PluginTests::expect (levelAnalysisFromJson (readBack, levelAnalysisToJson (loudLevel), error),
                         "expected versioned level analysis to round trip: " + error);
    PluginTests::expect (sameLevels (readBack), "expected persisted ECMA level and integrated loudness to round trip");

    // Mix gain staging: T1 (-20 dB, -14 LUFS) and T2 (-14 dB, -10 LUFS).
    const std::vector<std::pair<double, double>> both { { -20.0, -14.0 }, { -14.0, -10.0 } };
    // The second argument is the number of tracks in the mix, passed separately from the analysed
    // pairs so that a shortfall can be noticed.
    const auto atTarget = SolvaranMixShare::mixBusGain (both, 2, -14.0);
    const auto louderTarget = SolvaranMixShare::mixBusGain (both, 2, -12.0);
    const auto oneAnalysed = SolvaranMixShare::mixBusGain ({ both.front() }, 2, -14.0);

    // The gain is target minus level: -14 - (-20) = 6 dB, and 0 dB for a track already at -14.
    PluginTests::expect (std::abs (gainToTarget (-20.0, -14.0) - 6.0) <= 0.0001 && std::abs (gainToTarget (-14.0, -14.0)) <= 0.0001,
                         "expected fixed ECMA-relative track gains to remain independent of the Mix target and tracklist");
    // A result counts as complete only if every track in a non-empty mix contributed and both
    // figures are finite.
    const auto complete = [] (const SolvaranMixShare::MixBusGain& gain)
    {
        return gain.trackCount > 0 && gain.trackCount == gain.contributingTracks
            && std::isfinite (gain.meanLevelDb) && std::isfinite (gain.gainDb);
    };
    // Track gains of 6 and 0 dB bring the loudness values to -8 and -10 LUFS. Their energies,
    // 10^-0.8 = 0.1585 and 10^-1 = 0.1, average 0.1292, which is -8.886 LUFS. Reaching -14 then
    // takes -5.114 dB. Averaging the decibel values directly would give -9 instead.
    PluginTests::expect (complete (atTarget) && std::abs (atTarget.meanLevelDb - -8.885873928696416) <= 0.0001
                             && std::abs (atTarget.gainDb - -5.114126071303584) <= 0.0001,
                         "expected pre-limiter gain to use the linear-energy average of gain-adjusted track LUFS");
    // Raising the target from -14 to -12 moves the gain from -5.114 to -3.114 dB, while the mean
    // stays put because the target plays no part in it.
    PluginTests::expect (complete (louderTarget) && std::abs (louderTarget.meanLevelDb - atTarget.meanLevelDb) <= 0.0001
                             && std::abs (louderTarget.gainDb - atTarget.gainDb - 2.0) <= 0.0001,
                         "expected changing the LUFS target to change only the common pre-limiter gain");
    // One contributor out of two is the state that the completeness test above turns down.
    PluginTests::expect (oneAnalysed.contributingTracks == 1 && oneAnalysed.trackCount == 2,
                         "expected incomplete track analysis to withhold the final pre-limiter recommendation");

    // Wrapping the earlier detection as a scan result exercises the conversion and database write
    // without analysing the audio again.
    SolvaranScanner::FileResult scanned;
    scanned.path = louder.getFullPathName();
    scanned.result = loud;
    const auto written = SolvaranLibrary::upsertTracks (database, { trackFromDetection (scanned, 123456) });
    PluginTests::expect (! written.canceled && written.error.isEmpty(),
                         "expected scan-integrated level analysis to persist in the library: " + written.error);

    SolvaranLibrary::Query query;
    query.databasePath = database.getFullPathName();
    query.keyModel = KeyModel::zovModal;
    query.keyProfile = KeyProfile { KeyContourType::ecma418, 83.0 };
    const auto listed = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (! listed.cancelled && listed.error.isEmpty() && listed.tracks.size() == 1,
                         "expected persisted level analysis to be queryable: " + listed.error);
    PluginTests::expect (sameLevels (listed.tracks.front().levelAnalysis),
                         "expected the library level analysis to retain ECMA level and integrated loudness");

    // Set only now because the earlier detection with these options had to finish. The callback
    // asks to stop at its first call, and the audio file must still exist here, so the final
    // cleanup comes afterwards.
    uncovered.cancelRequested = [] { return true; };
    PluginTests::expect (SolvaranDetector::detect (louder, uncovered).status == DetectionStatus::canceled,
                         "expected scan-integrated level analysis to preserve detector cancellation");
    removeFiles();
}
