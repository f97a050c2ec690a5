#pragma once

#include <zov_common/zov_common.h>

/**
    The card shown over a list while its library loads: a title, a message and an indeterminate
    progress bar, centred over a veil of the background colour. Message thread only.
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

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    PluginLookAndFeelManager& lookAndFeelManager;
    double progress = -1.0;   // indeterminate
    juce::Label title, message;
    juce::ProgressBar bar { progress };
};
