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
    static constexpr const char* viewNeverOpenedText = captureViewAfterTheEndText;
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

/** Every named view of the window, one screenshot each: "--listCaptureViews" prints them and
    scripts/capture-views.sh captures each at both sizes. openEditorCaptureView opens only these (see
    listedCaptureView), so a view it learns is refused until it is added here. Other spellings of a
    listed view ("saved-gems", "key-character", "mix.tracklist", "mix.share") are left out,
    and the views named after a preset or rule ("transition-presets.<id>",
    "transition-rule-builder.<id>") appear by one example. The two loading views come last: they
    freeze the window in its loading state. */
inline constexpr const char* solvaranCaptureViews[] = {
    "library", "library.search", "library.finder-tags", "library.playback-gain-cue",
    "library.columns", "library.columns.auto", "library.columns.reset",
    "mix", "mix.playlist", "mix.columns", "mix.columns.auto", "mix.columns.reset",
    "mix-map", "share", "exclusions", "settings", "settings.whole-track", "settings.allowed-keys",
    "settings.bpm-limits", "settings.bpm-exact", "settings.bpm-ignore", "settings.bpm-rounded",
    "settings.bpm-half-double", "mix.settings.keylock", "mix.settings.keylock-zero",
    "mix.bpm-keylock", "mix.bpm-limits", "mix.bpm-effective",
    "mix-browser", "transition-presets", "transition-presets.parallel-intervals",
    "transition-rule-builder", "transition-rule-builder.steady-harmony", "gem-finder",
    "settings-presets", "settings-presets.user", "settings-presets.applied", "settings-presets.factory",
    "settings-presets.default", "settings-presets.default.factory",
    "gems", "gems.columns", "gems.columns.auto", "gems.columns.reset",
    "key-guide", "key-guide.advanced", "key-guide.target-major-minor", "key-guide.target-advanced",
    "key-guide.tracks-major-minor", "key-guide.tracks-advanced", "key-guide.tracks-advanced-fifths",
    "config", "config.setup", "update", "about",
    "library.loading", "mix.loading",
};

/** The command-line mode "--listCaptureViews": prints solvaranCaptureViews, one per line, on
    standard output; exit code 0. False (nothing done) without the option. */
bool tryRunCaptureViewListMode (const juce::ArgumentList& args, int& exitCode);

/** The entry of solvaranCaptureViews a view name stands for: the name trimmed, lower-cased and
    without ".wide" when it is listed; the listed view for another spelling of it ("saved-gems",
    "mix.exclusions", ...); the listed example for a preset or rule named after "transition-presets."
    or "transition-rule-builder.". Empty for a name that stands for no listed view. */
juce::String listedCaptureView (const juce::String& name);

/** Opens a named view of the editor: trimmed and lower-cased, ".wide" sets the editor to
    1440 x 900 first. False for a view this window does not have, or one that is not listed. */
bool openEditorCaptureView (juce::Component& editor, const juce::String& name);

class SolvaranMixComponent;

/** Opens a view of the Mix page ("tracklist", "playlist", "loading", "columns...", "mix-map",
    "share", "exclusions", "settings" and its checks, "mix-browser", "transition-presets" with an
    optional "." and factory preset id, "transition-rule-builder" with an optional "." and rule id,
    "gem-finder", "settings-presets..."); false for a view the page does not have or could not
    reach. */
bool openMixCaptureView (SolvaranMixComponent& mix, const juce::String& name);

/** The application's capture run: exit code 0 on success, 1 otherwise (with one line on standard
    error saying why). The application shell holds a PluginStopSignals around it (and around the
    preparation of the state folder before it): Ctrl+C or SIGTERM stops the run, which then says
    "Capture stopped by ...; no output was written." and puts no output in place. */
int runSolvaranCapture();
