#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetector.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    // A PCM WAV file written byte by byte, so its header can claim what no encoder would write.
    void writeRawWav (const juce::File& file, int channels, int sampleRate, int bitsPerSample, int dataBytes)
    {
        juce::MemoryOutputStream out;
        const auto blockAlign = channels * bitsPerSample / 8;
        out.write ("RIFF", 4);
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) bitsPerSample);
        out.write ("data", 4);
        out.writeInt (dataBytes);

        juce::Random random (5);
        for (int i = 0; i < dataBytes; ++i)
            out.writeByte ((char) random.nextInt (256));

        file.replaceWithData (out.getData(), out.getDataSize());
    }
}

// Headers that claim absurd shapes are refused as unsupported rather than hanging the readers or
// allocating per claimed channel; damaged sample values are measured as silence.
TEST (DetectDamagedFiles, AbsurdHeadersAreUnsupportedAudio)
{
    TempFolder folder;
    struct Case { const char* name; int channels; int rate; };
    const Case cases[] = { { "wide.wav", 3000, 44100 }, { "slow.wav", 1, 8 }, { "fast.wav", 2, 100000000 } };

    for (const auto& c : cases)
    {
        writeRawWav (folder.file (c.name), c.channels, c.rate, 16, 60000);
        const auto result = SolvaranDetector::detect (folder.file (c.name), SolvaranDetector::Options());
        EXPECT_EQ (result.message, "unsupported audio format") << c.name;
    }
}

TEST (DetectDamagedFiles, ANonFiniteSampleIsMeasuredAsSilence)
{
    TempFolder folder;
    auto music = makeClickTrack (120.0, 44100.0, 8.0);
    music.addFrom (0, 0, makeSine (330.0, 44100.0, 8.0, 0.2f), 0, 0, music.getNumSamples());

    const auto write = [&] (const juce::String& name, const juce::AudioBuffer<float>& buffer)
    {
        juce::WavAudioFormat wav;
        const auto file = folder.file (name);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    };

    auto damaged = music;
    damaged.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    damaged.setSample (1, 50000, std::numeric_limits<float>::infinity());
    auto silenced = music;
    silenced.setSample (0, 1000, 0.0f);
    silenced.setSample (1, 50000, 0.0f);

    const SolvaranDetector::Options options;
    const auto a = SolvaranDetector::detect (write ("damaged.wav", damaged), options);
    const auto b = SolvaranDetector::detect (write ("silenced.wav", silenced), options);

    EXPECT_EQ (a.message, "ok");
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.bpmAccuracyPercent, b.bpmAccuracyPercent);
    EXPECT_EQ (a.keyResult.key, b.keyResult.key);
    ASSERT_TRUE (isValidLevelAnalysis (a.levelAnalysis));
    EXPECT_EQ (a.levelAnalysis.distributionLevelDb, b.levelAnalysis.distributionLevelDb);
    EXPECT_EQ (a.levelAnalysis.integratedLufs, b.levelAnalysis.integratedLufs);
}
