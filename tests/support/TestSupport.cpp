#include "support/TestSupport.h"

#include <opus/opusenc.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <cstdlib>
#include <ctime>
#include <random>

namespace solvaran::test
{
    juce::File testRoot()
    {
        const auto root = juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_ROOT", {});

        if (root.isNotEmpty())
            return juce::File (root);

        static const juce::File fallback = juce::File::createTempFile ("solvaran-run");
        fallback.createDirectory();
        return fallback;
    }

    TempFolder::TempFolder()
    {
        folder = testRoot().getChildFile ("work").getNonexistentChildFile ("t", {}, false);
        folder.createDirectory();
    }

    TempFolder::~TempFolder()
    {
        folder.deleteRecursively();
    }

    juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, double seconds, float amplitude, int channels)
    {
        return makePartials ({ { frequency, amplitude } }, sampleRate, seconds, channels);
    }

    juce::AudioBuffer<float> makePartials (const std::vector<std::pair<double, float>>& partials,
                                           double sampleRate, double seconds, int channels)
    {
        const auto length = (int) std::llround (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (channels, length);
        buffer.clear();

        for (int i = 0; i < length; ++i)
        {
            double value = 0.0;

            for (const auto& [frequency, amplitude] : partials)
                value += amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, (float) value);
        }

        return buffer;
    }

    juce::AudioBuffer<float> makeClickTrack (double bpm, double sampleRate, double seconds, int channels, unsigned seed)
    {
        const auto length = (int) std::llround (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (channels, length);
        buffer.clear();

        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const auto beatSamples = 60.0 / bpm * sampleRate;
        const auto burst = (int) (0.03 * sampleRate);

        for (int beat = 0;; ++beat)
        {
            const auto start = (int) std::llround (beat * beatSamples);

            if (start >= length)
                break;

            // Down beats louder than the others, like a kick on one and three.
            const auto level = (beat % 2 == 0) ? 0.9f : 0.5f;

            for (int i = 0; i < burst && start + i < length; ++i)
            {
                const auto envelope = level * std::exp (-6.0f * (float) i / (float) burst);
                const auto value = envelope * (0.6f * noise (random)
                                               + 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 60.0 * i / sampleRate));

                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, start + i, value);
            }
        }

        return buffer;
    }

    juce::AudioBuffer<float> makePinkNoise (double sampleRate, double seconds, float rms, int channels, unsigned seed)
    {
        const auto length = (int) std::llround (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (channels, length);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);

        for (int ch = 0; ch < channels; ++ch)
        {
            float rows[16] = {};
            float running = 0.0f;
            double sumSquares = 0.0;

            for (int i = 0; i < length; ++i)
            {
                // Voss-McCartney: update the row chosen by the lowest set bit of the counter.
                const auto counter = (unsigned) i + 1;
                const auto row = juce::jmin (15, (int) __builtin_ctz (counter));
                running -= rows[row];
                rows[row] = white (random);
                running += rows[row];
                const auto value = running + white (random);
                buffer.setSample (ch, i, value);
                sumSquares += (double) value * value;
            }

            const auto current = std::sqrt (sumSquares / juce::jmax (1, length));

            if (current > 0.0)
                buffer.applyGain (ch, 0, length, (float) (rms / current));
        }

        return buffer;
    }

    juce::String extensionOf (FixtureFormat format)
    {
        switch (format)
        {
            case FixtureFormat::wav:  return ".wav";
            case FixtureFormat::aiff: return ".aiff";
            case FixtureFormat::flac: return ".flac";
            case FixtureFormat::ogg:  return ".ogg";
            case FixtureFormat::opus: return ".opus";
            case FixtureFormat::mp3:  return ".mp3";
        }

        return {};
    }

    const std::vector<FixtureFormat>& allFixtureFormats()
    {
        static const std::vector<FixtureFormat> formats { FixtureFormat::wav, FixtureFormat::aiff, FixtureFormat::flac,
                                                          FixtureFormat::ogg, FixtureFormat::opus, FixtureFormat::mp3 };
        return formats;
    }

    namespace
    {
        bool writeWithFramework (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                                 double sampleRate, int bits, int quality, juce::String& error)
        {
            file.deleteFile();
            std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());

            if (out == nullptr)
            {
                error = "cannot create " + file.getFullPathName();
                return false;
            }

            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (out.get(), sampleRate, (unsigned) buffer.getNumChannels(), bits, {}, quality));

            if (writer == nullptr)
            {
                error = "no writer for " + format.getFormatName();
                return false;
            }

            out.release(); // the writer owns the stream now

            if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            {
                error = "write failed";
                return false;
            }

            return true;
        }

        bool writeOpus (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
        {
            int status = 0;
            auto* comments = ope_comments_create();
            auto* encoder = ope_encoder_create_file (file.getFullPathName().toRawUTF8(), comments,
                                                     (opus_int32) sampleRate, buffer.getNumChannels(), 0, &status);

            if (encoder == nullptr)
            {
                ope_comments_destroy (comments);
                error = "opus encoder: " + juce::String (ope_strerror (status));
                return false;
            }

            const auto channels = buffer.getNumChannels();
            std::vector<float> interleaved ((size_t) (buffer.getNumSamples() * channels));

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int ch = 0; ch < channels; ++ch)
                    interleaved[(size_t) (i * channels + ch)] = buffer.getSample (ch, i);

            status = ope_encoder_write_float (encoder, interleaved.data(), buffer.getNumSamples());

            if (status == OPE_OK)
                status = ope_encoder_drain (encoder);

            ope_encoder_destroy (encoder);
            ope_comments_destroy (comments);

            if (status != OPE_OK)
            {
                error = "opus encoder: " + juce::String (ope_strerror (status));
                return false;
            }

            return true;
        }

        bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
        {
            const auto wav = file.withFileExtension (".source.wav");
            juce::WavAudioFormat wavFormat;

            if (! writeWithFramework (wavFormat, wav, buffer, sampleRate, 16, 0, error))
                return false;

            juce::String output;
            const auto code = runCommand ({ "lame", "--quiet", "-b", "128", wav.getFullPathName(), file.getFullPathName() },
                                          output);
            wav.deleteFile();

            if (code != 0)
            {
                error = "lame failed: " + output;
                return false;
            }

            return true;
        }
    }

    bool writeAudioFixture (const juce::File& file, FixtureFormat format, const juce::AudioBuffer<float>& buffer,
                            double sampleRate, juce::String& error)
    {
        file.getParentDirectory().createDirectory();

        switch (format)
        {
            case FixtureFormat::wav:  { juce::WavAudioFormat f;       return writeWithFramework (f, file, buffer, sampleRate, 16, 0, error); }
            case FixtureFormat::aiff: { juce::AiffAudioFormat f;      return writeWithFramework (f, file, buffer, sampleRate, 16, 0, error); }
            case FixtureFormat::flac: { juce::FlacAudioFormat f;      return writeWithFramework (f, file, buffer, sampleRate, 16, 5, error); }
            case FixtureFormat::ogg:  { juce::OggVorbisAudioFormat f; return writeWithFramework (f, file, buffer, sampleRate, 16, 6, error); }
            case FixtureFormat::opus: return writeOpus (file, buffer, sampleRate, error);
            case FixtureFormat::mp3:  return writeMp3 (file, buffer, sampleRate, error);
        }

        error = "unknown format";
        return false;
    }

    bool writeAudioTags (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& tags,
                         juce::String& error)
    {
        TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), false);

        if (ref.isNull())
        {
            error = "TagLib cannot open " + file.getFullPathName();
            return false;
        }

        TagLib::PropertyMap properties;

        for (const auto& [key, value] : tags)
            properties.insert (TagLib::String (key.toRawUTF8(), TagLib::String::UTF8),
                               TagLib::StringList (TagLib::String (value.toRawUTF8(), TagLib::String::UTF8)));

        const auto refused = ref.file()->setProperties (properties);

        if (! refused.isEmpty())
        {
            error = file.getFileName() + " refuses " + juce::String::fromUTF8 (refused.toString().toCString (true));
            return false;
        }

        if (! ref.save())
        {
            error = "TagLib cannot save " + file.getFullPathName();
            return false;
        }

        return true;
    }

    bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
    {
        juce::AudioFormatManager manager;
        registerPluginAudioFormats (manager);
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

        if (reader == nullptr)
        {
            error = "no reader accepts " + file.getFileName();
            return false;
        }

        sampleRate = reader->sampleRate;
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (! reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        {
            error = "read failed";
            return false;
        }

        return true;
    }

    int runCommand (const juce::StringArray& command, juce::String& output, int timeoutMs)
    {
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            output = "could not start " + command[0];
            return -1;
        }

        output = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            return -1;
        }

        return (int) process.getExitCode();
    }

    juce::File buildFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_BUILD_DIR", {}));
    }

    //==========================================================================
    BufferAudioReader::BufferAudioReader (const juce::AudioBuffer<float>& source, double rate, juce::int64 failFromSample)
        : juce::AudioFormatReader (nullptr, "memory"), audio (source), failFrom (failFromSample)
    {
        sampleRate = rate;
        numChannels = (unsigned int) audio.getNumChannels();
        lengthInSamples = audio.getNumSamples();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool BufferAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile, int numSamples)
    {
        ++reads;
        if (failFrom >= 0 && startSampleInFile + numSamples > failFrom)
            return false;

        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;
            std::fill (dest, dest + numSamples, 0.0f);

            const auto first = std::max<juce::int64> (startSampleInFile, 0);
            const auto last = std::min<juce::int64> (startSampleInFile + numSamples, lengthInSamples);
            if (ch < audio.getNumChannels() && last > first)
                std::copy (audio.getReadPointer (ch) + first, audio.getReadPointer (ch) + last,
                           dest + (first - startSampleInFile));
        }
        return true;
    }
}

namespace juce
{
    // The framework's own one-message dispatcher on Linux; the dispatch loops that wrap it are
    // compiled out without modal loops.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace solvaran::test
{
    int dispatchPendingMessages()
    {
        int dispatched = 0;

        while (juce::dispatchNextMessageOnSystemQueue (true))
            ++dispatched;

        return dispatched;
    }

    juce::File applicationBinary()
    {
        return buildFolder().getChildFile ("SolvaranDJ_artefacts/Release/Standalone/ZOV Solvaran DJ");
    }

    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variable, const char* value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
        {
            previous = old;
            wasSet = true;
        }

        if (value != nullptr)
            setenv (variable, value, 1);
        else
            unsetenv (variable);
    }

    ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
    {
        if (wasSet)
            setenv (name.c_str(), previous.c_str(), 1);
        else
            unsetenv (name.c_str());
    }
}
