#pragma once

#include <zov_common/zov_common.h>

#include <optional>

/**
    A window that may hold work its stores have not taken (Mix edits a blocked or full Mix store
    refused). The application asks its main window's editor before it quits, so that the user
    decides before such work goes with the window.

    Threads: message thread only.
*/
class SolvaranUnsavedWork
{
public:
    virtual ~SolvaranUnsavedWork() = default;

    /** What quitting now would lose and why, in the user's words; empty when nothing would be;
        nothing while it is not known yet (the Mix store has not answered the window's start). */
    virtual std::optional<juce::String> describeUnsavedWork() = 0;
};
