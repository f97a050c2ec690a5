void registerPluginAudioFormats (juce::AudioFormatManager& manager)
{
    // The framework's WAV and AIFF readers; FLAC, Ogg Vorbis and MP3 through our own readers over
    // libFLAC, libvorbisfile and libmpg123, which report decode errors and missing audio instead of
    // hiding them (and check a Vorbis stream's setup before its decoder trusts it).
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new PluginFlacAudioFormat(), false);
    manager.registerFormat (new PluginVorbisAudioFormat(), false);
    manager.registerFormat (new PluginMp3AudioFormat(), false);
    manager.registerFormat (new PluginOpusAudioFormat(), false);
}

namespace
{
    struct SupportedAudioFiles
    {
        SupportedAudioFiles()
        {
            juce::AudioFormatManager manager;
            registerPluginAudioFormats (manager);
            wildcard = manager.getWildcardForAllFormats();

            for (auto* format : manager)
                for (const auto& extension : format->getFileExtensions())
                    extensions.addIfNotAlreadyThere (extension.startsWithChar ('.') ? extension : "." + extension, true);
        }

        juce::String wildcard;
        juce::StringArray extensions;
    };

    const SupportedAudioFiles& supportedAudioFiles()
    {
        static const SupportedAudioFiles instance; // thread-safe one-time construction
        return instance;
    }
}

const juce::StringArray& getSupportedAudioFileWildcard()
{
    return supportedAudioFiles().extensions;
}

const juce::String& getSupportedAudioFileWildcardText()
{
    return supportedAudioFiles().wildcard;
}
