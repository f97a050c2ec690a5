/*
 * Turns a transition profile into a JSON tree and back, and checks the limits a profile must keep.
 * Writing goes down from the profile through rules and clauses to mode selectors and root sets,
 * over a copy whose masks were just rebuilt. Reading goes down the same path; each reader fills a
 * local value and assigns it to its target after the last check, so a failure at any depth leaves
 * the caller's object untouched. A clause rule is stored with both its clauses and the mask they
 * give, and is read back only when the two agree.
 */
#include "model/mix/SolvaranTransitionProfile.h"
#include "model/text/SolvaranJsonFiles.h"

#include "model/keys/Kv7Key.h"

#include <set>

namespace
{
    using Profile = SolvaranTransitionProfile;

    constexpr const char* invalidSelector = "Transition profile contains an invalid mode selector";

    // Mode-wheel order: ionian, dorian, phrygian, lydian, mixolydian, aeolian.
    constexpr int wheelModes[6] = { 0, 4, 5, 2, 3, 1 };

    // The var holds a counted reference, so the object lives as long as some var refers to it.
    juce::var newObject() { return juce::var (new juce::DynamicObject()); }

    // The var must already hold an object, as one from newObject() does; getDynamicObject() gives
    // null for other kinds of value.
    void put (juce::var& object, const char* key, const juce::var& value)
    {
        object.getDynamicObject()->setProperty (key, value);
    }

    // Folding to lower case first lets one letter range serve both cases: 'B' and 'b' both give
    // 11. Any other character gives -1.
    int hexDigitValue (juce::juce_wchar c)
    {
        c = juce::CharacterFunctions::toLowerCase (c);

        if (c >= '0' && c <= '9')
            return (int) (c - '0');

        if (c >= 'a' && c <= 'f')
            return (int) (c - 'a') + 10;

        return -1;
    }

    // Tests the fields that the selector's kind uses: an anyMode selector passes whatever its set
    // or step holds. The two kinds that refer to the source mode make no sense on the source side
    // and fail there.
    bool selectorIsSound (const Profile::ModeSelector& selector, bool onSourceSide)
    {
        const auto setIsSound = selector.modes >= 1 && selector.modes <= 63;

        switch (selector.kind)
        {
            case Profile::anyMode:          return true;
            case Profile::modeSet:          return setIsSound;
            case Profile::sameAsSource:     return ! onSourceSide;
            // Two of the six wheel positions are at most five steps apart, hence -5 to 5.
            case Profile::relativeToSource: return ! onSourceSide && selector.step >= -5 && selector.step <= 5 && selector.order == 0;
            default:                        return false;
        }
    }
}

// Bit r stands for root r, so the set 9 (bits 0 and 3) gives [0, 3]. Bits 12 to 15 are ignored.
juce::var writeTonicSet (std::uint16_t set)
{
    juce::Array<juce::var> roots;

    for (int root = 0; root < 12; ++root)
        if ((set & (1u << root)) != 0)
            roots.add (root);

    return roots;
}

juce::String Profile::RelationRule::maskText() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text ((size_t) maskDigitCount, '0');

    for (size_t i = 0; i < (size_t) maskDigitCount; ++i)
    {
        // The lowest pair of the four goes into the lowest bit: with pairs 0 and 3 set and 1 and 2
        // clear, the first digit is 1 + 8 = 9.
        const auto value = (mask.test (4 * i) ? 1 : 0) + (mask.test (4 * i + 1) ? 2 : 0)
                         + (mask.test (4 * i + 2) ? 4 : 0) + (mask.test (4 * i + 3) ? 8 : 0);
        text[i] = digits[value];
    }

    return juce::String (text);
}

