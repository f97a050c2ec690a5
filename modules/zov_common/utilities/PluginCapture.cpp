/*
 * Renders an audio file through a processor block by block and records the result as a WAV file, a
 * lossless-setting video of the editor and a screenshot. The command line becomes settings and
 * timed ranges; the ranges change parameters as the run's time moves on, while editor snapshots go
 * through a pipe to an ffmpeg process. A run loads its inputs, opens the audio output, prepares,
 * renders, lets the encoders finish and only then puts outputs in place; the output's header
 * depends on the loaded input, so that order is fixed. Long loops and waits poll the shared stop
 * signal.
 */
#include "PluginCapture.h"
#include "PluginCommandLineOutput.h"
#include "PluginStopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the encoder
// runs with this process's environment.
extern char** environ;

namespace
{
    const char* const encoderFailedText = "The video encoder (ffmpeg) could not be started or failed";

    // The stop signals' slots of the temporary files a second signal removes.
    constexpr int audioFileSlot = 0;
    constexpr int videoFileSlot = 1;
    constexpr int screenshotFileSlot = 2;

    // Polled by the render loop, the frame loop, the frame writer and the wait for the encoder, so
    // each of them leaves at its next check after a signal.
    bool stopRequested() noexcept
    {
        return PluginStopSignals::signalReceived() != 0;
    }
}

//==============================================================================
void parseCaptureArguments (PluginCaptureSettings& settings, const juce::ArgumentList& arguments)
{
    // Starts from the defaults, so a field that no option sets here, such as captureTypes, does
    // not keep a value from an earlier call.
    settings = {};

    // An absent option gives an empty string. Later code reads that by field: an empty input or
    // output path fails the run, an empty sidechain path means there is no sidechain.
    const auto valueOf = [&arguments] (const char* option)
    {
        return arguments.containsOption (option) ? arguments.getValueForOption (option) : juce::String();
    };

    settings.inputPath = valueOf ("--inputPath");
    settings.sidechainPath = valueOf ("--sidechainPath");
    settings.outputPath = valueOf ("--outputPath");
    settings.video = ! arguments.containsOption ("--novideo");
    // Apart from the video switch: with only "--novideo-write" given, the recorder still renders
    // every due frame but no encoder is created for it.
    settings.videoWrite = ! arguments.containsOption ("--novideo-write");
    settings.screenshot = arguments.containsOption ("--screenshot");
}

