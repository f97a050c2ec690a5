#include "ApplicationProcessSupport.h"
#include "FifoReading.h"
#include "fixtures/SelfTestMedia.h"
#include "library/database/SolvaranTrackWriter.h"
#include "mix/documents/SolvaranMixRepository.h"
#include "plugin/shell/SolvaranQuitGuard.h"
#include "support/AudioEngineTestSupport.h"
#include "ui/mix/SolvaranMixPageLogic.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"
#include "support/LibraryFixtures.h"
#include "selftest/SolvaranTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace solvaran::test;

// Runs of the application that need a window, each on a private X display.
namespace
{
    constexpr const char* title = "ZOV Solvaran DJ";
    constexpr int startTimeoutMs = 30000;

    juce::File settingsFileOf (const juce::File& home)
    {
        return home.getChildFile (".config/ZOV Solvaran DJ.settings");
    }

    /** The library and scanner self-tests read their media list from the working folder. */
    ::testing::AssertionResult selfTestMediaWritten (const juce::File& workingFolder)
    {
        const auto media = solvaran::fixtures::writeSelfTestMedia (workingFolder);
        return media.wasOk() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << media.getErrorMessage();
    }
}

namespace
{
    /** A one-shot run of the application with TMPDIR set to the folder; its exit code. */
    int runWithTemporaryFolder (const ApplicationProcess::Environment& environment, const juce::File& temporary,
                                const juce::StringArray& arguments, juce::String& output, int timeoutMs)
    {
        auto command = ApplicationProcess::command (environment, arguments);
        command.insert (command.indexOf ("-C") + 2, "TMPDIR=" + temporary.getFullPathName());
        juce::String errors;
        const auto exitCode = runCommand (command, output, errors, timeoutMs);
        output << errors;
        return exitCode;
    }

    /** The folders a self-test run made for its generated media in the temporary folder. */
    juce::StringArray generatedMediaFoldersIn (const juce::File& temporary)
    {
        juce::StringArray names;

        for (const auto& child : temporary.findChildFiles (juce::File::findDirectories, false, "solvaran-dj-self-test-media-*"))
            names.add (child.getFileName());

        return names;
    }
}

namespace
{
    /** The failed tests of a JUnit report (name and failure text) and those cut short (name). */
    struct ReportOutcome
    {
        juce::StringArray failed, cutShort;
    };

    ReportOutcome outcomeOf (const juce::XmlElement& report)
    {
        ReportOutcome outcome;

        for (auto* suite : report.getChildIterator())
            for (auto* testCase : suite->getChildIterator())
            {
                if (auto* failure = testCase->getChildByName ("failure"))
                    outcome.failed.add (testCase->getStringAttribute ("name") + ": " + failure->getAllSubText());

                if (testCase->getChildByName ("error") != nullptr)
                    outcome.cutShort.add (testCase->getStringAttribute ("name"));
            }

        return outcome;
    }

    /** What a run quit before its end reports: some tests never started (fewer start lines than
        tests), and every test it cut short is an error in the report, a "TEST CUT" line in the
        log and a line on standard error; none is a failure. */
    void expectTheRestOfTheRunCutShort (const juce::XmlElement& report, const juce::String& logText, const juce::String& output)
    {
        const auto [failed, cutShort] = outcomeOf (report);
        EXPECT_TRUE (failed.isEmpty()) << failed.joinIntoString ("\n");

        int starts = 0;

        for (const auto& line : juce::StringArray::fromLines (logText))
            starts += line.startsWith ("TEST START") ? 1 : 0;

        EXPECT_LT (starts, report.getIntAttribute ("tests")) << "every queued test still ran after the quit";
        EXPECT_EQ (report.getIntAttribute ("errors"), cutShort.size());
        EXPECT_TRUE (cutShort.contains ("standalone audio topology")) << cutShort.joinIntoString (", ");
        EXPECT_TRUE (logText.contains ("TEST CUT     ") && logText.contains (" cut-short=")) << logText;
        EXPECT_TRUE (output.contains (PluginTests::cutShortMessage)) << output;

        for (const auto& name : cutShort)
            EXPECT_TRUE (output.contains (" :: " + name + " (its last check: ")) << name << "\n" << output;
    }
}

class ApplicationWindow : public ::testing::Test
{
protected:
    void SetUp() override { SOLVARAN_REQUIRE_DISPLAY (display); }

    /** Waits until `due` holds (or the application ended early), sends it the signal and waits
        for it to end, waking its event loop meanwhile; fails with what it wrote when it did not
        end. */
    ::testing::AssertionResult signalledWhenDueItEnds (SignalledApplication& application, const std::function<bool()>& due,
                                                       int signalNumber)
    {
        if (! waitUntil ([&] { display.wake (title); return due() || application.finishes (0); }, 120000))
            return ::testing::AssertionFailure() << "never due\n" << application.outputSoFar();

        if (! application.signal (signalNumber))
            return ::testing::AssertionFailure() << "ended before the signal\n" << application.outputSoFar();

        if (! waitUntil ([&] { display.wake (title); return application.finishes (0); }, 60000))
            return ::testing::AssertionFailure() << "still running after the signal\n" << application.outputSoFar();

        return ::testing::AssertionSuccess();
    }

    /** Waits until the window shows the state (1 shown, 0 hidden, -1 gone), waking the
        application's event loop meanwhile (PrivateDisplay::wake). */
    bool windowBecomes (int state, int timeoutMs)
    {
        return waitUntil ([&]
        {
            if (display.windowState (title) == state)
                return true;

            display.wake (title);
            return false;
        }, timeoutMs);
    }

    /** Asks the window to close and waits for the application to end, waking its event loop
        meanwhile; the exit code, or -1 when it never ended. */
    int closeAndWaitForExit (ApplicationProcess& application, int timeoutMs = 30000)
    {
        if (! display.requestClose (title))
            return -1;

        for (int waited = 0; waited < timeoutMs; waited += 200)
        {
            // Only the wait asks whether the process still runs: the framework's child process
            // reports 0 as the exit code of a process that an earlier question already reaped.
            if (const auto code = application.waitForExit (200); code != -1)
                return code;

            display.wake (title);
        }

        return -1;
    }

