#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    // A settings object with one key of its own, to see that the hooks run.
    struct CountingGlobals : PluginGlobals
    {
        juce::String colour = "blue";
        int loads = 0;

        void loadSettings (juce::PropertiesFile& s) override { colour = s.getValue ("colour", "blue"); ++loads; }
        void saveSettings (juce::PropertiesFile& s) override { s.setValue ("colour", colour); }
        void resetSettings() override                        { colour = "blue"; }
    };

    std::unique_ptr<juce::XmlElement> storedSettings()
    {
        return juce::parseXML (PluginGlobals::getSettingsFile());
    }

    juce::String storedValue (const juce::String& key)
    {
        // The framework's XML properties: <PROPERTIES><VALUE name="key" val="..."/></PROPERTIES>.
        if (auto xml = storedSettings())
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == key)
                    return value->getStringAttribute ("val");

        return "<missing>";
    }

    // Each test starts with its own configuration folder and the process scale at 100 %.
    struct SettingsFolder
    {
        TempFolder folder;
        ScopedEnvironmentVariable xdg { "XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8() };
        SettingsFolder() { PluginUiScale::setScaleText ("100%"); }
        ~SettingsFolder() { PluginUiScale::setScaleText ("100%"); }
    };
}

TEST (GlobalSettings, ConfigurationFolderFollowsXdgConfigHomeElseHome)
{
    const auto home = juce::File ("~").getFullPathName();
    struct Case { const char* xdg; juce::String expected; };
    const Case cases[] = {
        { "/srv/elsewhere/config", "/srv/elsewhere/config" },
        { nullptr, home + "/.config" },
        { "", home + "/.config" },
        { "relative/config", home + "/.config" },
    };

    for (const auto& c : cases)
    {
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ (getUserConfigurationFolder().getFullPathName(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ (PluginGlobals::getSettingsFile().getFullPathName(), c.expected + "/ZOV Solvaran DJ.global.settings");
    }
}

TEST (GlobalSettings, FirstSaveCreatesTheFolderAndTheFile)
{
    SettingsFolder scope;
    CountingGlobals globals;
    globals.openAndLoad();
    EXPECT_EQ (PluginUiScale::currentScaleText(), "100%");
    EXPECT_EQ (globals.loads, 1);
    EXPECT_FALSE (PluginGlobals::getSettingsFile().exists()) << "opening alone writes nothing";

    globals.colour = "green";
    ASSERT_TRUE (globals.save());
    EXPECT_TRUE (PluginGlobals::getSettingsFile().existsAsFile());
    EXPECT_EQ (storedValue ("scaleFactor"), "100%");
    EXPECT_EQ (storedValue ("colour"), "green");
}

TEST (GlobalSettings, StoredScaleIsNormalised)
{
    struct Case { const char* stored; const char* applied; };
    const Case cases[] = {
        { "125%", "125%" }, { "200%", "100%" }, { "not a number", "100%" }, { "", "100%" },
        { "70", "70%" },    { "69.6%", "100%" }, { " 149.6 % ", "150%" }, { "inf", "100%" },
    };

    for (const auto& c : cases)
    {
        SettingsFolder scope;
        {
            juce::PropertiesFile file (PluginGlobals::settingsFileOptions());
            file.setValue ("scaleFactor", c.stored);
            ASSERT_TRUE (file.save());
        }

        CountingGlobals globals;
        globals.openAndLoad();
        EXPECT_EQ (PluginUiScale::currentScaleText(), c.applied) << c.stored;

        ASSERT_TRUE (globals.save());
        EXPECT_EQ (storedValue ("scaleFactor"), c.applied) << "written back for " << c.stored;
    }

    PluginUiScale::setScaleText ("80%");
    EXPECT_FLOAT_EQ (PluginUiScale::getScaleText(), 0.8f);
    PluginUiScale::setScaleText ("100%");
}

// A run that never opened the file (capture, self-test) changes the scale and the values in
// memory only.
TEST (GlobalSettings, UnopenedSettingsNeverWrite)
{
    SettingsFolder scope;
    CountingGlobals globals;
    globals.colour = "red";
    PluginUiScale::setScaleText ("130%");
    EXPECT_FALSE (globals.save());
    globals.reload();
    EXPECT_EQ (globals.loads, 0);

    EXPECT_FALSE (globals.resetToDefaults());
    EXPECT_EQ (globals.colour, "blue");
    EXPECT_EQ (PluginUiScale::currentScaleText(), "100%");
    EXPECT_FALSE (getUserConfigurationFolder().exists());
}

TEST (GlobalSettings, ResetWritesTheDefaultsAtOnce)
{
    SettingsFolder scope;
    CountingGlobals globals;
    globals.openAndLoad();
    globals.colour = "purple";
    PluginUiScale::setScaleText ("140%");
    ASSERT_TRUE (globals.save());
    EXPECT_EQ (storedValue ("scaleFactor"), "140%");

    ASSERT_TRUE (globals.resetToDefaults());
    EXPECT_EQ (storedValue ("scaleFactor"), "100%");
    EXPECT_EQ (storedValue ("colour"), "blue");
}

// reload applies the open file's values again; reopenAndSave reads the file from disk and writes
// this instance's values into it, keeping keys it does not own.
TEST (GlobalSettings, ReloadAndReopenAndSave)
{
    SettingsFolder scope;
    CountingGlobals first, second;
    first.openAndLoad();
    second.openAndLoad();

    first.getUserSettings()->setValue ("colour", "orange");
    first.getUserSettings()->setValue ("scaleFactor", "120%");
    first.reload();
    EXPECT_EQ (first.colour, "orange");
    EXPECT_EQ (PluginUiScale::currentScaleText(), "120%");

    {
        juce::PropertiesFile other (PluginGlobals::settingsFileOptions());
        other.setValue ("someoneElse", "kept");
        ASSERT_TRUE (other.save());
    }

    second.colour = "teal";
    ASSERT_TRUE (second.reopenAndSave());
    EXPECT_EQ (storedValue ("colour"), "teal");
    EXPECT_EQ (storedValue ("someoneElse"), "kept");
    EXPECT_EQ (storedValue ("scaleFactor"), "120%") << "one scale for the whole process";
}

// A file that cannot be read gives the defaults, and a copy of it survives the first write.
TEST (GlobalSettings, DamagedFileIsKeptAsideBeforeItIsReplaced)
{
    SettingsFolder scope;
    const auto file = PluginGlobals::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::String damaged ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"colour\" val=\"gre");
    ASSERT_TRUE (file.replaceWithText (damaged, false, false, "\n"));

    CountingGlobals globals;
    globals.openAndLoad();
    EXPECT_EQ (globals.colour, "blue");
    EXPECT_EQ (file.loadFileAsString(), damaged) << "opening leaves the file alone";

    globals.colour = "green";
    ASSERT_TRUE (globals.save());
    EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".damaged").loadFileAsString(), damaged);
    EXPECT_EQ (storedValue ("colour"), "green");

    // Only the first write keeps a copy; the file is sound from then on.
    globals.colour = "yellow";
    ASSERT_TRUE (globals.save());
    EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".damaged").loadFileAsString(), damaged);
}
