#pragma once

#include "analysis/loudness/KWeightingFilter.h"
#include "model/records/LevelContour.h"
#include "analysis/loudness/LoudnessContourIIR.h"

#include <variant>

/**
    Holds one weighting filter whose kind is chosen at run time by a LevelContourType and
    forwards every operation to it: K-weighting, ECMA-418, ITU-R 468, A or C.

    A holder always has a kind; a new one carries an empty K-weighting filter. Owned and used by
    one thread at a time (its meter's or analyzer's); processing never allocates.
*/
class LoudnessWeightingFilter
{
public:
    /** Clears, then designs the kind `type` (0 .. 4) for the channels and rate; false (and an
        empty holder) for channels <= 0, a rate <= 0 or an unknown type. */
    bool prepare (int numChannels, int type, double sampleRate);

    /** Empties the current kind; channels and rate become 0. */
    void clear();

    /** Switches to another kind for the stored channels and rate; false for a type above 4 or
        when nothing is stored. */
    bool setType (int type);

    /** Zeroes the filter memories and keeps the design. */
    void resetState();

    /** Reruns the current kind's design; the memories start from zero. */
    void redesign();

    /** The magnitude response of the current design at f. */
    double responseAt (double frequencyHz) const;

    template <typename In, typename Out>
    void processChannel (int channel, const In* input, Out* output, int count, double scale) noexcept
    {
        std::visit ([&] (auto& f) { f.processChannel (channel, input, output, count, scale); }, kind);
    }

    /** Two channels at once where the kind has a faster path for that; the same results as
        processChannel() on each. */
    template <typename In>
    void processChannelPair (int firstChannel, const In* inputA, const In* inputB, double* outputA, double* outputB,
                             int count, double scale) noexcept
    {
        if (auto* iir = std::get_if<LoudnessContourIIR> (&kind))
        {
            iir->processChannelPair (firstChannel, inputA, inputB, outputA, outputB, count, scale);
            return;
        }

        processChannel (firstChannel, inputA, outputA, count, scale);
        processChannel (firstChannel + 1, inputB, outputB, count, scale);
    }

    template <typename In, typename Out>
    void processInterleaved (const In* input, Out* output, int frames, double scale) noexcept
    {
        std::visit ([&] (auto& f) { f.processInterleaved (input, output, frames, scale); }, kind);
    }

    int getType() const noexcept       { return type; }
    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    void switchKind (int newType);

    std::variant<KWeightingFilter, LoudnessContourIIR> kind;
    int type = 0;
    int channels = 0;
    double sampleRate = 0.0;
};
