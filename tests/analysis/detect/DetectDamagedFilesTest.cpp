#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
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

// A tempo pass alone ends once its windows agree, minutes before the end of a long file. The rest
// is still read, so a long file cut short fails as a short one does; whole, it keeps its tempo.
TEST (DetectDamagedFiles, ALongFileCutShortFailsWhenOnlyTheTempoPassReadsIt)
{
    TempFolder folder;
    constexpr double rate = 22050.0;
    auto music = makeClickTrack (120.0, rate, 300.0);
    music.addFrom (0, 0, makeSine (330.0, rate, 300.0, 0.2f), 0, 0, music.getNumSamples());

    for (const auto format : { FixtureFormat::wav, FixtureFormat::flac })
    {
        const auto whole = folder.file ("whole" + extensionOf (format));
        const auto cut = folder.file ("cut" + extensionOf (format));
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (whole, format, music, rate, error)) << error;
        ASSERT_TRUE (whole.copyFileTo (cut));
        keepBytes (cut, (size_t) whole.getSize() * 85 / 100);

        const auto wholeResult = SolvaranDetector::detect (whole, passes (false, true, false));
        EXPECT_EQ (wholeResult.message, "ok") << whole.getFileName();
        EXPECT_NEAR (wholeResult.bpm, 120.0, 1.0) << whole.getFileName();

        const auto cutResult = SolvaranDetector::detect (cut, passes (false, true, false));
        EXPECT_EQ (cutResult.message, "audio read failed") << cut.getFileName();
        EXPECT_EQ (cutResult.bpm, 0.0) << cut.getFileName();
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

// A pipe given as an audio path once blocked the detection for ever; then it read "file not
// found", though it is there. Each path that is no file to read says what it is instead, without
// being opened; only a path with nothing there is not found.
TEST (DetectDamagedFiles, APathThatIsNotARegularFileSaysWhatItIs)
{
    TempFolder folder;
    ASSERT_EQ (::mkfifo (folder.file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    folder.file ("folder.wav").createDirectory();
    folder.file ("dangling.wav").createSymbolicLink (folder.file ("gone.wav"), true);

    const struct { juce::File path; const char* message; } cases[] = {
        { folder.file ("pipe.wav"), "not a regular file (a pipe)" },
        { folder.file ("folder.wav"), "not a regular file (a folder)" },
        { juce::File ("/dev/zero"), "not a regular file (a device)" },
        { folder.file ("dangling.wav"), "file not found" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaranDetector::detect (c.path, SolvaranDetector::Options()).message, c.message) << c.path.getFullPathName();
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

namespace
{
    using Bytes = std::vector<juce::uint8>;

    Bytes bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (file.loadFileAsData (block));
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    // The file's bytes changed by `change` and written back; Ogg pages get their checksums made
    // valid again, so the change reaches the decoder.
    void patch (const juce::File& file, const std::function<void (Bytes&)>& change)
    {
        auto data = bytesOf (file);
        change (data);

        if (file.hasFileExtension (".ogg;.opus"))
            fixOggPageChecksums (data.data(), data.size());

        ASSERT_TRUE (file.replaceWithData (data.data(), data.size()));
    }

    size_t offsetOf (const Bytes& data, const char* text, bool last = false)
    {
        const auto length = std::strlen (text);
        size_t found = std::string::npos;

        for (size_t i = 0; i + length <= data.size(); ++i)
        {
            if (std::memcmp (data.data() + i, text, length) != 0)
                continue;

            found = i;

            if (! last)
                break;
        }

        EXPECT_NE (found, std::string::npos) << text;
        return found;
    }

    void putLittleEndian (Bytes& data, size_t at, juce::uint64 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            data[at + (size_t) i] = (juce::uint8) (value >> (8 * i));
    }

    void putBigEndian (Bytes& data, size_t at, juce::uint64 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            data[at + (size_t) i] = (juce::uint8) (value >> (8 * (bytes - 1 - i)));
    }

    // The sample position an Ogg file's last page states (where its length is taken from).
    void setLastOggPosition (const juce::File& file, juce::uint64 position)
    {
        patch (file, [position] (Bytes& data) { putLittleEndian (data, offsetOf (data, "OggS", true) + 6, position, 8); });
    }

    // A detection that is still reading after a minute is stopped, so that a read without end
    // fails the test instead of hanging it.
    SolvaranDetector::Options stoppedAfterAMinute()
    {
        SolvaranDetector::Options options;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        options.cancelRequested = [deadline] { return juce::Time::getMillisecondCounterHiRes() > deadline; };
        return options;
    }
}

// One flipped bit in a Vorbis codec setup (every page checksum valid), as met in a user's folder,
// made the decoder divide by zero and took the detection, the scan and the library service down.
// A setup the decoder cannot build (here a codebook with more codewords than its tree holds), or
// with a codebook of no dimensions, is refused before the decoder sees it.
TEST (DetectDamagedFiles, AVorbisFileWithADamagedSetupIsRefusedBeforeDecoding)
{
    TempFolder folder;
    const auto overfull = folder.file ("overfull-book.ogg");
    juce::String error;
    ASSERT_TRUE (writeVorbisWithDamagedSetup (overfull, error)) << error;

    const auto noDimensions = writeMusic (folder, FixtureFormat::ogg, "no-dimensions");
    patch (noDimensions, [] (Bytes& data)
    {
        // The first codebook follows the setup's signature, the book count and the "BCV" sync.
        const auto book = offsetOf (data, "\x05vorbis") + 8;
        ASSERT_EQ (std::memcmp (data.data() + book, "BCV", 3), 0);
        putLittleEndian (data, book + 3, 0, 2);
    });

    for (const auto& file : { overfull, noDimensions })
    {
        const auto result = SolvaranDetector::detect (file, SolvaranDetector::Options());
        EXPECT_EQ (result.message, "unsupported audio format") << file.getFileName();
    }

    // The check refuses no good stream: mono and stereo at the rates the encoder is used at.
    for (const auto channels : { 1, 2 })
        for (const auto rate : { 22050.0, 44100.0, 48000.0 })
        {
            const auto file = folder.file ("good" + juce::String (channels) + "-" + juce::String ((int) rate) + ".ogg");
            juce::String error;
            ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::ogg, makeSine (330.0, rate, 2.0, 0.3f, channels), rate, error)) << error;
            const auto result = SolvaranDetector::detect (file, SolvaranDetector::Options());
            EXPECT_EQ (result.message, "ok") << file.getFileName();
            EXPECT_EQ (result.lengthInSamples, (juce::int64) (2.0 * rate)) << file.getFileName();
        }
}

// The length of an Ogg Vorbis or Opus stream is the position its last page states; one claiming
// 10^12 or 2^63-1 samples made the detection read silence for days.
TEST (DetectDamagedFiles, AnOggLastPageClaimingMoreThanTheFileHoldsEndsAtTheAudio)
{
    TempFolder folder;

    for (const auto format : { FixtureFormat::ogg, FixtureFormat::opus })
        for (const auto claimed : { (juce::uint64) 1000000000000, (juce::uint64) std::numeric_limits<juce::int64>::max() })
        {
            const auto file = writeMusic (folder, format, "claims-" + juce::String ((juce::int64) claimed));
            setLastOggPosition (file, claimed);

            const auto result = SolvaranDetector::detect (file, stoppedAfterAMinute());
            EXPECT_EQ (result.message, "audio read failed") << file.getFileName();
            EXPECT_EQ (result.bpm, 0.0) << file.getFileName();
        }
}

// Headers that state no audio, or a frame or two of it, were reported "ok" with nothing measured.
TEST (DetectDamagedFiles, AFileWithNoAudioToAnalyseFails)
{
    TempFolder folder;

    const auto emptyData = folder.file ("data-size-0.wav");
    writeRawWav (emptyData, 2, 44100, 16, 5 * 44100 * 4);
    patch (emptyData, [] (Bytes& data) { putLittleEndian (data, offsetOf (data, "data") + 4, 0, 4); });

    const auto noData = writeMusic (folder, FixtureFormat::wav, "cut-before-data");
    keepBytes (noData, offsetOf (bytesOf (noData), "data"));

    for (const juce::uint32 frames : { 0u, 1u, 2u })
        writeRawAiff (folder.file ("frames-" + juce::String (frames) + ".aiff"), 2, frames, 16, (int) frames * 4);

    // FLAC states its length in the stream information: 36 bits ending at byte 26 of the file.
    const auto oneSample = writeMusic (folder, FixtureFormat::flac, "one-sample");
    patch (oneSample, [] (Bytes& data)
    {
        data[21] &= 0xf0;
        putBigEndian (data, 22, 1, 4);
    });

    const auto positionOne = writeMusic (folder, FixtureFormat::ogg, "position-one");
    setLastOggPosition (positionOne, 1);

    for (const auto& file : { emptyData, noData, folder.file ("frames-0.aiff"), folder.file ("frames-1.aiff"),
                              folder.file ("frames-2.aiff"), oneSample, positionOne })
    {
        const auto result = SolvaranDetector::detect (file, SolvaranDetector::Options());
        EXPECT_EQ (result.message, "audio read failed") << file.getFileName();
        EXPECT_EQ (result.keyResult.key, "") << file.getFileName();
        EXPECT_FALSE (isValidLevelAnalysis (result.levelAnalysis)) << file.getFileName();
    }

    // A short file the analyses measure something in still counts.
    const auto short_ = folder.file ("short.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (short_, FixtureFormat::wav, makeSine (440.0, 44100.0, 0.3), 44100.0, error)) << error;
    EXPECT_EQ (SolvaranDetector::detect (short_, SolvaranDetector::Options()).message, "ok");
}

// A WAV stream written to a pipe cannot go back to fill in its sizes and leaves them at
// 0xFFFFFFFF; it was read as a gigasample file and failed at its real end.
TEST (DetectDamagedFiles, AWavWrittenToAPipeIsReadToTheEndOfTheFile)
{
    TempFolder folder;
    const auto file = writeMusic (folder, FixtureFormat::wav, "piped");
    patch (file, [] (Bytes& data)
    {
        putLittleEndian (data, 4, 0xffffffffu, 4);
        putLittleEndian (data, offsetOf (data, "data") + 4, 0xffffffffu, 4);
    });

    const auto result = SolvaranDetector::detect (file, SolvaranDetector::Options());
    EXPECT_EQ (result.message, "ok");
    EXPECT_EQ (result.lengthInSamples, 6 * 44100);
    EXPECT_GT (result.bpm, 0.0);
}

// A COMM chunk whose size runs past the sound data: the framework's reader never reaches SSND and
// read from a data position it never set, a different answer on every run.
TEST (DetectDamagedFiles, AnAiffWhoseCommonChunkRunsPastItsSoundDataIsRefusedEveryTime)
{
    TempFolder folder;
    const auto file = folder.file ("overrun.aiff");
    const auto dataBytes = 3 * 44100 * 4;
    writeRawAiff (file, 2, 3 * 44100, 16, dataBytes);
    patch (file, [dataBytes] (Bytes& data) { putBigEndian (data, 16, (juce::uint64) (18 + 16 + dataBytes), 4); });

    for (int run = 0; run < 3; ++run)
        EXPECT_EQ (SolvaranDetector::detect (file, SolvaranDetector::Options()).message, "unsupported audio format") << run;
}

// MP3 files joined end to end were read only as far as the first one's Info frame says; a damaged
// Info frame claiming two frames gave 468 samples of a 6 s file.
TEST (DetectDamagedFiles, Mp3FramesAreReadToTheLastOneWhateverTheInfoFrameSays)
{
    TempFolder folder;
    juce::MemoryOutputStream joined;
    juce::int64 partLength = 0;

    for (int i = 0; i < 3; ++i)
    {
        auto music = makeClickTrack (120.0 + 10.0 * i, 44100.0, 3.0);
        music.addFrom (0, 0, makeSine (330.0 + 50.0 * i, 44100.0, 3.0, 0.2f), 0, 0, music.getNumSamples());
        const auto part = folder.file ("part" + juce::String (i) + ".mp3");
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (part, FixtureFormat::mp3, music, 44100.0, error)) << error;
        partLength = SolvaranDetector::detect (part, SolvaranDetector::Options()).lengthInSamples;
        joined.writeFromInputStream (*part.createInputStream(), -1);
    }

    const auto whole = folder.file ("joined.mp3");
    ASSERT_TRUE (whole.replaceWithData (joined.getData(), joined.getDataSize()));
    const auto result = SolvaranDetector::detect (whole, SolvaranDetector::Options());
    EXPECT_EQ (result.message, "ok");
    // Where two parts meet, the Info frame, delay and padding are audio to the decoder: at most
    // three frames each.
    EXPECT_GE (result.lengthInSamples, 3 * partLength);
    EXPECT_LE (result.lengthInSamples, 3 * partLength + 2 * 3 * 1152);

    const auto undercounted = writeMusic (folder, FixtureFormat::mp3, "two-frames");
    const auto fullLength = SolvaranDetector::detect (undercounted, SolvaranDetector::Options()).lengthInSamples;
    patch (undercounted, [] (Bytes& data)
    {
        const auto info = offsetOf (data, "Info");
        ASSERT_NE (data[info + 7] & 1, 0); // the frame count is there
        putBigEndian (data, info + 8, 2, 4);
    });

    const auto claimedTwo = SolvaranDetector::detect (undercounted, SolvaranDetector::Options());
    EXPECT_EQ (claimedTwo.message, "ok");
    EXPECT_EQ (claimedTwo.lengthInSamples, fullLength);
    EXPECT_GT (claimedTwo.bpm, 0.0);
}

namespace
{
    // A click track over a held tone, long enough that one Opus page (up to a second) is a small
    // share of it.
    juce::File writeLongMusic (const TempFolder& folder, FixtureFormat format, const juce::String& name, double seconds = 20.0)
    {
        auto music = makeClickTrack (120.0, 44100.0, seconds);
        music.addFrom (0, 0, makeSine (330.0, 44100.0, seconds, 0.2f), 0, 0, music.getNumSamples());
        const auto file = folder.file (name + extensionOf (format));
        juce::String error;
        EXPECT_TRUE (writeAudioFixture (file, format, music, 44100.0, error)) << error;
        return file;
    }

    // The byte where the Ogg page at or after `at` starts (its capture pattern).
    size_t oggPageAtOrAfter (const Bytes& data, size_t at)
    {
        for (size_t i = at; i + 4 <= data.size(); ++i)
            if (std::memcmp (data.data() + i, "OggS", 4) == 0)
                return i;

        ADD_FAILURE() << "no Ogg page after byte " << at;
        return at;
    }

    // Damage as a worn disk or an interrupted copy leaves it, written as it is: Ogg pages keep the
    // checksums they had, so a damaged page fails its check. The middle is destroyed with noise, or
    // wiped with zeros or ones as a failed sector or an unwritten block leaves it; a short run of
    // zeros wipes a frame or two.
    enum class Damage { oneBit, runZeroed, middleDestroyed, middleZeroed, middleOnes, endCut };

    void damage (const juce::File& file, Damage kind)
    {
        auto data = bytesOf (file);
        auto at = data.size() / 2;

        if (file.hasFileExtension (".ogg;.opus"))
            at = oggPageAtOrAfter (data, at) + 40; // inside the page's body

        switch (kind)
        {
            case Damage::oneBit:
                data[at] ^= 0x10;
                break;

            case Damage::runZeroed:
                std::fill (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + 256), (juce::uint8) 0);
                break;

            case Damage::middleDestroyed:
            {
                juce::Random random (17);

                for (auto i = data.size() * 3 / 10; i < data.size() * 7 / 10; ++i)
                    data[i] = (juce::uint8) random.nextInt (256);

                break;
            }

            case Damage::middleZeroed:
            case Damage::middleOnes:
                std::fill (data.begin() + (std::ptrdiff_t) (data.size() * 3 / 10), data.begin() + (std::ptrdiff_t) (data.size() * 7 / 10),
                           (juce::uint8) (kind == Damage::middleZeroed ? 0x00 : 0xff));
                break;

            case Damage::endCut:
                data.resize (data.size() * 97 / 100);
                break;
        }

        ASSERT_TRUE (file.replaceWithData (data.data(), data.size()));
    }
}

// One flipped bit in the middle of a FLAC, Ogg Vorbis or Opus file failed the whole track: the
// FLAC reader gave up at the first decoder error, and an Ogg stream whose damaged page was skipped
// never reached its stated length. The damage costs its own samples now; the track is analysed
// as a whole when nearly all of it was read, and still fails when most of it is gone.
TEST (DetectDamagedFiles, DamageCostsOnlyTheAudioItHides)
{
    TempFolder folder;
    // The FLAC decoder writes a silent frame in place of each one it lost; a short file, read in
    // one pass from its start, hands those on as they come, and they count as missing, not as
    // audio: a wiped frame or two costs only themselves, a wiped middle fails the file.
    const struct { FixtureFormat format; Damage damage; bool analysed; const char* name; double seconds = 20.0; } cases[] = {
        { FixtureFormat::flac, Damage::oneBit,          true,  "flac-one-bit" },
        { FixtureFormat::ogg,  Damage::oneBit,          true,  "vorbis-one-bit" },
        { FixtureFormat::opus, Damage::oneBit,          true,  "opus-one-bit" },
        { FixtureFormat::mp3,  Damage::oneBit,          true,  "mp3-one-bit" },
        { FixtureFormat::flac, Damage::runZeroed,       true,  "flac-short-run-zeroed", 5.0 },
        { FixtureFormat::flac, Damage::endCut,          true,  "flac-end-cut" },
        { FixtureFormat::flac, Damage::middleDestroyed, false, "flac-middle-destroyed" },
        { FixtureFormat::ogg,  Damage::middleDestroyed, false, "vorbis-middle-destroyed" },
        { FixtureFormat::opus, Damage::middleDestroyed, false, "opus-middle-destroyed" },
        { FixtureFormat::flac, Damage::middleZeroed,    false, "flac-middle-zeroed",    5.0 },
        { FixtureFormat::flac, Damage::middleOnes,      false, "flac-middle-ones",      5.0 },
    };

    for (const auto& c : cases)
    {
        const auto file = writeLongMusic (folder, c.format, c.name, c.seconds);
        const auto intact = SolvaranDetector::detect (file, SolvaranDetector::Options());
        ASSERT_EQ (intact.message, "ok") << c.name;
        damage (file, c.damage);

        const auto result = SolvaranDetector::detect (file, stoppedAfterAMinute());

        if (! c.analysed)
        {
            EXPECT_EQ (result.message, "audio read failed") << c.name;
            EXPECT_EQ (result.bpm, 0.0) << c.name;
            EXPECT_EQ (result.keyResult.key, "") << c.name;
            continue;
        }

        // An MP3 frame header the damage hit may count a frame more or less.
        EXPECT_EQ (result.message, "ok") << c.name;
        EXPECT_NEAR ((double) result.lengthInSamples, (double) intact.lengthInSamples, 2.0 * 1152.0) << c.name;
        EXPECT_NEAR (result.bpm, intact.bpm, 1.0) << c.name;
        EXPECT_EQ (result.keyResult.rootValue, intact.keyResult.rootValue) << c.name;
        EXPECT_TRUE (isValidLevelAnalysis (result.levelAnalysis)) << c.name;
    }
}

// A chained Ogg Vorbis file is read link by link; links at another rate or channel count than the
// first are converted to the first one's. 3 s at 22.05 kHz then 3 s at 44.1 kHz was analysed as
// 9 s, its second half at half speed; 8 kHz mono then 22.05 kHz stereo failed.
TEST (DetectDamagedFiles, AChainedVorbisFileIsReadAtEachLinksOwnRate)
{
    TempFolder folder;
    struct Link { double rate; int channels; };
    const struct { const char* name; Link first, second; } cases[] = {
        { "rate-doubles",     { 22050.0, 2 }, { 44100.0, 2 } },
        { "mono-to-stereo",   { 8000.0, 1 },  { 22050.0, 2 } },
        { "rate-halves",      { 44100.0, 2 }, { 22050.0, 1 } },
        { "one-rate",         { 44100.0, 2 }, { 44100.0, 1 } },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream chain;

        for (const auto& link : { c.first, c.second })
        {
            auto music = makeClickTrack (120.0, link.rate, 3.0, link.channels);
            music.addFrom (0, 0, makeSine (330.0, link.rate, 3.0, 0.2f, link.channels), 0, 0, music.getNumSamples());
            const auto part = folder.file (juce::String (c.name) + "-" + juce::String ((int) link.rate) + ".ogg");
            juce::String error;
            ASSERT_TRUE (writeAudioFixture (part, FixtureFormat::ogg, music, link.rate, error)) << error;
            chain.writeFromInputStream (*part.createInputStream(), -1);
        }

        const auto file = folder.file (juce::String (c.name) + ".ogg");
        ASSERT_TRUE (file.replaceWithData (chain.getData(), chain.getDataSize()));
        const auto result = SolvaranDetector::detect (file, stoppedAfterAMinute());

        EXPECT_EQ (result.message, "ok") << c.name;
        EXPECT_EQ (result.sampleRate, c.first.rate) << c.name;
        EXPECT_EQ (result.numChannels, c.first.channels) << c.name;
        EXPECT_NEAR ((double) result.lengthInSamples / result.sampleRate, 6.0, 0.001) << c.name;
        EXPECT_NEAR (result.bpm, 120.0, 2.0) << c.name;
    }
}
