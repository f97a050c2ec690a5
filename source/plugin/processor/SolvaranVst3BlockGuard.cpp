/*
 * Passes the host's audio calls on to the wrapper's interface and cuts blocks that are too long
 * into slices. create() finds that interface through the processor's play head, and query() then
 * hands the guard to the host in its place. From there setupProcessing() records each maximum the
 * wrapper accepts, and process() compares every block with it: the block goes through untouched,
 * in slices, or is answered with silence. The recorded maximum is the one value that changes after
 * construction.
 */
#include "plugin/processor/SolvaranVst3BlockGuard.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <atomic>
#include <cstring>
#include <type_traits>

namespace
{
    using namespace Steinberg;

    // What the framework's wrapper prepares its buffers for until the host calls setupProcessing.
    constexpr int32 wrapperDefaultBlockSize = 1024;

    /** The host's time at `offset` samples into its block. */
    Vst::ProcessContext advancedContext (Vst::ProcessContext context, int32 offset)
    {
        // Without a usable sample rate the offset counts as no time, which avoids a division by
        // zero. At 48000 Hz an offset of 480 samples is 0.01 s.
        const auto seconds = context.sampleRate > 0.0 ? (double) offset / context.sampleRate : 0.0;
        // VST3 has no validity flag for this field, so it moves in every case; the fields below
        // move only where the host marked them valid.
        context.projectTimeSamples += offset;

        if ((context.state & Vst::ProcessContext::kContTimeValid) != 0)
            context.continousTimeSamples += offset;

        // The musical position counts quarter notes and needs a tempo to move: 0.5 s at 120 BPM
        // adds 0.5 * 120 / 60 = 1. Without a valid tempo it stays at the block's start.
        if ((context.state & Vst::ProcessContext::kProjectTimeMusicValid) != 0
            && (context.state & Vst::ProcessContext::kTempoValid) != 0)
            context.projectTimeMusic += seconds * context.tempo / 60.0;

        // System time is in nanoseconds, so 0.01 s adds 10,000,000.
        if ((context.state & Vst::ProcessContext::kSystemTimeValid) != 0)
            context.systemTime += (int64) (seconds * 1.0e9);

        return context;
    }

    // The first base is what the processor owns and queries, the second is what the host calls.
    class BlockGuard final : public SolvaranVst3BlockGuard,
                             public Vst::IAudioProcessor
    {
    public:
        explicit BlockGuard (Vst::IAudioProcessor& w) : wrapper (w) {}

        std::int32_t query (const char* interfaceId, void** object) override
        {
            *object = nullptr;

            if (! FUnknownPrivate::iidEqual (interfaceId, Vst::IAudioProcessor_iid))
                return kNoInterface;

            // Counted on the component, because the guard has no count of its own; the host's
            // release() gives it back. The cast below matters too: with two bases, the interface's
            // address can differ from the object's, and a void pointer would not correct that.
            addRef();
            *object = static_cast<Vst::IAudioProcessor*> (this);
            return kResultOk;
        }

        // The component's identity and reference count. release() may destroy the component and
        // with it this guard: nothing may follow it here.
        tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override { return wrapper.queryInterface (interfaceId, object); }
        uint32 PLUGIN_API addRef() override  { return wrapper.addRef(); }
        uint32 PLUGIN_API release() override { return wrapper.release(); }

        tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                               Vst::SpeakerArrangement* outputs, int32 numOuts) override
        {
            return wrapper.setBusArrangements (inputs, numIns, outputs, numOuts);
        }

        tresult PLUGIN_API getBusArrangement (Vst::BusDirection direction, int32 index, Vst::SpeakerArrangement& arrangement) override
        {
            return wrapper.getBusArrangement (direction, index, arrangement);
        }

        tresult PLUGIN_API canProcessSampleSize (int32 size) override { return wrapper.canProcessSampleSize (size); }
        uint32 PLUGIN_API getLatencySamples() override                { return wrapper.getLatencySamples(); }
        tresult PLUGIN_API setProcessing (TBool state) override       { return wrapper.setProcessing (state); }
        uint32 PLUGIN_API getTailSamples() override                   { return wrapper.getTailSamples(); }

        tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
        {
            // The wrapper decides first: after a refused setup its buffers are still those of the
            // earlier one, so the earlier maximum has to stand.
            const auto result = wrapper.setupProcessing (setup);

            // The wrapper has sized its buffers for this maximum (it takes every setup it accepts).
            if (result == kResultOk)
                maximumBlock = setup.maxSamplesPerBlock;

            return result;
        }

        tresult PLUGIN_API process (Vst::ProcessData& data) override
        {
            // Relaxed order is enough, since no other data is published through this number. One
            // load serves the whole call, so the check and the slicing work with the same limit.
            const auto limit = maximumBlock.load (std::memory_order_relaxed);

            if (data.numSamples <= limit)
                return wrapper.process (data);

            // A limit below 1 would keep the slice loop from advancing, and too many buses or
            // channels would overrun its fixed arrays. Such a block is answered with silence and
            // reported as processed.
            if (limit < 1 || ! fitsSlices (data))
            {
                silenceOutputs (data);
                return kResultOk;
            }

            return data.symbolicSampleSize == Vst::kSample64 ? processInSlices<Vst::Sample64> (data, limit)
                                                             : processInSlices<Vst::Sample32> (data, limit);
        }

    private:
        // Tells whether the fixed arrays of processInSlices() can hold the block. Inputs and
        // outputs have separate arrays and are checked apart. Channels are summed over a
        // direction's buses because those buses share one pointer array: eight stereo buses need
        // 16 of its 64 places.
        static bool fitsSlices (const Vst::ProcessData& data)
        {
            const auto channelsOf = [] (const Vst::AudioBusBuffers* buses, int32 count)
            {
                int total = 0;

                for (int32 i = 0; i < count; ++i)
                    total += juce::jmax (0, (int) buses[i].numChannels);

                return total;
            };

            // A null list counts as no buses, whatever count comes with it, so channelsOf does not
            // read through it.
            const auto buses = [] (const Vst::AudioBusBuffers* list, int32 count) { return list != nullptr ? count : 0; };

            return buses (data.inputs, data.numInputs) <= maxBuses && buses (data.outputs, data.numOutputs) <= maxBuses
                && channelsOf (data.inputs, buses (data.inputs, data.numInputs)) <= maxChannels
                && channelsOf (data.outputs, buses (data.outputs, data.numOutputs)) <= maxChannels;
        }

        static void silenceOutputs (Vst::ProcessData& data)
        {
            if (data.outputs == nullptr || data.numSamples <= 0)
                return;

            // Zero bytes are 0.0 in both sample formats; 1200 samples take 4800 bytes as 32-bit
            // and 9600 as 64-bit.
            const auto bytes = (size_t) data.numSamples * (data.symbolicSampleSize == Vst::kSample64 ? sizeof (Vst::Sample64) : sizeof (Vst::Sample32));

            for (int32 bus = 0; bus < data.numOutputs; ++bus)
            {
                auto& buffers = data.outputs[bus];

                // The 32-bit and 64-bit channel arrays share one union in VST3, so this check
                // covers both.
                if (buffers.channelBuffers32 == nullptr)
                    continue;

                for (int32 ch = 0; ch < buffers.numChannels; ++ch)
                    if (auto* channel = data.symbolicSampleSize == Vst::kSample64 ? (void*) buffers.channelBuffers64[ch]
                                                                                  : (void*) buffers.channelBuffers32[ch])
                        std::memset (channel, 0, bytes);
            }
        }

        // Returns a reference, so that moveAlong() can read the host's channel array and also
        // redirect the one in its copy.
        template <typename Sample>
        static Sample**& channelsOf (Vst::AudioBusBuffers& buses)
        {
            if constexpr (std::is_same_v<Sample, Vst::Sample64>)
                return buses.channelBuffers64;
            else
                return buses.channelBuffers32;
        }

