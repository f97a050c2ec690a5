#pragma once

#include "ui/mix/SolvaranPlanningSettings.h"
#include "ui/mix/SolvaranTransitionRuleCommands.h"
#include "ui/shared/SolvaranButtons.h"

#include <zov_common/zov_common.h>

/**
    The ordered relation rules of the Mix's transition profile: one row per rule with its rank,
    name, summary and ON/OFF badge. Selected rows are dragged within the list to change their
    priority; drags from anywhere else are refused. The selection lives in the rule commands (by
    rule id), so it survives every refresh.

    Message thread only; drags run inside the Mix page, the drag-and-drop container.
*/
class SolvaranStrategyList : public juce::ListBox,
                             public juce::DragAndDropTarget,
                             private juce::ListBoxModel
{
public:
    SolvaranStrategyList (PluginLookAndFeelManager& manager, SolvaranTransitionRuleCommands& commands);
    ~SolvaranStrategyList() override;

    /** Reloads the rows and reselects the rules of the commands' selection without notification. */
    void reload();

    std::function<void()> onSelectionChanged;
    std::function<void()> onEditRule;
    /** Set while the owner writes the list, so programmatic selection is not taken as the user's. */
    bool refreshing = false;

    int getDropInsertionIndex() const noexcept { return dropInsertionIndex; }

    // Drag target
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    juce::MouseCursor getMouseCursorForRow (int row) override;

    void updateDropIndex (const SourceDetails&);

    PluginLookAndFeelManager& lookAndFeelManager;
    SolvaranTransitionRuleCommands& commands;
    juce::Font rowFont, detailFont;
    int dropInsertionIndex = -1;
};

/**
    The Mix settings side page ("MIX  /  SETTINGS"): the transition profile with its rule list and
    rule buttons, the tempo policy (BPM matching, half/double-time, pitch range, the two BPM
    allowances) and the Mix options (key detection, key matching with the allowed keys, start/end
    key relationship, search quality, detail ranking).

    It keeps no copy of the settings: refresh() writes the current Mix into the controls without
    notification, and every control runs a command of the planning settings or the rule commands,
    which record the revisions. The preset buttons and the two resets call the owner's hooks.

    Message thread only. The Mix page owns it, shows it over the tracklist and refreshes it with
    its settings part.
*/
class SolvaranMixSettingsPage : public juce::Component
{
public:
    /** What the page asks of the Mix page. */
    struct Hooks
    {
        std::function<void()> back, showAllowedKeys, showTransitionPresets, showMixSettingsPresets,
                              resetMixSettings, resetTransitionProfile;
        /** Opens the rule editor with a rule and its index (-1: a new rule). */
        std::function<void (SolvaranTransitionRuleCommands::EditorRule)> editRule;
        /** The preset button's caption (the preset catalog's label); the short label when empty. */
        std::function<juce::String (const SolvaranMixDocument::Settings&)> profileLabel;
    };

    SolvaranMixSettingsPage (PluginLookAndFeelManager& manager, SolvaranMixPageLogic& logic, SolvaranPlanningSettings& settings,
                             SolvaranTransitionRuleCommands& rules, Hooks hooks);
    ~SolvaranMixSettingsPage() override;

    /** Brings every control up to date with the current Mix. */
    void refresh();
    /** "Reset Mix Settings": enabled while no generation runs and the settings are not the factory ones. */
    void updateResetMixSettingsButton();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The rule commands behind the buttons, also for the tests. */
    void newRelationRule();
    void editSelectedRule();
    void duplicateOrDeleteRules();
    void showTransitionProfileHelp();

    juce::Rectangle<int> getLeftPanelBounds() const noexcept  { return leftPanelBounds; }
    juce::Rectangle<int> getRightPanelBounds() const noexcept { return rightPanelBounds; }

    // The controls, in the order they are added.
    juce::Label title, subtitle;
    SolvaranTextButton back { "BACK TO MIX", SolvaranTextButton::SubpageRole::goesBack },
                       resetMixSettings { "Reset Mix Settings" }, presets { "Mix Settings Presets..." };
    juce::Label profileHeading;
    SolvaranTextButton help { "?" };
    juce::Label ruleCounter, presetLabel;
    SolvaranTextButton presetButton { "General Purpose" };
    SolvaranStrategyList ruleList;
    SolvaranTextButton addRule { "Add" }, editRule { "Edit" }, toggleRules { "Disable" }, resetProfile { "Reset" }, moreRules { "More..." };
    juce::Label bpmMatchingLabel;
    juce::ComboBox bpmMatching;
    juce::ToggleButton halfDoubleTime { "Include half/double-time" };
    juce::Label pitchRangeLabel;
    SolvaranTextButton pitchOne { "+/-1 semitone" }, pitchTwo { "+/-2 semitones" };
    juce::Label bpmDescription;
    juce::Label adjustmentCaption;
    juce::Slider adjustmentSlider;
    juce::Label adjustmentValue, adjustmentZero, adjustmentMaximum;
    juce::Label differenceCaption;
    juce::Slider differenceSlider;
    juce::Label differenceValue, differenceZero, differenceMaximum;
    juce::Label optionsHeading, optionsSubtitle, keyDetectionLabel;
    juce::ComboBox keyDetection;
    juce::Label keyDetectionDescription, keyMatchingLabel;
    juce::ComboBox keyMatching;
    SolvaranTextButton allowedKeys { "Allowed Keys", SolvaranTextButton::SubpageRole::opens };
    juce::Label keyMatchingDescription, relationshipLabel;
    juce::ComboBox relationship;
    juce::Label relationshipDescription, searchQualityLabel;
    juce::ComboBox searchQuality;
    juce::Label searchQualityDescription, detailLabel;
    juce::ToggleButton detailRanking { "Use for ranking" };
    juce::Label detailDescription;

private:
    void updateRuleButtons();
    void updateBpmLimitControls();
    void sliderDragEnded();
    bool editable() const { return ! logic.isGenerating(); }
    bool isBpmSliderDragging (juce::Slider& slider) const;

    PluginLookAndFeelManager& lookAndFeelManager;
    SolvaranMixPageLogic& logic;
    SolvaranPlanningSettings& planning;
    SolvaranTransitionRuleCommands& rules;
    Hooks hooks;
    juce::Font rowFont, detailFont;
    juce::Rectangle<int> leftPanelBounds, rightPanelBounds;
    bool refreshing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranMixSettingsPage)
};
