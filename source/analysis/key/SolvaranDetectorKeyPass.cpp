/*
 * Runs the key analysis of one audio source and fills the output with evidence and key results.
 * Blocks are read in file order into batches of up to eight, measured together, then replayed one
 * at a time into the profile states, the evidence scopes and the running decision. Reading
 * therefore runs ahead of the bookkeeping, and the switch from first to second half happens during
 * the replay. A cancel, a failed read or a failed measurement returns before the closing steps, so
 * evidence gathered so far stays unfinished and no profile results are stored.
 */
#include "analysis/detect/SolvaranDetector.h"
#include "analysis/key/ChromaFilterBank.h"
#include "analysis/key/KeyEvidence.h"

namespace
{
    /** Blocks measured together: each kernel is streamed from memory once per batch instead of
        once per block, which keeps the projection compute-bound. Reading a few blocks ahead changes
        nothing else: every block still goes to the level analysis in file order, and the states,
        evidence and running decisions are updated block by block in file order. */
    constexpr int blocksPerBatch = 8;

    // Needed because the read position already stands at the end of the batch when a block is
    // replayed, so each block keeps its own end for the half test.
    struct PendingBlock
    {
        juce::int64 endPosition = 0;
    };
}

void SolvaranDetector::analyzeKey (juce::AudioFormatReader& reader, const Options& options, KeyPassOutput output,
                                   const BlockFeed& blockFeed)
{
    const int blockSize = options.keyBlockSize;
    const int channels = (int) reader.numChannels;
    const double sampleRate = reader.sampleRate;
    const juce::int64 length = reader.lengthInSamples;

    // Writing the rate test as a negated comparison also rejects NaN, which would pass a plain "<=
    // 0" test.
    if (blockSize <= 0 || channels <= 0 || ! (sampleRate > 0.0) || length <= 0 || isCancelRequested (options))
        return;

    const auto designedBank = ChromaFilterBank::designed (options, sampleRate);
    const auto& bank = *designedBank;
    auto& evidence = output.keyAnalysis;
    initKeyAnalysisRecord (evidence, bank, options);
    auto states = createKeyModelState (bank, options);

    if (isCancelRequested (options))
        return;

    std::vector<juce::AudioBuffer<float>> buffers;
    for (int i = 0; i < blocksPerBatch; ++i)
        buffers.emplace_back (channels, blockSize);
    juce::AudioBuffer<float> levelOnlyBuffer (channels, blockSize);

    std::vector<std::vector<double>> signals ((size_t) blocksPerBatch, std::vector<double> ((size_t) blockSize));
    std::vector<std::vector<double>> blockValues ((size_t) blocksPerBatch);
    std::vector<Chroma> chromas ((size_t) blocksPerBatch);
    std::vector<const double*> inputs ((size_t) blocksPerBatch);
    PendingBlock pending[blocksPerBatch];

    const double halfBoundary = halfBoundarySeconds (length, sampleRate);
    const double blockSeconds = blockSize / sampleRate;
    int coverageCounter = 0;
    juce::int64 position = 0;
    bool secondHalf = false;
    double segmentClock = 0.0;
    bool finished = false;

    while (! finished)
    {
        // Read up to one batch of analysed blocks (and hand every block read to the block feed).
        int count = 0;
        bool readFailed = false;

        while (count < blocksPerBatch && ! finished)
        {
            if (isCancelRequested (options))
                return;

            const auto remaining = length - position;
            if (remaining <= 0)
            {
                finished = true;
                break;
            }

            const int n = (int) std::min<juce::int64> (blockSize, remaining);
            // The first keyCoveragePercent blocks of each cycle are analysed: with 25, counter
            // values 0 to 24 qualify and the rest are skipped. Skipped blocks are read only when a
            // block feed wants them, but they still advance the position and the counter.
            const bool analysed = coverageCounter < options.keyCoveragePercent;

            if (analysed || blockFeed)
            {
                auto& buffer = analysed ? buffers[(size_t) count] : levelOnlyBuffer;
                if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, n))
                {
                    readFailed = true;
                    break;
                }
                if (isCancelRequested (options))
                    return;
                // Fed before the padding below, with n as the valid length, so the feed is not
                // handed repeated samples as if they were audio.
                if (blockFeed)
                    blockFeed (buffer, n);
            }

            position += n;

            if (analysed)
            {
                auto& buffer = buffers[(size_t) count];
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* samples = buffer.getWritePointer (ch);
                    // The copy must run forwards because it rereads samples it has just written:
                    // with n = 3 and blockSize = 8, index 6 takes index 3, which came from index
                    // 0.
                    for (int i = n; i < blockSize; ++i)
                        samples[i] = samples[i - n];   // a short last block repeats from its start
                }

                if (isCancelRequested (options))
                    return;
                keyInputSamples (buffer, options, signals[(size_t) count]);
                if (isCancelRequested (options))
                    return;

                inputs[(size_t) count] = signals[(size_t) count].data();
                pending[count].endPosition = position;
                ++count;
            }

            if (++coverageCounter >= keyCoverageCycle)
                coverageCounter = 0;

            // A short block is the last one; when the length is an exact multiple of the block
            // size, the next round's remaining <= 0 test ends the pass instead.
            if (n < blockSize)
                finished = true;
        }

        if (count > 0 && ! bank.measureBlocks (options, inputs.data(), count, blockValues.data(), chromas.data()))
            return;

        for (int i = 0; i < count; ++i)
        {
            const auto& values = blockValues[(size_t) i];
            bank.feedProfileStates (options, states, values, chromas[(size_t) i], blockSeconds);
            accumulateEvidenceHalf (secondHalf ? evidence.secondHalf : evidence.firstHalf, values, blockSeconds);

            if (options.keySegmentSeconds > 0.0)
            {
                // The clock is tested before the block is added, so segments hold whole blocks:
                // with 0.5 s blocks and a 1.2 s setting, the fourth block finds 1.5 and opens a
                // new segment. Only analysed blocks advance the clock.
                if (evidence.temporalSegments.empty() || segmentClock >= options.keySegmentSeconds)
                {
                    SolvaranDetector::KeyAnalysis::Scope segment;
                    segment.octaveNoteValues.assign ((size_t) bank.getBinCount(), 0.0);
                    evidence.temporalSegments.push_back (std::move (segment));
                    segmentClock = 0.0;
                }
                accumulateEvidenceHalf (evidence.temporalSegments.back(), values, blockSeconds);
                segmentClock += blockSeconds;
            }

            updateRunningKeys (states, secondHalf, options);

            // The second half is decided from its own blocks only.
            if (! secondHalf && 2.0 * (double) pending[i].endPosition / sampleRate > halfBoundary)
            {
                // Switching after the block has been counted leaves the crossing block in the
                // first half. With a halfBoundary of 10, a block ending at 5 s does not switch (10
                // > 10 fails), while one ending at 6 s does.
                secondHalf = true;
                resetKeySegments (states);
            }
        }

        // Checked only here so that complete blocks read before the failure still reach the states
        // and evidence.
        if (readFailed)
            return;
    }

    finishKeyEvidence (evidence);
    storeProfileKeyResults (states, options, output);
}
