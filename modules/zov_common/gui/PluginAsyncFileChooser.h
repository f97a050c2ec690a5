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

/** Lets the host resize the editor (with the editor's own corner resizer only inside a plug-in
    host) from the given minimum size upwards without a maximum. */
void makeEditorResizable (juce::AudioProcessorEditor& editor, int minimumWidth, int minimumHeight);
