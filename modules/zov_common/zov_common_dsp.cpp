#include "zov_common.h"

#include "dsp/PluginRealFft.cpp"
#include "dsp/PluginResampler.cpp"
#include "dsp/PluginFftAnalyzer.cpp"
#include "dsp/PluginFrequencyScales.cpp"
#include "dsp/PluginAnalysisWindows.cpp"
#include "audio/R8brainPositionableAudioSource.cpp"
#include "audio/PluginPlayHeadTempo.cpp"
