/*
 * Exercises the JSON readers, the in-memory validation and the text forms of transition profiles
 * and presets, comparing rejection messages word for word. The helpers start from a valid clause,
 * rule or mask and change a small part of it, so that an expected message points to one cause. A
 * rule has two representations that must agree, its clauses and a mask of accepted pairs, and a
 * profile derives a pair table from its rules. Code that edits those fields directly therefore has
 * to call the matching rebuild method before the mask or table is compared.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranTransitionPreset.h"

#include <functional>

namespace
{
    using Profile = SolvaranTransitionProfile;

    // A syntax error is recorded as a test failure with the offending text, but the function still
    // returns, because a fatal ASSERT cannot be used in a function that returns a value. The
    // caller then carries on with whatever the parser left in the result.
    juce::var parse (const juce::String& text)
    {
        juce::var value;
        EXPECT_TRUE (juce::JSON::parse (text, value).wasOk()) << text;
        return value;
    }

    // A profile object of one declarative rule whose first clause is the given object and whose
    // stored mask is whatever the clause gives (so that only the clause is under test).
    juce::var ruleWithClause (const juce::String& clauseText)
    {
        // No mask key is written here. A caller that needs the rule to be accepted must add the
        // mask derived from the same clause, otherwise reading ends in the mask mismatch message
        // once the clause itself has passed.
        auto rule = parse (R"({"id": "r", "name": "R", "enabled": true, "definition": "clauses", "clauses": [)" + clauseText + "]}");
        return rule;
    }

    // The neutral starting clause: both mode selectors accept anything and both tonic sets hold
    // just tonic 0. Tests that compare masks rely on these exact sets, so widening them here
    // changes the derived mask as well.
    const juce::String anyClause = R"({"sourceMode": {"kind": "any"}, "destinationMode": {"kind": "any"}, )"
                                   R"("sourceRoots": [0], "destinationRoots": [0], "tonicRelation": "any", "tonicAmount": 0})";

    juce::String clauseWith (const juce::String& key, const juce::String& valueText)
    {
        auto clause = parse (anyClause);
        // The JSON parser expects an object or array at the top level, so the value is wrapped in
        // a one-element array and taken out again. That lets callers pass bare values such as 3 or
        // a quoted string. Setting an existing key replaces its value, which keeps the rest of the
        // clause valid.
        clause.getDynamicObject()->setProperty (key, parse ("[" + valueText + "]")[0]);
        return juce::JSON::toString (clause, true);
    }

    // A mask of full length in which pair 0 is the single accepted pair, since the first digit
    // holds pairs 0 to 3 with pair 0 as its lowest bit. One accepted pair is enough for a rule
    // that must accept something.
    juce::String validMaskText()
    {
        return "1" + juce::String::repeatedString ("0", Profile::maskDigitCount - 1);
    }
}

TEST (TransitionRuleJson, EveryReaderMessage)
{
    // The three readers fill different target types, so each is hidden behind a callable that
    // takes just the error string. This lets clause, rule and profile failures share one table and
    // one loop.
    struct Case { const char* what; std::function<bool (juce::String&)> read; const char* message; };

    const auto readRule = [] (const juce::var& value)
    {
        // The value is captured by copy because the callable runs in the loop below, after the
        // temporary that built it has gone. The target rule is local, as the table is concerned
        // with the result and the message.
        return [value] (juce::String& error) { Profile::RelationRule rule; return Profile::readRule (value, rule, error); };
    };
    const auto readClause = [] (const juce::String& text)
    {
        // The text is parsed when the case runs, not while the table is being built.
        return [text] (juce::String& error) { Profile::Clause clause; return Profile::readClause (parse (text), clause, error); };
    };
    const auto readProfile = [] (const juce::String& text)
    {
        return [text] (juce::String& error) { Profile profile; return Profile::read (parse (text), profile, error); };
    };
    const auto maskRule = [] (const juce::String& definition, const juce::String& mask)
    {
        // The definition word is a parameter so that a misspelt one can be tried with a valid
        // mask. The rule has no clauses key, which a mask-defined rule does not need.
        return parse (R"({"id": "m", "name": "M", "enabled": true, "definition": ")" + definition + R"(", "mask": ")" + mask + R"("})");
    };

    // The digit A is binary 1010, so this mask accepts pairs 1 and 3. It serves below both as a
    // mask that must not match the clause and as a valid upper-case mask rule.
    const auto upper = validMaskText().replace ("1", "A");
    // Words are matched by exact case, so "Any", "Ionian" and "Mask" are refused. Numbers are
    // tried just past a limit: tonic 12 where 0 to 11 exist, and masks of 1295 and 1297 digits
    // around the required 1296. A blank ID counts as a missing one. A rule without an enabled key
    // is read as disabled, which is why a profile made of one such rule fails for having nothing
    // enabled.
    const Case cases[] = {
        { "selector not an object", readClause (clauseWith ("sourceMode", "3")), "Transition profile contains an invalid mode selector" },
        { "unknown kind", readClause (clauseWith ("destinationMode", R"({"kind": "Any"})")), "Transition profile contains an invalid mode selector" },
        { "source same-as-source", readClause (clauseWith ("sourceMode", R"({"kind": "same-as-source"})")), "Transition profile contains an invalid mode selector" },
        { "set without modes", readClause (clauseWith ("destinationMode", R"({"kind": "set"})")), "Transition profile contains a mode set without modes" },
        { "capitalised mode", readClause (clauseWith ("destinationMode", R"({"kind": "set", "modes": ["Ionian"]})")), "Transition profile contains an unknown mode" },
        { "empty mode set", readClause (clauseWith ("destinationMode", R"({"kind": "set", "modes": []})")), "Transition profile contains an empty mode set" },
        { "order missing", readClause (clauseWith ("destinationMode", R"({"kind": "relative-to-source", "step": 1})")), "Transition profile contains an unknown relative-mode order" },
        { "step 6", readClause (clauseWith ("destinationMode", R"({"kind": "relative-to-source", "order": "mode-wheel", "step": 6})")), "Transition profile contains a relative-mode step outside the supported range" },
        { "roots not an array", readClause (clauseWith ("sourceRoots", "3")), "Transition profile contains an invalid tonic set" },
        { "empty roots", readClause (clauseWith ("sourceRoots", "[]")), "Transition profile contains an empty tonic set" },
        { "root 12", readClause (clauseWith ("destinationRoots", "[12]")), "Transition profile contains an unsupported tonic" },
        { "unknown relation", readClause (clauseWith ("tonicRelation", R"("circle_move")")), "Transition profile contains an unknown tonic relation" },
        { "amount 12", readClause (clauseWith ("tonicAmount", "12")), "Transition profile contains a tonic-relation amount outside the supported range" },
        { "clause not an object", readClause ("[1]"), "Transition profile contains an invalid relation-rule clause" },
        { "rule not an object", readRule (juce::var ("rule")), "Transition profile contains an invalid relation rule" },
        { "blank id", readRule (parse (R"({"id": "  ", "name": "N", "definition": "clauses"})")), "Transition profile contains a relation rule without an ID or name" },
        { "capital Mask", readRule (maskRule ("Mask", validMaskText())), "Transition profile contains an unknown relation-rule definition" },
        { "1295 digits", readRule (maskRule ("mask", validMaskText().dropLastCharacters (1))), "Transition profile contains an invalid relation-rule mask" },
        { "1297 digits", readRule (maskRule ("mask", validMaskText() + "0")), "Transition profile contains an invalid relation-rule mask" },
        { "digit g", readRule (maskRule ("mask", "g" + validMaskText().substring (1))), "Transition profile contains an invalid relation-rule mask" },
        { "no clauses", readRule (parse (R"({"id": "r", "name": "R", "definition": "clauses", "clauses": []})")), "Transition profile contains a declarative relation rule without clauses" },
        { "mask absent", readRule (ruleWithClause (anyClause)), "Transition profile contains a relation-rule mask that does not match its clauses" },
        { "upper-case derived mask", readRule ([&] { auto r = ruleWithClause (anyClause); r.getDynamicObject()->setProperty ("mask", upper); return r; }()), "Transition profile contains a relation-rule mask that does not match its clauses" },
        { "no rules", readProfile (R"({"rules": []})"), "Transition profile is missing its relation rules" },
        { "not an object", readProfile ("[1]"), "Transition profile is missing its relation rules" },
        { "all rules lack enabled", readProfile (R"({"rules": [{"id": "m", "name": "M", "definition": "mask", "mask": ")" + validMaskText() + R"("}]})"), "Transition profile must enable at least one relation rule" },
    };

    for (const auto& c : cases)
    {
        // The string starts with old text so that a reader which leaves it alone, or appends to
        // it, fails the exact comparison below.
        juce::String error = "previous";
        EXPECT_FALSE (c.read (error)) << c.what;
        EXPECT_EQ (error, c.message) << c.what;
    }

    // The derived mask in lower case is accepted, and an upper-case mask rule is read.
    auto good = ruleWithClause (anyClause);
    // This in-memory rule mirrors the neutral JSON clause and supplies the mask that the reader
    // will compare against. The default clause accepts wider tonic sets, so both are narrowed to
    // bit 0, the equivalent of [0] in the JSON.
    Profile::RelationRule probe ("r", "R", { Profile::Clause {} });
    probe.clauses[0].sourceRoots = probe.clauses[0].destinationRoots = 1;
    // Assigning to the clause fields does not touch the mask, so without this call the text would
    // not describe the narrowed clause.
    probe.rebuildMask();
    good.getDynamicObject()->setProperty ("mask", probe.maskText());
    Profile::RelationRule rule;
    juce::String error;
    EXPECT_TRUE (Profile::readRule (good, rule, error)) << error;
    EXPECT_FALSE (rule.enabled == false);

    EXPECT_TRUE (Profile::readRule (maskRule ("mask", upper), rule, error)) << error;
    // Masks are written in lower case whatever case was read, so the leading A comes back as a.
    // Comparing mask texts is therefore reliable only between texts produced by the same writer.
    EXPECT_EQ (rule.maskText(), validMaskText().replace ("1", "a"));
    EXPECT_FALSE (rule.enabled == false);
}

TEST (TransitionRuleJson, ValidationMessagesForProfilesBuiltInMemory)
{
    // The default clause makes a rule that passes validation, so a failure in the table comes from
    // the edit applied to it.
    const auto rule = [] (const char* id, const char* name)
    {
        return Profile::RelationRule (id, name, { Profile::Clause {} });
    };

    struct Case { const char* what; std::function<void (Profile&)> edit; const char* message; };
    // Most edits damage the second rule, so validation has to look beyond the first. The oversized
    // list repeats one ID 32769 times and still reports the count, which shows that the size is
    // checked before duplicates. Tonic sets are bit masks over twelve tonics: 4096 is bit 12, one
    // past the last valid bit. The selector initialisers hold kind, mode bits, order, step and
    // wrap, in that sequence.
    const Case cases[] = {
        { "no rule", [] (Profile& p) { p.rules.clear(); }, "Transition profile must contain at least one relation rule" },
        { "too many", [&] (Profile& p) { p.rules.assign (32769, rule ("x", "x")); }, "Transition profile contains too many relation rules" },
        { "none enabled", [] (Profile& p) { for (auto& r : p.rules) r.enabled = false; }, "Transition profile must enable at least one relation rule" },
        { "blank name", [] (Profile& p) { p.rules[1].name = " "; }, "Every relation rule must have an ID and name" },
        { "duplicate id", [] (Profile& p) { p.rules[1].id = "a"; }, "Transition profile contains a duplicate relation-rule ID" },
        { "declarative without clauses", [] (Profile& p) { p.rules[1].clauses.clear(); }, "Every declarative relation rule must contain at least one clause" },
        { "source relative", [] (Profile& p) { p.rules[1].clauses[0].sourceMode.kind = Profile::relativeToSource; }, "Relation rule contains an invalid or empty mode selector" },
        { "empty set", [] (Profile& p) { p.rules[1].clauses[0].destinationMode = { Profile::modeSet, 0, 0, 0, false }; }, "Relation rule contains an invalid or empty mode selector" },
        { "step 6", [] (Profile& p) { p.rules[1].clauses[0].destinationMode = { Profile::relativeToSource, 63, 0, 6, false }; }, "Relation rule contains an invalid or empty mode selector" },
        { "empty roots", [] (Profile& p) { p.rules[1].clauses[0].destinationRoots = 0; }, "Relation rule contains an invalid or empty tonic set" },
        { "roots 4096", [] (Profile& p) { p.rules[1].clauses[0].sourceRoots = 4096; }, "Relation rule contains an invalid or empty tonic set" },
        { "relation 5", [] (Profile& p) { p.rules[1].clauses[0].tonicRelation = 5; }, "Relation rule contains an invalid tonic relationship" },
        { "amount -12", [] (Profile& p) { p.rules[1].clauses[0].tonicAmount = -12; }, "Relation rule contains an invalid tonic relationship" },
        { "disabled rule accepting nothing", [] (Profile& p)
            {
                auto& clause = p.rules[1].clauses[0];
                clause.sourceRoots = 1;          // A only
                clause.destinationRoots = 1;     // A only
                clause.tonicRelation = Profile::chromaticInterval;
                clause.tonicAmount = 6;          // never A to A
                // Rule a stays enabled, so the check for an enabled rule passes and the empty rule
                // is what gets reported. A chromatic move of 6 cannot lead from tonic 0 back to
                // tonic 0, so no pair qualifies. Being disabled does not exempt a rule from this
                // check.
                p.rules[1].enabled = false;
            }, "Every relation rule must accept at least one directed state pair" },
    };

    for (const auto& c : cases)
    {
        Profile profile;
        profile.rules = { rule ("a", "A"), rule ("b", "B") };
        c.edit (profile);
        // The edits change the rules directly, so the derived table is refreshed before
        // validating. This also means that rebuilding has to cope with malformed rules, such as a
        // missing clause list or an out-of-range relation.
        profile.rebuildPairTable();
        juce::String error;
        EXPECT_FALSE (profile.validate (&error)) << c.what;
        EXPECT_EQ (error, c.message) << c.what;
        // The error pointer is optional; passing null must give the same verdict without a
        // message.
        EXPECT_FALSE (profile.validate (nullptr)) << c.what;
    }

    // IDs are compared with case, so "a" and "A" are two different rules and the profile is valid.
    Profile cased;
    cased.rules = { rule ("a", "A"), rule ("A", "B") };
    cased.rebuildPairTable();
    EXPECT_TRUE (cased.validate (nullptr));
}

TEST (TransitionRuleJson, ProfilesRoundTripExactlyIncludingArbitraryMasks)
{
    // A fixed seed gives the same mask on each run, so a failure can be reproduced.
    juce::Random random (42);
    auto profile = Profile::makeGeneralPurpose();
    // Clears one description so that the round trip also covers a rule with an empty one. The
    // index requires the general-purpose profile to have at least four rules.
    profile.rules[3].description = {};

    Profile::RelationRule custom;
    custom.id = "custom";
    custom.name = "Custom";
    // The blanks at both ends must survive, so a description may not be trimmed on writing or
    // reading.
    custom.description = " keeps its blanks ";
    custom.definition = Profile::maskDefinition;
    // Random bits produce a mask that no clause was used to build, so it has to be stored digit by
    // digit.
    for (int bit = 0; bit < Profile::pairCount; ++bit)
        custom.mask.set ((size_t) bit, random.nextBool());
    profile.rules.push_back (custom);

    Profile::Clause clause;
    // Bits 0, 2 and 5 are set, which the writer below turns into ionian, phrygian and lydian.
    clause.sourceMode = { Profile::modeSet, 0b100101, 0, 0, false };
    clause.destinationMode = { Profile::relativeToSource, 63, 0, -2, true };
    // Bits 0, 3 and 11 are set and come out as [0, 3, 11]. The destination set is left at its
    // default, which is written as the full list from 0 to 11.
    clause.sourceRoots = 0b100000001001;
    clause.tonicRelation = Profile::parentCircleMove;
    clause.tonicAmount = -11;
    profile.rules.emplace_back ("declared", "Declared", std::vector<Profile::Clause> { clause });
    // The constructor leaves a rule enabled, so this line makes the round trip prove that a
    // disabled state is kept too.
    profile.rules.back().enabled = false;
    // The table must reflect the two appended rules, because it is compared below with the one
    // that reading builds.
    profile.rebuildPairTable();

    const auto text = juce::JSON::toString (Profile::toJson (profile), true);
    Profile read;
    juce::String error;
    // A fatal check, since comparing a profile that failed to load would only add misleading
    // failures.
    ASSERT_TRUE (Profile::read (parse (text), read, error)) << error;
    EXPECT_TRUE (profilesEqual (read.rules, profile.rules));
    EXPECT_EQ (read.pairTable, profile.pairTable);

    // Modes are written in wheel order, roots ascending, and only the keys their kind needs.
    const auto written = Profile::writeClause (clause);
    // The comparison is with one exact string, so key order and spacing are part of the
    // expectation. The set selector drops its order, step and wrap, while the relative selector
    // drops its mode bits, the 63 given above.
    EXPECT_EQ (juce::JSON::toString (written, true),
               R"({"sourceMode": {"kind": "set", "modes": ["ionian", "phrygian", "lydian"]}, )"
               R"("destinationMode": {"kind": "relative-to-source", "order": "mode-wheel", "step": -2, "wrap": true}, )"
               R"("sourceRoots": [0, 3, 11], "destinationRoots": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], )"
               R"("tonicRelation": "parent-circle-move", "tonicAmount": -11})");

    // A failed read leaves the target as it was.
    auto keep = Profile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    // The rule has an ID but no name, so reading fails after the rules array has been found. The
    // reader must not put partial results into the target before the whole profile has passed.
    EXPECT_FALSE (Profile::read (parse (R"({"rules": [{"id": "x"}]})"), keep, error));
    EXPECT_EQ (keep.rules.size(), 1u);
    EXPECT_EQ (keep.rules[0].id, "steady-harmony");
}

TEST (TransitionRuleJson, MaskTextPlacesPairsFourToADigit)
{
    Profile::RelationRule rule;
    rule.definition = Profile::maskDefinition;
    rule.mask.set (0);
    EXPECT_EQ (rule.maskText(), validMaskText());

    rule.mask.reset();
    // Pair 5 falls in digit 5 / 4 = 1, at bit 5 % 4 = 1, which has the value 2. Hence the text
    // starts with "02".
    rule.mask.set (5);
    EXPECT_EQ (rule.maskText(), "02" + juce::String::repeatedString ("0", 1294));

    // The last pair is 4 * 1295 + 3, so it is the top bit of the final digit and reads as 8. Pair
    // 5 is still set from the step above, which is why two pairs are expected after parsing.
    rule.mask.set (5183);
    EXPECT_TRUE (rule.maskText().endsWith ("8"));

    Profile::RelationRule parsed;
    EXPECT_TRUE (parsed.parseFullMask (rule.maskText().toUpperCase()));
    EXPECT_EQ (parsed.mask, rule.mask);
    EXPECT_EQ (parsed.acceptedPairs, (std::vector<std::uint16_t> { 5, 5183 }));
    // Two kinds of bad text: a valid digit in a mask that is too short, and a character that is
    // not hexadecimal. After both refusals the accepted pairs from the earlier successful parse
    // are still there.
    EXPECT_FALSE (parsed.parseFullMask ("0"));
    EXPECT_FALSE (parsed.parseMask ("0x"));
    EXPECT_EQ (parsed.acceptedPairs.size(), 2u);
}

TEST (TransitionRuleJson, PresetObjectsOmitEmptyIdAndDescription)
{
    SolvaranTransitionPreset preset;
    preset.name = "Mine";
    preset.profile = Profile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    auto object = SolvaranTransitionPreset::toJson (preset);
    EXPECT_FALSE (object.getDynamicObject()->hasProperty ("id"));
    EXPECT_FALSE (object.getDynamicObject()->hasProperty ("description"));

    preset.id = "0123456789abcdef0123456789abcdef";
    preset.description = "Text";
    object = SolvaranTransitionPreset::toJson (preset);
    const auto& names = object.getDynamicObject()->getProperties();
    // Fatal because the index 3 used below needs four properties to exist.
    ASSERT_EQ (names.size(), 4);
    EXPECT_EQ (names.getName (0).toString(), "id");
    EXPECT_EQ (names.getName (3).toString(), "profile");

    struct Case { juce::var value; bool checkId; const char* message; };
    // A deep copy is needed, as copying the var would share the same underlying object and the
    // changes would leak into the other cases.
    auto noName = object.clone();
    noName.getDynamicObject()->setProperty ("name", "   ");
    auto badId = object.clone();
    // The stored ID is the bare digits; the form with the "user/" prefix is a reference to a
    // preset and is refused where IDs are checked.
    badId.getDynamicObject()->setProperty ("id", "user/0123456789abcdef0123456789abcdef");
    const Case cases[] = {
        { juce::var (3), false, "Transition preset contains invalid data" },
        { badId, true, "Transition preset catalog contains an invalid preset ID" },
        { noName, false, "Transition preset is missing its name" },
    };

    for (const auto& c : cases)
    {
        SolvaranTransitionPreset read;
        juce::String error;
        EXPECT_FALSE (SolvaranTransitionPreset::read (c.value, read, error, c.checkId));
        EXPECT_EQ (error, c.message);
    }

    SolvaranTransitionPreset read;
    juce::String error;
    // The same ID that failed above is accepted when the last argument turns the ID check off.
    EXPECT_TRUE (SolvaranTransitionPreset::read (badId, read, error, false)) << error;
}

TEST (TransitionRuleJson, PresetReferencesAreExact)
{
    // Mixed case on purpose: the digits must come back exactly as given, and so must the dashed
    // form. Text that does not qualify, such as 31 digits, yields an empty string instead of an
    // error.
    const juce::String digits = "0123456789abcdef0123456789ABCDEF";
    EXPECT_EQ (SolvaranTransitionPreset::makeUserId (digits), "user/" + digits);
    EXPECT_EQ (SolvaranTransitionPreset::parseUserId ("user/" + digits), digits);
    EXPECT_EQ (SolvaranTransitionPreset::parseUserId ("user/01234567-89ab-cdef-0123-456789abcdef"), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ (SolvaranTransitionPreset::parseUserId ("user/" + digits.dropLastCharacters (1)), "");
    EXPECT_EQ (SolvaranTransitionPreset::makeUserId ("nope"), "");
    EXPECT_EQ (SolvaranTransitionPreset::parseFactoryId ("factory/general-purpose"), SolvaranFactoryTransitionPreset::generalPurpose);
    EXPECT_EQ (SolvaranTransitionPreset::parseFactoryId ("factory/relentless"), SolvaranFactoryTransitionPreset::relentless);
    // Factory references need both the exact case and the "factory/" prefix; otherwise the result
    // is an empty optional.
    EXPECT_FALSE (SolvaranTransitionPreset::parseFactoryId ("factory/General-Purpose").has_value());
    EXPECT_FALSE (SolvaranTransitionPreset::parseFactoryId ("general-purpose").has_value());
}
