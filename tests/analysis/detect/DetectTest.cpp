/*
 * Runs SolvaranDetector::detect on small synthetic files in temporary folders and checks the
 * status, message, file facts, identity, key, level and tempo it returns. The usual path is
 * makeMusic to writeFixture to detect, with some tests cutting, overwriting, renaming or tagging
 * the file in between. Results that must agree are turned into JSON text or compared as exact
 * numbers, so a difference in the last digit counts. The later tests compare whole runs with each
 * other: canceled with complete, parallel with serial, and a tempo pass that shares its reads with
 * one that reads alone.
 */
#include <gtest/gtest.h>

#include "analysis/detect/SolvaranDetector.h"
#include "analysis/detect/CheckedAudioReader.h"
#include "analysis/key/KeyEvidence.h"
#include "support/TestSupport.h"

#include <atomic>
#include <thread>

using namespace solvaran::test;

namespace
{
    // Rate at which makeMusic renders and writeFixture writes. Tests expect it back exactly from
    // WAV and FLAC only; the test over all formats just asks for a positive rate, since Opus, for
    // one, has no 44100 Hz mode.
    constexpr double fixtureRate = 44100.0;

    // An A minor chord over a steady click: something for the key, level and tempo passes alike.
    juce::AudioBuffer<float> makeMusic (double seconds)
    {
        // The partials are A3, C4 and E4 with a quieter A2 below them, which makes A the root.
        auto buffer = makePartials ({ { 220.0, 0.2f }, { 261.63, 0.15f }, { 329.63, 0.15f }, { 110.0, 0.1f } },
                                    fixtureRate, seconds);
        // 120 beats per minute puts a click every 0.5 s, or 22050 samples at this rate.
        const auto clicks = makeClickTrack (120.0, fixtureRate, seconds);

        // The click track is read over the chord's channels and length, so it must have at least
        // as many of both.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addFrom (ch, 0, clicks, ch, 0, buffer.getNumSamples(), 0.5f);

        return buffer;
    }

    // The stem matters beyond telling files apart: detection takes artist and title from the name,
    // so "Cut Artist - Cut Title" must give the title "Cut Title".
    juce::File writeFixture (const TempFolder& folder, FixtureFormat format, const juce::String& stem, double seconds = 3.0)
    {
        juce::String error;
        const auto file = folder.file (stem + extensionOf (format));
        // EXPECT is used because gtest's ASSERT macros need a function returning void; a failed
        // write is recorded and the path is returned all the same.
        EXPECT_TRUE (writeAudioFixture (file, format, makeMusic (seconds), fixtureRate, error)) << error;
        return file;
    }

