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

bool hasCommandLineOption (const juce::String& option)
{
    const juce::ArgumentList args ({}, juce::JUCEApplicationBase::getCommandLineParameterArray());
    return args.containsOption (option);
}
