PluginStandaloneFilterApp::PluginStandaloneFilterApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp() = default;

const juce::String PluginStandaloneFilterApp::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String PluginStandaloneFilterApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

juce::String PluginStandaloneFilterApp::getUsageText() const
{
    return juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString + "\n"
         + "Usage: \"" + JucePlugin_Name + "\" [options]\n"
         + "  --help    print this text and exit\n"
         + "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
         + "  --dump-param-traits-path=<path>\n"
         + "                       Override the parameter metadata output path.\n";
}

std::optional<int> PluginStandaloneFilterApp::runCommandLineMode (const juce::ArgumentList&)
{
    return std::nullopt;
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

juce::StandaloneFilterWindow* PluginStandaloneFilterApp::createWindow()
{
    return new juce::StandaloneFilterWindow (getApplicationName(),
                                             juce::LookAndFeel::getDefaultLookAndFeel()
                                                 .findColour (juce::ResizableWindow::backgroundColourId),
                                             appProperties.getUserSettings(),
                                             false, {}, nullptr, {});
}

void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    const juce::ArgumentList args (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                       .getFullPathName(),
                                   getCommandLineParameterArray());

    if (args.containsOption ("--help"))
    {
        writeConsole (getUsageText(), false);
        setApplicationReturnValue (0);
        quit();
        return;
    }

    if (const auto exitCode = runCommandLineMode (args))
    {
        setApplicationReturnValue (*exitCode);
        quit();
        return;
    }

    if (int exitCode = 0; dumpParameterTraits (args, exitCode))
    {
        setApplicationReturnValue (exitCode);
        quit();
        return;
    }

    if (! hasDisplay())
    {
        writeConsole ("No display is available, so the window cannot open.\n" + getUsageText(), true);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);
}

void PluginStandaloneFilterApp::shutdown()
{
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    quit();
}
