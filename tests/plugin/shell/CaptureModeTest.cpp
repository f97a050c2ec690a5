#include "ApplicationProcessSupport.h"
#include "FifoReading.h"
#include "ui/capture/SolvaranCapture.h"
#include "ui/capture/SolvaranCaptureChecks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace solvaran::test;

namespace
{
    juce::StringArray fileNamesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }

    /** Silence for the capture runs to play, a tenth of a second unless asked for longer. */
    juce::File writeSilentInput (const juce::File& input, double sampleRate = 44100.0, double seconds = 0.1)
    {
        const auto length = (int) (sampleRate * seconds);
        juce::AudioBuffer<float> silence (2, length);
        silence.clear();
        auto stream = std::make_unique<juce::FileOutputStream> (input);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (silence, 0, length);
        return input;
    }

    /** The application's capture runs of single views, each from a fresh state folder, with the
        screenshot of the first frame. */
    struct CaptureRunner
    {
        CaptureRunner (TempFolder& homeToUse, const PrivateDisplay& display)
            : home (homeToUse), environment { home.path(), freeLocalPort(), display.name() },
              input (writeSilentInput (home.file ("in.wav")))
        {
        }

        struct Run
        {
            int exitCode = -1;
            juce::String errors;
            juce::File state;
            juce::Image screenshot;
            bool earlierOutputsKept = false;   // the audio and the screenshot of an earlier run are as they were
        };

        Run capture (const juce::String& view)
        {
            return capture (view.isNotEmpty() ? juce::StringArray { view } : juce::StringArray());
        }

        /** One run with a "--captureView" argument per entry, in order. */
        Run capture (const juce::StringArray& views)
        {
            Run run;
            run.state = home.file ("state" + juce::String (++runs));
            run.state.createDirectory();
            const auto screenshot = home.file ("agents/SolvaranDJ.png");
            const auto audio = home.file ("out.wav");
            const juce::String earlier ("an earlier run's output");
            screenshot.getParentDirectory().createDirectory();
            screenshot.replaceWithText (earlier);
            audio.replaceWithText (earlier);

            juce::StringArray arguments { "--capture", "--captureState=" + run.state.getFullPathName(),
                                          "--inputPath=" + input.getFullPathName(), "--outputPath=out.wav" };
            arguments.addArray (frameOptions);
            for (const auto& view : views)
                arguments.add ("--captureView=" + view);

            juce::String output;
            run.exitCode = runCommand (ApplicationProcess::command (environment, arguments), output, run.errors, 90000);

            if (run.exitCode == 0)
                run.screenshot = juce::ImageFileFormat::loadFrom (screenshot);

            run.earlierOutputsKept = screenshot.loadFileAsString() == earlier && audio.loadFileAsString() == earlier;
            return run;
        }

        /** What the runs render: no video, only the screenshot of the first frame. */
        juce::StringArray frameOptions { "--novideo", "--novideo-write", "--screenshot" };

        TempFolder& home;
        ApplicationProcess::Environment environment;
        juce::File input;
        int runs = 0;
    };

    /** The capture runs of one test, under a private display. */
    class CaptureModeRuns : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            SOLVARAN_REQUIRE_DISPLAY (display);
            runner = std::make_unique<CaptureRunner> (home, display);
        }

        CaptureRunner::Run capture (const juce::String& view) { return runner->capture (view); }
        CaptureRunner::Run capture (const juce::StringArray& views) { return runner->capture (views); }

        PrivateDisplay display;
        TempFolder home;
        std::unique_ptr<CaptureRunner> runner;
    };

    bool isFlat (const juce::Image& image)
    {
        const auto first = image.getPixelAt (0, 0);

        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                if (image.getPixelAt (x, y) != first)
                    return false;

        return true;
    }

    /** Pixels (every third in both directions) that differ between two images of one size. */
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;

        for (int y = 0; y < a.getHeight(); y += 3)
            for (int x = 0; x < a.getWidth(); x += 3)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return count;
    }
}

// The capture run refuses a state folder it could not keep apart from the user's own data, before
// the library service or the capture writes anything into it.
TEST (CaptureMode, RefusesAMissingOrSharedStateFolder)
{
    TempFolder home;
    const auto userData = home.path().getChildFile (".config").getChildFile ("ZOV Solvaran DJ");
    ASSERT_TRUE (userData.createDirectory());
    userData.getChildFile ("user-file.txt").replaceWithText ("the user's own");

    const auto aFile = home.file ("state.txt");
    aFile.replaceWithText ("not a folder");

    const auto notEmpty = home.file ("used");
    ASSERT_TRUE (notEmpty.createDirectory());
    notEmpty.getChildFile (".hidden").replaceWithText ("left from before");

    ASSERT_TRUE (userData.getChildFile ("inner").createDirectory());
    const auto linkToUserData = home.file ("data-link");
    ASSERT_TRUE (userData.createSymbolicLink (linkToUserData, true));

    const ApplicationProcess::Environment environment { home.path(), freeLocalPort(), {} };
    const auto isolated = juce::String (SolvaranCapture::isolatedStateText) + ": ";

    const struct
    {
        const char* what;
        juce::StringArray arguments;
        juce::String message;
    } cases[] = {
        // Each refusal names what is wrong with the folder, not only that one is needed.
        { "no state option", { "--capture" }, isolated + "no folder was given (--captureState=<an empty folder>)" },
        { "an empty value", { "--capture", "--captureState=" }, isolated + "no folder was given" },
        { "a missing folder", { "--capture", "--captureState=" + home.file ("missing").getFullPathName() },
          isolated + home.file ("missing").getFullPathName() + " does not exist" },
        { "a file", { "--captureName=demo", "--captureState=" + aFile.getFullPathName() }, isolated + aFile.getFullPathName() + " is not a folder" },
        { "the user's data folder", { "--capture", "--captureState=" + userData.getFullPathName() },
          isolated + userData.getFullPathName() + " is the user's data folder, or lies inside or above it" },
        { "the folder above it", { "--capture", "--captureState=" + home.path().getChildFile (".config").getFullPathName() }, isolated },
        { "a folder inside it, reached through a link", { "--capture", "--captureState=" + linkToUserData.getChildFile ("inner").getFullPathName() }, isolated },
        { "a folder that is not empty", { "--capture", "--captureState=" + notEmpty.getFullPathName() }, "Could not prepare Solvaran DJ capture state: Capture state directory must be empty: " },
    };

    const auto before = fileNamesIn (home.path().getChildFile (".config"));
    // Input and output that can be used, so that the folder is what each run is refused for.
    const auto input = writeSilentInput (home.file ("in.wav")).getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String output, errors;
        auto arguments = c.arguments;
        arguments.addArray ({ "--inputPath=" + input, "--outputPath=out.wav" });
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, arguments), output, errors, 60000), 1);
        EXPECT_TRUE (errors.contains (c.message)) << errors;
        EXPECT_EQ (fileNamesIn (home.path().getChildFile (".config")), before);
        EXPECT_EQ (fileNamesIn (notEmpty), juce::StringArray { ".hidden" });
        EXPECT_FALSE (home.file ("agents").exists());
    }
}

