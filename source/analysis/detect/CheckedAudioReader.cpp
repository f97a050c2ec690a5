#include "analysis/detect/CheckedAudioReader.h"

#include <algorithm>

/** Passes every call to the file stream and notes reads that got fewer bytes than asked. */
class CheckedAudioReader::WatchedStream final : public juce::InputStream
{
public:
    explicit WatchedStream (std::unique_ptr<juce::InputStream> inner) : source (std::move (inner)) {}

    juce::int64 getTotalLength() override      { return source->getTotalLength(); }
    bool isExhausted() override                { return source->isExhausted(); }
    juce::int64 getPosition() override         { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto got = source->read (destBuffer, maxBytesToRead);

        if (maxBytesToRead > 0 && got < maxBytesToRead)
            shortRead = true;

        return got;
    }

    void clearMarks() noexcept { shortRead = false; }

    bool shortRead = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

namespace
{
    bool isPcmFormat (juce::AudioFormat* format)
    {
        return dynamic_cast<juce::WavAudioFormat*> (format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
    }

    // The sample layouts the framework's WAV and AIFF readers really decode; for any other they
    // leave the caller's buffer as it was.
    bool isDecodedPcmLayout (const juce::AudioFormatReader& reader)
    {
        const auto bits = reader.bitsPerSample;
        return reader.usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    }

    bool readChunkId (juce::InputStream& in, const char* expected)
    {
        char id[4] {};
        return in.read (id, 4) == 4 && std::memcmp (id, expected, 4) == 0;
    }

    // Whether the framework's AIFF reader reaches the sound data chunk: the same walk from chunk to
    // chunk (each skipped by its stated size, padded to an even offset) inside the FORM chunk.
    bool aiffWalkReachesSoundData (juce::InputStream& in)
    {
        if (! readChunkId (in, "FORM"))
            return false;

        const auto end = (juce::int64) (juce::uint32) in.readIntBigEndian() + in.getPosition();

        if (! readChunkId (in, "AIFF") && ! (in.setPosition (8) && readChunkId (in, "AIFC")))
            return false;

        while (in.getPosition() < end && ! in.isExhausted())
        {
            char id[4] {};

            if (in.read (id, 4) != 4)
                return false;

            const auto length = (juce::int64) (juce::uint32) in.readIntBigEndian();
            const auto chunkEnd = in.getPosition() + length;

            if (std::memcmp (id, "SSND", 4) == 0)
                return true;

            if (std::memcmp (id, "FVER", 4) == 0)
            {
                const auto version = in.readIntBigEndian();

                if (version != 0 && version != (int) 0xa2805140)
                    return false;
            }

            if (! in.setPosition (chunkEnd + (chunkEnd & 1)))
                return false;
        }

        return false;
    }

    // Where a RIFF WAV file's data chunk starts when its stated size is 0xFFFFFFFF (a stream
    // written to a pipe, whose writer could not go back to fill in the sizes); -1 otherwise.
    juce::int64 streamedWavDataStart (juce::InputStream& in)
    {
        if (! readChunkId (in, "RIFF"))
            return -1;

        in.readInt();

        if (! readChunkId (in, "WAVE"))
            return -1;

        while (! in.isExhausted())
        {
            char id[4] {};

            if (in.read (id, 4) != 4)
                return -1;

            const auto length = (juce::uint32) in.readInt();

            if (std::memcmp (id, "data", 4) == 0)
                return length == 0xffffffffu ? in.getPosition() : -1;

            const auto next = in.getPosition() + (juce::int64) length;

            if (! in.setPosition (next + (next & 1)))
                return -1;
        }

        return -1;
    }
}

std::unique_ptr<CheckedAudioReader> CheckedAudioReader::open (juce::AudioFormatManager& manager, const juce::File& file,
                                                              OpenFailure* failure)
{
    const auto fail = [failure] (OpenFailure::Kind why, const juce::String& systemReason = {})
    {
        if (failure != nullptr)
            *failure = { why, systemReason };

        return nullptr;
    };

    fail (OpenFailure::Kind::none);

    for (auto* format : manager)
    {
        if (! format->canHandleFile (file))
            continue;

        auto fileStream = std::make_unique<juce::FileInputStream> (file);

        // The file is there but cannot be opened (no permission, an input-output error): not a
        // verdict on its format, and the system's reason is what the user needs to hear.
        if (fileStream->failedToOpen())
            return fail (OpenFailure::Kind::unreadable, fileStream->getStatus().getErrorMessage());

        auto* watched = new WatchedStream (std::move (fileStream));
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (watched, true));

        if (reader != nullptr)
        {
            // A header claiming thousands of channels or an absurd rate is damage, not audio: the
            // framework's readers would loop forever on frames larger than their buffer, and the
            // passes would allocate per claimed channel. A negative length (a frame count read
            // as signed) or a sample layout the reader does not decode is no audio either.
            if (reader->numChannels < 1 || reader->numChannels > maxChannels
                || ! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate)
                || reader->lengthInSamples < 0)
                return fail (OpenFailure::Kind::notAudio);

            const auto pcm = isPcmFormat (format);

            if (pcm && ! isDecodedPcmLayout (*reader))
                return fail (OpenFailure::Kind::notAudio);

            auto length = reader->lengthInSamples;

            if (pcm)
            {
                const auto headerStream = std::make_unique<juce::FileInputStream> (file);

                if (headerStream->failedToOpen())
                    return fail (OpenFailure::Kind::unreadable, headerStream->getStatus().getErrorMessage());

                if (dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
                {
                    if (! aiffWalkReachesSoundData (*headerStream))
                        return fail (OpenFailure::Kind::notAudio);
                }
                else if (const auto dataStart = streamedWavDataStart (*headerStream); dataStart >= 0)
                {
                    const auto frameBytes = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);
                    length = juce::jmin (length, juce::jmax ((juce::int64) 0, headerStream->getTotalLength() - dataStart) / frameBytes);
                }
            }

            const auto check = pcm ? EndCheck::anyShortRead : EndCheck::none;
            auto opened = std::unique_ptr<CheckedAudioReader> (new CheckedAudioReader (std::move (reader), *watched, check));
            opened->lengthInSamples = length;
            return opened;
        }
    }

