#pragma once

#include <zov_common/utilities/PluginCommandLineOptions.h>

/** The analysis options of the command-line modes (written after a mode's prefix, as
    parseAnalysisOptions reads them), as entries of a mode's option table, and their check.
    Pure functions; any thread. */

/** The analysis options as a mode writes them after `prefix`, for the mode's option table: the
    names parseAnalysisOptions reads, the values each can take. */
PluginCommandLineOptions analysisCommandLineOptions (const juce::String& prefix);

/** What the option table cannot judge alone: the key contour options must name a key profile
    together (a reference level only for a contour that depends on it, and only one of the preset
    levels), and a reference level needs its contour. A mode checks it before it analyses, so an
    analysis is never run with a profile other than the one asked for. */
juce::Result checkAnalysisOptions (const juce::ArgumentList& arguments, const juce::String& prefix);
