#pragma once

#include <zov_common/zov_common.h>

/**
    The card shown over a list while its library loads: a title, a message and an indeterminate
    progress bar, centred over a veil of the background colour. While the library is missing for a
    reason (the plug-in's link to the application), the card says that reason instead, wrapped
    onto as many lines as it needs; a link that has failed shows no progress bar. Message thread
    only.
*/
class LibraryLoadingOverlay : public juce::Component
{
public:
    /** Where the card and its three rows sit in an overlay of a given size. */
    struct Layout
    {
        juce::Rectangle<int> card, title, message, bar;
    };

    /** The height of the message's row when its text takes one line. */
    static constexpr int oneLineMessageHeight = 26;

    /** The layout for a message of the given height: a taller one (a reason wrapped onto more
        lines) makes the card taller by the difference. */
    static Layout layoutFor (int width, int height, int messageHeight = oneLineMessageHeight);

    explicit LibraryLoadingOverlay (PluginLookAndFeelManager& manager);

    /** An empty reason: the plain loading card. Otherwise the reason as the message, under
        "Library Not Available" and without the progress bar when `failed`. */
    void setReason (const juce::String& reason, bool failed);

    juce::String getTitle() const      { return title.getText(); }
    juce::String getMessage() const    { return message.getText(); }
    juce::Label& messageLabel() noexcept { return message; }
    bool showsProgress() const         { return bar.isVisible(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The current layout, with the message wrapped at its words to the card's width. */
    Layout currentLayout() const;

    PluginLookAndFeelManager& lookAndFeelManager;
    double progress = -1.0;   // indeterminate
    juce::Label title, message;
    juce::ProgressBar bar { progress };
};
