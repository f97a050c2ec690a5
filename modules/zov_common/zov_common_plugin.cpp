#include "zov_common.h"

#if JUCE_MODULE_AVAILABLE_juce_audio_processors && JUCE_MODULE_AVAILABLE_juce_gui_basics
 #include "utilities/PluginProcessorFactory.cpp"
 #include "gui/PluginAsyncFileChooser.cpp"
 #include "gui/PluginUiScaleWindow.cpp"
 #include "gui/PluginEditorSizing.cpp"
 #include "gui/PluginFontDataTypeface.cpp"
 #include "gui/PluginFonts.cpp"
 #include "gui/PluginLookAndFeel.cpp"
 #include "gui/PluginLookAndFeelManager.cpp"
 #include "gui/PluginIconGlyphs.cpp"
 #include "gui/PluginPlainTextEditor.cpp"
 #include "gui/PluginClickFocusKeeper.cpp"
 #include "gui/PluginCatalogBrowser.cpp"
 #include "gui/PluginWidgetBuilder.cpp"
 #include "gui/PluginGuiParameterComponents.cpp"
 #include "gui/PluginUnitTestWindow.cpp"
 #include "standalone/PluginStandaloneStateFiles.cpp"
 #include "utilities/PluginCapture.cpp"
#endif

#if JucePlugin_Build_Standalone && JUCE_MODULE_AVAILABLE_juce_audio_utils
 #include "standalone/PluginStandaloneFilterWindow.cpp"
 #include "standalone/PluginStandaloneFilterApp.cpp"
#endif
