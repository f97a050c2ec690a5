#pragma once

#include "model/keys/Kv7Key.h"
#include "model/mix/SolvaranTransitionProfile.h"

#include <array>

#include <optional>

/**
    The rule builder's form without a display: what its choices, buttons and sliders hold, how
    they read as one alternative of a relation rule and how an alternative is shown again, the
    example line, and the builder's session (the rule as loaded, the rule being edited, the
    alternative the form shows and the snapshot that tells an edited form from an untouched one).

    Message thread only; plain values otherwise.
*/
namespace SolvaranRuleBuilder
{
    using Profile = SolvaranTransitionProfile;
    using Clause = Profile::Clause;
    using Rule = Profile::RelationRule;
    using ModeSelector = Profile::ModeSelector;

    // Choice item ids.
    constexpr int anyItem = 1;
    constexpr int sameAsSourceItem = 2;       // destination mode
    constexpr int stepsFromSourceItem = 3;    // destination mode
    constexpr int relativeTonicItem = 2;      // destination tonic
    constexpr int firstValueItem = 100;       // + mode index or root index
    constexpr int selectedItem = 999;

    constexpr std::uint8_t allModes = 0x3f;
    constexpr std::uint16_t allRoots = 0xfff;

    /** The six modes of the mode wheel, in wheel order (ionian, dorian, phrygian, lydian,
        mixolydian, aeolian), as mode indices. */
    constexpr std::array<int, 6> wheelModes { 0, 4, 5, 2, 3, 1 };

    /** Everything the form holds. A choice of 0 has nothing selected. */
    struct Form
    {
        int sourceModeChoice = 0;
        int destinationModeChoice = 0;
        int sourceTonicChoice = 0;
        int destinationTonicChoice = 0;
        int relationshipChoice = 0;
        std::uint8_t sourceModeButtons = 0;
        std::uint8_t destinationModeButtons = 0;
        std::uint16_t sourceRootButtons = 0;
        std::uint16_t destinationRootButtons = 0;
        double modeSteps = 0.0;
        bool wrap = false;
        double relativeSteps = 0.0;
    };

    /** The default alternative: any mode to any mode, every tonic. */
    Clause defaultClause();

    ModeSelector buildModeSelector (const Form& form, bool destination);
    std::uint16_t rootsFromChoice (int choice, std::uint16_t buttons);
    Clause buildClause (const Form& form);

    int modeChoiceId (const ModeSelector& selector, bool destination);
    int rootsChoiceId (std::uint16_t roots);

    /** The form that shows an alternative. */
    Form formForClause (const Clause& clause);

    bool sameClause (const Clause& a, const Clause& b);
    /** Equal in id, name, description, flags, every alternative and the whole mask. */
    bool sameRule (const Rule& a, const Rule& b);

    /** "Example: C → D  ·  +2 semitones"; empty unless the destination tonic is relative. */
    juce::String relationExample (const Form& form);

    /** Replaces the alternative at the index, or appends it; a fixed transition list becomes a rule
        of this one alternative. Returns the alternative's index. */
    int applyAlternative (Rule& rule, int index, const Clause& clause);

    bool isFixedList (const Rule& rule);

    /** The one-rule profile check of a save: empty when the rule may be stored, else the reason. */
    juce::String validationMessage (const Rule& rule);

    /** The builder's state between loading a rule and leaving. */
    struct Session
    {
        Rule loaded;
        Rule working;
        Clause snapshot = defaultClause();
        int ruleIndex = -1;
        int selected = -1;

        void load (Rule rule, int index);

        /** The alternative the form should show: the selected one, or the default one. */
        Clause shownClause() const;

        /** The working rule with the form's pending alternative applied: what a save would store. */
        Rule preview (const Form& form) const;

        /** Whether a commit of the form would replace a fixed transition list (and must be confirmed). */
        bool commitNeedsConfirmation (const Form& form, bool force) const;

        /** Writes the form's alternative into the working rule unless it is unchanged and not forced. */
        void commit (const Form& form, bool force);

        /** Drops the selected alternative; the selection moves to its neighbour (or -1). */
        bool removeSelected();

        bool hasUnsavedChanges (const Form& form, const juce::String& name) const;
    };
}
