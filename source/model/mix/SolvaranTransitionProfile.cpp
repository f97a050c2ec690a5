/*
 * Decides which rule, if any, allows a move from one key state (a root and a mode) to another. A
 * rule's clauses are expanded into a bit mask, the mask into a list of pair indexes, and
 * rebuildPairTable folds the enabled rules into one table in which the earliest rule wins.
 * ruleForPair reads that table, so it must be rebuilt after rules are edited, enabled or
 * reordered; moveRules does this itself. The free functions translate the numeric settings to
 * names and back.
 */
#include "model/mix/SolvaranTransitionProfile.h"
#include "model/keys/Kv7Key.h"

namespace
{
    // These range checks guard the bit shifts and the six-entry tables below, which are indexed by
    // mode without further tests.
    bool isStateMode (int mode) { return mode >= 0 && mode <= 5; }
    bool isRoot (int root) { return root >= 0 && root <= 11; }

    // Wheel position (ionian, dorian, phrygian, lydian, mixolydian, aeolian) of each mode index.
    constexpr int modeWheelPositions[6] = { 0, 5, 3, 4, 1, 2 };

    // Fifths from the parent ionian key: ionian, aeolian, lydian, mixolydian, dorian, phrygian.
    constexpr int parentOffsets[6] = { 0, -3, 1, -1, -2, -4 };

    // Seven semitones make a fifth, so root 7 gives 49 mod 12 = 1. Multiplying by 7 again leads
    // back to the root, which setCircleDiagonal relies on.
    int circlePosition (int root) { return positiveModulo (root * 7, 12); }

    // States with the same parent key get the same position: root 9 in mode 1 gives 3 - 3 = 0,
    // just like root 0 in mode 0. The mode must be valid.
    int parentPosition (int root, int mode)
    {
        return positiveModulo (circlePosition (root) + parentOffsets[mode], 12);
    }

    // The place of a name in these arrays is its numeric value, so reordering them would change
    // what each name stands for.
    constexpr const char* selectorKindNames[] = { "any", "set", "same-as-source", "relative-to-source" };
    constexpr const char* tonicRelationNames[] = { "any", "same-as-source", "chromatic-interval", "circle-move", "parent-circle-move" };

    template <size_t size>
    juce::String nameAt (const char* const (&names)[size], std::int32_t value)
    {
        return value >= 0 && value < (std::int32_t) size ? juce::String (names[value]) : juce::String();
    }

    // The match is exact, and unknown text gives no value instead of a default.
    template <size_t size>
    std::optional<std::int32_t> parseName (const char* const (&names)[size], const juce::String& text)
    {
        for (size_t i = 0; i < size; ++i)
            if (text == names[i])
                return (std::int32_t) i;

        return std::nullopt;
    }
}

int positiveModulo (int a, int b)
{
    // The % operator keeps the sign of a, so -3 mod 12 starts as -3 and becomes 9. b must be
    // positive.
    const auto r = a % b;
    return r < 0 ? r + b : r;
}

int modeAtStateIndex (int index) { return isStateMode (index) ? index : -1; }
int validStateMode (int mode) { return isStateMode (mode) ? mode : -1; }

int modeWheelPosition (int mode, int order)
{
    return order == 0 && isStateMode (mode) ? modeWheelPositions[mode] : -1;
}

int modeAtWheelPosition (int position, int order)
{
    // The inverse of modeWheelPositions: position 1 holds mode 4, and mode 4 has position 1. The
    // two tables must change together.
    constexpr int modesByPosition[6] = { 0, 4, 5, 2, 3, 1 };
    return order == 0 && position >= 0 && position <= 5 ? modesByPosition[position] : -1;
}

juce::String modeSelectorKindName (std::int32_t kind) { return nameAt (selectorKindNames, kind); }
std::optional<std::int32_t> parseModeSelectorKind (const juce::String& text) { return parseName (selectorKindNames, text); }
juce::String modeSelectorOrderName (std::int32_t order) { return order == 0 ? "mode-wheel" : ""; }

std::optional<std::int32_t> parseModeSelectorOrder (const juce::String& text)
{
    return text == "mode-wheel" ? std::optional<std::int32_t> (0) : std::nullopt;
}

