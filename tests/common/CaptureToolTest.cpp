/*
 * Tests the capture tool at three levels: reading of arguments and times, automation ranges
 * applied to parameters, and whole runs that turn an input WAV into an output WAV, a screenshot or
 * a video. Most audio checks feed a known ramp through a small delaying processor and read the
 * written file back, so a shift, gain or length error shows up as a wrong sample. Tests that need
 * a real window live in the CaptureOnDisplay suite, which skips itself unless the process runs on
 * the private display that the CaptureTool test starts. In each audio run the order is load
 * inputs, create the writer, process, then finish the output.
 */
#include "support/TestSupport.h"
#include "plugin/shell/ApplicationProcessSupport.h"

#include <zov_common/utilities/PluginCapture.h>

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    // Read by both sides of the display split: the outer test hands it to the launcher, and each
    // display test asks through it whether it runs in the child.
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_CAPTURE_TOOL_DISPLAY";

    // Shared by the ramp writer and the one-second automation test, where block times are worked
    // out from it.
    constexpr double rate = 44100.0;

    /** A processor that delays its input by `latency` samples and scales it by the chord gain
        parameter (in dB), so both the latency removal and the automation show in the output. */
    struct DelayingProcessor : PluginAudioProcessor
    {
        explicit DelayingProcessor (int latencyToUse) : latency (latencyToUse)
        {
            // Reports the same delay that processBlock produces, so removing the reported latency
            // should line the output up with the input again.
            setLatencySamples (latency);
            // Starts at 0 dB, which is a gain of 1, so a test without automation can compare
            // output samples directly with the input.
            setFloatParameterValue (PluginParamSlots::chordGain, true, 0.0f);
        }

        void prepareToPlay (double, int) override
        {
            // Must run before processBlock: until then the delay line has no samples and the index
            // arithmetic there would divide by zero. One slot more than the latency lets the
            // newest and the oldest sample live side by side. The tests do not call this
            // themselves and rely on the capture run to do it.
            delayLine.setSize (2, latency + 1);
            delayLine.clear();
            writeIndex = 0;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            // Read once at the start of the block, so automation can change the gain only at block
            // boundaries. Anything at or below -200 dB counts as silence.
            const auto gain = juce::Decibels::decibelsToGain (getParams().getFloat (PluginParamSlots::chordGain), -200.0f);
            // One entry per block, so the index in this list is the block number.
            gains.push_back (gain);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
                {
                    const auto in = buffer.getSample (c, i);
                    // The slot after the write position holds the oldest sample. With a latency of
                    // 64 the ring has 65 slots, and the one read here was written 64 samples ago.
                    const auto readIndex = (writeIndex + 1) % delayLine.getNumSamples();
                    // With no latency the ring has a single slot that still holds the previous
                    // sample, so the input is passed on directly.
                    const auto out = latency == 0 ? in : delayLine.getSample (c, readIndex);
                    delayLine.setSample (c, writeIndex, in);
                    buffer.setSample (c, i, out * gain);
                }

                // Advances once per sample, after both channels have used the same position;
                // moving it inside the channel loop would pull the channels apart.
                writeIndex = (writeIndex + 1) % delayLine.getNumSamples();
            }
        }

        // Fixed at construction; prepareToPlay sizes the ring from it.
        int latency;
        juce::AudioBuffer<float> delayLine;
        int writeIndex = 0;
        std::vector<float> gains;
    };

    /** A ramp input: sample n of channel c is (n + 1) / 100000 with the sign of the channel. */
    juce::File writeRampWav (const juce::File& file, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int n = 0; n < numSamples; ++n)
        {
            // Each sample has its own value, so a shift by even one sample is visible. The longest
            // ramp used here, 44100 samples, peaks at 0.441 and stays clear of full scale.
            buffer.setSample (0, n, (float) (n + 1) / 100000.0f);
            buffer.setSample (1, n, -(float) (n + 1) / 100000.0f);
        }

        // A JUCE file output stream appends to an existing file, so an old one has to go first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        // Asks for 32 bits, which this format stores as floating point, so the small ramp steps
        // survive without being rounded to integer levels.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        // The writer now owns the stream; without the release both smart pointers would delete it.
        // The writer goes out of scope when the function returns, which completes the file before
        // a caller reads it.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        // A file that cannot be opened or decoded gives an empty buffer, so a caller's check on
        // the sample count fails instead of a null reader being used.
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** Parameters of the three kinds held in plain maps, for the automation's get and set. */
    struct FakeParameters
    {
        // Keyed by kind and index. Reading a key that was not set inserts it with the value 0.
        std::map<std::pair<int, int>, float> values;

        PluginCaptureParameters::Get get()
        {
            // Holds a pointer to this object, as the setter does, so the object must outlive the
            // functions it hands out.
            return [this] (int kind, int index) { return values[{ kind, index }]; };
        }

        PluginCaptureParameters::Set set()
        {
            // The choice and bool conversions of the processor's setter.
            return [this] (int kind, int index, float value)
            {
                // Kind 1 rounds to a whole choice and kind 2 becomes 0 or 1. Halves round away
                // from zero, so a choice of 2.5 is stored as 3.
                if (kind == 1)      values[{ kind, index }] = (float) (int) std::round (value);
                else if (kind == 2) values[{ kind, index }] = std::round (value) != 0.0f ? 1.0f : 0.0f;
                else                values[{ kind, index }] = value;
            };
        }
    };

    PluginCaptureParameters parametersFor (const juce::StringArray& arguments)
    {
        PluginCaptureParameters parameters;
        // Every kind gets two parameters, named from kind and index: p0_0 and p0_1 up to p2_1. An
        // argument such as --p0_1=1,2,4 therefore means kind 0, index 1, with target 1, start 2 s
        // and end 4 s.
        parameters.addParameters (nullptr,
                                  [] (int kind, int index) { return juce::String ("p") + juce::String (kind) + "_" + juce::String (index); },
                                  [] (int) { return 2; }, arguments, nullptr);
        return parameters;
    }
}

