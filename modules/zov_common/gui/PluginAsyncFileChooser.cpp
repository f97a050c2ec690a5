// Opens a file dialog without blocking, by building a chooser, storing it in the holder and
// starting it with the stored callback.
void PluginAsyncFileChooser::launch (const juce::String& title, const juce::File& initialFile,
                                     const juce::String& filePatterns, int chooserFlags, Callback callback,
                                     bool useNativeDialog, bool treatFilePackagesAsDirectories,
                                     juce::Component* parent)
{
    storedCallback = std::move (callback);
    auto next = std::make_unique<juce::FileChooser> (title, initialFile, filePatterns, useNativeDialog,
                                                     treatFilePackagesAsDirectories, parent);
    // The member must own the chooser before the launch, since a local one would be destroyed on
    // return.
    chooser = std::move (next);
    chooser->launchAsync (chooserFlags, storedCallback);
}
