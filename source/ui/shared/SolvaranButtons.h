#pragma once

#include <zov_common/zov_common.h>

#include <functional>

/** The product's text button: drawn in the product style ("themed"); a sub-page role of 1 marks
    a button that opens a sub-page, 2 one that goes back ("subpage", "subpageBack"). */
class SolvaranTextButton : public juce::TextButton
{
public:
    enum class SubpageRole : int { none = 0, opens = 1, goesBack = 2 };

    explicit SolvaranTextButton (const juce::String& name);
    SolvaranTextButton (const juce::String& name, SubpageRole role);
};

/**
    The round play/pause button of table rows and the playback bar. Tables reuse one button per
    visible row and rewrite `row` before showing it; the glyph asks the is-playing test for that
    row at every paint, so owners repaint when playback changes. Message thread only.
*/
class SolvaranPlaybackButton : public juce::Button
{
public:
    /** The glyph scale of the smaller tables (Mix tracklist, exclusions, Gems). */
    static constexpr float compactScale = 12.0f / 13.0f;

    SolvaranPlaybackButton (PluginLookAndFeelManager& manager, std::function<void (int row)> play,
                            std::function<bool (int row)> isPlaying, float scale);

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    PluginLookAndFeelManager& lookAndFeelManager;
    std::function<bool (int row)> isPlaying;
    float scale = 1.0f;
    int row = -1;

private:
    std::function<void (int row)> playRow;
};

/** The previous and next track buttons of the playback bar. */
class SolvaranPlaybackNavigationButton : public juce::Button
{
public:
    SolvaranPlaybackNavigationButton (PluginLookAndFeelManager& manager, bool next, std::function<void()> onClick);

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    PluginLookAndFeelManager& lookAndFeelManager;
    const bool isNext;
};

/** The alphas a round glyph button draws with in a state; a circle alpha of 0 draws no circle. */
struct PlaybackGlyphAlphas
{
    float circle = 0.0f;
    float glyph = 0.72f;
};

PlaybackGlyphAlphas playbackGlyphAlphas (bool enabled, bool pressed, bool mouseOver, bool playing);
