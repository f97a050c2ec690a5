#pragma once

/**
    The command-line modes of the standalone application. A handler takes the parsed arguments and
    an exit code; it returns false when its option is absent (the exit code untouched) and true when
    it recognised its option and ran its mode to completion (the exit code set).

    The product's shell registers its handlers at start-up (registerCommandLineModes); the
    standalone shell offers the arguments to them (runRegisteredCommandLineModes).
*/
struct PluginCommandLineModeRegistry
{
    using Handler = std::function<bool (const juce::ArgumentList&, int&)>;

    std::vector<Handler> handlers;
};

/** Makes `handlers` the process's mode list, in the order they are tried (replacing any earlier
    list). Message thread, at start-up. */
void registerCommandLineModes (std::vector<PluginCommandLineModeRegistry::Handler> handlers);

/** Offers the arguments to each handler in order and returns true at the first one that ran (its
    exit code in `exitCode`); false when none did. */
bool runCommandLineModeHandlers (const PluginCommandLineModeRegistry& registry, const juce::ArgumentList& args,
                                 int& exitCode);

/** runCommandLineModeHandlers over the registered list. */
bool runRegisteredCommandLineModes (const juce::ArgumentList& args, int& exitCode);

/** True when the process command line holds the option, alone or as "<option>=<value>". In a
    plug-in the process has no recorded arguments, so the answer is always false there. */
bool hasCommandLineOption (const juce::String& option);

/** The same test on a given argument list (the arguments after the program name). An argument
    that merely starts with the option ("--captureNames" for "--captureName") does not count. */
bool commandLineHasOption (const juce::StringArray& arguments, const juce::String& option);

/** True when the arguments ask for a capture run: "--capture" or "--captureName" is present. */
bool isCaptureCommandLine (const juce::StringArray& arguments);

/** isCaptureCommandLine() of the process's arguments, decided on the first call (thread-safe) and
    kept for the life of the process, so every caller sees the same answer. */
bool isCaptureMode();