    // Rewrites the file in place, so anything needed from the whole file must be taken before the
    // call. A fraction of 0.6 leaves 600 of 1000 bytes, rounded down. A failed ASSERT here leaves
    // this helper but not the calling test.
    void keepFirstBytes (const juce::File& file, double fraction)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        data.setSize ((size_t) ((double) data.getSize() * fraction));
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }

    // One line of text makes two identities comparable in a single check and shows both in full
    // when they differ.
    juce::String identityText (const TrackIdentity& identity)
    {
        return juce::JSON::toString (identity.toJson(), true);
    }

    // Every key field of a result in one comparable text.
    juce::String keyText (const SolvaranDetector::Result& result)
    {
        juce::String text;
        text << juce::JSON::toString (keyResultToJson (result.keyResult), true)
             << juce::JSON::toString (keyResultToJson (result.keyStartResult), true)
             << juce::JSON::toString (keyResultToJson (result.keyEndResult), true);

        // Profiles are appended in their stored order, so the same results in another order count
        // as a difference.
        for (const auto& profile : result.keyProfiles)
            text << juce::JSON::toString (keyProfileResultsToJson (profile), true);

        return text << juce::JSON::toString (keyAnalysisToJson (result.keyAnalysis), true);
    }

    // Describes the untouched key state: empty texts and lists, and -1 for numbers. The root needs
    // -1 because 0 is a valid root, as the check for a good file shows.
    void expectNoKeyResults (const SolvaranDetector::Result& result)
    {
        EXPECT_TRUE (result.keyResult.key.isEmpty());
        EXPECT_EQ (result.keyResult.rootValue, -1);
        EXPECT_EQ (result.keyResult.accuracyPercent, -1);
        EXPECT_TRUE (result.keyStartResult.key.isEmpty());
        EXPECT_TRUE (result.keyEndResult.key.isEmpty());
        EXPECT_TRUE (result.keyProfiles.empty());
        EXPECT_TRUE (result.keyAnalysis.algorithm.isEmpty());
        EXPECT_TRUE (result.keyAnalysis.firstHalf.octaveNoteValues.empty());
    }

    // Describes a result from before the file was opened. The identity must be blank as well, even
    // for a file whose name could be split into artist and title.
    void expectNothingRead (const SolvaranDetector::Result& result)
    {
        EXPECT_EQ (result.sampleRate, 0.0);
        EXPECT_EQ (result.numChannels, 0);
        EXPECT_EQ (result.lengthInSamples, 0);
        EXPECT_EQ (identityText (result.identity), identityText ({}));
        expectNoKeyResults (result);
        EXPECT_EQ (result.levelAnalysis.momentaryMeasurementCount, 0);
        EXPECT_EQ (result.bpm, 0.0);
        EXPECT_EQ (result.bpmAccuracyPercent, -1);
    }
}

TEST (Detect, StatusNamesCoverEveryOutcomeAndUnknownValues)
{
    // The values are written as numbers, so reordering the enumerators fails here; 5 and -1 lie
    // just outside the known range on either side.
    const std::pair<int, const char*> cases[] = {
        { 0, "ok" }, { 1, "canceled" }, { 2, "file not found" }, { 3, "unsupported audio format" },
        { 4, "detection unavailable" }, { 5, "unknown" }, { -1, "unknown" },
    };

    for (const auto& [value, name] : cases)
        EXPECT_EQ (detectionStatusName (static_cast<DetectionStatus> (value)), name) << value;
}

// Both paths give the same status, so the message alone tells a folder from a missing file.
TEST (Detect, MissingFileIsReportedWithNothingRead)
{
    TempFolder folder;

    // A folder is there, so it is not "not found"; it is no file to read either.
    const struct { juce::File path; DetectionStatus status; const char* message; } cases[] = {
        { folder.file ("Artist - Missing.wav"), DetectionStatus::fileNotFound, "file not found" },
        { folder.path(), DetectionStatus::fileNotFound, "not a regular file (a folder)" },
    };

    for (const auto& c : cases)
    {
        const auto result = SolvaranDetector::detect (c.path, {});
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.message, c.message);
        expectNothingRead (result);
    }
}