juce::String tonicRelationName (std::int32_t relation) { return nameAt (tonicRelationNames, relation); }
std::optional<std::int32_t> parseTonicRelation (const juce::String& text) { return parseName (tonicRelationNames, text); }

juce::String profileModeName (int mode)
{
    return mode >= 0 && mode < 6 ? juce::String (keyModeTable[mode].name) : juce::String();
}

std::optional<int> parseProfileModeName (const juce::String& text)
{
    for (int mode = 0; mode < 6; ++mode)
        if (text == profileModeName (mode))
            return mode;

    return std::nullopt;
}

// Returns false so that a reader can set the message and fail in one return statement.
bool assignError (juce::String& error, const juce::String& message)
{
    error = message;
    return false;
}

bool SolvaranTransitionProfile::ModeSelector::matches (int sourceMode, int destinationMode, bool onSourceSide) const
{
    const auto tested = onSourceSide ? sourceMode : destinationMode;

    switch (kind)
    {
        case anyMode:
            return true;
        case modeSet:
            return isStateMode (tested) && (modes & (1u << tested)) != 0;
        case sameAsSource:
            // The source side has no earlier mode to compare with, so this kind and the relative
            // one match on the destination side alone.
            return ! onSourceSide && destinationMode == sourceMode;
        case relativeToSource:
        {
            if (onSourceSide || order != 0 || ! isStateMode (sourceMode) || ! isStateMode (destinationMode))
                return false;

            // The step counts wheel positions, not mode numbers: mode 0 with step 1 reaches
            // position 1, which is mode 4. From mode 1 at position 5, step 1 gives 6, which wraps
            // to mode 0 or matches nothing without wrap.
            const auto position = modeWheelPositions[sourceMode] + step;
            const auto target = modeWheelPositions[destinationMode];

            if (wrap)
                return positiveModulo (position, 6) == target;

            return position >= 0 && position <= 5 && position == target;
        }
        default:
            return false;
    }
}

// Stricter than matches, which lets an invalid mode through where the selector takes any mode.
bool SolvaranTransitionProfile::Clause::accepts (int sr, int sm, int dr, int dm) const
{
    return isRoot (sr) && isRoot (dr) && isStateMode (sm) && isStateMode (dm) && matches (sr, sm, dr, dm);
}

bool SolvaranTransitionProfile::Clause::matches (int sr, int sm, int dr, int dm) const
{
    if (! isRoot (sr) || ! isRoot (dr))
        return false;

    if ((sourceRoots & (1u << sr)) == 0 || (destinationRoots & (1u << dr)) == 0)
        return false;

    if (isStateMode (sm))
    {
        // On the source side a set is tested by its bit, and any other kind except anyMode refuses
        // the state.
        if (sourceMode.kind == modeSet ? (sourceMode.modes & (1u << sm)) == 0 : sourceMode.kind != anyMode)
            return false;
    }
    else if (sourceMode.kind != anyMode)
    {
        return false;
    }

    if (! destinationMode.matches (sm, dm, false))
        return false;

    // Amounts are compared modulo 12, so -1 and 11 mean the same move.
    const auto amount = positiveModulo (tonicAmount, 12);

    switch (tonicRelation)
    {
        case anyTonic:          return true;
        case sameTonic:         return dr == sr;
        case chromaticInterval: return positiveModulo (dr - sr, 12) == amount;
        case circleMove:        return positiveModulo (circlePosition (dr) - circlePosition (sr), 12) == amount;
        case parentCircleMove:
            // Both modes must be valid here, as parentPosition uses them as table indexes.
            return isStateMode (sm) && isStateMode (dm)
                && positiveModulo (parentPosition (dr, dm) - parentPosition (sr, sm), 12) == amount;
        default:
            return false;
    }
}

SolvaranTransitionProfile::RelationRule::RelationRule (const juce::String& ruleId, const juce::String& ruleName,
                                                       std::vector<Clause> ruleClauses)
    : id (ruleId), name (ruleName), clauses (std::move (ruleClauses))
{
    rebuildMask();
}

