/*
 * Keeps one process-wide list of mode handlers and offers the command line to them in order until
 * one claims it. Start-up code must fill the list before the arguments are offered, since an empty
 * list claims nothing; the list itself has no lock. The option tests beside it read the process's
 * arguments directly and do not depend on the registration.
 */
namespace
{
    PluginCommandLineModeRegistry& registeredModes()
    {
        static PluginCommandLineModeRegistry registry;
        return registry;
    }
}

void registerCommandLineModes (std::vector<PluginCommandLineModeRegistry::Handler> handlers)
{
    registeredModes().handlers = std::move (handlers);
}

bool runRegisteredCommandLineModes (const juce::ArgumentList& args, int& exitCode)
{
    return runCommandLineModeHandlers (registeredModes(), args, exitCode);
}

bool runCommandLineModeHandlers (const PluginCommandLineModeRegistry& registry, const juce::ArgumentList& args,
                                 int& exitCode)
{
    for (const auto& handler : registry.handlers)
    {
        // A fresh code for each handler keeps whatever a declining handler wrote away from the
        // caller's `exitCode`.
        int code = 0;

        if (handler && handler (args, code))
        {
            exitCode = code;
            return true;
        }
    }

    return false;
}

bool commandLineHasOption (const juce::StringArray& arguments, const juce::String& option)
{
    return juce::ArgumentList ({}, arguments).containsOption (option);
}

bool hasCommandLineOption (const juce::String& option)
{
    return commandLineHasOption (juce::JUCEApplicationBase::getCommandLineParameterArray(), option);
}

bool isCaptureCommandLine (const juce::StringArray& arguments)
{
    return commandLineHasOption (arguments, "--capture") || commandLineHasOption (arguments, "--captureName");
}

bool isCaptureMode()
{
    static const bool capture = isCaptureCommandLine (juce::JUCEApplicationBase::getCommandLineParameterArray());
    return capture;
}