    bool windowAppears (ApplicationProcess& application)
    {
        return application.started() && waitUntil ([this] { return display.windowState (title) == 1; }, startTimeoutMs);
    }

    PrivateDisplay display;
    TempFolder folder;
    const ApplicationProcess::Environment environment { folder.path(), freeLocalPort(), display.name() };
};

TEST_F (ApplicationWindow, AQuitWithAPlugInConnectedHidesTheWindowAndTheLastPlugInLeavingEndsIt)
{

    ApplicationProcess application (environment, {});
    ASSERT_TRUE (windowAppears (application)) << application.output();

    AgentPeer plugIn;
    ASSERT_TRUE (plugIn.connectAndGreet (environment.agentPort));

    // The close button's request: the state is stored, the window hides, the service goes on.
    ASSERT_TRUE (display.requestClose (title));
    ASSERT_TRUE (windowBecomes (0, 10000));
    EXPECT_TRUE (application.isRunning());
    EXPECT_TRUE (waitUntil ([&] { return settingsFileOf (folder.path()).loadFileAsString().contains ("filterState"); }, 5000));

    plugIn.disconnect (false);
    EXPECT_EQ (application.waitForExit (15000), 0);
}

// The application starts on a library an earlier version stored half by half while another
// program holds the library's write lock: the window opens while the lock is still held, and the
// library is repaired once the lock frees, with the window open.
TEST_F (ApplicationWindow, TheWindowOpensWhileAnotherProgramHoldsTheLibraryAndItsRepairFollowsTheLock)
{
    const auto library = folder.file (".config/ZOV Solvaran DJ/solvaran-dj.sqlite");
    const auto crate = folder.file ("music/" + juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa7")) + " Crate");
    ASSERT_TRUE (library.getParentDirectory().createDirectory());
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library, { makeLibraryTrack (crate.getChildFile ("a.wav").getFullPathName()),
                                                           makeLibraryTrack (crate.getChildFile ("b.wav").getFullPathName()) })
                     .succeeded());
    storeHeadphonesHalfByHalf (library);
    const auto halved = "select count(*) from tracks where instr(cast(path as blob),x'" + juce::String (headphonesHalvesBytes) + "')>0";
    ASSERT_EQ (queryValue (library, halved), "2");

    PluginSQLiteDatabase other;
    juce::String error;
    ASSERT_TRUE (other.open (library, error) && other.exec ("begin immediate transaction", error)) << error;

    ApplicationProcess application (environment, {});
    ASSERT_TRUE (windowAppears (application)) << application.output();
    EXPECT_EQ (queryValue (library, halved), "2");

    ASSERT_TRUE (other.exec ("rollback", error)) << error;
    EXPECT_TRUE (waitUntil ([&] { return queryValue (library, halved) == "0"; }, startTimeoutMs)) << application.output();
    EXPECT_EQ (queryValue (library, "select count(*) from tracks"), "2");
    EXPECT_EQ (closeAndWaitForExit (application), 0) << application.output();
}

TEST_F (ApplicationWindow, TheWindowClosesAndOpensAgainRepeatedlyInOneRun)
{
    ApplicationProcess application (environment, {});
    ASSERT_TRUE (windowAppears (application)) << application.output();

    // A connected plug-in keeps the application running while its window is closed.
    AgentPeer plugIn;
    ASSERT_TRUE (plugIn.connectAndGreet (environment.agentPort));

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        ASSERT_TRUE (display.requestClose (title));
        ASSERT_TRUE (windowBecomes (0, 10000));
        ASSERT_TRUE (application.isRunning());

        // Starting the application again opens the running one's window.
        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, {}), output, errors, 30000), 0) << errors;
        ASSERT_TRUE (windowBecomes (1, 15000));
    }

    // Without the plug-in the close button ends the run cleanly, and the next run opens its
    // window over what the last one stored.
    plugIn.disconnect (false);
    EXPECT_EQ (closeAndWaitForExit (application), 0) << application.output();

    ApplicationProcess next (environment, {});
    ASSERT_TRUE (windowAppears (next)) << next.output();
    EXPECT_EQ (closeAndWaitForExit (next), 0) << next.output();
}

TEST_F (ApplicationWindow, WithoutPlugInsTheCloseButtonQuitsAndStoresTheWindowAndState)
{

    ApplicationProcess application (environment, {});
    ASSERT_TRUE (windowAppears (application)) << application.output();
    EXPECT_EQ (closeAndWaitForExit (application), 0);

    const auto settings = juce::parseXML (settingsFileOf (folder.path()));
    ASSERT_NE (settings, nullptr);
    for (auto* key : { "filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput" })
        EXPECT_NE (settings->getChildByAttribute ("name", key), nullptr) << key;
}

// A damaged settings file made the application crash at every start: column layouts nested tens
// of thousands of levels deep, and the application's audio setup likewise, overflowed the stack in
// the framework's XML reader while the window was built. They are dropped with a log line naming
// them; the window opens, and closes cleanly.
TEST_F (ApplicationWindow, SettingsHoldingXmlNestedTooDeepToReadStillOpenTheWindow)
{
    const auto deep = juce::String::repeatedString ("<COLUMN>", 60000);
    const auto store = [] (const juce::File& file, std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        juce::XmlElement document ("PROPERTIES");
        for (const auto& [key, value] : values)
        {
            auto* element = document.createNewChildElement ("VALUE");
            element->setAttribute ("name", key);
            element->setAttribute ("val", value);
        }
        return file.getParentDirectory().createDirectory() && document.writeTo (file);
    };

    ASSERT_TRUE (store (folder.file (".config/ZOV Solvaran DJ.global.settings"),
                        { { "columns.library", "<TABLELAYOUT>" + deep }, { "columns.mix", "<TABLELAYOUT>" + deep } }));
    ASSERT_TRUE (store (settingsFileOf (folder.path()), { { "audioSetup", "<DEVICESETUP>" + deep } }));

    ApplicationProcess application (environment, {});
    ASSERT_TRUE (windowAppears (application)) << application.output();
    EXPECT_EQ (closeAndWaitForExit (application), 0);

    const auto output = application.output();
    for (const auto* key : { "columns.library", "columns.mix", "audioSetup" })
        EXPECT_TRUE (output.contains ("\"" + juce::String (key) + "\" cannot be read (its XML nests deeper than 256 levels)")) << key << "\n" << output;
}

