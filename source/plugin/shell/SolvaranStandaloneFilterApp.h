#pragma once

#include <zov_common/zov_common.h>

#include "plugin/processor/SolvaranAudioProcessor.h"
#include "plugin/shell/SolvaranInstanceRule.h"
#include "plugin/shell/SolvaranQuitGuard.h"

/**
    The companion application: the shared standalone shell with Solvaran DJ's library service.

    Every run that gets past the command-line modes and the self-test window starts the library
    service: the scan queue on the data folder's library (which resumes the jobs stored by an
    earlier run) and the library agent that serves the library to plug-in instances on
    127.0.0.1 port 49847 (no server in capture mode). "--library-agent" (how plug-ins start the
    application) runs the service without a window. A one-shot run beside the user's running
    application (a trait dump, a saved state file) gets an agent without server and no queue, so
    the running application's queue keeps its jobs to itself.

    Every processor made in the application while the service runs (its window's, a rebuilt one's)
    takes the agent and the queue at construction (getLibraryServices); the queue may be null while
    the agent is set (such a one-shot run). Stopping the service takes them back first, from the
    main window's processor too.

    Quitting: while the window holds Mix edits the Mix store has not taken (a blocked or full
    store), a quit request first says what would be lost and offers to stay (SolvaranQuitGuard).

    Staying alive: while a plug-in is connected a quit request only hides the window. The
    application quits by itself when no plug-in is connected and no window is visible: checked
    10000 ms after a "--library-agent" start and whenever a plug-in connects or disconnects.

    Other programs' changes to the library (a command-line scan) reach the plug-ins through the
    window, which watches for them while it exists, hidden or not; until a "--library-agent" run
    makes its window, the agent watches for them itself.

    One application per user: command-line runs always run (SolvaranInstanceRule.h); any other
    launch claims the user's instance lock before it starts the service. A capture run never
    claims it: it works on its own state folder, serves nothing and never stands in for the
    user's application. A launch that finds the
    lock held is a second launch: a plain one asks the running instance to show its window over
    the agent link (the framework does not pass a launch on under Linux), a "--library-agent"
    one does nothing; either ends with 0 without starting anything.

    Threads: message thread only. The agent's handlers run on its threads and only post to the
    message thread, where the posted code finds the running application afresh.
*/
class SolvaranStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    static constexpr int idleCheckDelayMs = 10000;
    static constexpr int showRequestTimeoutMs = 2000;
    static constexpr const char* agentLogPrefix = "Solvaran DJ library agent: ";
    static constexpr const char* windowLogPrefix = "Solvaran DJ application window: ";
    static constexpr const char* noProcessorText = "The Solvaran DJ processor is unavailable";
    /** The title of the message a second start shows when the running application did not open
        its window. */
    static constexpr const char* handOverFailedTitle = "ZOV Solvaran DJ is already running";

    SolvaranStandaloneFilterApp();
    ~SolvaranStandaloneFilterApp() override;

    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    void prepareStandaloneApp (const juce::ArgumentList& args) override;
    bool shouldOpenWindow (const juce::ArgumentList&) override { return ! (libraryAgentMode || launchRefused); }
    void resetStandaloneState() override;
    void stopLibraryAgent() override;

    /** Creates the main window when there is none (applying the window options of `args` then)
        and shows it; a failure is logged and nothing is shown. */
    void showMainWindow (const juce::ArgumentList& args);

    /** Quits when the agent serves no connected plug-in and no window is visible. */
    void quitIfIdle();

    /** The reset step of "Reset to defaults...": the processor's global settings back to their
        defaults and saved, so the rebuilt processor starts from them. */
    static juce::Result resetProcessorGlobals (SolvaranAudioProcessor* processor);

private:
    bool hasConnectedClient() const;
    void provideLibraryServices (SolvaranAudioProcessor::LibraryServices services);

public:
    /** The library service the processors of the application's windows work with: the agent and
        the queue while the service runs, none before and after. Message thread. */
    const SolvaranAudioProcessor::LibraryServices& getLibraryServices() const noexcept { return libraryServices; }

private:
    void handOverToRunningInstance (const juce::ArgumentList& args);
    /** Says on the desktop why a second start opened no window; the run ends (1) when it is closed. */
    void showHandOverFailure (const juce::String& error);
    void showResetIncomplete (const juce::String& error);

    /** The one idle check after a "--library-agent" start. */
    struct IdleCheck : juce::Timer
    {
        void timerCallback() override;
    };

    bool libraryAgentMode = false;
    bool launchRefused = false;
    SolvaranQuitGuard quitGuard;
    IdleCheck idleCheck;
    SolvaranInstanceLock instanceLock;
    std::unique_ptr<SolvaranScanQueue> scanQueue;
    std::unique_ptr<SolvaranLibraryAgent> libraryAgent;
    SolvaranAudioProcessor::LibraryServices libraryServices;
};
