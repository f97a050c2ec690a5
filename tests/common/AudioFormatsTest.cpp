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
