#pragma once

#include "../zov_common.h"
#include "PluginCommandLineOutput.h"
#include "PluginFileReplacement.h"

#include <array>
#include <optional>

/**
    The capture tool: renders a product's editor in an off-screen window while an input audio file
    is fed offline through the processor block by block. Command-line automation moves parameters
    over time, the processed audio is written as a 32-bit float WAV file, rendered frames (60 per
    second of audio time) are piped as raw RGB to an ffmpeg process, and the first frame can be kept
    as a PNG screenshot ("agents/<short name>.png" under the working folder, the registered
    product's short name without spaces).

    Options: "--inputPath", "--sidechainPath", "--outputPath", "--novideo", "--novideo-write",
    "--screenshot", "--captureName"; "--<parameter id>=value[,start[,end]]" automates a parameter,
    "--<special command>=value[,start[,end]]" or "--special:<number>=..." runs a special command.

    Outputs are all or nothing: the audio file, each video file and the screenshot are written
    beside their target and put in its place only once whole, when the run has rendered. Ctrl+C or
    SIGTERM (while the mode holds a PluginStopSignals) stops the run within a block or a frame:
    every encoder is ended, nothing is put in place and no temporary file stays (the audio's in the
    stop signals' slot 0, the video's in slot 1, so that a second signal removes them too).

    Threads: message thread only (the capture run, the processor's blocks and the snapshots).
*/
enum class CaptureType { stream = 0, count = 5 };

struct PluginCaptureSettings
{
    juce::String inputPath, sidechainPath, outputPath;
    bool video = true;
    bool videoWrite = true;
    bool screenshot = false;
    std::array<bool, 5> captureTypes { true, false, false, false, false };
};

/** Reads the capture options; options are matched whole ("--novideo-write" is not "--novideo"). */
void parseCaptureArguments (PluginCaptureSettings& settings, const juce::ArgumentList& arguments);

/** A capture time in seconds: hours, minutes and seconds separated by ":", each one or more
    digits, giving hours * 3600 + minutes * 60 + seconds (the seconds may have a fraction, as in
    "0:01:30.5"; "0:1:30" is 90 s), or seconds alone as digits with an optional fraction ("2",
    "2.5"). White space around it is ignored. Any other text (a sign, "1:30", "abc", an empty
    text) gives none. */
std::optional<float> parseCaptureTime (const juce::String& text);

/** The refusals of a capture run's automation and special-command arguments, read as the run
    reads them (every parameter of the registry taken as one that may be automated): one message
    per refused argument, empty when there is none. The application asks before it prepares
    anything for the run, so a refused run leaves nothing behind. */
juce::StringArray captureArgumentRefusals (const juce::StringArray& arguments);

/** The name of a special command (0 "loop" ... 11 "captureView"), empty for other numbers. */
juce::String captureSpecialCommandName (int number);

namespace PluginCaptureAutomation
{
    enum Kind { floatKind = 0, choiceKind = 1, boolKind = 2, specialKind = 3, handledKind = 4 };
    enum Special { loop = 0, terminate = 6, textBubble = 7, sampleRate = 8, captureView = 11, specialCount = 12 };

    /** Followed by the argument: a range whose end time is before its start time, which would be
        dropped once its end has passed, before its start ever came. */
    inline constexpr const char* backwardRangeText = "Capture automation ends before it starts: ";
    /** Followed by the argument: a start or end time that is neither seconds nor h:mm:ss. */
    inline constexpr const char* unreadableTimeText =
        "Capture automation time cannot be read (write seconds, such as 2.5, or h:mm:ss, such as 0:01:30): ";

    struct Range
    {
        int kind = 0;
        int index = 0;
        float startTime = 0.0f;
        float endTime = 0.0f;
        float startValue = -std::numeric_limits<float>::infinity();
        float endValue = 0.0f;
        juce::String text;

        bool hasStartValue() const noexcept { return std::abs (startValue) <= std::numeric_limits<float>::max(); }
    };
}

/** The automation instructions of a capture run and the parameters they may move. */
class PluginCaptureParameters
{
public:
    using Range = PluginCaptureAutomation::Range;
    using Included = std::function<bool (int kind, int index)>;
    using NameOf = std::function<juce::String (int kind, int index)>;
    using CountOf = std::function<int (int kind)>;
    using ArgumentCallback = std::function<bool (const juce::String&)>;
    using Get = std::function<float (int kind, int index)>;
    using Set = std::function<void (int kind, int index, float value)>;
    using SpecialHandler = std::function<bool (Range&, float time)>;

    /** Registers the parameters, then reads `arguments` for ranges in argument order. */
    void addParameters (const Included& included, const NameOf& nameOf, const CountOf& countOf,
                        const juce::StringArray& arguments, const ArgumentCallback& callback);

