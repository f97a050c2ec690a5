#include "analysis/detect/SolvaranDetector.h"
#include "analysis/detect/CheckedAudioReader.h"
#include "analysis/loudness/WeightedLevelAnalyzer.h"
#include "analysis/tempo/BpmPass.h"

#include <cerrno>
#include <cstring>

namespace
{
    constexpr const char* audioReadFailedMessage = "audio read failed";
    constexpr const char* cannotOpenPrefix = "file cannot be opened: ";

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

    enum class ReadOutcome { done, canceled, readFailed };

    // Reads the file from `from` to its end, handing every block to `feed` when there is one: the
    // whole file for the level analysis (and a tempo pass reading along) when no key pass reads it,
    // or the rest a pass left unread.
    ReadOutcome readToTheEnd (juce::AudioFormatReader& reader, const SolvaranDetector::Options& options,
                                       const SolvaranDetector::BlockFeed& feed, juce::int64 from = 0)
    {
        const auto block = juce::jmax (1, (int) options.keyBlockSize);
        const auto channels = (int) reader.numChannels;
        juce::AudioBuffer<float> buffer (channels, block);

        for (juce::int64 position = from; position < reader.lengthInSamples;)
        {
            if (isCanceled (options))
                return ReadOutcome::canceled;

            const auto count = (int) juce::jmin ((juce::int64) block, reader.lengthInSamples - position);

            if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, count))
                return ReadOutcome::readFailed;

            if (feed)
                feed (buffer, count);

