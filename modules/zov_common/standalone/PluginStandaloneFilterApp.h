#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/**
    The standalone application shell shared by the family's products: turns the plug-in's processor
    and editor into a desktop application and doubles as a command-line tool.

    Start-up (initialise), in order; every step that ends the process sets the return value first:
      1. "--help": the usage text on standard output, return value 0, quit.
      2. Command-line modes: the first registered handler whose option is present runs to
         completion and its exit code becomes the return value; quit.
      3. prepareStandaloneApp().
      4. dumpParameterTraits(): when it handles the command line, its exit code; quit.
      5. runCapture() for "--capture"/"--captureName": when it handles them, its exit code; quit.
      6. shouldOpenWindow() false: keep running without a window.
      7. No display: the window cannot open; an error on standard error, return value 1, quit.
      8. createMainWindowIfNeeded(); on failure its error on standard error, return value 1, quit.
      9. showMainWindow().

    Derived applications change the behaviour through the virtual hooks.
    Threads: everything here runs on the message thread.
*/
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    struct StandaloneOptions
    {
        bool help = false;
        juce::String loadPreset;
        juce::String savePreset;
    };

    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override        { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;
    void memoryWarningReceived() override {}
    bool backButtonPressed() override                 { return false; }

    virtual juce::StandaloneFilterWindow* createWindow();
    virtual StandaloneOptions parseStandaloneOptions (const juce::ArgumentList& args) const;
    virtual juce::String getCommandLineUsage();
    virtual void prepareStandaloneApp (const juce::ArgumentList&) {}
    /** With "--dump-param-traits": writes the parameter trait file (to the value of
        "--dump-param-traits-path=<path>", else the default file in the working folder) from a
        fresh common processor, sets exitCode to 0 when written and 1 otherwise, and returns true.
        Without the option returns false and changes nothing. */
    virtual bool dumpParameterTraits (const juce::ArgumentList& args, int& exitCode);
    virtual bool runCapture (const juce::ArgumentList&, int& /*exitCode*/)          { return false; }
    virtual bool shouldOpenWindow (const juce::ArgumentList&)                       { return true; }
    virtual void requestQuit()                                                      { systemRequestedQuit(); }
    virtual void mainWindowCreated (const juce::ArgumentList&) {}
    /** Loads "--loadPreset" into the main window's processor, then saves its state to
        "--savePreset"; empty values are skipped. The first failure is returned. */
    virtual juce::Result applyPresetOptions (const StandaloneOptions& options);

    /** See loadStandalonePresetFile and saveStandalonePresetFile. */
    static juce::Result loadPresetFile (juce::AudioProcessor* processor, const juce::String& path);
    static juce::Result savePresetFile (juce::AudioProcessor* processor, const juce::String& path);

    /** The processor held by the main window, or nullptr without one. */
    juce::AudioProcessor* getStandaloneProcessor() const;
    virtual void mainWindowFirstShown (const juce::ArgumentList&) {}
    virtual void stopLibraryAgent() {}

    juce::Result createMainWindowIfNeeded (const juce::ArgumentList& args);
    void showMainWindow (const juce::ArgumentList& args);
    void hideMainWindow();
    juce::Component* getMainWindow() const            { return mainWindow.get(); }

    /** The arguments as the shell reads them: the process arguments without the program name. */
    static juce::ArgumentList getStandaloneArguments();

    /** True when a window can be shown on this machine (an X11 or Wayland display is set). */
    static bool hasDisplay();

protected:
    void finishWith (int returnValue);
    void saveFilterState();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    bool mainWindowShown = false;
};