    bool processAutomation (float time, bool applySpecials, const Get& get, const Set& set,
                            const SpecialHandler& handler);
    bool applyRanges (float time, bool applySpecials, const Get& startValueOf, const Set& set,
                      const SpecialHandler& handler);

    /** Adds the argument's range; false when it has no value, or when a time cannot be read or
        its end time is before its start time (then refused: its message goes to `refusals`). */
    bool parseRangeArgument (const juce::String& argument, int kind, int index);
    bool parseSpecialArgument (const juce::String& argument);

    std::vector<Range> ranges;
    juce::StringArray refusals;             // one message per refused argument
    std::vector<std::pair<int, int>> parameters;
    std::map<int, float> floatValues;
    std::map<int, int> choiceValues;
    std::map<int, bool> boolValues;

private:
    void refreshSnapshots (const Get& get);
};

/** The input files, the processed audio and the WAV writer of a capture run. */
class PluginCaptureAudioFile
{
public:
    /** On standard error when the sidechain's sample rate is not the main input's. */
    static constexpr const char* sampleRateMismatchText = "Capture main and sidechain files must have the same sample rate.";

    struct InputInfo
    {
        int numSamples = 0;
        int numChannels = 0;
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> channelLayout;
    };

    struct ProcessingInfo
    {
        int latencySamples = 0;
        int blockSize = 512;
    };

    struct BlockInfo
    {
        int startSample = 0;
        int latencySamples = 0;
        float time = 0.0f;
    };

    using Prepare = std::function<std::optional<ProcessingInfo> (const InputInfo&)>;
    using BeforeBlock = std::function<bool (const BlockInfo&)>;
    using AfterBlock = std::function<void (const BlockInfo&)>;
    using Finished = std::function<void (const InputInfo&, const ProcessingInfo&)>;

    PluginCaptureAudioFile();

    bool loadInputs (const PluginCaptureSettings& settings, int loopCount);
    bool loadFile (const juce::String& path, int loopCount, InputInfo& info, juce::AudioBuffer<float>& buffer);

    /** Prepares the WAV writer. A file (or a name where nothing is yet, in an existing folder) is
        written to a temporary file beside it, which the stop signals' slot 0 names; the file
        itself stays as it was until finishOutput. A device or a pipe gets the file made in memory,
        since its header is rewritten at the end and neither can seek back. False when the
        location cannot be written. */
    bool createOutputWriter (const juce::String& path);

    /** Completes the WAV file (the writer goes) and puts it in place: the temporary file replaces
        the output file, or the bytes go into the device or pipe (PluginCommandLineOutput, which
        waits for a pipe's reader). False when that fails; a file then stays as it was. */
    bool finishOutput();

    /** True when the last finishOutput failed (or was stopped) after a device or a pipe had taken
        part of the file, which it cannot give back. */
    bool wasPartlyWritten() const noexcept { return partlyWritten; }

    /** Drops what the writer wrote: the output stays as it was and no temporary file is left. */
    void discardOutput();

    bool process (juce::AudioProcessor& processor, const Prepare& prepare, const BeforeBlock& before,
                  const AfterBlock& after, const Finished& finished);

    /** Feeds the input through the processor block by block. False when it cannot, or when a stop
        signal came (checked before each block and whenever the before-block function ends the
        run): `stopped` then says so, and process writes nothing. */
    bool render (juce::AudioProcessor& processor, int latency, int blockSize, const BeforeBlock& before,
                 const AfterBlock& after);

    juce::AudioFormatManager formats;
    std::optional<PluginFileReplacement> replacedOutput; // the output file's replacement, while written
    std::unique_ptr<juce::AudioFormatWriter> writer;     // goes before the replacement it writes into
    juce::File directOutput;            // the device or pipe named as the output, else none
    juce::MemoryBlock directOutputBytes; // the WAV file made for it
    bool stopped = false;               // the last render was stopped by a signal
    bool partlyWritten = false;         // the last finishOutput left part of the file in a pipe
    InputInfo mainInfo, sidechainInfo;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
};

/** One run of the video encoder: frames go as raw RGB into its standard input, and the encoder
    writes a temporary file beside outputFile() (named in the stop signals' slot 1), which takes
    the output file's place only at commit. Calling order: frames (the first starts the encoder),
    finish(), then commit(); or abandon() at any time. Destroyed before its commit, it abandons. */
class PluginCaptureVideoStream
{
public:
    PluginCaptureVideoStream (juce::File folder, juce::String name, juce::String suffix);
    ~PluginCaptureVideoStream();

    /** The encoder's command writing `written` as a Matroska video: program first, no shell
        involved (the format is named, since the temporary file's name does not tell it). */
    juce::StringArray encoderCommand (int width, int height, const juce::File& written) const;
    juce::File outputFile() const;

    bool open (int width, int height);
    /** Sends one frame; gives up at once when a stop signal comes while the encoder is behind. */
    void writeFrame (const juce::Image& image);

