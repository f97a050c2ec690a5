/*
 * Drives the commands on the relation rules of a transition profile without opening a window:
 * selecting, dragging, reordering, switching, deleting and editing. The tests build a Rules
 * fixture, usually pick rows with selectRows, call a command and read the outcome from the
 * profile, the selection and the session's revision history. An accepted edit appears as one named
 * revision, while a refused or pointless one leaves the revision count as it was. The selection is
 * shared state that commands both read and move, so it has to be set before the command that is
 * meant to use it.
 */
#include "ui/mix/SolvaranTransitionRuleCommands.h"

#include <gtest/gtest.h>

using Logic = SolvaranMixPageLogic;
using Commands = SolvaranTransitionRuleCommands;
using Kind = SolvaranRelationRuleKind;

namespace
{
    // Keeps the status texts and ignores the other callbacks. Messages pile up over the life of a
    // fixture, so a test looks at the last one to see why a command was refused. selectedRows()
    // returns an empty list here, so the selections in these tests come from the commands object
    // itself.
    struct StatusPlatform : Logic::Platform
    {
        void showStatusMessage (const juce::String& text) override   { messages.add (text); }
        void tellRefusedMixes (const juce::StringArray&) override     {}
        void updateElements (const Logic::Elements&) override         {}
        void resetAfterHistoryStep() override                        {}
        void resetForOpenedMix() override                            {}
        void stopChordPreview() override                             {}
        void activeMixChanged() override                             {}
        std::optional<double> getHostBpm() override                  { return {}; }
        bool followsHostTempo() override                             { return false; }
        void setPageEnabled (bool) override                          {}
        std::vector<int> selectedRows() override                     { return {}; }
        void selectRows (const std::vector<int>&) override            {}
        juce::String targetTrackCountText() override                 { return {}; }
        void writeTargetTrackCount (int) override                    {}
        void showGenerationProgress (double, const juce::String&) override {}

        juce::StringArray messages;
    };

    /** A plug-in Mix whose profile holds the listed built-in rules, all enabled. */
    struct Rules
    {
        explicit Rules (std::vector<Kind> kinds)
        {
            // The Mix is initialised first and its profile overwritten afterwards. That assignment
            // bypasses the commands, so reconcileSelection() must follow to match the selection to
            // rules that now exist.
            logic.initialise ({});
            commands.profile() = SolvaranTransitionProfile::fromRuleKinds (kinds);
            commands.reconcileSelection();
        }

        juce::StringArray order()
        {
            juce::StringArray ids;

            for (const auto& rule : commands.profile().rules)
                ids.add (rule.id);

            return ids;
        }

        juce::String id (Kind kind) { return relationRuleId (kind); }
        // Tests compare this count before and after a command to tell a recorded edit from a
        // refusal.
        int revisions() { return (int) session.history().revisions.size(); }
        // Needs at least one revision in the history, since back() has nothing to return
        // otherwise. Call it after a command that was expected to record one.
        juce::String lastRevision() { return session.history().revisions.back().action; }

        // Declaration order matters: logic is built from platform and session, and commands from
        // logic, so each must be declared after what it uses. Destruction then runs the other way
        // round.
        StatusPlatform platform;
        SolvaranMixSession session { SolvaranMixSession::hostProjectMode };
        Logic logic { platform, session, true };
        Commands commands { logic };
    };

    juce::StringArray list (std::initializer_list<juce::String> items)
    {
        juce::StringArray result;

        for (const auto& item : items)
            result.add (item);

        return result;
    }

    // Tests that use this list address its entries as rows 0 to 5. Its length is also built into
    // the deletion cases, where row 5 is the last rule and the expected size is 6 minus the rows
    // removed.
    const std::vector<Kind> six { Kind::steadyHarmony, Kind::parallelProgression, Kind::parallelIntervals,
                                  Kind::steadyProgression, Kind::steadyBrightening, Kind::parallelBrightening };
}