TEST (Detect, FilesNoReaderAcceptsAreUnsupported)
{
    TempFolder folder;

    // The three files fail for different reasons: wrong content under a known extension, right
    // content under an unknown one, and no content at all.
    const auto text = folder.file ("Artist - Notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));

    // Good audio under an extension no format claims is not guessed at.
    const auto misnamed = writeFixture (folder, FixtureFormat::wav, "misnamed");
    // This only forms the new path; the move below renames the file, after which the old path no
    // longer exists.
    const auto renamed = misnamed.withFileExtension (".txt");
    ASSERT_TRUE (misnamed.moveFileTo (renamed));

    const auto empty = folder.file ("empty.flac");
    // The file exists with zero bytes, so the expected answer is an unsupported format and not a
    // missing file.
    ASSERT_TRUE (empty.create().wasOk());

    for (const auto& file : { text, renamed, empty })
    {
        const auto result = SolvaranDetector::detect (file, {});
        EXPECT_EQ (result.status, DetectionStatus::unsupportedAudioFormat) << file.getFileName();
        EXPECT_EQ (result.message, "unsupported audio format");
        expectNothingRead (result);
    }
}

TEST (Detect, FilesOfNoiseAreNeverReportedOk)
{
    TempFolder folder;

    for (const auto format : allFixtureFormats())
    {
        // Starting from a real fixture gives the noise a realistic size and the extension of the
        // format under test.
        const auto file = writeFixture (folder, format, "broken", 1.0);
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        // The fixed seed gives the same bytes in every run, and restarting it for each format
        // keeps a failure independent of the formats before it.
        juce::Random random (3);

        // Garbage over the whole file: no format may find anything to read in it.
        for (size_t i = 0; i < data.getSize(); ++i)
            static_cast<juce::uint8*> (data.getData())[i] = (juce::uint8) random.nextInt (256);

        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

        // The MP3 decoder wants consecutive frame headers that agree before it takes a stream, so
        // false headers in noise are not audio either.
        const auto result = SolvaranDetector::detect (file, {});
        EXPECT_EQ (result.message, "unsupported audio format") << file.getFileName();
    }
}

TEST (Detect, FileCutShortAfterItsHeaderIsAReadFailureWithoutKeyEvidence)
{
    TempFolder folder;

    // WAV, AIFF, FLAC and MP3 state more audio than a cut file holds; Ogg and Opus readers stop at
    // the last whole page, so a cut file of theirs is a shorter, complete file.
    const struct
    {
        FixtureFormat format;
        bool statesLength;
    } cases[] = {
        { FixtureFormat::wav, true },  { FixtureFormat::aiff, true }, { FixtureFormat::flac, true },
        { FixtureFormat::mp3, true },  { FixtureFormat::ogg, false }, { FixtureFormat::opus, false },
    };

    for (const auto& c : cases)
    {
        const auto file = writeFixture (folder, c.format, "Cut Artist - Cut Title");
        SCOPED_TRACE (file.getFileName().toStdString());
        // The uncut file is analyzed first: it proves that the fixture is good and gives the
        // length to compare with. This has to happen before the cut, which overwrites the same
        // file.
        const auto complete = SolvaranDetector::detect (file, {});
        ASSERT_EQ (complete.message, "ok");

        keepFirstBytes (file, 0.6);
        const auto result = SolvaranDetector::detect (file, {});

        if (c.statesLength)
        {
            // A read failure discards measurements but keeps what was known before: the identity
            // stays, while key, level and tempo are back at their empty values and not filled from
            // the part that was readable.
            EXPECT_EQ (result.status, DetectionStatus::detectionUnavailable);
            EXPECT_EQ (result.message, "audio read failed");
            EXPECT_LT (result.lengthInSamples, complete.lengthInSamples); // what was read, not what is stated
            EXPECT_EQ (result.identity.title, "Cut Title"); // read before the audio
            expectNoKeyResults (result);
            EXPECT_EQ (result.levelAnalysis.momentaryMeasurementCount, 0);
            EXPECT_EQ (result.bpm, 0.0);
        }
        else
        {
            // With nothing stated that could be missed, the shorter length is the only trace of
            // the cut.
            EXPECT_EQ (result.message, "ok");
            EXPECT_LT (result.lengthInSamples, complete.lengthInSamples);
        }
    }
}

TEST (Detect, ReadFailureInTheLevelOnlyPassIsReported)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::wav, "level-only");
    keepFirstBytes (file, 0.5);

    SolvaranDetector::Options options;
    // Without the key pass, another pass reads the audio, and it has to report a failed read in
    // the same way. The positive sample rate below shows that the file did open, so the failure
    // came later.
    options.keyAnalysisEnabled = false;

    const auto result = SolvaranDetector::detect (file, options);
    EXPECT_EQ (result.status, DetectionStatus::detectionUnavailable);
    EXPECT_EQ (result.message, "audio read failed");
    EXPECT_GT (result.sampleRate, 0.0);
}