namespace
{
    // Signs, spaces and exponents fail, and so does empty text, so neither "-5" nor "1e3" counts
    // as digits.
    bool isDigits (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    /** Seconds written as digits with an optional fraction ("2", "2.5", ".5"); none otherwise. */
    std::optional<double> plainSeconds (const juce::String& text)
    {
        // Without a dot the whole text is the whole part and the fraction is empty. "1.2.3" splits
        // into "1" and "2.3", and the second dot then fails the digit test.
        const auto whole = text.upToFirstOccurrenceOf (".", false, false);
        const auto fraction = text.fromFirstOccurrenceOf (".", false, false);

        // Either side of the dot may be missing but not both: "2." and ".5" pass, "." and empty
        // text do not.
        if ((whole.isNotEmpty() && ! isDigits (whole)) || (fraction.isNotEmpty() && ! isDigits (fraction))
            || (whole.isEmpty() && fraction.isEmpty()))
            return std::nullopt;

        return text.getDoubleValue();
    }
}

std::optional<float> parseCaptureTime (const juce::String& text)
{
    // Read whole or not at all: the framework's number reading stops at the first character it
    // does not take, so "1:30" would be 1 s and "abc" 0 s, and the run would open its views at
    // times nobody asked for.
    const auto trimmed = text.trim();
    // One field means plain seconds and three mean hours, minutes and seconds. Two fields, as in
    // "1:30", are refused, and so is empty text, which gives no field at all.
    const auto fields = juce::StringArray::fromTokens (trimmed, ":", "");

    if (fields.size() == 1)
    {
        if (const auto seconds = plainSeconds (trimmed))
            return (float) *seconds;

        return std::nullopt;
    }

    // Hours, minutes and seconds, each one or more digits (the seconds may have a fraction), so
    // "0:1:30" is 90 s like "0:01:30".
    if (fields.size() != 3 || ! isDigits (fields[0]) || ! isDigits (fields[1])
        || ! isDigits (fields[2].upToFirstOccurrenceOf (".", false, false)))
        return std::nullopt;

    const auto seconds = plainSeconds (fields[2]);

    if (! seconds)
        return std::nullopt;

    // Minutes and seconds are not limited to 59: "0:90:00" is 5400 s. "1:02:03.5" gives 3600 + 120
    // + 3.5 = 3723.5 s.
    return (float) (fields[0].getDoubleValue() * 3600.0 + fields[1].getDoubleValue() * 60.0 + *seconds);
}

juce::String captureSpecialCommandName (int number)
{
    // A name's position is the command's index: parseSpecialArgument stores it in the range, and
    // the handlers compare it with constants such as terminate or loop. The order here must
    // therefore match those constants.
    static const char* const names[] = { "loop", "zoom", "load", "optimize", "export", "startPlayback",
                                         "terminate", "textBubble", "sampleRate", "autoPanZoom",
                                         "reference", "captureView" };

    return juce::isPositiveAndBelow (number, (int) std::size (names)) ? juce::String (names[number]) : juce::String();
}

//==============================================================================
void PluginCaptureParameters::addParameters (const Included& included, const NameOf& nameOf, const CountOf& countOf,
                                             const juce::StringArray& arguments, const ArgumentCallback& callback)
{
    // Kinds 0, 1 and 2 are the float, choice and bool parameters. The list is built before the
    // arguments are read because the matching below walks it, as refreshSnapshots does later; a
    // null filter admits every parameter.
    for (int kind = 0; kind < 3; ++kind)
        for (int index = 0; index < countOf (kind); ++index)
            if (included == nullptr || included (kind, index))
                parameters.emplace_back (kind, index);

    for (const auto& argument : arguments)
    {
        // The "=" belongs to the match so that a name does not catch a longer one: "--gain=" does
        // not match "--gainMax=1".
        for (const auto& [kind, index] : parameters)
            if (argument.startsWith ("--" + nameOf (kind, index) + "="))
                parseRangeArgument (argument, kind, index);

        // The callback gets each argument that parseSpecialArgument did not accept. That includes
        // parameter ranges already taken by the loop above and special commands refused for their
        // times, so it must tolerate arguments it does not know.
        if (! parseSpecialArgument (argument) && callback != nullptr)
            callback (argument);
    }
}

// Reads "--name=value,start,end", where the times may be left out. "--x=0.5,2,4" splits into
// "--x", "0.5", "2" and "4": reach 0.5 between 2 s and 4 s. A refused argument adds no range.
bool PluginCaptureParameters::parseRangeArgument (const juce::String& argument, int kind, int index)
{
    // Single quotes protect commas and equals signs inside a value, so the text of a bubble may
    // contain them; unquoted() below takes the quotes off again.
    const auto tokens = juce::StringArray::fromTokens (argument, "=,", "'");

    if (tokens.size() < 2)
        return false;

    Range range;
    range.kind = kind;
    range.index = index;

    using namespace PluginCaptureAutomation;

    if (kind == specialKind && (index == textBubble || index == captureView))
        range.text = tokens[1].unquoted();
    else
        range.endValue = tokens[1].getFloatValue();

    // A missing start means 0 s and a missing end means the start, which makes a jump: "--x=1,3"
    // switches to 1 at 3 s instead of moving there gradually.
    const auto startTime = tokens.size() > 2 ? parseCaptureTime (tokens[2]) : std::optional<float> (0.0f);
    const auto endTime = tokens.size() > 3 ? parseCaptureTime (tokens[3]) : startTime;

    if (! startTime || ! endTime)
    {
        // addParameters ignores the result for parameter ranges, so this list is how a caller
        // learns of the refusal; it quotes the whole argument for the user.
        refusals.add (unreadableTimeText + argument);
        return false;
    }

    range.startTime = *startTime;
    range.endTime = *endTime;

    // Equal times pass, since they mark a jump. Beyond this point a range never has a negative
    // length, which applyRanges relies on when it divides by that length.
    if (range.endTime < range.startTime)
    {
        refusals.add (backwardRangeText + argument);
        return false;
    }

    // Ranges stay in argument order. When two that are active at once drive the same parameter,
    // the one given later is applied last and wins.
    ranges.push_back (range);
    return true;
}

// Takes a command by name or by number, so "--loop=2" and "--special:0=2" make the same range.
// False means either no match or a matching argument that was refused.
bool PluginCaptureParameters::parseSpecialArgument (const juce::String& argument)
{
    for (int n = 0; n < PluginCaptureAutomation::specialCount; ++n)
        if (argument.startsWith ("--" + captureSpecialCommandName (n) + "=")
            || argument.startsWith ("--special:" + juce::String (n) + "="))
            return parseRangeArgument (argument, PluginCaptureAutomation::specialKind, n);

    return false;
}

// Stores the current value of every listed parameter by index, one store per kind. These are the
// start values for ranges that begin in the coming pass.
void PluginCaptureParameters::refreshSnapshots (const Get& get)
{
    for (const auto& [kind, index] : parameters)
    {
        const auto value = get (kind, index);

        if (kind == 0)      floatValues[index] = value;
        else if (kind == 1) choiceValues[index] = (int) value;
        else if (kind == 2) boolValues[index] = value != 0.0f;
    }
}

bool PluginCaptureParameters::processAutomation (float time, bool applySpecials, const Get& get, const Set& set,
                                                 const SpecialHandler& handler)
{
    // Taken before anything changes, so that every range beginning in this pass starts from the
    // value before the pass, even if an earlier range in the list has just set the same parameter.
    refreshSnapshots (get);

    const auto startValueOf = [this] (int kind, int index) -> float
    {
        if (kind == 0) return floatValues[index];
        if (kind == 1) return (float) choiceValues[index];
        if (kind == 2) return boolValues[index] ? 1.0f : 0.0f;
        return 0.0f;
    };

    // False means that a special command ended the run; the pass is then cut short and the
    // snapshots keep the values from before it.
    if (! applyRanges (time, applySpecials, startValueOf, set, handler))
        return false;

    // Read back from the source instead of copied from the ranges, so the stores hold what the
    // parameters became after any rounding in the setter.
    refreshSnapshots (get);
    return true;
}

// Applies every range that has begun at the given time, in list order. Ranges are taken by
// reference because their start value, and in the handler their kind, change here and must last
// until the next pass.
bool PluginCaptureParameters::applyRanges (float time, bool applySpecials, const Get& startValueOf, const Set& set,
                                           const SpecialHandler& handler)
{
    using namespace PluginCaptureAutomation;

    for (auto& range : ranges)
    {
        if (range.startTime > time)
            continue;

        if (range.kind <= boolKind)
        {
            // Taken once, on the first pass at or after the start time, and then kept. Reading it
            // again on each pass would feed a ramp its own output and bend the curve.
            if (! range.hasStartValue())
                range.startValue = startValueOf (range.kind, range.index);

            // The end value is the default: it serves jumps and also ramps whose end has passed,
            // so a ramp lands exactly on its target even if no pass falls on its end time.
            auto value = range.endValue;

            if (range.endTime > range.startTime)
            {
                const auto p = (time - range.startTime) / (range.endTime - range.startTime);

                if (p <= 0.0f)
                    value = range.startValue;
                else if (p < 1.0f)
                {
                    // Eases in and out, with no slope at either end. For a ramp from 10 to 20
                    // between 2 s and 4 s, time 2.5 gives p = 0.25, s = 0.0625 * 2.5 = 0.15625 and
                    // a value of 11.5625.
                    const auto s = p * p * (3.0f - 2.0f * p);
                    value = range.endValue * s + (1.0f - s) * range.startValue;
                }
            }

            set (range.kind, range.index, value);
        }
        else if (range.kind == specialKind && applySpecials && std::isfinite (range.endValue))
        {
            // Special commands have no parameter snapshot to start from, so a fixed start value
            // stands in for it.
            if (! range.hasStartValue())
                range.startValue = range.index == sampleRate ? 44100.0f : 0.0f;

            // The handler gets the range itself and may change its kind; that is how a one-time
            // command avoids running again while its range is still listed. A false answer leaves
            // at once: later ranges are not applied and nothing is erased.
            if (handler != nullptr && ! handler (range, time))
                return false;
        }
    }

    // Erased after being applied, so a parameter range whose whole span fell between two passes
    // still sets its end value once. A range that ends exactly at this time stays for one more
    // pass.
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [time] (const Range& r) { return r.endTime < time; }),
                  ranges.end());
    return true;
}