namespace
{
    /** Where the window's Mix controls lie, in its editor's own pixels: asked of a twin of the
        application's editor, laid out at the size the window opens with. */
    struct MixControls
    {
        juce::Rectangle<int> editor, mixTab, tracksField;
    };

    MixControls mixControls()
    {
        const juce::ScopedValueSetter<juce::AudioProcessor::WrapperType> standalone (
            juce::PluginHostType::jucePlugInClientCurrentWrapperType, juce::AudioProcessor::wrapperType_Standalone);
        // The framework takes a program with an application factory for the standalone one.
        const juce::ScopedValueSetter<juce::JUCEApplicationBase::CreateInstanceFunction> application (
            juce::JUCEApplicationBase::createInstance, [] () -> juce::JUCEApplicationBase* { return nullptr; });
        auto processor = makeProcessor();
        std::unique_ptr<SolvaranAudioProcessorEditor> editor (dynamic_cast<SolvaranAudioProcessorEditor*> (processor->createEditor()));
        editor->setActiveTab (SolvaranAudioProcessorEditor::mixPage);
        editor->resized();
        const auto in = [&editor] (juce::Component& component) { return editor->getLocalArea (&component, component.getLocalBounds()); };
        MixControls controls { editor->getLocalBounds(), in (editor->mixButton), in (editor->getMixPage().tracksField) };
        editor.reset();
        return controls;
    }

    /** The user's hands on the display: xdotool, which sends the display's own pointer and key
        events (XTest), one gesture per call, waited for. */
    bool onDisplay (const juce::String& display, const juce::StringArray& gestures)
    {
        juce::StringArray command { "/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool" };
        command.addArray (gestures);
        juce::ChildProcess process;
        return process.start (command, 0) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    }

    bool clickAt (const juce::String& display, juce::Point<int> at)
    {
        // The pointer then leaves the window: a resting pointer would open tooltips.
        return onDisplay (display, { "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1", "mousemove", "0", "0" });
    }

    bool pressKeys (const juce::String& display, const juce::StringArray& keys)
    {
        juce::StringArray gestures { "key", "--delay", "100" };
        gestures.addArray (keys);
        return onDisplay (display, gestures);
    }
}

// SIGTERM (a session ending, `kill`) and SIGHUP (the terminal that started it closing) quit the
// window application as Ctrl+C does: the window and its pages go in order and the process ends
// with 0, instead of ending on the spot with the signal. So a Mix edit the store refused is kept
// aside on the way out, and the next start offers it back.
TEST_F (ApplicationWindow, SigtermAndSighupQuitTheWindowInOrder)
{
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed (scripts/packages.txt lists it)";

    const auto controls = mixControls();
    const auto data = folder.file (".config/ZOV Solvaran DJ");
    const juce::StringArray variables { "HOME=" + folder.path().getFullPathName(), "DISPLAY=" + display.name(),
                                        "XDG_CONFIG_HOME=" + folder.file (".config").getFullPathName(),
                                        "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort) };

    for (const auto signalNumber : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber == SIGTERM ? "SIGTERM" : "SIGHUP");
        // A file where the store's history folder belongs refuses every save of a Mix, for root too.
        ASSERT_TRUE (data.deleteRecursively() && data.createDirectory());
        ASSERT_TRUE (data.getChildFile ("mix-history").replaceWithText ("not a folder"));

        {
            SignalledApplication application (folder.path(), {}, variables);
            ASSERT_TRUE (application.started);
            juce::Rectangle<int> window;
            ASSERT_TRUE (waitUntil ([&] { return ! (window = display.windowArea (title)).isEmpty(); }, startTimeoutMs))
                << application.outputSoFar();

            // The editor fills the window below its title bar.
            const auto editor = controls.editor.withPosition (window.getCentreX() - controls.editor.getWidth() / 2,
                                                              window.getBottom() - controls.editor.getHeight());
            const auto onScreen = [&] (juce::Rectangle<int> area) { return area.translated (editor.getX(), editor.getY()); };
            const auto field = onScreen (controls.tracksField);
            ASSERT_TRUE (clickAt (display.name(), onScreen (controls.mixTab).getCentre()));

            // The MIX page takes clicks once its loading card has gone: the Tracks field's box then
            // stands out from the row around it, where the card paints both alike.
            ASSERT_TRUE (waitUntil ([&]
            {
                const auto inside = display.pixelAt ({ field.getX() + 3, field.getCentreY() });
                const auto beside = display.pixelAt ({ field.getX() - 3, field.getCentreY() });
                return inside.has_value() && beside.has_value() && *inside != *beside;
            }, startTimeoutMs)) << application.outputSoFar();

            ASSERT_TRUE (clickAt (display.name(), field.getCentre()));
            ASSERT_TRUE (pressKeys (display.name(), { "ctrl+a", "5", "Return" }));

            // The window asks before a close loses the edit: the store refused it. Staying keeps it.
            ASSERT_TRUE (display.requestClose (title));
            ASSERT_TRUE (waitUntil ([&] { return display.windowState (SolvaranQuitGuard::questionTitle) == 1; }, 30000))
                << "the window never asked, so the edit was not taken\n" << application.outputSoFar();
            ASSERT_TRUE (pressKeys (display.name(), { "Return" }));
            ASSERT_TRUE (waitUntil ([&] { return display.windowState (SolvaranQuitGuard::questionTitle) == -1; }, 30000));
            ASSERT_EQ (display.windowState (title), 1);

            ASSERT_TRUE (application.signal (signalNumber));
            ASSERT_TRUE (waitUntil ([&]
            {
                display.wake (title);
                return application.finishes (0);
            }, 30000)) << application.outputSoFar();
            EXPECT_EQ (application.exitCode, 0) << application.outputSoFar();
            EXPECT_EQ (display.windowState (title), -1);
        }

        // The edit is kept aside as the Mix's undo history.
        const auto kept = data.getChildFile (SolvaranMixRepository::keptFolderName).findChildFiles (juce::File::findDirectories, false);
        ASSERT_EQ (kept.size(), 1) << "the edit was lost";
        SolvaranMixHistory history;
        juce::String error;
        ASSERT_TRUE (SolvaranMixRepository::readHistory (kept[0], history, error)) << error;
        EXPECT_EQ (history.currentDocument().targetTrackCount, 5);

        // Once the store can be written again, the next start offers it back.
        ASSERT_TRUE (data.getChildFile ("mix-history").deleteFile());
        SignalledApplication next (folder.path(), {}, variables);
        ASSERT_TRUE (next.started);
        EXPECT_TRUE (waitUntil ([&] { return display.windowState (SolvaranMixPageLogic::keptMixOfferTitle) == 1; }, startTimeoutMs))
            << next.outputSoFar();
    }
}

