#pragma once

#include "ui/rules/SolvaranRuleBuilderForm.h"
#include "ui/shared/SolvaranButtons.h"

#include <zov_common/zov_common.h>

/**
    The rule builder: a page of the MIX tab that edits one relation rule of the Mix settings'
    transition profile as a list of alternatives and a form that shows one alternative as readable
    choices. The owner opens it with loadRule and gets the finished rule back through its Host:
    applyEditedRule after SAVE RULE, closeRuleEditor after CANCEL.

    Questions (unsaved changes, replacing a fixed transition list) are asynchronous alert boxes;
    the operation that asked goes on in the answer's callback. Message thread only.
*/
class SolvaranTransitionRuleEditor : public juce::Component
{
public:
    using Rule = SolvaranRuleBuilder::Rule;
    using Clause = SolvaranRuleBuilder::Clause;

    struct Host
    {
        virtual ~Host() = default;
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        /** The finished rule and the index given to loadRule (-1: a new rule). */
        virtual void applyEditedRule (Rule rule, int ruleIndex) = 0;
        virtual void closeRuleEditor() = 0;
    };

    /** The alternatives list's rows: the working rule's alternatives. */
    class ClauseListModel : public juce::ListBoxModel
    {
    public:
        explicit ClauseListModel (SolvaranTransitionRuleEditor& owner) : editor (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        SolvaranTransitionRuleEditor& editor;
    };

    explicit SolvaranTransitionRuleEditor (Host& host);
    ~SolvaranTransitionRuleEditor() override;

    void loadRule (Rule rule, int ruleIndex);

    /** Reads the whole form. */
    SolvaranRuleBuilder::Form readForm() const;
    Clause buildClause() const { return SolvaranRuleBuilder::buildClause (readForm()); }
    void loadFormFromAlternative();
    void refreshAlternatives();
    void updateRelationExample();
    bool hasUnsavedChanges() const;
    void requestClose();
    void saveRule();

    /** Writes the form's alternative into the working rule; `then` runs with true once it is there
        (or needed no writing) and with false when the user keeps a fixed transition list. */
    void commitFormAlternative (bool force, std::function<void (bool)> then);
    void newAlternative();
    void addOrUpdateAlternative();
    void removeSelectedAlternative();

    const SolvaranRuleBuilder::Session& getSession() const noexcept { return session; }

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Takes the colours of a new theme into the controls. */
    void lookAndFeelChanged() override;

    juce::Label titleLabel, descriptionLabel;
    SolvaranTextButton cancelButton { "CANCEL", SolvaranTextButton::SubpageRole::goesBack }, saveButton { "SAVE RULE" };
    juce::Label nameLabel;
    PluginPlainTextEditor nameEditor;
    juce::Label summaryLabel;
    juce::ListBox alternativesList { "Relation clauses" };
    SolvaranTextButton newButton { "New Alternative" }, addUpdateButton { "Add Alternative" }, removeButton { "Remove" };
    juce::Label sourceModeLabel, destinationModeLabel, modeStepsLabel, sourceTonicLabel, destinationTonicLabel, relationshipLabel,
        relativeStepsLabel;
    juce::ComboBox sourceModeChoice, destinationModeChoice, sourceTonicChoice, destinationTonicChoice, relationshipChoice;
    SolvaranTextButton modeHelpButton { "?" }, tonicHelpButton { "?" };
    juce::Slider modeStepsSlider, relativeStepsSlider;
    juce::ToggleButton wrapToggle { "Wrap around the mode wheel" };
    juce::Label exampleLabel, footerLabel;
    std::array<std::unique_ptr<SolvaranTextButton>, 6> sourceModeButtons, destinationModeButtons;
    std::array<std::unique_ptr<SolvaranTextButton>, 12> sourceRootButtons, destinationRootButtons;

private:
    /** The theme's colours on every control that keeps its own; once when built and at each
        theme change. */
    void applyThemeColours();
    void choiceChanged();
    void selectListRow (int row);
    void showHelp (const juce::String& title, const juce::StringArray& lines);

    Host& host;
    PluginLookAndFeelManager& lookAndFeelManager;
    SolvaranRuleBuilder::Session session;
    ClauseListModel listModel { *this };
    juce::Rectangle<int> formPanel;
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranTransitionRuleEditor)
};
