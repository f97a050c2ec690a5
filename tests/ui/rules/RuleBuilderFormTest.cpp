/*
 * Checks how the rule builder turns form choices into clauses and back, and how an editing session
 * applies them to a rule. formForClause and buildClause have to undo each other, because the
 * session detects edits by comparing the clause built from the form with a snapshot. The session
 * works on its own copy of the rule, where selected names the clause on show and -1 stands for a
 * new one. Rules stored as a fixed list of key pairs have no clauses, so committing a form
 * replaces the whole list.
 */
#include "ui/rules/SolvaranRuleBuilderForm.h"

#include <gtest/gtest.h>

using namespace SolvaranRuleBuilder;

namespace
{
    // Built from code points because juce::String expects ASCII in a plain char literal.
    const juce::String arrow = juce::String::charToString (0x2192);
    const juce::String dot = juce::String::charToString (0x00b7);

    // The relationship and steps count only while the destination tonic choice is the relative
    // item, so it is set along with them.
    Form relativeForm (int relationship, int steps)
    {
        Form form;
        form.destinationTonicChoice = relativeTonicItem;
        form.relationshipChoice = relationship;
        form.relativeSteps = steps;
        return form;
    }

    // Keeps the mode and moves the tonic one place clockwise on the circle of fifths, for example
    // C to G.
    Clause fifthsUp()
    {
        Clause clause;
        clause.destinationMode.kind = Profile::sameAsSource;
        clause.tonicRelation = Profile::circleMove;
        clause.tonicAmount = 1;
        return clause;
    }

    // The constructor receives clauses only, so the mask is rebuilt before a test reads the
    // accepted pairs.
    Rule ruleWith (std::vector<Clause> clauses)
    {
        Rule rule ("custom-rule", "Custom", std::move (clauses));
        rule.rebuildMask();
        return rule;
    }
}

