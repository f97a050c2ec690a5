/*
 * Runs the commands of the rule list on a selection stored as rule ids, which are resolved to rows
 * again whenever a command needs them. A command that changes the profile first checks its
 * refusals, then edits, sets the selection and ends with commitTransitionChange, so a refusal
 * records no revision. Rules for the editor are handed out as copies, and they reach the profile
 * only through applyEditedRule. Disabling and deleting refuse to take away the last enabled rule.
 */
#include "ui/mix/SolvaranTransitionRuleCommands.h"

namespace
{
    constexpr const char* keepEnabledMessage = "At least one relation rule must remain enabled";
}

SolvaranTransitionRuleCommands::SolvaranTransitionRuleCommands (SolvaranMixPageLogic& logicToUse)
    : logic (logicToUse)
{
    // The initial selection is only an id. If the profile has no such rule, reconcileSelection
    // replaces it with the first one.
    selectedRuleIds.add (relationRuleId (SolvaranRelationRuleKind::parallelProgression));
}

juce::String SolvaranTransitionRuleCommands::freshRuleId()
{
    return juce::Uuid().toString().toLowerCase();
}

//==============================================================================
void SolvaranTransitionRuleCommands::reconcileSelection()
{
    const auto& rules = profile().rules;

    // Runs backwards so that removing an id does not shift those still to be checked.
    for (int i = selectedRuleIds.size(); --i >= 0;)
        if (std::none_of (rules.begin(), rules.end(), [&] (const Rule& rule) { return rule.id == selectedRuleIds[i]; }))
            selectedRuleIds.remove (i);

    if (selectedRuleIds.isEmpty() && ! rules.empty())
        selectedRuleIds.add (rules.front().id);
}

std::vector<int> SolvaranTransitionRuleCommands::selectedIndices()
{
    std::vector<int> rows;
    const auto& rules = profile().rules;

    // Walking the rules, not the ids, gives ascending rows whatever the order of selection.
    // deleteRules relies on that order.
    for (int i = 0; i < (int) rules.size(); ++i)
        if (selectedRuleIds.contains (rules[(size_t) i].id))
            rows.push_back (i);

    return rows;
}

void SolvaranTransitionRuleCommands::selectRows (const std::vector<int>& rows)
{
    const auto& rules = profile().rules;
    selectedRuleIds.clear();

    // Rows outside the current list are ignored, so passing only such rows leaves the selection
    // empty.
    for (auto row : rows)
        if (row >= 0 && row < (int) rules.size())
            selectedRuleIds.add (rules[(size_t) row].id);
}

SolvaranTransitionRuleCommands::RuleButtons SolvaranTransitionRuleCommands::ruleButtons (bool editable)
{
    RuleButtons buttons;
    const auto rows = selectedIndices();
    const auto& rules = profile().rules;

    if (rows.empty())
    {
        buttons.toggleText = "Enable";
        buttons.toggleTooltip = "Select one or more relation rules";
        return buttons;
    }

    // A mixed selection offers "Enable", which matches setRulesEnabled: one disabled rule is
    // enough to switch the whole selection on.
    const auto allEnabled = std::all_of (rows.begin(), rows.end(), [&rules] (int row) { return rules[(size_t) row].enabled; });
    buttons.toggleText = allEnabled ? "Disable" : "Enable";
    buttons.toggleTooltip = allEnabled ? "Disable the selected relation rules" : "Enable the selected relation rules";
    buttons.toggleEnabled = editable;
    buttons.editEnabled = editable && rows.size() == 1;
    return buttons;
}

juce::String SolvaranTransitionRuleCommands::counterText()
{
    return juce::String (countEnabledRules (profile())) + " ENABLED  /  " + juce::String ((int) profile().rules.size()) + " RULES";
}

