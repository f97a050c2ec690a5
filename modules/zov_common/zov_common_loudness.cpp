#include "zov_common.h"

#include "dsp/PluginLoudnessContourNames.cpp"
