/*
 * Drives one BpmPass over an audio file: blocks are read in order and handed to the pass until it
 * wants no more or the file ends, and its finish() gives the tempo. Invalid file facts, a failed
 * read and a cancel request all end in the empty result.
 */
#include "analysis/tempo/BpmPass.h"

namespace
{
    bool stopRequested (const SolvaranDetector::Options& options)
    {
        return options.cancelRequested && options.cancelRequested();
    }
}

SolvaranDetector::BpmResult SolvaranDetector::analyzeBpm (juce::AudioFormatReader& reader, const Options& options)
{
    const auto block = options.bpmReadBlockSize;
    const auto channels = (int) reader.numChannels;
    const auto length = reader.lengthInSamples;

    if (block < 1 || channels < 1 || ! (reader.sampleRate > 0.0) || length < 1)
        return {};

    if (stopRequested (options))
        return {};

    BpmPass pass;

    if (! pass.prepare (channels, reader.sampleRate, length, options))
        return {};

    juce::AudioBuffer<float> buffer (channels, block);

    for (juce::int64 position = 0; pass.wantsAudio();)
    {
        if (stopRequested (options))
            return {};

        // With blocks of 4096 and a length of 10000 the reads are 4096, 4096 and 1808. The short
        // one is still read, so a read error there also gives the empty result.
        const auto n = (int) std::min<juce::int64> (block, length - position);

        if (n < 1)
            break;

        if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, n))
            return {};

        if (stopRequested (options))
            return {};

        position += n;

        // Only whole blocks are analysed; a shorter last block ends the pass.
        if (n < block)
            break;

        if (! pass.add (buffer.getArrayOfReadPointers(), n))
            return {};
    }

    if (stopRequested (options))
        return {};

    return pass.finish();
}
