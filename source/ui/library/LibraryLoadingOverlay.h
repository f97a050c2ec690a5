#pragma once

#include <zov_common/zov_common.h>

/**
    The card shown over a list while its library loads: a title, a message and an indeterminate
    progress bar, centred over a veil of the background colour. While the library is missing for a
    reason (the plug-in's link to the application), the card says that reason instead; a link that
    has failed shows no progress bar. Message thread only.
*/
class LibraryLoadingOverlay : public juce::Component
{
public:
    /** Where the card and its three rows sit in an overlay of a given size. */
    struct Layout
    {
        juce::Rectangle<int> card, title, message, bar;
    };

    static Layout layoutFor (int width, int height);

    explicit LibraryLoadingOverlay (PluginLookAndFeelManager& manager);

    /** An empty reason: the plain loading card. Otherwise the reason as the message, under
        "Library Not Available" and without the progress bar when `failed`. */
    void setReason (const juce::String& reason, bool failed);

    juce::String getTitle() const      { return title.getText(); }
    juce::String getMessage() const    { return message.getText(); }
    bool showsProgress() const         { return bar.isVisible(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    PluginLookAndFeelManager& lookAndFeelManager;
    double progress = -1.0;   // indeterminate
    juce::Label title, message;
    juce::ProgressBar bar { progress };
};