TEST (CaptureMode, StateFolderJudgement)
{
    TempFolder root;
    const auto user = root.file ("user");
    const auto empty = root.file ("empty");
    ASSERT_TRUE (user.createDirectory() && empty.createDirectory());

    EXPECT_TRUE (captureStateProblemOf (empty, user).isEmpty());
    EXPECT_TRUE (captureStateProblemOf (root.file ("missing"), user).startsWith ("Capture state directory does not exist: "));
    EXPECT_TRUE (captureStateProblemOf (juce::File(), user).startsWith ("Capture state directory does not exist: "));
    EXPECT_TRUE (captureStateProblemOf (user, user).contains ("user's data folder"));
    EXPECT_TRUE (captureStateProblemOf (user.getChildFile ("inner"), user).contains ("does not exist"));
    ASSERT_TRUE (user.getChildFile ("inner").createDirectory());
    EXPECT_TRUE (captureStateProblemOf (user.getChildFile ("inner"), user).contains ("user's data folder"));
    EXPECT_TRUE (captureStateProblemOf (root.path(), user).contains ("user's data folder"));

    // A link to the user's folder is the user's folder, and a folder reached through a link to
    // it (or to a folder above it) lies inside it; so does a state folder inside a user's data
    // folder that is itself named through a link.
    const auto link = root.file ("link");
    ASSERT_TRUE (user.createSymbolicLink (link, true));
    const auto linkAbove = root.file ("link-above");
    ASSERT_TRUE (root.path().createSymbolicLink (linkAbove, true));

    const struct { juce::File state, userFolder; } overlapping[] = {
        { link, user },
        { link.getChildFile ("inner"), user },
        { linkAbove.getChildFile ("user/inner"), user },
        { user.getChildFile ("inner"), link },
        { user.getChildFile ("inner"), linkAbove.getChildFile ("user") },
        { link.getChildFile ("inner"), linkAbove.getChildFile ("user") },
    };

    for (const auto& c : overlapping)
        EXPECT_TRUE (captureStateProblemOf (c.state, c.userFolder).contains ("user's data folder"))
            << c.state.getFullPathName() << " / " << c.userFolder.getFullPathName();

    // A user's data folder that does not exist yet, below a linked parent.
    const auto notYet = root.file ("not-yet");
    ASSERT_TRUE (notYet.createDirectory());
    const auto linkNotYet = root.file ("link-not-yet");
    ASSERT_TRUE (notYet.createSymbolicLink (linkNotYet, true));
    const auto stateBeside = root.file ("state-beside");
    ASSERT_TRUE (stateBeside.createDirectory());
    EXPECT_TRUE (captureStateProblemOf (stateBeside, linkNotYet.getChildFile ("data")).isEmpty());
    EXPECT_TRUE (captureStateProblemOf (notYet, linkNotYet.getChildFile ("data")).contains ("user's data folder"));
}

