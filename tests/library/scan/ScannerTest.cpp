/*
 * Runs the scanner's single-file detection on files made in a temporary folder, one for each way
 * it can end, and checks the path, error text and content hash it returns. A readable file, a
 * shortened one, plain text, an absent file and a canceled run share one table and one loop.
 */
#include <gtest/gtest.h>

#include "analysis/detect/FileContentHash.h"
#include "library/scan/SolvaranScanner.h"
#include "support/TestSupport.h"

using namespace solvaran::test;

TEST (Scanner, FileResultCarriesPathHashAndErrorText)
{
    TempFolder folder;
    juce::String error;
    const auto tone = makeSine (440.0, 44100.0, 1.0);

    const auto good = folder.file ("good.wav");
    ASSERT_TRUE (writeAudioFixture (good, FixtureFormat::wav, tone, 44100.0, error)) << error;

    // Half of the file's bytes: the stream promises audio it does not hold.
    const auto cut = folder.file ("cut.wav");
    ASSERT_TRUE (writeAudioFixture (cut, FixtureFormat::wav, tone, 44100.0, error)) << error;
    juce::MemoryBlock data;
    ASSERT_TRUE (cut.loadFileAsData (data));
    data.setSize (data.getSize() / 2);
    ASSERT_TRUE (cut.replaceWithData (data.getData(), data.getSize()));

    // The name says wav but the bytes do not, so the extension alone cannot make a file pass as
    // audio.
    const auto text = folder.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto missing = folder.file ("missing.wav");

    SolvaranDetector::Options levelOnly;
    levelOnly.keyAnalysisEnabled = levelOnly.bpmAnalysisEnabled = false;
    SolvaranDetector::Options canceled;
    // Cancels from the first poll on, so the result must come back without a hash although the
    // file is readable.
    canceled.cancelRequested = [] { return true; };

    const struct
    {
        juce::File file;
        // Held by reference, so both option objects must outlive the table.
        const SolvaranDetector::Options& options;
        const char* error;
        bool hashed;
    } cases[] = {
        { good, levelOnly, "", true },
        { cut, levelOnly, "detection unavailable", true },
        { text, levelOnly, "unsupported audio format", true },
        { missing, levelOnly, "file not found", false },
        { good, canceled, "canceled", false },
    };

    for (const auto& c : cases)
    {
        // good.wav occurs twice, so the error text tells its two rows apart.
        SCOPED_TRACE (c.file.getFileName().toStdString() + " " + c.error);
        const auto fileResult = SolvaranScanner::detectFile (c.file, c.options);
        EXPECT_EQ (fileResult.path, c.file.getFullPathName());
        EXPECT_EQ (fileResult.error, c.error);
        EXPECT_EQ (fileResult.contentHash, c.hashed ? fileContentHash (c.file) : juce::String());
        EXPECT_EQ (fileResult.contentHash.length(), c.hashed ? 64 : 0);
    }
}
