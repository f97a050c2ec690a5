#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "agent/server/SolvaranCatalogSnapshotSource.h"
#include "library/database/SolvaranDataFolder.h"
#include "plugin/shell/SolvaranInstanceRule.h"
#include "plugin/shell/SolvaranCaptureState.h"
#include "plugin/shell/SolvaranShowLibraryRequest.h"
#include "plugin/processor/SolvaranAudioProcessor.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "library/scan/SolvaranScanQueue.h"
#include "model/text/SolvaranApplicationData.h"

namespace
{
    SolvaranStandaloneFilterApp* runningApplication()
    {
        return dynamic_cast<SolvaranStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance());
    }

    void logLine (const juce::String& line)
    {
        // The framework's logger writes to standard error when none is set.
        juce::Logger::writeToLog (line);
    }
}

SolvaranStandaloneFilterApp::SolvaranStandaloneFilterApp() = default;

SolvaranStandaloneFilterApp::~SolvaranStandaloneFilterApp()
{
    stopLibraryAgent();
}

bool SolvaranStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    // The framework's check would lock one file for all users of the machine; the application
    // keeps to one instance per user itself (prepareStandaloneApp).
    return true;
}

void SolvaranStandaloneFilterApp::prepareStandaloneApp (const juce::ArgumentList& args)
{
    libraryAgentMode = args.containsOption ("--library-agent");

    // A capture whose options are refused or whose state folder is unusable starts nothing that
    // could write into it; the options go first, so a refused run leaves the folder empty.
    if (isCaptureMode() && (captureOptionsProblem().isNotEmpty() || captureStateProblem().isNotEmpty()))
        return;

    // Only the one application of this user runs the library service on the user's data folder: a
    // second scan queue on the same database would take over the running one's jobs. One-shot
    // runs beside a running application (a trait dump, a state file saved) get an agent without
    // server or queue. A capture run never stands in for the user's application: it takes no
    // claim (an application started during the capture must still open its window and serve
    // plug-ins), serves nothing and keeps its queue to its own state folder.
    const auto capture = isCaptureMode();
    const auto alone = ! capture && instanceLock.claim();

    if (! alone && ! capture && ! commandLineAllowsSecondInstance (args))
    {
        handOverToRunningInstance (args);
        return;
    }

    const auto ownsDataFolder = alone || capture;

    const auto database = getApplicationDataFolder().getChildFile (libraryDatabaseFileName);

    // Any earlier service goes first, agent before queue, so nothing it serves outlives it.
    stopLibraryAgent();

    if (ownsDataFolder)
    {
        SolvaranScanQueue::Options queueOptions;
        queueOptions.databasePath = database.getFullPathName();
        scanQueue = std::make_unique<SolvaranScanQueue> (queueOptions);
    }

    SolvaranLibraryAgent::Options agentOptions;
    agentOptions.databaseFile = database;
    agentOptions.source = std::make_shared<SolvaranCatalogSnapshotSource>();
    agentOptions.showLibraryHandler = []
    {
        juce::MessageManager::callAsync ([]
        {
            if (auto* app = runningApplication())
                app->showMainWindow (juce::ArgumentList ({}, juce::StringArray()));
        });
    };
    agentOptions.clientsChangedHandler = []
    {
        juce::MessageManager::callAsync ([]
        {
            if (auto* app = runningApplication())
                app->quitIfIdle();
        });
    };

    const auto port = solvaranLibraryAgentPort();
    agentOptions.port = port.port;
    agentOptions.serverEnabled = alone && port.error.isEmpty();

    if (port.error.isNotEmpty())
        logLine (agentLogPrefix + port.error);

    libraryAgent = std::make_unique<SolvaranLibraryAgent> (std::move (agentOptions));
    provideLibraryServices ({ libraryAgent.get(), scanQueue.get() });

    if (libraryAgent->getErrorText().isNotEmpty())
        logLine (agentLogPrefix + libraryAgent->getErrorText());

    // Without a window the agent itself tells its plug-ins of other programs' changes; a window,
    // once made, watches for them (hidden too) and tells the agent. Only the process that owns
    // the data folder (and so its scan queue) watches.
    libraryAgent->watchChangesElsewhere (libraryAgentMode && scanQueue != nullptr);

    // An owned timer rather than the framework's fire-and-forget one, whose object leaks when the
    // application quits before it fires (a plug-in that came and went in the first seconds).
    if (libraryAgentMode)
        idleCheck.startTimer (idleCheckDelayMs);
}

void SolvaranStandaloneFilterApp::provideLibraryServices (SolvaranAudioProcessor::LibraryServices services)
{
    // Processors made from now on take them at construction; the window made before (none at
    // start-up) holds one too.
    libraryServices = services;

    if (mainWindow != nullptr)
        if (auto* processor = dynamic_cast<SolvaranAudioProcessor*> (mainWindow->getAudioProcessor()))
            processor->setLibraryServices (services);
}

bool SolvaranStandaloneFilterApp::hasConnectedClient() const
{
    return libraryAgent != nullptr && libraryAgent->hasConnectedClient();
}

void SolvaranStandaloneFilterApp::quitIfIdle()
{
    if (libraryAgent == nullptr || hasConnectedClient())
        return;

    auto* window = getMainWindow();

    if (window == nullptr || ! window->isVisible())
        PluginStandaloneFilterApp::systemRequestedQuit();
}

