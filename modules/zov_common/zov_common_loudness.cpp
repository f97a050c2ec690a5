#include "zov_common.h"

#include "dsp/PluginLoudnessContourNames.cpp"
#include "dsp/PluginLevelMetrics.cpp"