// With definition 0 the clauses are the source and the mask is worked out again from them, over
// all 72 x 72 pairs. For other definitions the mask itself is the source and is kept.
void SolvaranTransitionProfile::RelationRule::rebuildMask()
{
    if (definition == 0)
    {
        mask.reset();

        for (int sm = 0; sm < 6; ++sm)
            for (int sr = 0; sr < 12; ++sr)
                for (int dm = 0; dm < 6; ++dm)
                    for (int dr = 0; dr < 12; ++dr)
                        for (const auto& clause : clauses)
                            if (clause.matches (sr, sm, dr, dm))
                            {
                                mask.set ((size_t) pairIndex (sr, sm, dr, dm));
                                break;
                            }
    }

    refreshPairList();
}

// The list is a copy of the mask in rising index order, so it has to be refreshed after each
// change to the mask.
void SolvaranTransitionProfile::RelationRule::refreshPairList()
{
    acceptedPairs.clear();
    acceptedPairs.reserve (mask.count());

    for (size_t i = 0; i < mask.size(); ++i)
        if (mask.test (i))
            acceptedPairs.push_back ((std::uint16_t) i);
}

bool SolvaranTransitionProfile::RelationRule::accepts (int sr, int sm, int dr, int dm) const
{
    const auto pair = pairIndex (sr, sm, dr, dm);
    return pair >= 0 && mask.test ((size_t) pair);
}

// Keeps the mask, so the rule still accepts the same pairs. The clauses are gone for good, and
// rebuildMask no longer overwrites edits made to single pairs.
void SolvaranTransitionProfile::RelationRule::convertToMask()
{
    definition = maskDefinition;
    clauses.clear();
}

// Switches twelve pairs, one for each source root, that lie the same number of fifths apart.
// Invalid modes return before the rule is converted. The profile's pair table is not touched, so
// rebuildPairTable has to follow.
void SolvaranTransitionProfile::RelationRule::setCircleDiagonal (int sourceMode, int destinationMode, int offset, bool on)
{
    if (! isStateMode (sourceMode) || ! isStateMode (destinationMode))
        return;

    convertToMask();

    for (int root = 0; root < 12; ++root)
    {
        // Moves along the circle, then back to a root number: with offset 1, root 0 leads to 7,
        // and root 7 to (1 + 1) * 7 mod 12 = 2.
        const auto destinationRoot = positiveModulo ((circlePosition (root) + offset) * 7, 12);
        mask.set ((size_t) pairIndex (root, sourceMode, destinationRoot, destinationMode), on);
    }

    refreshPairList();
}

int SolvaranTransitionProfile::keyStateIndex (int root, int mode)
{
    // Gives each state a number from 0 to 71; root 9 in mode 1 is 21.
    return isRoot (root) && isStateMode (mode) ? mode * 12 + root : -1;
}

int SolvaranTransitionProfile::pairIndex (int sr, int sm, int dr, int dm)
{
    const auto source = keyStateIndex (sr, sm);
    const auto destination = keyStateIndex (dr, dm);
    return source < 0 || destination < 0 ? -1 : source * keyStateCount + destination;
}

void SolvaranTransitionProfile::rebuildPairTable()
{
    pairTable.assign ((size_t) pairCount, (std::int16_t) -1);

    for (size_t index = 0; index < rules.size(); ++index)
    {
        auto& rule = rules[index];
        // Runs before the enabled check, so disabled rules have a current mask and pair list too.
        rule.rebuildMask();

        // The table stores rule indexes in 16 signed bits, so higher indexes cannot be entered.
        if (! rule.enabled || index > 32767)
            continue;

        for (auto pair : rule.acceptedPairs)
            if (pairTable[pair] < 0)
                pairTable[pair] = (std::int16_t) index;
    }
}

int SolvaranTransitionProfile::ruleForPair (int sr, int sm, int dr, int dm) const
{
    const auto pair = pairIndex (sr, sm, dr, dm);

    // Also covers a table that has not been built yet, which is empty.
    if (pair < 0 || (size_t) pair >= pairTable.size())
        return -1;

    const auto rule = pairTable[(size_t) pair];
    // A rule switched off since the last rebuild gives -1, not the next rule that would accept the
    // pair.
    return rule >= 0 && (size_t) rule < rules.size() && rules[(size_t) rule].enabled ? rule : -1;
}