//==============================================================================
PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    // Without registered formats no reader could be created, and every load would fail.
    formats.registerBasicFormats();
}

bool PluginCaptureAudioFile::loadInputs (const PluginCaptureSettings& settings, int loopCount)
{
    // Cleared before loading because render() takes a nonzero sidechain channel count as "has a
    // sidechain", and processEditorFile reads both infos to name the input that failed.
    mainInfo = {};
    sidechainInfo = {};
    sidechainBuffer.setSize (0, 0);
    outputBuffer.setSize (0, 0);

    if (! loadFile (settings.inputPath, loopCount, mainInfo, mainBuffer))
        return false;

    if (settings.sidechainPath.isNotEmpty())
    {
        if (! loadFile (settings.sidechainPath, loopCount, sidechainInfo, sidechainBuffer))
            return false;

        // Nothing is resampled: render() feeds both files to the processor sample for sample at
        // the main input's rate. Lengths may differ, as render() pads or cuts the sidechain.
        if (! (mainInfo.sampleRate == sidechainInfo.sampleRate))
        {
            std::fprintf (stderr, "%s\n", sampleRateMismatchText);
            return false;
        }
    }

    return true;
}

bool PluginCaptureAudioFile::loadFile (const juce::String& path, int loopCount, InputInfo& info,
                                       juce::AudioBuffer<float>& buffer)
{
    // The channel count stays 0 until a reader for the file exists, which lets the caller tell an
    // input that could not be opened from one that was.
    info = {};
    buffer.setSize (0, 0);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (path.isEmpty() || ! file.existsAsFile())
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return false;

    const auto length = (int) reader->lengthInSamples;
    info.numChannels = (int) reader->numChannels;
    // The file is repeated back to back: 1000 samples with a loop count of 3 give 3000, read to
    // positions 0, 1000 and 2000. A negative count is taken as 0 and gives an empty buffer.
    info.numSamples = juce::jmax (loopCount, 0) * length;
    info.sampleRate = reader->sampleRate;
    info.channelLayout = reader->getChannelLayout();

    buffer.setSize (info.numChannels, info.numSamples);
    buffer.clear();

    for (int i = 0; i < juce::jmax (loopCount, 0); ++i)
        if (! reader->read (&buffer, i * length, length, 0, true, true))
            return false;

    return true;
}

// Needs loadInputs first, since the header takes its sample rate and channel count from mainInfo.
// Any output still open from before is dropped, and a failure leaves no output open.
bool PluginCaptureAudioFile::createOutputWriter (const juce::String& path)
{
    discardOutput();
    partlyWritten = false;

    if (path.isEmpty())
        return false;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    std::unique_ptr<juce::OutputStream> stream;

    // A device or a pipe is written as it stands; deleting it (as a file is deleted here) would
    // take /dev/null away from the whole system when run with the rights to do so.
    if (PluginCommandLineOutput::isWrittenDirectly (file))
    {
        directOutput = file;
        // The WAV writer goes back to complete the header, which a pipe does not allow. The bytes
        // are therefore gathered in memory and sent in one go by finishOutput.
        stream = std::make_unique<juce::MemoryOutputStream> (directOutputBytes, false);
    }
    else
    {
        // The file itself is replaced only once the run has rendered: a capture stopped, killed
        // or failed midway leaves an earlier output whole. A second Ctrl+C before the temporary
        // file is named still removes it (PluginStopSignals::SecondSignalHold).
        {
            const PluginStopSignals::SecondSignalHold hold;
            replacedOutput.emplace();

            if (! replacedOutput->open (file, false))
            {
                replacedOutput.reset();
                return false;
            }

            PluginStopSignals::removeOnSecondSignal (replacedOutput->getTemporaryFile(), audioFileSlot);
        }

        // The writer seeks back to complete the header, so it writes through a stream of its own.
        auto fileStream = std::make_unique<juce::FileOutputStream> (replacedOutput->getTemporaryFile(), 16384);

        if (! fileStream->openedOk())
        {
            discardOutput();
            return false;
        }

        stream = std::move (fileStream);
    }

    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created, so the unique_ptr keeps ownership
    // until the release below; a failure then still closes the stream. At 32 bits this format
    // stores floating-point samples.
    writer.reset (wav.createWriterFor (stream.get(), mainInfo.sampleRate, (unsigned int) mainInfo.numChannels,
                                       32, {}, 0));

    if (writer == nullptr)
    {
        discardOutput();
        return false;
    }

    stream.release();   // the writer owns it now
    return true;
}

// Puts the rendered audio in place, by replacing the target file or by sending the gathered bytes
// to a device or pipe. Either way the output is closed afterwards, so a second call returns false.
bool PluginCaptureAudioFile::finishOutput()
{
    writer.reset();   // the WAV file is complete once its writer is gone

    if (replacedOutput.has_value())
    {
        // The result is kept in a variable because discardOutput drops the object that commits,
        // along with its slot for the second signal.
        const auto committed = replacedOutput->commit (nullptr, 0);
        discardOutput();
        return committed;
    }

    if (directOutput == juce::File())
        return false;

    PluginCommandLineOutput output;
    const auto written = output.open (directOutput) && output.write (directOutputBytes.getData(), directOutputBytes.getSize())
                         && output.commit();
    // Bytes that a device or pipe has taken cannot be called back; this records that a failed
    // output was nevertheless begun.
    partlyWritten = ! written && output.getBytesTaken() > 0;
    discardOutput();
    return written;
}