TEST (Detect, GoodFileInEveryFormatIsAnalysedCompletely)
{
    TempFolder folder;

    for (const auto format : allFixtureFormats())
    {
        // The name exercises the whole split: leading digits become the beatport id, underscores
        // become spaces, " - " separates artist from title, and the part in parentheses becomes
        // the version.
        const auto file = writeFixture (folder, format, "12345678_Good_Artist_-_Good_Title_(Extended_Mix)");
        SCOPED_TRACE (file.getFileName().toStdString());

        const auto result = SolvaranDetector::detect (file, {});
        EXPECT_EQ (result.status, DetectionStatus::ok);
        EXPECT_EQ (result.message, "ok");
        EXPECT_GT (result.sampleRate, 0.0);
        EXPECT_EQ (result.numChannels, 2);
        // The length is compared in seconds because the rate may differ by format. The 0.1 s of
        // tolerance leaves room for the samples lossy codecs add or drop at the ends.
        EXPECT_NEAR ((double) result.lengthInSamples / result.sampleRate, 3.0, 0.1);

        EXPECT_EQ (result.identity.artist, "Good Artist");
        EXPECT_EQ (result.identity.title, "Good Title");
        EXPECT_EQ (result.identity.trackVersion, "Extended Mix");
        EXPECT_EQ (result.identity.providerId ("beatport"), "12345678");

        EXPECT_FALSE (result.keyResult.key.isEmpty());
        EXPECT_GE (result.keyResult.rootValue, 0);
        // One result is expected for each profile in the default options, so the count follows
        // when that list changes.
        EXPECT_EQ (result.keyProfiles.size(), SolvaranDetector::Options().keyProfiles.size());
        EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (result.keyAnalysis));

        EXPECT_TRUE (isValidLevelAnalysis (result.levelAnalysis));
        // The result carries the settings it was measured with. A window of 0.4 s moved by 0.1 s
        // means that neighboring windows share 0.3 s.
        EXPECT_EQ (result.levelAnalysis.contour, LevelContourType::ecma418);
        EXPECT_EQ (result.levelAnalysis.windowSeconds, 0.4);
        EXPECT_EQ (result.levelAnalysis.hopSeconds, 0.1);
        EXPECT_EQ (result.levelAnalysis.lowerPercentile, 0.1);
        EXPECT_EQ (result.levelAnalysis.upperPercentile, 0.95);
        EXPECT_EQ (result.levelAnalysis.absoluteGateDb, -70.0);

        // Accepts 117 to 123, which also rules out half and double tempo.
        EXPECT_NEAR (result.bpm, 120.0, 3.0); // three seconds give a coarse tempo grid
        // The range from 1 to 100 keeps a measured accuracy apart from the -1 of a tempo that was
        // not found.
        EXPECT_GE (result.bpmAccuracyPercent, 1);
        EXPECT_LE (result.bpmAccuracyPercent, 100);
        EXPECT_TRUE (result.bpmAnalysis.empty()); // the curve is kept only on request
    }
}

TEST (Detect, TempoPassFailureStillEndsOk)
{
    TempFolder folder;
    // Half a second is no longer than one click interval at 120 beats per minute.
    const auto file = writeFixture (folder, FixtureFormat::wav, "short", 0.5); // too short for a tempo

    const auto result = SolvaranDetector::detect (file, {});
    // Finding no tempo is not an error: the status stays ok, and a bpm of 0 with an accuracy of -1
    // carries the outcome.
    EXPECT_EQ (result.status, DetectionStatus::ok);
    EXPECT_EQ (result.message, "ok");
    EXPECT_EQ (result.bpm, 0.0);
    EXPECT_EQ (result.bpmAccuracyPercent, -1);
}

