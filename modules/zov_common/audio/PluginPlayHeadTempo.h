#pragma once

/** What a block's play head reports about time and tempo; everything false or 0 when unknown. */
struct HostPlayHeadState
{
    bool hasTimeInSamples = false;
    bool isPlaying = false;
    double bpm = 0.0;
    bool hasBpm = false;
    juce::int64 timeInSamples = 0;
};

/** Reads the play head once: all false and 0 without a play head or when it reports no position.
    The tempo is passed on unchecked (it may be 0, negative or not finite); callers decide what
    they accept. Takes no lock and allocates nothing, so it may run on the audio thread. */
HostPlayHeadState readHostPlayHeadTempo (juce::AudioPlayHead* playHead);
