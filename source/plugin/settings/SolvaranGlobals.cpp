/*
 * Moves the interface settings between their fields and a properties file. The constructor either
 * loads the file and notes that it did, or leaves the defaults, and the destructor saves only in
 * the first case. One table of mode names serves loading, saving and parsing, so the three agree.
 */
#include "plugin/settings/SolvaranGlobals.h"

namespace
{
    struct ModeText { SolvaranAppearance::Mode mode; const char* text; };

    // The texts must be lower case, since loadSettings() and parseMode() lower their input before
    // comparing. They are also what the settings file holds, so a changed text would no longer
    // match a stored one.
    constexpr ModeText modeTexts[] = {
        { SolvaranAppearance::Mode::system, "system" },
        { SolvaranAppearance::Mode::light, "light" },
        { SolvaranAppearance::Mode::dark, "dark" },
    };
}

const char* appearanceModeText (SolvaranAppearance::Mode mode)
{
    for (const auto& entry : modeTexts)
        if (entry.mode == mode)
            return entry.text;

    // Reached only by a value outside the table, such as a number cast to Mode.
    return "system";
}

juce::String SolvaranAppearance::modeName (Mode mode)
{
    return appearanceModeText (mode);
}

SolvaranAppearance::Mode SolvaranAppearance::parseMode (const juce::String& text, Mode fallback)
{
    const auto id = text.trim().toLowerCase();

    for (const auto& entry : modeTexts)
        if (id == entry.text)
            return entry.mode;

    return fallback;
}

bool SolvaranGlobals::usesSettingsFileFor (const juce::StringArray& arguments)
{
    return ! isCaptureCommandLine (arguments) && ! commandLineHasOption (arguments, "--unit-tests");
}

SolvaranGlobals::SolvaranGlobals()
    : SolvaranGlobals (! isCaptureMode() && ! hasCommandLineOption ("--unit-tests"))
{
}

SolvaranGlobals::SolvaranGlobals (bool useSettingsFile)
{
    if (! useSettingsFile)
        return;

    // Loaded also when the file cannot be opened: the values then keep their defaults, and the
    // destructor still tries to write them.
    openAndLoad();
    loaded = true;
}

SolvaranGlobals::~SolvaranGlobals()
{
    // Saved here because a virtual call from the base destructor would no longer reach this
    // class's saveSettings().
    if (loaded)
        reopenAndSave();
}

void SolvaranGlobals::loadSettings (juce::PropertiesFile& settings)
{
    const auto modeText = settings.getValue (appearanceModeKey).trim().toLowerCase();
    // Cleared first, so a missing or unknown text leaves the mode at system and not marked as
    // stored.
    appearance = {};

    for (const auto& entry : modeTexts)
    {
        if (modeText == entry.text)
        {
            appearance.mode = entry.mode;
            appearance.hasStoredMode = true;
        }
    }

    // A negative version becomes 0, which leaves the first-run setup due.
    appearance.setupVersion = std::max (0, settings.getIntValue (appearanceSetupVersionKey, 0));
    // A stored 100 becomes 500 and 9000 becomes 3000; without an entry the delay is 1500.
    tooltipDelayMilliseconds = juce::jlimit (minimumTooltipDelayMilliseconds, maximumTooltipDelayMilliseconds,
                                             settings.getIntValue (tooltipDelayKey, defaultTooltipDelayMilliseconds));
    restartTooltipDelay = settings.getBoolValue (restartTooltipDelayKey, false);

    // A table without an entry gets an empty layout text.
    for (const auto* id : tableIds)
        columnLayouts.set (id, settings.getValue (columnsKey (id)));
}

juce::String SolvaranGlobals::columnsKey (const juce::String& tableId)
{
    return "columns." + tableId;
}

void SolvaranGlobals::saveSettings (juce::PropertiesFile& settings)
{
    // A mode nobody chose stays unwritten: a later window may still adopt the older dark-mode
    // preference, which a stored "system" would shut out for good.
    if (appearance.hasStoredMode)
        settings.setValue (appearanceModeKey, appearanceModeText (appearance.mode));

    settings.setValue (appearanceSetupVersionKey, appearance.setupVersion);
    settings.setValue (tooltipDelayKey, tooltipDelayMilliseconds);
    settings.setValue (restartTooltipDelayKey, restartTooltipDelay);

    for (const auto& id : columnLayouts.getAllKeys())
        settings.setValue (columnsKey (id), columnLayouts[id]);
}

void SolvaranGlobals::resetSettings()
{
    appearance.reset();

    // The layouts are emptied and their ids kept, so the next save overwrites the stored texts.
    // With the ids removed, saveSettings() would skip them and the old layouts would stay in the
    // file.
    for (const auto& id : columnLayouts.getAllKeys())
        columnLayouts.set (id, {});

    tooltipDelayMilliseconds = defaultTooltipDelayMilliseconds;
    restartTooltipDelay = false;
}