int SolvaranTransitionProfile::enabledRank (int ruleIndex) const
{
    if (ruleIndex < 0 || ruleIndex >= (int) rules.size() || ! rules[(size_t) ruleIndex].enabled)
        return -1;

    // Counts the enabled rules ahead of this one: with on, off, on, the rule at index 2 has rank
    // 1.
    int rank = 0;
    for (int i = 0; i < ruleIndex; ++i)
        rank += rules[(size_t) i].enabled ? 1 : 0;

    return rank;
}

int countEnabledRules (const SolvaranTransitionProfile& profile)
{
    int count = 0;
    for (const auto& rule : profile.rules)
        count += rule.enabled ? 1 : 0;

    return count;
}


// Gathers the named rules into one block at a gap given in terms of the current order. They keep
// their order in the list, not the order of ids. False means that nothing moved.
bool SolvaranTransitionProfile::moveRules (const juce::StringArray& ids, int insertionIndex)
{
    if (ids.isEmpty())
        return false;

    const auto count = (int) rules.size();
    const auto insertion = juce::jlimit (0, count, insertionIndex);

    std::vector<int> selected;
    int selectedBelow = 0;

    for (int i = 0; i < count; ++i)
    {
        if (ids.contains (rules[(size_t) i].id))    // exact comparison
        {
            selected.push_back (i);
            selectedBelow += i < insertion ? 1 : 0;
        }
    }

    if (selected.empty())
        return false;

    const auto selectedCount = (int) selected.size();
    // Selected rules ahead of the gap leave the list, so the target shifts back by their number.
    // Moving B and D of A B C D E to gap 4 gives target 2 and the order A C B D E.
    const auto target = juce::jlimit (0, count - selectedCount, insertion - selectedBelow);
    const auto contiguous = selected.back() - selected.front() == selectedCount - 1;

    // Catches a block that is already in place, such as moving B in A B C to gap 2, where the
    // target is 1 again.
    if (contiguous && selected.front() == target)
        return false;

    std::vector<RelationRule> block, others;

    for (int i = 0, next = 0; i < count; ++i)
    {
        if (next < selectedCount && selected[(size_t) next] == i)
        {
            block.push_back (std::move (rules[(size_t) i]));
            ++next;
        }
        else
        {
            others.push_back (std::move (rules[(size_t) i]));
        }
    }

    others.insert (others.begin() + target, std::make_move_iterator (block.begin()), std::make_move_iterator (block.end()));
    rules = std::move (others);
    // The table holds rule indexes and depends on their order, so both would be stale after the
    // move.
    rebuildPairTable();
    return true;
}

// Rule order counts. The accepted pair lists are not compared, as they follow from the masks.
bool profilesEqual (const std::vector<SolvaranTransitionProfile::RelationRule>& a,
                    const std::vector<SolvaranTransitionProfile::RelationRule>& b)
{
    const auto selectorsEqual = [] (const SolvaranTransitionProfile::ModeSelector& x, const SolvaranTransitionProfile::ModeSelector& y)
    {
        return x.kind == y.kind && x.modes == y.modes && x.order == y.order && x.step == y.step && x.wrap == y.wrap;
    };

    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];

        if (x.id != y.id || x.name != y.name || x.description != y.description || x.enabled != y.enabled
            || x.definition != y.definition || x.clauses.size() != y.clauses.size() || x.mask != y.mask)
            return false;

        for (size_t c = 0; c < x.clauses.size(); ++c)
        {
            const auto& p = x.clauses[c];
            const auto& q = y.clauses[c];

            // Compares stored values, not their effect, so tonic amounts of -1 and 11 count as
            // different.
            if (! selectorsEqual (p.sourceMode, q.sourceMode) || ! selectorsEqual (p.destinationMode, q.destinationMode)
                || p.sourceRoots != q.sourceRoots || p.destinationRoots != q.destinationRoots
                || p.tonicRelation != q.tonicRelation || p.tonicAmount != q.tonicAmount)
                return false;
        }
    }

    return true;
}