void PluginCaptureAudioFile::discardOutput()
{
    // The writer goes first: closing it may still write to the temporary file or the memory block,
    // so both must outlive it. With nothing open the whole method has no effect.
    writer.reset();
    PluginStopSignals::removeOnSecondSignal ({}, audioFileSlot);
    replacedOutput.reset();
    directOutput = juce::File();
    directOutputBytes.reset();
}

// Runs one render from preparation to the flushed writer. The prepare function chooses the latency
// and block size, and giving no answer fails the run. The result is still only in the temporary
// file or in memory until finishOutput is called.
bool PluginCaptureAudioFile::process (juce::AudioProcessor& processor, const Prepare& prepare, const BeforeBlock& before,
                                      const AfterBlock& after, const Finished& finished)
{
    if (prepare == nullptr)
        return false;

    const auto info = prepare (mainInfo);

    if (! info.has_value())
        return false;

    if (! render (processor, info->latencySamples, info->blockSize, before, after))
        return false;   // also when stopped: nothing is written

    if (finished != nullptr)
        finished (mainInfo, *info);

    if (writer == nullptr)
        return false;

    // Skips the processor's delay so that the output lines up with the input and has its length:
    // with 1000 input samples and a latency of 64, samples 64 to 1063 are written.
    if (! writer->writeFromAudioSampleBuffer (outputBuffer, info->latencySamples, mainInfo.numSamples))
        return false;

    return writer->flush();
}

bool PluginCaptureAudioFile::render (juce::AudioProcessor& processor, int latency, int blockSize,
                                     const BeforeBlock& before, const AfterBlock& after)
{
    stopped = false;

    // The rate is tested as "not greater than zero" so that NaN is refused too. The block size
    // must be positive because it divides below and drives the loop.
    if (mainInfo.numChannels < 1 || ! (mainInfo.sampleRate > 0.0) || blockSize < 1 || latency < 0)
        return false;

    const auto lengthen = [blockSize, latency, this] (juce::AudioBuffer<float>& buffer)
    {
        const auto wanted = latency + mainInfo.numSamples;
        // Rounds up to whole blocks. 1000 samples plus a latency of 64 make 1064; with blocks of
        // 256 that is 1319 / 256 = 5 blocks, or 1280 samples. The added tail is silence that
        // pushes the delayed end out of the processor.
        const auto total = blockSize * ((wanted + blockSize - 1) / blockSize);
        const auto old = buffer.getNumSamples();
        buffer.setSize (buffer.getNumChannels(), total, true, true, false);

        if (total > old)
            buffer.clear (old, total - old);

        return total;
    };

    const auto total = lengthen (mainBuffer);
    outputBuffer.makeCopyOf (mainBuffer);

    // The main layout is set before the sidechain's, and both before prepareToPlay, so that the
    // processor prepares for the channels it will really get.
    processor.setPlayConfigDetails (mainInfo.numChannels, mainInfo.numChannels, mainInfo.sampleRate, blockSize);

    const auto withSidechain = sidechainInfo.numChannels > 0;

    if (withSidechain)
    {
        if (processor.getBusCount (true) < 2)
            return false;

        // Uses the speaker layout the file declares, or plain numbered channels when it declares
        // none.
        const auto set = sidechainInfo.channelLayout.has_value() && ! sidechainInfo.channelLayout->isDisabled()
                             ? *sidechainInfo.channelLayout
                             : juce::AudioChannelSet::discreteChannels (sidechainInfo.numChannels);

        if (! processor.getBus (true, 1)->setCurrentLayout (set))
            return false;

        // The length comes from the main input here too, so a shorter sidechain is padded with
        // silence and a longer one is cut.
        lengthen (sidechainBuffer);
    }

    processor.prepareToPlay (mainInfo.sampleRate, blockSize);

    // processBlock uses one buffer for input and output, so it needs room for whichever side has
    // more channels.
    juce::AudioBuffer<float> work (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(),
                                               mainInfo.numChannels),
                                   blockSize);
    juce::MidiBuffer midi;

    // The total is a multiple of the block size, so every block is full and no copy runs past the
    // end of a buffer.
    for (int s = 0; s < total; s += blockSize)
    {
        if (stopRequested())
        {
            stopped = true;
            break;
        }

        // Removes the previous block's output, which would otherwise reach the processor as input
        // on channels that are not filled below.
        work.clear();

        for (int c = 0; c < mainInfo.numChannels; ++c)
            work.copyFrom (c, 0, mainBuffer, c, s, blockSize);

        if (withSidechain && processor.getBusCount (true) > 1)
        {
            // The sidechain's channels follow the main ones in the shared buffer: with a stereo
            // main bus its first channel is at index 2.
            const auto first = processor.getChannelIndexInProcessBlockBuffer (true, 1, 0);

            for (int c = 0; c < sidechainInfo.numChannels && first + c < work.getNumChannels(); ++c)
                work.copyFrom (first + c, 0, sidechainBuffer, c, s, blockSize);
        }

        // The time is that of the block's first sample, with the latency not subtracted: sample
        // 24000 at 48000 Hz is 0.5 s.
        const BlockInfo block { s, latency, (float) (s / mainInfo.sampleRate) };

        // A stop that comes while the before-block function waits (for a view to settle) ends
        // the run as any other stop; "terminate" ends it with what was rendered so far.
        if (before != nullptr && ! before (block))
        {
            stopped = stopRequested();
            break;
        }

        processor.processBlock (work, midi);

        if (after != nullptr)
            after (block);

        for (int c = 0; c < mainInfo.numChannels; ++c)
            outputBuffer.copyFrom (c, s, work, c, 0, blockSize);
    }

    // Reached after an early end as well, because the loop is left with break and not with return.
    processor.releaseResources();
    return ! stopped;
}

//==============================================================================
PluginCaptureVideoStream::PluginCaptureVideoStream (juce::File folderToUse, juce::String nameToUse, juce::String suffixToUse)
    : folder (std::move (folderToUse)), name (std::move (nameToUse)), suffix (std::move (suffixToUse))
{
}