// Collects the bits in a local set, so a bad digit leaves the rule as it was. Pairs that a short
// text does not reach stay clear.
bool Profile::RelationRule::parseMask (const juce::String& text)
{
    std::bitset<pairCount> parsed;
    auto p = text.getCharPointer();

    for (size_t i = 0; ! p.isEmpty(); ++i)
    {
        const auto value = hexDigitValue (p.getAndAdvance());

        if (value < 0)
            return false;

        for (size_t bit = 0; bit < 4; ++bit)
            if ((value & (1 << bit)) != 0)
            {
                // Digit 1296 would begin at pair 5184, one past the last. A set bit there is
                // refused; a zero digit past the end sets nothing and passes.
                if (4 * i + bit >= (size_t) pairCount)
                    return false;

                parsed.set (4 * i + bit);
            }
    }

    // With the definition switched to mask, a later rebuildMask() keeps these bits instead of
    // deriving them from clauses.
    definition = maskDefinition;
    clauses.clear();
    mask = parsed;
    refreshPairList();
    return true;
}

// The length test is needed because parseMask() alone also takes short texts, and long ones whose
// extra digits are zeros.
bool Profile::RelationRule::parseFullMask (const juce::String& text)
{
    return text.length() == maskDigitCount && parseMask (text);
}

// Writes just the fields the kind uses; the reader gives the others their defaults.
juce::var Profile::writeModeSelector (const ModeSelector& selector)
{
    auto object = newObject();
    put (object, "kind", modeSelectorKindName (selector.kind));

    if (selector.kind == modeSet)
    {
        juce::Array<juce::var> modes;
        // Names come out in wheel order, not by mode number: modes 0, 1 and 4 are written as 0, 4,
        // 1. The reader accepts them in any order.
        for (auto mode : wheelModes)
            if ((selector.modes & (1u << mode)) != 0)
                modes.add (profileModeName (mode));

        put (object, "modes", modes);
    }
    else if (selector.kind == relativeToSource)
    {
        put (object, "order", modeSelectorOrderName (selector.order));
        put (object, "step", selector.step);
        put (object, "wrap", selector.wrap);
    }

    return object;
}

juce::var Profile::writeClause (const Clause& clause)
{
    auto object = newObject();
    put (object, "sourceMode", writeModeSelector (clause.sourceMode));
    put (object, "destinationMode", writeModeSelector (clause.destinationMode));
    put (object, "sourceRoots", writeTonicSet (clause.sourceRoots));
    put (object, "destinationRoots", writeTonicSet (clause.destinationRoots));
    put (object, "tonicRelation", tonicRelationName (clause.tonicRelation));
    put (object, "tonicAmount", clause.tonicAmount);
    return object;
}

// Writes the rule's mask as it stands, so the mask must be fresh. A mask rule gets no clauses
// entry, as its mask is its whole definition.
juce::var Profile::writeRule (const RelationRule& rule)
{
    auto object = newObject();
    put (object, "id", rule.id);
    put (object, "name", rule.name);

    // A missing description reads back as an empty text, so nothing is lost.
    if (rule.description.isNotEmpty())
        put (object, "description", rule.description);

    put (object, "enabled", rule.enabled);
    put (object, "definition", rule.definition == maskDefinition ? "mask" : "clauses");
    put (object, "mask", rule.maskText());

    if (rule.definition != maskDefinition)
    {
        juce::Array<juce::var> clauses;
        for (const auto& clause : rule.clauses)
            clauses.add (writeClause (clause));

        put (object, "clauses", clauses);
    }

    return object;
}

juce::var Profile::toJson (const SolvaranTransitionProfile& profile)
{
    // Without this rebuild, a rule whose clauses changed since the last one would be written with
    // its old mask, and readRule() would then refuse it.
    auto fresh = profile;
    fresh.rebuildPairTable();

    juce::Array<juce::var> rules;
    for (const auto& rule : fresh.rules)
        rules.add (writeRule (rule));

    auto object = newObject();
    put (object, "rules", rules);
    return object;
}