//==============================================================================
TEST (CaptureArguments, OptionsAreMatchedWhole)
{
    // Options that begin alike must not trigger each other: --novideo-write leaves video on,
    // --novideo leaves video writing on, and --screenshots is not --screenshot.
    const struct
    {
        juce::StringArray arguments;
        bool video, videoWrite, screenshot;
        const char* input;
    } cases[] = {
        { {}, true, true, false, "" },
        { { "--novideo-write" }, true, false, false, "" },
        { { "--novideo", "--screenshot" }, false, true, true, "" },
        { { "--inputPath=/a/in.wav", "--outputPath=/a/out.wav", "--screenshots" }, true, true, false, "/a/in.wav" },
    };

    for (const auto& c : cases)
    {
        PluginCaptureSettings settings;
        // Parsing has to replace this even when no input path is given; the rows without one
        // expect an empty path.
        settings.inputPath = "left over";
        parseCaptureArguments (settings, juce::ArgumentList ({}, c.arguments));

        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        EXPECT_EQ (settings.video, c.video);
        EXPECT_EQ (settings.videoWrite, c.videoWrite);
        EXPECT_EQ (settings.screenshot, c.screenshot);
        EXPECT_EQ (settings.inputPath, juce::String (c.input));
        EXPECT_TRUE (settings.captureTypes[0]);
        EXPECT_FALSE (settings.captureTypes[1]);
    }

}

