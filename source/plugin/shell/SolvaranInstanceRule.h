#pragma once

#include <zov_common/zov_common.h>

/** The application runs one instance at a time, except for the capture and self-test runs and for
    one-shot command lines (the analysis and library modes, help, the trait dump, saving a state
    file, with or without loading one first), which must always run rather than be handed to an
    already running window. Loading a state file alone opens a window, so it stays one instance.
    True when `args` asks for such a run. */
bool commandLineAllowsSecondInstance (const juce::ArgumentList& args);
