/*
 * Runs the detector on the listed media files and compares its keys with stored expectations,
 * after checking the audio formats and the key naming tables on which those texts rest. The media
 * list drives the file-based tests: its entry names are resolved against the media folder, and its
 * entry values hold the expected results. The fixture test visits the whole list, while the
 * cancellation test needs just the first entry. Detection is called with explicit options, so key
 * and tempo analysis can be exercised separately.
 */
#include "selftest/SolvaranTest.h"

#include "analysis/detect/SolvaranDetector.h"
#include "fixtures/SelfTestMedia.h"
#include "selftest/SolvaranSelfTestMedia.h"

namespace
{
    /** The list's media in document order (names relative to the media folder); fails when it
        names none. */
    juce::NamedValueSet mediaEntries()
    {
        // Kept as a named local because the reference on the next line points into its object. The
        // set is copied on return, so callers do not depend on the list staying alive.
        const auto list = solvaran::selftest::openMediaList();
        const auto& media = list.getDynamicObject()->getProperties();
        PluginTests::expect (! media.isEmpty(), juce::String (solvaran::fixtures::selfTestMediaListPath)
                                                    + " must contain at least one media result");
        return media;
    }
}

void SolvaranTest::runNativeM4AFormatRegistrationTest()
{
    // The format set every audio file of the product is opened with.
    juce::AudioFormatManager formats;
    registerPluginAudioFormats (formats);
    // The lookup gives null when no registered format claims the extension. The pair of checks
    // therefore shows both that registration took place and that it did not add M4A.
    PluginTests::expect (formats.findFormatForFileExtension (".wav") != nullptr, "expected Solvaran DJ to retain JUCE's basic audio formats");
    PluginTests::expect (formats.findFormatForFileExtension (".m4a") == nullptr, "expected M4A not to be advertised without a platform decoder");
}

void SolvaranTest::runKV7UnitFixtureTest()
{
    // Position is the pitch class, counted in semitones from A = 0. The same index selects the
    // column of the keycode table, so these spellings and the table columns must stay in the same
    // order.
    static const char* const flats[] = { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };
    static const char* const sharps[] = { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };
    static const char* const storageNames[] = { "ionian", "aeolian", "lydian", "mixolydian", "dorian", "phrygian", "locrian" };
    // Differs from the storage names in case alone: modes with a major third start with a capital,
    // those with a minor third do not. The comparison is case-sensitive, so the two lists cannot
    // be merged.
    static const char* const displayNames[] = { "Ionian", "aeolian", "Lydian", "Mixolydian", "dorian", "phrygian", "locrian" };
    // Rows follow the mode order of storageNames and columns the roots. One semitone up moves the
    // number by 7 on a wheel of 12, as in 11, 06, 01, 08. Keys with the same notes share a number:
    // A aeolian and C ionian are both 08, and A dorian and G ionian are both 09. A new row can be
    // checked in this way.
    static const char* const keycodes[numKeyModes][numPitchClasses] = {
        { "11B", "06B", "01B", "08B", "03B", "10B", "05B", "12B", "07B", "02B", "09B", "04B" },
        { "08A", "03A", "10A", "05A", "12A", "07A", "02A", "09A", "04A", "11A", "06A", "01A" },
        { "12L", "07L", "02L", "09L", "04L", "11L", "06L", "01L", "08L", "03L", "10L", "05L" },
        { "10M", "05M", "12M", "07M", "02M", "09M", "04M", "11M", "06M", "01M", "08M", "03M" },
        { "09D", "04D", "11D", "06D", "01D", "08D", "03D", "10D", "05D", "12D", "07D", "02D" },
        { "07P", "02P", "09P", "04P", "11P", "06P", "01P", "08P", "03P", "10P", "05P", "12P" },
        { "06C", "01C", "08C", "03C", "10C", "05C", "12C", "07C", "02C", "09C", "04C", "11C" },
    };

    for (int root = 0; root < numPitchClasses; ++root)
    {
        PluginTests::expect (pitchClassName (wrapPitchClass (root)) == flats[root], "expected every root to preserve its preferred flat spelling");
        PluginTests::expect (keyRootName ({ root, 0 }, false) == sharps[root], "expected every root to preserve its sharp spelling");

        for (int mode = 0; mode < numKeyModes; ++mode)
            PluginTests::expect (keyWheelCode ({ root, mode }) == keycodes[mode][root], "expected every modal root to preserve its KV7 keycode");
    }

    for (int mode = 0; mode < numKeyModes; ++mode)
    {
        PluginTests::expect (keyModeName ({ 0, mode }) == storageNames[mode], "expected every mode to preserve its canonical storage name");
        PluginTests::expect (keyModeDisplayName ({ 0, mode }) == displayNames[mode], "expected every mode to preserve its display name");
    }

    // Covers more than one turn in both directions: -13 + 24 = 11 and 27 - 24 = 3. Negative input
    // matters because the C++ remainder of -13 by 12 is -1, which would be an invalid index
    // without a correction.
    PluginTests::expect (wrapPitchClass (-1) == 11 && wrapPitchClass (-13) == 11 && wrapPitchClass (12) == 0 && wrapPitchClass (27) == 3,
                         "expected root normalization to wrap in both directions");
    // The name functions do not wrap by themselves: root -1 gives empty text here, although
    // wrapPitchClass turns it into 11. numKeyModes is the first index past the valid modes.
    PluginTests::expect (pitchClassName (-1).isEmpty() && keyModeName ({ 0, numKeyModes }).isEmpty() && keyModeName ({ 0, -2 }).isEmpty(),
                         "expected unknown roots and modes not to produce names");

    for (const auto& medium : mediaEntries())
    {
        const auto name = medium.name.toString();
        PluginTests::expect (medium.value.isObject(), name + ": fixture entry must contain a JSON object");
        checkKv7FixtureEntry (name, medium.value);
    }
}

