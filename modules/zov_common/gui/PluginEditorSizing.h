#pragma once

/** Lets the host resize the editor (with the editor's own corner resizer only inside a plug-in
    host) from the given minimum size upwards without a maximum. */
void makeEditorResizable (juce::AudioProcessorEditor& editor, int minimumWidth, int minimumHeight);

/** Remembers the editor's size in the processor's editor state, which the plug-in state saves as
    "editorWidth" and "editorHeight". Only while the editor is on screen and its window is not full
    screen, so a maximised window never becomes the size restored next time. Message thread. */
void storeEditorSize (PluginEditorState& editorState, const juce::Component& editor);