            position += count;
        }

        return ReadOutcome::done;
    }

    // A file that is there but cannot be opened is not damaged audio: it says why, in the system's
    // words, and the scanner's error text (what the library shows) says the same.
    void failOpening (SolvaranDetector::Result& result, const juce::String& systemReason)
    {
        result.message = cannotOpenPrefix + systemReason;
        result.failureReason = result.message;
    }

    // A failed read keeps the length the file really gave: the header's is whatever its damage
    // made of it (a last Ogg page can claim 2^63 samples), and the library would store it.
    void failReading (SolvaranDetector::Result& result, const CheckedAudioReader& reader)
    {
        result.message = audioReadFailedMessage;
        result.lengthInSamples = reader.audioReadEnd();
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
    // the user may not search cannot be opened.
    const auto kind = inspectPath (file);

    if (kind == PathKind::inaccessible)
    {
        failOpening (result, std::strerror (EACCES));
        return result;
    }

    // Something that is there but is not a file (a pipe, a folder, a device) is no audio to read,
    // and saying it was not found would send the user looking for a file that is there.
    if (const auto notRegular = kind == PathKind::notRegular ? notRegularFileText (file) : juce::String();
        notRegular.isNotEmpty())
    {
        // Stored as the missing file it is for the library (no audio there to read); only the
        // words say what is there instead.
        result.status = DetectionStatus::fileNotFound;
        result.message = notRegular;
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
    CheckedAudioReader::OpenFailure openFailure;
    const auto reader = CheckedAudioReader::open (formats, file, &openFailure);

    if (reader == nullptr)
    {
        if (openFailure.kind == CheckedAudioReader::OpenFailure::Kind::unreadable)
        {
            failOpening (result, openFailure.systemReason);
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

    if (reader->holdsNoAudio())
    {
        result.message = audioReadFailedMessage;
        return result;
    }

    WeightedLevelAnalyzer levelAnalyzer;
    auto levelUsable = false;

    if (options.levelAnalysisEnabled)
    {
        levelAnalyzer.prepare (result.numChannels, detectionLevelSettings(), result.sampleRate);
        levelUsable = isUsable (levelAnalyzer, result.numChannels, result.sampleRate);
    }

    // The file is decoded once: when the key pass or the level-only pass reads all of it, the
    // tempo pass takes its audio from those reads instead of reading the file again. A key pass
    // without level analysis that analyses only part of the blocks skips the others unread, and
    // it stays that way: a skip makes the next read seek, and some decoders (Opus) give slightly
    // different samples after a seek than when decoding straight through, so reading the skipped
    // blocks would change the key results. The tempo pass then reads the file on its own.
    const auto keyPassReadsEveryBlock = options.keyAnalysisEnabled
                                     && (levelUsable || options.keyCoveragePercent >= keyCoverageCycle);
    const auto tempoReadsAlong = options.bpmAnalysisEnabled && (keyPassReadsEveryBlock || (! options.keyAnalysisEnabled && levelUsable));
    BpmPass tempo;
    const auto tempoFed = tempoReadsAlong
                       && tempo.prepare (result.numChannels, result.sampleRate, result.lengthInSamples, options);
    BlockFeed feed;

    if (levelUsable || tempoFed)
    {
        feed = [&levelAnalyzer, &tempo, levelUsable, tempoFed] (const juce::AudioBuffer<float>& buffer, int count)
        {
            if (levelUsable)
                levelAnalyzer.process (buffer, 0, count);

            if (tempoFed && tempo.wantsAudio())
                tempo.add (buffer.getArrayOfReadPointers(), count);
        };
    }

    if (options.keyAnalysisEnabled)
    {
        analyzeKey (*reader, options, result, feed);
    }
    else if (levelUsable)
    {
        switch (readToTheEnd (*reader, options, feed))
        {
            case ReadOutcome::canceled:
                return makeCanceledResult (result);

            case ReadOutcome::readFailed:
                failReading (result, *reader);
                return result;

            case ReadOutcome::done:
                break;
        }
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
        failReading (result, *reader);
        return result;
    }

    result.levelAnalysis = levelAnalyzer.finish();

    if (isCanceled (options))
        return makeCanceledResult (result);

    // A read that fails after the analyses ran leaves none of their results.
    const auto failAfterAnalysis = [&result, &reader]
    {
        discardKeyResults (result);
        result.levelAnalysis = {};
        result.bpm = 0.0;
        result.bpmAccuracyPercent = -1;
        result.bpmAnalysis.clear();
        failReading (result, *reader);
    };

    if (options.bpmAnalysisEnabled)
    {
        auto bpm = tempoReadsAlong ? tempo.finish() : analyzeBpm (*reader, options);
        result.bpm = bpm.bpm;
        result.bpmAccuracyPercent = bpm.bpmAccuracyPercent;
        result.bpmAnalysis = std::move (bpm.bpmAnalysis);

        if (isCanceled (options))
            return makeCanceledResult (result);

        // A tempo pass of its own reads through the same checked reader: a cut file fails here
        // too when it is the only pass that reads.
        if (reader->hasFailed())
        {
            failAfterAnalysis();
            return result;
        }
    }

    // A pass may end before the file does (a tempo pass of its own once its windows agree, a key
    // pass that skips blocks): the rest is read unanalysed, so that a missing end, or damage past
    // where the passes stopped, fails the file as it does when a pass reads all of it.
    if (! reader->hasFailed() && reader->audioReadEnd() < reader->lengthInSamples
        && (options.keyAnalysisEnabled || options.levelAnalysisEnabled || options.bpmAnalysisEnabled))
    {
        const auto rest = readToTheEnd (*reader, options, {}, reader->audioReadEnd());

        if (rest == ReadOutcome::canceled)
            return makeCanceledResult (result);

        if (rest == ReadOutcome::readFailed)
        {
            failAfterAnalysis();
            return result;
        }
    }

    // A header that states a frame or two gives the analyses nothing to measure; reported as
    // analysed, such a file would sit in the library as done with no key and no tempo. A stretch
    // shorter than one level window in which no analysis found anything is no audio to analyse.
    const auto anyAnalysis = options.keyAnalysisEnabled || options.levelAnalysisEnabled || options.bpmAnalysisEnabled;
    const auto measuredNothing = result.keyResult.rootValue < 0 && ! isValidLevelAnalysis (result.levelAnalysis) && ! (result.bpm > 0.0);

    if (anyAnalysis && measuredNothing && (double) result.lengthInSamples < levelWindowSeconds * result.sampleRate)
    {
        discardKeyResults (result);
        result.levelAnalysis = {};
        result.bpmAccuracyPercent = -1;
        result.bpmAnalysis.clear();
        result.message = audioReadFailedMessage;
        return result;
    }

    result.status = DetectionStatus::ok;
    result.message = detectionStatusName (result.status);
    return result;
}
