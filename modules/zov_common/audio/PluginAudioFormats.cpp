void registerPluginAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats(); // WAV, AIFF, FLAC, Ogg Vorbis and MP3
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