TEST_F (ApplicationWindow, ASecondLaunchShowsTheRunningServicesWindowAndEndsAtOnce)
{

    ApplicationProcess service (environment, { "--library-agent" });
    ASSERT_TRUE (service.started());

    // A plug-in keeps the window-less service alive meanwhile.
    AgentPeer plugIn;
    ASSERT_TRUE (waitUntil ([&] { return plugIn.connectAndGreet (environment.agentPort); }, startTimeoutMs))
        << service.output();
    EXPECT_EQ (display.windowState (title), -1);

    // Another plug-in start while it runs: nothing happens. A plain start: its window appears.
    for (const auto& [arguments, windowExpected] : { std::pair<juce::StringArray, bool> { { "--library-agent" }, false },
                                                     std::pair<juce::StringArray, bool> { {}, true } })
    {
        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, arguments), output, errors, 30000), 0) << errors;
        EXPECT_EQ (windowBecomes (1, windowExpected ? 15000 : 1500), windowExpected)
            << arguments.joinIntoString (" ");
    }

    // Without plug-ins and past the idle check, the visible window keeps the service alive;
    // closing it ends the service.
    plugIn.disconnect (false);
    juce::Thread::sleep (11000);
    ASSERT_TRUE (service.isRunning());
    EXPECT_EQ (closeAndWaitForExit (service), 0);
}

// A second start that cannot reach the running application (here it looks for its library link
// on another port) opens no main window: it says why in a window of its own, which ends the run
// when the user closes it, instead of leaving a trace on standard error only.
TEST_F (ApplicationWindow, ASecondLaunchThatCannotReachTheRunningOneSaysWhyInAWindow)
{
    constexpr const char* refusal = "ZOV Solvaran DJ is already running";
    ApplicationProcess service (environment, { "--library-agent" });
    ASSERT_TRUE (service.started());

    AgentPeer plugIn;
    ASSERT_TRUE (waitUntil ([&] { return plugIn.connectAndGreet (environment.agentPort); }, startTimeoutMs))
        << service.output();

    auto elsewhere = environment;
    elsewhere.agentPort = freeLocalPort();
    ApplicationProcess second (elsewhere, {});
    ASSERT_TRUE (second.started());
    ASSERT_TRUE (waitUntil ([&]
    {
        if (display.windowState (refusal) == 1)
            return true;

        display.wake (refusal);
        return false;
    }, startTimeoutMs)) << second.output();
    EXPECT_EQ (display.windowState (title), -1) << "the running service's window did not open";
    EXPECT_TRUE (second.isRunning()) << "the message stays until it is read";

    ASSERT_TRUE (display.requestClose (refusal));
    int code = -1;

    for (int waited = 0; waited < 30000 && code == -1; waited += 200)
    {
        code = second.waitForExit (200);

        if (code == -1)
            display.wake (refusal);
    }

    EXPECT_EQ (code, 1) << second.output();
    EXPECT_TRUE (service.isRunning());
    plugIn.disconnect (false);
}

TEST_F (ApplicationWindow, PresetOptionsLoadAndSaveStateFilesWithoutShowingTheWindow)
{
    expectStateFilesSavedAndConverted (environment, folder);

    const auto run = [&] (const juce::StringArray& arguments, juce::String& errors)
    {
        juce::String output;
        return runCommand (ApplicationProcess::command (environment, arguments), output, errors, 60000);
    };

    juce::String errors;
    EXPECT_EQ (run ({ "--loadPreset=" + folder.file ("missing.state").getFullPathName() }, errors), 1);
    EXPECT_TRUE (errors.contains ("missing.state")) << errors;
    EXPECT_EQ (display.windowState (title), -1);
}

TEST_F (ApplicationWindow, SelfTestWindowOpensAloneAndItsCloseButtonEndsAFinishedRunWithItsResult)
{
    ASSERT_TRUE (selfTestMediaWritten (folder.path()));

    // The capture option does not matter here: the self-test run prepares nothing, no agent included.
    const auto report = folder.file ("self-tests.xml");
    ApplicationProcess application (environment, { "--unit-tests", "--capture", "--test-junit-path=" + report.getFullPathName() });
    ASSERT_TRUE (windowAppears (application)) << application.output();

    AgentPeer plugIn;
    EXPECT_FALSE (plugIn.connectAndGreet (environment.agentPort));

    // Without "--test-auto-close" the window stays open with its results once the run is over.
    const auto log = folder.file ("self-tests.xml.log");
    ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("TEST SUMMARY"); }, 600000)) << application.output();
    EXPECT_EQ (display.windowState (title), 1);
    EXPECT_EQ (closeAndWaitForExit (application), 0) << log.loadFileAsString();
}