// A capture time is seconds or h:mm:ss, read whole; any other text is no time at all, where the
// framework's number reading took as much as it could ("1:30" was 1 s, "abc" 0 s).
TEST (CaptureAutomation, CaptureTimesAreSecondsOrHoursMinutesSecondsAndNothingElse)
{
    // Three fields add up as hours, minutes and seconds, so 1:02:03 is 3600 + 120 + 3 = 3723.
    // Fields may exceed 59 (0:90:00 is 5400 s) and need no padding. Two fields are refused. A bare
    // .5 is accepted, but not as the seconds field of the long form.
    const struct { const char* text; std::optional<float> seconds; } cases[] = {
        { "0:01:30", 90.0f },     { "2.5", 2.5f },          { "2", 2.0f },          { "0", 0.0f },
        { ".5", 0.5f },           { "3.", 3.0f },           { " 4 ", 4.0f },        { "1:02:03", 3723.0f },
        { "0:00:01.25", 1.25f },  { "10:00:00", 36000.0f },
        { "0:1:30", 90.0f },      { "0:00:5", 5.0f },       { "1:2:3", 3723.0f },   { "0:0:7.5", 7.5f },
        { "0:90:00", 5400.0f },   { "0:00:75", 75.0f },     { "00:000:0", 0.0f },
        { "1:30", std::nullopt }, { "0:02", std::nullopt }, { "abc", std::nullopt }, { "xyz", std::nullopt },
        { "", std::nullopt },     { " ", std::nullopt },    { "-1", std::nullopt },  { "+1", std::nullopt },
        { "1e3", std::nullopt },  { "2s", std::nullopt },   { "1.2.3", std::nullopt }, { ".", std::nullopt },
        { "1::30", std::nullopt }, { "1:00:00:00", std::nullopt }, { "a:00:00", std::nullopt }, { ":1:30", std::nullopt },
        { "0:1:", std::nullopt }, { "0:-1:30", std::nullopt }, { "0:1:+5", std::nullopt }, { "0:1:1e1", std::nullopt },
        { "0:1:.5", std::nullopt }, { "0: 1:30", std::nullopt }, { "0:1.5:00", std::nullopt }, { "0:1:5.5.5", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        const auto read = parseCaptureTime (c.text);
        // Stops the test on a mismatch, so the comparison below does not dereference an empty
        // optional.
        ASSERT_EQ (read.has_value(), c.seconds.has_value());

        if (read)
            EXPECT_FLOAT_EQ (*read, *c.seconds);
    }

    // An argument with a time that cannot be read is refused as it is read, naming the argument,
    // and so is every run with one (the application asks before it prepares anything).
    for (const auto* argument : { "--captureView=library,0:02,0:01", "--captureView=library,abc,xyz", "--p0_1=1,1:30",
                                  "--special:0=2,0,later" })
    {
        SCOPED_TRACE (argument);
        const auto parameters = parametersFor ({ argument });
        // The first argument would also run backwards if its times were read loosely as 0 and 0;
        // the single refusal expected is the one for unreadable time, and no range is kept.
        EXPECT_TRUE (parameters.ranges.empty());
        EXPECT_EQ (parameters.refusals, juce::StringArray (PluginCaptureAutomation::unreadableTimeText + juce::String (argument)));
    }

    // Refusals come back in argument order, each with the text for its own fault, and the valid
    // first argument adds nothing.
    EXPECT_EQ (captureArgumentRefusals ({ "--captureView=library", "--captureView=mix,1:30", "--captureView=gems,0.4,0.1" }),
               juce::StringArray (PluginCaptureAutomation::unreadableTimeText + juce::String ("--captureView=mix,1:30"),
                                  PluginCaptureAutomation::backwardRangeText + juce::String ("--captureView=gems,0.4,0.1")));
}

TEST (CaptureAutomation, RampsHoldThenFollowTheSmoothCurveAndAreDroppedAfterTheirEnd)
{
    // The value set here is where the ramp begins. It starts at 0.25 and heads for 1 between 2 s
    // and 4 s.
    FakeParameters fake;
    fake.values[{ 0, 1 }] = 0.25f;
    auto parameters = parametersFor ({ "--p0_1=1,2,4" });
    ASSERT_EQ (parameters.ranges.size(), 1u);

    // Halfway, at 3 s, the curve gives 0.5 * 0.5 * (3 - 1) = 0.5, so the value is 0.25 + 0.75 *
    // 0.5 = 0.625. The rows run in time order on the same ranges, as a capture would.
    const struct { float time; float value; } cases[] = {
        { 0.0f, 0.25f }, { 2.0f, 0.25f }, { 3.0f, 0.625f }, { 4.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (parameters.processAutomation (c.time, true, fake.get(), fake.set(), nullptr));
        EXPECT_NEAR ((fake.values[{ 0, 1 }]), c.value, 1.0e-6f) << "at " << c.time;
    }

    // The curve is p * p * (3 - 2p): a quarter of the way gives 0.15625 of the change.
    auto quarter = parametersFor ({ "--p0_0=1,0,4" });
    fake.values[{ 0, 0 }] = 0.0f;
    quarter.processAutomation (0.0f, true, fake.get(), fake.set(), nullptr);
    // One second into a four-second ramp is p = 0.25, and 0.0625 * 2.5 = 0.15625.
    quarter.processAutomation (1.0f, true, fake.get(), fake.set(), nullptr);
    EXPECT_NEAR ((fake.values[{ 0, 0 }]), 0.15625f, 1.0e-6f);

    // The last row above was exactly at the end time, and the range is still held there. It goes
    // only when a later time is processed.
    EXPECT_EQ (parameters.ranges.size(), 1u);
    parameters.processAutomation (4.01f, true, fake.get(), fake.set(), nullptr);
    EXPECT_TRUE (parameters.ranges.empty());
}

// A range whose end comes before its start would be dropped once its end passed, before its start
// ever came: it is refused as the arguments are read, with a message naming it. A range that ends
// where it starts (or names no end) is a step, and is kept.
TEST (CaptureAutomation, ARangeThatEndsBeforeItStartsIsRefusedWhenRead)
{
    // The third row mixes both time forms: the start is 60 s and the end 59 s, so they must be
    // compared as seconds, not as text. A view name such as bogus is no reason for refusal at this
    // stage.
    const struct { const char* argument; bool kept; } cases[] = {
        { "--captureView=bogus,0.4,0.1", false },
        { "--p0_1=1,4,2",                false },
        { "--special:0=2,0:01:00,59",    false },
        { "--captureView=bogus,0.4,0.4", true },
        { "--captureView=bogus,0.4",     true },
        { "--p0_1=1,2,4",                true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        const auto parameters = parametersFor ({ c.argument });
        EXPECT_EQ (parameters.ranges.size(), c.kept ? 1u : 0u);
        EXPECT_EQ (parameters.refusals,
                   c.kept ? juce::StringArray() : juce::StringArray (PluginCaptureAutomation::backwardRangeText + juce::String (c.argument)));
    }

    // The capture window's reading fails with every refusal, so the run can stop before it starts.
    DelayingProcessor processor (0);
    // Uses the capture's own entry point, where refusals come back as one failed result with the
    // messages joined by line breaks, in argument order.
    PluginCapture capture ("capture test");
    capture.arguments = juce::ArgumentList ({}, juce::StringArray { "--captureView=library", "--captureView=bogus,0.4,0.1",
                                                                    "--chordGain=-20,0.5,0.2" });
    const auto read = capture.addAutomationParameters (processor, nullptr);
    EXPECT_TRUE (read.failed());
    EXPECT_EQ (read.getErrorMessage(), juce::String (PluginCaptureAutomation::backwardRangeText) + "--captureView=bogus,0.4,0.1\n"
                                           + PluginCaptureAutomation::backwardRangeText + "--chordGain=-20,0.5,0.2");
    // The readable argument still became a range, so a failed result does not mean the list is
    // empty; a caller has to look at the result.
    EXPECT_EQ (capture.automation.ranges.size(), 1u);
}

TEST (CaptureAutomation, ChoicesRoundToTheNearestAndBoolsSwitchAtAHalf)
{
    // The value in each argument sits just to one side of a half, or on it, and the expected
    // number is what the setter stores. The float row shows that kind 0 is not rounded.
    const struct { const char* argument; int kind; float expected; } cases[] = {
        { "--p1_0=2.5", 1, 3.0f },
        { "--p1_0=2.4", 1, 2.0f },
        { "--p2_1=0.4", 2, 0.0f },
        { "--p2_1=0.6", 2, 1.0f },
        { "--p0_1=0.5", 0, 0.5f },
    };

    for (const auto& c : cases)
    {
        // A new set of values per row, so a result cannot come from an earlier row.
        FakeParameters fake;
        auto parameters = parametersFor ({ c.argument });
        ASSERT_EQ (parameters.ranges.size(), 1u) << c.argument;
        parameters.processAutomation (0.0f, false, fake.get(), fake.set(), nullptr);

        // Takes the digits after the underscore; the integer reading stops at the equals sign, so
        // --p2_1=0.6 gives index 1.
        const auto index = juce::String (c.argument).fromFirstOccurrenceOf ("_", false, false).getIntValue();
        EXPECT_EQ ((fake.values[{ c.kind, index }]), c.expected) << c.argument;

        // A range without a span is done once the time passes its start.
        parameters.processAutomation (0.001f, false, fake.get(), fake.set(), nullptr);
        EXPECT_TRUE (parameters.ranges.empty()) << c.argument;
    }
}

TEST (CaptureAutomation, SpecialCommandsAreParsedByNameOrNumberAndRunOnlyWhenAsked)
{
    auto parameters = parametersFor ({ "--special:0=2", "--textBubble='one, two=three',1", "--captureView=Library.Search ,0.5",
                                       "--zoom=nan", "--unrelated=1" });
    // The unrelated argument makes no range, whereas the zoom with an unusable value does make
    // one.
    ASSERT_EQ (parameters.ranges.size(), 4u);

    EXPECT_EQ (parameters.ranges[0].index, PluginCaptureAutomation::loop);
    EXPECT_EQ (parameters.ranges[0].endValue, 2.0f);
    // Quotes protect the comma and the equals sign, so only the 1 after the closing quote is read
    // as a start time. The view name below keeps its capitals and trailing space.
    EXPECT_EQ (parameters.ranges[1].text, "one, two=three");
    EXPECT_EQ (parameters.ranges[1].startTime, 1.0f);
    EXPECT_EQ (parameters.ranges[2].text, "Library.Search ");
    EXPECT_EQ (captureSpecialCommandName (11), "captureView");
    // An index past the last command gives an empty name rather than an out-of-range read.
    EXPECT_EQ (captureSpecialCommandName (12), "");

    FakeParameters fake;
    std::vector<juce::String> handled;
    // Takes the range by reference because a handler may change it. Marking loop as handled is
    // what keeps it from being called again in the later pass.
    const auto handler = [&handled] (PluginCaptureAutomation::Range& range, float)
    {
        handled.push_back (captureSpecialCommandName (range.index));

        // As the capture window does with the commands it runs itself.
        if (range.index == PluginCaptureAutomation::loop)
            range.kind = PluginCaptureAutomation::handledKind;

        return range.index != PluginCaptureAutomation::captureView;
    };

    // Without specials nothing runs; the zoom with a value that is not a number never runs.
    parameters.processAutomation (0.0f, false, fake.get(), fake.set(), handler);
    EXPECT_TRUE (handled.empty());

    parameters.processAutomation (0.0f, true, fake.get(), fake.set(), handler);
    // At time 0 only loop has started: the view waits for 0.5 s and the bubble for 1 s.
    EXPECT_EQ (handled, (std::vector<juce::String> { "loop" }));

    // A handler answering false ends the pass at once and keeps every range.
    handled.clear();
    const auto before = parameters.ranges.size();
    EXPECT_FALSE (parameters.processAutomation (1.0f, true, fake.get(), fake.set(), handler));
    // Ranges are visited in argument order, not by start time, so the bubble comes before the view
    // although it starts later. The view answers false, and nothing after it is reached.
    EXPECT_EQ (handled, (std::vector<juce::String> { "textBubble", "captureView" }));
    EXPECT_EQ (parameters.ranges.size(), before);
}

//==============================================================================
TEST (CaptureAudio, LatencyIsRemovedAndTheOutputKeepsTheInputsLength)
{
    TempFolder folder;
    const auto input = writeRampWav (folder.file ("in.wav"), 1000);

    // The expected block count is the input length plus latency, divided by the block size and
    // rounded up. The last row fits exactly and must not cause an extra block of silence.
    const struct { int latency; int blockSize; int blocks; } cases[] = {
        { 64, 512, 3 },   // 1064 samples rounded up to whole blocks
        { 0, 512, 2 },
        { 0, 1000, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.latency) + " / " + juce::String (c.blockSize));
        DelayingProcessor processor (c.latency);
        PluginCaptureAudioFile audio;
        PluginCaptureSettings settings;
        settings.inputPath = input.getFullPathName();

        ASSERT_TRUE (audio.loadInputs (settings, 1));
        ASSERT_TRUE (audio.createOutputWriter (folder.file ("out.wav").getFullPathName()));

        int blocks = 0;
        // Gets the loaded input's details and answers with the latency to remove and the block
        // size to use.
        const auto prepare = [&c] (const PluginCaptureAudioFile::InputInfo& info)
        {
            EXPECT_EQ (info.numSamples, 1000);
            return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ c.latency, c.blockSize });
        };

        ASSERT_TRUE (audio.process (processor, prepare, nullptr, [&blocks] (const auto&) { ++blocks; }, nullptr));
        // The output is finished before it is read back, as the file is not expected to be
        // complete earlier.
        ASSERT_TRUE (audio.finishOutput());
        EXPECT_EQ (blocks, c.blocks);

        const auto output = readWav (folder.file ("out.wav"));
        ASSERT_EQ (output.getNumSamples(), 1000);
        ASSERT_EQ (output.getNumChannels(), 2);

        // Looks at both ends and both sides of the 512-sample block boundary. If the latency of 64
        // stayed in, sample 0 would be silent and the ramp would start at sample 64.
        for (int n : { 0, 1, 511, 512, 999 })
        {
            EXPECT_FLOAT_EQ (output.getSample (0, n), (float) (n + 1) / 100000.0f) << n;
            EXPECT_FLOAT_EQ (output.getSample (1, n), -(float) (n + 1) / 100000.0f) << n;
        }
    }
}