// Runs one file through the detector and compares three scopes with the list entry. Existence,
// status and evidence are checked before the texts, so a missing file or failed run is reported as
// such and not as a wrong key.
void SolvaranTest::checkKv7FixtureEntry (const juce::String& name, const juce::var& entry)
{
    const auto file = solvaran::selftest::mediaFolder().getChildFile (name);
    PluginTests::expect (file.existsAsFile(), name + ": media file does not exist");

    SolvaranDetector::Options options;
    // Tempo analysis is off because none of the compared values depend on it. The extractor is set
    // explicitly so that the stored expectations stay tied to the legacy one, whatever the default
    // is.
    options.keyAnalysisEnabled = true;
    options.bpmAnalysisEnabled = false;
    options.keyFeatureExtractor = KeyFeatureExtractor::legacyKv7;
    const auto result = SolvaranDetector::detect (file, options);

    PluginTests::expect (result.status == DetectionStatus::ok, name + ": detector failed with status " + detectionStatusName (result.status));
    PluginTests::expect (SolvaranKeyAnalysis::hasCompleteEvidence (result.keyAnalysis), name + ": detector did not retain valid transition evidence");

    // Columns are the property in the list entry, the label for messages and the detected text.
    // Key and keycode are listed separately for whole track, start and end, so a wrong keycode is
    // reported even when the key name is right.
    const std::tuple<const char*, const char*, juce::String> texts[] = {
        { "key", "key", result.keyResult.key },
        { "keycode", "keycode", result.keyResult.keycode },
        { "keyStart", "key start", result.keyStartResult.key },
        { "keycodeStart", "keycode start", result.keyStartResult.keycode },
        { "keyEnd", "key end", result.keyEndResult.key },
        { "keycodeEnd", "keycode end", result.keyEndResult.keycode },
    };

    for (const auto& [property, label, detected] : texts)
        expectTextEquals (detected, expectFixtureString (entry, property, name), label, name);

    // Accuracy is compared for the whole track alone; the percentages of the start and end results
    // are not looked at.
    expectIntegerWithinOne (result.keyResult.accuracyPercent, expectFixtureInteger (entry, "keyAccuracyPercent", name),
                            "key accuracy percent", name);
}

void SolvaranTest::runCooperativeCancellationTest()
{
    const auto media = mediaEntries();
    // Reading index 0 is valid because mediaEntries has already failed on an empty list. One file
    // is enough here, since the subject is stopping and not the detected result.
    const auto file = solvaran::selftest::mediaFolder().getChildFile (media.getName (0).toString());
    PluginTests::expect (file.existsAsFile(), "expected cooperative detector cancellation fixture audio to exist");

    // Enables exactly one analysis per run, so the key path and the tempo path must both poll for
    // cancellation themselves; neither can pass because the other one stopped the run.
    const auto checkCancellation = [&file] (bool keyVariant)
    {
        int calls = 0;
        SolvaranDetector::Options options;
        options.keyAnalysisEnabled = keyVariant;
        options.bpmAnalysisEnabled = ! keyVariant;
        // Answers false for the first 19 polls and true from the 20th on, so work is under way
        // before the stop is asked for. The counter is captured by reference to be read after
        // detection, and it is declared first so that it outlives the options.
        options.cancelRequested = [&calls] { return ++calls >= 20; };

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto result = SolvaranDetector::detect (file, options);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        // At least 20 calls means the stop request was really delivered. A detector that polled
        // less often would never have been told to stop, and its result would say nothing about
        // cancellation.
        PluginTests::expect (calls > 19, "expected cancellation to be checked during active detector work");
        PluginTests::expect (result.status == DetectionStatus::canceled && result.message == "canceled",
                             "expected active detector work to return an explicit canceled result");
        // The limit is 10 seconds in milliseconds, a wide upper bound that leaves room for slow
        // machines while still catching a run that goes on long after the request.
        PluginTests::expect (elapsed < 10000.0, "expected cooperative detector cancellation not to process the full track");
    };

    checkCancellation (true);
    checkCancellation (false);
}
