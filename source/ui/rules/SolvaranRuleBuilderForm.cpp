/*
 * Translates between the rule builder's form controls and the clauses of a relation rule, and
 * keeps the editing state of one rule. buildClause reads a form into a clause and formForClause
 * goes the other way, so their item numbers and offsets must stay in step. A Session edits a
 * working copy and compares it with the rule as loaded. Changes still in the form are found by
 * building its clause and comparing that with snapshot; commit writes the clause into the working
 * rule, while preview does so on a copy.
 */
#include "ui/rules/SolvaranRuleBuilderForm.h"

namespace SolvaranRuleBuilder
{
    namespace
    {
        // Pitch classes are numbered from A as 0, which puts C at 3.
        constexpr int cPitchClass = 3;

        int onlyBit (unsigned value)
        {
            // Equality with a single bit rejects zero and combinations: 4 gives 2, while 6 and 0
            // give -1.
            for (int bit = 0; bit < 16; ++bit)
                if (value == (1u << bit))
                    return bit;

            return -1;
        }

        bool sameSelector (const ModeSelector& a, const ModeSelector& b)
        {
            // Every field counts, even one that the selector's kind does not use.
            return a.kind == b.kind && a.modes == b.modes && a.order == b.order && a.step == b.step && a.wrap == b.wrap;
        }

        int rounded (double value)
        {
            return juce::roundToInt (value);
        }
    }

    Clause defaultClause()
    {
        return {};
    }

    ModeSelector buildModeSelector (const Form& form, bool destination)
    {
        // Only the destination can refer back to the source. A choice that matches no branch
        // returns the selector with its defaults.
        const auto choice = destination ? form.destinationModeChoice : form.sourceModeChoice;
        ModeSelector selector;

        if (destination && choice == sameAsSourceItem)
        {
            selector.kind = Profile::sameAsSource;
        }
        else if (destination && choice == stepsFromSourceItem)
        {
            selector.kind = Profile::relativeToSource;
            selector.step = rounded (form.modeSteps);
            selector.wrap = form.wrap;
        }
        else if (choice >= firstValueItem && choice < firstValueItem + 6)
        {
            selector.kind = Profile::modeSet;
            // The item's distance from firstValueItem is the mode's bit: firstValueItem + 2 gives
            // 1 << 2 = 4.
            selector.modes = (std::uint8_t) (1u << (choice - firstValueItem));
        }
        else if (choice == selectedItem)
        {
            selector.kind = Profile::modeSet;
            selector.modes = destination ? form.destinationModeButtons : form.sourceModeButtons;
        }

        return selector;
    }

    std::uint16_t rootsFromChoice (int choice, std::uint16_t buttons)
    {
        if (choice >= firstValueItem && choice < firstValueItem + 12)
            return (std::uint16_t) (1u << (choice - firstValueItem));

        // Anything but a single root or the button selection places no limit on the root.
        return choice == selectedItem ? buttons : allRoots;
    }

    Clause buildClause (const Form& form)
    {
        Clause clause;
        clause.sourceMode = buildModeSelector (form, false);
        clause.destinationMode = buildModeSelector (form, true);
        clause.sourceRoots = rootsFromChoice (form.sourceTonicChoice, form.sourceRootButtons);

        if (form.destinationTonicChoice == relativeTonicItem)
        {
            // A relative tonic is limited by its relation alone, so all destination roots stay
            // open.
            clause.destinationRoots = allRoots;
            // Choices count from one and relations from zero: choice 3 becomes relation 2.
            // formForClause adds the one back.
            clause.tonicRelation = form.relationshipChoice - 1;
            clause.tonicAmount = rounded (form.relativeSteps);
        }
        else
        {
            clause.destinationRoots = rootsFromChoice (form.destinationTonicChoice, form.destinationRootButtons);
        }

        return clause;
    }

    int modeChoiceId (const ModeSelector& selector, bool destination)
    {
        if (selector.kind == Profile::anyMode)
            return anyItem;

        if (destination && selector.kind == Profile::sameAsSource)
            return sameAsSourceItem;

        if (destination && selector.kind == Profile::relativeToSource)
            return stepsFromSourceItem;

        const auto mode = onlyBit (selector.modes);
        // A set with exactly one mode is shown as that mode. Everything else goes to the button
        // selection, including an empty set.
        return selector.kind == Profile::modeSet && mode >= 0 && mode < 6 ? firstValueItem + mode : selectedItem;
    }

