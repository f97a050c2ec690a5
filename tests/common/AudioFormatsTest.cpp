#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    // Counts upward zero crossings of channel 0 over the middle of the buffer, as a pitch estimate
    // that does not care about codec delay at the edges.
    double estimateFrequency (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        const auto start = buffer.getNumSamples() / 4;
        const auto end = buffer.getNumSamples() * 3 / 4;
        int crossings = 0;

        for (int i = start + 1; i < end; ++i)
            if (buffer.getSample (0, i - 1) < 0.0f && buffer.getSample (0, i) >= 0.0f)
                ++crossings;

        return crossings * sampleRate / (end - start);
    }
}

TEST (AudioFormats, TheSupportedExtensionsCoverEveryFormatOnce)
{
    const auto& extensions = getSupportedAudioFileWildcard();

    for (auto* expected : { ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".opus", ".mp3" })
        EXPECT_TRUE (extensions.contains (expected, true)) << expected;

    juce::StringArray lowered;
    for (const auto& e : extensions)
        lowered.addIfNotAlreadyThere (e.toLowerCase());
    EXPECT_EQ (lowered.size(), extensions.size());
}

TEST (AudioFormats, EveryFormatDecodesAGeneratedSine)
{
    TempFolder folder;
    const auto sine = makeSine (440.0, 44100.0, 1.0, 0.5f);

    for (auto format : allFixtureFormats())
    {
        SCOPED_TRACE (extensionOf (format).toStdString());
        const auto file = folder.file ("sine" + extensionOf (format));
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, format, sine, 44100.0, error)) << error;

        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        ASSERT_TRUE (readAudioFile (file, decoded, rate, error)) << error;

        EXPECT_EQ (decoded.getNumChannels(), 2);
        EXPECT_EQ (rate, format == FixtureFormat::opus ? 48000.0 : 44100.0);
        EXPECT_NEAR (decoded.getNumSamples() / rate, 1.0, 0.06); // codecs may pad a frame
        EXPECT_NEAR (estimateFrequency (decoded, rate), 440.0, 5.0);
        EXPECT_NEAR (decoded.getMagnitude (0, decoded.getNumSamples() / 4, decoded.getNumSamples() / 2), 0.5f, 0.06f);
    }
}

TEST (AudioFormats, GarbageWithAnAudioExtensionIsRefused)
{
    TempFolder folder;
    juce::MemoryBlock garbage;
    juce::Random random (7);

    for (int i = 0; i < 4096; ++i)
        garbage.append (&i, 1);

    for (auto format : allFixtureFormats())
    {
        const auto file = folder.file ("garbage" + extensionOf (format));
        file.replaceWithData (garbage.getData(), garbage.getSize());

        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        juce::String error;
        EXPECT_FALSE (readAudioFile (file, decoded, rate, error)) << extensionOf (format);
    }
}

TEST (AudioFormats, TruncatedFilesNeverCrashTheReaders)
{
    TempFolder folder;
    const auto sine = makeSine (440.0, 44100.0, 1.0, 0.5f);

    for (auto format : allFixtureFormats())
    {
        SCOPED_TRACE (extensionOf (format).toStdString());
        const auto file = folder.file ("cut" + extensionOf (format));
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, format, sine, 44100.0, error)) << error;

        // Keep the header and a little audio, as an interrupted copy would.
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        file.replaceWithData (bytes.getData(), bytes.getSize() / 3);

        juce::AudioFormatManager manager;
        registerPluginAudioFormats (manager);
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

        if (reader == nullptr)
            continue; // refused outright: a clear failure

        // Reading everything the header claims must end, whatever it returns.
        juce::AudioBuffer<float> decoded ((int) reader->numChannels, 4096);
        for (juce::int64 pos = 0; pos < juce::jmin<juce::int64> (reader->lengthInSamples, 48000 * 2); pos += 4096)
            reader->read (&decoded, 0, 4096, pos, true, true);
    }
}

namespace
{
    // Reads the whole stated length; false at the first failed read.
    bool readEverything (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, 4096);

        for (juce::int64 position = 0; position < reader.lengthInSamples; position += 4096)
            if (! reader.read (&buffer, 0, (int) juce::jmin<juce::int64> (4096, reader.lengthInSamples - position), position, true, true))
                return false;

        return true;
    }

    // Flips one bit in every `stride` bytes after the first `keep` bytes, as a failing disk would.
    void flipBits (const juce::File& file, size_t keep, size_t stride)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        auto* bytes = static_cast<juce::uint8*> (data.getData());

        for (size_t i = keep; i < data.getSize(); i += stride)
            bytes[i] ^= (juce::uint8) (1u << (i % 8));

        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }
}

// MPEG-2 and 2.5 layer III (below 32 kHz) once read as twice their length and failed. The encoder's
// Info frame states the exact length, which the decoder gives without the encoder's delay.
TEST (AudioFormats, Mp3ReadsEverySampleRateAtItsTrueLength)
{
    TempFolder folder;
    juce::AudioFormatManager manager;
    registerPluginAudioFormats (manager);

    for (const auto rate : { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 })
    {
        SCOPED_TRACE (rate);
        const auto source = folder.file ("s" + juce::String (rate) + ".wav");
        const auto file = source.withFileExtension (".mp3");
        juce::WavAudioFormat wav;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (source.createOutputStream().release(), rate, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            const auto sine = makeSine (440.0, rate, 3.0, 0.5f);
            writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
        }

        juce::String output;
        ASSERT_EQ (runCommand ({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.getFullPathName(), "-c:a", "libmp3lame",
                                 "-b:a", "32k", file.getFullPathName() }, output), 0) << output;

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, (double) rate);
        EXPECT_EQ (reader->lengthInSamples, 3 * rate);

        juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
        EXPECT_TRUE (reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
        EXPECT_NEAR (estimateFrequency (decoded, rate), 440.0, 10.0);
    }
}

// A FLAC decoder error (here frames whose checksums no longer match) fails the read instead of
// handing on whatever the frames decoded to; damaged MP3 frames must never be read out of bounds
// (the address sanitizer watches this run).
TEST (AudioFormats, DamagedCompressedStreamsFailOrStayInBounds)
{
    TempFolder folder;
    juce::AudioFormatManager manager;
    registerPluginAudioFormats (manager);
    const auto music = makePinkNoise (44100.0, 4.0);

    for (const auto format : { FixtureFormat::flac, FixtureFormat::mp3 })
    {
        SCOPED_TRACE (extensionOf (format).toStdString());
        const auto file = folder.file ("flipped" + extensionOf (format));
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, format, music, 44100.0, error)) << error;
        flipBits (file, 4096, 997);

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        const auto complete = readEverything (*reader);

        if (format == FixtureFormat::flac)
        {
            EXPECT_FALSE (complete);
        }
    }
}
