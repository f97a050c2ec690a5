#include "../utilities/PluginStopSignals.h"
#include "../test/PluginTestOptions.h"

#include <csignal>
#include <optional>

PluginLookAndFeelManager* PluginStandaloneFilterApp::sharedLookAndFeelManager = nullptr;

namespace
{
    // The framework's Ctrl+C handler, which asks the message loop to quit.
    struct sigaction interruptAction {};

    void terminateAsInterrupt (int)
    {
        if (interruptAction.sa_handler != SIG_DFL && interruptAction.sa_handler != SIG_IGN)
            interruptAction.sa_handler (SIGINT);
    }

    /** SIGTERM (`kill`, a CI's time limit, a session ending) and SIGHUP (the terminal that
        started the application closing) do what Ctrl+C does: a self-test run quits, reports what
        it cut short and removes its temporary files, and a window quits as the framework quits on
        Ctrl+C (without asking: a signal cannot wait for an answer), so that its work is saved or
        kept on the way out instead of the process ending on the spot. */
    void terminateAsCtrlC()
    {
        // Without a handler of the framework's for Ctrl+C, the signals keep their own action:
        // passed on to nothing, they would be lost.
        if (sigaction (SIGINT, nullptr, &interruptAction) != 0 || (interruptAction.sa_flags & SA_SIGINFO) != 0
            || interruptAction.sa_handler == SIG_DFL || interruptAction.sa_handler == SIG_IGN)
            return;

        for (const auto signalNumber : { SIGTERM, SIGHUP })
        {
            // A mode that took the signal for itself (a capture's stop signals) keeps it, and so
            // does a signal ignored from the start (`nohup`).
            struct sigaction current {};

            if (sigaction (signalNumber, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
                || (current.sa_handler != SIG_DFL && current.sa_handler != terminateAsInterrupt))
                continue;

            struct sigaction action {};
            action.sa_handler = terminateAsInterrupt;
            sigemptyset (&action.sa_mask);
            sigaction (signalNumber, &action, nullptr);
        }
    }

    void noteSelfTestStop (int signalNumber)
    {
        PluginTests::noteStopSignal (signalNumber);
        terminateAsInterrupt (signalNumber);
    }

    /** A self-test run quits on Ctrl+C, SIGTERM and SIGHUP as terminateAsCtrlC has it, and notes
        the stop for the run itself as well, from here until the process ends: the message loop
        that the framework's handler tells may be held up by the run's own output (a report pipe
        waiting for its reader, standard output into a pipe nobody reads), and every such wait asks
        the run whether a stop came, whenever it came. */
    void stopSelfTestsOnCtrlC()
    {
        terminateAsCtrlC();

        for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        {
            // Only where the framework's handler, or the forwarding to it, took the signal.
            struct sigaction current {};
            const auto forwarded = signalNumber == SIGINT ? interruptAction.sa_handler : terminateAsInterrupt;

            if (sigaction (signalNumber, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
                || current.sa_handler != forwarded || forwarded == SIG_DFL || forwarded == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = noteSelfTestStop;
            sigemptyset (&action.sa_mask);
            sigaction (signalNumber, &action, nullptr);
        }
    }
}

PluginStandaloneFilterApp::PluginStandaloneFilterApp()
    : earlyStopSignals (std::in_place),
      malformedArguments (replaceMalformedProcessArguments())
{
    // Under a file-size limit (ulimit -f) the system ends a process that writes past it with
    // SIGXFSZ, which would kill the application in the middle of a save, leaving its temporary
    // file behind and telling nobody. Ignored, the write fails with "File too large" instead, and
    // every writer reports it the way it reports a full disk. Set first, before any mode writes.
    std::signal (SIGXFSZ, SIG_IGN);

    // The same for a report going to a pipe whose reader has gone (`| head`, a FIFO closed
    // early): SIGPIPE would end a mode without a word; ignored, the write fails with "Broken
    // pipe" and the mode says it could not write its report. (Sockets send without the signal.)
    std::signal (SIGPIPE, SIG_IGN);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    sharedLookAndFeelManager = &lookAndFeelManager;

    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    appProperties.setStorageParameters (options);
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp()
{
    if (sharedLookAndFeelManager == &lookAndFeelManager)
        sharedLookAndFeelManager = nullptr;

    testWindow = nullptr;
    mainWindow = nullptr;
}

const juce::String PluginStandaloneFilterApp::getApplicationName()
{
    return pluginProductIdentity().name;
}

const juce::String PluginStandaloneFilterApp::getApplicationVersion()
{
    return pluginProductIdentity().version;
}

juce::ArgumentList PluginStandaloneFilterApp::getStandaloneArguments()
{
    return juce::ArgumentList ({}, getCommandLineParameterArray());
}

bool PluginStandaloneFilterApp::dumpParameterTraits (const juce::ArgumentList& args, int& exitCode)
{
    if (! args.containsOption ("--dump-param-traits"))
        return false;

    const auto path = args.containsOption ("--dump-param-traits-path")
                          ? args.getValueForOption ("--dump-param-traits-path")
                          : juce::String();

    // The common processor alone, so that no product state, library or window is involved.
    PluginAudioProcessor processor;
    exitCode = ::dumpParameterTraits (processor, processor.getParams(), path) ? 0 : 1;
    return true;
}

bool PluginStandaloneFilterApp::hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
        || juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {}).isNotEmpty();
}

bool PluginStandaloneFilterApp::canOpenWindow()
{
    // A display that is named but cannot be reached gives the framework no screen; a window made
    // then would crash in its constructor.
    return hasDisplay() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

PluginStandaloneFilterApp::StandaloneOptions PluginStandaloneFilterApp::parseStandaloneOptions (const juce::ArgumentList& args) const
{
    StandaloneOptions options;
    options.help = args.containsOption ("--help");

    if (args.containsOption ("--loadPreset"))
        options.loadPreset = args.getValueForOption ("--loadPreset");

    if (args.containsOption ("--savePreset"))
        options.savePreset = args.getValueForOption ("--savePreset");

    return options;
}

juce::String PluginStandaloneFilterApp::getCommandLineUsage()
{
    return getApplicationName()
         + " standalone CLI\n"
           "\n"
           "Usage:\n"
           "  <standalone-app> [--help] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]\n"
           "\n"
           "Options:\n"
           "  --help               Show this help and exit.\n"
           "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
           "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
           "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
           "  --dump-param-traits-path=<path>\n"
           "                       Override the parameter metadata output path.\n"
           "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

void PluginStandaloneFilterApp::finishWith (int returnValue)
{
    setApplicationReturnValue (returnValue);
    quit();
}

void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    if (! malformedArguments.isEmpty())
    {
        writeConsole (malformedArgumentsMessage (malformedArguments) + "\n", true);
        finishWith (1);
        return;
    }

    const auto args = getStandaloneArguments();
    const auto options = parseStandaloneOptions (args);

    if (options.help)
    {
        finishWith (writeReportToStandardOutput (getCommandLineUsage(), "the command-line help") ? 0 : 1);
        return;
    }

    {
        int exitCode = 0;
        const auto modeRan = runRegisteredCommandLineModes (args, exitCode);
        const auto earlySignal = PluginStopSignals::signalReceived();
        earlyStopSignals.reset();

        if (modeRan)
        {
            finishWith (exitCode);
            return;
        }

        // A self-test run takes the signals before the early one is passed on, so that it
        // reaches the run too.
        if (hasCommandLineOption (PluginTestOptions::unitTests))
            stopSelfTestsOnCtrlC();

        // No mode ran to take it: the signal goes where it would have gone without the early
        // handlers (the framework's Ctrl+C handler, which quits; SIGTERM's own action).
        if (earlySignal != 0)
            std::raise (earlySignal);
    }

    if (hasCommandLineOption (PluginTestOptions::unitTests))
    {
        // A misspelt option would otherwise be ignored, and tests run that were not asked for.
        if (const auto checked = PluginTestOptions::check (args); checked.failed())
        {
            writeConsole (checked.getErrorMessage() + "\n", true);
            finishWith (1);
            return;
        }

        // The test window cannot be built without a screen (the framework would crash placing it).
        if (! canOpenWindow())
        {
            writeConsole ("The self-tests run in a window and need a display; none is available, so no test ran.\n", true);
            finishWith (1);
            return;
        }

        testWindow = std::make_unique<PluginUnitTestWindow> (getSelfTestQueueFunction());
        return;
    }

    // A capture stops on Ctrl+C, SIGTERM or SIGHUP from before it prepares its state folder until
    // its run ends; the run checks for the stop (PluginStopSignals), the framework's own handler
    // would only post a quit that the run, holding the message thread, never reads.
    std::optional<PluginStopSignals> captureStopSignals;

    if (isCaptureMode())
        captureStopSignals.emplace();

    prepareStandaloneApp (args);

    int exitCode = 0;

    if (dumpParameterTraits (args, exitCode))
    {
        finishWith (exitCode);
        return;
    }

    exitCode = 0;
    if (isCaptureMode() && runCapture (args, exitCode))
    {
        finishWith (exitCode);
        return;
    }

    // From here on SIGTERM quits as Ctrl+C does, the window and the window-less library service
    // alike: the service's scan queue then puts back the file under way instead of leaving it
    // marked for the next start.
    terminateAsCtrlC();

    if (! shouldOpenWindow (args))
        return;

    // Without a display the framework cannot make a window; say so instead of failing obscurely.
    // Saving a state file needs the processor only, so it goes ahead without one.
    if (! canOpenWindow())
    {
        if (options.savePreset.isNotEmpty())
        {
            const auto saved = applyPresetOptionsWithoutWindow (options);

            if (saved.failed())
                writeConsole (saved.getErrorMessage(), true);

            finishWith (saved.failed() ? 1 : 0);
            return;
        }

        writeConsole (juce::String (noDisplayText) + " Run with --help for the command-line options.\n", true);
        finishWith (1);
        return;
    }

    const auto created = createMainWindowIfNeeded (args);

    if (created.failed())
    {
        writeConsole (created.getErrorMessage(), true);
        finishWith (1);
        return;
    }

    if (options.savePreset.isNotEmpty())
    {
        finishWith (0);
        return;
    }

    showMainWindow (args);
}

juce::StandaloneFilterWindow* PluginStandaloneFilterApp::createWindow()
{
    // The callbacks find the application afresh: the window may outlive a quit in progress.
    return new PluginStandaloneFilterWindow (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        appProperties.getUserSettings(),
        []
        {
            if (auto* app = dynamic_cast<PluginStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance()))
                app->resetStandaloneState();
        },
        []
        {
            if (auto* app = dynamic_cast<PluginStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance()))
                app->requestQuit();
        });
}

juce::Result PluginStandaloneFilterApp::createMainWindowIfNeeded (const juce::ArgumentList& args)
{
    if (mainWindow != nullptr)
        return juce::Result::ok();

    mainWindow.reset (createWindow());
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeelManager.getLookAndFeel (mainWindowStyle));
    // Tagged with the default's style, so a theme change re-notifies the window without giving it
    // another look-and-feel.
    mainWindow->getProperties().set (PluginLookAndFeelManager::keyProperty, mainWindowStyle);
    defaultLookAndFeelSet = true;
    mainWindowCreated (args);

