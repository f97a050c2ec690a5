#pragma once

#include <zov_common/zov_common.h>

#include <memory>

/**
    An audio file reader that reports a read of audio the file does not hold as a failure.

    The framework's readers fill a region they cannot read with silence and still answer true:
    a WAV, AIFF or FLAC file cut short after its header counts as complete, and an analysis of it
    would look successful while it measured silence. This reader sits between the analysis and
    the format's own reader and watches the file stream underneath.

    Only formats that state their length in a header before the audio can run out of data:
    - WAV and AIFF read exactly the bytes of the requested samples, so any short read is a cut file;
    - FLAC decodes frame by frame and asks for more bytes only when a frame is incomplete, so
      reaching the end of the file while reading samples is a cut file.
    Ogg Vorbis, Opus and MP3 readers read ahead past the last needed byte, so for them the end of
    the file says nothing; their own read results stand (the Ogg and Opus readers take the length
    from the last page that is there, and the MP3 reader fails by itself on missing frames).

    A read found short returns false, and hasFailed() stays true from then on.

    Thread rules: like every framework reader, one thread at a time.
*/
class CheckedAudioReader final : public juce::AudioFormatReader
{
public:
    /** The widest and narrowest files accepted; headers outside these are damaged, not audio. */
    static constexpr unsigned int maxChannels = 64;
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 1536000.0;

    /** Opens the file with the first format of `manager` that handles its extension and accepts its
        content (the same choice as the manager's own file lookup). nullptr when none does, or when
        the stream claims a channel count or sample rate outside the limits above. */
    static std::unique_ptr<CheckedAudioReader> open (juce::AudioFormatManager& manager, const juce::File& file);

    ~CheckedAudioReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** True once any read failed, in the format's reader or for want of data. */
    bool hasFailed() const noexcept { return failed; }

private:
    class WatchedStream;

    /** What counts as missing data for the format the file was opened with. */
    enum class EndCheck
    {
        none,          ///< the format's reader result stands
        anyShortRead,  ///< every read of a sample range must be complete
        endReached     ///< a read must never meet the end of the file
    };

    CheckedAudioReader (std::unique_ptr<juce::AudioFormatReader> source, WatchedStream& stream, EndCheck check);

    std::unique_ptr<juce::AudioFormatReader> source;
    WatchedStream& stream; // owned by `source`
    const EndCheck endCheck;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (CheckedAudioReader)
};