TEST (CaptureAudio, LoopsRepeatTheInputAndBadInputsFail)
{
    TempFolder folder;
    const auto input = writeRampWav (folder.file ("in.wav"), 300);
    // The extension is that of a WAV but the content is not, so the failure has to come from
    // decoding.
    folder.file ("noise.wav").replaceWithText ("not audio");

    PluginCaptureAudioFile audio;
    PluginCaptureSettings settings;
    settings.inputPath = input.getFullPathName();
    ASSERT_TRUE (audio.loadInputs (settings, 2));
    // Two passes over 300 samples give 600, and sample 300 is the first sample again.
    EXPECT_EQ (audio.mainInfo.numSamples, 600);
    EXPECT_FLOAT_EQ (audio.mainBuffer.getSample (0, 300), audio.mainBuffer.getSample (0, 0));

    for (const auto& path : { juce::String(), folder.file ("missing.wav").getFullPathName(), folder.file ("noise.wav").getFullPathName() })
    {
        settings.inputPath = path;
        EXPECT_FALSE (audio.loadInputs (settings, 1)) << path;
    }

    // A sidechain at another rate is refused before anything is processed.
    settings.inputPath = input.getFullPathName();
    settings.sidechainPath = folder.file ("side.wav").getFullPathName();
    {
        // The inner scope destroys the writer before loadInputs opens the file; otherwise the
        // sidechain could be read while still incomplete.
        juce::AudioBuffer<float> silence (1, 100);
        silence.clear();
        auto stream = std::make_unique<juce::FileOutputStream> (folder.file ("side.wav"));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (silence, 0, 100);
    }
    EXPECT_FALSE (audio.loadInputs (settings, 1));

    // A writer cannot be made in a folder that does not exist.
    EXPECT_FALSE (audio.createOutputWriter (folder.file ("no/such/out.wav").getFullPathName()));
}