TEST (TransitionRuleCommands, SelectionFollowsRuleIds)
{
    Rules withDefault ({ Kind::steadyHarmony, Kind::parallelProgression });
    // With parallelProgression in the profile, its row is selected, here row 1. The second fixture
    // lacks that rule, and the selection falls to the first rule instead.
    EXPECT_EQ (withDefault.commands.selectedIndices(), std::vector<int> ({ 1 }));

    Rules without ({ Kind::steadyHarmony, Kind::steadyProgression });
    EXPECT_EQ (without.commands.getSelectedRuleIds(), juce::StringArray (without.id (Kind::steadyHarmony)));
}

TEST (TransitionRuleCommands, ReorderMovesTheSelectedBlock)
{
    Rules r (six);
    const auto before = r.order();
    const auto start = r.revisions();

    r.commands.selectRows ({ 2, 4 });
    // The rows are passed as 4, 2 but travel as ids in profile order. Dropping them at 0 therefore
    // gives old rows 2, 4, 0, 1, 3, 5, and the selection follows the block to rows 0 and 1.
    r.commands.reorder (r.commands.idsOfDrag (r.commands.dragDescription ({ 4, 2 })), 0);
    EXPECT_EQ (r.order(), list ({ before[2], before[4], before[0], before[1], before[3], before[5] }));
    EXPECT_EQ (r.commands.selectedIndices(), std::vector<int> ({ 0, 1 }));
    EXPECT_EQ (r.lastRevision(), "Reorder Transition Rules");
    EXPECT_EQ (r.revisions(), start + 1);

    // A contiguous block dropped onto its own place changes nothing.
    r.commands.reorder ({ before[2], before[4] }, 1);
    // The drop position counts rows with the block still in place. Position 1 lies between the two
    // moved rules, so once they are lifted out it becomes 0, which is where they already were.
    EXPECT_EQ (r.revisions(), start + 1);
}

TEST (TransitionRuleCommands, DragDescriptionsComeOnlyFromRuleSelections)
{
    Rules r (six);
    const auto description = r.commands.dragDescription ({ 3, 1 });
    ASSERT_TRUE (Commands::isRuleDrag (description));
    EXPECT_EQ (Commands::idsOfDrag (description), list ({ r.order()[1], r.order()[3] }));

    // Row 9 does not exist among six rules, so there is no id to carry and the description is
    // void. A drag must also be an array with the right tag and at least one id: the tag alone,
    // another tag or a plain string is turned down.
    EXPECT_TRUE (r.commands.dragDescription ({ 9 }).isVoid());
    EXPECT_FALSE (Commands::isRuleDrag (juce::var (juce::Array<juce::var> { "solvaran-transition-rule-order" })));
    EXPECT_FALSE (Commands::isRuleDrag (juce::var (juce::Array<juce::var> { "solvaran-agent-track-files", "x" })));
    EXPECT_FALSE (Commands::isRuleDrag ("solvaran-transition-rule-order"));
}