TEST (RuleBuilderForm, TheExampleLineFollowsTheRelationship)
{
    // Relationship 3 counts semitones, 4 counts fifths and 5 moves the parent key by fifths, while
    // 2 ignores the steps. Six fifths up from C run G, D, A, E, B, Gb; five down run F, Bb, Eb,
    // Ab, Db. The singular is used for one step in either direction, and zero semitones take the
    // plural.
    const struct
    {
        int relationship, steps;
        const char* target;
        const char* step;
    } cases[] = {
        { 3, 2, "D", "+2 semitones" },
        { 3, -1, "B", "-1 semitone" },
        { 3, 0, "C", "+0 semitones" },
        { 4, 1, "G", "1 fifth clockwise" },
        { 4, 0, "C", "same position" },
        { 4, 6, "Gb", "6 fifths clockwise" },
        { 4, -5, "Db", "5 fifths counter-clockwise" },
        { 5, -1, "F", "parent keys: 1 fifth counter-clockwise" },
        { 2, 4, "C", "same tonic" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (relationExample (relativeForm (c.relationship, c.steps)),
                   "Example: C " + arrow + " " + c.target + "  " + dot + "  " + c.step) << c.relationship << " " << c.steps;

    // A default form has no relative tonic, so there is no example to show.
    EXPECT_EQ (relationExample (Form {}), "");
}

TEST (RuleBuilderForm, AlternativesLoadIntoChoicesTheFormCanShow)
{
    const auto selector = [] (int kind, std::uint8_t modes)
    {
        ModeSelector s;
        s.kind = kind;
        s.modes = modes;
        return s;
    };

    // A set holding all modes stays "selected" and does not turn into "any", since the kind would
    // otherwise change on the way back. Exactly one bit picks that mode's own item: bit 4 gives
    // firstValueItem + 4. The source side has no "same as source" item, so that kind falls back to
    // "selected" there.
    const struct
    {
        ModeSelector selector;
        bool destination;
        int choice;
    } modeCases[] = {
        { selector (Profile::anyMode, allModes), true, anyItem },
        { selector (Profile::modeSet, 1 << 4), true, firstValueItem + 4 },
        { selector (Profile::modeSet, (1 << 0) | (1 << 1)), true, selectedItem },
        { selector (Profile::modeSet, allModes), true, selectedItem },
        { selector (Profile::modeSet, 0), false, selectedItem },
        { selector (Profile::sameAsSource, allModes), true, sameAsSourceItem },
        { selector (Profile::relativeToSource, allModes), true, stepsFromSourceItem },
        { selector (Profile::sameAsSource, allModes), false, selectedItem },
    };

    for (const auto& c : modeCases)
        EXPECT_EQ (modeChoiceId (c.selector, c.destination), c.choice) << c.selector.kind << " " << (int) c.selector.modes;

    // Roots are a bare mask without a kind, so here the full mask does read as "any".
    EXPECT_EQ (rootsChoiceId (allRoots), anyItem);
    EXPECT_EQ (rootsChoiceId (1 << 3), firstValueItem + 3);
    EXPECT_EQ (rootsChoiceId (0), selectedItem);
    EXPECT_EQ (rootsChoiceId ((1 << 3) | (1 << 7)), selectedItem);

    // Every alternative the form can show comes back from the form unchanged.
    Clause twoModes;
    twoModes.sourceMode = selector (Profile::modeSet, (1 << 2) | (1 << 5));
    twoModes.destinationMode.kind = Profile::relativeToSource;
    twoModes.destinationMode.step = -2;
    twoModes.destinationMode.wrap = true;
    twoModes.sourceRoots = (1 << 3) | (1 << 10);
    twoModes.destinationRoots = 1 << 5;

    Clause sameTonic;
    sameTonic.tonicRelation = Profile::sameTonic;
    sameTonic.tonicAmount = 3;   // hidden slider, still part of the alternative

    // Between them these clauses cover the defaults, a relative tonic, a fixed destination root, a
    // two-bit mode set, and a negative step with wrapping. A field that the form drops on the way
    // would make sameClause fail.
    for (const auto& clause : { defaultClause(), fifthsUp(), twoModes, sameTonic })
        EXPECT_TRUE (sameClause (buildClause (formForClause (clause)), clause)) << Profile::describeClause (clause);

    const auto form = formForClause (twoModes);
    EXPECT_EQ (form.sourceModeChoice, selectedItem);
    EXPECT_EQ (form.sourceModeButtons, (1 << 2) | (1 << 5));
    EXPECT_EQ (form.destinationModeChoice, stepsFromSourceItem);
    // The destination tonic choice serves two purposes: it holds either a fixed root, as here with
    // bit 5, or the relative item.
    EXPECT_EQ (form.destinationTonicChoice, firstValueItem + 5);

    // Nothing selected reads as any; "Selected destination modes..." with no button is an empty set.
    Form empty;
    empty.destinationModeChoice = selectedItem;
    const auto read = buildClause (empty);
    EXPECT_EQ (read.sourceMode.kind, Profile::anyMode);
    EXPECT_EQ (read.destinationMode.kind, Profile::modeSet);
    EXPECT_EQ (read.destinationMode.modes, 0);
    EXPECT_EQ (read.sourceRoots, allRoots);
}

TEST (RuleBuilderForm, AlternativesAreAddedUpdatedAndRemoved)
{
    Clause second;
    second.tonicRelation = Profile::chromaticInterval;
    second.tonicAmount = 2;
    Clause third;
    third.sourceRoots = 1 << 3;

    Session session;
    session.load (ruleWith ({ defaultClause(), second, third }), 4);
    EXPECT_EQ (session.selected, 0);
    EXPECT_EQ (session.ruleIndex, 4);

    // The form's edit goes into the alternative it shows; an untouched form changes nothing.
    session.snapshot = buildClause (formForClause (session.shownClause()));
    const auto edited = formForClause (fifthsUp());
    // Names are compared without the blanks around them, so "  Custom " is no change. The clause
    // is compared with the snapshot, which this test sets itself after loading.
    EXPECT_FALSE (session.hasUnsavedChanges (formForClause (session.shownClause()), "  Custom "));
    EXPECT_TRUE (session.hasUnsavedChanges (edited, "Custom"));
    // Clause 0 is selected, so it is overwritten in place and the count stays at three.
    session.commit (edited, false);
    EXPECT_TRUE (sameClause (session.working.clauses[0], fifthsUp()));
    EXPECT_EQ (session.working.clauses.size(), 3u);

    // A new alternative (-1) is appended; forcing appends an unchanged form again.
    session.selected = -1;
    session.commit (formForClause (defaultClause()), true);
    EXPECT_EQ (session.selected, 3);
    EXPECT_EQ (session.working.clauses.size(), 4u);

    // Removing moves to the neighbour, then to the new last one, then to a new alternative.
    session.selected = 1;
    // The list is now fifthsUp, second, third, default. Removing index 1 moves third into that
    // place, so the selected number stays the same while the clause shown changes.
    ASSERT_TRUE (session.removeSelected());
    EXPECT_EQ (session.selected, 1);
    EXPECT_TRUE (sameClause (session.shownClause(), third));
    session.selected = 2;
    // Index 2 was the last of three, so the selection steps back to 1.
    ASSERT_TRUE (session.removeSelected());
    EXPECT_EQ (session.selected, 1);

    // Ends because removeSelected() returns false once nothing is left and selected is -1.
    while (session.removeSelected()) {}

    EXPECT_EQ (session.selected, -1);
    EXPECT_TRUE (session.working.clauses.empty());
    EXPECT_EQ (Profile::describeRule (session.working), "No directed state pairs");
    EXPECT_FALSE (validationMessage (session.working).isEmpty());
}

TEST (RuleBuilderForm, AFixedListIsReplacedOnlyByAnEditedForm)
{
    auto fixed = ruleWith ({ fifthsUp() });
    fixed.convertToMask();
    // Taken after the conversion, when the pairs are the rule's whole content; the preview text
    // below has to quote this count.
    const auto pairs = fixed.acceptedPairs.size();
    ASSERT_GT (pairs, 0u);

    Session session;
    session.load (fixed, 0);
    EXPECT_EQ (session.selected, -1);
    EXPECT_TRUE (sameClause (session.shownClause(), defaultClause()));

    const auto untouched = formForClause (defaultClause());
    // An untouched form would leave the list alone, so no question is needed. Forcing the commit,
    // or editing the form, would replace the list.
    EXPECT_FALSE (session.commitNeedsConfirmation (untouched, false));
    EXPECT_TRUE (session.commitNeedsConfirmation (untouched, true));
    EXPECT_EQ (Profile::describeRule (session.preview (untouched)), "Custom rule - " + juce::String ((int) pairs) + " accepted key transitions");

    const auto edited = formForClause (fifthsUp());
    EXPECT_TRUE (session.commitNeedsConfirmation (edited, false));
    EXPECT_EQ (Profile::describeRule (session.preview (edited)), Profile::describeClause (fifthsUp()));

    // commit() does not ask by itself. Callers must check commitNeedsConfirmation() first, because
    // the fixed pairs are gone afterwards and one clause stands in their place.
    session.commit (edited, false);
    EXPECT_FALSE (isFixedList (session.working));
    EXPECT_EQ (session.working.clauses.size(), 1u);
    EXPECT_EQ (session.selected, 0);
    EXPECT_TRUE (validationMessage (session.working).isEmpty());
}
