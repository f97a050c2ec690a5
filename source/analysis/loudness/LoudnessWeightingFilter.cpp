/*
 * Keeps one weighting filter in a variant and swaps it whole whenever the kind, channels or rate
 * change. prepare() stores the channel count and rate that later setType() and redesign() calls
 * design from, and both go through switchKind(). clear() zeroes those two values, so either call
 * then changes nothing until prepare() succeeds again.
 */
#include "analysis/loudness/LoudnessWeightingFilter.h"

bool LoudnessWeightingFilter::prepare (int numChannels, int newType, double rate)
{
    clear();

    if (numChannels <= 0 || rate <= 0.0)
        return false;

    channels = numChannels;
    sampleRate = rate;

    if (newType < 0 || newType >= numLevelContours)
    {
        // Channels and rate are already stored here, so they are wiped again; otherwise a later
        // setType() would succeed after a failed prepare().
        clear();
        return false;
    }

    switchKind (newType);
    return true;
}

void LoudnessWeightingFilter::clear()
{
    // The variant keeps its current alternative and `type` keeps its number; only the filter
    // inside is emptied.
    std::visit ([] (auto& f) { f.clear(); }, kind);
    channels = 0;
    sampleRate = 0.0;
}

bool LoudnessWeightingFilter::setType (int newType)
{
    // A refused type leaves the running filter untouched.
    if (newType < 0 || newType >= numLevelContours || channels < 1 || sampleRate <= 0.0)
        return false;

    switchKind (newType);
    return true;
}

void LoudnessWeightingFilter::resetState()
{
    std::visit ([] (auto& f) { f.resetState(); }, kind);
}

void LoudnessWeightingFilter::redesign()
{
    if (channels >= 1 && sampleRate > 0.0)
        switchKind (type);
}

double LoudnessWeightingFilter::responseAt (double frequencyHz) const
{
    return std::visit ([&] (const auto& f) { return f.response (frequencyHz); }, kind);
}

void LoudnessWeightingFilter::switchKind (int newType)
{
    type = newType;

    switch ((LevelContourType) newType)
    {
        case LevelContourType::kWeighting:
        {
            KWeightingFilter k;
            k.design (channels, sampleRate);
            kind = std::move (k);
            return;
        }
        case LevelContourType::ecma418:
        case LevelContourType::itu468:
        case LevelContourType::aWeighting:
        case LevelContourType::cWeighting:
            break;
    }

    // The four remaining kinds share one filter class and differ only in the design call.
    LoudnessContourIIR f;
    switch ((LevelContourType) newType)
    {
        case LevelContourType::ecma418:    f.designForRate (channels, sampleRate); break;
        case LevelContourType::itu468:     f.designItu468 (channels, sampleRate); break;
        case LevelContourType::aWeighting: f.designAWeighting (channels, sampleRate); break;
        case LevelContourType::cWeighting: f.designCWeighting (channels, sampleRate); break;
        case LevelContourType::kWeighting: break;
    }
    kind = std::move (f);
}