//==============================================================================
void SolvaranTransitionRuleCommands::reorder (const juce::StringArray& ids, int insertionIndex)
{
    if (isGenerating() || ids.isEmpty())
        return;

    // When moveRules reports false, neither the selection nor the revision history changes.
    if (! profile().moveRules (ids, insertionIndex))
        return;

    // The moved rules stay selected, in their new order.
    selectedRuleIds.clear();

    for (const auto& rule : profile().rules)
        if (ids.contains (rule.id))
            selectedRuleIds.add (rule.id);

    logic.commitTransitionChange ("Reorder Transition Rules");
}

void SolvaranTransitionRuleCommands::setRulesEnabled()
{
    const auto rows = selectedIndices();

    if (isGenerating() || rows.empty())
        return;

    auto& rules = profile().rules;
    const auto anyDisabled = std::any_of (rows.begin(), rows.end(), [&rules] (int row) { return ! rules[(size_t) row].enabled; });

    // With nothing disabled in the selection, its size is the number of enabled rules about to be
    // lost. Selecting 3 of 3 enabled rules is refused, 2 of 3 is accepted.
    if (! anyDisabled && (int) rows.size() >= countEnabledRules (profile()))
    {
        logic.showStatusMessage (keepEnabledMessage);
        return;
    }

    for (auto row : rows)
        rules[(size_t) row].enabled = anyDisabled;

    logic.commitTransitionChange (anyDisabled ? "Enable Transition Rules" : "Disable Transition Rules");
}

void SolvaranTransitionRuleCommands::deleteRules()
{
    if (isGenerating())
        return;

    const auto rows = selectedIndices();
    auto& rules = profile().rules;

    // Rules must remain after the deletion; the choice of the next row below depends on this to
    // find a valid index.
    if (rows.empty() || rows.size() >= rules.size())
    {
        logic.showStatusMessage ("At least one relation rule must remain in the transition profile");
        return;
    }

    // Counts only the enabled rules being deleted. With A and B enabled and C disabled, deleting A
    // and B is refused, although C would remain.
    const auto enabledSelected = (int) std::count_if (rows.begin(), rows.end(), [&rules] (int row) { return rules[(size_t) row].enabled; });

    if (enabledSelected >= countEnabledRules (profile()))
    {
        logic.showStatusMessage (keepEnabledMessage);
        return;
    }

    // Erases from the highest row down, so the lower row numbers still to be used stay correct.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        rules.erase (rules.begin() + *it);

    // Selects the rule that moved into the first deleted place, or the last rule if none did.
    // Deleting rows 4 and 5 of 6 leaves 4 rules and selects row 3.
    const auto next = juce::jmin (rows.front(), (int) rules.size() - 1);
    selectedRuleIds = juce::StringArray (rules[(size_t) next].id);
    logic.commitTransitionChange (rows.size() == 1 ? "Delete Transition Rule" : "Delete Transition Rules");
}

//==============================================================================
std::optional<SolvaranTransitionRuleCommands::EditorRule> SolvaranTransitionRuleCommands::newRule()
{
    if (isGenerating())
        return std::nullopt;

    // Starts from a built-in rule so the editor opens with a usable definition. Its id is replaced
    // because selection and drags find rules by id.
    auto rule = Rule::makeBuiltIn (SolvaranRelationRuleKind::steadyHarmony);
    rule.id = freshRuleId();
    rule.name = "New relation rule";
    rule.description = {};
    rule.enabled = true;
    return EditorRule { std::move (rule), -1 };
}

std::optional<SolvaranTransitionRuleCommands::EditorRule> SolvaranTransitionRuleCommands::ruleToEdit()
{
    const auto rows = selectedIndices();

    if (isGenerating() || rows.size() != 1)
        return std::nullopt;

    return EditorRule { profile().rules[(size_t) rows.front()], rows.front() };
}