TEST (CaptureAutomation, AutomationReachesTheProcessorsHostParameterDuringTheRun)
{
    TempFolder folder;
    const auto input = writeRampWav (folder.file ("in.wav"), (int) rate);   // one second

    DelayingProcessor processor (0);
    PluginCapture capture ("capture test");
    // Two steps on one parameter: 0 dB from the start, then -20 dB at 0.5 s. Equal start and end
    // times mean there is no ramp between them.
    capture.arguments = juce::ArgumentList ({}, juce::StringArray { "--chordGain=0,0", "--chordGain=-20,0.5,0.5" });
    capture.settings.inputPath = input.getFullPathName();
    capture.addAutomationParameters (processor, nullptr);
    ASSERT_EQ (capture.automation.ranges.size(), 2u);

    PluginCaptureAudioFile& audio = capture.audio;
    ASSERT_TRUE (audio.loadInputs (capture.settings, 1));
    ASSERT_TRUE (audio.createOutputWriter (folder.file ("out.wav").getFullPathName()));

    const auto prepare = [] (const PluginCaptureAudioFile::InputInfo&)
    {
        // 44100 samples in blocks of 4410 make ten blocks of 0.1 s, so block 5 is the first to
        // begin at 0.5 s.
        return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 4410 });
    };
    const auto before = [&] (const PluginCaptureAudioFile::BlockInfo& block)
    {
        // Runs ahead of each block with that block's time, so the processor already sees the new
        // value when it reads its gain.
        return capture.processAutomation (processor, block.time, true, nullptr);
    };

    ASSERT_TRUE (audio.process (processor, prepare, before, nullptr, nullptr));
    ASSERT_EQ (processor.gains.size(), 10u);
    // Block 4 begins at 0.4 s and still has gain 1; block 5 has -20 dB, a gain of 0.1.
    EXPECT_FLOAT_EQ (processor.gains[4], 1.0f);
    EXPECT_NEAR (processor.gains[5], 0.1f, 1.0e-3f);
    EXPECT_NEAR (processor.getParams().getFloat (PluginParamSlots::chordGain), -20.0f, 1.0e-3f);
    // The setting is read back both through the processor's parameter values and through the host
    // parameter, since automation has to reach the two alike.
    EXPECT_NEAR (processor.getFloatParameter (PluginParamSlots::chordGain)->get(), -20.0f, 1.0e-3f);
}