// The close button while tests are still to run: the window says it is finishing, the message
// loop goes on, so the tests that need it (project recall, the processor) pass, and the
// application ends by itself once the run is over, with the exit code its results give. Closed a
// second time it quits at once: the queued tests still run, and those that then fail for want of
// the message loop are reported as cut short (log, report, standard error), not as product
// failures, and the run exits with 1.
TEST_F (ApplicationWindow, SelfTestWindowClosedDuringTheRunFinishesTheRunAndReportsWhatTheQuitCutShort)
{
    ASSERT_TRUE (selfTestMediaWritten (folder.path()));
    const auto finishingTitle = juce::String (title) + PluginUnitTestWindow::finishingTitleSuffix;

    for (const auto closes : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (closes) + " closes");
        const auto report = folder.file ("self-tests.xml");
        const auto log = folder.file ("self-tests.xml.log");
        report.deleteFile();
        log.deleteFile();

        // One worker: the run's later tests cannot have started when the window closes right
        // after it appeared.
        ApplicationProcess application (environment, { "--unit-tests", "--test-thread-count=1",
                                                       "--test-junit-path=" + report.getFullPathName() });
        ASSERT_TRUE (windowAppears (application)) << application.output();
        ASSERT_FALSE (log.loadFileAsString().contains ("TEST SUMMARY")) << "the run was over before the close";

        ASSERT_TRUE (display.requestClose (title));
        ASSERT_TRUE (waitUntil ([&]
        {
            if (display.windowState (finishingTitle) == 1)
                return true;

            display.wake (title);
            return false;
        }, 10000)) << application.output();

        if (closes == 2)
        {
            // The window goes at once, and the run with it: the tests still queued (one worker,
            // many of them) never start.
            ASSERT_TRUE (display.requestClose (finishingTitle));
            const auto gone = waitUntil ([&]
            {
                if (display.windowState (finishingTitle) == -1)
                    return true;

                display.wake (finishingTitle);
                return false;
            }, 600000);
            EXPECT_TRUE (gone);
        }

        // Once closed, it ends by itself; its event loop is woken meanwhile.
        int exitCode = -1;

        for (int waited = 0; waited < 600000 && exitCode == -1; waited += 200)
            if ((exitCode = application.waitForExit (200)) == -1)
                display.wake (finishingTitle);

        const auto logText = log.loadFileAsString();
        const auto output = application.output();
        EXPECT_EQ (exitCode, closes == 1 ? 0 : 1) << logText;
        EXPECT_FALSE (output.contains (PluginTests::unfinishedRunMessage)) << output;
        EXPECT_TRUE (logText.contains ("TEST SUMMARY tests=")) << logText;
        EXPECT_FALSE (logText.contains ("TEST CRASH")) << logText;

        const auto xml = juce::parseXML (report);
        ASSERT_NE (xml, nullptr) << logText;
        EXPECT_EQ (xml->getIntAttribute ("tests"), 8 + (int) SolvaranTest::productTests().size());

        if (closes == 1)
        {
            const auto outcome = outcomeOf (*xml);
            EXPECT_TRUE (outcome.failed.isEmpty()) << outcome.failed.joinIntoString ("\n");
            EXPECT_TRUE (outcome.cutShort.isEmpty()) << outcome.cutShort.joinIntoString (", ");
            EXPECT_FALSE (output.contains (PluginTests::cutShortMessage)) << output;
        }
        else
        {
            expectTheRestOfTheRunCutShort (*xml, logText, output);
        }
    }
}

// Ctrl+C during a run quits as a second close does: the window goes, the tests not yet started
// never start, and the process ends with a report that names what the quit cut short. A second
// Ctrl+C changes nothing of that. SIGTERM (`kill`, a CI's time limit) ends the run the same way,
// its test databases removed, instead of killing it without a report.
TEST_F (ApplicationWindow, CtrlCDuringASelfTestRunEndsItWithTheRestCutShort)
{
    ASSERT_TRUE (selfTestMediaWritten (folder.path()));
    const auto report = folder.file ("self-tests.xml");
    const auto log = folder.file ("self-tests.xml.log");

    const struct
    {
        const char* name;
        int signal;
        int count;
    } stops[] = { { "1 Ctrl+C", SIGINT, 1 }, { "2 Ctrl+C", SIGINT, 2 }, { "SIGTERM", SIGTERM, 1 } };

    for (const auto& stop : stops)
    {
        SCOPED_TRACE (stop.name);
        report.deleteFile();
        log.deleteFile();

        SignalledApplication application (folder.path(), { "--unit-tests", "--test-thread-count=1",
                                                           "--test-junit-path=" + report.getFullPathName() },
                                          { "HOME=" + folder.path().getFullPathName(), "DISPLAY=" + display.name(),
                                            "XDG_CONFIG_HOME=" + folder.file (".config").getFullPathName(),
                                            "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort) });
        ASSERT_TRUE (application.started);
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("TEST START"); }, startTimeoutMs))
            << application.outputSoFar();

        for (int i = 0; i < stop.count; ++i)
            ASSERT_TRUE (application.signal (stop.signal));

        // The event loop notices Ctrl+C when it next wakes.
        ASSERT_TRUE (waitUntil ([&]
        {
            display.wake (title);
            return application.finishes (0);
        }, 600000)) << application.outputSoFar();

        const auto logText = log.loadFileAsString();
        EXPECT_EQ (application.exitCode, 1) << logText;
        EXPECT_EQ (display.windowState (title), -1);

        const auto xml = juce::parseXML (report);
        ASSERT_NE (xml, nullptr) << logText << application.outputSoFar();
        EXPECT_EQ (xml->getIntAttribute ("tests"), 8 + (int) SolvaranTest::productTests().size());
        expectTheRestOfTheRunCutShort (*xml, logText, application.outputSoFar());

        const auto databases = folder.path().findChildFiles (juce::File::findFiles, false, "unit-tests-solvaran-*");
        EXPECT_TRUE (databases.isEmpty()) << databases[0].getFileName();
    }
}

