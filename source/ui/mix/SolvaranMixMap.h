#pragma once

#include "mix/sharing/SolvaranMixShare.h"
#include "ui/mix/SolvaranMixComponent.h"
#include "ui/mix/SolvaranMixMapGeometry.h"

/**
    A Mix drawn as a route over the key wheel: one numbered disc per track at its incoming key,
    a dashed arc where a track changes key inside itself and a solid arc for each transition.
    Hovering or clicking a disc makes its track the active one, whose arcs are emphasised; the
    arrows below step through the tracks. Draws only from a share snapshot. Message thread only.
*/
class SolvaranMixTrajectoryComponent : public juce::Component
{
public:
    SolvaranMixTrajectoryComponent (SolvaranMixShare::Snapshot snapshot, PluginLookAndFeelManager& manager);

    void setSnapshot (SolvaranMixShare::Snapshot snapshot);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getSelectedIndex() const noexcept { return selected; }
    const SolvaranMixShare::Snapshot& getSnapshot() const noexcept { return snapshot; }
    /** The incoming keys of the tracks, in Mix order, as the wheel places them. */
    std::vector<SolvaranMixMapGeometry::Key> incomingKeys() const;
    /** The outgoing keys of the tracks, in Mix order: where each transition arc starts. */
    std::vector<SolvaranMixMapGeometry::Key> outgoingKeys() const;
    SolvaranMixMapGeometry::Wheel wheel() const;

    juce::Label navigation;
    SolvaranTextButton previous { juce::String::charToString ((juce::juce_wchar) 0x2190) },
                       next { juce::String::charToString ((juce::juce_wchar) 0x2192) };

private:
    void step (int direction);
    void updateNavigation();
    void setHover (int index);
    void drawLegend (juce::Graphics&);
    void drawWheel (juce::Graphics&);
    void drawTrajectory (juce::Graphics&, const SolvaranMixMapGeometry::Wheel&);
    void drawKeyPath (juce::Graphics&, const SolvaranMixMapGeometry::Wheel&, SolvaranMixMapGeometry::Key from,
                      SolvaranMixMapGeometry::Key to, bool emphasised, bool insideTrack);
    int activeIndex() const noexcept { return hover >= 0 ? hover : selected; }

    SolvaranMixShare::Snapshot snapshot;
    PluginLookAndFeelManager& manager;
    int selected = 0, hover = -1;
    juce::Rectangle<int> legendArea, plotArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranMixTrajectoryComponent)
};

/** The Mix map side page: header with BACK TO MIX, title and the snapshot's summary over the view. */
class SolvaranMixComponent::MixMapPage : public juce::Component
{
public:
    explicit MixMapPage (SolvaranMixComponent& owner);

    void setSnapshot (SolvaranMixShare::Snapshot snapshot);

    void paint (juce::Graphics&) override;
    void resized() override;

    SolvaranMixComponent& owner;
    juce::Label title, summary;
    SolvaranTextButton back { "BACK TO MIX", SolvaranTextButton::SubpageRole::goesBack };
    SolvaranMixTrajectoryComponent view;
};
