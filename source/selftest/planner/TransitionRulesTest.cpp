/*
 * Checks which key relationships the transition profiles accept, from a single pair of tracks up
 * to whole generated mixes. The verdict tests edit a shared outgoing track, incoming track and
 * strategy, then judge the step from outgoing.endKey to incoming.startKey. A value set in one
 * section stays in force until a later one replaces it, so the order of the sections matters.
 * Rules are edited in two stages: a changed clause needs rebuildMask on its rule, and a changed
 * rule list needs rebuildPairTable on the profile before evaluation.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Result;
using Preset = SolvaranFactoryTransitionPreset;
using RuleKind = SolvaranRelationRuleKind;

// Passes the outgoing track's rounded effective BPM as the tempo argument, so an outgoing 128.2 is
// evaluated at 128 and the small gap to an incoming 128.4 doesn't decide a key test.
TransitionEvaluation SolvaranTest::evaluateAtRoundedBpm (const SolvaranLibrary::Track& outgoing,
                                                        const SolvaranLibrary::Track& incoming,
                                                        const SolvaranMixPlanner::Strategy& strategy)
{
    return evaluateTransition (outgoing, incoming, strategy, SolvaranMixPlanner::TransitionKind::normal, {},
                               SolvaranMixPlanner::roundedBpm (outgoing.effectiveBpm()));
}

// Tests one relation in three passes: under its own preset, under the default strategy, and under
// the default with its rule list cut to eight. Works on the caller's objects: on return incoming
// holds destinationKey and strategy is a fresh default, which the caller's comparison after its
// loop relies on.
void SolvaranTest::checkGeneralPurposeRelation (SolvaranMixPlanner::Strategy& strategy, SolvaranLibrary::Track& incoming,
                                                const SolvaranLibrary::Track& outgoing, SolvaranFactoryTransitionPreset preset,
                                                SolvaranRelationRuleKind rule, const juce::String& destinationKey,
                                                bool expectedInGeneralPurpose)
{
    strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (preset);
    incoming.startKey = destinationKey;

    const auto alone = evaluateAtRoundedBpm (outgoing, incoming, strategy);
    // Comparing the rule id as well shows that the named rule matched, and not another one that
    // accepts the same keys.
    PluginTests::expect (alone.compatible && alone.relationRuleId == relationRuleId (rule),
                         "expected " + SolvaranTransitionPreset::factoryName ((int) preset) + " to accept its defining relationship");

    strategy = SolvaranMixPlanner::Strategy {};
    const auto general = evaluateAtRoundedBpm (outgoing, incoming, strategy);
    PluginTests::expect (general.compatible == expectedInGeneralPurpose
                             && (! expectedInGeneralPurpose || general.relationRuleId == relationRuleId (rule)),
                         "expected General Purpose to enable its original relationships and keep Tritone transitions opt-in");

    // Cuts a copy, so strategy keeps its full list. The eight enabled rules come first, and
    // dropping the disabled ones behind them must change neither verdict, strength nor rule id.
    // The pair table is rebuilt because it derives from the list.
    auto withoutTritones = strategy;
    withoutTritones.transitionProfile.rules.resize (8);
    withoutTritones.transitionProfile.rebuildPairTable();
    const auto eight = evaluateAtRoundedBpm (outgoing, incoming, withoutTritones);
    PluginTests::expect (eight.compatible == general.compatible && eight.strength == general.strength
                             && eight.relationRuleId == general.relationRuleId,
                         "expected disabled Tritone rules to preserve General Purpose acceptance, ranking, and explanation");
}

// Gives the planner six tracks whose start and end keys agree and asks for a mix of all six. A
// factory brightness step reaches just the next mode and doesn't wrap, so the one order that uses
// all the tracks is the order of keys: starting at the second track would leave the first
// unreachable.
void SolvaranTest::checkModalBrightnessMix (SolvaranFactoryTransitionPreset preset, const std::array<const char*, 6>& keys)
{
    std::vector<SolvaranLibrary::Track> tracks;
    for (size_t i = 0; i < keys.size(); ++i)
        tracks.push_back (makeTestTrack (SolvaranTransitionPreset::factoryId ((int) preset) + "-" + juce::String ((int) i) + ".wav",
                                         keys[i], keys[i], 128.0));

    SolvaranMixPlanner::Request request (libraryOf (tracks));
    request.strategy = SolvaranMixPlanner::Strategy {};
    request.strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (preset);
    request.targetTrackCount = 6;
    const auto result = SolvaranMixPlanner::generate (request);

    // The size check feeds the loop condition, so a failed or short result ends the comparison
    // before slots[i] is read out of range.
    auto inOrder = Result::succeeded (result) && result.slots.size() == 6;
    for (size_t i = 0; inOrder && i < tracks.size(); ++i)
        inOrder = result.slots[i].path == tracks[i].path;

    PluginTests::expect (inOrder, "expected a stable-key six-track " + SolvaranTransitionPreset::factoryName ((int) preset)
                                      + " Mix to follow its non-wrapping modal brightness direction");
}

void SolvaranTest::runTransitionRulesTest()
{
    auto outgoing = makeTestTrack ("from.wav", "Gm aeolian", "C ionian", 128.2);
    auto incoming = makeTestTrack ("to.wav", "C aeolian", {}, 128.4);
    SolvaranMixPlanner::Strategy strategy;

    const auto expectVerdict = [&] (bool accepted, const char* message)
    {
        PluginTests::expect (evaluateAtRoundedBpm (outgoing, incoming, strategy).compatible == accepted, message);
    };

    struct RelationRow { Preset preset; RuleKind rule; const char* destination; bool inGeneralPurpose; };
    // All rows start from C ionian. Parallel rules move the root +5 semitones to F, steady ones
    // keep C, and tritone ones move +6 to F#. The intervals and harmony rules keep ionian,
    // progression goes to dorian, brightening to lydian and darkening to mixolydian.
    const RelationRow relations[] {
        { Preset::parallelIntervals, RuleKind::parallelIntervals, "F ionian", true },
        { Preset::steadyHarmony, RuleKind::steadyHarmony, "C ionian", true },
        { Preset::modalRatchet, RuleKind::parallelProgression, "F dorian", true },
        { Preset::relentless, RuleKind::steadyProgression, "C dorian", true },
        { Preset::parallelBrightening, RuleKind::parallelBrightening, "F lydian", true },
        { Preset::steadyBrightening, RuleKind::steadyBrightening, "C lydian", true },
        { Preset::parallelDarkening, RuleKind::parallelDarkening, "F mixolydian", true },
        { Preset::steadyDarkening, RuleKind::steadyDarkening, "C mixolydian", true },
        { Preset::tritoneIntervals, RuleKind::tritoneIntervals, "F# ionian", false },
        { Preset::tritoneProgression, RuleKind::tritoneProgression, "F# dorian", false },
        { Preset::tritoneBrightening, RuleKind::tritoneBrightening, "F# lydian", false },
        { Preset::tritoneDarkening, RuleKind::tritoneDarkening, "F# mixolydian", false },
    };

    outgoing.endKey = "C ionian";
    for (const auto& row : relations)
        checkGeneralPurposeRelation (strategy, incoming, outgoing, row.preset, row.rule, row.destination, row.inGeneralPurpose);

    // Reads the default strategy that the last helper call left behind.
    PluginTests::expect (profilesEqual (strategy.transitionProfile.rules, SolvaranTransitionProfile::makeGeneralPurpose().rules),
                         "expected General Purpose to be the default transition profile");

    // Tritone presets, each alone.
    strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (Preset::tritoneIntervals);
    // The table went from C to F#; this is the way back, where 6 + 6 = 12 is C again modulo 12.
    outgoing.endKey = "F# ionian";
    incoming.startKey = "C ionian";
    expectVerdict (true, "expected the same-mode tritone key relationship to work in either root direction");

    strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (Preset::tritoneProgression);
    // A is pitch class 9, and 9 + 6 = 15 gives 3 modulo 12, which is Eb. The locrian case keeps
    // that root, so the mode alone causes the rejection.
    outgoing.endKey = "A aeolian";
    incoming.startKey = "Eb ionian";
    expectVerdict (true, "expected Tritone Progression to wrap Aeolian to Ionian while moving the root +6 semitones");
    incoming.startKey = "Eb locrian";
    expectVerdict (false, "expected Tritone Progression to skip unsupported Locrian");

    // General Purpose from A aeolian.
    strategy = SolvaranMixPlanner::Strategy {};
    struct VerdictRow { const char* destination; bool accepted; const char* message; };
    // outgoing.endKey is still A aeolian. 9 + 5 = 14 gives 2, so D is the parallel target, while A
    // is the steady one. G lies +10 from A, which matches neither root step.
    const VerdictRow fromAeolian[] {
        { "D ionian", true, "expected Parallel Progression to wrap Aeolian to Ionian while moving the root +5 semitones" },
        { "A ionian", true, "expected Steady Progression to wrap Aeolian to Ionian on the same root" },
        { "A locrian", false, "expected unsupported Locrian to remain outside the factory mode wheel" },
        { "G aeolian", false, "expected General Purpose to reject relationships outside its eight rules" },
    };
    for (const auto& row : fromAeolian)
    {
        incoming.startKey = row.destination;
        expectVerdict (row.accepted, row.message);
    }

    // Brightness runs phrygian, aeolian, dorian, mixolydian, ionian, lydian; the darkening calls
    // list it backwards. Steady keeps C throughout, parallel adds 5 per step (C 0, F 5, Bb 10, Eb
    // 3, Ab 8, Db 1), and tritone alternates between C and F# because two steps of 6 make an
    // octave.
    checkModalBrightnessMix (Preset::steadyBrightening, { "C phrygian", "C aeolian", "C dorian", "C mixolydian", "C ionian", "C lydian" });
    checkModalBrightnessMix (Preset::parallelBrightening, { "C phrygian", "F aeolian", "Bb dorian", "Eb mixolydian", "Ab ionian", "Db lydian" });
    checkModalBrightnessMix (Preset::steadyDarkening, { "C lydian", "C ionian", "C mixolydian", "C dorian", "C aeolian", "C phrygian" });
    checkModalBrightnessMix (Preset::parallelDarkening, { "C lydian", "F ionian", "Bb mixolydian", "Eb dorian", "Ab aeolian", "Db phrygian" });
    checkModalBrightnessMix (Preset::tritoneBrightening, { "C phrygian", "F# aeolian", "C dorian", "F# mixolydian", "C ionian", "F# lydian" });
    checkModalBrightnessMix (Preset::tritoneDarkening, { "C lydian", "F# ionian", "C mixolydian", "F# dorian", "C aeolian", "F# phrygian" });

    // Darkening fallback: the last enabled General Purpose rules complete this Mix.
    {
        // C lydian to F ionian and F ionian to Bb mixolydian are both one mode darker with the
        // root at +5, so both links need Parallel Darkening.
        const std::vector<SolvaranLibrary::Track> tracks {
            makeTestTrack ("darkening-fallback-0.wav", "C lydian", "C lydian", 128.0),
            makeTestTrack ("darkening-fallback-1.wav", "F ionian", "F ionian", 128.0),
            makeTestTrack ("darkening-fallback-2.wav", "Bb mixolydian", "Bb mixolydian", 128.0),
        };
        SolvaranMixPlanner::Request request (libraryOf (tracks));
        request.strategy = SolvaranMixPlanner::Strategy {};
        request.targetTrackCount = 3;
        const auto first = SolvaranMixPlanner::generate (request);

        // Six rules leave out Parallel Darkening, so no three-track route remains. The request is
        // changed in place, which is why the full-profile result is generated first.
        request.strategy.transitionProfile.rules.resize (6);
        request.strategy.transitionProfile.rebuildPairTable();
        const auto second = SolvaranMixPlanner::generate (request);

        PluginTests::expect (Result::succeeded (first) && first.slots.size() == 3 && holdsPath (first, 0, tracks[0])
                                 && holdsPath (first, 1, tracks[1]) && holdsPath (first, 2, tracks[2])
                                 && ! Result::succeeded (second),
                             "expected final-priority Parallel Darkening edges to complete a constrained General Purpose Mix "
                             "that the previous six-rule snapshot cannot generate");
    }

    struct WrapRow { const char* from; const char* to; Preset preset; const char* message; };
    // Each row uses the root move its preset normally makes: C for steady, F for parallel, F# for
    // tritone. That leaves the jump from one end of the brightness order to the other as the
    // reason for rejection.
    const WrapRow noWrap[] {
        { "C lydian", "C phrygian", Preset::steadyBrightening, "expected Steady Brightening not to wrap from Lydian to Phrygian" },
        { "C lydian", "F phrygian", Preset::parallelBrightening, "expected Parallel Brightening not to wrap from Lydian to Phrygian" },
        { "C lydian", "F# phrygian", Preset::tritoneBrightening, "expected Tritone Brightening not to wrap from Lydian to Phrygian" },
        { "C phrygian", "C lydian", Preset::steadyDarkening, "expected Steady Darkening not to wrap from Phrygian to Lydian" },
        { "C phrygian", "F lydian", Preset::parallelDarkening, "expected Parallel Darkening not to wrap from Phrygian to Lydian" },
        { "C phrygian", "F# lydian", Preset::tritoneDarkening, "expected Tritone Darkening not to wrap from Phrygian to Lydian" },
    };
    for (const auto& row : noWrap)
    {
        strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (row.preset);
        outgoing.endKey = row.from;
        incoming.startKey = row.to;
        expectVerdict (false, row.message);
    }

    // Replaces the whole rule list, so a factory rule can't accept a pair by accident. The rule is
    // copied in, so its mask has to be rebuilt before the call.
    const auto useOnly = [&strategy] (const SolvaranTransitionProfile::RelationRule& rule)
    {
        strategy.transitionProfile.rules = { rule };
        strategy.transitionProfile.rebuildPairTable();
    };

    // A directed custom rule: phrygian to ionian with any tonic move.
    {
        auto rule = makeTestRelationRule ("Phrygian to Ionian");
        auto& clause = rule.clauses.front();
        // Mode sets are bit masks: 1 << 5 is 32 and selects phrygian, 1 << 0 is 1 and selects
        // ionian.
        clause.sourceMode = { SolvaranTransitionProfile::modeSet, (std::uint8_t) (1 << 5) };
        clause.destinationMode = { SolvaranTransitionProfile::modeSet, (std::uint8_t) (1 << 0) };
        clause.tonicRelation = SolvaranTransitionProfile::anyTonic;
        rule.rebuildMask();
        useOnly (rule);

        outgoing.endKey = "C phrygian";
        incoming.startKey = "F ionian";
        expectVerdict (true, "expected a specific directed Phrygian-to-Ionian rule with any tonic move to be expressible");
        incoming.startKey = "F dorian";
        expectVerdict (false, "expected the specific directed mode rule to reject another destination mode");
    }

    // A relative rule: one step along the mode wheel, no wrap.
    {
        auto rule = makeTestRelationRule ("One mode-wheel step");
        auto& destination = rule.clauses.front().destinationMode;
        destination.kind = SolvaranTransitionProfile::relativeToSource;
        destination.order = 0;
        // One step from ionian is dorian. Aeolian ends this wheel, so with wrap off its step leads
        // nowhere, though the factory progression rules do go from aeolian to ionian.
        destination.step = 1;
        destination.wrap = false;
        rule.rebuildMask();
        useOnly (rule);

        outgoing.endKey = "C ionian";
        incoming.startKey = "C dorian";
        expectVerdict (true, "expected a directed non-wrapping mode-wheel rule to be expressible");
        outgoing.endKey = "C aeolian";
        incoming.startKey = "C ionian";
        expectVerdict (false, "expected a non-wrapping relative mode rule not to cross the end of the mode wheel");
    }

    // A matrix rule survives its text form.
    auto matrix = makeTestRelationRule ("Matrix pair");
    // Fills the diagonal for mode indices 4 and 1 at circle distance 0, which means equal tonics.
    // One call covers the transpositions, and the C cell below samples them.
    matrix.setCircleDiagonal (4, 1, 0, true);
    const auto text = matrix.maskText();
    SolvaranTransitionProfile::RelationRule fresh;
    const auto parsed = text.length() == SolvaranTransitionProfile::maskDigitCount && fresh.parseMask (text);
    PluginTests::expect (parsed && fresh.maskText() == text, "expected arbitrary compiled rule masks to round trip exactly");

    const auto c = parsePitchClass ("C");
    const auto cell = SolvaranTransitionProfile::pairIndex (c, 4, c, 1);
    // Checks fresh and not matrix, so the bit has passed through the text. A negative index is
    // ruled out before the cast to size_t, where it would become a huge position.
    PluginTests::expect (cell >= 0 && fresh.mask.test ((size_t) cell),
                         "expected a matrix-authored Dorian-to-Aeolian same-tonic cell to expand across transpositions");
}