// A video that was not committed goes with its object: a running encoder is killed and the
// temporary file removed. After commit() there is nothing left to do here.
PluginCaptureVideoStream::~PluginCaptureVideoStream()
{
    abandon();
}

juce::File PluginCaptureVideoStream::outputFile() const
{
    return folder.getChildFile ("tmp." + name + suffix + ".mkv");
}

// Raw video carries no header, so the size, the pixel format and the rate given here must agree
// with what writeFrame sends and how often advance() calls for a frame. Naming the container keeps
// it independent of the temporary file's extension.
juce::StringArray PluginCaptureVideoStream::encoderCommand (int w, int h, const juce::File& writtenFile) const
{
    return { "ffmpeg", "-y", "-r", "60", "-f", "rawvideo", "-pixel_format", "rgb24",
             "-video_size", juce::String (w) + "x" + juce::String (h), "-i", "-",
             "-c:v", "libx265", "-crf", "0", "-pix_fmt", "yuv420p", "-r", "60",
             "-f", "matroska", writtenFile.getFullPathName() };
}

// Starts the encoder for the first frame, whose size becomes the size of the video. Each failure
// sets the failure flag, which keeps writeFrame from trying again with the next frame.
bool PluginCaptureVideoStream::open (int w, int h)
{
    // The encoder writes beside the video file (overwriting the empty temporary file, "-y"); an
    // earlier video stays whole until this one is. A second Ctrl+C removes the temporary file.
    {
        const PluginStopSignals::SecondSignalHold hold;
        written.emplace();

        if (! written->open (outputFile(), false))
        {
            written.reset();
            failure = true;
            return false;
        }

        PluginStopSignals::removeOnSecondSignal (written->getTemporaryFile(), videoFileSlot);
    }

    int fds[2];

    // Close-on-exec keeps the write end out of child processes. An encoder holding its own copy
    // would never see the end of its input and would never finish.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        abandon();
        failure = true;
        return false;
    }

    // The encoder reads the frames from its standard input; the program is found on the search
    // path and its arguments go to it as they are, without a shell.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The duplicate made by dup2 does not carry the close-on-exec flag, so standard input stays
    // open in the encoder while both original ends close there.
    posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO);

    const auto command = encoderCommand (w, h, written->getTemporaryFile());
    // Holds the strings that argv points into. It is filled completely before the first pointer is
    // taken, since a growing vector moves its strings and would leave the pointers dangling.
    std::vector<std::string> storage;
    std::vector<char*> argv;

    for (const auto& argument : command)
        storage.push_back (argument.toStdString());

    for (auto& argument : storage)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    pid_t pid = -1;
    // The result is an error number, not -1 with errno. A program that cannot be run may instead
    // appear as a child that exits with a nonzero status, which endEncoder counts as a failure.
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // From here on the encoder alone should hold the read end. If this process kept it open,
    // writing to a dead encoder would block on a full pipe instead of reporting an error.
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[0]);

    if (spawned != 0)
    {
        ::close (fds[1]);
        abandon();
        failure = true;
        return false;
    }

    // A failing encoder must not end the capture with a signal: its failure is reported instead.
    std::signal (SIGPIPE, SIG_IGN);

    // Set only once everything has worked, so after the failures above abandon() finds no encoder
    // to end and just removes the temporary file.
    pipeFd = fds[1];
    processId = pid;
    width = w;
    height = h;
    return true;
}

void PluginCaptureVideoStream::writeFrame (const juce::Image& image)
{
    const auto w = image.getWidth(), h = image.getHeight();

    if (pipeFd >= 0)
    {
        // Raw frames carry no size of their own, and one of another size would shift every pixel
        // after it. Such a frame is dropped.
        if (w != width || h != height)
            return;
    }
    else
    {
        if (failure || ! open (w, h))
            return;

        // Three bytes per pixel: 640 x 480 takes 921600 bytes. Sized once, because all frames of a
        // video have the same size.
        frameBytes.resize ((size_t) w * (size_t) h * 3);
    }

    // Pixels are read as colours, so the image's own pixel format does not matter. Rows go out
    // from top to bottom without padding, and alpha is dropped.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    auto* out = frameBytes.data();

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            *out++ = colour.getRed();
            *out++ = colour.getGreen();
            *out++ = colour.getBlue();
        }

    size_t sent = 0;

    // A write blocks while the encoder is behind; a stop signal interrupts it (the handler is
    // installed without restarting calls), and the run then gives up the frame.
    while (sent < frameBytes.size() && ! stopRequested())
    {
        const auto n = ::write (pipeFd, frameBytes.data() + sent, frameBytes.size() - sent);

        // Going round again lets the loop condition look at the stop signal before the write is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            failure = true;
            return;
        }

        // A pipe may take only part of the data, so the next write continues after the bytes
        // already taken.
        sent += (size_t) n;
    }
}

