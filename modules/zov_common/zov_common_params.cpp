#include "zov_common.h"

#include "params/PluginParamsCatalogue.cpp"
#include "params/PluginParams.cpp"
#include "params/PluginParamFunctions.cpp"
#include "params/PluginParamValueText.cpp"
