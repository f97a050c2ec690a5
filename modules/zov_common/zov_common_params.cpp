#include "zov_common.h"

#include "params/PluginParamsCatalogue.cpp"
#include "params/PluginParams.cpp"
#include "params/PluginParamFunctions.cpp"
#include "params/PluginParamValueText.cpp"

#if JUCE_MODULE_AVAILABLE_juce_audio_processors && JUCE_MODULE_AVAILABLE_juce_gui_basics
 #include "params/PluginAudioParameterState.cpp"
 #include "params/PluginAudioProcessor.cpp"
 #include "params/PluginParameterTraitDump.cpp"
#endif