    int rootsChoiceId (std::uint16_t roots)
    {
        // Bits beyond the twelve roots are ignored here, so a full set with extra bits still reads
        // as any root.
        if ((roots & allRoots) == allRoots)
            return anyItem;

        const auto root = onlyBit (roots);
        return root >= 0 && root < 12 ? firstValueItem + root : selectedItem;
    }

    Form formForClause (const Clause& clause)
    {
        Form form;
        form.sourceModeChoice = modeChoiceId (clause.sourceMode, false);
        form.destinationModeChoice = modeChoiceId (clause.destinationMode, true);
        // The buttons are filled whatever the choice is, so the clause's own modes are there if
        // the user switches to the button selection.
        form.sourceModeButtons = clause.sourceMode.modes & allModes;
        form.destinationModeButtons = clause.destinationMode.modes & allModes;
        // Limited to the range -5 to 5, so a step of 7 appears as 5 and the clause built from the
        // form then differs from the original.
        form.modeSteps = juce::jlimit (-5, 5, clause.destinationMode.step);
        form.wrap = clause.destinationMode.wrap;
        form.sourceTonicChoice = rootsChoiceId (clause.sourceRoots);
        form.destinationTonicChoice = clause.tonicRelation != Profile::anyTonic ? relativeTonicItem : rootsChoiceId (clause.destinationRoots);
        form.sourceRootButtons = clause.sourceRoots & allRoots;
        form.destinationRootButtons = clause.destinationRoots & allRoots;
        // Without a tonic relation, choice 2 is preset for when the user turns to a relative
        // tonic.
        form.relationshipChoice = clause.tonicRelation != Profile::anyTonic ? clause.tonicRelation + 1 : 2;
        form.relativeSteps = juce::jlimit (-11, 11, clause.tonicAmount);
        return form;
    }

    bool sameClause (const Clause& a, const Clause& b)
    {
        return sameSelector (a.sourceMode, b.sourceMode) && sameSelector (a.destinationMode, b.destinationMode)
            && a.sourceRoots == b.sourceRoots && a.destinationRoots == b.destinationRoots
            && a.tonicRelation == b.tonicRelation && a.tonicAmount == b.tonicAmount;
    }

    bool sameRule (const Rule& a, const Rule& b)
    {
        // The clause counts are compared here so that the loop can index both lists. Clause order
        // matters too.
        if (a.id != b.id || a.name != b.name || a.description != b.description || a.enabled != b.enabled
            || a.definition != b.definition || a.clauses.size() != b.clauses.size() || a.mask != b.mask)
            return false;

        for (size_t i = 0; i < a.clauses.size(); ++i)
            if (! sameClause (a.clauses[i], b.clauses[i]))
                return false;

        return true;
    }

    juce::String relationExample (const Form& form)
    {
        if (form.destinationTonicChoice != relativeTonicItem)
            return {};

        const auto d = rounded (form.relativeSteps);
        auto target = cPitchClass;
        juce::String step;

        if (form.relationshipChoice == 3)
        {
            // Adding 24 keeps the sum positive down to -11 steps: 3 - 4 + 24 = 23, which gives
            // pitch class 11.
            target = (cPitchClass + d + 24) % 12;
            step << (d >= 0 ? "+" : "") << d << (std::abs (d) == 1 ? " semitone" : " semitones");
        }
        else if (form.relationshipChoice == 4 || form.relationshipChoice == 5)
        {
            // Multiplying by 7 modulo 12 turns a pitch class into its place on the circle of
            // fifths, and doing it again turns it back, since 49 modulo 12 is 1. C is at 21 % 12 =
            // 9; one step clockwise is 10, and 70 % 12 = 10 is G.
            const auto position = (cPitchClass * 7) % 12 + d;
            target = positiveModulo (position * 7, 12);
            step = d == 0 ? juce::String ("same position")
                          : juce::String (std::abs (d)) + (std::abs (d) == 1 ? " fifth " : " fifths ") + (d > 0 ? "clockwise" : "counter-clockwise");

            // Parent keys use the same arithmetic; only the wording differs.
            if (form.relationshipChoice == 5)
                step = "parent keys: " + step;
        }
        else
        {
            step = "same tonic";
        }

        return "Example: C " + juce::String::charToString (0x2192) + " " + pitchClassName (target) + "  "
             + juce::String::charToString (0x00b7) + "  " + step;
    }