TEST (TransitionRuleCommands, EnableAndDisableKeepOneRuleEnabled)
{
    Rules r ({ Kind::steadyHarmony, Kind::parallelProgression, Kind::steadyProgression });
    // Set directly on the profile, so the toggle meets a mixed selection: rule 1 is off and rule 2
    // is on. One disabled rule in the selection is enough to make the action Enable, and it then
    // applies to the whole selection.
    r.commands.profile().rules[1].enabled = false;

    r.commands.selectRows ({ 1, 2 });
    auto buttons = r.commands.ruleButtons (true);
    EXPECT_EQ (buttons.toggleText, "Enable");
    EXPECT_EQ (buttons.toggleTooltip, "Enable the selected relation rules");
    EXPECT_FALSE (buttons.editEnabled);
    r.commands.setRulesEnabled();
    EXPECT_EQ (r.lastRevision(), "Enable Transition Rules");
    EXPECT_TRUE (r.commands.profile().rules[1].enabled);

    r.commands.profile().rules[1].enabled = false;
    r.commands.selectRows ({ 0, 2 });
    EXPECT_EQ (r.commands.ruleButtons (true).toggleText, "Disable");
    const auto before = r.revisions();
    // Rules 0 and 2 are the two still enabled, so disabling both would leave none. The command
    // reports this and records no revision.
    r.commands.setRulesEnabled();
    EXPECT_EQ (r.platform.messages.strings.getLast(), "At least one relation rule must remain enabled");
    EXPECT_EQ (r.revisions(), before);

    r.commands.selectRows ({ 2 });
    EXPECT_TRUE (r.commands.ruleButtons (true).editEnabled);
    // A false argument switches the toggle off even though the selected rule could be disabled.
    EXPECT_FALSE (r.commands.ruleButtons (false).toggleEnabled);
    // Rule 0 stays enabled, so disabling rule 2 is allowed. With rule 1 already off, that leaves 1
    // of 3.
    r.commands.setRulesEnabled();
    EXPECT_EQ (r.lastRevision(), "Disable Transition Rules");
    EXPECT_EQ (r.commands.counterText(), "1 ENABLED  /  3 RULES");

    r.commands.selectRows ({});
    buttons = r.commands.ruleButtons (true);
    EXPECT_EQ (buttons.toggleText, "Enable");
    EXPECT_EQ (buttons.toggleTooltip, "Select one or more relation rules");
    EXPECT_FALSE (buttons.toggleEnabled);
}

TEST (TransitionRuleCommands, DeleteSelectsTheRuleThatTakesThePlace)
{
    // The row selected afterwards is the first deleted row, limited to the new last row. Deleting
    // rows 1 and 3 leaves old rows 0, 2, 4, 5 and selects row 1, which is old rule 2. Deleting row
    // 5 leaves rows 0 to 4, so 5 drops to 4.
    const struct
    {
        const char* what;
        std::vector<int> selected;
        const char* revision;
        int selectedAfter;
    } cases[] = {
        { "the last rule", { 5 }, "Delete Transition Rule", 4 },
        { "rule 0", { 0 }, "Delete Transition Rule", 0 },
        { "two rules", { 1, 3 }, "Delete Transition Rules", 1 },
    };

    for (const auto& c : cases)
    {
        Rules r (six);
        const auto before = r.order();
        r.commands.selectRows (c.selected);
        r.commands.deleteRules();

        EXPECT_EQ (r.lastRevision(), c.revision) << c.what;
        EXPECT_EQ ((int) r.order().size(), 6 - (int) c.selected.size()) << c.what;
        EXPECT_EQ (r.commands.selectedIndices(), std::vector<int> ({ c.selectedAfter })) << c.what;

        for (auto row : c.selected)
            EXPECT_FALSE (r.order().contains (before[row])) << c.what;
    }

    // Refusals: nothing, everything, or every enabled rule selected.
    Rules r ({ Kind::steadyHarmony, Kind::parallelProgression, Kind::steadyProgression });
    r.commands.profile().rules[2].enabled = false;
    const auto start = r.revisions();

    // Selecting all three rules also takes every enabled one, yet the message is about the
    // profile, so that check wins. Rows 0 and 1 leave a rule behind, but it is the disabled rule
    // 2, which brings the other message.
    const std::pair<std::vector<int>, const char*> refusals[] = {
        { {}, "At least one relation rule must remain in the transition profile" },
        { { 0, 1, 2 }, "At least one relation rule must remain in the transition profile" },
        { { 0, 1 }, "At least one relation rule must remain enabled" },
    };

    for (const auto& [rows, message] : refusals)
    {
        r.commands.selectRows (rows);
        r.commands.deleteRules();
        EXPECT_EQ (r.platform.messages.strings.getLast(), message);
    }

    EXPECT_EQ (r.revisions(), start);
    EXPECT_EQ (r.order().size(), 3);
}