    const auto result = applyPresetOptions (parseStandaloneOptions (args));

    if (result.failed())
    {
        mainWindow = nullptr;
        return result;
    }

    return juce::Result::ok();
}

void PluginStandaloneFilterApp::applyLookAndFeelToWindows()
{
    if (mainWindow != nullptr)
        lookAndFeelManager.applyLookAndFeel (mainWindow.get());
}

void PluginStandaloneFilterApp::showMainWindow (const juce::ArgumentList& args)
{
    if (mainWindow == nullptr)
        return;

    if (! mainWindowShown)
        configureWindowDecoration();

    mainWindow->setMinimised (false);
    mainWindow->setVisible (true);
    mainWindow->toFront (true);
    mainWindow->grabKeyboardFocus();

    if (! mainWindowShown)
    {
        mainWindowShown = true;
        mainWindowFirstShown (args);
    }
}

void PluginStandaloneFilterApp::saveFilterState()
{
    if (mainWindow != nullptr && mainWindow->pluginHolder != nullptr)
        mainWindow->pluginHolder->savePluginState();
}

void PluginStandaloneFilterApp::hideMainWindow()
{
    if (mainWindow == nullptr)
        return;

    saveFilterState();
    mainWindow->setVisible (false);
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    saveFilterState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

void PluginStandaloneFilterApp::shutdown()
{
    // Only a run that made a window set the default look-and-feel. Touching it otherwise would
    // start the framework's desktop, which connects to an X server even without DISPLAY (it falls
    // back to ":0") and ends the process with 1 when that server goes away meanwhile.
    if (defaultLookAndFeelSet)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    mainWindow = nullptr;
    mainWindowShown = false;
    testWindow = nullptr;
    appProperties.saveIfNeeded();
    stopLibraryAgent();
}

void PluginStandaloneFilterApp::configureWindowDecoration()
{
    if (auto* button = findOptionsButton())
        button->getProperties().set (PluginLookAndFeel::themedProperty, true);

    if (mainWindow != nullptr)
        mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                                    | juce::DocumentWindow::closeButton,
                                                false);
}

