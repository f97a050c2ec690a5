#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace
{
    // The optimisation flags of one compile command, in the order given (the last one counts).
    juce::StringArray optimisationFlags (const juce::String& command)
    {
        juce::StringArray flags;

        for (const auto& token : juce::StringArray::fromTokens (command, " ", "\""))
            if (token.startsWith ("-O"))
                flags.add (token);

        return flags;
    }
}

TEST (EngineOptimisation, EverySourceIsCompiledWithThePluginsOptimisation)
{
    // The analysis once lost its vectorised filter loops when the engine libraries were built
    // with weaker flags than the plug-in's shared code. Every compile command of the build (the
    // framework, engine libraries, shell, wrappers, tests and benchmarks) must carry the flags the
    // plug-in's own sources get.
    const auto commandsFile = solvaran::test::buildFolder().getChildFile ("compile_commands.json");

    if (! commandsFile.existsAsFile())
        GTEST_SKIP() << "no compile_commands.json in the build folder";

    const auto commands = juce::JSON::parse (commandsFile);
    ASSERT_TRUE (commands.isArray());

    juce::StringArray pluginFlags;
    bool pluginFound = false;

    for (const auto& entry : *commands.getArray())
    {
        if (entry["output"].toString().contains ("CMakeFiles/SolvaranDJ.dir/")
            || entry["command"].toString().contains ("CMakeFiles/SolvaranDJ.dir/"))
        {
            pluginFlags = optimisationFlags (entry["command"].toString());
            pluginFound = true;
            break;
        }
    }

    ASSERT_TRUE (pluginFound) << "no compile command of the plug-in's shared code";

    for (const auto& entry : *commands.getArray())
        EXPECT_EQ (optimisationFlags (entry["command"].toString()).joinIntoString (" "), pluginFlags.joinIntoString (" "))
            << entry["file"].toString();
}
