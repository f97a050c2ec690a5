#include "analysis/detect/SolvaranDetector.h"
#include "analysis/detect/CheckedAudioReader.h"
#include "analysis/loudness/WeightedLevelAnalyzer.h"

namespace
{
    constexpr const char* audioReadFailedMessage = "audio read failed";

    // The level measurement every detection makes, whatever the key options say.
    constexpr double levelWindowSeconds = 0.4;
    constexpr double levelHopSeconds = 0.1;
    constexpr double levelLowerPercentile = 0.1;
    constexpr double levelUpperPercentile = 0.95;
    constexpr double levelAbsoluteGateDb = -70.0;

    bool isCanceled (const SolvaranDetector::Options& options)
    {
        return options.cancelRequested && options.cancelRequested();
    }

    WeightedLevelAnalyzer::Settings detectionLevelSettings()
    {
        WeightedLevelAnalyzer::Settings settings;
        settings.contour = LevelContourType::ecma418;
        settings.windowSeconds = levelWindowSeconds;
        settings.hopSeconds = levelHopSeconds;
        settings.lowerPercentile = levelLowerPercentile;
        settings.upperPercentile = levelUpperPercentile;
        settings.absoluteGateDb = levelAbsoluteGateDb;
        return settings;
    }

    // Whether the prepared analyzer can take blocks of this file.
    bool isUsable (const WeightedLevelAnalyzer& analyzer, int channels, double sampleRate)
    {
        return channels > 0 && sampleRate > 0.0 && analyzer.getWindowSamples() > 0 && analyzer.getHopSamples() > 0;
    }

    enum class LevelPassOutcome { done, canceled, readFailed };

    // Feeds the whole file to the level analyzer when no key pass reads it.
    LevelPassOutcome runLevelOnlyPass (juce::AudioFormatReader& reader, const SolvaranDetector::Options& options,
                                       WeightedLevelAnalyzer& analyzer)
    {
        const auto block = juce::jmax (1, (int) options.keyBlockSize);
        const auto channels = (int) reader.numChannels;
        juce::AudioBuffer<float> buffer (channels, block);

        for (juce::int64 position = 0; position < reader.lengthInSamples;)
        {
            if (isCanceled (options))
                return LevelPassOutcome::canceled;

            const auto count = (int) juce::jmin ((juce::int64) block, reader.lengthInSamples - position);

            if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, count))
                return LevelPassOutcome::readFailed;

            analyzer.process (buffer, 0, count);
            position += count;
        }

        return LevelPassOutcome::done;
    }

    // A key pass that ended on a failed read leaves evidence of part of the file; it must not be
    // stored or reported as the file's key.
    void discardKeyResults (SolvaranDetector::Result& result)
    {
        result.keyResult = {};
        result.keyStartResult = {};
        result.keyEndResult = {};
        result.keyProfiles.clear();
        result.keyAnalysis = {};
    }
}

juce::String detectionStatusName (DetectionStatus status)
{
    switch (status)
    {
        case DetectionStatus::ok:                     return "ok";
        case DetectionStatus::canceled:               return "canceled";
        case DetectionStatus::fileNotFound:           return "file not found";
        case DetectionStatus::unsupportedAudioFormat: return "unsupported audio format";
        case DetectionStatus::detectionUnavailable:   return "detection unavailable";
    }

    return "unknown";
}

SolvaranDetector::Result makeCanceledResult (SolvaranDetector::Result& working)
{
    working.status = DetectionStatus::canceled;
    working.message = detectionStatusName (DetectionStatus::canceled);
    return working;
}

SolvaranDetector::Result SolvaranDetector::detect (const juce::File& file, const Options& options)
{
    Result result;

    if (isCanceled (options))
        return makeCanceledResult (result);

    // A pipe or a device would block the read or never end; it is not a file to analyse. A path
    // the user may not search is a permission error, reported as a failed read.
    const auto kind = inspectPath (file);

    if (kind == PathKind::inaccessible)
    {
        result.message = audioReadFailedMessage;
        return result;
    }

    if (kind != PathKind::regularFile)
    {
        result.status = DetectionStatus::fileNotFound;
        result.message = detectionStatusName (result.status);
        return result;
    }

    juce::AudioFormatManager formats;
    registerPluginAudioFormats (formats);
    auto openFailure = CheckedAudioReader::OpenFailure::none;
    const auto reader = CheckedAudioReader::open (formats, file, &openFailure);

    if (reader == nullptr)
    {
        if (openFailure == CheckedAudioReader::OpenFailure::unreadable)
        {
            result.message = audioReadFailedMessage;
            return result;
        }

        result.status = DetectionStatus::unsupportedAudioFormat;
        result.message = detectionStatusName (result.status);
        return result;
    }

    if (isCanceled (options))
        return makeCanceledResult (result);

    result.sampleRate = reader->sampleRate;
    result.numChannels = (int) reader->numChannels;
    result.lengthInSamples = reader->lengthInSamples;
    result.identity = readTrackIdentityTags (file.getFullPathName());

    if (reader->holdsNoPromisedAudio())
    {
        result.message = audioReadFailedMessage;
        return result;
    }

    WeightedLevelAnalyzer levelAnalyzer;

    if (options.levelAnalysisEnabled)
    {
        levelAnalyzer.prepare (result.numChannels, detectionLevelSettings(), result.sampleRate);
        const auto levelUsable = isUsable (levelAnalyzer, result.numChannels, result.sampleRate);

        if (options.keyAnalysisEnabled)
        {
            LevelBlockFeed feed;

            if (levelUsable)
                feed = [&levelAnalyzer] (const juce::AudioBuffer<float>& buffer, int count) { levelAnalyzer.process (buffer, 0, count); };

            analyzeKey (*reader, options, result, feed);
        }
        else if (levelUsable)
        {
            switch (runLevelOnlyPass (*reader, options, levelAnalyzer))
            {
                case LevelPassOutcome::canceled:
                    return makeCanceledResult (result);

                case LevelPassOutcome::readFailed:
                    result.message = audioReadFailedMessage;
                    return result;

                case LevelPassOutcome::done:
                    break;
            }
        }
    }
    else if (options.keyAnalysisEnabled)
    {
        analyzeKey (*reader, options, result);
    }

    // The key pass ends quietly on a failed read; the file is then not analysed, whatever the
    // key pass had gathered before.
    const auto keyPassReadFailed = reader->hasFailed();

    if (keyPassReadFailed)
        discardKeyResults (result);

    if (options.keyAnalysisEnabled && isCanceled (options))
        return makeCanceledResult (result);

    if (keyPassReadFailed)
    {
        result.message = audioReadFailedMessage;
        return result;
    }

    result.levelAnalysis = levelAnalyzer.finish();

    if (isCanceled (options))
        return makeCanceledResult (result);

    if (options.bpmAnalysisEnabled)
    {
        auto tempo = analyzeBpm (*reader, options);
        result.bpm = tempo.bpm;
        result.bpmAccuracyPercent = tempo.bpmAccuracyPercent;
        result.bpmAnalysis = std::move (tempo.bpmAnalysis);

        if (isCanceled (options))
            return makeCanceledResult (result);

        // The tempo pass reads through the same checked reader: a cut file fails here too when
        // it is the only pass that reads.
        if (reader->hasFailed())
        {
            discardKeyResults (result);
            result.levelAnalysis = {};
            result.bpm = 0.0;
            result.bpmAccuracyPercent = -1;
            result.bpmAnalysis.clear();
            result.message = audioReadFailedMessage;
            return result;
        }
    }

    result.status = DetectionStatus::ok;
    result.message = detectionStatusName (result.status);
    return result;
}