// The capture opens only the listed views: another spelling stands for the listed view it names,
// and a name that spells no listed view is refused before anything opens, also one the window
// could otherwise open.
TEST (CaptureMode, ViewNamesStandForTheirListedView)
{
    for (const auto* view : solvaranCaptureViews)
    {
        EXPECT_EQ (listedCaptureView (view), juce::String (view));
        EXPECT_EQ (listedCaptureView (" " + juce::String (view).toUpperCase() + ".wide "), juce::String (view));
    }

    const struct { const char* name; const char* listed; } cases[] = {
        { "saved-gems",                                "gems" },
        { "Saved-Gems.wide",                           "gems" },
        { "key-character",                             "key-guide" },
        { "library.key-character",                     "key-guide" },
        { "key-character.advanced",                    "key-guide.advanced" },
        { "appearance",                                "config" },
        { "appearance.setup.wide",                     "config.setup" },
        { "software-update",                           "update" },
        { "mix.tracklist",                             "mix" },
        { "mix.share",                                 "share" },
        { "Mix.Share.wide",                            "share" },
        { "mix.mix-map",                               "mix-map" },
        { "mix.settings.bpm-exact",                    "settings.bpm-exact" },
        { "mix.settings-presets.default.factory",      "settings-presets.default.factory" },
        { "transition-presets.steady-harmony",         "transition-presets.parallel-intervals" },
        { "mix.transition-rule-builder.any-rule.wide", "transition-rule-builder.steady-harmony" },
        // Not listed: refused whether or not the window has such a view.
        { "",                                          "" },
        { ".wide",                                     "" },
        { "no-such-view",                              "" },
        { "gems.wide.wide",                            "" },
        { "mix.library",                               "" },
        { "mix.mix",                                   "" },
        { "settings.keylock",                          "" },
        { "share.links",                               "" },
        { "mix.share.links",                           "" },
        { "mix.share.zzz.wide",                        "" },
        { "mix.share.",                                "" },
        { "tracklist",                                 "" },
        { "columns",                                   "" },
        { "mix.settings-presets.bogus",                "" },
        { "settings.bpm-unknown",                      "" },
        { "transition-presets.",                       "" },
        { "mix-browser.parallel-intervals",            "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (listedCaptureView (c.name), juce::String (c.listed)) << "\"" << c.name << "\"";
}

// The whole capture run of the application on a private display: each view's screenshot has the
// view's size and is not one flat colour; an unknown view and an encoder that cannot start fail.
TEST_F (CaptureModeRuns, ViewsAreCapturedAsScreenshotsOfTheirSize)
{

    const struct
    {
        const char* view;
        int exitCode, width, height;
        const char* message;
    } cases[] = {
        { "", 0, 1152, 648, "" },
        { "library", 0, 1152, 648, "" },
        { " MIX ", 0, 1152, 648, "" },
        { "mix.tracklist.wide", 0, 1440, 900, "" },
        { " Key-Guide.Tracks-Advanced-Fifths.wide", 0, 1440, 900, "" },
        { "library.search", 0, 1152, 648, "" },
        { "mix.exclusions", 0, 1152, 648, "" },
        { "share.wide", 0, 1440, 900, "" },
        { "mix.gem-finder", 0, 1152, 648, "" },
        { "transition-rule-builder", 0, 1152, 648, "" },
        { "transition-rule-builder.no-such-rule", 1, 0, 0, "Unknown or unavailable Solvaran DJ capture view: transition-rule-builder.no-such-rule" },
        { "no-such-view", 1, 0, 0, "Unknown or unavailable Solvaran DJ capture view: no-such-view" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        const auto run = capture (c.view);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errors;
        EXPECT_TRUE (run.errors.contains (c.message)) << run.errors;

        if (c.exitCode != 0)
            continue;

        ASSERT_TRUE (run.screenshot.isValid());
        EXPECT_EQ (run.screenshot.getWidth(), c.width);
        EXPECT_EQ (run.screenshot.getHeight(), c.height);
        EXPECT_FALSE (isFlat (run.screenshot));
    }

    // No encoder on the search path: the run fails with 1.
    const auto state = home.file ("state-video");
    ASSERT_TRUE (state.createDirectory());
    auto command = ApplicationProcess::command (runner->environment, { "--capture", "--captureState=" + state.getFullPathName(),
                                                                      "--inputPath=" + runner->input.getFullPathName(), "--outputPath=out.wav" });
    command.insert (command.indexOf ("-C") + 2, "PATH=" + home.file ("no-programs").getFullPathName());
    juce::String output, errors;
    EXPECT_EQ (runCommand (command, output, errors, 90000), 1) << errors;
    EXPECT_TRUE (errors.contains ("encoder")) << errors;
}

// A view that fails once frames exist (later in the input, after a view that worked) still fails
// the run, as one that fails at the start does, and so does one set after the end of the tenth of
// a second of input, which never opens, or one whose time span ends before it starts; a later
// view that opens leaves the run a success.
TEST_F (CaptureModeRuns, AViewThatFailsAfterTheFirstFrameOrNeverOpensFailsTheRun)
{
    const struct
    {
        juce::StringArray views;
        int exitCode;
        const char* message;
    } cases[] = {
        // A preset the window does not have is only found when the view opens.
        { { "share", "transition-presets.bogus,0.05" }, 1, "Unknown or unavailable Solvaran DJ capture view: transition-presets.bogus" },
        { { "share", "exclusions-bogus,0.05" }, 1, "Unknown or unavailable Solvaran DJ capture view: exclusions-bogus" },
        { { "settings-presets.bogus,0.05" }, 1, "Unknown or unavailable Solvaran DJ capture view: settings-presets.bogus" },
        { { "settings-presets.bogus,0" }, 1, "Unknown or unavailable Solvaran DJ capture view: settings-presets.bogus" },
        { { "library", "mix,0.05" }, 0, "" },
        { { "library", "gems,0.6" }, 1, "Solvaran DJ capture view set after the end of the input, never opened: gems" },
        { { "library", "mix,0.2", "gems,0.3" }, 1, "never opened: mix\n" },
        // Would be dropped once its end passed, before its start came: refused as it is read.
        { { "library", "bogus,0.05,0.01" }, 1, "Capture automation ends before it starts: --captureView=bogus,0.05,0.01\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.views.joinIntoString (" "));
        const auto run = capture (c.views);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errors;
        EXPECT_TRUE (run.errors.contains (c.message)) << run.errors;
        // A failed run puts none of its outputs in place.
        EXPECT_EQ (run.earlierOutputsKept, c.exitCode != 0) << run.errors;
    }

    // Without video only a screenshot asks for a frame: a run that renders none could never
    // succeed, so it is refused before it writes anything.
    runner->frameOptions = { "--novideo" };
    const auto run = capture ("library");
    EXPECT_EQ (run.exitCode, 1) << run.errors;
    EXPECT_TRUE (run.errors.contains ("--novideo without --screenshot renders no frame")) << run.errors;
    EXPECT_TRUE (run.earlierOutputsKept) << run.errors;
    EXPECT_TRUE (run.state.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

namespace
{
    /** The README of the source tree the application was built from (the build folder's cache
        names it). */
    juce::File readmeOfTheBuild()
    {
        juce::StringArray cache;
        cache.addLines (buildFolder().getChildFile ("CMakeCache.txt").loadFileAsString());

        for (const auto& line : cache)
            if (line.startsWith ("CMAKE_HOME_DIRECTORY:INTERNAL="))
                return juce::File (line.fromFirstOccurrenceOf ("=", false, false)).getChildFile ("README.md");

        return {};
    }

    /** The README's example block (its lines indented by four blanks) that holds `marker`. */
    juce::String readmeExample (const juce::String& marker)
    {
        juce::StringArray lines, block;
        lines.addLines (readmeOfTheBuild().loadFileAsString());

        for (const auto& line : lines)
        {
            if (line.startsWith ("    "))
            {
                block.add (line.substring (4));
                continue;
            }

            if (block.joinIntoString ("\n").contains (marker))
                return block.joinIntoString ("\n");

            block.clear();
        }

        return {};
    }
}

// The README's capture example, run as written (the built application in place of ./run.sh,
// which installs and builds first) on a fresh machine: a home without anything in it, an input
// file of the user's and a display. It needs no step the README does not show.
TEST_F (CaptureModeRuns, TheReadmeCaptureExampleRunsAsWrittenOnAFreshMachine)
{
    const auto example = readmeExample ("./run.sh --capture");
    ASSERT_TRUE (example.isNotEmpty()) << readmeOfTheBuild().getFullPathName();

    TempFolder fresh;
    writeSilentInput (fresh.file ("in.wav"));
    const auto temporary = fresh.file ("tmp");   // where mktemp and the like make their files
    ASSERT_TRUE (temporary.createDirectory());

    const ApplicationProcess::Environment environment { fresh.path(), freeLocalPort(), display.name() };
    auto command = ApplicationProcess::command (environment, {});
    command.removeString (applicationBinary().getFullPathName());
    command.addArray ({ "TMPDIR=" + temporary.getFullPathName(), "bash", "-e", "-c",
                        example.replace ("./run.sh", "\"$0\""), applicationBinary().getFullPathName() });

    juce::String output, errors;
    EXPECT_EQ (runCommand (command, output, errors, 120000), 0) << example << "\n" << errors;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (fresh.file ("agents/SolvaranDJ.png")).isValid()) << errors;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (fresh.file ("out.wav")));
    EXPECT_NE (reader, nullptr) << errors;
}

// A device or a pipe named as the audio output is written through, never deleted or replaced by a
// new file. Run as root, deleting it would take the device from the whole system, so the test
// makes a null device of its own when it may.
TEST_F (CaptureModeRuns, TheAudioOutputGoesIntoADeviceAndThroughAPipe)
{
    const auto runInto = [this] (const juce::File& output, const juce::String& stateName)
    {
        const auto state = home.file (stateName);
        ASSERT_TRUE (state.createDirectory());
        juce::StringArray arguments { "--capture", "--captureState=" + state.getFullPathName(),
                                      "--inputPath=" + runner->input.getFullPathName(),
                                      "--outputPath=" + output.getFullPathName(), "--novideo", "--novideo-write", "--screenshot" };
        juce::String standardOutput, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (runner->environment, arguments), standardOutput, errors, 90000), 0)
            << errors;
    };

    const auto isCharacterDevice = [] (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode);
    };

    auto device = home.file ("null");

    if (::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
        device = juce::File ("/dev/null");

    runInto (device, "state-device");
    EXPECT_TRUE (isCharacterDevice (device));

    // The whole WAV file comes through the pipe, its header telling the length of the input.
    const auto fifo = home.file ("audio.fifo");
    const auto received = readThroughFifo (fifo, [&] { runInto (fifo, "state-pipe"); });
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (received, false), true));
    ASSERT_NE (reader, nullptr) << received.getSize() << " bytes";
    EXPECT_EQ (reader->lengthInSamples, 4410);
    EXPECT_EQ (reader->numChannels, 2u);
}