// Closes the pipe, waits for the encoder and records whether it ended well. Once the process is
// gone a further call returns early, which is why finish(), commit() and abandon() can follow one
// another.
void PluginCaptureVideoStream::endEncoder (bool killFirst)
{
    if (pipeFd >= 0)
    {
        ::close (pipeFd);
        pipeFd = -1;
    }

    if (processId <= 0)
        return;

    if (killFirst)
        ::kill (processId, SIGKILL);

    // Closing the pipe tells the encoder to finish its file, which can take a while; a stop signal
    // meanwhile ends it at once rather than waiting.
    int status = 0;

    for (auto killed = killFirst;;)
    {
        // Asks without blocking, every 5 ms, so that a stop signal is noticed while the encoder is
        // still working; 0 means that it is still running.
        const auto ended = ::waitpid (processId, &status, WNOHANG);

        if (ended == processId || (ended < 0 && errno != EINTR))
        {
            // An encoder ended by a signal counts as failed, and that includes the kills made
            // here.
            if (ended < 0 || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                failure = true;

            break;
        }

        if (! killed && stopRequested())
        {
            ::kill (processId, SIGKILL);
            killed = true;
        }

        juce::Thread::sleep (5);
    }

    // Forgotten at once, because the system may give the same number to another process, which a
    // later kill would then hit.
    processId = -1;
    width = height = 0;
}

// Completes the temporary file but does not put it in place, so that a caller can wait for all
// encoders before any output is replaced.
bool PluginCaptureVideoStream::finish()
{
    endEncoder (false);
    return ! failure;
}

bool PluginCaptureVideoStream::commit()
{
    endEncoder (false);

    // No frame ever opened a file, so there is nothing to put in place and an earlier video stays.
    if (! written.has_value())
        return ! failure;

    // The failure test comes first, so a broken video never replaces an earlier one.
    const auto committed = ! failure && written->commit (nullptr, 0);
    abandon();
    failure = failure || ! committed;
    return committed;
}

void PluginCaptureVideoStream::abandon()
{
    // The encoder is ended before its file is dropped; while alive it could still be writing to
    // it.
    endEncoder (true);
    PluginStopSignals::removeOnSecondSignal ({}, videoFileSlot);
    written.reset();
}

//==============================================================================
void PluginCaptureRecorder::advance (juce::uint64 position, const std::function<void()>& render,
                                     const std::function<juce::Image (int)>& imageOf, double sampleRate)
{
    // Also leaves early once a run without video has its screenshot. The rate divides nothing
    // here, but at zero every frame would be due at once and the loop below would not end by
    // itself.
    if (! (video || screenshotPending) || ! (sampleRate > 0.0) || render == nullptr || imageOf == nullptr)
        return;

    // Frame n is due at n / 60 s, computed from the index each time so that rounding does not add
    // up. At 44100 Hz that is every 735 samples; at 22050 Hz frames 1 and 2 are due at 367 and
    // 735.
    const auto due = [this, sampleRate] { return (juce::uint64) ((double) frameIndex * sampleRate / 60.0); };

    // Catches up with the position: at 44100 Hz, position 1024 yields frames 0 and 1, as frame 2
    // is due at 1470. With small blocks many calls yield none.
    while (position >= due() && ! stopRequested())
    {
        render();

        if (videoWrite || screenshotPending)
        {
            for (int stream = 0; stream < (int) captureTypes.size(); ++stream)
            {
                if (! captureTypes[(size_t) stream])
                    continue;

                const auto image = imageOf (stream);

                // A stream without an image misses this frame, and a pending screenshot waits for
                // the next valid image.
                if (! image.isValid())
                    continue;

                if (videoWrite && videos[(size_t) stream] != nullptr)
                    videos[(size_t) stream]->writeFrame (image);

                if (screenshotPending)
                {
                    screenshot = image;   // written once the run has rendered
                    screenshotPending = false;
                }
            }
        }

        // Counts rendered frames even when no image was valid; processEditorFile takes a count of
        // 0 as a failed run.
        ++frameIndex;

        // Without video one frame serves the screenshot; the rest of the run renders nothing.
        if (! video && ! screenshotPending)
            return;
    }
}

bool PluginCaptureRecorder::finishAll()
{
    auto ok = true;

    // finish() stands before "&& ok" so that it is called for every stream; the other way round,
    // one failure would leave the remaining encoders unfinished.
    for (auto& v : videos)
        if (v != nullptr)
            ok = v->finish() && ok;

    return ok;
}

bool PluginCaptureRecorder::commitAll()
{
    auto ok = true;

    // Every video is tried even after one has failed, and each writer is dropped whatever its
    // result.
    for (auto& v : videos)
        if (v != nullptr)
        {
            ok = v->commit() && ok;
            v.reset();
        }

    return ok;
}

void PluginCaptureRecorder::abandonAll()
{
    for (auto& v : videos)
        if (v != nullptr)
        {
            v->abandon();
            v.reset();
        }
}

// Creates a writer for each enabled stream that has none yet, so the recorder's switches must be
// set beforehand. No encoder starts here; that waits for the first frame.
void createCaptureVideoWriters (PluginCaptureRecorder& recorder, const juce::String& name,
                                const std::function<juce::String (int)>& suffixOf)
{
    if (! recorder.videoWrite || suffixOf == nullptr)
        return;

    // The variable may hold an absolute path or one relative to the working directory; unset or
    // blank, it means the working directory itself.
    const auto folderText = juce::SystemStats::getEnvironmentVariable ("ZOV_TEMP_RUN", {}).trim();
    const auto folder = folderText.isEmpty() ? juce::File::getCurrentWorkingDirectory()
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (folderText);

    for (int stream = 0; stream < (int) recorder.captureTypes.size(); ++stream)
        if (recorder.captureTypes[(size_t) stream] && recorder.videos[(size_t) stream] == nullptr)
            recorder.videos[(size_t) stream] = std::make_unique<PluginCaptureVideoStream> (folder, name, suffixOf (stream));
}

juce::File captureScreenshotFile()
{
    // The registered product's short name without spaces; "capture" when no product is registered.
    auto name = pluginProductIdentity().shortName.removeCharacters (" ");

    if (name.isEmpty())
        name = "capture";

    // A short name of "My Plugin" gives agents/MyPlugin.png below the working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile ("agents").getChildFile (name + ".png");
}

// Prepares the screenshot beside its place without replacing anything; the caller still has to
// commit it. The image is encoded in memory first, so a failed encoding creates no file.
bool stageCaptureScreenshot (const juce::Image& image, PluginCommandLineOutput& staged)
{
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, bytes))
        return false;

    // A second Ctrl+C before the temporary file is named still removes it.
    const PluginStopSignals::SecondSignalHold hold;

    if (! staged.open (captureScreenshotFile()))
        return false;

    PluginStopSignals::removeOnSecondSignal (staged.getTemporaryFile(), screenshotFileSlot);
    return staged.write (bytes.getData(), bytes.getDataSize());
}

//==============================================================================
PluginCapture::PluginCapture (const juce::String& title)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, false),
      arguments ({}, juce::JUCEApplicationBase::getCommandLineParameterArray())
{
    parseCaptureArguments (settings, arguments);
}

PluginCapture::~PluginCapture()
{
    closeWindow();
}

