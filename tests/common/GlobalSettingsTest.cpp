#include "support/TestSupport.h"

#include <zov_common/settings/PluginSettingsWrite.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

namespace
{
    // Collects the log lines written while it exists.
    struct CapturedLog : juce::Logger
    {
        CapturedLog()  { juce::Logger::setCurrentLogger (this); }
        ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { const juce::ScopedLock lock (mutex); lines.add (message); }
        juce::String all() const { const juce::ScopedLock lock (mutex); return lines.joinIntoString ("\n"); }

        juce::CriticalSection mutex;
        juce::StringArray lines;
    };

    // The application's own settings file, as the standalone application names it, in `folder`.
    juce::PropertiesFile::Options applicationSettingsOptions (const juce::File& folder)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "ZOV Solvaran DJ";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        return options;
    }

    juce::MemoryBlock repeatedBytes (const std::string& head, const std::string& piece, int times, const std::string& tail)
    {
        juce::MemoryOutputStream out;
        out.write (head.data(), head.size());
        for (int i = 0; i < times; ++i)
            out.write (piece.data(), piece.size());
        out.write (tail.data(), tail.size());
        return out.getMemoryBlock();
    }
}

// Files the framework's reader cannot take safely (stack overflow, quadratic time, a memory
// flood) are moved aside whole before it sees them; the defaults are used and the next save
// writes a sound file.
TEST (GlobalSettings, HostileFilesAreMovedAsideBeforeParsing)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<PROPERTIES>";
    struct Case { const char* name; juce::MemoryBlock bytes; const char* reason; };
    const Case cases[] = {
        { "deep", repeatedBytes (head, "<a>", 200000, ""), "nests deeper than 256 levels" },
        { "attributes", repeatedBytes (head + "<VALUE", " a=\"1\"", 5000, "/></PROPERTIES>"), "more than 4096 attributes" },
        { "values", repeatedBytes (head, "<VALUE name=\"k\" val=\"1\"/>", 5000, "</PROPERTIES>"), "more than 4096 elements" },
        { "large", repeatedBytes (head + "<VALUE name=\"colour\" val=\"", "x", 5 * 1024 * 1024, "\"/></PROPERTIES>"), "larger than 4 MB" },
        { "binary", repeatedBytes ("CPRP", "\x1f\x8b", 100, ""), "is not a settings text" },
        { "latin1", repeatedBytes (head + "<VALUE name=\"colour\" val=\"D\xe9j\xe0\"/>", "", 0, "</PROPERTIES>"), "is not UTF-8 text" },
    };

    for (const auto& c : cases)
    {
        SettingsFolder scope;
        CapturedLog log;
        const auto file = PluginGlobals::getSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        CountingGlobals globals;
        globals.openAndLoad();
        EXPECT_EQ (globals.colour, "blue") << c.name;
        EXPECT_EQ (PluginUiScale::currentScaleText(), "100%") << c.name;

        juce::MemoryBlock kept;
        ASSERT_TRUE (damagedSettingsCopy (file).loadFileAsData (kept)) << c.name;
        EXPECT_TRUE (kept == c.bytes) << c.name << ": kept whole";
        EXPECT_TRUE (log.all().contains (c.reason)) << c.name << ": " << log.all();
        EXPECT_TRUE (log.all().contains (file.getFullPathName())) << c.name;

        globals.colour = "green";
        ASSERT_TRUE (globals.save()) << c.name;
        EXPECT_EQ (storedValue ("colour"), "green") << c.name;
    }
}