// Audio into a FIFO whose reader opened it and takes nothing: once the run has rendered, the audio
// waits for room that never comes. Ctrl+C or SIGTERM ends the wait as it stops the run anywhere
// else: the capture says it was stopped, exits with 1, and the screenshot of an earlier run stays
// as it was. A pipe that took the start of the audio before it stopped taking more cannot give it
// back: the capture says the audio did not arrive whole instead of that nothing was written.
TEST_F (CaptureModeRuns, AudioIntoAPipeWhoseReaderTakesNothingGivesWayToCtrlCAndSigterm)
{
    const auto& environment = runner->environment;
    const juce::StringArray variables { "HOME=" + home.path().getFullPathName(),
                                        "XDG_CONFIG_HOME=" + home.file (".config").getFullPathName(),
                                        "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort),
                                        "DISPLAY=" + environment.display };
    const auto screenshot = home.file ("agents/SolvaranDJ.png");
    ASSERT_TRUE (screenshot.getParentDirectory().createDirectory());

    const struct { const char* name; size_t room; const char* said; } pipes[] = {
        { "full before the audio", 0, "; no output was written.\n" },
        { "takes the audio's start", 4096, "; the audio did not arrive whole.\n" },
    };

    for (const auto& pipe : pipes)
    {
        for (const auto signalNumber : { SIGINT, SIGTERM })
        {
            const auto said = juce::String (signalNumber == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM");
            SCOPED_TRACE (juce::String (pipe.name) + ", " + said);
            const auto earlier = "an earlier run's screenshot, before " + said;
            ASSERT_TRUE (screenshot.replaceWithText (earlier));
            const StalledFifo audio (home.file ("audio-" + juce::String (signalNumber) + "-" + juce::String ((int) pipe.room) + ".fifo"),
                                     pipe.room);
            ASSERT_TRUE (audio.full);
            const auto state = home.file ("state-stalled-" + juce::String (signalNumber) + "-" + juce::String ((int) pipe.room));
            ASSERT_TRUE (state.createDirectory());

            SignalledApplication capture (home.path(), { "--capture", "--captureState=" + state.getFullPathName(),
                                                         "--inputPath=" + runner->input.getFullPathName(),
                                                         "--outputPath=" + audio.fifo.getFullPathName(), "--novideo",
                                                         "--novideo-write", "--screenshot" },
                                          variables);
            ASSERT_TRUE (capture.started);
            // A pipe with room is waited on once it took the audio's start.
            const auto heldBefore = audio.bytesHeld();
            ASSERT_TRUE (waitUntil ([&]
            {
                return (capture.waitsToWriteInto (audio.fifo) && audio.bytesHeld() == heldBefore + (int) pipe.room) || capture.finishes (0);
            }, 90000)) << capture.outputSoFar();
            ASSERT_TRUE (capture.signal (signalNumber)) << capture.outputSoFar();
            ASSERT_TRUE (capture.finishes()) << "still waiting to write\n" << capture.outputSoFar();

            const auto output = capture.outputSoFar();
            EXPECT_EQ (capture.exitCode, 1) << output;
            EXPECT_TRUE (output.contains ("Capture stopped by " + said + pipe.said)) << output;
            EXPECT_EQ (screenshot.loadFileAsString(), earlier);
            EXPECT_EQ (partFilesIn (screenshot.getParentDirectory()).joinIntoString (", "), "");
        }
    }
}

// A run refused for its options (a time that cannot be read, a range that ends before it starts,
// a view the window does not list, an input or a sidechain it cannot read, a sidechain at another
// sample rate, an output it cannot write) is refused
// before anything is written: its state folder stays empty, no window or screenshot is made, and
// the corrected run takes the same folder.
TEST_F (CaptureModeRuns, ARunRefusedForItsOptionsLeavesItsStateFolderForTheCorrectedRun)
{
    const auto state = home.file ("state-kept");
    ASSERT_TRUE (state.createDirectory());
    const auto screenshot = home.file ("agents/SolvaranDJ.png");
    const auto input = runner->input.getFullPathName();
    const auto notAudio = home.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not a sound"));
    const auto missing = home.file ("missing.wav").getFullPathName();
    const auto nowhere = home.file ("no-such-folder/out.wav").getFullPathName();
    const auto otherRate = writeSilentInput (home.file ("at-48k.wav"), 48000.0).getFullPathName();

    const auto run = [&] (const juce::StringArray& options, juce::String& errors)
    {
        screenshot.deleteFile();
        juce::String output;
        juce::StringArray arguments { "--capture", "--captureState=" + state.getFullPathName(), "--novideo",
                                      "--novideo-write", "--screenshot" };
        arguments.addArray (options);
        return runCommand (ApplicationProcess::command (runner->environment, arguments), output, errors, 90000);
    };

    const juce::String unreadable = PluginCaptureAutomation::unreadableTimeText;
    const juce::String backward = PluginCaptureAutomation::backwardRangeText;
    const juce::String failed = "Solvaran DJ capture failed: ";

    const struct { juce::StringArray options; juce::String refusal; } cases[] = {
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureView=library,0:02,0:01" }, unreadable + "--captureView=library,0:02,0:01" },
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureView=library,abc,xyz" },   unreadable + "--captureView=library,abc,xyz" },
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureView=library,1:30" },      unreadable + "--captureView=library,1:30" },
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureView=library,0.05,0.01" }, backward + "--captureView=library,0.05,0.01" },
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureView=libary" },            "Unknown or unavailable Solvaran DJ capture view: libary" },
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureView=library", "--captureView=mix.nothing,0.01" },
          "Unknown or unavailable Solvaran DJ capture view: mix.nothing" },
        { { "--outputPath=out.wav", "--captureView=library" },                                   failed + "Could not read the capture input \"\"" },
        { { "--inputPath=" + missing, "--outputPath=out.wav", "--captureView=library" },         failed + "Could not read the capture input " + missing.quoted() },
        { { "--inputPath=" + notAudio.getFullPathName(), "--outputPath=out.wav", "--captureView=library" },
          failed + "Could not read the capture input " + notAudio.getFullPathName().quoted() },
        { { "--inputPath=" + input, "--outputPath=" + nowhere, "--captureView=library" },        failed + "Could not write the capture output " + nowhere.quoted() },
        { { "--inputPath=" + input, "--captureView=library" },                                   failed + "Could not write the capture output \"\"" },
        // The optional sidechain, once named, is checked with the input: by its own name.
        { { "--inputPath=" + input, "--sidechainPath=" + missing, "--outputPath=out.wav", "--captureView=library" },
          failed + "Could not read the capture sidechain input " + missing.quoted() },
        { { "--inputPath=" + input, "--sidechainPath=" + notAudio.getFullPathName(), "--outputPath=out.wav", "--captureView=library" },
          failed + "Could not read the capture sidechain input " + notAudio.getFullPathName().quoted() },
        { { "--inputPath=" + input, "--sidechainPath=" + otherRate, "--outputPath=out.wav", "--captureView=library" },
          failed + PluginCaptureAudioFile::sampleRateMismatchText },
        // A misspelt option of the family would be ignored, and the run capture the plain page.
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureview=mix" },
          "Unknown option --captureview=mix; the options of --capture are --captureName=<name>, --captureState=<folder>, "
          "--captureView=<view>[,<start>[,<end>]]." },
        // Nor does a capture take the product's command-line options.
        { { "--inputPath=" + input, "--outputPath=out.wav", "--captureView=library", "--solvaran-db=x.sqlite" },
          "Unknown option --solvaran-db=x.sqlite; --capture takes no option beginning with --solvaran-." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        juce::String errors;
        EXPECT_EQ (run (c.options, errors), 1) << errors;
        EXPECT_TRUE (errors.contains (c.refusal + "\n")) << errors;
        EXPECT_EQ (fileNamesIn (state), juce::StringArray());
        EXPECT_FALSE (screenshot.exists());
    }

    juce::String errors;
    EXPECT_EQ (run ({ "--inputPath=" + input, "--outputPath=out.wav", "--captureView=library,0:00:00.05" }, errors), 0) << errors;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (screenshot).isValid());
    EXPECT_TRUE (state.getChildFile ("solvaran-dj.sqlite").existsAsFile());
}

