/*
 * Checks how global settings are read from a shared settings file, limited, reset and written
 * back, and how the interface scale reaches a window. A test that touches the file first makes a
 * SettingsFolder, fills the file through store(), then builds SolvaranGlobals, which loads on
 * construction and writes on save(), on reset or when destroyed. stored() then reads the file
 * afresh, so expectations see what reached the disk and not what an object still holds in memory.
 * The interface scale is process-wide state outside the settings object, so it has to be put back
 * to 100 % between tests.
 */
#include "plugin/processor/SolvaranAudioProcessor.h"
#include "plugin/settings/SolvaranGlobals.h"
#include "plugin/settings/SolvaranInterfaceScale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    // Each test works in its own configuration folder with the process scale at 100 %.
    struct SettingsFolder
    {
        // Has to stay declared before xdg: members initialise in declaration order, and xdg builds
        // its value from this folder's path.
        TempFolder folder;
        ScopedEnvironmentVariable xdg { "XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8() };
        // The scale outlives any one test, so it is reset on both sides. Without this, a test that
        // loads 130% would leave that scale to the next one.
        SettingsFolder() { PluginUiScale::setScaleText ("100%"); }
        ~SettingsFolder() { PluginUiScale::setScaleText ("100%"); }

        // Opens its own PropertiesFile, which loads what is already on disk, so keys not listed in
        // values keep what they held. Tests rely on this to change the file behind a live
        // SolvaranGlobals.
        void store (std::initializer_list<std::pair<const char*, const char*>> values) const
        {
            juce::PropertiesFile file (PluginGlobals::settingsFileOptions());
            for (const auto& [key, value] : values)
                file.setValue (key, value);
            file.save();
        }

        // The "<missing>" marker keeps an absent key apart from one stored with an empty value, a
        // difference the reset test depends on.
        juce::String stored (const juce::String& key) const
        {
            juce::PropertiesFile file (PluginGlobals::settingsFileOptions());
            return file.containsKey (key) ? file.getValue (key) : "<missing>";
        }
    };
}