// A value kept as text may hold XML that a reader parses later (a table's column layout, the
// framework's audio setup): one the framework's recursive parser cannot take within bounds goes
// when the file is opened, with a log line naming it, and every other value stays. A save then
// writes a file the next start reads whole, also for a value just within the bounds.
TEST (GlobalSettings, ValuesHoldingXmlBeyondTheParsersBoundsAreDropped)
{
    SettingsFolder scope;
    CapturedLog log;
    const auto file = PluginGlobals::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    const auto nested = [] (int depth) { return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth); };
    juce::String attributes;
    for (int i = 0; i < 5000; ++i)
        attributes << " a" << i << "=\"1\"";

    struct Case { const char* key; juce::String value; const char* reason; };
    const Case cases[] = {
        { "deep", juce::String::repeatedString ("<a>", 100000), "nests deeper than 256 levels" },
        { "flood", "<a" + attributes + "/>", "has an element with more than 4096 attributes" },
        { "deepest", nested (maxOutsideTextNesting), nullptr },
        { "colour", "green", nullptr },
    };

    juce::XmlElement document ("PROPERTIES");
    for (const auto& c : cases)
    {
        auto* value = document.createNewChildElement ("VALUE");
        value->setAttribute ("name", c.key);
        value->setAttribute ("val", c.value);
    }
    ASSERT_TRUE (document.writeTo (file));

    CountingGlobals globals;
    globals.openAndLoad();
    ASSERT_NE (globals.getUserSettings(), nullptr);
    EXPECT_EQ (globals.colour, "green");

    for (const auto& c : cases)
    {
        // Nor read through the values common to all users, which the framework falls back to.
        EXPECT_EQ (globals.getUserSettings()->getValue (c.key).isEmpty(), c.reason != nullptr) << c.key;
        if (c.reason != nullptr)
            EXPECT_TRUE (log.all().contains ("\"" + juce::String (c.key) + "\" cannot be read (its XML " + c.reason + ")"))
                << c.key << ": " << log.all();
    }

    globals.colour = "yellow";
    ASSERT_TRUE (globals.save());
    EXPECT_EQ (checkSettingsFile (file).verdict, SettingsFileCheck::Verdict::usable) << checkSettingsFile (file).reason;

    CountingGlobals next;
    next.openAndLoad();
    ASSERT_NE (next.getUserSettings(), nullptr);
    EXPECT_EQ (next.colour, "yellow");
    EXPECT_EQ (next.getUserSettings()->getValue ("deepest"), nested (maxOutsideTextNesting));
    EXPECT_EQ (next.getUserSettings()->getValue ("deep"), "");
    EXPECT_FALSE (damagedSettingsCopy (file).exists());
}

// A value holding a UTF-16 surrogate alone (as a file or device name of bytes that are not UTF-8
// gives) or a code past U+10FFFF was written as a reference the reader refuses, so the next start
// lost every setting of the file: it is written as U+FFFD, and the file reads again.
TEST (GlobalSettings, AValueHoldingNoCharacterIsSavedAsReplacementAndTheFileReadAgain)
{
    const auto character = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
    const juce::String replacement = character (0xfffd);
    const struct { juce::String saved; juce::String read; } cases[] = {
        { "green " + character (0xd800), "green " + replacement },
        { character (0xdc00) + "green", replacement + "green" },
        { "green" + character (0x110000), "green" + replacement },
        { "green" + character (0x10ffff) + character (0xffff), "green" + character (0x10ffff) + character (0xffff) },
    };

    for (const auto& c : cases)
    {
        SettingsFolder scope;
        CountingGlobals globals;
        globals.openAndLoad();
        globals.colour = c.saved;
        ASSERT_TRUE (globals.save());

        CountingGlobals next;
        next.openAndLoad();
        ASSERT_NE (next.getUserSettings(), nullptr);
        EXPECT_EQ (next.colour, c.read) << c.read;
        EXPECT_FALSE (damagedSettingsCopy (PluginGlobals::getSettingsFile()).exists()) << c.read;
    }
}

// A settings path that is not a regular file is never read, copied or written (a pipe blocked
// the start; /dev/zero filled the memory, then the disk through the copy).
TEST (GlobalSettings, PathsThatAreNotRegularFilesAreLeftAlone)
{
    for (const auto* kind : { "pipe", "device link", "folder" })
    {
        SettingsFolder scope;
        CapturedLog log;
        const auto file = PluginGlobals::getSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        if (juce::String (kind) == "pipe")
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else if (juce::String (kind) == "device link")
            ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, true));
        else
            ASSERT_TRUE (file.createDirectory());

        CountingGlobals globals;
        globals.openAndLoad();
        EXPECT_EQ (globals.colour, "blue") << kind;
        EXPECT_TRUE (log.all().contains ("is not a regular file")) << kind << ": " << log.all();

        globals.colour = "green";
        EXPECT_FALSE (globals.save()) << kind << ": nothing is written";
        EXPECT_TRUE (globals.reopenAndSave() == false) << kind;
        EXPECT_FALSE (damagedSettingsCopy (file).exists()) << kind << ": never copied";
        EXPECT_TRUE (file.exists() || file.isSymbolicLink()) << kind;
        EXPECT_EQ (file.isSymbolicLink(), juce::String (kind) == "device link") << kind;
    }
}

// The application's own settings file goes through the same checks; one the framework cannot read
// is copied aside before the window's holder can write over it.
TEST (GlobalSettings, TheApplicationsSettingsFileKeepsADamagedCopyToo)
{
    solvaran::test::TempFolder folder;
    auto options = applicationSettingsOptions (folder.path());
    const auto file = options.getDefaultFile();

    const juce::String unreadable ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"ab");
    ASSERT_TRUE (file.replaceWithText (unreadable, false, false, "\n"));

    CapturedLog log;
    PluginCheckedProperties properties ("application settings");
    properties.setStorageParameters (options);
    auto* settings = properties.getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_FALSE (properties.isDetached());
    EXPECT_EQ (damagedSettingsCopy (file).loadFileAsString(), unreadable);
    EXPECT_EQ (file.loadFileAsString(), unreadable) << "opening leaves the file itself alone";
    EXPECT_TRUE (log.all().contains ("a copy is kept as")) << log.all();

    settings->setValue ("filterState", "fresh");
    ASSERT_TRUE (settings->save());
    EXPECT_EQ (damagedSettingsCopy (file).loadFileAsString(), unreadable);

    // Deep nesting in the application's file is moved aside like the global one's.
    const auto deep = repeatedBytes ("<PROPERTIES>", "<a>", 100000, "");
    ASSERT_TRUE (file.replaceWithData (deep.getData(), deep.getSize()));
    properties.closeFiles();
    ASSERT_NE (properties.getUserSettings(), nullptr);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (damagedSettingsCopy (file).getSize(), (juce::int64) deep.getSize());
}

