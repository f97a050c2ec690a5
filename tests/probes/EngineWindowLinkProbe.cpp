// Never built by default: tests/layers/CheckEngineLink.cmake builds it the way an engine test is
// built (the engine libraries and the core framework archive only) and expects the link to fail,
// because an engine test must not be able to reach window code.
#include <juce_gui_basics/juce_gui_basics.h>

int main()
{
    return juce::Desktop::getInstance().isScreenSaverEnabled() ? 0 : 1;
}
