#pragma once

#include "../zov_common.h"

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
    bool createOutputWriter (const juce::String& path);

    /** Once the writer is gone: an output that is a device or a pipe (PluginCommandLineOutput)
        gets the WAV file, which was made in memory because its header is rewritten at the end and
        neither can seek back. Nothing to do (true) for a file, which the writer wrote itself. */
    bool finishOutput();

    bool process (juce::AudioProcessor& processor, const Prepare& prepare, const BeforeBlock& before,
                  const AfterBlock& after, const Finished& finished);
    bool render (juce::AudioProcessor& processor, int latency, int blockSize, const BeforeBlock& before,
                 const AfterBlock& after);

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File directOutput;            // the device or pipe named as the output, else none
    juce::MemoryBlock directOutputBytes; // the WAV file made for it
    InputInfo mainInfo, sidechainInfo;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
};

/** One run of the video encoder: frames go as raw RGB into its standard input. */
class PluginCaptureVideoStream
{
public:
    PluginCaptureVideoStream (juce::File folder, juce::String name, juce::String suffix);
    ~PluginCaptureVideoStream();

    /** The encoder's command: program first, no shell involved. */
    juce::StringArray encoderCommand (int width, int height) const;
    juce::File outputFile() const;

    bool open (int width, int height);
    void writeFrame (const juce::Image& image);
    /** Closes the pipe and waits for the encoder; false when it failed or could not be started. */
    bool close();

    /** True when an encoder could not start, a write failed or an encoder ended with an error. */
    bool failed() const noexcept { return failure; }

private:
    juce::File folder;
    juce::String name, suffix;
    int pipeFd = -1;
    int processId = -1;
    std::vector<juce::uint8> frameBytes;
    int width = 0, height = 0;
    bool failure = false;
};

/** Decides when a frame is due and hands it to the videos and the screenshot. */
struct PluginCaptureRecorder
{
    unsigned int frameIndex = 0;
    bool video = true;
    bool videoWrite = true;
    bool screenshotPending = false;
    bool screenshotFailed = false;
    std::array<bool, 5> captureTypes {};
    std::array<std::unique_ptr<PluginCaptureVideoStream>, 5> videos;

    void advance (juce::uint64 position, const std::function<void()>& render,
                  const std::function<juce::Image (int)>& imageOf, double sampleRate);
    /** Closes every video; false when one of them failed. */
    bool closeAll();
};

void createCaptureVideoWriters (PluginCaptureRecorder& recorder, const juce::String& name,
                                const std::function<juce::String (int)>& suffixOf);
bool writeCaptureScreenshot (const juce::Image& image);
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
    bool processEditorFile (PluginAudioProcessor& processor, juce::Component& editor,
                            const PluginCaptureAudioFile::Prepare& prepare,
                            const PluginCaptureAudioFile::BeforeBlock& before,
                            const PluginCaptureAudioFile::AfterBlock& after,
                            const PluginCaptureAudioFile::Finished& finished);

    /** Why the last processEditorFile failed, for the product's report (empty when it did not). */
    const juce::String& getFailure() const noexcept { return failure; }

    juce::ArgumentList arguments;
    PluginCaptureSettings settings;
    PluginCaptureAudioFile audio;
    PluginCaptureParameters automation;
    float sampleRate = 44100.0f;
    int loopCount = 1;

private:
    juce::String failure;
};