// The application's settings change without a save of their own (the window's holder stores the
// processor's state and the window's place), and are written a little later: whole, or not at all
// when the write is cut short, which keeps the old file and says so; the change stays in memory
// and the next save stores it.
TEST (GlobalSettings, TheApplicationsDelayedSaveWritesWholeOrNotAtAll)
{
    solvaran::test::TempFolder folder;
    auto options = applicationSettingsOptions (folder.path());
    options.millisecondsBeforeSaving = 50;
    const auto file = options.getDefaultFile();
    const auto temporaries = [&] { return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part-*").size(); };

    const struct
    {
        bool limited;
        const char* why;
    } cases[] = {
        { true, "a write cut short after 64 bytes" },
        { false, "no limit" },
    };

    for (const auto& c : cases)
    {
        CapturedLog log;
        PluginCheckedProperties properties ("application settings");
        properties.setStorageParameters (options);
        auto* settings = properties.getUserSettings();
        ASSERT_NE (settings, nullptr) << c.why;
        settings->setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"a device\"/>");
        ASSERT_TRUE (properties.saveIfNeeded()) << c.why;
        const auto before = file.loadFileAsString();
        ASSERT_GT (before.getNumBytesAsUTF8(), (size_t) 64) << c.why;

        const juce::String state = juce::String ("state saved with ") + c.why;

        if (c.limited)
        {
            {
                ScopedFileSizeLimit limit (64);
                settings->setValue ("filterState", state);
                ASSERT_TRUE (dispatchUntil ([&] { return log.all().contains ("could not be written: File too large"); })) << log.all();
            }

            EXPECT_EQ (file.loadFileAsString(), before) << c.why;
            EXPECT_EQ (temporaries(), 0) << c.why;

            // Kept in memory, and stored by the next save that can write.
            ASSERT_TRUE (properties.saveIfNeeded()) << c.why;
        }
        else
        {
            settings->setValue ("filterState", state);
            ASSERT_TRUE (dispatchUntil ([&] { return file.loadFileAsString().contains (state); })) << c.why;
        }

        juce::PropertiesFile reread (file, options);
        EXPECT_EQ (reread.getValue ("filterState"), state) << c.why;
        EXPECT_TRUE (reread.getValue ("audioSetup").contains ("a device")) << c.why;
        EXPECT_EQ (temporaries(), 0) << c.why;
    }
}

// A write cut short (a file-size limit, as a disk that fills up part-way) or one that cannot start
// keeps the whole old file and leaves no part of the new one; the save says it failed and why,
// and the value, still changed in memory, is stored by the next save that can write.
TEST (GlobalSettings, AWriteCutShortKeepsTheOldFileAndSaysWhy)
{
    SettingsFolder scope;
    CountingGlobals globals;
    globals.openAndLoad();
    ASSERT_TRUE (globals.save());
    const auto file = PluginGlobals::getSettingsFile();
    const auto before = file.loadFileAsString();
    ASSERT_GT (before.getNumBytesAsUTF8(), (size_t) 64);

    const struct
    {
        rlim_t limit;
        const char* why;
    } cases[] = {
        { 64, "cut short after 64 bytes" },
        { 0, "no byte fits" },
    };

    for (const auto& c : cases)
    {
        globals.colour = "a colour chosen while the disk was full (" + juce::String (c.why) + ")";
        {
            ScopedFileSizeLimit limit (c.limit);
            EXPECT_FALSE (globals.save()) << c.why;
        }

        EXPECT_EQ (lastSaveFailureReason (globals), "File too large") << c.why;
        EXPECT_EQ (file.loadFileAsString(), before) << c.why;
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part-*").size(), 0) << c.why;
    }

    // Nothing the framework would write on its own later: closing the files writes nothing more.
    globals.openPropertiesFile();
    EXPECT_EQ (file.loadFileAsString(), before);

    globals.openAndLoad();
    globals.colour = "green";
    ASSERT_TRUE (globals.save());
    EXPECT_EQ (lastSaveFailureReason (globals), "");
    EXPECT_EQ (storedValue ("colour"), "green");
}
