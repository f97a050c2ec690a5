#pragma once

#include "ui/mix/SolvaranMixPageLogic.h"

/**
    The rule commands of the transition profile list: the selection kept by rule id across
    refreshes, reordering by drag, enabling and disabling, deleting, and the rules that the rule
    editor opens (new, edit, duplicate) with the check of an edited rule before it joins the
    profile. Every change edits the current Mix's profile in place and records one revision through
    the logic's commitTransitionChange. Nothing here draws.

    Message thread only; it keeps a reference to the logic, which must outlive it.
*/
class SolvaranTransitionRuleCommands
{
public:
    using Rule = SolvaranTransitionProfile::RelationRule;

    /** The drag description's first element. */
    static constexpr const char* dragTag = "solvaran-transition-rule-order";

    explicit SolvaranTransitionRuleCommands (SolvaranMixPageLogic& logic);

    SolvaranTransitionProfile& profile() { return logic.document().settings.strategy.transitionProfile; }

    //==============================================================================
    // Selection

    const juce::StringArray& getSelectedRuleIds() const noexcept { return selectedRuleIds; }
    /** Drops ids no rule carries; selects the first rule when nothing is left. */
    void reconcileSelection();
    /** The rows whose rule is selected, ascending. */
    std::vector<int> selectedIndices();
    /** The list's selection changed to these rows. */
    void selectRows (const std::vector<int>& rows);

    struct RuleButtons
    {
        juce::String toggleText, toggleTooltip;
        bool toggleEnabled = false, editEnabled = false;
    };
    RuleButtons ruleButtons (bool editable);

    /** "3 ENABLED  /  12 RULES". */
    juce::String counterText();

    //==============================================================================
    // Commands; each does nothing while a generation runs.

    void reorder (const juce::StringArray& ids, int insertionIndex);
    void setRulesEnabled();
    void deleteRules();

    /** What the rule editor opens, with its index (-1: append on save); nothing when refused. */
    struct EditorRule
    {
        Rule rule;
        int index = -1;
    };
    std::optional<EditorRule> newRule();
    std::optional<EditorRule> ruleToEdit();
    std::optional<EditorRule> duplicateRule();

    /** The check the rule editor runs before it saves: the rule alone, enabled, must make a valid
        profile. Empty when it does; else the message. */
    static juce::String validateAlone (const Rule& rule);

    /** Puts the edited rule into the profile (appended for a negative or too large index); false
        when the profile would be invalid (its message is on the status line, nothing changed). */
    bool applyEditedRule (Rule rule, int index);

    //==============================================================================
    // The More... menu and drags

    struct MenuItem
    {
        int id = 0;
        juce::String text;
        bool enabled = false;
    };
    std::vector<MenuItem> moreMenuItems();
    void runMoreMenuItem (int id, const std::function<void (EditorRule)>& openEditor);

    /** The drag description of the selected rows; void when no rule is selected. */
    juce::var dragDescription (const std::vector<int>& rows);
    static bool isRuleDrag (const juce::var& description);
    /** The rule ids of a drag description (the tag skipped). */
    static juce::StringArray idsOfDrag (const juce::var& description);

    /** A new random id: 32 lower-case hexadecimal digits. */
    static juce::String freshRuleId();

private:
    bool isGenerating() const { return logic.isGenerating(); }

    SolvaranMixPageLogic& logic;
    juce::StringArray selectedRuleIds;
};
