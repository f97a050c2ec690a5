/*
 * Writes three seconds of a sine tone in the fixture formats and reads it back through
 * CheckedAudioReader, once from complete files and then from files with bytes missing at the end.
 * The tests turn on the difference between the length a reader states and the audio that is really
 * there. Each one registers the formats with its own manager, makes its files in its own temporary
 * folder and opens the reader under test only once the file has its final content.
 */
#include <gtest/gtest.h>

#include "analysis/detect/CheckedAudioReader.h"
#include "support/TestSupport.h"

using namespace solvaran::test;

namespace
{
    // Reads the whole stated length in blocks; false at the first failed read.
    bool readThrough (juce::AudioFormatReader& reader, int blockSize)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, blockSize);

        for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
        {
            // The last block shrinks to what is left, so no read goes past the stated length:
            // 132300 samples in blocks of 8192 give 16 full reads (131072 samples) and a last one
            // of 1228.
            const auto count = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);

            if (! reader.read (&buffer, 0, count, position, true, true))
                return false;
        }

        return true;
    }

    juce::File makeFixture (const TempFolder& folder, FixtureFormat format, const juce::String& name)
    {
        juce::String error;
        const auto file = folder.file (name + extensionOf (format));
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns the file.
        EXPECT_TRUE (writeAudioFixture (file, format, makeSine (330.0, 44100.0, 3.0, 0.4f), 44100.0, error)) << error;
        return file;
    }

    // Keeps the leading part of the bytes, so a header at the start still states what it did
    // before the cut. A failed ASSERT here leaves only this helper, not the calling test.
    void cutTo (const juce::File& file, double fraction)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        data.setSize ((size_t) ((double) data.getSize() * fraction));
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }
}

TEST (CheckedAudioReader, CompleteFilesReadWithoutFailureInAnyBlockSize)
{
    TempFolder folder;
    juce::AudioFormatManager manager;
    registerPluginAudioFormats (manager);

    for (const auto format : allFixtureFormats())
    {
        const auto file = makeFixture (folder, format, "complete");
        SCOPED_TRACE (file.getFileName().toStdString());

        // 1000 leaves a short last block, and 1 << 20 (1048576) is more than the whole tone, so
        // one read covers it.
        for (const auto blockSize : { 8192, 1000, 1 << 20 })
        {
            auto reader = CheckedAudioReader::open (manager, file);
            ASSERT_NE (reader, nullptr);
            // readThrough returns true without reading when the length is 0, so an empty reader
            // must be ruled out first.
            EXPECT_GT (reader->lengthInSamples, 0);
            EXPECT_TRUE (readThrough (*reader, blockSize)) << blockSize;
            EXPECT_TRUE (readThrough (*reader, blockSize)) << blockSize << " (second pass from the start)";
            EXPECT_FALSE (reader->hasFailed());
        }
    }
}

TEST (CheckedAudioReader, FilesCutShortFailOnlyWhereTheHeaderStatedMoreAudio)
{
    TempFolder folder;
    juce::AudioFormatManager manager;
    registerPluginAudioFormats (manager);

    // WAV, AIFF, FLAC and MP3 (the encoder's Info frame counts the frames) state their length
    // before the audio, so a cut file must fail to read; Ogg and Opus readers take the length from
    // the last page that is there, so a cut file is just shorter.
    const struct
    {
        FixtureFormat format;
        bool statesLength;
    } cases[] = {
        { FixtureFormat::wav, true },  { FixtureFormat::aiff, true }, { FixtureFormat::flac, true },
        { FixtureFormat::ogg, false }, { FixtureFormat::opus, false }, { FixtureFormat::mp3, true },
    };

    for (const auto& c : cases)
    {
        const auto file = makeFixture (folder, c.format, "cut");
        SCOPED_TRACE (file.getFileName().toStdString());

        // Measured before the cut, as both branches below compare against it.
        const auto fullLength = CheckedAudioReader::open (manager, file)->lengthInSamples;
        cutTo (file, 0.6);

        auto reader = CheckedAudioReader::open (manager, file);
        ASSERT_NE (reader, nullptr);

        if (c.statesLength)
        {
            EXPECT_EQ (reader->lengthInSamples, fullLength);
            EXPECT_FALSE (readThrough (*reader, 8192));
            EXPECT_TRUE (reader->hasFailed());
        }
        else
        {
            EXPECT_LT (reader->lengthInSamples, fullLength);
            EXPECT_TRUE (readThrough (*reader, 8192));
            EXPECT_FALSE (reader->hasFailed());
        }
    }
}

TEST (CheckedAudioReader, WavMissingOnlyItsLastBytesFails)
{
    TempFolder folder;
    juce::AudioFormatManager manager;
    registerPluginAudioFormats (manager);

    const auto file = makeFixture (folder, FixtureFormat::wav, "tail");
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    // The header stays as it was, so only the last block can meet the loss.
    data.setSize (data.getSize() - 3);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    auto reader = CheckedAudioReader::open (manager, file);
    ASSERT_NE (reader, nullptr);
    EXPECT_FALSE (readThrough (*reader, 8192));
}
