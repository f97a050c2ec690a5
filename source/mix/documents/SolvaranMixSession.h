#pragma once

#include "model/mix/SolvaranMixDocument.h"

/**
    The current Mix of one processor. In the host-project mode (the plug-in) the Mix travels with
    the host's project; any other mode (the application) works with the application's named Mixes.
    For now it only holds the mode and the current document.

    Threads: the message thread.
*/
class SolvaranMixSession
{
public:
    static constexpr int hostProjectMode = 1;

    explicit SolvaranMixSession (int sessionMode) : mode (sessionMode) {}

    int getMode() const noexcept                        { return mode; }
    bool keepsMixInHostProject() const noexcept         { return mode == hostProjectMode; }
    const SolvaranMixDocument& getDocument() const noexcept { return document; }

private:
    const int mode;
    SolvaranMixDocument document;

    JUCE_DECLARE_NON_COPYABLE (SolvaranMixSession)
};
