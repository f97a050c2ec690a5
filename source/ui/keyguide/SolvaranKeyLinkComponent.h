#pragma once

#include "ui/keyguide/SolvaranKeyGuideLogic.h"

#include <zov_common/zov_common.h>

#include <optional>

/**
    A two-line table cell text whose key names are links: the first line is a key text (start and
    end key with their wheel codes), the second a smaller detail text. A click on a key name asks
    the owner to open the key guide at that key; everywhere else the label lets the mouse through
    to the table row under it. Tables create one per visible cell and reconfigure it with setKeys.

    Message thread only.
*/
class SolvaranKeyLinkComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    using State = SolvaranModeRelation::State;

    explicit SolvaranKeyLinkComponent (PluginLookAndFeelManager& manager);

    void setKeys (const juce::String& text, const juce::String& detailText, std::optional<juce::Colour> colour, std::vector<State> keys,
                  std::function<void (const juce::MouseEvent&)> onMouseDown, std::function<void()> onSecondaryClick,
                  std::function<void (State, SolvaranKeyGuideView)> onOpenKeyGuide, SolvaranKeyGuideView view, bool highlighted);

    /** A Library or Mix table's key cell: the track's key text with wheel codes, its start key and a
        different end key as links, in the view of the track's key model. */
    void setTrack (const SolvaranLibrary::Track& track, const juce::String& detailText, std::optional<juce::Colour> colour,
                   std::function<void (const juce::MouseEvent&)> onMouseDown, std::function<void()> onSecondaryClick,
                   std::function<void (State, SolvaranKeyGuideView)> onOpenKeyGuide, bool highlighted);

    /** The colour of the detail line, for a table whose rows it knows better; otherwise the text
        colour, a little quieter when the cell is not highlighted. */
    void setDetailColour (std::optional<juce::Colour> colour);

    /** The clickable rectangle of each linked key, in the order of the keys found. */
    struct LinkArea
    {
        SolvaranKeyGuide::LinkRange range;
        juce::Rectangle<float> bounds;
    };

    const std::vector<LinkArea>& getLinkAreas() const noexcept { return linkAreas; }

    void paint (juce::Graphics&) override;
    void resized() override { layoutKeys(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

private:
    void layoutKeys();
    const LinkArea* linkAt (juce::Point<float> point) const;

    PluginLookAndFeelManager& lookAndFeelManager;
    juce::String text, detailText;
    std::optional<juce::Colour> customColour, detailColour;
    juce::Font textFont, detailFont, linkFont;
    std::vector<State> keys;
    std::vector<LinkArea> linkAreas;
    std::function<void (const juce::MouseEvent&)> onMouseDown;
    std::function<void()> onSecondaryClick;
    std::function<void (State, SolvaranKeyGuideView)> onOpenKeyGuide;
    SolvaranKeyGuideView view = SolvaranKeyGuideView::advancedModes;
    bool highlighted = false;
    bool pressedWithSecondary = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranKeyLinkComponent)
};
