#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// Damaged headers and streams must give a clear refusal or silence, never a huge allocation,
// stale samples or a crash.

TEST (DamagedInput, TheResamplerRefusesRatesOnlyADamagedHeaderWouldClaim)
{
    for (const auto source : { 1.0, 8.0, 600.0 })
        EXPECT_FALSE (PluginResampler (source, 44100.0, 8192).isValid()) << source;

    EXPECT_FALSE (PluginResampler (44100.0 * 100.0, 44100.0, 8192).isValid());

    for (const auto source : { 8000.0, 22050.0, 48000.0, 192000.0, 384000.0 })
        EXPECT_TRUE (PluginResampler (source, 44100.0, 8192).isValid()) << source;
}

// The common module's own decoders: a block that runs past the end is silent there, never stale.
TEST (DamagedInput, DecodedReadsPastTheEndAreSilentNotStale)
{
    TempFolder folder;
    juce::AudioFormatManager manager;
    registerPluginAudioFormats (manager);

    for (const auto format : { FixtureFormat::opus, FixtureFormat::flac, FixtureFormat::mp3 })
    {
        SCOPED_TRACE (extensionOf (format).toStdString());
        const auto file = folder.file ("short" + extensionOf (format));
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, format, makeSine (440.0, 48000.0, 0.5, 0.5f), 48000.0, error)) << error;

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);

        juce::AudioBuffer<float> buffer (2, 1024);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 7.0f, 1024);

        // Straddling the end: real audio, then silence; wholly past the end: silence.
        EXPECT_TRUE (reader->read (&buffer, 0, 1024, reader->lengthInSamples - 100, true, true));
        EXPECT_EQ (buffer.getMagnitude (100, 924), 0.0f);
        EXPECT_GT (buffer.getMagnitude (0, 100), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 7.0f, 1024);
        EXPECT_TRUE (reader->read (&buffer, 0, 1024, reader->lengthInSamples + 5000, true, true));
        EXPECT_EQ (buffer.getMagnitude (0, 1024), 0.0f);
    }
}

TEST (DamagedInput, ASlidingExtremeWithNoCandidateAnswersTheRunsExtreme)
{
    PluginSlidingMaximum maximum;
    maximum.prepare (0, 1, 4);
    maximum.push (0, 3.0f);
    maximum.push (0, 1.0f);
    EXPECT_EQ (maximum.windowExtreme (0), 3.0f);
}