// A screenshot that cannot go where it belongs (a file where its folder should be, a folder where
// it should be) fails the run, and the audio of an earlier run stays as it was: the same file,
// the same bytes, no temporary file beside it.
TEST_F (CaptureModeRuns, AScreenshotThatCannotBeWrittenLeavesTheEarlierAudioAsItWas)
{
    const auto agents = home.file ("agents");
    const auto screenshot = agents.getChildFile ("SolvaranDJ.png");
    const auto audio = home.file ("out.wav");

    const struct { const char* name; std::function<bool()> block; } cases[] = {
        { "a file where the screenshot's folder should be", [&] { return agents.replaceWithText ("in the way"); } },
        { "a folder where the screenshot should be",        [&] { return screenshot.createDirectory().wasOk(); } },
    };

    int runs = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (agents.deleteRecursively());
        ASSERT_TRUE (c.block());
        const juce::String earlier ("an earlier run's audio");
        ASSERT_TRUE (audio.replaceWithText (earlier));
        struct stat before {};
        ASSERT_EQ (::stat (audio.getFullPathName().toRawUTF8(), &before), 0);

        const auto state = home.file ("state-blocked-" + juce::String (++runs));
        ASSERT_TRUE (state.createDirectory());
        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (runner->environment,
                                                            { "--capture", "--captureState=" + state.getFullPathName(),
                                                              "--inputPath=" + runner->input.getFullPathName(), "--outputPath=out.wav",
                                                              "--novideo", "--novideo-write", "--screenshot", "--captureView=library" }),
                               output, errors, 90000), 1) << errors;
        EXPECT_TRUE (errors.contains ("Could not write the capture screenshot " + screenshot.getFullPathName().quoted())) << errors;

        struct stat after {};
        ASSERT_EQ (::stat (audio.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_ino, before.st_ino) << "the audio file was replaced";
        EXPECT_EQ (audio.loadFileAsString(), earlier);
        EXPECT_EQ (partFilesIn (home.path()).joinIntoString (", "), "");
    }
}