void SolvaranStandaloneFilterApp::systemRequestedQuit()
{
    if (hasConnectedClient())
    {
        hideMainWindow();
        return;
    }

    // Mix edits the store could not take go with the window: the user decides first.
    quitGuard.requestQuit ([this]() -> SolvaranUnsavedWork*
                           {
                               if (mainWindow != nullptr)
                                   if (auto* processor = mainWindow->getAudioProcessor())
                                       return dynamic_cast<SolvaranUnsavedWork*> (processor->getActiveEditor());

                               return nullptr;
                           },
                           [this] { PluginStandaloneFilterApp::systemRequestedQuit(); },
                           getMainWindow());
}

void SolvaranStandaloneFilterApp::anotherInstanceStarted (const juce::String& commandLine)
{
    const juce::ArgumentList args ({}, juce::StringArray::fromTokens (commandLine, true));

    if (args.containsOption ("--library-agent"))
        return;

    showMainWindow (args);
}

void SolvaranStandaloneFilterApp::handOverToRunningInstance (const juce::ArgumentList& args)
{
    launchRefused = true;

    // A plug-in started the application although it runs: the plug-in finds the agent by itself.
    if (! args.containsOption ("--library-agent"))
    {
        const auto port = solvaranLibraryAgentPort();
        juce::String error = port.error;

        if (error.isNotEmpty() || ! sendShowLibraryRequest (port.port, showRequestTimeoutMs, error))
        {
            logLine (windowLogPrefix + error);

            // The user started the application and sees no window: a launcher shows no standard
            // error, so the reason is shown on the desktop, and the run ends once it is read.
            if (canOpenWindow())
            {
                showHandOverFailure (error);
                return;
            }
        }
    }

    finishWith (0);
}

void SolvaranStandaloneFilterApp::showHandOverFailure (const juce::String& error)
{
    // The framework's own look: this run made no window, so the product's themes hold no colours
    // yet and would paint the text in black on black.
    auto* alert = new juce::AlertWindow (handOverFailedTitle,
                             "ZOV Solvaran DJ already runs for this user, but it did not open its window when asked: " + error
                                 + ".\n\nIt may be serving plug-ins in the background or use another library link port. "
                                   "Quit it, then start ZOV Solvaran DJ again.",
                             juce::MessageBoxIconType::WarningIcon, nullptr);
    alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([] (int)
    {
        if (auto* app = runningApplication())
            app->finishWith (1);
    }), true);
}

void SolvaranStandaloneFilterApp::showMainWindow (const juce::ArgumentList& args)
{
    // A headless service asked to show its window (a plug-in's request, a second launch) keeps
    // serving: the framework would crash making a window without a display.
    if (getMainWindow() == nullptr && ! canOpenWindow())
    {
        logLine (windowLogPrefix + juce::String (noDisplayText));
        return;
    }

    if (const auto created = createMainWindowIfNeeded (args); created.failed())
    {
        logLine (windowLogPrefix + created.getErrorMessage().trimEnd());
        return;
    }

    if (libraryAgent != nullptr)
        libraryAgent->watchChangesElsewhere (false);

    PluginStandaloneFilterApp::showMainWindow (args);
}

void SolvaranStandaloneFilterApp::IdleCheck::timerCallback()
{
    stopTimer();

    if (auto* app = runningApplication())
        app->quitIfIdle();
}

void SolvaranStandaloneFilterApp::stopLibraryAgent()
{
    idleCheck.stopTimer();
    provideLibraryServices ({});

    // The agent stops its server and threads first; then the queue stops its threads, leaving
    // unfinished jobs stored for the next start.
    auto agent = std::move (libraryAgent);
    agent = nullptr;
    auto queue = std::move (scanQueue);
    queue = nullptr;
}

//==============================================================================
void SolvaranStandaloneFilterApp::resetStandaloneState()
{
    auto* alert = SolvaranQuitGuard::makeAlert ("Reset Solvaran DJ",
                             "Restore app appearance, audition levels, and window size? The active Mix and Library "
                             "will not be changed.",
                             juce::MessageBoxIconType::QuestionIcon, getMainWindow());
    alert->addButton ("Reset App", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    alert->enterModalState (true, juce::ModalCallbackFunction::create ([] (int result)
    {
        auto* app = runningApplication();

        if (result != 1 || app == nullptr)
            return;

        auto* processor = dynamic_cast<SolvaranAudioProcessor*> (app->getStandaloneProcessor());
        const auto reset = app->rebuildStandaloneWindow (true, [processor] { return resetProcessorGlobals (processor); });

        if (reset.failed())
            app->showResetIncomplete (reset.getErrorMessage());
    }), true);
}

void SolvaranStandaloneFilterApp::showResetIncomplete (const juce::String& error)
{
    auto* alert = SolvaranQuitGuard::makeAlert ("Reset incomplete", error, juce::MessageBoxIconType::WarningIcon, getMainWindow());
    alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    alert->enterModalState (true, nullptr, true);
}

juce::Result SolvaranStandaloneFilterApp::resetProcessorGlobals (SolvaranAudioProcessor* processor)
{
    if (processor == nullptr)
        return juce::Result::fail (noProcessorText);

    processor->resetToDefaults();
    return juce::Result::ok();
}