TEST (TransitionRuleCommands, MoreMenuFollowsTheSelection)
{
    Rules r (six);
    // Marks disabled items in the text, so one comparison covers wording, order and state.
    const auto texts = [&]
    {
        juce::StringArray items;

        for (const auto& item : r.commands.moreMenuItems())
            items.add (item.text + (item.enabled ? "" : " (off)"));

        return items.joinIntoString ("|");
    };

    r.commands.selectRows ({ 2 });
    EXPECT_EQ (texts(), "Duplicate selected rule|Delete selected rule");
    r.commands.selectRows ({ 0, 2, 4 });
    EXPECT_EQ (texts(), "Duplicate selected rule (off)|Delete selected rules");
    // Deleting all six rules would empty the profile, so the item is off here, while three
    // selected rules may still be deleted.
    r.commands.selectRows ({ 0, 1, 2, 3, 4, 5 });
    EXPECT_EQ (texts(), "Duplicate selected rule (off)|Delete selected rules (off)");
}

TEST (TransitionRuleCommands, EditorRulesJoinTheProfileOnlyWhenSaved)
{
    Rules r ({ Kind::steadyHarmony, Kind::parallelProgression });
    const auto start = r.revisions();

    const auto fresh = r.commands.newRule();
    ASSERT_TRUE (fresh.has_value());
    // An index of -1 means the rule has no place in the profile yet.
    EXPECT_EQ (fresh->index, -1);
    EXPECT_EQ (fresh->rule.name, "New relation rule");
    EXPECT_EQ (fresh->rule.id.length(), 32);
    EXPECT_TRUE (fresh->rule.id.containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (Commands::validateAlone (fresh->rule).isEmpty());

    r.commands.selectRows ({ 0 });
    // The copy gets its own id because selection and dragging identify rules by id. Nothing is
    // recorded until applyEditedRule receives it.
    const auto copy = r.commands.duplicateRule();
    ASSERT_TRUE (copy.has_value());
    EXPECT_EQ (copy->rule.name, r.commands.profile().rules[0].name + " Copy");
    EXPECT_NE (copy->rule.id, r.commands.profile().rules[0].id);
    EXPECT_EQ (r.revisions(), start);

    ASSERT_TRUE (r.commands.applyEditedRule (copy->rule, copy->index));
    EXPECT_EQ (r.lastRevision(), "Add Transition Rule");
    EXPECT_EQ (r.order().size(), 3);
    EXPECT_EQ (r.commands.selectedIndices(), std::vector<int> ({ 2 }));

    // Relies on the added rule having become the selection at row 2, so the edit below replaces
    // that row instead of adding a fourth rule.
    auto edited = r.commands.ruleToEdit();
    ASSERT_TRUE (edited.has_value());
    edited->rule.name = "Renamed";
    ASSERT_TRUE (r.commands.applyEditedRule (edited->rule, edited->index));
    EXPECT_EQ (r.lastRevision(), "Edit Transition Rule");
    EXPECT_EQ (r.commands.profile().rules[2].name, "Renamed");

    // A rule that accepts nothing is refused alone and in the profile.
    auto empty = edited->rule;
    // A root mask of 0 lets no source key through. The accepted pairs are derived from the
    // clauses, so rebuildMask() has to run after the change.
    empty.clauses.front().sourceRoots = 0;
    empty.rebuildMask();
    EXPECT_FALSE (Commands::validateAlone (empty).isEmpty());
    const auto before = r.revisions();
    EXPECT_FALSE (r.commands.applyEditedRule (empty, 2));
    EXPECT_EQ (r.revisions(), before);
    EXPECT_EQ (r.commands.profile().rules[2].name, "Renamed");
    EXPECT_FALSE (r.platform.messages.isEmpty());

    // Edit and duplicate need exactly one selected rule.
    r.commands.selectRows ({ 0, 1 });
    EXPECT_FALSE (r.commands.ruleToEdit().has_value());
    EXPECT_FALSE (r.commands.duplicateRule().has_value());
}