    bool isFixedList (const Rule& rule)
    {
        return rule.definition == Profile::maskDefinition;
    }

    int applyAlternative (Rule& rule, int index, const Clause& clause)
    {
        // A fixed list has no clauses to edit, so the new clause replaces its whole definition and
        // the index is ignored.
        if (isFixedList (rule))
        {
            rule.definition = Profile::clauseDefinition;
            rule.clauses = { clause };
            rule.rebuildMask();
            return 0;
        }

        if (index >= 0 && index < (int) rule.clauses.size())
        {
            rule.clauses[(size_t) index] = clause;
            rule.rebuildMask();
            return index;
        }

        // An index outside the list, such as -1 for no selection, appends. The returned index
        // tells the caller where the clause now is.
        rule.clauses.push_back (clause);
        rule.rebuildMask();
        return (int) rule.clauses.size() - 1;
    }

    juce::String validationMessage (const Rule& rule)
    {
        Profile profile;
        profile.rules = { rule };
        profile.rules.front().enabled = true;
        profile.rebuildPairTable();
        juce::String error;
        // An empty result means valid, so a failure without a message of its own needs the
        // fallback text.
        return profile.validate (&error) ? juce::String() : (error.isNotEmpty() ? error : juce::String ("The rule is not valid"));
    }

    //==============================================================================
    void Session::load (Rule rule, int index)
    {
        working = std::move (rule);
        working.rebuildMask();
        // Copied after the mask is rebuilt. sameRule compares masks, so an earlier copy could make
        // an untouched rule look changed.
        loaded = working;
        ruleIndex = index;
        // -1 means that no clause is selected, so the next written clause is appended or replaces
        // the fixed list.
        selected = isFixedList (working) || working.clauses.empty() ? -1 : 0;
    }

    Clause Session::shownClause() const
    {
        if (! isFixedList (working) && selected >= 0 && selected < (int) working.clauses.size())
            return working.clauses[(size_t) selected];

        return defaultClause();
    }

    Rule Session::preview (const Form& form) const
    {
        auto copy = working;
        const auto clause = buildClause (form);

        // An unchanged form leaves the copy alone; otherwise merely previewing a fixed list would
        // show it converted to a clause.
        if (! sameClause (clause, snapshot))
            applyAlternative (copy, selected, clause);

        return copy;
    }

    bool Session::commitNeedsConfirmation (const Form& form, bool force) const
    {
        // Asks only when commit would really overwrite a fixed list, so this condition has to
        // follow the one in commit.
        return isFixedList (working) && (force || ! sameClause (buildClause (form), snapshot));
    }

    void Session::commit (const Form& form, bool force)
    {
        const auto clause = buildClause (form);

        // force writes the clause even when the form is unchanged, for example to add the
        // displayed clause as it stands.
        if (! force && sameClause (clause, snapshot))
            return;

        selected = applyAlternative (working, selected, clause);
        // The written clause becomes the new point of comparison, so a second commit of the same
        // form does nothing.
        snapshot = clause;
    }

    bool Session::removeSelected()
    {
        if (isFixedList (working) || selected < 0 || selected >= (int) working.clauses.size())
            return false;

        working.clauses.erase (working.clauses.begin() + selected);
        // Keeps the position, or steps back after the last clause: removing index 2 of 3 selects
        // 1. Removing the only clause gives -1.
        selected = juce::jmin (selected, (int) working.clauses.size() - 1);
        working.rebuildMask();
        return true;
    }

    bool Session::hasUnsavedChanges (const Form& form, const juce::String& name) const
    {
        // Compares a renamed copy, so surrounding spaces in the name do not count as a change.
        // Form edits not yet committed do count.
        auto named = working;
        named.name = name.trim();
        return ! sameRule (named, loaded) || ! sameClause (buildClause (form), snapshot);
    }
}
