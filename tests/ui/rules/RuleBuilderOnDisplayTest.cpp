#include "mix/planner/PlannerFixtures.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/TestSupport.h"
#include "ui/rules/SolvaranTransitionRuleEditor.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using namespace SolvaranRuleBuilder;
using Editor = SolvaranTransitionRuleEditor;

// The builder's questions are alert windows: the outer test starts a private display and runs the
// RuleBuilderOnDisplay tests again in a child of this program on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_RULE_BUILDER_DISPLAY";

    bool onDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    /** The Mix page as far as the builder reaches it. */
    struct BuilderRig : Editor::Host
    {
        BuilderRig()
        {
            params.resetParams (true, true, true);
            manager.setColourScheme (params, false);
            editor = std::make_unique<Editor> (*this);
            window.addChildComponent (*editor);
            window.setSize (1152, 648);
            editor->setBounds (window.getLocalBounds());
            manager.applyLookAndFeel (&window);
            window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window.setVisible (true);
        }

        ~BuilderRig() override
        {
            window.removeFromDesktop();
            editor.reset();
        }

        PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
        void applyEditedRule (Rule rule, int index) override { applied.emplace_back (std::move (rule), index); }
        void closeRuleEditor() override { ++closes; }

        PluginParams params;
        PluginLookAndFeelManager manager;
        juce::Component window;
        std::unique_ptr<Editor> editor;
        std::vector<std::pair<Rule, int>> applied;
        int closes = 0;
    };

    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    /** Plans two tracks from a library in C ionian and G ionian under a profile of one rule. */
    SolvaranMixPlanner::Result planTwo (const Rule& rule)
    {
        using namespace SolvaranMixPlanner;
        Request request (plannerFixtures::makeLibrary ({ { "/m/c.wav", "C ionian", "", 128 }, { "/m/g.wav", "G ionian", "", 128 } }));
        request.targetTrackCount = 2;
        request.keyChangePolicy = KeyChangePolicy::allowEqually;
        request.strategy.transitionProfile.rules = { rule };
        request.strategy.transitionProfile.rebuildPairTable();
        return generate (request);
    }

    /** The first window of the desktop that is an alert box, if one is up. */
    juce::AlertWindow* openAlert()
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                return alert;

        return nullptr;
    }
}

TEST (RuleBuilderWindow, ChecksPassOnAPrivateDisplay)
{
    if (onDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "RuleBuilderOnDisplay.*", 2);
}

TEST (RuleBuilderOnDisplay, ARuleWithAlternativesIsSavedAndChangesTheNextGeneration)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside RuleBuilderWindow.ChecksPassOnAPrivateDisplay";

    BuilderRig rig;
    auto& editor = *rig.editor;
    editor.loadRule (Rule ("fifth-up", {}, {}), -1);
    EXPECT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.summaryLabel.getText(), "No directed state pairs");
    EXPECT_FALSE (editor.removeButton.isEnabled());

    // No name and no accepted pair: nothing to save yet. The untouched default form adds nothing.
    EXPECT_FALSE (editor.saveButton.isEnabled());
    editor.nameEditor.setText ("  Fifth up or darker  ", true);
    EXPECT_FALSE (editor.saveButton.isEnabled());

    // Alternative 1: the same mode, one fifth clockwise.
    choose (editor.destinationModeChoice, sameAsSourceItem);
    EXPECT_TRUE (editor.saveButton.isEnabled());
    choose (editor.destinationTonicChoice, relativeTonicItem);
    EXPECT_TRUE (editor.relationshipChoice.isVisible());
    choose (editor.relationshipChoice, 4);
    EXPECT_EQ (editor.relativeStepsSlider.getMaximum(), 6.0);
    editor.relativeStepsSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (editor.exampleLabel.getText(),
               "Example: C " + juce::String::charToString (0x2192) + " G  " + juce::String::charToString (0x00b7) + "  1 fifth clockwise");
    const auto first = editor.buildClause();
    editor.addUpdateButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return editor.addUpdateButton.getButtonText() == "Update Alternative"; }));
    EXPECT_EQ (editor.alternativesList.getSelectedRow(), 0);

    // Alternative 2: Ionian to aeolian on the same tonic, left in the form unsaved.
    editor.newButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return editor.addUpdateButton.getButtonText() == "Add Alternative"; }));
    EXPECT_EQ (editor.destinationModeChoice.getSelectedId(), anyItem);
    choose (editor.sourceModeChoice, firstValueItem + 0);
    choose (editor.destinationModeChoice, firstValueItem + 1);
    choose (editor.destinationTonicChoice, relativeTonicItem);
    choose (editor.relationshipChoice, 2);
    EXPECT_FALSE (editor.relativeStepsSlider.isVisible());
    const auto second = editor.buildClause();
    EXPECT_TRUE (editor.hasUnsavedChanges());

    // The summary shows what SAVE RULE stores: both alternatives.
    EXPECT_EQ (editor.summaryLabel.getText(), Profile::describeClause (first) + " OR " + Profile::describeClause (second));

    editor.saveButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! rig.applied.empty(); }));
    const auto& [rule, index] = rig.applied.front();
    EXPECT_EQ (index, -1);
    EXPECT_EQ (rule.name, "Fifth up or darker");
    ASSERT_EQ (rule.clauses.size(), 2u);
    EXPECT_TRUE (sameClause (rule.clauses[0], first));
    EXPECT_TRUE (sameClause (rule.clauses[1], second));
    EXPECT_EQ (validationMessage (rule), "");
    EXPECT_TRUE (rule.accepts (3, 0, 10, 0));     // C Ionian to G Ionian
    EXPECT_TRUE (rule.accepts (3, 0, 3, 1));      // C Ionian to C aeolian
    EXPECT_FALSE (rule.accepts (10, 0, 3, 0));    // G Ionian to C Ionian is a fifth the other way

    // The next generation follows the rule: C then G, which the darker alternative alone refuses.
    const auto withRule = planTwo (rule);
    ASSERT_TRUE (SolvaranMixPlanner::Result::succeeded (withRule)) << withRule.message;
    EXPECT_EQ (plannerFixtures::pathsOf (withRule), "c,g");
    auto darkerOnly = rule;
    darkerOnly.clauses.erase (darkerOnly.clauses.begin());
    darkerOnly.rebuildMask();
    EXPECT_FALSE (SolvaranMixPlanner::Result::succeeded (planTwo (darkerOnly)));
}

