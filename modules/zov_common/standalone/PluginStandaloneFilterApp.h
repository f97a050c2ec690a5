#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/**
    The standalone application shell shared by the family's products.

    Start-up order: "--help" prints the usage and quits with 0; otherwise the product's
    runCommandLineMode() may run a command-line mode to completion, whose result becomes the exit
    code, before any window exists; otherwise "--dump-param-traits" writes the parameter trait
    file and quits (0 written, 1 failed); otherwise the main window opens. Without a display the
    window cannot open, so the usage is printed and the exit code is 1.

    Threads: everything here runs on the message thread.
*/
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override        { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

protected:
    /** The usage text printed by "--help". */
    virtual juce::String getUsageText() const;

    /** Runs the first command-line mode present and returns its exit code, or nothing when the
        command line asks for no mode. Called before any window exists. */
    virtual std::optional<int> runCommandLineMode (const juce::ArgumentList& args);

    /** With "--dump-param-traits": writes the parameter trait file (to the value of
        "--dump-param-traits-path=<path>", or the default file in the working folder) from a fresh
        common processor, sets exitCode to 0 when written and 1 otherwise, and returns true.
        Without the option returns false and changes nothing. Called before any window exists. */
    virtual bool dumpParameterTraits (const juce::ArgumentList& args, int& exitCode);

    virtual juce::StandaloneFilterWindow* createWindow();

    static bool hasDisplay();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
