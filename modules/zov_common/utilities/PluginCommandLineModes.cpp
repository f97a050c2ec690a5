// The product supplies its mode list. This weak fallback (no modes) lets programs that link the
// framework library without the product link at all; the product's programs name their own list so
// that its definition is always the one linked.
__attribute__ ((weak)) void registerCommandLineModes (PluginCommandLineModeRegistry&)
{
}

bool runCommandLineModeHandlers (PluginCommandLineModeRegistry& registry, const juce::ArgumentList& args,
                                 int& exitCode)
{
    if (! registry.registered)
    {
        registerCommandLineModes (registry);
        registry.registered = true;
    }

    for (const auto& handler : registry.handlers)
    {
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
