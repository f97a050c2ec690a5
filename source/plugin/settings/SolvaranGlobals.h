#pragma once

#include <zov_common/zov_common.h>

/** The light or dark look of the windows, as the user chose it. */
struct SolvaranAppearance
{
    enum class Mode : int { system = 0, light = 1, dark = 2 };

    /** The version of the first-run appearance setup this release walks the user through. */
    static constexpr int currentSetupVersion = 1;

    Mode mode = Mode::system;
    bool hasStoredMode = false; ///< a known mode was read from the settings (or set by a reset)
    int setupVersion = 0;       ///< the version of the first-run appearance setup the user went through

    /** The first-run setup is due until the user has gone through the current one. */
    bool requiresSetup() const noexcept                 { return setupVersion < currentSetupVersion; }

    /** Without a chosen mode, follows the older light/dark preference (dark when true). The mode
        stays provisional: nothing is marked chosen until the setup is completed. */
    void adoptLegacyPreference (bool preferDark) noexcept
    {
        if (! hasStoredMode)
            mode = preferDark ? Mode::dark : Mode::light;
    }

    /** The setup is done: the current mode counts as chosen. */
    void completeSetup() noexcept                       { hasStoredMode = true; setupVersion = currentSetupVersion; }

    /** Back to System at once (whatever the older preference says), with the setup due again. */
    void reset() noexcept                               { *this = {}; hasStoredMode = true; }

    /** "system", "light" or "dark". */
    static juce::String modeName (Mode mode);

    /** The mode of an id (blanks around it and capitals allowed), else the fallback. */
    static Mode parseMode (const juce::String& text, Mode fallback);
};

/**
    The product's global settings: interface settings shared by every window of the process and
    kept in the global settings file (see PluginGlobals). One per processor; pages receive it by
    reference.

    Keys: "appearanceMode" ("system", "light" or "dark"), "appearanceSetupVersion",
    "tooltipDelayMilliseconds" (500 to 3000), "restartTooltipDelay" and "columns." followed by a
    table id ("library", "mix", "gems") for each table's column layout.

    Capture runs ("--capture", "--captureName") and self-test runs ("--unit-tests") neither read
    nor write the file: the object keeps its defaults and the file is never opened or created.
    Otherwise the constructor loads the file and the destructor saves it.

    Threads: message thread only.
*/
class SolvaranGlobals : public PluginGlobals
{
public:
    static constexpr int defaultTooltipDelayMilliseconds = 1500;
    static constexpr int minimumTooltipDelayMilliseconds = 500;
    static constexpr int maximumTooltipDelayMilliseconds = 3000;
    static constexpr const char* tableIds[] = { "library", "mix", "gems" };
    static constexpr const char* appearanceModeKey = "appearanceMode";
    static constexpr const char* appearanceSetupVersionKey = "appearanceSetupVersion";
    static constexpr const char* tooltipDelayKey = "tooltipDelayMilliseconds";
    static constexpr const char* restartTooltipDelayKey = "restartTooltipDelay";
    /** The settings file's key of a table's column layout. */
    static juce::String columnsKey (const juce::String& tableId);

    /** Decides from the process's command line whether to use the settings file. */
    SolvaranGlobals();

    /** Uses the settings file only when asked to; for runs whose command line is not the
        process's own. */
    explicit SolvaranGlobals (bool useSettingsFile);

    ~SolvaranGlobals() override;

    /** False for a capture run or a self-test run of the given arguments. */
    static bool usesSettingsFileFor (const juce::StringArray& arguments);

    void loadSettings (juce::PropertiesFile& settings) override;
    void saveSettings (juce::PropertiesFile& settings) override;
    void resetSettings() override;

    /** Whether the settings were loaded at construction (and will be saved at destruction). */
    bool usesSettingsFile() const noexcept { return loaded; }

    SolvaranAppearance appearance;
    juce::StringPairArray columnLayouts { true }; ///< table id to layout text; ids compared without case
    int tooltipDelayMilliseconds = defaultTooltipDelayMilliseconds;
    bool restartTooltipDelay = false;

private:
    bool loaded = false;
};

/** The appearance mode's settings text: "system", "light" or "dark". */
const char* appearanceModeText (SolvaranAppearance::Mode mode);