std::optional<SolvaranTransitionRuleCommands::EditorRule> SolvaranTransitionRuleCommands::duplicateRule()
{
    // Goes through ruleToEdit, so the same refusals apply: no running generation and exactly one
    // selected rule.
    auto copy = ruleToEdit();

    if (! copy.has_value())
        return std::nullopt;

    copy->rule.id = freshRuleId();
    copy->rule.name += " Copy";
    copy->index = -1;
    return copy;
}

juce::String SolvaranTransitionRuleCommands::validateAlone (const Rule& rule)
{
    // The rule is tested in a throwaway profile and enabled only there, so a disabled rule is
    // judged as if it were in use.
    SolvaranTransitionProfile trial;
    trial.rules.push_back (rule);
    trial.rules.front().enabled = true;
    trial.rebuildPairTable();

    juce::String error;
    return trial.validate (&error) ? juce::String() : error;
}

bool SolvaranTransitionRuleCommands::applyEditedRule (Rule rule, int index)
{
    rule.rebuildMask();
    // All work happens on a copy, so a failed validation leaves the profile and the selection as
    // they were.
    auto candidate = profile();
    const auto append = index < 0 || index >= (int) candidate.rules.size();

    if (append)
        candidate.rules.push_back (std::move (rule));
    else
        candidate.rules[(size_t) index] = std::move (rule);

    candidate.rebuildPairTable();
    juce::String error;

    if (! candidate.validate (&error))
    {
        logic.showStatusMessage (error);
        return false;
    }

    const auto selected = append ? (int) candidate.rules.size() - 1 : index;
    // The id has to be read before the next line moves the candidate away.
    selectedRuleIds = juce::StringArray (candidate.rules[(size_t) selected].id);
    profile() = std::move (candidate);
    logic.commitTransitionChange (append ? "Add Transition Rule" : "Edit Transition Rule");
    return true;
}

//==============================================================================
std::vector<SolvaranTransitionRuleCommands::MenuItem> SolvaranTransitionRuleCommands::moreMenuItems()
{
    // Delete follows the bounds of deleteRules: at least one rule selected, but not all. The
    // enabled-rule check is made only when the command runs.
    const auto selected = selectedIndices().size();
    const auto total = profile().rules.size();

    return { { 1, "Duplicate selected rule", selected == 1 },
             { 2, selected == 1 ? "Delete selected rule" : "Delete selected rules", selected >= 1 && selected < total } };
}

void SolvaranTransitionRuleCommands::runMoreMenuItem (int id, const std::function<void (EditorRule)>& openEditor)
{
    // The numbers must match the ids given in moreMenuItems; any other id does nothing.
    if (id == 1)
    {
        if (auto copy = duplicateRule())
            openEditor (std::move (*copy));
    }
    else if (id == 2)
    {
        deleteRules();
    }
}

juce::var SolvaranTransitionRuleCommands::dragDescription (const std::vector<int>& rows)
{
    juce::Array<juce::var> items;
    items.add (dragTag);
    const auto& rules = profile().rules;

    // Sorted so that the ids travel in list order, whatever order the rows arrive in.
    auto sorted = rows;
    std::sort (sorted.begin(), sorted.end());

    for (auto row : sorted)
        if (row >= 0 && row < (int) rules.size())
            items.add (rules[(size_t) row].id);

    // The tag alone means that no valid row was given, and a void value is returned instead.
    return items.size() > 1 ? juce::var (items) : juce::var();
}

bool SolvaranTransitionRuleCommands::isRuleDrag (const juce::var& description)
{
    const auto* items = description.getArray();
    // More than one element means the tag plus at least one id.
    return items != nullptr && items->size() > 1 && items->getFirst().toString() == dragTag;
}

juce::StringArray SolvaranTransitionRuleCommands::idsOfDrag (const juce::var& description)
{
    juce::StringArray ids;

    // Starts at 1 to pass over the tag. A description that is not an array yields an empty list.
    if (const auto* items = description.getArray())
        for (int i = 1; i < items->size(); ++i)
            ids.add ((*items)[i].toString());

    return ids;
}
