#include "PluginGlobals.h"
#include "PluginSettingsWrite.h"

juce::File getUserConfigurationFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // The XDG rule: a relative value is invalid and is ignored.
    if (xdg.startsWithChar ('/'))
        return juce::File (xdg);

    return juce::File ("~/.config");
}

namespace
{
    /** What each settings object last read from or wrote to the file, as it stores its values:
        a write takes only the keys that differ. Message thread only, as the objects are; an entry
        is replaced whenever an object at the same address loads. */
    std::map<const PluginGlobals*, juce::StringPairArray>& writtenValues()
    {
        static std::map<const PluginGlobals*, juce::StringPairArray> table;
        return table;
    }

    /** Why each settings object's last save wrote nothing; no entry after a success. Message
        thread only, as the objects are. */
    std::map<const PluginGlobals*, juce::String>& saveFailures()
    {
        static std::map<const PluginGlobals*, juce::String> table;
        return table;
    }

    /** One log line for settings a save could not store: the file, the keys and the reason. */
    void logUnsaved (const juce::File& file, const juce::StringArray& keys, const juce::String& reason)
    {
        juce::Logger::writeToLog ("Global settings not saved to " + file.getFullPathName() + " (" + keys.joinIntoString (", ")
                                  + "): " + reason);
    }

    /** The scale and the derived keys as the object would store them. */
    juce::StringPairArray ownValues (PluginGlobals& globals)
    {
        // A properties object without a file never reads or writes one.
        juce::PropertiesFile values (juce::File(), PluginGlobals::settingsFileOptions());
        PluginUiScale::writeToProperties (values);
        globals.saveSettings (values);
        return values.getAllProperties();
    }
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

    // What the file holds counts as written; a value read and normalised (a scale out of range)
    // thus differs and is written back at the next save.
    auto written = ownValues (*this);
    const auto& stored = userSettings->getAllProperties();

    for (const auto& key : written.getAllKeys())
        if (stored.containsKey (key))
            written.set (key, stored[key]);

    writtenValues()[this] = written;
}

void PluginGlobals::openAndLoad()
{
    userSettings = nullptr;
    saveFailures().erase (this);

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

bool PluginGlobals::writeAll (const juce::StringArray& chosenKeys)
{
    saveFailures().erase (this);

    if (userSettings == nullptr)
        return false;

    // Without a record of what this object last read or wrote (a reset forgets it), every key counts.
    auto& table = writtenValues();
    const auto found = table.find (this);
    const auto everyKey = found == table.end();
    const auto written = everyKey ? juce::StringPairArray() : found->second;
    const auto values = ownValues (*this);
    const auto changedSinceWritten = [&] (const juce::String& key)
    {
        return everyKey || chosenKeys.contains (key) || ! written.containsKey (key) || written[key] != values[key];
    };
    const auto& keys = values.getAllKeys();
    const auto& writtenKeys = written.getAllKeys();

    if (getSettingsFile().existsAsFile() && std::none_of (keys.begin(), keys.end(), changedSinceWritten)
        && std::all_of (writtenKeys.begin(), writtenKeys.end(), [&] (const auto& key) { return values.containsKey (key); }))
        return true;

    juce::StringArray changedKeys;

    for (const auto& key : keys)
        if (changedSinceWritten (key))
            changedKeys.add (key);

    // Other windows and processes write the same file: with the folder locked, the file is read
    // again and takes only what this object changed, so nobody's newer values are put back.
    const PluginFileUpdateLock lock (getSettingsFile());

    if (! lock.isHeld())
    {
        saveFailures()[this] = lock.getResult().getErrorMessage();
        // What was not written stays changed in memory, so the next save tries it again; a window
        // that is closing has no next save, so the log names what was lost and why.
        logUnsaved (getSettingsFile(), changedKeys, lock.getResult().getErrorMessage());
        return false;
    }

    userSettings->setNeedsToBeSaved (false);
    openPropertiesFile();
    takeUserSettings();

    if (userSettings == nullptr)
        return false;

    // A file that was missing or could not be read holds nothing: it gets every value.
    const auto wholeFile = userSettings->getAllProperties().size() == 0;

    for (const auto& key : keys)
        if (wholeFile || changedSinceWritten (key))
            userSettings->setValue (key, values[key]);

    for (const auto& key : writtenKeys)
        if (! values.containsKey (key))
            userSettings->removeValue (key);

    // Settings kept in memory (the path was left alone) are never written.
    if (userSettings->getFile() == juce::File())
        return false;

    // Written whole or not at all: a full disk or a file-size limit keeps the old file, and the
    // values stay changed in memory for the next save.
    if (const auto written = writeSettingsFile (*userSettings); written.failed())
    {
        saveFailures()[this] = written.getErrorMessage();
        logUnsaved (getSettingsFile(), changedKeys, written.getErrorMessage());
        return false;
    }

    table[this] = values;
    return true;
}

bool PluginGlobals::save (const juce::StringArray& chosenKeys)
{
    return writeAll (chosenKeys);
}

bool PluginGlobals::resetToDefaults()
{
    PluginUiScale::setScaleText (PluginUiScale::defaultText);
    resetSettings();
    writtenValues().erase (this);
    return writeAll ({});
}

bool PluginGlobals::reopenAndSave()
{
    if (! pluginProductIdentity().isRegistered() || userSettings == nullptr)
        return false;

    return writeAll ({});
}

juce::String lastSaveFailureReason (const PluginGlobals& globals)
{
    const auto& table = saveFailures();
    const auto found = table.find (&globals);
    return found != table.end() ? found->second : juce::String();
}
