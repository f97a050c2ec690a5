#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

    // An AIFF file written byte by byte at 44.1 kHz, with a frame count and sample size of its own.
    void writeRawAiff (const juce::File& file, int channels, juce::uint32 frames, int bitsPerSample, int dataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 26 + 16 + dataBytes);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian ((int) frames);
        out.writeShortBigEndian ((short) bitsPerSample);
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, 10);
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + dataBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        juce::Random random (9);
        for (int i = 0; i < dataBytes; ++i)
            out.writeByte ((char) random.nextInt (256));

        file.replaceWithData (out.getData(), out.getDataSize());
    }

    juce::File writeMusic (const TempFolder& folder, FixtureFormat format, const juce::String& name)
    {
        auto music = makeClickTrack (120.0, 44100.0, 6.0);
        music.addFrom (0, 0, makeSine (330.0, 44100.0, 6.0, 0.2f), 0, 0, music.getNumSamples());
        const auto file = folder.file (name + extensionOf (format));
        juce::String error;
        EXPECT_TRUE (writeAudioFixture (file, format, music, 44100.0, error)) << error;
        return file;
    }

    void keepBytes (const juce::File& file, size_t count)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        data.setSize (juce::jmin (count, data.getSize()));
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }

    SolvaranDetector::Options passes (bool key, bool tempo, bool level)
    {
        SolvaranDetector::Options options;
        options.keyAnalysisEnabled = key;
        options.bpmAnalysisEnabled = tempo;
        options.levelAnalysisEnabled = level;
        return options;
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

// Sample layouts the framework's PCM readers do not decode once reached the passes as whatever
// memory the buffer held; a frame count read as signed gave a negative length.
TEST (DetectDamagedFiles, LayoutsTheReadersDoNotDecodeAreUnsupportedAudio)
{
    TempFolder folder;
    writeRawWav (folder.file ("seven-bit.wav"), 2, 44100, 7, 60000);
    writeRawAiff (folder.file ("ninety-nine-bit.aiff"), 2, 2000, 99, 60000);
    writeRawAiff (folder.file ("all-ones-frames.aiff"), 2, 0xffffffffu, 16, 60000);

    for (const auto* name : { "seven-bit.wav", "ninety-nine-bit.aiff", "all-ones-frames.aiff" })
    {
        const auto result = SolvaranDetector::detect (folder.file (name), SolvaranDetector::Options());
        EXPECT_EQ (result.message, "unsupported audio format") << name;
        EXPECT_GE (result.lengthInSamples, 0) << name;
    }
}

// The read check once guarded only the key pass: with the tempo pass alone a cut file was "ok".
TEST (DetectDamagedFiles, ACutFileFailsWhicheverPassesReadIt)
{
    TempFolder folder;
    const struct { const char* name; SolvaranDetector::Options options; } passSets[] = {
        { "all", passes (true, true, true) },
        { "tempo only", passes (false, true, false) },
        { "level only", passes (false, false, true) },
        { "key only", passes (true, false, false) },
        { "tempo and level", passes (false, true, true) },
    };

    for (const auto format : { FixtureFormat::wav, FixtureFormat::aiff, FixtureFormat::flac, FixtureFormat::mp3 })
    {
        const auto file = writeMusic (folder, format, "cut");
        juce::MemoryBlock whole;
        ASSERT_TRUE (file.loadFileAsData (whole));
        keepBytes (file, whole.getSize() * 6 / 10);

        for (const auto& set : passSets)
        {
            const auto result = SolvaranDetector::detect (file, set.options);
            EXPECT_EQ (result.message, "audio read failed") << file.getFileName() << ", " << set.name;
            EXPECT_EQ (result.bpm, 0.0) << file.getFileName() << ", " << set.name;
            EXPECT_FALSE (isValidLevelAnalysis (result.levelAnalysis)) << file.getFileName() << ", " << set.name;
        }
    }
}

// Ogg streams take their length from the pages that are there: one cut inside its first pages, or
// whose pages after the headers are noise, holds no audio although its headers promised some.
TEST (DetectDamagedFiles, AnOggStreamWithHeadersButNoAudioIsAReadFailure)
{
    TempFolder folder;
    const auto cut = writeMusic (folder, FixtureFormat::ogg, "cut");
    keepBytes (cut, 4096);

    const auto noisy = writeMusic (folder, FixtureFormat::ogg, "noisy");
    juce::MemoryBlock data;
    ASSERT_TRUE (noisy.loadFileAsData (data));
    juce::Random random (11);
    for (size_t i = 4096; i < data.getSize(); ++i)
        static_cast<juce::uint8*> (data.getData())[i] = (juce::uint8) random.nextInt (256);
    ASSERT_TRUE (noisy.replaceWithData (data.getData(), data.getSize()));

    for (const auto& file : { cut, noisy })
    {
        const auto result = SolvaranDetector::detect (file, SolvaranDetector::Options());
        EXPECT_TRUE (result.message == "audio read failed" || result.message == "unsupported audio format")
            << file.getFileName() << ": " << result.message;
        EXPECT_NE (result.message, "ok");
    }
}

// A pipe given as an audio path once blocked the detection for ever.
TEST (DetectDamagedFiles, APathThatIsNotARegularFileIsNotFound)
{
    TempFolder folder;
    ASSERT_EQ (::mkfifo (folder.file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    folder.file ("folder.wav").createDirectory();
    folder.file ("gone.wav").createSymbolicLink (folder.file ("dangling.wav"), true);

    for (const auto* name : { "pipe.wav", "folder.wav", "dangling.wav" })
        EXPECT_EQ (SolvaranDetector::detect (folder.file (name), SolvaranDetector::Options()).message, "file not found") << name;

    EXPECT_EQ (SolvaranDetector::detect (juce::File ("/dev/zero"), SolvaranDetector::Options()).message, "file not found");
}

// A header whose channels and rate would take the level meters past their memory budget (9 GB
// for this 2.5 MB file) gets no level record; the key and tempo passes still run.
TEST (DetectDamagedFiles, AShapeBeyondTheLevelMemoryBudgetIsAnalysedWithoutLevels)
{
    TempFolder folder;
    writeRawWav (folder.file ("wide-fast.wav"), 64, 1536000, 16, 2500000);
    writeRawWav (folder.file ("stereo-fast.wav"), 2, 1536000, 16, 2500000);

    for (const auto* name : { "wide-fast.wav", "stereo-fast.wav" })
    {
        const auto result = SolvaranDetector::detect (folder.file (name), SolvaranDetector::Options());
        EXPECT_EQ (result.message, "ok") << name;
        EXPECT_EQ (result.sampleRate, 1536000.0) << name;
        EXPECT_FALSE (isValidLevelAnalysis (result.levelAnalysis)) << name;
    }
}
