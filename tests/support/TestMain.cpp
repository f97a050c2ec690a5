#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>

#if SOLVARAN_TEST_MESSAGE_LOOP
 #include "ui/window/SolvaranPluginEntry.h"
#endif

// Every test run works inside its own temporary folder: HOME and the XDG folders point there, so no
// test can read or change the user's real settings, library or Mixes.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/solvaran-test-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
    {
        std::perror ("mkdtemp");
        return 2;
    }

    const juce::String rootPath (root);
    const std::pair<const char*, const char*> folders[] = {
        { "HOME", "home" }, { "XDG_CONFIG_HOME", "home/.config" }, { "XDG_DATA_HOME", "home/.local/share" },
        { "XDG_CACHE_HOME", "home/.cache" }, { "XDG_STATE_HOME", "home/.local/state" }, { "TMPDIR", "tmp" }
    };

    for (const auto& [variable, sub] : folders)
    {
        const auto folder = juce::File (rootPath).getChildFile (sub);
        folder.createDirectory();
        setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }

    setenv ("SOLVARAN_TEST_ROOT", root, 1);

    int result = 0;
    {
       #if SOLVARAN_TEST_MESSAGE_LOOP
        // The processor, the application shell and window code need the framework's message loop.
        juce::ScopedJuceInitialiser_GUI framework;
        // As the application and the plug-in do at start-up: the shell's tests meet the product.
        registerWindowedSolvaranProduct();
       #endif
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (rootPath).deleteRecursively();
    return result;
}