bool Profile::readModeSelector (const juce::var& value, ModeSelector& selector, bool onSourceSide, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, invalidSelector);

    const auto kind = parseModeSelectorKind (value["kind"].toString());

    if (! kind.has_value() || (onSourceSide && (*kind == sameAsSource || *kind == relativeToSource)))
        return assignError (error, invalidSelector);

    // Starts from the defaults rather than from the target, so fields the kind does not use cannot
    // carry over old values.
    ModeSelector read;
    read.kind = *kind;

    if (read.kind == modeSet)
    {
        const auto* modes = value["modes"].getArray();

        if (modes == nullptr)
            return assignError (error, "Transition profile contains a mode set without modes");

        // The default is 63, all six modes, so it must be cleared before the listed modes are
        // added.
        read.modes = 0;

        for (const auto& element : *modes)
        {
            const auto mode = parseProfileModeName (element.toString());

            if (! mode.has_value())
                return assignError (error, "Transition profile contains an unknown mode");

            // A mode listed twice sets the same bit again and does no harm.
            read.modes = (std::uint8_t) (read.modes | (1u << *mode));
        }

        if (read.modes == 0)
            return assignError (error, "Transition profile contains an empty mode set");
    }

    if (read.kind == relativeToSource)
    {
        if (! parseModeSelectorOrder (value["order"].toString()).has_value())
            return assignError (error, "Transition profile contains an unknown relative-mode order");

        read.order = 0;
        // A missing step reads as 0 and a missing wrap as false.
        read.step = (int) value["step"];
        read.wrap = (bool) value["wrap"];

        if (read.step < -5 || read.step > 5)
            return assignError (error, "Transition profile contains a relative-mode step outside the supported range");
    }

    selector = read;
    return true;
}

// Gathers the roots as bits, so order and repeats do not matter: [3, 0, 3] gives 9.
bool Profile::readTonicSet (const juce::var& value, std::uint16_t& set, juce::String& error)
{
    const auto* roots = value.getArray();

    if (roots == nullptr)
        return assignError (error, "Transition profile contains an invalid tonic set");

    if (roots->isEmpty())
        return assignError (error, "Transition profile contains an empty tonic set");

    std::uint16_t read = 0;

    for (const auto& element : *roots)
    {
        const auto root = (int) element;

        // Must come before the shift: a negative shift count is undefined, and a root above 11
        // would set a bit outside the 12-bit set.
        if (root < 0 || root > 11)
            return assignError (error, "Transition profile contains an unsupported tonic");

        read = (std::uint16_t) (read | (1u << root));
    }

    set = read;
    return true;
}

bool Profile::readClause (const juce::var& value, Clause& clause, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, "Transition profile contains an invalid relation-rule clause");

    auto read = clause;

    // The chain stops at the first failing reader, so the error text names the earliest problem.
    if (! readModeSelector (value["sourceMode"], read.sourceMode, true, error)
        || ! readModeSelector (value["destinationMode"], read.destinationMode, false, error)
        || ! readTonicSet (value["sourceRoots"], read.sourceRoots, error)
        || ! readTonicSet (value["destinationRoots"], read.destinationRoots, error))
        return false;

    const auto relation = parseTonicRelation (value["tonicRelation"].toString());

    if (! relation.has_value())
        return assignError (error, "Transition profile contains an unknown tonic relation");

    read.tonicRelation = *relation;
    read.tonicAmount = (int) value["tonicAmount"];

    // The range is checked whatever the relation is; a missing amount reads as 0 and passes.
    if (read.tonicAmount < -11 || read.tonicAmount > 11)
        return assignError (error, "Transition profile contains a tonic-relation amount outside the supported range");

    clause = read;
    return true;
}