    return fail (OpenFailure::Kind::notAudio);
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

    // Every sample handed on is written, whatever the format's reader does with the buffer.
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destSamples[ch] != nullptr)
            juce::zeromem (destSamples[ch] + startOffsetInDestBuffer, sizeof (int) * (size_t) juce::jmax (0, numSamples));

    if (! source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
    {
        failed = true;
        return false;
    }

    if (endCheck == EndCheck::anyShortRead && stream.shortRead)
    {
        failed = true;
        return false;
    }

    if (usesFloatingPointData && ! silenceDamagedSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
    {
        failed = true;
        return false;
    }

    readEnd = juce::jmax (readEnd, juce::jmin (lengthInSamples, startSampleInFile + juce::jmax (0, numSamples)));
    return true;
}

bool CheckedAudioReader::silenceDamagedSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                                juce::int64 startSampleInFile, int numSamples)
{
    const auto samples = [&] (int ch) { return reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer; };
    auto damaged = false;

    for (int ch = 0; ch < numDestChannels && ! damaged; ++ch)
        if (destSamples[ch] != nullptr)
            damaged = ! std::all_of (samples (ch), samples (ch) + numSamples, PluginDecodingReader::isPlausibleSample);

    if (damaged)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto frameDamaged = false;

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr || PluginDecodingReader::isPlausibleSample (samples (ch)[i]))
                    continue;

                samples (ch)[i] = 0.0f;
                frameDamaged = true;
            }

            if (frameDamaged && startSampleInFile + i >= damageCountedTo)
                ++damagedFrames;
        }
    }

    damageCountedTo = juce::jmax (damageCountedTo, startSampleInFile + numSamples);
    return (double) damagedFrames <= PluginDecodingReader::maxMissingShare * (double) lengthInSamples;
}