// A JUnit report path that is a FIFO nobody opens for reading, or whose reader opened it and
// takes nothing while it is full: once the tests are over the run waits for a reader, or for room
// in the pipe, and Ctrl+C or SIGTERM ends that wait; the run fails (its report was not written
// whole) and the FIFO stays. No log is made beside the FIFO: standard error says so, and the
// log's lines go to standard output.
TEST_F (ApplicationWindow, ASelfTestReportIntoAFifoNobodyReadsEndsOnCtrlCAndSigterm)
{
    folder.file (".config").createDirectory();
    const juce::StringArray variables { "HOME=" + folder.path().getFullPathName(), "DISPLAY=" + display.name(),
                                        "XDG_CONFIG_HOME=" + folder.file (".config").getFullPathName(),
                                        "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort) };
    const auto selfTests = [] (const juce::File& report)
    {
        return juce::StringArray { "--unit-tests", "--test-auto-close", "--test-substr=personal track ratings",
                                   "--test-junit-path=" + report.getFullPathName() };
    };

    // How many tests the run holds, from a run into a file.
    const auto file = folder.file ("ratings.xml");
    juce::String output;
    ASSERT_EQ (runWithTemporaryFolder (environment, folder.path(), selfTests (file), output, 120000), 0) << output;
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr) << output;
    const auto tests = xml->getIntAttribute ("tests");
    ASSERT_GT (tests, 0);

    const auto testsEnded = [] (const juce::String& text)
    {
        int ended = 0;

        for (const auto& line : juce::StringArray::fromLines (text))
            ended += line.startsWith ("TEST PASS") || line.startsWith ("TEST FAIL") ? 1 : 0;

        return ended;
    };

    const struct { const char* name; bool readerTakesNothing; int signalNumber; } cases[] = {
        { "nobody opens it, Ctrl+C",           false, SIGINT },
        { "nobody opens it, SIGTERM",          false, SIGTERM },
        { "its reader takes nothing, Ctrl+C",  true,  SIGINT },
        { "its reader takes nothing, SIGTERM", true,  SIGTERM },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fifo = folder.file ("report.fifo");
        std::optional<StalledFifo> stalled;
        ASSERT_TRUE (makeFifo (fifo, c.readerTakesNothing, stalled));

        SignalledApplication application (folder.path(), selfTests (fifo), variables);
        ASSERT_TRUE (application.started);

        // The report is opened once the tests are over; held open, it waits for room.
        ASSERT_TRUE (signalledWhenDueItEnds (application, [&]
        {
            return c.readerTakesNothing ? ! application.writingDescriptorsOf (fifo).empty()
                                        : testsEnded (application.outputSoFar()) == tests;
        }, c.signalNumber));

        const auto text = application.outputSoFar();
        EXPECT_EQ (application.exitCode, 1) << text;
        EXPECT_TRUE (text.contains ("[PluginTests] Failed to write JUnit XML: " + fifo.getFullPathName() + "\n")) << text;
        EXPECT_TRUE (text.contains ("[PluginTests] The JUnit report " + fifo.getFullPathName()
                                    + " is not a file, so no test log is made beside it; its lines go to standard output.\n")) << text;
        EXPECT_FALSE (folder.file ("report.fifo.log").exists());
        EXPECT_TRUE (fifo.deleteFile());
    }
}