// Takes ownership of the component: the returned pointer is valid until closeWindow clears the
// content. The size is read first because it sets the limits and bounds of the window.
juce::Component* PluginCapture::showComponent (juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    const auto w = component->getWidth(), h = component->getHeight();
    setResizable (true, false);
    setResizeLimits (w, h, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2);
    setBounds (50, 50, w, h);
    setContentOwned (component, false);
    // Sizes the window from its content, so the component keeps exactly its own size and the title
    // bar and borders are added around it.
    setContentComponentSize (w, h);

    if (! isOnDesktop())
        addToDesktop();

    setVisible (true);
    // Moves the window up and left by its content's size, mostly or wholly out of view, while it
    // stays visible as far as the framework is concerned.
    setTopLeftPosition (-w, -h);
    return component;
}

// Shows the component, lets the caller set it up, runs, then closes the window. All three
// functions are required. The component is gone on return, so nothing may keep a pointer to it.
bool PluginCapture::runWithComponent (const std::function<juce::Component*()>& create,
                                      const std::function<void (juce::Component*)>& shown,
                                      const std::function<bool()>& run)
{
    jassert (create != nullptr && shown != nullptr && run != nullptr);

    auto* component = showComponent (create());

    if (component == nullptr)
        return false;

    shown (component);
    const auto result = run();
    closeWindow();
    return result;
}

// Both steps are guarded, so the destructor can repeat the call after a run has closed the window.
// Clearing the content deletes the owned component.
void PluginCapture::closeWindow()
{
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }

    if (isOnDesktop())
        removeFromDesktop();
}

void PluginCapture::activeWindowStatusChanged()
{
    repaint();
}

namespace
{
    juce::String automationParameterName (int kind, int index)
    {
        if (kind == 0) return PluginParams::getParamId (index);
        if (kind == 1) return PluginParams::getChoiceParamId (index);
        if (kind == 2) return PluginParams::getBoolParamId (index);
        return {};
    }

    // Gives 0 for other kinds, so a loop over their indices does nothing.
    int automationParameterCount (int kind)
    {
        return kind == 0 ? PluginParams::floatCount : kind == 1 ? PluginParams::choiceCount : kind == 2 ? PluginParams::boolCount : 0;
    }
}

// Checks the arguments without a processor: with no filter every parameter is matched, and the
// parsed ranges are thrown away with the local object.
juce::StringArray captureArgumentRefusals (const juce::StringArray& arguments)
{
    PluginCaptureParameters parameters;
    parameters.addParameters (nullptr, automationParameterName, automationParameterCount, arguments, nullptr);
    return parameters.refusals;
}

juce::Result PluginCapture::addAutomationParameters (PluginAudioProcessor& processor,
                                                     const PluginCaptureParameters::ArgumentCallback& callback)
{
    juce::StringArray texts;

    for (const auto& argument : arguments.arguments)
        texts.add (argument.text);

    // Only parameters this processor has are listed. An argument for another one matches nothing
    // here and reaches the callback like any unknown argument.
    automation.addParameters ([&processor] (int kind, int index) { return hasAutomationParameter (processor, kind, index); },
                              automationParameterName, automationParameterCount, texts, callback);

    return automation.refusals.isEmpty() ? juce::Result::ok() : juce::Result::fail (automation.refusals.joinIntoString ("\n"));
}

// Connects the ranges to the processor's parameters and handles three special commands itself.
// False tells the caller that the run should end.
bool PluginCapture::processAutomation (PluginAudioProcessor& processor, float time, bool applySpecials,
                                       const PluginCaptureParameters::SpecialHandler& handler)
{
    auto& params = processor.getParams();

    const auto get = [&params] (int kind, int index) -> float
    {
        if (kind == 0 && juce::isPositiveAndBelow (index, PluginParams::floatCount))  return params.getFloat (index);
        if (kind == 1 && juce::isPositiveAndBelow (index, PluginParams::choiceCount)) return (float) params.getChoice (index);
        if (kind == 2 && juce::isPositiveAndBelow (index, PluginParams::boolCount))   return params.getBool (index) ? 1.0f : 0.0f;
        return 0.0f;
    };

    // Through the host parameters where there are some, so the editor and the state follow.
    const auto set = [&processor, &params] (int kind, int index, float value)
    {
        // Choices and switches move in whole steps during a ramp: a bool going from 0 to 1 turns
        // on when the value reaches 0.5.
        const auto rounded = (int) std::round (value);

        if (kind == 0 && juce::isPositiveAndBelow (index, PluginParams::floatCount))
        {
            if (! processor.setFloatParameterValue (index, false, value))
                params.setFloat (index, value, false);
        }
        else if (kind == 1 && juce::isPositiveAndBelow (index, PluginParams::choiceCount))
        {
            if (! processor.setChoiceParameterValue (index, rounded, false))
                params.setChoice (index, rounded, false);
        }
        else if (kind == 2 && juce::isPositiveAndBelow (index, PluginParams::boolCount))
        {
            if (! processor.setBoolParameterValue (index, rounded != 0, false))
                params.setBool (index, rounded != 0, false);
        }
    };

    // Each command handled here changes its range's kind first, so that it does not fire again on
    // the next pass. Other commands go to the caller's handler, and without one they count as
    // handled.
    const auto windowHandler = [this, &handler] (PluginCaptureAutomation::Range& range, float t)
    {
        using namespace PluginCaptureAutomation;

        if (range.kind == specialKind && range.index == terminate)
        {
            range.kind = handledKind;
            return false;
        }

        // The constant is qualified because the plain name would find the window's member, which
        // is looked up before names from the using directive.
        if (range.kind == specialKind && range.index == PluginCaptureAutomation::sampleRate)
        {
            this->sampleRate = range.endValue;
            range.kind = handledKind;
            sampleRateChanged();
            return true;
        }

        if (range.kind == specialKind && range.index == loop)
        {
            // The fraction is cut off. The count is read when processEditorFile loads its inputs,
            // so it does not change a run already under way.
            loopCount = (int) range.endValue;
            range.kind = handledKind;
            return true;
        }

        return handler != nullptr ? handler (range, t) : true;
    };

    return automation.processAutomation (time, applySpecials, get, set, windowHandler);
}