    /** Closes the pipe and waits for the encoder to finish its file; a stop signal meanwhile ends
        the encoder at once (its file is then dropped by abandon). False when the encoder failed or
        could not be started. */
    bool finish();

    /** Puts the finished video in place of outputFile(); false (the file as it was) when the
        encoder failed or the rename did. Nothing to do (true) when no frame started an encoder. */
    bool commit();

    /** Ends the encoder at once and removes its unfinished file: outputFile() stays as it was. */
    void abandon();

    /** True when an encoder could not start, a write failed or an encoder ended with an error. */
    bool failed() const noexcept { return failure; }

private:
    void endEncoder (bool killFirst);

    juce::File folder;
    juce::String name, suffix;
    std::optional<PluginFileReplacement> written;
    int pipeFd = -1;
    int processId = -1;
    std::vector<juce::uint8> frameBytes;
    int width = 0, height = 0;
    bool failure = false;
};

/** Decides when a frame is due and hands it to the videos and the screenshot. The screenshot's
    frame is kept until the run has rendered, so a stopped run leaves the earlier one. */
struct PluginCaptureRecorder
{
    unsigned int frameIndex = 0;
    bool video = true;
    bool videoWrite = true;
    bool screenshotPending = false;
    juce::Image screenshot;             // the first frame, once rendered when asked for
    std::array<bool, 5> captureTypes {};
    std::array<std::unique_ptr<PluginCaptureVideoStream>, 5> videos;

    /** Renders the frames due by `position`; none once a stop signal has come. */
    void advance (juce::uint64 position, const std::function<void()>& render,
                  const std::function<juce::Image (int)>& imageOf, double sampleRate);
    /** Lets every encoder finish its file; false when one of them failed. */
    bool finishAll();
    /** Puts every finished video in place and lets the videos go; false when one failed. */
    bool commitAll();
    /** Ends every encoder at once, removing its file, and lets the videos go. */
    void abandonAll();
};

void createCaptureVideoWriters (PluginCaptureRecorder& recorder, const juce::String& name,
                                const std::function<juce::String (int)>& suffixOf);
/** Writes the screenshot as PNG beside its place (captureScreenshotFile, its folder created), to
    be put in place by the output's commit(); an output dropped before that leaves an earlier
    screenshot as it was and no temporary file. False when it cannot be written. */
bool stageCaptureScreenshot (const juce::Image& image, PluginCommandLineOutput& staged);
/** Where the screenshot goes: "agents/<short name without spaces>.png" under the working folder. */
juce::File captureScreenshotFile();

/** The off-screen window of a capture run. */
class PluginCapture : public juce::DocumentWindow
{
public:
    explicit PluginCapture (const juce::String& title);
    ~PluginCapture() override;

    juce::Component* showComponent (juce::Component* component);
    bool runWithComponent (const std::function<juce::Component*()>& create,
                           const std::function<void (juce::Component*)>& shown,
                           const std::function<bool()>& run);
    void closeWindow();

    void activeWindowStatusChanged() override;
    virtual void sampleRateChanged() {}

    /** Registers the processor's parameters and reads the ranges from `arguments`; fails, naming
        each, when an argument was refused (a time that cannot be read, a range that ends before it
        starts). */
    juce::Result addAutomationParameters (PluginAudioProcessor& processor, const PluginCaptureParameters::ArgumentCallback& callback);
    bool processAutomation (PluginAudioProcessor& processor, float time, bool applySpecials,
                            const PluginCaptureParameters::SpecialHandler& handler);
    /** Feeds the input through the processor and renders the editor. Only a run that succeeded
        puts its outputs (audio, videos, screenshot) in place; `accept`, when given, is asked once
        the last block is done and before anything is put in place, and a false answer fails the
        run (the product says why) with every earlier output left as it was. */
    bool processEditorFile (PluginAudioProcessor& processor, juce::Component& editor,
                            const PluginCaptureAudioFile::Prepare& prepare,
                            const PluginCaptureAudioFile::BeforeBlock& before,
                            const PluginCaptureAudioFile::AfterBlock& after,
                            const PluginCaptureAudioFile::Finished& finished,
                            const std::function<bool()>& accept = nullptr);

    /** Why the last processEditorFile failed, for the product's report (empty when it did not,
        or when a stop signal stopped it). */
    const juce::String& getFailure() const noexcept { return failure; }

    /** The signal that stopped the run, 0 when none did. A stopped run put no output in place: the
        audio, the videos and the screenshot stay as they were. */
    int getStopSignal() const noexcept { return stopSignal; }

    juce::ArgumentList arguments;
    PluginCaptureSettings settings;
    PluginCaptureAudioFile audio;
    PluginCaptureParameters automation;
    float sampleRate = 44100.0f;
    int loopCount = 1;

protected:
    /** Set by processEditorFile when a stop signal ended it, and by a product whose run a stop
        signal ended before it rendered. */
    int stopSignal = 0;

private:
    juce::String failure;
};
