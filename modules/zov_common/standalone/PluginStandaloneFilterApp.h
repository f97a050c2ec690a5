#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "../utilities/PluginStopSignals.h"

#include <optional>

/**
    The standalone application shell shared by the family's products: turns the plug-in's processor
    and editor into a desktop application and doubles as a command-line tool.

    Start-up (initialise), in order; every step that ends the process sets the return value first:
      0. An argument that is not UTF-8 text (checked in the constructor, before the framework reads
         the arguments): its number on standard error, return value 1, quit.
      1. "--help": the usage text on standard output, return value 0, quit.
      2. Command-line modes: the first registered handler whose option is present runs to
         completion and its exit code becomes the return value; quit.
      3. "--unit-tests": the self-test window opens and runs the product's self-tests
         (getSelfTestQueueFunction); nothing else runs. The run sets the return value; its window's
         close button, or "--test-auto-close" once the run is over, ends the application.
      4. prepareStandaloneApp(). In capture mode a PluginStopSignals lives from here until
         runCapture() returns, so that the run can stop on Ctrl+C, SIGTERM or SIGHUP (signalReceived).
      5. dumpParameterTraits(): when it handles the command line, its exit code; quit.
      6. runCapture() for "--capture"/"--captureName": when it handles them, its exit code; quit.
      7. shouldOpenWindow() false: keep running without a window.
      8. No display: with "--savePreset=<path>" the preset options run on a processor made
         without a window (its stored "filterState" restored) and the return value says whether
         they worked; otherwise the window cannot open: an error on standard error, return value
         1, quit.
      9. createMainWindowIfNeeded(); on failure its error on standard error, return value 1, quit.
     10. "--savePreset=<path>": the state was saved while the window was made; return value 0, quit.
     11. showMainWindow().

    Quit: a quit request stores the plug-in state under "filterState", dismisses open modal
    dialogs and retries 100 ms later while any was open, then quits. Shutdown clears the default
    look-and-feel, deletes the main window (which stores its position and the audio setup), then
    the self-test window, saves the settings file and calls stopLibraryAgent() last.

    Members are built in the order declared: the look-and-feel manager first (and destroyed last),
    so no window outlives the look-and-feel it draws with.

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

    /** Builds the main window with its audio holder; the holder keeps its state in the user
        settings of the application's settings file. */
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
    /** The product's self-test queue function for the "--unit-tests" window; null runs only the
        registry's placeholder test. */
    virtual PluginUnitTestRegistry::QueueFunction getSelfTestQueueFunction()        { return nullptr; }
    virtual void requestQuit()                                                      { systemRequestedQuit(); }
    virtual void mainWindowCreated (const juce::ArgumentList&) {}
    /** Loads "--loadPreset" into the main window's processor, then saves its state to
        "--savePreset"; empty values are skipped. The first failure is returned. */
    virtual juce::Result applyPresetOptions (const StandaloneOptions& options);
    /** The same on the given processor (none: the failures of the two file operations). */
    static juce::Result applyPresetOptionsTo (juce::AudioProcessor* processor, const StandaloneOptions& options);

    /** See loadStandalonePresetFile and saveStandalonePresetFile. */
    static juce::Result loadPresetFile (juce::AudioProcessor* processor, const juce::String& path);
    static juce::Result savePresetFile (juce::AudioProcessor* processor, const juce::String& path);

    /** The processor held by the main window, or nullptr without one. */
    juce::AudioProcessor* getStandaloneProcessor() const;
    /** Themes the main window's Options button and asks for the minimise, maximise and close
        buttons on the right of the title bar. Called before the window is first shown. */
    virtual void configureWindowDecoration();
    /** The Options menu's reset: rebuilds the window and processor at their defaults. */
    virtual void resetStandaloneState()                                             { rebuildStandaloneWindow (true, {}); }
    virtual void mainWindowFirstShown (const juce::ArgumentList&) {}
    /** Called last by shutdown, after both windows are gone. */
    virtual void stopLibraryAgent() {}

    /** The main window's Options button: the window's own for a PluginStandaloneFilterWindow, else
        the first child text button reading "Options"; null without a main window. */
    juce::TextButton* findOptionsButton() const;

    /** The reset of the main window and its processor (PluginStandaloneFilterWindow::rebuild);
        fails with unavailableWindowText, changing nothing, without such a window. */
    juce::Result rebuildStandaloneWindow (bool resetWindowPosition, const std::function<juce::Result()>& resetStep);

    static constexpr const char* unavailableWindowText = "The standalone window is unavailable";

    /** The running application's look-and-feel manager, or null when no application runs (as in a
        plug-in). */
    static PluginLookAndFeelManager* sharedLookAndFeelManager;

    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return lookAndFeelManager; }
    juce::Component* getTestWindow() const noexcept            { return testWindow.get(); }

    juce::Result createMainWindowIfNeeded (const juce::ArgumentList& args);
    void showMainWindow (const juce::ArgumentList& args);
    void hideMainWindow();
    juce::Component* getMainWindow() const            { return mainWindow.get(); }

    /** The style of the application's default look-and-feel, which the main window draws with. */
    static constexpr int mainWindowStyle = 3;

    /** After a theme change: the main window and everything in it are told that the look-and-feel
        changed (it keeps the default one). Nothing without a main window. */
    void applyLookAndFeelToWindows();

    /** The arguments as the shell reads them: the process arguments without the program name. */
    static juce::ArgumentList getStandaloneArguments();

    /** True when a window can be shown on this machine (an X11 or Wayland display is set). */
    static bool hasDisplay();

    /** True when a display is set and the framework reaches it (it has a screen). */
    static bool canOpenWindow();

    static constexpr const char* noDisplayText = "No display is available, so the window cannot open.";

    /** The settings file's user settings (the main window's holder keeps its state there). */
    juce::PropertiesFile* getUserSettings()                    { return appProperties.getUserSettings(); }

protected:
    void finishWith (int returnValue);

    /** Ctrl+C, SIGTERM and SIGHUP from the application's construction until its command-line modes
        have run: the slow part of a start (the look-and-feel, the settings, the product's preparation)
        comes before a mode takes the signals, and a signal sent meanwhile would end the process
        without a word (SIGTERM, SIGHUP) or be lost (Ctrl+C) instead of stopping the mode. */
    std::optional<PluginStopSignals> earlyStopSignals;

    /** The arguments that were not UTF-8 text (see replaceMalformedProcessArguments). */
    const juce::Array<int> malformedArguments;

    /** The preset options on a processor of its own, for a run that has no display. */
    juce::Result applyPresetOptionsWithoutWindow (const StandaloneOptions& options);
    void saveFilterState();

    PluginLookAndFeelManager lookAndFeelManager;
    PluginCheckedProperties appProperties { pluginProductIdentity().name + " application settings" };
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<PluginUnitTestWindow> testWindow;
    bool mainWindowShown = false;
    bool defaultLookAndFeelSet = false;   // by the first window made
};
