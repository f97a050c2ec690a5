#pragma once

#include <zov_common/zov_common.h>
#include <zov_common/utilities/PluginCapture.h>
#include "plugin/shell/SolvaranCaptureState.h"

class SolvaranAudioProcessor;

/**
    Solvaran DJ's capture run: the processor's editor rendered off-screen while the input file plays
    through the processor, with the "captureView" special command putting the editor into a named
    view at its time.

    The state folder ("--captureState") must be an existing, empty folder other than the user's own
    data folder; it is judged once, as it was when the process started, before the library service
    puts anything into it.
*/
class SolvaranCapture : public PluginCapture
{
public:
    static constexpr const char* windowTitle = "Solvaran DJ capture";
    static constexpr const char* isolatedStateText = "Solvaran DJ capture requires an isolated --captureState directory";
    static constexpr const char* prepareFailedText = "Could not prepare Solvaran DJ capture state: ";
    static constexpr const char* unknownViewText = "Unknown or unavailable Solvaran DJ capture view: ";
    static constexpr const char* viewNeverOpenedText = "Solvaran DJ capture view set after the end of the input, never opened: ";
    static constexpr int wideWidth = 1440;
    static constexpr int wideHeight = 900;

    SolvaranCapture() : PluginCapture (windowTitle) {}
    ~SolvaranCapture() override = default;

    /** Renders the processor's editor through the input file; true on success. A view that could
        not be opened or whose check failed fails the run, also after frames were rendered, and so
        does a view set for a time the input never reaches (each named on standard error). */
    bool capture (SolvaranAudioProcessor& processor);

    /** The special handler of the run: "captureView" opens its view, the other commands do nothing. */
    bool runCaptureViewCommand (PluginCaptureAutomation::Range& range, float time);

private:
    /** Names each view still waiting for its time once the input has played, on standard error;
        true when there was one. */
    bool reportViewsNeverOpened() const;

    juce::Component* editor = nullptr;
};

/** Opens a named view of the editor: trimmed and lower-cased, ".wide" sets the editor to
    1440 x 900 first. False for a view this window does not have. */
bool openEditorCaptureView (juce::Component& editor, const juce::String& name);

class SolvaranMixComponent;

/** Opens a view of the Mix page ("tracklist", "playlist", "loading", "columns...", "mix-map",
    "share", "exclusions", "settings" and its checks, "mix-browser", "transition-presets" with an
    optional "." and factory preset id, "transition-rule-builder" with an optional "." and rule id,
    "gem-finder", "settings-presets..."); false for a view the page does not have or could not
    reach. */
bool openMixCaptureView (SolvaranMixComponent& mix, const juce::String& name);

/** The application's capture run: exit code 0 on success, 1 otherwise (with one line on standard
    error saying why). */
int runSolvaranCapture();
