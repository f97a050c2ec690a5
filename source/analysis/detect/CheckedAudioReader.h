#pragma once

#include <zov_common/zov_common.h>

#include <memory>

/**
    An audio file reader that reports a read of audio the file does not hold as a failure.

    The framework's WAV and AIFF readers fill a region they cannot read with silence and still
    answer true: a file cut short after its header counts as complete, and an analysis of it would
    look successful while it measured silence. This reader sits between the analysis and the
    format's own reader and watches the file stream underneath: WAV and AIFF read exactly the bytes
    of the requested samples, so any short read is a cut file.
    The FLAC, MP3, Ogg Vorbis and Opus readers (the common module's own) judge missing audio by
    themselves: a damaged frame or page reads as silence in its place, and they fail once more
    than a tenth of the audio their header (or an Ogg stream's last page) states is missing, so
    their own read results stand.

    Before a WAV or AIFF reader is accepted, the file's chunks are walked as the framework's reader
    walks them: an AIFF file whose sound data chunk that walk never reaches (a COMM chunk whose size
    runs past it) is refused, since the framework's reader would read from a data position it never
    set; a WAV data chunk of the size 0xFFFFFFFF (what a stream written to a pipe carries) holds the
    audio up to the end of the file.

    Every read writes its whole destination: the region is cleared before the format's reader
    fills it, so a reader that leaves samples untouched hands on silence, never stale memory.

    A float sample no recording holds (not a number, infinite, or beyond
    PluginDecodingReader::maxSampleMagnitude: a damaged float file) is handed on as silence, and
    its sample frame counts as damaged, once however often it is read; a read fails once more than
    PluginDecodingReader::maxMissingShare of the length is damaged, as the decoders' reads fail
    when that much is missing.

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

    /** Why open() gave no reader. */
    struct OpenFailure
    {
        enum class Kind
        {
            none,
            notAudio,   ///< no format takes the file, or its header is not audio the readers decode
            unreadable  ///< the file cannot be opened for reading (permission, input-output error)
        };

        Kind kind = Kind::none;
        juce::String systemReason;   ///< for unreadable: the system's own words ("Permission denied")
    };

    /** Opens the file with the first format of `manager` that handles its extension and accepts its
        content (the same choice as the manager's own file lookup). nullptr (and the reason in
        `failure` when given) when the file cannot be opened, when no format takes it, or when the
        stream claims a channel count or sample rate outside the limits above, a negative length,
        or (WAV, AIFF) a sample layout the framework's reader does not decode: anything but 8, 16,
        24 or 32-bit integers and 32-bit floats. */
    static std::unique_ptr<CheckedAudioReader> open (juce::AudioFormatManager& manager, const juce::File& file,
                                                     OpenFailure* failure = nullptr);

    ~CheckedAudioReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** True once any read failed, in the format's reader or for want of data. */
    bool hasFailed() const noexcept { return failed; }

    /** How far the file really gave audio: the end of the furthest read that succeeded (0 before
        any). A failed file's header length can be any number its damage made of it; this is
        what was read. */
    juce::int64 audioReadEnd() const noexcept { return readEnd; }

    /** True for a stream that holds no audio at all: a length of 0, whether the format's header
        states it (WAV, AIFF) or derives it from the audio. */
    bool holdsNoAudio() const noexcept { return lengthInSamples == 0; }

private:
    class WatchedStream;

    /** What counts as missing data for the format the file was opened with. */
    enum class EndCheck
    {
        none,          ///< the format's reader result stands
        anyShortRead   ///< every read of a sample range must be complete
    };

    CheckedAudioReader (std::unique_ptr<juce::AudioFormatReader> source, WatchedStream& stream, EndCheck check);

    /** Silences the implausible samples of a block just read and counts their frames; false once
        too many of the file's frames are damaged. */
    bool silenceDamagedSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples);

    std::unique_ptr<juce::AudioFormatReader> source;
    WatchedStream& stream; // owned by `source`
    const EndCheck endCheck;
    bool failed = false;
    juce::int64 readEnd = 0;
    juce::int64 damagedFrames = 0;
    juce::int64 damageCountedTo = 0; // damaged frames before this position are counted

    JUCE_DECLARE_NON_COPYABLE (CheckedAudioReader)
};