//==============================================================================
// Rendering needs a real window: the outer test starts a private display and runs the
// CaptureOnDisplay tests again in a child of this program that starts on it.
namespace
{
    /** A stand-in editor: four coloured quarters, so a snapshot of it is never one flat colour. */
    struct QuarteredEditor : juce::Component
    {
        QuarteredEditor() { setSize (320, 200); }

        void paint (juce::Graphics& g) override
        {
            // Paints the right half dark blue, the left half orange, and over that a white patch
            // of 80 by 100 pixels at the top left. The order matters, as later fills cover earlier
            // ones.
            const auto area = getLocalBounds();
            g.fillAll (juce::Colours::darkblue);
            g.setColour (juce::Colours::orange);
            g.fillRect (area.withWidth (area.getWidth() / 2));
            g.setColour (juce::Colours::white);
            g.fillRect (area.withHeight (area.getHeight() / 2).withWidth (area.getWidth() / 4));
        }
    };

    struct CaptureRun
    {
        CaptureRun (const juce::StringArray& options)
        {
            // Comes first so that the relative input, output and screenshot paths land in this
            // run's own folder.
            working = std::make_unique<ScopedWorkingFolder> (folder.path());
            writeRampWav (folder.file ("in.wav"), 4410);   // a tenth of a second: seven frames
            capture.arguments = juce::ArgumentList ({}, options);
            parseCaptureArguments (capture.settings, capture.arguments);
            // Set after the parsing, which resets the input path when the options name none.
            capture.settings.inputPath = "in.wav";
            capture.settings.outputPath = "out.wav";
        }

