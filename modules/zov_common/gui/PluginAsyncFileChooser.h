#pragma once

/**
    Keeps one asynchronous file chooser alive while its dialog is open. One holder serves one dialog
    at a time and must outlive it; launching again replaces the earlier chooser and callback.
    Message thread only.
*/
class PluginAsyncFileChooser
{
public:
    using Callback = std::function<void (const juce::FileChooser&)>;

    void launch (const juce::String& title, const juce::File& initialFile, const juce::String& filePatterns,
                 int chooserFlags, Callback callback, bool useNativeDialog = true,
                 bool treatFilePackagesAsDirectories = false, juce::Component* parent = nullptr);

    bool isOpen() const noexcept { return chooser != nullptr; }

private:
    Callback storedCallback;
    std::unique_ptr<juce::FileChooser> chooser;
};
