#include "PluginGlobals.h"

juce::File getUserConfigurationFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // The XDG rule: a relative value is invalid and is ignored.
    if (xdg.startsWithChar ('/'))
        return juce::File (xdg);

    return juce::File ("~/.config");
}

void PluginGlobals::loadSettings (juce::PropertiesFile&) {}
void PluginGlobals::saveSettings (juce::PropertiesFile&) {}
void PluginGlobals::resetSettings() {}

juce::String PluginGlobals::applicationName()
{
    return pluginProductIdentity().name;
}

juce::PropertiesFile::Options PluginGlobals::settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName();
    options.filenameSuffix = fileNameSuffix;
    options.folderName = getUserConfigurationFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

juce::File PluginGlobals::getSettingsFile()
{
    return settingsFileOptions().getDefaultFile();
}

void PluginGlobals::openPropertiesFile()
{
    // The framework keeps its file objects across new options; closing them (each writes its
    // pending changes first) makes the next request read the file from disk again.
    userSettings = nullptr;
    properties.closeFiles();
    properties.setStorageParameters (settingsFileOptions());
}

void PluginGlobals::takeUserSettings()
{
    // The checked holder keeps a damaged file aside (or leaves a path that is no regular file
    // alone) before anything can write over it.
    userSettings = properties.getUserSettings();
}

void PluginGlobals::applyStoredScale()
{
    PluginUiScale::setScaleText (userSettings->getValue (PluginUiScale::propertyKey, PluginUiScale::defaultText));
    loadSettings (*userSettings);
}

void PluginGlobals::openAndLoad()
{
    userSettings = nullptr;

    // Without a product there is no file to name; the settings stay in memory.
    if (! pluginProductIdentity().isRegistered())
        return;

    openPropertiesFile();
    takeUserSettings();

    if (userSettings != nullptr)
        applyStoredScale();
}

void PluginGlobals::reload()
{
    if (userSettings != nullptr)
        applyStoredScale();
}

bool PluginGlobals::writeAll()
{
    if (userSettings == nullptr)
        return false;

    PluginUiScale::writeToProperties (*userSettings);
    saveSettings (*userSettings);
    return userSettings->save();
}

bool PluginGlobals::save()
{
    return writeAll();
}

bool PluginGlobals::resetToDefaults()
{
    PluginUiScale::setScaleText (PluginUiScale::defaultText);
    resetSettings();
    return writeAll();
}

bool PluginGlobals::reopenAndSave()
{
    if (! pluginProductIdentity().isRegistered())
        return false;

    openPropertiesFile();
    takeUserSettings();
    return writeAll();
}
