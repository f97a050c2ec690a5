#pragma once

#include <zov_common/zov_common.h>

/** Whether the input list named by an analysis mode's list option ("--solvaran-detect-inputs",
    "--solvaran-scan-inputs") can be read as collectOptionValues reads it. Fails with "The input
    list <full path> could not be read: <reason>" when the option is present and its file is
    missing, not JSON, nested too deeply, or neither an array nor an object; the modes check it
    first, so that a list they cannot read is never taken for an empty one. Any thread. */
juce::Result checkInputList (const juce::ArgumentList& args, const juce::String& listOption);
