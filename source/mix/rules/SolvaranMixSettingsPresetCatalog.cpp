#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"

#include "model/text/SolvaranApplicationData.h"

juce::File resolveMixSettingsPresetFile (const juce::String& path)
{
    if (path.isNotEmpty())
        return juce::File::isAbsolutePath (path) ? juce::File (path)
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (path);

    return getApplicationDataFolder().getChildFile ("mix-settings-presets.json");
}

SolvaranMixSettingsPresetCatalog::SolvaranMixSettingsPresetCatalog (const juce::String& catalogPath)
    : file (resolveMixSettingsPresetFile (catalogPath))
{
}
