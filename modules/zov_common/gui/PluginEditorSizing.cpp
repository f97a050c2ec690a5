// Sets an editor's resize limits and, separately, copies its current size into the editor state.
void makeEditorResizable (juce::AudioProcessorEditor& editor, int minimumWidth, int minimumHeight)
{
    const auto standalone = juce::JUCEApplicationBase::isStandaloneApp();
    editor.setResizable (true, ! standalone);
    editor.setResizeLimits (minimumWidth, minimumHeight, std::numeric_limits<int>::max(),
                            std::numeric_limits<int>::max());
}

void storeEditorSize (PluginEditorState& editorState, const juce::Component& editor)
{
    // Also false under a hidden parent or in a minimised window, so the size stored earlier stays.
    if (! editor.isShowing())
        return;

    if (auto* peer = editor.getPeer())
        if (peer->isFullScreen())
            return;

    editorState.setEditorSize (editor.getWidth(), editor.getHeight());
}