TEST (Detect, LevelIsTheSameWhicheverPassReadsTheFile)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::flac, "level");

    SolvaranDetector::Options keyPass;
    // Set before the copies below are made, so all three variants run without tempo and differ
    // only in how the key is handled.
    keyPass.bpmAnalysisEnabled = false;
    SolvaranDetector::Options partialKeyPass = keyPass;
    partialKeyPass.keyCoveragePercent = 50; // skipped key blocks are still read for the level
    SolvaranDetector::Options levelOnly = keyPass;
    levelOnly.keyAnalysisEnabled = false;

    const auto reference = SolvaranDetector::detect (file, levelOnly).levelAnalysis;
    ASSERT_TRUE (isValidLevelAnalysis (reference));
    // Plausible bounds guard the comparison: if the measurement were broken in the same way in
    // every pass, equal texts alone would not show it.
    EXPECT_GT (reference.integratedLufs, -30.0);
    EXPECT_LT (reference.integratedLufs, 0.0);

    for (const auto& options : { keyPass, partialKeyPass })
    {
        const auto level = SolvaranDetector::detect (file, options).levelAnalysis;
        // The whole level analysis is compared as text, so the two key passes must match the
        // level-only pass in each value that is written, not just in the loudness.
        EXPECT_EQ (juce::JSON::toString (levelAnalysisToJson (level)), juce::JSON::toString (levelAnalysisToJson (reference)));
    }
}

TEST (Detect, WithEveryPassOffOnlyFactsAndTagsAreFilled)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::flac, "Plain - Facts", 1.0);

    SolvaranDetector::Options options;
    // With no pass left to run, what remains comes from opening the file and reading its identity.
    options.keyAnalysisEnabled = options.bpmAnalysisEnabled = options.levelAnalysisEnabled = false;

    const auto result = SolvaranDetector::detect (file, options);
    EXPECT_EQ (result.message, "ok");
    EXPECT_EQ (result.sampleRate, fixtureRate);
    // One second at 44100 Hz is 44100 samples, and FLAC is lossless, so the count must be exact.
    EXPECT_EQ (result.lengthInSamples, (juce::int64) fixtureRate);
    EXPECT_EQ (result.identity.title, "Facts");
    expectNoKeyResults (result);
    EXPECT_FALSE (isValidLevelAnalysis (result.levelAnalysis));
    EXPECT_EQ (result.levelAnalysis.momentaryMeasurementCount, 0);
    EXPECT_EQ (result.bpm, 0.0);
    EXPECT_EQ (result.bpmAccuracyPercent, -1);
}

TEST (Detect, CancellationKeepsWhatWasFilledBeforeIt)
{
    TempFolder folder;
    const auto file = writeFixture (folder, FixtureFormat::wav, "Cancel Artist - Cancel Title");

    SolvaranDetector::Options options;
    // Cancels at the first poll, which comes before the file is opened, so even the sample rate
    // must still be 0.
    options.cancelRequested = [] { return true; };

    auto result = SolvaranDetector::detect (file, options);
    EXPECT_EQ (result.status, DetectionStatus::canceled);
    EXPECT_EQ (result.message, "canceled");
    expectNothingRead (result);

    // Let the first two polls pass (start, after opening): the facts and tags are in, no key.
    std::atomic<int> polls { 0 };
    // The counter is raised before the comparison: polls 1 and 2 give false, and poll 3 is the
    // first to cancel.
    options.cancelRequested = [&polls] { return ++polls > 2; };
    result = SolvaranDetector::detect (file, options);
    EXPECT_EQ (result.status, DetectionStatus::canceled);
    EXPECT_EQ (result.message, "canceled");
    EXPECT_EQ (result.sampleRate, fixtureRate);
    EXPECT_EQ (result.identity.title, "Cancel Title");
    EXPECT_TRUE (result.keyResult.key.isEmpty());

    // Cancel at the very last poll: everything measured stays in the canceled result.
    const auto complete = SolvaranDetector::detect (file, {});
    // A run that is not canceled counts how often detection polls. The next run uses that number,
    // which works only if the same file and options lead to the same number of polls.
    std::atomic<int> total { 0 };
    options.cancelRequested = [&total] { ++total; return false; };
    SolvaranDetector::detect (file, options);

    // The counter still holds the polls of the earlier run and would cancel too soon without this
    // reset.
    polls = 0;
    const int lastPoll = total.load();
    // If 40 polls were counted, the first 39 return false and the 40th cancels, when key and level
    // are already in the result.
    options.cancelRequested = [&polls, lastPoll] { return ++polls >= lastPoll; };
    result = SolvaranDetector::detect (file, options);
    EXPECT_EQ (result.message, "canceled");
    EXPECT_EQ (keyText (result), keyText (complete));
    EXPECT_EQ (result.levelAnalysis.momentaryMeasurementCount, complete.levelAnalysis.momentaryMeasurementCount);
}

