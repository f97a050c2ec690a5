#include "zov_common.h"

// The processor side of the parameters: the host-facing parameter state, the processor base and
// the parameter trait dump. Built only where the plug-in and window modules are available.
#if JUCE_MODULE_AVAILABLE_juce_audio_processors && JUCE_MODULE_AVAILABLE_juce_gui_basics
 #include "params/PluginAudioParameterState.cpp"
 #include "params/PluginAudioProcessor.cpp"
 #include "params/PluginParameterTraitDump.cpp"
#endif
