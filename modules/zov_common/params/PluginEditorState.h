#pragma once

/**
    The stored size of the editor window, carried in the saved state as the integer properties
    "editorWidth" and "editorHeight".

    Threads: the size is read and written as relaxed atomics, so the message thread may resize
    while a host thread saves the state.
*/
class PluginEditorState
{
public:
    static constexpr const char* widthProperty = "editorWidth";
    static constexpr const char* heightProperty = "editorHeight";

    PluginEditorState (int width, int height) : editorWidth (width), editorHeight (height) {}
    virtual ~PluginEditorState() = default;

    int getEditorWidth() const noexcept    { return editorWidth.load (std::memory_order_relaxed); }
    int getEditorHeight() const noexcept   { return editorHeight.load (std::memory_order_relaxed); }

    void setEditorSize (int width, int height) noexcept
    {
        editorWidth.store (width, std::memory_order_relaxed);
        editorHeight.store (height, std::memory_order_relaxed);
    }

    /** Writes both properties without undo recording and without calling `listenerToLeaveOut`. */
    void writeToState (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToLeaveOut) const
    {
        tree.setPropertyExcludingListener (listenerToLeaveOut, widthProperty, getEditorWidth(), nullptr);
        tree.setPropertyExcludingListener (listenerToLeaveOut, heightProperty, getEditorHeight(), nullptr);
    }

    /** Reads both properties; one that reads as 0 (absent or zero) keeps the current value. */
    void readFromState (const juce::ValueTree& tree)
    {
        if (const int width = tree.getProperty (widthProperty); width != 0)
            editorWidth.store (width, std::memory_order_relaxed);

        if (const int height = tree.getProperty (heightProperty); height != 0)
            editorHeight.store (height, std::memory_order_relaxed);
    }

private:
    std::atomic<int> editorWidth;
    std::atomic<int> editorHeight;
};
