/*
  ==============================================================================

 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 zov_common
  vendor:             ZOV Software
  version:            1.3.6
  name:               ZOV common module
  description:        Shared foundation of ZOV Software's plug-ins: SQLite access, running
                      statistics, audio formats, command-line output and the standalone shell.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core juce_events juce_data_structures juce_cryptography juce_audio_basics juce_audio_formats

 END_JUCE_MODULE_DECLARATION

  ==============================================================================
*/

#pragma once
#define ZOV_COMMON_H_INCLUDED

// The parts below the first group need only the framework's non-GUI modules, so the product's
// analysis, library and mix code can include this header without pulling in any window code.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "database/PluginSQLiteDatabase.h"
#include "dsp/PluginRunningStatistics.h"
#include "dsp/PluginRampCrossfade.h"
#include "dsp/PluginLoudnessContourNames.h"
#include "dsp/PluginLevelMetrics.h"
#include "audio/PluginReadOnlyAudioFormat.h"
#include "audio/PluginOpusAudioFormat.h"
#include "audio/PluginMp3AudioFormat.h"
#include "audio/PluginFlacAudioFormat.h"
#include "audio/PluginAudioFormats.h"
#include "utilities/PluginOutsideText.h"
#include "utilities/PluginFileReplacement.h"
#include "utilities/PluginFileUpdateLock.h"
#include "utilities/PluginCommandLine.h"
#include "utilities/PluginProtector.h"
#include "params/PluginParams.h"
#include "params/PluginParamFunctions.h"
#include "params/PluginParamValueText.h"
#include "utilities/PluginCommandLineModes.h"
#include "settings/PluginUiScale.h"
#include "settings/PluginSettingsFiles.h"
#include "settings/PluginProductIdentity.h"
#include "settings/PluginGlobals.h"
#include "utilities/PluginUpdateCheck.h"
#include "dsp/PluginRealFft.h"
#include "dsp/PluginResampler.h"
#include "dsp/PluginFftAnalyzer.h"
#include "dsp/PluginFrequencyScales.h"
#include "dsp/PluginAnalysisWindows.h"
#include "audio/R8brainPositionableAudioSource.h"
#include "audio/PluginRampProcessor.h"
#include "audio/PluginPlayHeadTempo.h"

// Parts that need the plug-in and window modules; only the plug-in's shared code sees them.
#if JUCE_MODULE_AVAILABLE_juce_audio_processors && JUCE_MODULE_AVAILABLE_juce_gui_basics
 #include <juce_gui_basics/juce_gui_basics.h>
 #include <juce_audio_processors/juce_audio_processors.h>
 #include "utilities/PluginProcessorFactory.h"
 #include "params/PluginEditorState.h"
 #include "params/PluginAudioParameterState.h"
 #include "params/PluginAudioProcessor.h"
 #include "params/PluginParameterTraitDump.h"
 #include "gui/PluginAsyncFileChooser.h"
 #include "gui/PluginEditorSizing.h"
 #include <juce_opengl/juce_opengl.h>
 #include "gui/PluginFonts.h"
 #include "gui/PluginLookAndFeelManager.h"
 #include "test/PluginTests.h"
 #include "test/PluginUnitTestRegistry.h"
 #include "test/PluginTest.h"
 #include "test/PluginTestGui.h"
 #include "gui/PluginIconGlyphs.h"
 #include "gui/PluginPlainTextEditor.h"
 #include "gui/PluginClickFocusKeeper.h"
 #include "gui/PluginCatalogBrowser.h"
 #include "gui/PluginWidgetBuilder.h"
 #include "gui/PluginGuiParameterComponents.h"
 #include "gui/PluginUnitTestWindow.h"
 #include "standalone/PluginStandaloneStateFiles.h"
#endif

#if JucePlugin_Build_Standalone && JUCE_MODULE_AVAILABLE_juce_audio_utils
 #include "standalone/PluginStandaloneFilterWindow.h"
 #include "standalone/PluginStandaloneFilterApp.h"
#endif
