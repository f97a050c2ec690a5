#include "ApplicationProcessSupport.h"
#include "ShellTestSupport.h"
#include "library/scan/ScanTestSupport.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// The library service runs without any display: these runs have none.
namespace
{
    constexpr int startTimeoutMs = 20000;
    constexpr int idleCheckDelayMs = 10000;   // the application's idle check after a "--library-agent" start

    ApplicationProcess::Environment headless (const TempFolder& folder)
    {
        return { folder.path(), freeLocalPort(), {} };
    }

    juce::File libraryOf (const ApplicationProcess::Environment& environment)
    {
        return environment.home.getChildFile (".config/ZOV Solvaran DJ/solvaran-dj.sqlite");
    }

    /** The application started and the plug-in connected to its agent. */
    bool startedWithPlugIn (ApplicationProcess& application, AgentPeer& plugIn, const ApplicationProcess::Environment& environment)
    {
        return application.started()
            && waitUntil ([&] { return plugIn.connectAndGreet (environment.agentPort); }, startTimeoutMs);
    }
}

TEST (ApplicationLibraryService, AgentModeResumesStoredScansServesPlugInsAndQuitsWhenTheLastOneLeaves)
{
    TempFolder folder;
    const auto environment = headless (folder);
    ASSERT_NE (environment.agentPort, 0);

    // A request an earlier run stored but never got to: the new run must pick it up by itself.
    const auto track = folder.file ("music/pulse.wav");
    track.getParentDirectory().createDirectory();
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (track, FixtureFormat::wav, makeMusic (44100.0), 44100.0, error)) << error;
    ASSERT_TRUE (insertScanRequest (libraryOf (environment), { track.getFullPathName() }, {}).error.isEmpty());

    ApplicationProcess application (environment, { "--library-agent" });
    ASSERT_TRUE (application.started());

    AgentPeer plugIn;
    ASSERT_TRUE (waitUntil ([&] { return plugIn.connectAndGreet (environment.agentPort); }, startTimeoutMs))
        << application.output();

    EXPECT_TRUE (waitUntil ([&]
    {
        return rowsOf (libraryOf (environment), "select status from tracks") == "ok"
            && rowsOf (libraryOf (environment), "select count(*) from scan_jobs") == "0";
    }, 60000)) << rowsOf (libraryOf (environment), "select path, status from tracks");

    // A one-shot run beside the service leaves the port and the queue to it.
    {
        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, { "--dump-param-traits", "--dump-param-traits-path=t.json" }),
                               output, errors), 0) << errors;
        EXPECT_FALSE (errors.contains ("library agent")) << errors;
        EXPECT_TRUE (plugIn.isConnected());
    }

    // Past the idle check of a "--library-agent" start: a connected plug-in keeps it running.
    juce::Thread::sleep (idleCheckDelayMs + 1500);
    ASSERT_TRUE (application.isRunning());

    plugIn.disconnect (false);
    EXPECT_EQ (application.waitForExit (15000), 0);
    EXPECT_EQ (rowsOf (libraryOf (environment), "select count(*) from scan_requests"), "0");
}

// Without a window, a track another program stores (a command-line scan) reaches the connected
// plug-in: it is told the library changed, and its next snapshot lists the track.
TEST (ApplicationLibraryService, AgentModeTellsPlugInsOfAnotherProgramsWrites)
{
    using namespace SolvaranLibraryAgentProtocol;

    TempFolder folder;
    const auto environment = headless (folder);
    ApplicationProcess application (environment, { "--library-agent" });
    AgentPeer plugIn;
    ASSERT_TRUE (startedWithPlugIn (application, plugIn, environment)) << application.output();

    // The first snapshot answered: the agent has looked at the library since it started.
    const auto snapshotOf = [&] (std::uint64_t requestId)
    {
        return plugIn.sendMessage (encodeSnapshotRequest ({ requestId, KeyModel::zovModal, {} }))
            && waitUntil ([&] { return plugIn.snapshotRequestId == requestId; }, 10000);
    };
    ASSERT_TRUE (snapshotOf (1)) << application.output();
    EXPECT_EQ (plugIn.snapshotTracks, 0);

    const auto track = makeLibraryTrack (folder.file ("music/elsewhere.wav").getFullPathName());
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (libraryOf (environment), { track }).succeeded());

    EXPECT_TRUE (waitUntil ([&] { return plugIn.libraryChanges == 1; }, 10000)) << application.output();
    ASSERT_TRUE (snapshotOf (2));
    EXPECT_EQ (plugIn.snapshotTracks, 1);

    plugIn.disconnect (false);
    EXPECT_EQ (application.waitForExit (15000), 0);
}

// A plug-in that comes and goes before the first idle check ends the application at once; the
// pending idle check must go with it (the framework's one-shot timer leaked at that quit, which
// the leak checker of the sanitizer build reports as a failed exit).
TEST (ApplicationLibraryService, APlugInLeavingBeforeTheIdleCheckEndsTheApplicationCleanly)
{
    TempFolder folder;
    const auto environment = headless (folder);
    ApplicationProcess application (environment, { "--library-agent" });
    AgentPeer plugIn;
    ASSERT_TRUE (startedWithPlugIn (application, plugIn, environment)) << application.output();
    plugIn.disconnect (false);

    EXPECT_EQ (application.waitForExit (idleCheckDelayMs - 2000), 0) << application.output();
}