TEST (SolvaranGlobals, CaptureAndSelfTestRunsLeaveTheSettingsFileAlone)
{
    struct Case { std::vector<const char*> arguments; bool usesFile; };
    // A switch counts when it stands alone or is followed by "=", at any position in the list. A
    // mere prefix does not: "--captureName=library" turns the file off, while "--captureNames" and
    // "--unit-testsuite" leave it on.
    const Case cases[] = {
        { {}, true },
        { { "--unit-tests" }, false },
        { { "--capture" }, false },
        { { "--capture=anything" }, false },
        { { "--captureName=library" }, false },
        { { "--captureNames" }, true },
        { { "--unit-testsuite" }, true },
        { { "--other", "--unit-tests=1" }, false },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments;
        for (auto* a : c.arguments)
            arguments.add (a);
        EXPECT_EQ (SolvaranGlobals::usesSettingsFileFor (arguments), c.usesFile) << arguments.joinIntoString (" ");
    }

    SettingsFolder scope;
    // Both values differ from the defaults of 1500 and 100%, so a settings object that read the
    // file after all would show it.
    scope.store ({ { "tooltipDelayMilliseconds", "2500" }, { "scaleFactor", "130%" } });
    const auto file = PluginGlobals::getSettingsFile();
    const auto before = file.loadFileAsString();
    {
        SolvaranGlobals globals (false);
        EXPECT_FALSE (globals.usesSettingsFile());
        EXPECT_EQ (globals.tooltipDelayMilliseconds, 1500) << "defaults, not the file's values";
        EXPECT_EQ (PluginUiScale::currentScaleText(), "100%");
        // Gives save() a real change to refuse. Without one, an untouched file would prove little.
        globals.tooltipDelayMilliseconds = 700;
        EXPECT_FALSE (globals.save());
    }
    // Compared after the inner scope has closed, so a write from the destructor would be caught as
    // well as one from save().
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST (SolvaranGlobals, LoadsItsKeysWithTheirLimits)
{
    using Mode = SolvaranAppearance::Mode;
    struct Case
    {
        const char* mode; const char* setupVersion; const char* tooltip;
        Mode expectedMode; bool stored; int expectedVersion; int expectedTooltip;
    };
    // The delay is held to 500 to 3000: "100" rises to 500, "99999" drops to 3000, and "abc" ends
    // at the lower limit, not at the default of 1500. A negative setup version becomes 0. Mode
    // names ignore case and surrounding spaces, while an unknown one such as "purple" gives System
    // and counts as not stored.
    const Case cases[] = {
        { "dark", "2", "900", Mode::dark, true, 2, 900 },
        { " Light ", "0", "100", Mode::light, true, 0, 500 },
        { "SYSTEM", "-3", "99999", Mode::system, true, 0, 3000 },
        { "purple", "1", "abc", Mode::system, false, 1, 500 },
    };

    for (const auto& c : cases)
    {
        // A new folder for every row, so no key from the row before can stand in for one that
        // failed to load.
        SettingsFolder scope;
        scope.store ({ { "appearanceMode", c.mode }, { "appearanceSetupVersion", c.setupVersion },
                       { "tooltipDelayMilliseconds", c.tooltip }, { "restartTooltipDelay", "1" },
                       { "columns.mix", "title:120,bpm:60" } });

        SolvaranGlobals globals (true);
        EXPECT_TRUE (globals.usesSettingsFile());
        EXPECT_EQ (globals.appearance.mode, c.expectedMode) << c.mode;
        EXPECT_EQ (globals.appearance.hasStoredMode, c.stored) << c.mode;
        EXPECT_EQ (globals.appearance.setupVersion, c.expectedVersion) << c.setupVersion;
        EXPECT_EQ (globals.tooltipDelayMilliseconds, c.expectedTooltip) << c.tooltip;
        EXPECT_TRUE (globals.restartTooltipDelay);
        EXPECT_EQ (globals.columnLayouts["MIX"], "title:120,bpm:60") << "table ids ignore case";
        // The file names only one layout, yet three are present: the known tables have an entry
        // whether or not the file does.
        EXPECT_EQ (globals.columnLayouts.size(), 3);
    }
}

TEST (SolvaranGlobals, FirstRunGetsDefaultsAndDestructionSaves)
{
    SettingsFolder scope;
    {
        SolvaranGlobals globals (true);
        EXPECT_EQ (globals.appearance.mode, SolvaranAppearance::Mode::system);
        EXPECT_FALSE (globals.appearance.hasStoredMode);
        EXPECT_EQ (globals.tooltipDelayMilliseconds, 1500);
        // Construction alone creates no file, so everything read back below was written when
        // globals was destroyed.
        EXPECT_FALSE (PluginGlobals::getSettingsFile().exists());

        globals.appearance.mode = SolvaranAppearance::Mode::dark;
        // Marks the mode as chosen. A mode without this flag is not written, as
        // AModeNobodyChoseIsNeverStored shows.
        globals.appearance.hasStoredMode = true;
        globals.appearance.setupVersion = 4;
        globals.columnLayouts.set ("gems", "rating:40");
        // Set on the process and not on globals, yet the destructor is expected to write it under
        // scaleFactor.
        PluginUiScale::setScaleText ("110%");
    }

    EXPECT_EQ (scope.stored ("appearanceMode"), "dark");
    EXPECT_EQ (scope.stored ("appearanceSetupVersion"), "4");
    // Nobody changed the delay here; a first run writes the default too.
    EXPECT_EQ (scope.stored ("tooltipDelayMilliseconds"), "1500");
    EXPECT_EQ (scope.stored ("columns.gems"), "rating:40");
    EXPECT_EQ (scope.stored ("scaleFactor"), "110%");
}

TEST (SolvaranGlobals, ResetEmptiesEveryLayoutAndWritesAtOnce)
{
    SettingsFolder scope;
    // The values differ from what a reset gives, so a key the reset skipped would keep its old
    // text and fail below.
    scope.store ({ { "appearanceMode", "light" }, { "appearanceSetupVersion", "3" }, { "restartTooltipDelay", "1" },
                   { "columns.library", "a" }, { "columns.mix", "b" }, { "columns.gems", "c" }, { "scaleFactor", "90%" } });

    SolvaranGlobals globals (true);
    // Loading also applies the stored scale to the process, which is why SettingsFolder has to
    // restore it.
    EXPECT_EQ (PluginUiScale::currentScaleText(), "90%");
    ASSERT_TRUE (globals.resetToDefaults());

    EXPECT_EQ (globals.appearance.mode, SolvaranAppearance::Mode::system);
    EXPECT_TRUE (globals.appearance.hasStoredMode) << "a reset counts as a choice";
    EXPECT_FALSE (globals.restartTooltipDelay);

    // The layout keys stay in the file with empty values; a removed key would read back as
    // "<missing>". Since globals is still alive here, the write came from the reset and not from
    // the destructor.
    for (const auto* key : { "columns.library", "columns.mix", "columns.gems" })
        EXPECT_EQ (scope.stored (key), "") << key;
    EXPECT_EQ (scope.stored ("appearanceMode"), "system");
    EXPECT_EQ (scope.stored ("appearanceSetupVersion"), "0");
    EXPECT_EQ (scope.stored ("scaleFactor"), "100%");
}

// Plug-in instances and the application share the file: each writes only what it changed, over
// what the file holds then, so an older instance closing last undoes nobody's change.
TEST (SolvaranGlobals, EachInstanceWritesOnlyWhatItChanged)
{
    SettingsFolder scope;
    scope.store ({ { "appearanceMode", "light" }, { "appearanceSetupVersion", "1" }, { "tooltipDelayMilliseconds", "2500" },
                   { "columns.mix", "title:100" } });
    const auto file = PluginGlobals::getSettingsFile();

    {
        // All three load the same file before any of them saves, so each holds outdated values for
        // what the others change. Pointers let the test choose the order in which they close.
        auto older = std::make_unique<SolvaranGlobals> (true);
        auto themed = std::make_unique<SolvaranGlobals> (true);
        auto columns = std::make_unique<SolvaranGlobals> (true);

        themed->appearance.mode = SolvaranAppearance::Mode::dark;
        ASSERT_TRUE (themed->save());
        // This instance still has Light in memory when it saves. Dark surviving in the file shows
        // that unchanged keys are left out of the write.
        columns->columnLayouts.set ("library", "artist:80");
        columns->tooltipDelayMilliseconds = 900;
        ASSERT_TRUE (columns->save());

        EXPECT_EQ (scope.stored ("appearanceMode"), "dark");
        EXPECT_EQ (scope.stored ("columns.library"), "artist:80");
        EXPECT_EQ (scope.stored ("tooltipDelayMilliseconds"), "900");

        // Closing in any order: those with nothing new leave the file as it is.
        themed.reset();
        // Taken once themed has closed, so it covers the two remaining instances: columns, whose
        // changes are already saved, and older, which never changed anything.
        const auto before = file.loadFileAsString();
        columns.reset();
        older.reset();
        EXPECT_EQ (file.loadFileAsString(), before);
    }

    EXPECT_EQ (scope.stored ("appearanceMode"), "dark");
    EXPECT_EQ (scope.stored ("columns.library"), "artist:80");
    EXPECT_EQ (scope.stored ("columns.mix"), "title:100");
    EXPECT_EQ (scope.stored ("tooltipDelayMilliseconds"), "900");

    // An older instance that changed one thing writes that thing alone.
    {
        // Loaded before newer saves and destroyed after it, so its outdated restartTooltipDelay of
        // false would overwrite the "1" if it wrote all its values.
        SolvaranGlobals older (true);
        {
            SolvaranGlobals newer (true);
            newer.restartTooltipDelay = true;
            ASSERT_TRUE (newer.save());
        }
        older.columnLayouts.set ("gems", "rating:40");
    }

    EXPECT_EQ (scope.stored ("restartTooltipDelay"), "1");
    EXPECT_EQ (scope.stored ("columns.gems"), "rating:40");
    EXPECT_EQ (scope.stored ("appearanceMode"), "dark");

    // A reset writes every key, whatever the file held.
    {
        SolvaranGlobals older (true);
        // Changes the file behind older, which loaded 900. The reset must still end at 1500, not
        // at 2000 or 900.
        scope.store ({ { "tooltipDelayMilliseconds", "2000" } });
        ASSERT_TRUE (older.resetToDefaults());
    }

    EXPECT_EQ (scope.stored ("tooltipDelayMilliseconds"), "1500");
    EXPECT_EQ (scope.stored ("appearanceMode"), "system");
}

// Another writer holds the settings folder past the lock's wait: the save says it failed, the log
// names the file and the keys it could not store, and the change is kept, so the next save stores it.
TEST (SolvaranGlobals, AChangeALockedFileCouldNotTakeIsLoggedAndSavedNextTime)
{
    // Collects log lines while it is in scope by installing itself as JUCE's current logger. JUCE
    // does not own that pointer, so the destructor must put the previous logger back before this
    // object goes away.
    struct CapturedLog : juce::Logger
    {
        CapturedLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
        ~CapturedLog() override { juce::Logger::setCurrentLogger (previous); }
        void logMessage (const juce::String& message) override { lines.add (message); }

        juce::Logger* previous;
        juce::StringArray lines;
    };

    SettingsFolder scope;
    scope.store ({ { "tooltipDelayMilliseconds", "2500" } });
    const auto file = PluginGlobals::getSettingsFile();
    SolvaranGlobals globals (true);
    globals.tooltipDelayMilliseconds = 900;

    {
        CapturedLog log;
        // Taken by the test itself, so save() meets a lock that is already held, even though both
        // are in the same process. It is released when this block ends, which lets the later save
        // succeed.
        const PluginFileUpdateLock held (file);
        ASSERT_TRUE (held.isHeld()) << held.getResult().getErrorMessage();
        EXPECT_FALSE (globals.save());

        ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
        // Only the changed key belongs in the brackets. The reason that follows can vary, so the
        // test checks just that some text comes after this fixed start.
        const auto start = "Global settings not saved to " + file.getFullPathName() + " (tooltipDelayMilliseconds): ";
        EXPECT_TRUE (log.lines[0].startsWith (start)) << log.lines[0];
        EXPECT_GT (log.lines[0].length(), start.length()) << "the reason is named";
    }

    EXPECT_EQ (scope.stored ("tooltipDelayMilliseconds"), "2500");
    // Nothing is assigned again after the failure, so 900 can only reach the file if the failed
    // save kept the change as pending.
    ASSERT_TRUE (globals.save());
    EXPECT_EQ (scope.stored ("tooltipDelayMilliseconds"), "900");
}

// A processor that never opens a window (a host's plug-in scan) must not turn "no choice yet"
// into a stored System: the older dark-mode preference still applies when a window opens.
TEST (SolvaranGlobals, AModeNobodyChoseIsNeverStored)
{
    // Runs once with no file and once with a file that lacks a mode, since a first write and an
    // update must both leave the mode out.
    for (const bool fileExists : { false, true })
    {
        SettingsFolder scope;

        if (fileExists)
            scope.store ({ { "tooltipDelayMilliseconds", "2500" } });

        {
            // Closes without changing anything; its destructor is the step that could wrongly
            // store System.
            SolvaranGlobals scanned (true);
            EXPECT_FALSE (scanned.appearance.hasStoredMode);
        }

        {
            // A window adopts the older preference provisionally and the user changes something else.
            SolvaranGlobals opened (true);
            // Switches the mode to Dark in memory but leaves hasStoredMode false, so the save
            // below writes the delay and not the mode.
            opened.appearance.adoptLegacyPreference (true);
            opened.tooltipDelayMilliseconds = 800;
            ASSERT_TRUE (opened.save());
        }

        EXPECT_EQ (scope.stored ("appearanceMode"), "<missing>") << fileExists;
        EXPECT_EQ (scope.stored ("tooltipDelayMilliseconds"), "800") << fileExists;

        // With no mode stored, the next session can adopt the older preference again and arrives
        // at Dark.
        SolvaranGlobals next (true);
        EXPECT_FALSE (next.appearance.hasStoredMode) << fileExists;
        next.appearance.adoptLegacyPreference (true);
        EXPECT_EQ (next.appearance.mode, SolvaranAppearance::Mode::dark) << fileExists;
    }
}

// Outside capture and self-test runs every processor carries settings loaded from the file.
TEST (SolvaranGlobals, ProcessorCarriesTheSettings)
{
    SettingsFolder scope;
    scope.store ({ { "tooltipDelayMilliseconds", "2000" } });
    {
        // The settings are read straight from the processor, and its destruction writes the change
        // made below.
        SolvaranAudioProcessor processor ("ZOVSolvaranDJ");
        EXPECT_TRUE (processor.usesSettingsFile());
        EXPECT_EQ (processor.tooltipDelayMilliseconds, 2000);
        processor.restartTooltipDelay = true;
    }
    EXPECT_EQ (scope.stored ("restartTooltipDelay"), "1");
}

TEST (SolvaranGlobals, InterfaceScaleHookSizesTheWindow)
{
    struct Applied { int width, height; double scale; };

    // A width or height of -1 means that no size is given, and an empty expected list means the
    // callback must not run at all.
    struct Step { const char* scaleText; int width, height; std::vector<Applied> expected; };
    struct Case { const char* name; bool capture; std::vector<Step> steps; };
    // Steps in a case share one hook, so earlier ones matter. A width of 900 with a height of -1
    // counts as no size, so at an unchanged 125% nothing happens. In a capture run the scale stays
    // 1.0, so going from 140% to 80% is no change and the second step applies nothing.
    const Case cases[] = {
        { "a first call without a size takes the default size", false,
          { { "100%", -1, -1, { { 1152, 648, 1.0 } } } } },
        { "an unchanged scale without a size does nothing", false,
          { { "125%", 800, 600, { { 800, 600, 1.25 } } }, { "125%", -1, -1, {} }, { "125%", 900, -1, {} } } },
        { "an unchanged scale with a size applies the size", false,
          { { "125%", -1, -1, { { 1152, 648, 1.25 } } }, { "125%", 1000, 700, { { 1000, 700, 1.25 } } } } },
        { "a new scale applies with the given or the default size", false,
          { { "100%", 640, 480, { { 640, 480, 1.0 } } }, { "80%", -1, -1, { { 1152, 648, 0.8 } } },
            { "90%", 500, 400, { { 500, 400, 0.9 } } } } },
        { "a capture run always draws at 1.0", true,
          { { "140%", -1, -1, { { 1152, 648, 1.0 } } }, { "80%", -1, -1, {} } } },
    };

    for (const auto& c : cases)
    {
        std::vector<Applied> applied;
        // Built anew for each case so that its first step really is a first call. The callback
        // holds applied by reference, so applied must be declared before the hook.
        SolvaranInterfaceScale hook ([&applied] (int w, int h, double s) { applied.push_back ({ w, h, s }); }, c.capture);

        for (const auto& step : c.steps)
        {
            applied.clear();
            PluginUiScale::setScaleText (step.scaleText);
            hook.applyInterfaceScale (step.width, step.height);
            // Stops the test on a count mismatch, because the loop below uses one index for both
            // lists.
            ASSERT_EQ (applied.size(), step.expected.size()) << c.name << " at " << step.scaleText;

            for (size_t i = 0; i < applied.size(); ++i)
            {
                EXPECT_EQ (applied[i].width, step.expected[i].width) << c.name;
                EXPECT_EQ (applied[i].height, step.expected[i].height) << c.name;
                EXPECT_DOUBLE_EQ (applied[i].scale, step.expected[i].scale) << c.name;
            }
        }
    }

    // No SettingsFolder is used here, so the test restores the process scale itself.
    PluginUiScale::setScaleText ("100%");
}
