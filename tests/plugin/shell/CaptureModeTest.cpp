#include "ApplicationProcessSupport.h"
#include "ui/capture/SolvaranCapture.h"

#include <gtest/gtest.h>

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

    const ApplicationProcess::Environment environment { home.path(), freeLocalPort(), {} };

    const struct
    {
        const char* what;
        juce::StringArray arguments;
        const char* message;
    } cases[] = {
        { "no state option", { "--capture" }, SolvaranCapture::isolatedStateText },
        { "a missing folder", { "--capture", "--captureState=" + home.file ("missing").getFullPathName() }, SolvaranCapture::isolatedStateText },
        { "a file", { "--captureName=demo", "--captureState=" + aFile.getFullPathName() }, SolvaranCapture::isolatedStateText },
        { "the user's data folder", { "--capture", "--captureState=" + userData.getFullPathName() }, SolvaranCapture::isolatedStateText },
        { "the folder above it", { "--capture", "--captureState=" + home.path().getChildFile (".config").getFullPathName() }, SolvaranCapture::isolatedStateText },
        { "a folder that is not empty", { "--capture", "--captureState=" + notEmpty.getFullPathName() }, "Could not prepare Solvaran DJ capture state: Capture state directory must be empty: " },
    };

    const auto before = fileNamesIn (home.path().getChildFile (".config"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, c.arguments), output, errors, 60000), 1);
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

    // A link to the user's folder is the user's folder.
    const auto link = root.file ("link");
    ASSERT_TRUE (user.createSymbolicLink (link, true));
    EXPECT_TRUE (captureStateProblemOf (link, user).contains ("user's data folder"));
}

// The whole capture run of the application on a private display: each view's screenshot has the
// view's size and is not one flat colour; an unknown view and an encoder that cannot start fail.
TEST (CaptureMode, ViewsAreCapturedAsScreenshotsOfTheirSize)
{
    PrivateDisplay display;
    SOLVARAN_REQUIRE_DISPLAY (display);

    TempFolder home;
    const ApplicationProcess::Environment environment { home.path(), freeLocalPort(), display.name() };
    const auto input = home.file ("in.wav");
    {
        juce::AudioBuffer<float> silence (2, 4410);
        silence.clear();
        auto stream = std::make_unique<juce::FileOutputStream> (input);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (silence, 0, 4410);
    }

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

    int run = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        const auto state = home.file ("state" + juce::String (++run));
        ASSERT_TRUE (state.createDirectory());
        const auto screenshot = home.file ("agents/SolvaranDJ.png");
        screenshot.deleteFile();

        juce::StringArray arguments { "--capture", "--captureState=" + state.getFullPathName(),
                                      "--inputPath=" + input.getFullPathName(), "--outputPath=out.wav",
                                      "--novideo", "--novideo-write", "--screenshot" };
        if (juce::String (c.view).isNotEmpty())
            arguments.add ("--captureView=" + juce::String (c.view));

        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, arguments), output, errors, 90000), c.exitCode) << errors;
        EXPECT_TRUE (errors.contains (c.message)) << errors;

        if (c.exitCode != 0)
            continue;

        const auto image = juce::ImageFileFormat::loadFrom (screenshot);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        const auto first = image.getPixelAt (0, 0);
        auto flat = true;
        for (int y = 0; y < image.getHeight() && flat; y += 3)
            for (int x = 0; x < image.getWidth() && flat; x += 3)
                flat = image.getPixelAt (x, y) == first;
        EXPECT_FALSE (flat);
    }

    // No encoder on the search path: the run fails with 1.
    const auto state = home.file ("state-video");
    ASSERT_TRUE (state.createDirectory());
    auto command = ApplicationProcess::command (environment, { "--capture", "--captureState=" + state.getFullPathName(),
                                                               "--inputPath=" + input.getFullPathName(), "--outputPath=out.wav" });
    command.insert (command.indexOf ("-C") + 2, "PATH=" + home.file ("no-programs").getFullPathName());
    juce::String output, errors;
    EXPECT_EQ (runCommand (command, output, errors, 90000), 1) << errors;
    EXPECT_TRUE (errors.contains ("encoder")) << errors;
}
