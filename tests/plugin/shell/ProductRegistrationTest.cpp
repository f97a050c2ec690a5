#include "plugin/processor/SolvaranAudioProcessor.h"
#include "support/TestSupport.h"
#include "ui/window/SolvaranPluginEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace juce
{
    // The framework's copy of main()'s arguments, read by getCommandLineParameterArray().
    extern const char* const* juce_argv;
    extern int juce_argc;
}

namespace
{
    juce::ArgumentList argsOf (const char* commandLine)
    {
        return juce::ArgumentList ("app", commandLine);
    }

    /** Starts every case with nothing registered, as a fresh process is before its start-up, and
        leaves the product registered as the test program's start-up left it. */
    class ProductRegistration : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            registerPluginProductIdentity ({});
            registerPluginProcessorCreator ({});
            registerCommandLineModes ({});
        }

        void TearDown() override { registerWindowedSolvaranProduct(); }
    };
}

TEST_F (ProductRegistration, NothingRegisteredMakesNoProcessorRunsNoModeAndWritesNoSettingsFile)
{
    EXPECT_FALSE (pluginProductIdentity().isRegistered());
    EXPECT_EQ (createPluginProcessor(), nullptr);
    EXPECT_EQ (createPluginProcessorOfType (juce::AudioProcessor::wrapperType_Standalone), nullptr);

    int exitCode = 42;
    EXPECT_FALSE (runRegisteredCommandLineModes (argsOf ("--solvaran-detect"), exitCode));
    EXPECT_EQ (exitCode, 42);

    // Without a product name there is no settings file to name: nothing is written anywhere.
    const auto before = getUserConfigurationFolder().findChildFiles (juce::File::findFilesAndDirectories, true);
    PluginGlobals globals;
    globals.openAndLoad();
    EXPECT_FALSE (globals.reopenAndSave());
    EXPECT_EQ (getUserConfigurationFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), before.size());
}

TEST_F (ProductRegistration, TheShellsStartUpRegistersIdentityFactoryAndModes)
{
    registerWindowedSolvaranProduct();

    const auto identity = pluginProductIdentity();
    EXPECT_EQ (identity.productId, "ZOVSolvaranDJ");
    EXPECT_EQ (identity.name, "ZOV Solvaran DJ");
    EXPECT_EQ (identity.shortName, "Solvaran DJ");
    EXPECT_FALSE (identity.version.isEmpty());
    EXPECT_EQ (PluginGlobals::getSettingsFile().getFileName(), "ZOV Solvaran DJ.global.settings");

    const auto processor = createPluginProcessorOfType (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_NE (dynamic_cast<SolvaranAudioProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (processor->getName(), "ZOVSolvaranDJ");

    // The detect mode is registered: without inputs it runs and fails.
    int exitCode = 0;
    EXPECT_TRUE (runRegisteredCommandLineModes (argsOf ("--solvaran-detect"), exitCode));
    EXPECT_EQ (exitCode, 1);

    exitCode = 7;
    EXPECT_FALSE (runRegisteredCommandLineModes (argsOf ("--no-such-mode"), exitCode));
    EXPECT_EQ (exitCode, 7);
}

TEST_F (ProductRegistration, ThePlugInHookRegistersTheProductOnlyWhenNothingIsRegistered)
{
    // A host's first call: nothing registered yet, the hook registers the product.
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        ASSERT_NE (dynamic_cast<SolvaranAudioProcessor*> (processor.get()), nullptr);
        EXPECT_EQ (pluginProductIdentity().productId, "ZOVSolvaranDJ");
    }

    // An earlier registration (the application's, say) stays: the hook creates through it.
    juce::StringArray createdFor;
    registerPluginProcessorCreator ([&createdFor] (const juce::String& productId) -> juce::AudioProcessor*
    {
        createdFor.add (productId);
        return nullptr;
    });

    EXPECT_EQ (createPluginFilter(), nullptr);
    EXPECT_EQ (createdFor, juce::StringArray ("ZOVSolvaranDJ"));
}

// The registration runs before the application object and reads the command line for the data
// folder: a Latin-1 byte in an argument overran the framework's UTF-8 reader there, before the
// application had checked its arguments.
TEST_F (ProductRegistration, ItReadsTheCommandLineOnlyAfterItsArgumentsAreCheckedAsUtf8)
{
    const std::string latin1 = "--solvaran-scan-path=/music/D\xe9j\xe0 vu.wav";
    const char* const raw[] = { "SolvaranDJ", "--solvaran-scan", latin1.c_str() };
    const auto previousCount = juce::juce_argc;
    const auto* previousArguments = juce::juce_argv;
    juce::juce_argc = 3;
    juce::juce_argv = raw;

    registerWindowedSolvaranProduct();

    // The framework is left with checked text only, and the application, constructed next, still
    // learns which argument it must refuse.
    const char* const* checked = juce::juce_argv;
    const auto malformed = replaceMalformedProcessArguments();
    juce::juce_argc = previousCount;
    juce::juce_argv = previousArguments;

    ASSERT_NE (checked, raw);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (validUtf8Prefix (checked[i], std::strlen (checked[i])), std::strlen (checked[i])) << i;

    EXPECT_EQ (juce::String::fromUTF8 (checked[2]), juce::String::fromUTF8 ("--solvaran-scan-path=/music/D\xef\xbf\xbdj\xef\xbf\xbd vu.wav"));
    EXPECT_EQ (malformed, juce::Array<int> { 2 });
}