juce::TextButton* PluginStandaloneFilterApp::findOptionsButton() const
{
    if (mainWindow == nullptr)
        return nullptr;

    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get()))
        return &window->getOptionsButton();

    for (auto* child : mainWindow->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
            return button;

    return nullptr;
}

juce::Result PluginStandaloneFilterApp::rebuildStandaloneWindow (bool resetWindowPosition,
                                                                 const std::function<juce::Result()>& resetStep)
{
    auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get());

    if (window == nullptr || window->pluginHolder == nullptr)
        return juce::Result::fail (unavailableWindowText);

    return window->rebuild (resetWindowPosition, resetStep);
}

//==============================================================================
juce::AudioProcessor* PluginStandaloneFilterApp::getStandaloneProcessor() const
{
    if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
        return nullptr;

    return mainWindow->pluginHolder->processor.get();
}

juce::Result PluginStandaloneFilterApp::loadPresetFile (juce::AudioProcessor* processor, const juce::String& path)
{
    return loadStandalonePresetFile (processor, path);
}

juce::Result PluginStandaloneFilterApp::savePresetFile (juce::AudioProcessor* processor, const juce::String& path)
{
    return saveStandalonePresetFile (processor, path);
}

juce::Result PluginStandaloneFilterApp::applyPresetOptions (const StandaloneOptions& options)
{
    return applyPresetOptionsTo (getStandaloneProcessor(), options);
}

juce::Result PluginStandaloneFilterApp::applyPresetOptionsTo (juce::AudioProcessor* processor, const StandaloneOptions& options)
{
    if (options.loadPreset.isNotEmpty())
        if (const auto loaded = loadPresetFile (processor, options.loadPreset); loaded.failed())
            return loaded;

    if (options.savePreset.isNotEmpty())
        if (const auto saved = savePresetFile (processor, options.savePreset); saved.failed())
            return saved;

    return juce::Result::ok();
}

juce::Result PluginStandaloneFilterApp::applyPresetOptionsWithoutWindow (const StandaloneOptions& options)
{
    // The processor as the window's holder would make it: the standalone wrapper type and the
    // state stored under "filterState" (an empty or undecodable value is ignored).
    auto processor = createPluginProcessorOfType (juce::AudioProcessor::wrapperType_Standalone);

    if (processor == nullptr)
        return juce::Result::fail ("Failed to access the standalone processor.\n");

    if (auto* settings = appProperties.getUserSettings())
    {
        juce::MemoryBlock state;

        if (state.fromBase64Encoding (settings->getValue ("filterState")) && state.getSize() > 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());
    }

    return applyPresetOptionsTo (processor.get(), options);
}
