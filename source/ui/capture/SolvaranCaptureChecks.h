#pragma once

#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"

#include <juce_core/juce_core.h>

#include <functional>

class SolvaranMixComponent;

/**
    The capture views that check a feature through its own controls: they drive the Mix settings
    panel or the preset browser as a user would, compare the result with what the feature must do
    and report whether every requirement held. The preset checks also leave a check file with a
    fixed "Passed" line in the data folder.

    Message thread only, inside a capture run; the waits let the message loop run.
*/

/** Lets the message loop run in 50 ms slices until the condition holds, at most 200 of them;
    the condition's last answer. */
bool waitForCaptureCondition (const std::function<bool()>& condition);

/** "settings.bpm-limits", "-exact", "-ignore", "-rounded", "-half-double": the settings panel's
    BPM controls for one tempo policy. */
bool runBpmControlsCheck (SolvaranMixComponent& mix, const juce::String& view);

/** "settings.keylock" and "settings.keylock-zero": the BPM controls under keylock. */
bool runKeylockControlsCheck (SolvaranMixComponent& mix, bool zeroAllowances);

/** "bpm-keylock", "bpm-limits" and "bpm-effective": the tracklist against a target BPM. */
bool runTargetTempoCheck (SolvaranMixComponent& mix, const juce::String& view);

/** The "settings-presets" views: the preset browser, and the default-button and apply checks. */
bool captureSettingsPresetViews (SolvaranMixComponent& mix, const juce::String& view);

/** The browser's default button on a preset: shown and enabled with its text and tooltip, then
    clicked, disabled, and the default (also after reading the catalog file again) is `expectedId`
    with its settings. */
bool checkPresetDefaultButton (SolvaranMixComponent& mix, const juce::String& presetId, const juce::String& expectedId);

/** The preset record the apply check applies: the catalog preset with the settings a Mix takes
    from it. */
SolvaranMixSettingsPreset makeCaptureSettingsPreset (const SolvaranMixSettingsPreset& preset,
                                                     const SolvaranMixDocument::Settings& settings);

namespace SolvaranCaptureChecks
{
    constexpr const char* applyCheckFileName = "mix-settings-preset-capture-checks.txt";
    constexpr const char* defaultCheckFileName = "mix-settings-preset-default-capture-checks.txt";
    constexpr const char* applyPassedText = "Passed: complete snapshot, candidate preservation, one undo step, no-op application, "
                                            "undo/redo, factory restoration";
    constexpr const char* defaultPassedText = "Passed: visible default button, selection enablement, short label and tooltip, "
                                              "default selection, restart persistence, active Mix preservation, unchanged undo "
                                              "history, factory default restoration";
}
