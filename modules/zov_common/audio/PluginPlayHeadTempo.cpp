/*
 * Flattens the play head's optional position into a plain struct, pairing tempo and sample time
 * each with a presence flag.
 */
#include "PluginPlayHeadTempo.h"

HostPlayHeadState readHostPlayHeadTempo (juce::AudioPlayHead* playHead)
{
    HostPlayHeadState state;

    if (playHead == nullptr)
        return state;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return state;

    state.isPlaying = position->getIsPlaying();

    // Without a tempo bpm stays 0, so only hasBpm tells that from a reported 0.
    if (const auto bpm = position->getBpm())
    {
        state.hasBpm = true;
        state.bpm = *bpm;
    }

    if (const auto time = position->getTimeInSamples())
    {
        state.hasTimeInSamples = true;
        state.timeInSamples = *time;
    }

    return state;
}