TEST (Detect, ParallelDetectionsMatchSerialOnes)
{
    TempFolder folder;
    std::vector<juce::File> files;

    // Tagged files: the tag blocks TagLib adds must not disturb the audio readers.
    for (const auto format : allFixtureFormats())
    {
        files.push_back (writeFixture (folder, format, "parallel", 2.0));
        juce::String error;
        // The number is taken after the push, so the file at index 0 is titled "Tagged 1"; the
        // title check below adds 1 to the index for that reason.
        ASSERT_TRUE (writeAudioTags (files.back(), { { "TITLE", "Tagged " + juce::String ((int) files.size()) } }, error)) << error;
    }

    // One file of a different kind among them: its failure must not disturb the others.
    files.push_back (folder.file ("missing.wav"));

    std::vector<SolvaranDetector::Result> serial;

    for (const auto& file : files)
        serial.push_back (SolvaranDetector::detect (file, {}));

    // Sized in full before the threads start, so each thread writes to its own element and the
    // vector does not reallocate under them; no lock is needed.
    std::vector<SolvaranDetector::Result> parallel (files.size());
    std::vector<std::thread> threads;

    // The index is captured by value because the loop changes it while threads run. The vectors
    // are captured by reference, which holds because the threads are joined before these go out of
    // scope.
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back ([&, i] { parallel[i] = SolvaranDetector::detect (files[i], {}); });

    // Joining also makes the results written by the threads visible here, so nothing may read them
    // earlier.
    for (auto& thread : threads)
        thread.join();

    // Checks the serial results on their own first, because two runs failing alike would otherwise
    // pass as equal.
    for (size_t i = 0; i + 1 < files.size(); ++i)
    {
        EXPECT_EQ (serial[i].message, "ok") << files[i].getFileName();
        EXPECT_EQ (serial[i].identity.title, "Tagged " + juce::String ((int) i + 1));
    }

    // This time the missing file is included: its failure must be the same in both runs too.
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].getFileName().toStdString());
        EXPECT_EQ (parallel[i].status, serial[i].status);
        EXPECT_EQ (parallel[i].message, serial[i].message);
        EXPECT_EQ (parallel[i].lengthInSamples, serial[i].lengthInSamples);
        EXPECT_EQ (identityText (parallel[i].identity), identityText (serial[i].identity));
        // Exact equality is intended here and for the numbers below: running at the same time must
        // not change a single digit.
        EXPECT_EQ (keyText (parallel[i]), keyText (serial[i]));
        EXPECT_EQ (parallel[i].levelAnalysis.integratedLufs, serial[i].levelAnalysis.integratedLufs);
        EXPECT_EQ (parallel[i].bpm, serial[i].bpm);
        EXPECT_EQ (parallel[i].bpmAccuracyPercent, serial[i].bpmAccuracyPercent);
    }
}

