#pragma once

/**
    The audio formats every part of the system reads: WAV (".wav", ".bwf"), AIFF (".aiff", ".aif"),
    FLAC, Ogg Vorbis, Opus and MP3. One registration serves every caller. FLAC, Ogg Vorbis, MP3 and
    Opus are read by the common module's own readers (PluginFlacAudioFormat, PluginVorbisAudioFormat,
    PluginMp3AudioFormat, PluginOpusAudioFormat); WAV stays the default format.
*/
void registerPluginAudioFormats (juce::AudioFormatManager& manager);

/** Every supported file extension with its dot (".wav", ".flac", ...), without duplicates ignoring
    case. Built once on first use; safe to call from any thread. */
const juce::StringArray& getSupportedAudioFileWildcard();

/** The wildcard text of all supported formats ("*.wav;*.bwf;..."), built with the list above. */
const juce::String& getSupportedAudioFileWildcardText();