// The other spellings of listed views still open, one after another in a single run.
TEST_F (CaptureModeRuns, OtherSpellingsOfListedViewsOpen)
{
    const auto run = capture (juce::StringArray { "saved-gems", "key-character,0.01", "library.key-character,0.02",
                                                  "key-character.advanced,0.03", "appearance.setup,0.04",
                                                  "software-update,0.05", "mix.share,0.06", "mix.mix-map,0.07",
                                                  "transition-presets.steady-harmony.wide,0.08" });
    EXPECT_EQ (run.exitCode, 0) << run.errors;
}

// The demonstration states of the window: each view renders at its size, looks different from the
// plain page it starts from, and a name the window does not know fails.
TEST_F (CaptureModeRuns, DemonstrationViewsDifferFromThePlainPage)
{

    const auto library = capture ("library");
    const auto mix = capture ("mix");
    ASSERT_EQ (library.exitCode, 0) << library.errors;
    ASSERT_EQ (mix.exitCode, 0) << mix.errors;

    const struct
    {
        const char* view;
        const juce::Image* plain;   // the page the view must differ from; null: no comparison
        int width, height;
    } cases[] = {
        { "library.loading",           &library.screenshot, 1152, 648 },
        { "library.finder-tags",       &library.screenshot, 1152, 648 },
        { "library.playback-gain-cue", &library.screenshot, 1152, 648 },
        { "library.columns",           &library.screenshot, 1152, 648 },
        { "library.columns.auto",      nullptr,             1152, 648 },
        { "library.columns.reset",     nullptr,             1152, 648 },
        { "mix.loading",               &mix.screenshot,     1152, 648 },
        { "mix.loading.wide",          nullptr,             1440, 900 },
        { "mix.columns",               &mix.screenshot,     1152, 648 },
        { "gems.columns.auto",         nullptr,             1152, 648 },
        { "mix.playlist",              nullptr,             1152, 648 },
        { "transition-presets.parallel-intervals", nullptr, 1152, 648 },
        { "mix.transition-presets.steady-harmony.wide", nullptr, 1440, 900 },
        { "mix.transition-rule-builder.steady-harmony", nullptr, 1152, 648 },
        { "settings.whole-track",      nullptr,             1152, 648 },
        { "mix.share",                 nullptr,             1152, 648 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        const auto run = capture (c.view);
        ASSERT_EQ (run.exitCode, 0) << run.errors;
        ASSERT_TRUE (run.screenshot.isValid());
        EXPECT_EQ (run.screenshot.getWidth(), c.width);
        EXPECT_EQ (run.screenshot.getHeight(), c.height);
        EXPECT_FALSE (isFlat (run.screenshot));

        if (c.plain != nullptr)
            EXPECT_GT (differingPixels (run.screenshot, *c.plain), 0);
    }

    for (const auto* unknown : { "transition-presets.no-such-preset", "library.columns.sideways", "settings.keylock", "bpm-keylock",
                                 "settings-presets.sideways", "mix.share.zzz" })
    {
        SCOPED_TRACE (unknown);
        const auto run = capture (unknown);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.errors.contains ("Unknown or unavailable Solvaran DJ capture view: " + juce::String (unknown))) << run.errors;
    }
}