bool Profile::readRule (const juce::var& value, RelationRule& rule, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, "Transition profile contains an invalid relation rule");

    RelationRule read;
    // Trimming here means that ids differing just in outer spaces become equal, and validate()
    // then reports them as duplicates.
    read.id = value["id"].toString().trim();
    read.name = value["name"].toString().trim();
    read.description = value["description"].toString();
    read.enabled = (bool) value["enabled"];

    if (read.id.isEmpty() || read.name.isEmpty())
        return assignError (error, "Transition profile contains a relation rule without an ID or name");

    const auto definition = value["definition"].toString();
    const auto maskText = value["mask"].toString();

    if (definition == "mask")
    {
        // Digits of either case are accepted here, unlike the mask of a clause rule, which is
        // compared as text further down. Clauses stored beside a mask definition are not read.
        if (! read.parseFullMask (maskText))
            return assignError (error, "Transition profile contains an invalid relation-rule mask");

        rule = std::move (read);
        return true;
    }

    if (definition != "clauses")
        return assignError (error, "Transition profile contains an unknown relation-rule definition");

    const auto* clauses = value["clauses"].getArray();

    if (clauses == nullptr || clauses->isEmpty())
        return assignError (error, "Transition profile contains a declarative relation rule without clauses");

    for (const auto& element : *clauses)
    {
        Clause clause;

        if (! readClause (element, clause, error))
            return false;

        read.clauses.push_back (clause);
    }

    // Needs the complete clause list and the default clause definition, since a mask rule would
    // keep its still empty mask.
    read.rebuildMask();

    // The stored mask must be exactly the lower-case mask the clauses give.
    if (read.maskText() != maskText)
        return assignError (error, "Transition profile contains a relation-rule mask that does not match its clauses");

    rule = std::move (read);
    return true;
}

bool Profile::read (const juce::var& value, SolvaranTransitionProfile& profile, juce::String& error)
{
    const auto* rules = isJsonObject (value) ? value["rules"].getArray() : nullptr;

    if (rules == nullptr || rules->isEmpty())
        return assignError (error, "Transition profile is missing its relation rules");

    SolvaranTransitionProfile read;

    for (const auto& element : *rules)
    {
        RelationRule rule;

        if (! readRule (element, rule, error))
            return false;

        read.rules.push_back (std::move (rule));
    }

    // validate() reads the pair lists and so must come after this.
    read.rebuildPairTable();

    if (! read.validate (&error))
        return false;

    profile = std::move (read);
    return true;
}

// Stops at the first broken limit and reports that one. Disabled rules must meet the same limits
// as enabled ones.
bool Profile::validate (juce::String* error) const
{
    const auto fail = [error] (const char* message)
    {
        if (error != nullptr)
            *error = message;

        return false;
    };

    if (rules.empty())
        return fail ("Transition profile must contain at least one relation rule");

    if (rules.size() > (size_t) maximumRuleCount)
        return fail ("Transition profile contains too many relation rules");

    if (countEnabledRules (*this) == 0)
        return fail ("Transition profile must enable at least one relation rule");

    std::set<juce::String> ids;

    for (const auto& rule : rules)
    {
        if (rule.id.trim().isEmpty() || rule.name.trim().isEmpty())
            return fail ("Every relation rule must have an ID and name");

        // insert() reports whether the id was new. Ids are compared as stored, so upper and lower
        // case make different ids.
        if (! ids.insert (rule.id).second)
            return fail ("Transition profile contains a duplicate relation-rule ID");

        if (rule.definition == clauseDefinition && rule.clauses.empty())
            return fail ("Every declarative relation rule must contain at least one clause");

        for (const auto& clause : rule.clauses)
        {
            if (! selectorIsSound (clause.sourceMode, true) || ! selectorIsSound (clause.destinationMode, false))
                return fail ("Relation rule contains an invalid or empty mode selector");

            // Twelve roots fill bits 0 to 11, which makes 1 to 4095 the valid sets.
            if (clause.sourceRoots == 0 || clause.sourceRoots >= 4096 || clause.destinationRoots == 0 || clause.destinationRoots >= 4096)
                return fail ("Relation rule contains an invalid or empty tonic set");

            // The first two comparisons rely on the relation values running from 0 to 4 without a
            // gap.
            if (clause.tonicRelation < anyTonic || clause.tonicRelation > parentCircleMove
                || clause.tonicAmount < -11 || clause.tonicAmount > 11)
                return fail ("Relation rule contains an invalid tonic relationship");
        }

        // Clauses that pass each test above can still match no pair at all, which shows only in
        // the derived list.
        if (rule.acceptedPairs.empty())
            return fail ("Every relation rule must accept at least one directed state pair");
    }

    return true;
}