        bool run()
        {
            // The three steps run in order: make the editor, note the one shown, then process. The
            // last step dereferences shown, so it depends on the second having run. The editor is
            // not deleted here; the capture takes it over.
            return capture.runWithComponent ([] { return new QuarteredEditor(); },
                                             [this] (juce::Component* c) { shown = c; },
                                             [this]
                                             {
                                                 const auto prepare = [] (const PluginCaptureAudioFile::InputInfo&)
                                                 {
                                                     return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 512 });
                                                 };
                                                 return capture.processEditorFile (processor, *shown, prepare, nullptr, nullptr, nullptr);
                                             });
        }

        // Members are destroyed in reverse order, so the capture goes before the processor it
        // used, and the working-folder scope ends before the folder itself.
        TempFolder folder;
        std::unique_ptr<ScopedWorkingFolder> working;
        DelayingProcessor processor { 0 };
        PluginCapture capture { "capture test" };
        juce::Component* shown = nullptr;
    };

    bool isOneFlatColour (const juce::Image& image)
    {
        // Compares everything with the top left pixel. An image without pixels also counts as
        // flat, so a check for a varied picture fails on it too.
        const auto first = image.getPixelAt (0, 0);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != first)
                    return false;

        return true;
    }
}

TEST (CaptureTool, ChecksPassOnAPrivateDisplay)
{
    // The child carries the same variable, so this keeps it from starting a further display and
    // child in turn.
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    // The filter picks the suite below, which has four tests, the same number as the last
    // argument.
    runTestsOnPrivateDisplay (onDisplayVariable, "CaptureOnDisplay.*", 4);
}

