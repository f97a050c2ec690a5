#include "analysis/detect/CheckedAudioReader.h"

/** Passes every call to the file stream and notes reads that got fewer bytes than asked and any
    meeting with the end of the file (a read that got nothing, or an end-of-file question answered
    yes, which is how the FLAC decoder asks before reading). */
class CheckedAudioReader::WatchedStream final : public juce::InputStream
{
public:
    explicit WatchedStream (std::unique_ptr<juce::InputStream> inner) : source (std::move (inner)) {}

    juce::int64 getTotalLength() override      { return source->getTotalLength(); }
    bool isExhausted() override
    {
        const auto exhausted = source->isExhausted();
        endReached = endReached || exhausted;
        return exhausted;
    }
    juce::int64 getPosition() override         { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto got = source->read (destBuffer, maxBytesToRead);

        if (maxBytesToRead > 0 && got < maxBytesToRead)
        {
            shortRead = true;
            endReached = endReached || got <= 0;
        }

        return got;
    }

    void clearMarks() noexcept { shortRead = endReached = false; }

    bool shortRead = false;
    bool endReached = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

std::unique_ptr<CheckedAudioReader> CheckedAudioReader::open (juce::AudioFormatManager& manager, const juce::File& file)
{
    for (auto* format : manager)
    {
        if (! format->canHandleFile (file))
            continue;

        auto fileStream = file.createInputStream();

        if (fileStream == nullptr)
            return nullptr;

        auto* watched = new WatchedStream (std::move (fileStream));
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (watched, true));

        if (reader != nullptr)
        {
            // A header claiming thousands of channels or an absurd rate is damage, not audio: the
            // framework's readers would loop forever on frames larger than their buffer, and the
            // passes would allocate per claimed channel.
            if (reader->numChannels < 1 || reader->numChannels > maxChannels
                || ! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
                return nullptr;

            auto check = EndCheck::none;

            if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
                check = EndCheck::anyShortRead;
            else if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
                check = EndCheck::endReached;

            return std::unique_ptr<CheckedAudioReader> (new CheckedAudioReader (std::move (reader), *watched, check));
        }
    }

    return nullptr;
}

CheckedAudioReader::CheckedAudioReader (std::unique_ptr<juce::AudioFormatReader> reader, WatchedStream& watched, EndCheck check)
    : juce::AudioFormatReader (nullptr, reader->getFormatName()),
      source (std::move (reader)),
      stream (watched),
      endCheck (check)
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

CheckedAudioReader::~CheckedAudioReader() = default;

bool CheckedAudioReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                      juce::int64 startSampleInFile, int numSamples)
{
    stream.clearMarks();

    if (! source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
    {
        failed = true;
        return false;
    }

    const auto dataMissing = (endCheck == EndCheck::anyShortRead && stream.shortRead)
                          || (endCheck == EndCheck::endReached && stream.endReached);

    if (dataMissing)
    {
        failed = true;
        return false;
    }

    return true;
}
