#include "zov_common.h"

// The self-test harness: runner, registry, the common module's test groups and the test table.
#if JUCE_MODULE_AVAILABLE_juce_audio_processors && JUCE_MODULE_AVAILABLE_juce_gui_basics
 #include "test/PluginTests.cpp"
 #include "test/PluginTestOptions.cpp"
 #include "test/PluginUnitTestRegistry.cpp"
 #include "test/PluginTest.cpp"
 #include "test/PluginParameterTests.cpp"
 #include "test/PluginDspTests.cpp"
 #include "test/PluginTestGui.cpp"
#endif