bool PluginCapture::processEditorFile (PluginAudioProcessor& processor, juce::Component& editor,
                                       const PluginCaptureAudioFile::Prepare& prepare,
                                       const PluginCaptureAudioFile::BeforeBlock& before,
                                       const PluginCaptureAudioFile::AfterBlock& after,
                                       const PluginCaptureAudioFile::Finished& finished,
                                       const std::function<bool()>& accept)
{
    failure.clear();

    PluginCaptureRecorder recorder;
    recorder.video = settings.video;
    recorder.videoWrite = settings.videoWrite;
    recorder.screenshotPending = settings.screenshot;
    recorder.captureTypes = settings.captureTypes;

    // Static, so the command line is searched on the first call only and later runs use the same
    // name.
    static const auto captureName = juce::ArgumentList ({}, juce::JUCEApplicationBase::getCommandLineParameterArray())
                                        .getValueForOption ("--captureName");
    createCaptureVideoWriters (recorder, captureName.isEmpty() ? juce::String ("capture") : captureName,
                               [] (int) { return juce::String(); });

    juce::Image frame;
    // Filled by the prepare wrapper and read by the after-block wrapper. process() calls prepare
    // before any block, so the rate is known by the time frames are timed.
    double inputRate = 0.0;
    int blockSize = 1;

    const auto wrappedPrepare = [&] (const PluginCaptureAudioFile::InputInfo& info) -> std::optional<PluginCaptureAudioFile::ProcessingInfo>
    {
        auto answer = prepare != nullptr ? prepare (info) : std::nullopt;

        if (answer.has_value())
        {
            inputRate = info.sampleRate;
            blockSize = answer->blockSize;
        }

        return answer;
    };

    const auto wrappedAfter = [&] (const PluginCaptureAudioFile::BlockInfo& block)
    {
        if (after != nullptr)
            after (block);

        // Passes the end of the block as the position, as that audio has been processed. The
        // caller's after function runs first so that the snapshot shows its changes; at scale 1 an
        // 800 x 600 editor gives an 800 x 600 frame.
        recorder.advance ((juce::uint64) (block.startSample + blockSize),
                          [&] { frame = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); },
                          [&] (int) { return frame; }, inputRate);
    };

    auto ok = true;
    stopSignal = 0;

    if (! audio.loadInputs (settings, loopCount))
    {
        // Named after the file that failed: the sidechain is read after the main input.
        if (audio.mainInfo.numChannels == 0)
            failure = "Could not read the capture input " + settings.inputPath.quoted();
        else if (audio.sidechainInfo.numChannels > 0 && audio.sidechainInfo.sampleRate != audio.mainInfo.sampleRate)
            failure = PluginCaptureAudioFile::sampleRateMismatchText;
        else
            failure = "Could not read the capture sidechain input " + settings.sidechainPath.quoted();

        ok = false;
    }
    else if (! audio.createOutputWriter (settings.outputPath))
    {
        failure = "Could not write the capture output " + settings.outputPath.quoted();
        ok = false;
    }
    else if (! audio.process (processor, wrappedPrepare, before, wrappedAfter, finished))
    {
        failure = "The capture's audio could not be processed and written";
        ok = false;
    }

    // The encoders finish their files before any output is put in place, so that a stop that
    // comes during the run, or while they finish, leaves every output as it was.
    const auto videosFinished = recorder.finishAll();

    // Looked at before the other results, because a stop also makes the processing or an encoder
    // fail. An empty failure text with a nonzero stopSignal means stopped, not failed.
    if (const auto signalNumber = PluginStopSignals::signalReceived(); signalNumber != 0)
    {
        recorder.abandonAll();
        audio.discardOutput();
        failure.clear();
        stopSignal = signalNumber;
        return false;
    }

    // Whatever fails the run is found before the first output is put in place: a failed run
    // leaves the audio, the videos and the screenshot as they were.
    if (ok && recorder.frameIndex == 0)
    {
        failure = "The capture rendered no frame";
        ok = false;
    }

    if (ok && ! videosFinished)
    {
        failure = encoderFailedText;
        ok = false;
    }

    // Asked last, and only when everything else has worked. A refusal leaves the failure text
    // empty, so a caller that needs a reason must keep its own.
    if (ok && accept != nullptr && ! accept())
        ok = false;

    if (! ok)
    {
        recorder.abandonAll();
        audio.discardOutput();
        return false;
    }

    // Every output is written whole beside its place before the first is put in place, so that
    // one that cannot be written leaves the others as they were too. (A staged screenshot left
    // behind goes with its object, which removes its temporary file.)
    PluginCommandLineOutput screenshot;
    const auto screenshotText = "Could not write the capture screenshot " + captureScreenshotFile().getFullPathName().quoted();
    // The common way out once outputs are being staged or put in place: it settles the reason,
    // empties the screenshot's slot and drops what is still uncommitted.
    const auto giveUp = [&] (const juce::String& why)
    {
        // Output into a pipe whose reader took nothing more gives way to a stop signal: the run
        // was stopped rather than failed.
        stopSignal = PluginStopSignals::signalReceived();
        failure = stopSignal != 0 ? juce::String() : why;
        PluginStopSignals::removeOnSecondSignal ({}, screenshotFileSlot);
        recorder.abandonAll();
        audio.discardOutput();
        return false;
    };

    if (recorder.screenshot.isValid() && ! stageCaptureScreenshot (recorder.screenshot, screenshot))
        return giveUp (screenshotText);

    if (! audio.finishOutput())
        return giveUp ("Could not write the capture output " + settings.outputPath.quoted());

    if (recorder.screenshot.isValid() && ! screenshot.commit())
        return giveUp (screenshotText);

    // The committed screenshot no longer has a temporary file, so a second signal has nothing to
    // remove.
    PluginStopSignals::removeOnSecondSignal ({}, screenshotFileSlot);

    // The encoders have already finished, so this only moves the files into place. It drops every
    // writer itself, and the audio is closed by now, so a failure needs no further cleaning up.
    if (! recorder.commitAll())
    {
        failure = encoderFailedText;
        return false;
    }

    return true;
}
