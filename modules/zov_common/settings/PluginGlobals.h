#pragma once

/**
    The user's configuration folder on Linux, by one rule for everything the programs keep there:
    $XDG_CONFIG_HOME when it is set to an absolute path, otherwise ".config" in $HOME. Only forms
    the path; never touches the disk.
*/
juce::File getUserConfigurationFolder();

/**
    Settings that belong to the user rather than to a host project: one properties file in the
    user's configuration folder ("<product name>.global.settings", the framework's XML properties
    format, named after the registered PluginProductIdentity), shared by every plug-in instance and the standalone application. The base keeps the
    interface scale under "scaleFactor"; a derived class reads, writes and resets its own keys
    through the three hooks.

    Calling order: construction (no file open) -> openAndLoad() once, from the derived class's
    constructor, unless the run must not touch the user's settings -> any number of save(),
    reload() and resetToDefaults() -> reopenAndSave() from the derived class's destructor when it
    had loaded -> destruction. While no file is open save() and reload() do nothing and
    resetToDefaults() changes only the values in memory.

    A settings file that exists but cannot be read gives the defaults; before anything can write
    over it, it is kept beside it with ".damaged" appended, so nothing the user had is lost unseen
    (PluginCheckedProperties, which also leaves a path that is not a regular file alone and keeps
    the settings in memory then). The framework writes the file through a temporary file, so a
    crash never leaves half a file.

    Several objects share the file (plug-in instances, the application): a write takes only the
    keys whose values this object changed since it last read or wrote the file, and the keys the
    user has just chosen, and puts them over the file's current content, read again with the
    folder locked (PluginFileUpdateLock); with nothing changed or chosen the file is left alone,
    and a reset writes every key. So an older object saving last never puts back values another
    one changed, while a value the user chooses again in a window that shows it out of date is
    stored: the user's last choice is what the file keeps.

    Threads: message thread only.
*/
class PluginGlobals
{
public:
    static constexpr const char* fileNameSuffix = "global.settings";

    PluginGlobals() = default;
    virtual ~PluginGlobals() = default;

    /** Reads the derived class's keys from the open file. */
    virtual void loadSettings (juce::PropertiesFile& settings);
    /** Writes the derived class's keys into the open file. */
    virtual void saveSettings (juce::PropertiesFile& settings);
    /** Puts the derived class's values back to their defaults. */
    virtual void resetSettings();

    /** Sets the storage options; the file objects opened before are written and discarded, so the
        next request opens the file again. */
    void openPropertiesFile();

    /** Opens the file, applies its "scaleFactor" (default "100%") and calls loadSettings(). With
        no product identity registered no file is opened (the values stay in memory). */
    void openAndLoad();

    /** Reads the open file's values again; nothing when no file is open. */
    void reload();

    /** Writes the scale, the derived keys and the file at once. False when no file is open or the
        write failed. The keys the user has just chosen are written also when they equal what this
        object last read or wrote, as another window may have stored something else since. */
    bool save (const juce::StringArray& chosenKeys = {});

    /** Scale "100%" and the derived defaults; written at once when a file is open. */
    bool resetToDefaults();

    /** Reopens the file from disk and writes the current values into it. */
    bool reopenAndSave();

    /** The open settings file, or null. */
    juce::PropertiesFile* getUserSettings() const noexcept { return userSettings; }

    /** The storage options of the settings file. */
    static juce::PropertiesFile::Options settingsFileOptions();

    /** The registered product's name, which names the settings file. */
    static juce::String applicationName();

    /** Where the settings file lies: getUserConfigurationFolder() / "<product name>.global.settings". */
    static juce::File getSettingsFile();

private:
    void takeUserSettings();
    void applyStoredScale();
    bool writeAll (const juce::StringArray& chosenKeys);

    PluginCheckedProperties properties { applicationName() + " global settings" };
    juce::PropertiesFile* userSettings = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PluginGlobals)
};
