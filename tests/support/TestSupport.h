#pragma once

#include <zov_common/zov_common.h>

#include <functional>
#include <string>

namespace solvaran::test
{
    /** The per-run temporary folder that HOME and the XDG folders point at. */
    juce::File testRoot();

    /** A fresh folder below the run's temporary folder, deleted with the object. */
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();
        TempFolder (const TempFolder&) = delete;
        TempFolder& operator= (const TempFolder&) = delete;

        const juce::File& path() const noexcept { return folder; }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;
    };

    /** Makes a folder the working folder for a scope and restores the previous one after. */
    class ScopedWorkingFolder
    {
    public:
        explicit ScopedWorkingFolder (const juce::File& folder) : previous (juce::File::getCurrentWorkingDirectory())
        {
            folder.setAsCurrentWorkingDirectory();
        }

        ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

    private:
        juce::File previous;
    };

    /** Sets an environment variable for a scope (a null value unsets it) and restores it after. */
    class ScopedEnvironmentVariable
    {
    public:
        ScopedEnvironmentVariable (const char* name, const char* value);
        ~ScopedEnvironmentVariable();
        ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
        ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

    private:
        std::string name, previous;
        bool wasSet = false;
    };

    //==========================================================================
    // Generated signals.

    /** A sine of the given frequency and peak amplitude on every channel. */
    juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, double seconds,
                                       float amplitude = 0.5f, int channels = 2);

    /** Several sine partials (frequency, amplitude) summed on every channel. */
    juce::AudioBuffer<float> makePartials (const std::vector<std::pair<double, float>>& partials,
                                           double sampleRate, double seconds, int channels = 2);

    /** Short decaying noise bursts at a steady tempo: a simple drum pattern. */
    juce::AudioBuffer<float> makeClickTrack (double bpm, double sampleRate, double seconds, int channels = 2,
                                             unsigned seed = 1);

    /** Pink noise (Voss-McCartney) at roughly the given RMS level. */
    juce::AudioBuffer<float> makePinkNoise (double sampleRate, double seconds, float rms = 0.1f,
                                            int channels = 2, unsigned seed = 1);

    //==========================================================================
    // Audio fixtures written at run time.

    enum class FixtureFormat { wav, aiff, flac, ogg, opus, mp3 };

    /** The file extension of a fixture format, with its dot. */
    juce::String extensionOf (FixtureFormat);

    /** All fixture formats, for table-driven tests. */
    const std::vector<FixtureFormat>& allFixtureFormats();

    /** Writes the buffer to `file` in the format. WAV, AIFF, FLAC and Ogg go through the framework,
        Opus through libopusenc (resampled by the encoder to 48 kHz) and MP3 through the lame
        encoder. Returns false (and fills `error`) when the fixture could not be made. */
    bool writeAudioFixture (const juce::File& file, FixtureFormat format, const juce::AudioBuffer<float>& buffer,
                            double sampleRate, juce::String& error);

    /** Writes tags (property name such as "TITLE" or "MUSICBRAINZ_TRACKID", and its value) into an
        existing audio file with TagLib. Returns false (and fills `error`) when the file cannot be
        opened or saved, or when its tag format refuses one of the properties. */
    bool writeAudioTags (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& tags,
                         juce::String& error);

    /** Reads an audio file completely with the product's format registration. */
    bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate,
                        juce::String& error);

    /** Runs a command and returns its exit code (standard output and error captured into `output`). */
    int runCommand (const juce::StringArray& command, juce::String& output, int timeoutMs = 120000);

    /** The build folder (for finding built programs), from SOLVARAN_TEST_BUILD_DIR. */
    juce::File buildFolder();

    /** The built standalone application. */
    juce::File applicationBinary();
    //==========================================================================
    // An audio file served from memory.

    /** Reads a buffer as if it were a float audio file. Reads from `failFromSample` on fail (none
        when negative); `reads` counts the read calls. The buffer must outlive the reader. */
    class BufferAudioReader : public juce::AudioFormatReader
    {
    public:
        BufferAudioReader (const juce::AudioBuffer<float>& audio, double sampleRate, juce::int64 failFromSample = -1);

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override;

        int reads = 0;

    private:
        const juce::AudioBuffer<float>& audio;
        juce::int64 failFrom;
    };
}

namespace solvaran::test
{
    /** Runs every message already waiting on the message thread's queue (call on the message
        thread); returns how many were dispatched. */
    int dispatchPendingMessages();

    /** CPU seconds this process has used so far, for the benchmarks' timings. */
    double processCpuSeconds();
}