TEST (Detect, PassesReadingAlongGiveWhatTheyGiveReadingAlone)
{
    // The file is decoded once: the tempo pass takes its audio from the key pass's reads (or the
    // level-only pass's), in blocks of another size, skipped key blocks included. Its result must
    // be the one of a tempo pass reading the file alone, to the last bit, and the key and level
    // results those of a detection without tempo.
    TempFolder folder;
    juce::String error;
    const auto rate48 = folder.file ("rate48.mp3");
    // makeMusic is tied to fixtureRate, so the mix for 48000 Hz is built here in the same way.
    auto music48 = makePartials ({ { 220.0, 0.2f }, { 329.63, 0.15f } }, 48000.0, 4.0);
    const auto clicks48 = makeClickTrack (120.0, 48000.0, 4.0);

    for (int ch = 0; ch < music48.getNumChannels(); ++ch)
        music48.addFrom (ch, 0, clicks48, ch, 0, music48.getNumSamples(), 0.5f);

    ASSERT_TRUE (writeAudioFixture (rate48, FixtureFormat::mp3, music48, 48000.0, error)) << error;
    // The two files differ in rate, length and kind of codec: 7 s of lossless audio at 44100 Hz
    // and 4 s of lossy audio at 48000 Hz.
    const juce::File files[] = { writeFixture (folder, FixtureFormat::flac, "along", 7.0), rate48 };

    SolvaranDetector::Options whole;
    // Keeps the tempo curve in the result so that it can be compared point by point; the variants
    // below are copies and inherit this.
    whole.keepBpmAnalysis = true;
    auto levelOff = whole;
    levelOff.levelAnalysisEnabled = false;
    // Built on the variant without level, so the tempo pass is the only one that still needs the
    // audio of the skipped key blocks.
    auto skippedKeyBlocks = levelOff;
    skippedKeyBlocks.keyCoveragePercent = 30;
    auto keyOff = whole;
    keyOff.keyAnalysisEnabled = false;
    auto otherBlocks = whole;
    // 4096 is no multiple of 3000, so the blocks read for the key and those used for the tempo end
    // at different samples, and audio has to be carried over between them.
    otherBlocks.keyBlockSize = 4096;
    otherBlocks.bpmReadBlockSize = 3000;

    const std::pair<const char*, SolvaranDetector::Options> cases[] = {
        { "whole", whole }, { "level off", levelOff }, { "key blocks skipped", skippedKeyBlocks },
        { "level-only pass", keyOff }, { "other block sizes", otherBlocks },
    };

    for (const auto& file : files)
    {
        for (const auto& [name, options] : cases)
        {
            SCOPED_TRACE (file.getFileName().toStdString() + ", " + name);
            const auto result = SolvaranDetector::detect (file, options);
            ASSERT_EQ (result.message, "ok");

            juce::AudioFormatManager formats;
            // A new format manager knows no formats, so they must be registered before the file is
            // opened.
            registerPluginAudioFormats (formats);
            const auto reader = CheckedAudioReader::open (formats, file);
            ASSERT_NE (reader, nullptr);
            // The reference for the tempo: a separate reader used by nothing else, with the same
            // options as the combined run.
            const auto alone = SolvaranDetector::analyzeBpm (*reader, options);
            // Without a tempo in the reference, the comparisons below could pass with two zeros.
            EXPECT_GT (alone.bpm, 0.0);
            EXPECT_EQ (result.bpm, alone.bpm);
            EXPECT_EQ (result.bpmAccuracyPercent, alone.bpmAccuracyPercent);
            // The loop below indexes both lists by the size of one, so a difference in size has to
            // end the test here.
            ASSERT_EQ (result.bpmAnalysis.size(), alone.bpmAnalysis.size());

            for (size_t i = 0; i < alone.bpmAnalysis.size(); ++i)
                ASSERT_EQ (result.bpmAnalysis[i].score, alone.bpmAnalysis[i].score) << i;

            // Copied from the case at hand, so coverage and block sizes stay the same and tempo is
            // the only difference between the two runs.
            auto withoutTempo = options;
            withoutTempo.bpmAnalysisEnabled = false;
            const auto reference = SolvaranDetector::detect (file, withoutTempo);
            // Where a case turns key or level off, this compares two empty results, which still
            // shows that the tempo pass filled in nothing of theirs.
            EXPECT_EQ (keyText (result), keyText (reference));
            EXPECT_EQ (juce::JSON::toString (levelAnalysisToJson (result.levelAnalysis)),
                       juce::JSON::toString (levelAnalysisToJson (reference.levelAnalysis)));
        }
    }
}