TEST (ApplicationLibraryService, AgentModeQuitsByItselfWhenNoPlugInComesEvenIfItCannotListen)
{
    for (const bool portTaken : { false, true })
    {
        SCOPED_TRACE (portTaken ? "port taken" : "port free");
        TempFolder folder;
        const auto environment = headless (folder);

        juce::StreamingSocket squatter;
        if (portTaken)
            ASSERT_TRUE (squatter.createListener (environment.agentPort, "127.0.0.1"));

        ApplicationProcess application (environment, { "--library-agent" });
        ASSERT_TRUE (application.started());

        juce::Thread::sleep (3000);
        EXPECT_TRUE (application.isRunning());
        EXPECT_EQ (application.waitForExit (30000), 0);

        const auto output = application.output();
        EXPECT_EQ (output.contains ("Solvaran DJ library agent: Could not listen for Solvaran DJ plug-in clients"), portTaken)
            << output;
    }
}

// SIGTERM (a session ending, `kill`) ends the window-less service as Ctrl+C does: in order and
// with 0, so its scan queue puts back the file it was analysing. Ended on the spot, the file
// stayed marked as under way, and the next start took that for a file that stopped the program.
TEST (ApplicationLibraryService, SigtermEndsTheWindowlessServiceInOrder)
{
    TempFolder folder;
    const auto environment = headless (folder);
    SignalledApplication service (folder.path(), { "--library-agent" },
                                  { "HOME=" + folder.path().getFullPathName(),
                                    "XDG_CONFIG_HOME=" + folder.file (".config").getFullPathName(),
                                    "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort) });
    ASSERT_TRUE (service.started);

    // A plug-in keeps the service alive, as while the user works in the host.
    AgentPeer plugIn;
    ASSERT_TRUE (waitUntil ([&] { return plugIn.connectAndGreet (environment.agentPort); }, startTimeoutMs))
        << service.outputSoFar();

    ASSERT_TRUE (service.signal (SIGTERM));
    ASSERT_TRUE (service.finishes (30000)) << service.outputSoFar();
    EXPECT_EQ (service.exitCode, 0) << service.outputSoFar();
}

TEST (ApplicationLibraryService, OneShotRunsBeforeTheServiceNeverStartIt)
{
    TempFolder folder;
    const auto environment = headless (folder);
    juce::StreamingSocket probe;

    // A command-line mode wins over the self-test window and ends the process with its own code;
    // the trait dump runs after the service was prepared but opens no window for the preset.
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* fileWritten;
    };

    const Case cases[] = {
        { { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=missing", "--unit-tests" }, 1, nullptr },
        { { "--dump-param-traits", "--dump-param-traits-path=traits.json", "--loadPreset=missing.state" }, 0, "traits.json" },
    };

    for (const auto& c : cases)
    {
        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, c.arguments), output, errors), c.exitCode)
            << c.arguments.joinIntoString (" ") << "\n" << output << errors;
        EXPECT_FALSE (errors.contains ("missing.state")) << errors;

        if (c.fileWritten != nullptr)
            EXPECT_TRUE (environment.home.getChildFile (c.fileWritten).existsAsFile());
    }
}

// A window-less service asked to show its window, by a plug-in or by a second launch, on a
// machine without a display: it says why in its log and goes on serving.
TEST (ApplicationLibraryService, AWindowRequestWithoutADisplayIsLoggedAndTheServiceGoesOn)
{
    TempFolder folder;
    const auto environment = headless (folder);
    ApplicationProcess application (environment, { "--library-agent" });
    ASSERT_TRUE (application.started());

    AgentPeer plugIn;
    ASSERT_TRUE (waitUntil ([&] { return plugIn.connectAndGreet (environment.agentPort); }, startTimeoutMs))
        << application.output();
    ASSERT_TRUE (plugIn.sendMessage (SolvaranLibraryAgentProtocol::encodeHeaderOnly (SolvaranLibraryAgentProtocol::MessageType::showLibrary)));

    juce::String output, errors;
    EXPECT_EQ (runCommand (ApplicationProcess::command (environment, {}), output, errors, 30000), 0) << errors;

    // Both requests were handled (a later client is still greeted) and the service lives on.
    AgentPeer later;
    EXPECT_TRUE (later.connectAndGreet (environment.agentPort));
    EXPECT_TRUE (plugIn.isConnected());

    later.disconnect (false);
    plugIn.disconnect (false);
    EXPECT_EQ (application.waitForExit (15000), 0);

    // One line for each request.
    const auto log = application.output();
    const juce::String line = "Solvaran DJ application window: No display is available";
    EXPECT_NE (log.indexOf (line), log.lastIndexOf (line)) << log;
}

// A mistyped ZOV_SOLVARAN_DJ_AGENT_PORT keeps the application's service off the link altogether
// (never on the fixed port, where a user's plug-ins would find this library) and says why on
// standard error; the run itself goes on.
TEST (ApplicationLibraryService, AnAgentPortThatIsNoPortIsRefusedWithItsValue)
{
    TempFolder folder;
    const auto environment = headless (folder);

    for (const juce::String value : { "5034O", "70000" })
    {
        auto command = ApplicationProcess::command (environment, { "--dump-param-traits", "--dump-param-traits-path=traits.json" });
        const auto variable = command.indexOf ("ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort));
        ASSERT_GE (variable, 0);
        command.set (variable, "ZOV_SOLVARAN_DJ_AGENT_PORT=" + value);

        juce::String output, errors;
        EXPECT_EQ (runCommand (command, output, errors), 0) << errors;
        EXPECT_TRUE (errors.contains ("Solvaran DJ library agent: ZOV_SOLVARAN_DJ_AGENT_PORT is set to \"" + value
                                      + "\", which is not a port number from 1 to 65535; the Solvaran DJ Library link stays closed"))
            << errors;
    }
}
