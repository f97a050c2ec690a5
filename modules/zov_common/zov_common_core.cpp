#include "zov_common.h"

#include "database/PluginSQLiteDatabase.cpp"
#include "dsp/PluginRunningStatistics.cpp"
#include "audio/PluginOpusAudioFormat.cpp"
#include "audio/PluginAudioFormats.cpp"
#include "utilities/PluginCommandLine.cpp"
#include "utilities/PluginCommandLineModes.cpp"
