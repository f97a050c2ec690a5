/*
 * Checks the JSON document that describes the plug-in's float, int and bool parameter slots, first
 * in memory and then as a file. The early tests build a processor, pass it with its parameter
 * record to makeParameterTraitsDocument and compare members slot by slot. The later ones go
 * through dumpParameterTraits, covering path resolution, folder creation and refused targets, and
 * the last starts the built application as a separate process. Slot numbers and counts are written
 * out as literals, so a change to the parameter layout has to be matched here.
 */
#include <gtest/gtest.h>
#include "support/TestSupport.h"

#include <limits>
#include <regex>

namespace
{
    // The slot must exist, because juce::var's integer subscript expects an array and an index
    // inside it.
    juce::var entry (const juce::var& document, const char* array, int slot)
    {
        return document[array][slot];
    }

    // Names come back in the order they were added to the object, so comparing the list also pins
    // the member order. A value that is not an object gives an empty list, which fails the
    // comparison instead of crashing.
    juce::StringArray memberNames (const juce::var& object)
    {
        juce::StringArray names;

        if (auto* o = object.getDynamicObject())
            for (const auto& property : o->getProperties())
                names.add (property.name.toString());

        return names;
    }

    /** Sets the process's working folder for a scope. */

    /** The file holds exactly one line, ended by CR LF, and parses as JSON. */
    juce::var readOneLineDocument (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto text = bytes.toString();
        EXPECT_TRUE (text.endsWith ("\r\n"));
        // The first CR or LF must be the one that starts the closing pair. For "{}\r\n" the length
        // is 4 and the index 2; a break further forward would give a smaller index, and an empty
        // file gives -1 against -2.
        EXPECT_EQ (text.indexOfAnyOf ("\r\n"), text.length() - 2);
        return juce::JSON::parse (text);
    }
}