        /** Points `sliced` at the same buses `offset` samples further on. */
        template <typename Sample>
        static void moveAlong (Vst::AudioBusBuffers* original, int32 count, int32 offset,
                               Vst::AudioBusBuffers* sliced, Sample** pointers)
        {
            // Each bus is copied and the copy given its own channel array; the host's structures
            // are only read. All buses of the list draw on the one `pointers` array.
            for (int32 bus = 0; bus < count; ++bus)
            {
                sliced[bus] = original[bus];

                // The copy keeps its null array and uses no place among the pointers.
                if (channelsOf<Sample> (original[bus]) == nullptr)
                    continue;

                for (int32 ch = 0; ch < original[bus].numChannels; ++ch)
                {
                    auto* channel = channelsOf<Sample> (original[bus])[ch];
                    // A null channel stays null: adding an offset to it would make it look like a
                    // real buffer.
                    pointers[ch] = channel != nullptr ? channel + offset : nullptr;
                }

                channelsOf<Sample> (sliced[bus]) = pointers;
                // The next bus continues where this one ended: after a stereo bus in places 0 and
                // 1 it starts at 2. A negative count moves nothing, as in fitsSlices().
                pointers += juce::jmax (0, (int) original[bus].numChannels);
            }
        }

        // Needs a limit of at least 1 and a block that passed fitsSlices(). The arrays live on the
        // stack, so the audio thread does not allocate.
        template <typename Sample>
        tresult processInSlices (Vst::ProcessData& data, int32 limit)
        {
            Vst::AudioBusBuffers inputs[maxBuses], outputs[maxBuses];
            Sample* inputChannels[maxChannels];
            Sample* outputChannels[maxChannels];
            tresult result = kResultOk;

            // With a limit of 512, a block of 1200 samples gives slices at 0, 512 and 1024, the
            // last one 176 long.
            for (int32 offset = 0; offset < data.numSamples; offset += limit)
            {
                // A fresh copy for each slice: what is replaced below does not carry over to the
                // next slice or into the host's own data.
                auto slice = data;
                slice.numSamples = juce::jmin (limit, data.numSamples - offset);

                if (data.inputs != nullptr)
                {
                    moveAlong<Sample> (data.inputs, data.numInputs, offset, inputs, inputChannels);
                    slice.inputs = inputs;
                }

                if (data.outputs != nullptr)
                {
                    moveAlong<Sample> (data.outputs, data.numOutputs, offset, outputs, outputChannels);
                    slice.outputs = outputs;
                }

                // Changes and events belong to the block's start; each is applied once.
                if (offset > 0)
                {
                    slice.inputParameterChanges = nullptr;
                    slice.inputEvents = nullptr;
                }

                // Declared outside the branch because the slice only points to it, and it must
                // last until the wrapper's process() returns. It is worked out from the host's
                // time and the full offset, so rounding does not add up over the slices.
                Vst::ProcessContext context;

                if (data.processContext != nullptr)
                {
                    context = advancedContext (*data.processContext, offset);
                    slice.processContext = &context;
                }

                // A failing slice does not stop the ones after it, which still have output to
                // fill. The host gets the last failure.
                if (const auto sliceResult = wrapper.process (slice); sliceResult != kResultOk)
                    result = sliceResult;
            }

            return result;
        }

        Vst::IAudioProcessor& wrapper;
        // Written in setupProcessing() and read in process(), which may run on different threads.
        std::atomic<int32> maximumBlock { wrapperDefaultBlockSize };
    };
}

std::unique_ptr<SolvaranVst3BlockGuard> SolvaranVst3BlockGuard::create (juce::AudioProcessor& processor)
{
    // The play head must already be the wrapper when this runs. With a null play head, or one that
    // is not an audio-processing interface, the cast below gives null and no guard is made.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_VST3)
        return {};

    // The framework's VST3 component installs itself as the processor's play head.
    if (auto* wrapper = dynamic_cast<Vst::IAudioProcessor*> (processor.getPlayHead()))
        return std::make_unique<BlockGuard> (*wrapper);

    return {};
}