TEST (CaptureOnDisplay, TheShownWindowKeepsTheEditorsSizeOffScreen)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside CaptureTool.ChecksPassOnAPrivateDisplay";

    PluginCapture capture ("capture test");
    // A factory that returns null must end the run early: neither later callback may be called,
    // and no window may be left on the desktop.
    EXPECT_FALSE (capture.runWithComponent ([]() -> juce::Component* { return nullptr; },
                                            [] (juce::Component*) { ADD_FAILURE(); },
                                            [] { ADD_FAILURE(); return true; }));
    EXPECT_FALSE (capture.isOnDesktop());

    // The window grows around the editor rather than resizing it, and negative coordinates keep it
    // out of view while it is still a real desktop window.
    auto* editor = capture.showComponent (new QuarteredEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 320);
    EXPECT_EQ (editor->getHeight(), 200);
    EXPECT_TRUE (capture.isOnDesktop());
    EXPECT_LT (capture.getX(), 0);
    EXPECT_LT (capture.getY(), 0);

    capture.closeWindow();
    // Closing a second time must do no harm. After closing, the editor pointer should not be used,
    // as the window no longer has that content.
    capture.closeWindow();
    EXPECT_FALSE (capture.isOnDesktop());
    EXPECT_EQ (capture.getContentComponent(), nullptr);
}

TEST (CaptureOnDisplay, AScreenshotIsThePngOfTheEditorAtItsSize)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside CaptureTool.ChecksPassOnAPrivateDisplay";

    CaptureRun capture ({ "--novideo", "--novideo-write", "--screenshot" });
    const auto screenshot = capture.folder.path().getChildFile ("agents/SolvaranDJ.png");
    // An old file is put in place, with its parent folder, to prove that the screenshot replaces
    // it. Had the text stayed, loading it as an image would fail.
    screenshot.create();
    screenshot.replaceWithText ("an older screenshot");

    ASSERT_TRUE (capture.run()) << capture.capture.getFailure();

    const auto image = juce::ImageFileFormat::loadFrom (screenshot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 320);
    EXPECT_EQ (image.getHeight(), 200);
    EXPECT_FALSE (isOneFlatColour (image));
    EXPECT_EQ (readWav (capture.folder.file ("out.wav")).getNumSamples(), 4410);
    EXPECT_FALSE (capture.folder.file ("tmp.capture.mkv").exists());

    // Without a screenshot and without video nothing is rendered, which fails the run.
    CaptureRun nothing ({ "--novideo" });
    EXPECT_FALSE (nothing.run());
    EXPECT_TRUE (nothing.capture.getFailure().contains ("no frame"));
}

TEST (CaptureOnDisplay, FramesArePipedToTheEncoder)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside CaptureTool.ChecksPassOnAPrivateDisplay";

    TempFolder videos;
    // The spaces around the path are deliberate: the folder must still be found, so the value has
    // to be trimmed. It is set before the run that reads it.
    const ScopedEnvironmentVariable runFolder ("ZOV_TEMP_RUN", (" " + videos.path().getFullPathName() + " ").toRawUTF8());
    CaptureRun capture ({ "--capture" });

    ASSERT_TRUE (capture.run()) << capture.capture.getFailure();

    // Seven frames of 320 x 200 at 60 per second: the encoder wrote a video file.
    const auto video = videos.file ("tmp.capture.mkv");
    EXPECT_TRUE (video.existsAsFile());
    EXPECT_GT (video.getSize(), 0);
    EXPECT_FALSE (capture.folder.file ("agents").exists());
}

TEST (CaptureOnDisplay, AnEncoderThatCannotStartOrFailsFailsTheRun)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside CaptureTool.ChecksPassOnAPrivateDisplay";

    TempFolder empty;
    {
        // No encoder on the search path.
        const ScopedEnvironmentVariable path ("PATH", empty.path().getFullPathName().toRawUTF8());
        // The target folder is usable here, so the failure can only come from the encoder not
        // being found.
        const ScopedEnvironmentVariable runFolder ("ZOV_TEMP_RUN", empty.path().getFullPathName().toRawUTF8());
        CaptureRun capture ({ "--capture" });
        EXPECT_FALSE (capture.run());
        EXPECT_TRUE (capture.capture.getFailure().contains ("encoder")) << capture.capture.getFailure();
        // A failed run puts no output in place, the audio included.
        EXPECT_FALSE (capture.folder.file ("out.wav").exists());
    }

    {
        // The encoder starts but cannot write its file.
        const ScopedEnvironmentVariable runFolder ("ZOV_TEMP_RUN", empty.file ("no/such/folder").getFullPathName().toRawUTF8());
        CaptureRun capture ({ "--capture" });
        EXPECT_FALSE (capture.run());
        EXPECT_TRUE (capture.capture.getFailure().contains ("encoder")) << capture.capture.getFailure();
    }
}