TEST (ParameterTraitDump, DocumentDescribesEverySlotAndTheRegisteredOnesInFull)
{
    PluginAudioProcessor processor;
    const auto document = makeParameterTraitsDocument (processor, processor.getParams());

    EXPECT_EQ (memberNames (document),
               juce::StringArray ({ "version", "pluginName", "pluginShortName", "generatedAtUtc", "floatEnumCount",
                                    "floatSupportedCount", "floatParams", "intEnumCount", "intSupportedCount", "intParams",
                                    "boolEnumCount", "boolSupportedCount", "boolParams" }));
    EXPECT_EQ ((int) document["version"], 1);
    EXPECT_EQ (document["pluginName"].toString(), "ZOV Solvaran DJ");
    EXPECT_EQ (document["pluginShortName"].toString(), "ZOVSolvaranDJ");
    // regex_match must consume the whole string, so the milliseconds need exactly three digits and
    // a zone has to follow, either Z or a signed offset.
    EXPECT_TRUE (std::regex_match (document["generatedAtUtc"].toString().toStdString(),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << document["generatedAtUtc"].toString();

    EXPECT_EQ ((int) document["floatEnumCount"], 207);
    EXPECT_EQ ((int) document["intEnumCount"], 74);
    EXPECT_EQ ((int) document["boolEnumCount"], 87);
    EXPECT_EQ ((int) document["floatSupportedCount"], 1);
    EXPECT_EQ ((int) document["intSupportedCount"], 0);
    EXPECT_EQ ((int) document["boolSupportedCount"], 2);
    // These stop the test on a wrong size, since the loops below index every slot up to these
    // limits.
    ASSERT_EQ (document["floatParams"].size(), 207);
    ASSERT_EQ (document["intParams"].size(), 74);
    ASSERT_EQ (document["boolParams"].size(), 87);

    const juce::StringArray firstFive { "index", "supported", "latency", "latencyDeferred", "cachedValue" };

    // No int slot is supported, so all 74 carry just the five members that unsupported slots have.
    for (int i = 0; i < 74; ++i)
        EXPECT_EQ (memberNames (entry (document, "intParams", i)), firstFive) << i;

    const auto gain = entry (document, "floatParams", 76);
    EXPECT_EQ (memberNames (gain),
               juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue", "id", "name", "label",
                                    "description", "defaultValue", "currentValue", "parameterMin", "parameterMax",
                                    "parameterInterval", "parameterSkew", "parameterSymmetricSkew", "parameterAutomatable",
                                    "parameterMeta", "parameterCategory", "parameterCategoryName", "parameterMeterCategory" }));

    // The interval is a float widened to double, which differs from the double 0.01 by about
    // 2e-10, so the expected value has to take the same route.
    const std::pair<const char*, juce::var> expected[] = {
        { "index", 76 }, { "supported", true }, { "cachedValue", -18.0 }, { "id", "chordGain" },
        { "name", "Chord volume (dB)" }, { "label", "Chord volume" }, { "defaultValue", -18.0 }, { "currentValue", -18.0 },
        { "parameterMin", -70.0 }, { "parameterMax", 0.0 }, { "parameterInterval", (double) 0.01f }, { "parameterSkew", 1.0 },
        { "parameterSymmetricSkew", false }, { "parameterAutomatable", true }, { "parameterMeta", false },
        { "parameterCategory", 0 }, { "parameterCategoryName", "genericParameter" }, { "parameterMeterCategory", false },
    };

    for (const auto& [key, value] : expected)
        EXPECT_EQ (gain[key], value) << key;

    const auto hostBpm = entry (document, "boolParams", 33);
    EXPECT_EQ (hostBpm["id"].toString(), "hostBPM");
    // A supported bool has 13 members where the float above has 21.
    EXPECT_EQ (memberNames (hostBpm).size(), 13);
    EXPECT_TRUE ((bool) hostBpm["cachedValue"]); // a plug-in, not the application
    // A missing member would read as false, so these also show that slot 7 is written in full;
    // with slot 33 it makes up the supported count of 2.
    EXPECT_TRUE ((bool) entry (document, "boolParams", 7)["defaultValue"]);
    EXPECT_TRUE ((bool) entry (document, "boolParams", 7)["currentValue"]);

    for (int i = 0; i < 207; ++i)
    {
        const auto e = entry (document, "floatParams", i);
        // The latency flags are independent of support: float slots 0 to 7 have them, yet only
        // slot 76 is supported.
        EXPECT_EQ ((bool) e["latency"], i <= 7) << i;
        EXPECT_EQ ((bool) e["latencyDeferred"], i <= 7) << i;
        EXPECT_EQ ((bool) e["supported"], i == 76) << i;
    }

    for (int i = 0; i < 74; ++i)
    {
        const auto e = entry (document, "intParams", i);
        // Slot 41 affects latency without being deferred, so the two flags must not be derived
        // from one another.
        EXPECT_EQ ((bool) e["latency"], i <= 1 || i == 41) << i;
        EXPECT_EQ ((bool) e["latencyDeferred"], i <= 1) << i;
    }

    for (int i = 0; i < 87; ++i)
        EXPECT_EQ ((bool) entry (document, "boolParams", i)["latency"], i == 2) << i;
}

TEST (ParameterTraitDump, NonFiniteValuesAreWrittenAsStrings)
{
    PluginAudioProcessor processor;
    auto& record = processor.getParams();
    // Slots 10 to 12 are unsupported, but their cachedValue is still written, so it shows what was
    // stored here.
    record.setFloat (10, std::numeric_limits<float>::infinity(), true);
    record.setFloat (11, -std::numeric_limits<float>::infinity(), true);
    record.setFloat (12, std::numeric_limits<float>::quiet_NaN(), true);

    // JSON has no number for infinity or NaN. Going through text and back proves that the output
    // stays parseable; a bare inf or nan would make the parse fail and the next assertion stop the
    // test.
    const auto text = juce::JSON::toString (makeParameterTraitsDocument (processor, record), true, 15);
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (entry (parsed, "floatParams", 10)["cachedValue"], juce::var ("inf"));
    EXPECT_EQ (entry (parsed, "floatParams", 11)["cachedValue"], juce::var ("-inf"));
    EXPECT_EQ (entry (parsed, "floatParams", 12)["cachedValue"], juce::var ("nan"));
}