TEST (RuleBuilderOnDisplay, CancelAsksOnlyWithUnsavedChangesAndAFixedListAsksBeforeItIsReplaced)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside RuleBuilderWindow.ChecksPassOnAPrivateDisplay";

    BuilderRig rig;
    auto& editor = *rig.editor;

    Clause up;
    up.tonicRelation = Profile::chromaticInterval;
    up.tonicAmount = 2;
    Rule rule ("up-two", "Up two", { up, Clause {} });
    editor.loadRule (rule, 3);
    EXPECT_EQ (editor.destinationTonicChoice.getSelectedId(), relativeTonicItem);
    EXPECT_EQ (editor.alternativesList.getSelectedRow(), 0);

    // Blanks around the name are no change: CANCEL closes at once.
    editor.nameEditor.setText (" Up two ", true);
    editor.cancelButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.closes == 1; }));

    // Choosing the second row writes the edit of the first into it before the form switches.
    editor.relativeStepsSlider.setValue (5.0, juce::sendNotificationSync);
    editor.alternativesList.selectRow (1);
    EXPECT_EQ (editor.getSession().selected, 1);
    EXPECT_EQ (editor.getSession().working.clauses[0].tonicAmount, 5);
    EXPECT_EQ (editor.destinationTonicChoice.getSelectedId(), anyItem);

    // Remove shows the neighbour; the last one removed leaves a new alternative and no rule to save.
    editor.removeButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return editor.getSession().working.clauses.size() == 1; }));
    EXPECT_EQ (editor.getSession().selected, 0);
    EXPECT_EQ (editor.getSession().working.clauses[0].tonicAmount, 5);
    editor.removeButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return editor.getSession().working.clauses.empty(); }));
    EXPECT_EQ (editor.getSession().selected, -1);
    EXPECT_FALSE (editor.removeButton.isEnabled());
    EXPECT_FALSE (editor.saveButton.isEnabled());
    EXPECT_EQ (editor.alternativesList.getNumSelectedRows(), 0);
    EXPECT_EQ (Profile::describeRule (editor.getSession().working), "No directed state pairs");

    // With edits, CANCEL asks; "Keep Editing" leaves the page as it was.
    editor.cancelButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([] { return openAlert() != nullptr; }));
    EXPECT_EQ (openAlert()->getName(), "Discard unsaved changes?");
    openAlert()->exitModalState (0);
    ASSERT_TRUE (dispatchUntil ([] { return openAlert() == nullptr; }));
    EXPECT_EQ (rig.closes, 1);

    // A fixed transition list: an edited form is written only after "Replace".
    Rule fixed ("fixed", "Fixed", { up });
    fixed.rebuildMask();
    fixed.convertToMask();
    editor.loadRule (fixed, 0);
    EXPECT_EQ (editor.alternativesList.getModel()->getNumRows(), 0);
    EXPECT_TRUE (editor.footerLabel.getText().startsWith ("This fixed transition list"));
    choose (editor.sourceTonicChoice, firstValueItem + 3);
    editor.addUpdateButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([] { return openAlert() != nullptr; }));
    EXPECT_EQ (openAlert()->getName(), "Replace custom rule?");
    openAlert()->exitModalState (1);
    ASSERT_TRUE (dispatchUntil ([&] { return ! isFixedList (editor.getSession().working); }));
    EXPECT_EQ (editor.alternativesList.getModel()->getNumRows(), 1);
    EXPECT_EQ (editor.getSession().working.clauses[0].sourceRoots, 1 << 3);
}