// The self-checks drive the settings panel and the preset browser through their own controls; the
// preset checks leave their fixed line (CR LF) in the state folder, and only when they passed.
TEST_F (CaptureModeRuns, SelfChecksPassAndLeaveTheirCheckFiles)
{

    const struct
    {
        const char* view;
        const char* checkFile;      // null: the view writes none
        const char* line;
    } cases[] = {
        { "settings.bpm-limits", nullptr, nullptr },
        { "mix.settings.bpm-exact", nullptr, nullptr },
        { "settings.bpm-ignore", nullptr, nullptr },
        { "settings.bpm-rounded", nullptr, nullptr },
        { "settings.bpm-half-double.wide", nullptr, nullptr },
        { "mix.settings.keylock", nullptr, nullptr },
        { "mix.settings.keylock-zero", nullptr, nullptr },
        { "mix.bpm-keylock", nullptr, nullptr },
        { "mix.bpm-limits", nullptr, nullptr },
        { "mix.bpm-effective", nullptr, nullptr },
        { "settings-presets", nullptr, nullptr },
        { "mix.settings-presets.user", nullptr, nullptr },
        { "settings-presets.applied", SolvaranCaptureChecks::applyCheckFileName, SolvaranCaptureChecks::applyPassedText },
        { "settings-presets.factory", SolvaranCaptureChecks::applyCheckFileName, SolvaranCaptureChecks::applyPassedText },
        { "settings-presets.default", SolvaranCaptureChecks::defaultCheckFileName, SolvaranCaptureChecks::defaultPassedText },
        { "mix.settings-presets.default.factory", SolvaranCaptureChecks::defaultCheckFileName, SolvaranCaptureChecks::defaultPassedText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        const auto run = capture (c.view);
        ASSERT_EQ (run.exitCode, 0) << run.errors;
        EXPECT_FALSE (isFlat (run.screenshot));

        for (const auto* name : { SolvaranCaptureChecks::applyCheckFileName, SolvaranCaptureChecks::defaultCheckFileName })
        {
            const auto file = run.state.getChildFile (name);

            if (c.checkFile != nullptr && juce::String (name) == c.checkFile)
            {
                juce::MemoryBlock bytes;
                ASSERT_TRUE (file.loadFileAsData (bytes));
                EXPECT_EQ (bytes.toString(), juce::String (c.line) + "\r\n");
            }
            else
            {
                EXPECT_FALSE (file.exists()) << name;
            }
        }
    }
}

// A capture works on its own state folder and never stands in for the user's application: while
// one runs (held at its first frame by an encoder that reads nothing until the test lets it), the
// application started with the same home opens its window and serves plug-ins.
TEST_F (CaptureModeRuns, AnApplicationStartedDuringACaptureOpensItsWindowAndServesPlugIns)
{
    // The stand-in encoder says it started, then waits at the gate before it takes the frames.
    const auto programs = home.file ("programs");
    ASSERT_TRUE (programs.createDirectory());
    const auto started = home.file ("encoder-started");
    const auto gate = home.file ("encoder-gate");
    ASSERT_EQ (::mkfifo (gate.getFullPathName().toRawUTF8(), 0600), 0);
    const auto encoder = programs.getChildFile ("ffmpeg");
    ASSERT_TRUE (encoder.replaceWithText ("#!/bin/sh\n: > '" + started.getFullPathName() + "'\n"
                                          "read line < '" + gate.getFullPathName() + "'\n"
                                          "exec cat > /dev/null\n", false, false, "\n"));
    ASSERT_EQ (::chmod (encoder.getFullPathName().toRawUTF8(), 0700), 0);

    const auto state = home.file ("state");
    ASSERT_TRUE (state.createDirectory());
    auto command = ApplicationProcess::command (runner->environment, { "--capture", "--captureState=" + state.getFullPathName(),
                                                                      "--inputPath=" + runner->input.getFullPathName(),
                                                                      "--outputPath=out.wav", "--captureView=library" });
    command.insert (command.indexOf ("-C") + 2, "PATH=" + programs.getFullPathName() + ":/usr/bin:/bin");

    juce::ChildProcess capture;
    ASSERT_TRUE (capture.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    // A test that stops early leaves no capture waiting at the gate.
    struct KillOnExit
    {
        juce::ChildProcess& process;
        ~KillOnExit() { if (process.isRunning()) process.kill(); }
    } killOnExit { capture };

    ASSERT_TRUE (waitUntil ([&] { return started.exists() || ! capture.isRunning(); }, 90000));
    ASSERT_TRUE (started.exists()) << capture.readAllProcessOutput();

    ApplicationProcess application (runner->environment, {});
    ASSERT_TRUE (application.started());
    const auto windowShown = waitUntil ([&] { return display.windowState ("ZOV Solvaran DJ") == 1 || ! application.isRunning(); }, 30000)
                             && display.windowState ("ZOV Solvaran DJ") == 1;
    EXPECT_TRUE (windowShown) << application.output();

    AgentPeer plugIn;
    EXPECT_TRUE (windowShown && plugIn.connectAndGreet (runner->environment.agentPort));
    plugIn.disconnect (false);
    EXPECT_TRUE (capture.isRunning()) << "the capture ended before the application was looked at";

    // Opening the gate for writing lets the encoder read on; it is open for reading once the
    // encoder waits there.
    int gateHandle = -1;
    EXPECT_TRUE (waitUntil ([&] { return (gateHandle = ::open (gate.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) >= 0
                                         || ! capture.isRunning(); }, 30000));

    if (gateHandle >= 0)
    {
        EXPECT_EQ (::write (gateHandle, "go\n", 3), 3);
        ::close (gateHandle);
    }

    ASSERT_TRUE (capture.waitForProcessToFinish (90000));
    EXPECT_EQ (capture.getExitCode(), 0u) << capture.readAllProcessOutput();
}

// Ctrl+C or SIGTERM while the capture renders stops it: it says so, exits with 1, and every output
// stays byte for byte as an earlier run left it (the audio file, the video and the screenshot)
// with no temporary file beside any of them. A second signal ends it at once, leaving no temporary
// file either; and a capture killed outright (last, as its temporary files stay until the next
// run for the same output) still leaves the earlier outputs whole. The signals come once the
// first frame has started the stand-in encoder, which writes what it reads into the file it is
// given, long before the thirty seconds of input end; or, for the first row, as soon as the
// application starts filling the state folder, before the capture's window exists.
TEST_F (CaptureModeRuns, ASignalStopsTheCaptureAndLeavesEveryOutputAsItWas)
{
    const auto programs = home.file ("programs");
    const auto videos = home.file ("videos");
    ASSERT_TRUE (programs.createDirectory() && videos.createDirectory());
    const auto started = home.file ("encoder-started");
    const auto encoder = programs.getChildFile ("ffmpeg");
    // Its file is open before it says it started, so that a file removed after that stays removed.
    ASSERT_TRUE (encoder.replaceWithText ("#!/bin/sh\nfor last; do :; done\nexec > \"$last\"\n"
                                          ": > '" + started.getFullPathName() + "'\nexec cat\n", false, false, "\n"));
    ASSERT_EQ (::chmod (encoder.getFullPathName().toRawUTF8(), 0700), 0);
    const auto input = writeSilentInput (home.file ("long.wav"), 44100.0, 30.0);

    const auto audio = home.file ("out.wav");
    const auto video = videos.getChildFile ("tmp.capture.mkv");
    const auto screenshot = home.file ("agents/SolvaranDJ.png");
    ASSERT_TRUE (screenshot.getParentDirectory().createDirectory());

    const auto& environment = runner->environment;
    const juce::StringArray variables { "HOME=" + home.path().getFullPathName(),
                                        "XDG_CONFIG_HOME=" + home.file (".config").getFullPathName(),
                                        "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort),
                                        "DISPLAY=" + environment.display,
                                        "PATH=" + programs.getFullPathName() + ":/usr/bin:/bin",
                                        "ZOV_TEMP_RUN=" + videos.getFullPathName() };

    const struct { const char* name; std::vector<int> signals; bool whilePreparing, leavesNoTemporaryFile; } cases[] = {
        { "Ctrl+C while the state is prepared", { SIGINT },          true,  true },
        { "Ctrl+C",                             { SIGINT },          false, true },
        { "SIGTERM",                            { SIGTERM },         false, true },
        { "Ctrl+C, then a second signal",       { SIGINT, SIGTERM }, false, true },
        { "SIGKILL",                            { SIGKILL },         false, false },
    };

    int runs = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto earlier = "earlier output of " + juce::String (c.name);

        for (const auto& file : { audio, video, screenshot })
            ASSERT_TRUE (file.replaceWithText (earlier + " " + file.getFileName()));

        started.deleteFile();
        const auto state = home.file ("state-stopped-" + juce::String (++runs));
        ASSERT_TRUE (state.createDirectory());

        SignalledApplication capture (home.path(), { "--capture", "--captureState=" + state.getFullPathName(),
                                                     "--inputPath=" + input.getFullPathName(),
                                                     "--outputPath=" + audio.getFullPathName(), "--screenshot",
                                                     "--captureView=library" },
                                      variables);
        ASSERT_TRUE (capture.started);
        const auto due = c.whilePreparing ? state.getChildFile ("solvaran-dj.sqlite") : started;
        ASSERT_TRUE (waitUntil ([&] { return due.exists() || capture.finishes (0); }, 90000)) << capture.outputSoFar();
        ASSERT_TRUE (due.exists()) << capture.outputSoFar();

        for (const auto signalNumber : c.signals)
            ASSERT_TRUE (capture.signal (signalNumber));

        ASSERT_TRUE (capture.finishes()) << capture.outputSoFar();
        const auto output = capture.outputSoFar();

        if (c.signals.size() == 1 && c.signals[0] != SIGKILL)
        {
            EXPECT_EQ (capture.exitCode, 1) << output;
            EXPECT_TRUE (output.contains ("Capture stopped by " + juce::String (c.signals[0] == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM")
                                          + "; no output was written.\n")) << output;
            EXPECT_FALSE (output.contains ("failed")) << output;
        }
        else
        {
            // Two signals sent at once may be taken in either order, by different threads.
            EXPECT_GT (capture.exitCode, 128) << "not ended by a signal\n" << output;
        }

        // What a run wrote instead is named by its size, not printed.
        for (const auto& file : { audio, video, screenshot })
            EXPECT_EQ (file.getSize() < 1000 ? file.loadFileAsString() : juce::String (file.getSize()) + " bytes",
                       earlier + " " + file.getFileName());

        for (const auto& folder : { home.path(), videos, screenshot.getParentDirectory() })
            if (c.leavesNoTemporaryFile)
                EXPECT_EQ (partFilesIn (folder).joinIntoString (", "), "") << folder.getFullPathName();
    }
}

// The application lists its named views, one per line, for scripts/capture-views.sh, and every one
// of them opens (or passes its check) in a capture run of its own, as the script runs them.
TEST_F (CaptureModeRuns, EveryListedViewOpens)
{
    juce::String output, errors;
    ASSERT_EQ (runCommand (ApplicationProcess::command ({ home.path(), freeLocalPort(), {} }, { "--listCaptureViews" }),
                           output, errors, 60000), 0) << errors;

    juce::StringArray expected;
    for (const auto* view : solvaranCaptureViews)
        expected.add (view);

    const auto listed = juce::StringArray::fromLines (output.trimEnd());
    EXPECT_EQ (listed, expected) << output;

    for (const auto* view : { "about", "settings-presets.factory", "settings-presets.default.factory" })
        EXPECT_TRUE (listed.contains (view)) << view;

    for (const auto& view : listed)
    {
        SCOPED_TRACE (view);
        const auto run = capture (view);
        EXPECT_EQ (run.exitCode, 0) << run.errors;
    }
}