TEST (ParameterTraitDump, WritesOneLineBelowTheWorkingFolderCreatingMissingFolders)
{
    solvaran::test::TempFolder temp;
    // Declared after temp and therefore destroyed before it, so the working folder is no longer
    // scoped to temp when temp itself goes away.
    solvaran::test::ScopedWorkingFolder inTemp (temp.path());
    PluginAudioProcessor processor;

    // Neither reports nor traits exists yet, so the dump has to create both levels.
    ASSERT_TRUE (dumpParameterTraits (processor, "reports/traits/params.json"));
    const auto written = temp.file ("reports/traits/params.json");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ ((int) readOneLineDocument (written)["boolSupportedCount"], 2);

    // With no path given, the default file name is used in the working folder.
    ASSERT_TRUE (dumpParameterTraits (processor, {}));
    EXPECT_TRUE (temp.file ("ZOVSolvaranDJ-param-traits.json").existsAsFile());
    // An absolute path is taken as it is, without the working folder in front. It is only resolved
    // here, not written.
    EXPECT_EQ (resolveParameterTraitsFile ("/abs/x.json"), juce::File ("/abs/x.json"));
}

TEST (ParameterTraitDump, FolderThatCannotBeCreatedFailsWithoutWriting)
{
    solvaran::test::TempFolder temp;
    // A regular file in the place of a parent folder makes creating "inner" impossible whatever
    // the user's permissions are.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));

    PluginAudioProcessor processor;
    const auto target = blocker.getChildFile ("inner/params.json");
    EXPECT_FALSE (dumpParameterTraits (processor, target.getFullPathName()));
    EXPECT_FALSE (target.exists());
}

TEST (ParameterTraitDump, TargetsThatAreNotRegularFilesAreRefusedAndLeftAlone)
{
    solvaran::test::TempFolder temp;
    temp.file ("folder.json").createDirectory();
    // The link points at the null device, which exists and accepts writes, so a successful write
    // alone would not reveal that the target is no regular file.
    juce::File ("/dev/null").createSymbolicLink (temp.file ("device.json"), true);

    PluginAudioProcessor processor;
    EXPECT_FALSE (dumpParameterTraits (processor, temp.file ("folder.json").getFullPathName()));
    EXPECT_FALSE (dumpParameterTraits (processor, temp.file ("device.json").getFullPathName()));
    // A refusal must not delete or replace what was there: the folder stays a folder and the link
    // stays a link.
    EXPECT_TRUE (temp.file ("folder.json").isDirectory());
    EXPECT_TRUE (temp.file ("device.json").isSymbolicLink());
}

TEST (ParameterTraitDump, ApplicationWritesTheTraitFileAndExits)
{
    const auto app = solvaran::test::applicationBinary();
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    solvaran::test::TempFolder temp;
    juce::String output;
    {
        // The scope covers only the run without a path, whose output lands in the working folder.
        solvaran::test::ScopedWorkingFolder inTemp (temp.path());
        ASSERT_EQ (solvaran::test::runCommand ({ app.getFullPathName(), "--dump-param-traits" }, output), 0) << output;
    }

    const auto document = readOneLineDocument (temp.file ("ZOVSolvaranDJ-param-traits.json"));
    EXPECT_EQ ((int) document["floatSupportedCount"], 1);

    // The application's tempo comes from the user, not a host.
    const auto hostBpm = entry (document, "boolParams", 33);
    EXPECT_FALSE ((bool) hostBpm["cachedValue"]);
    EXPECT_FALSE ((bool) hostBpm["defaultValue"]);
    EXPECT_FALSE ((bool) hostBpm["currentValue"]);
    // Slot 7 is true here as in the plug-in case, so only the tempo slot depends on how the
    // product runs.
    EXPECT_TRUE ((bool) entry (document, "boolParams", 7)["currentValue"]);

    // This run happens outside the scoped folder, so the file can only be found through the full
    // path passed in, and "nested" has to be created on the way.
    const auto explicitPath = temp.file ("nested/out.json");
    ASSERT_EQ (solvaran::test::runCommand ({ app.getFullPathName(), "--dump-param-traits",
                                             "--dump-param-traits-path=" + explicitPath.getFullPathName() }, output), 0)
        << output;
    EXPECT_TRUE (explicitPath.existsAsFile());
    EXPECT_TRUE (output.contains ("Wrote parameter traits to file: " + explicitPath.getFullPathName())) << output;
}