// Standard output a pipe whose reader opened it and takes nothing (`| less` left open, a stalled
// FIFO): every log line of the run waits there, and without a report path so does the report.
// Ctrl+C or SIGTERM still ends the run, as a quit ends it: what finds no room is dropped, the
// report that did not arrive is said on standard error, and the run fails. The last row's report
// is a FIFO nobody opens: the stop, which came before the report's wait began, ends that wait too.
TEST_F (ApplicationWindow, ASelfTestRunWhoseStandardOutputNobodyReadsEndsOnCtrlCAndSigterm)
{
    folder.file (".config").createDirectory();
    const juce::StringArray variables { "HOME=" + folder.path().getFullPathName(), "DISPLAY=" + display.name(),
                                        "XDG_CONFIG_HOME=" + folder.file (".config").getFullPathName(),
                                        "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort) };
    const auto reportFifo = folder.file ("report.fifo");

    const struct { const char* name; int signalNumber; bool reportIntoAFifo; } cases[] = {
        { "Ctrl+C, the report on standard output",  SIGINT,  false },
        { "SIGTERM, the report on standard output", SIGTERM, false },
        { "Ctrl+C, the report into a FIFO",         SIGINT,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const StalledFifo output (folder.file ("output.fifo"));
        ASSERT_TRUE (output.full);

        juce::StringArray arguments { "--unit-tests", "--test-auto-close", "--test-substr=personal track ratings" };

        if (c.reportIntoAFifo)
        {
            ASSERT_EQ (::mkfifo (reportFifo.getFullPathName().toRawUTF8(), 0600), 0);
            arguments.add ("--test-junit-path=" + reportFifo.getFullPathName());
        }

        SignalledApplication application (folder.path(), arguments, variables, output.fifo);
        ASSERT_TRUE (application.started);

        // Once the first log line waits for room.
        ASSERT_TRUE (signalledWhenDueItEnds (application, [&] { return application.aThreadWaitsToWriteInto (output.fifo); },
                                             c.signalNumber));

        const auto errors = application.outputSoFar();
        EXPECT_EQ (application.exitCode, 1) << errors;
        const auto where = c.reportIntoAFifo ? reportFifo.getFullPathName() : juce::String ("standard output");
        EXPECT_TRUE (errors.contains ("[PluginTests] Failed to write JUnit XML: " + where + "\n")) << errors;
        EXPECT_TRUE (output.fifo.deleteFile());
        reportFifo.deleteFile();
    }
}

// A pipe already there under the log's name (its reader opened it and takes nothing, the pipe
// full) is not written into, where every test's line would wait for good: standard error says so,
// the log's lines go to standard output and the run ends as its tests do, its report written. A
// character device there (a link to /dev/null: no log wanted) takes the lines, and standard output
// gets none of them.
TEST_F (ApplicationWindow, ASelfTestLogNameThatIsAFifoIsNotWrittenIntoButADeviceIs)
{
    folder.file (".config").createDirectory();
    const auto report = folder.file ("ratings.xml");
    const auto logName = folder.file ("ratings.xml.log");

    for (const bool fifo : { true, false })
    {
        SCOPED_TRACE (fifo ? "a FIFO whose reader takes nothing" : "a link to /dev/null");
        report.deleteFile();
        std::optional<StalledFifo> stalled;

        const auto made = fifo ? makeFifo (logName, true, stalled) : juce::File ("/dev/null").createSymbolicLink (logName, false);
        ASSERT_TRUE (made);

        juce::String output;
        ASSERT_EQ (runWithTemporaryFolder (environment, folder.path(),
                                           { "--unit-tests", "--test-auto-close", "--test-substr=personal track ratings",
                                             "--test-junit-path=" + report.getFullPathName() },
                                           output, 120000), 0) << output;
        const auto refused = "[PluginTests] The test log " + logName.getFullPathName()
                           + " is not a file, so it is not written; its lines go to standard output.\n";
        EXPECT_EQ (output.contains (refused), fifo) << output;
        EXPECT_EQ (output.contains ("TEST PASS"), fifo) << output;
        EXPECT_EQ (output.contains ("TEST START"), fifo) << output;

        const auto xml = juce::parseXML (report);
        ASSERT_NE (xml, nullptr) << output;
        EXPECT_GT (xml->getIntAttribute ("tests"), 0);
        EXPECT_TRUE (logName.deleteFile());
    }
}

// A filter that matches no test name (here a suite's name) tests nothing asked for: the run says so
// on standard error and fails, and so does its report, for a reader of the report alone.
TEST_F (ApplicationWindow, ASelfTestFilterThatMatchesNoTestSaysSoAndFails)
{
    const auto temporary = folder.file ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    folder.file (".config").createDirectory();

    const auto report = folder.file ("self-tests.xml");
    juce::String output;
    EXPECT_EQ (runWithTemporaryFolder (environment, temporary, { "--unit-tests", "--test-auto-close", "--test-substr=Scanner",
                                                                 "--test-junit-path=" + report.getFullPathName() },
                                       output, 120000), 1) << output;
    EXPECT_TRUE (output.contains (PluginTests::noTestMatchedMessage ("Scanner"))) << output;

    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr) << output;
    EXPECT_EQ (xml->getIntAttribute ("failures"), 1) << report.loadFileAsString();
    const auto failed = outcomeOf (*xml).failed.joinIntoString ("\n");
    EXPECT_TRUE (failed.contains ("--test-substr=Scanner")) << failed;
}

// Self-test runs side by side share the temporary folder ($TMPDIR). A test that saved its files
// straight into it locked the whole folder while it saved, so a run beside one that was saving
// waited and failed. Here the folder is held locked throughout, as a run beside them could hold
// it, while two runs of the tests that save files go side by side: each keeps its files in
// folders of its own, and both pass.
TEST_F (ApplicationWindow, SelfTestRunsSideBySideKeepTheirTemporaryFilesApart)
{
    const auto temporary = folder.file ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const auto held = ::open (temporary.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (held, 0);
    ASSERT_EQ (::flock (held, LOCK_EX | LOCK_NB), 0);

    struct Run
    {
        TempFolder home;
        juce::String output;
        int exitCode = -1;
    } runs[2];

    std::vector<std::thread> threads;

    for (auto& run : runs)
    {
        run.home.file (".config").createDirectory();
        threads.emplace_back ([this, &run, &temporary]
        {
            const ApplicationProcess::Environment own { run.home.path(), freeLocalPort(), display.name() };
            run.exitCode = runWithTemporaryFolder (own, temporary, { "--unit-tests", "--test-auto-close", "--test-substr=mix settings preset",
                                                                     "--test-junit-path=" + run.home.file ("r.xml").getFullPathName() },
                                                   run.output, 300000);
        });
    }

    for (auto& thread : threads)
        thread.join();

    ::close (held);

    for (auto& run : runs)
    {
        EXPECT_EQ (run.exitCode, 0) << run.output << run.home.file ("r.xml").loadFileAsString();
        const auto xml = juce::parseXML (run.home.file ("r.xml"));
        ASSERT_NE (xml, nullptr) << run.output;
        EXPECT_EQ (xml->getIntAttribute ("tests"), 5);   // the SQLite check and the four preset tests
    }

    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A report that cannot be written where it was asked for fails the run whatever its tests did:
// here a link to the full device, which takes nothing. The run says so and exits with 1.
TEST_F (ApplicationWindow, ASelfTestReportThatCannotBeWrittenFailsTheRun)
{
    const auto temporary = folder.file ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    folder.file (".config").createDirectory();

    const auto report = folder.file ("self-tests.xml");
    ASSERT_TRUE (juce::File ("/dev/full").createSymbolicLink (report, false));
    juce::String output;
    EXPECT_EQ (runWithTemporaryFolder (environment, temporary, { "--unit-tests", "--test-auto-close",
                                                                 "--test-substr=Common running statistics",
                                                                 "--test-junit-path=" + report.getFullPathName() },
                                       output, 120000), 1) << output;
    EXPECT_TRUE (output.contains ("[PluginTests] Failed to write JUnit XML: " + report.getFullPathName() + "\n")) << output;
    EXPECT_TRUE (folder.file ("self-tests.xml.log").loadFileAsString().contains ("TEST PASS    ")) << output;
}

// The README's command in an empty working folder: no media were prepared, so the run writes its
// own into a private temporary folder, passes, and leaves neither the media nor that folder.
TEST_F (ApplicationWindow, SelfTestRunPassesWritesItsReportAndQuitsByItself)
{
    const auto temporary = folder.file ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    folder.file (".config").createDirectory();

    const auto report = folder.file ("self-tests.xml");
    juce::String output;
    const auto exitCode = runWithTemporaryFolder (environment, temporary, { "--unit-tests", "--test-auto-close",
                                                                            "--test-junit-path=" + report.getFullPathName() },
                                                  output, 300000);

    // The report must exist and list every registered self-test, none failed.
    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr) << "no JUnit report\n" << output;
    EXPECT_EQ (xml->getIntAttribute ("tests"), 8 + (int) SolvaranTest::productTests().size());
    EXPECT_EQ (xml->getIntAttribute ("failures"), 0);

    for (auto* suite : xml->getChildIterator())
        for (auto* testCase : suite->getChildIterator())
            if (auto* failure = testCase->getChildByName ("failure"))
                ADD_FAILURE() << testCase->getStringAttribute ("classname") << " :: " << testCase->getStringAttribute ("name")
                              << ": " << failure->getAllSubText();

    EXPECT_EQ (exitCode, 0);
    const auto log = folder.file ("self-tests.xml.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("TEST JUNIT   " + report.getFullPathName() + "\nTEST SUMMARY tests=")) << log;

    EXPECT_FALSE (folder.file ("test").exists());
    EXPECT_TRUE (generatedMediaFoldersIn (temporary).isEmpty()) << generatedMediaFoldersIn (temporary).joinIntoString (", ");
}

// A media list in the working folder is the one the self-tests read: an expectation spoiled in it
// fails the detection check, and no media are generated elsewhere.
TEST_F (ApplicationWindow, AMediaListInTheWorkingFolderIsTheOneTheSelfTestsRead)
{
    ASSERT_TRUE (selfTestMediaWritten (folder.path()));
    const auto list = folder.file (solvaran::fixtures::selfTestMediaListPath);
    juce::var media;
    ASSERT_TRUE (juce::JSON::parse (list.loadFileAsString(), media).wasOk());
    auto* first = media.getDynamicObject()->getProperties().getValueAt (0).getDynamicObject();
    ASSERT_NE (first, nullptr);
    first->setProperty ("keycode", "12X");
    ASSERT_TRUE (list.replaceWithText (juce::JSON::toString (media)));

    const auto temporary = folder.file ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    folder.file (".config").createDirectory();

    const auto report = folder.file ("kv7.xml");
    juce::String output;
    EXPECT_EQ (runWithTemporaryFolder (environment, temporary, { "--unit-tests", "--test-auto-close", "--test-substr=KV7 unit fixture",
                                                                 "--test-junit-path=" + report.getFullPathName() },
                                       output, 120000), 1) << output;

    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr) << "no JUnit report\n" << output;
    juce::String failure;

    for (auto* suite : xml->getChildIterator())
        for (auto* testCase : suite->getChildIterator())
            if (testCase->getStringAttribute ("name") == "KV7 unit fixture")
                if (auto* element = testCase->getChildByName ("failure"))
                    failure = element->getAllSubText() + element->getStringAttribute ("message");

    EXPECT_TRUE (failure.contains ("expected keycode [12X]")) << failure;
    EXPECT_TRUE (generatedMediaFoldersIn (temporary).isEmpty()) << generatedMediaFoldersIn (temporary).joinIntoString (", ");
}

// A working folder the user may not write: a self-test that cannot make its library database there
// names the file SQLite could not open, not only "unable to open database file". Root writes
// anywhere, so as root the application runs as the unprivileged "nobody".
TEST_F (ApplicationWindow, ASelfTestThatCannotOpenItsDatabaseNamesTheFile)
{
    const auto working = folder.file ("read-only");
    const auto temporary = folder.file ("tmp");
    ASSERT_TRUE (working.createDirectory() && temporary.createDirectory());
    folder.file (".config").createDirectory();

    for (auto f = folder.path(); f.isAChildOf (juce::File ("/tmp")); f = f.getParentDirectory())
        ::chmod (f.getFullPathName().toRawUTF8(), 0711);

    for (const auto& writable : { folder.path(), temporary, folder.file (".config") })
        ASSERT_EQ (::chmod (writable.getFullPathName().toRawUTF8(), 0777), 0);

    ASSERT_EQ (::chmod (working.getFullPathName().toRawUTF8(), 0555), 0);

    // The build may lie below a folder only its owner may enter (a clone in a private temporary
    // folder), so the application runs from a copy in the test's own folder.
    const auto binary = folder.file ("application").getChildFile (applicationBinary().getFileName());
    ASSERT_TRUE (binary.getParentDirectory().createDirectory() && applicationBinary().copyFileTo (binary));
    ASSERT_EQ (::chmod (binary.getParentDirectory().getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (binary.getFullPathName().toRawUTF8(), 0755), 0);

    const auto report = folder.file ("ratings.xml");
    juce::StringArray command;

    if (::geteuid() == 0)
        command.addArray ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });

    command.addArray ({ "env", "-u", "WAYLAND_DISPLAY", "-C", working.getFullPathName(), "HOME=" + folder.path().getFullPathName(),
                        "XDG_CONFIG_HOME=" + folder.file (".config").getFullPathName(), "TMPDIR=" + temporary.getFullPathName(),
                        "DISPLAY=" + display.name(), "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort),
                        binary.getFullPathName(), "--unit-tests", "--test-auto-close",
                        "--test-substr=personal track ratings", "--test-junit-path=" + report.getFullPathName() });
    juce::String output, errors;
    EXPECT_EQ (runCommand (command, output, errors, 120000), 1) << output << errors;
    ::chmod (working.getFullPathName().toRawUTF8(), 0755); // so the folder can be removed

    const auto xml = juce::parseXML (report);
    ASSERT_NE (xml, nullptr) << output << errors;
    const auto failed = outcomeOf (*xml).failed.joinIntoString ("\n");
    EXPECT_TRUE (failed.contains ("unable to open database file (" + working.getFullPathName() + "/")) << failed;
}
