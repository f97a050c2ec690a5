/*
 * Pins exact numbers and wording of the planner, so a change to scoring, message text or the order
 * of checks shows up as a failed row. One table runs single track pairs through
 * evaluateTransition; a second edits a fresh Request per row and compares the message generate
 * returns. Between them, a sequence of provenance checks builds a record under one set of settings
 * and then describes it while settings and slots change step by step, so the order of those steps
 * matters.
 */
#include <gtest/gtest.h>

#include "PlannerFixtures.h"

#include <functional>

namespace
{
    using namespace SolvaranMixPlanner;
    using plannerFixtures::makeLibrary;
    using plannerFixtures::makeTrack;
    using plannerFixtures::lockedSlot;

    // Non-ASCII text goes through fromUTF8 because juce::String's plain char constructor expects
    // ASCII.
    const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");
    const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");

    // Starts from the default strategy and applies the optional edit last, so an edit may override
    // the policy too. The check is needed because calling an empty std::function throws.
    Strategy strategyWith (BpmStrategy policy, std::function<void (Strategy&)> edit = {})
    {
        Strategy strategy;
        strategy.bpmStrategy = policy;
        if (edit)
            edit (strategy);

        return strategy;
    }
}

TEST (PlannerGoldenValues, EvaluationsProvenanceAndGenerationMessages)
{
    // Evaluation strengths and texts (General Purpose, eight enabled rules).
    struct Evaluation
    {
        // Streamed into each expectation, since a failure inside the loop would otherwise not tell
        // which row it came from.
        const char* what;
        const char* from; double fromBpm;
        const char* to; double toBpm;
        Strategy strategy;
        TransitionKind kind;
        // Carries the gem's rank, which changes both strength and text: rank 2 reads "Saved gem
        // 2", while rank 0 drops the number. Normal rows pass a default record.
        TransitionKindRecord record;
        // Texts show the tempo rounded, as the keylock row proves with 127.6 printed as 128 BPM.
        double mixBpm;
        // The same C to Gb pair is refused as a normal transition but accepted as a locked pair or
        // a saved gem, so compatibility depends on the kind as well as on the keys.
        bool compatible;
        // With eight enabled rules the expected values run from 800 for the top rule to 100 for
        // the last, and a matched tempo adds 20, hence 820 and 120. An ignored tempo adds nothing.
        // The gem rows fit 940 plus 20 per rank: rank 2 without tempo is 980, rank 3 with tempo is
        // 1000 + 20. A locked pair outside the profile keeps just the tempo's 20. Refused pairs
        // have strength 0.
        double strength;
        // May be filled for a refused pair as well: the tempo allowance row explains its refusal,
        // while the tritone and missing tempo rows expect an empty text.
        juce::String text;
    };

    const TransitionKindRecord locked { TransitionKind::lockedPair, 0, true }, guided { TransitionKind::guidedHarmony, 0, true };
    // Two rows need arithmetic. Going from 121 to 128 BPM is 12 * log2 (128 / 121), about 0.974
    // semitones, at a cost of 10 each, so 820 drops to about 810.26; the shift also lifts E to F,
    // which is why the rule is the one for C to F. In the row of tracks too far apart, 124 and 134
    // are each 5 BPM from 129 and within the adjustment limit, but they differ by 10 where 4 is
    // allowed.
    const Evaluation evaluations[] = {
        { "top rule", "C ionian", 128, "F ionian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::normal, {}, 128, true, 820, "Parallel Intervals | 128 BPM" },
        { "tempo ignored", "C ionian", 128, "F ionian", 128, strategyWith (BpmStrategy::none), TransitionKind::normal, {}, 128, true, 800, "Parallel Intervals | BPM ignored" },
        { "locked outside the profile", "C ionian", 128, "Gb ionian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::lockedPair, locked, 128, true, 20,
          "Outside profile " + dot + " kept because locked | 128 BPM" },
        { "locked inside the profile", "C ionian", 128, "C ionian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::lockedPair, locked, 128, true, 720, "Steady Harmony | 128 BPM" },
        { "saved gem of rank 2", "C ionian", 128, "C ionian", 128, strategyWith (BpmStrategy::none), TransitionKind::savedGem, { TransitionKind::savedGem, 2, true }, 128, true, 980,
          "Saved gem 2 | Steady Harmony | BPM ignored" },
        { "saved gem of rank 0", "C ionian", 128, "C ionian", 128, strategyWith (BpmStrategy::none), TransitionKind::savedGem, { TransitionKind::savedGem, 0, true }, 128, true, 940,
          "Saved gem | Steady Harmony | BPM ignored" },
        { "saved gem outside the profile", "C ionian", 128, "Gb ionian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::savedGem, { TransitionKind::savedGem, 3, true }, 128, true, 1020,
          "Saved gem 3 | 128 BPM" },
        { "rev azodev", "C ionian", 128, "C ionian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::guidedHarmony, guided, 128, true, 1060, "Rev Azodev | Steady Harmony | 128 BPM" },
        { "last rule", "C dorian", 128, "C aeolian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::normal, {}, 128, true, 120, "Steady Darkening | 128 BPM" },
        { "shifted up a semitone", "C ionian", 128, "E ionian", 121, strategyWith (BpmStrategy::pitchShift), TransitionKind::normal, {}, 128, true, 800 + 20 - 10 * 12 * std::log2 (128.0 / 121.0),
          "Parallel Intervals | +1 st to 128 BPM" },
        { "native under pitch shift", "C ionian", 128, "F ionian", 128, strategyWith (BpmStrategy::pitchShift), TransitionKind::normal, {}, 128, true, 820, "Parallel Intervals | 128 BPM, native" },
        { "half-time", "C ionian", 128, "F ionian", 64, strategyWith (BpmStrategy::roundedMatch, [] (Strategy& s) { s.includeHalfDoubleTime = true; }), TransitionKind::normal, {}, 128, true, 820,
          "Parallel Intervals | 128 BPM equivalent, half-time" },
        { "keylock", "C ionian", 128, "F ionian", 128, strategyWith (BpmStrategy::keylock), TransitionKind::normal, {}, 127.6, true, 820, "Parallel Intervals | 128 BPM, keylock" },
        { "tracks too far apart", "C ionian", 124, "F ionian", 134, strategyWith (BpmStrategy::roundedMatch, [] (Strategy& s) { s.maximumBpmAdjustment = 5; s.maximumBpmDifference = 4; }),
          TransitionKind::normal, {}, 129, false, 0, "Effective BPM exceeds the 4 BPM allowance between tracks" },
        { "tritone as a normal pair", "C ionian", 128, "Gb ionian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::normal, {}, 128, false, 0, "" },
        { "no tempo", "C ionian", 0, "F ionian", 128, strategyWith (BpmStrategy::roundedMatch), TransitionKind::normal, {}, 128, false, 0, "" },
    };

    for (const auto& e : evaluations)
    {
        // The empty end key makes each track keep one key throughout, so a row's two keys are the
        // ones that meet at the transition.
        const auto from = makeTrack ({ "/m/a.wav", e.from, "", e.fromBpm });
        const auto to = makeTrack ({ "/m/b.wav", e.to, "", e.toBpm });
        const auto result = evaluateTransition (from, to, e.strategy, e.kind, e.record, e.mixBpm);
        EXPECT_EQ (result.compatible, e.compatible) << e.what;
        // A tolerance is needed for the pitch shift row, whose expected value comes from a
        // logarithm.
        EXPECT_NEAR (result.strength, e.strength, 1e-9) << e.what;
        EXPECT_EQ (result.explanation, e.text) << e.what;
    }

    // The end key that a transition does not use still has to be allowed.
    {
        auto to = makeTrack ({ "/m/b.wav", "F ionian", "G ionian", 128 });
        // Root bits count semitones with C at bit 3, so bit 10 is G. All twelve roots but G stay
        // allowed: C to F alone would pass, and the refusal can come only from the second track's
        // end key.
        const auto strategy = strategyWith (BpmStrategy::roundedMatch, [] (Strategy& s) { s.allowedRoots = (std::uint16_t) (4095 & ~(1 << 10)); });
        EXPECT_FALSE (evaluateTransition (makeTrack ({ "/m/a.wav", "C ionian", "", 128 }), to, strategy, TransitionKind::normal, {}, 128).compatible);
    }

    // Chroma detail: no evidence gives -1, uniform evidence 0.
    {
        // The braces zero the first array only; the second holds indeterminate values until fill
        // runs.
        std::array<double, 72> zero {}, uniform;
        uniform.fill (1.0);
        const auto rule = SolvaranTransitionProfile::RelationRule::makeBuiltIn (SolvaranRelationRuleKind::steadyHarmony);
        EXPECT_EQ (chromaDetailBits (zero, uniform, rule), -1.0);
        EXPECT_NEAR (chromaDetailBits (uniform, uniform, rule), 0.0, 1e-12);
    }

    // Provenance summaries and the explanation of a transition authored at another Mix BPM.
    {
        SolvaranMixDocument::Settings settings;
        // Leaves room for the later move to 126 BPM, which is exactly 2 away from both tracks.
        settings.strategy.maximumBpmAdjustment = 2;
        const auto a = makeTrack ({ "/m/a.wav", "C ionian", "", 128 });
        const auto b = makeTrack ({ "/m/b.wav", "F ionian", "", 128 });

        // Left at its defaults, this stands for a pair the rules did not accept. The summary then
        // falls back to the origin: a manual edit reads "Manual placement", a generated one
        // "Retained transition".
        TransitionEvaluation refused;
        EXPECT_EQ (buildTransitionProvenance (a, b, settings, "General Purpose", TransitionOrigin::manualEdit, 128, refused, 0).summary, "Manual placement");
        TransitionEvaluation gem;
        gem.compatible = true;
        // The text has no rank on purpose; the rank 4 passed separately has to be worked into the
        // summary.
        gem.explanation = "Saved gem | Parallel Intervals | 128 BPM";
        EXPECT_EQ (buildTransitionProvenance (a, b, settings, "General Purpose", TransitionOrigin::savedGem, 128, gem, 4).summary,
                   "Saved gem 4 | Parallel Intervals | 128 BPM");
        EXPECT_EQ (buildTransitionProvenance (a, b, settings, "", TransitionOrigin::generated, 128, refused, 0).summary, "Retained transition");

        Slot outgoing, incoming;
        outgoing.path = "/m/a.wav";
        incoming.path = "/m/b.wav";
        incoming.approvedIncomingPath = "/m/a.wav";
        // Evaluated and recorded before the settings are changed below, so the record keeps the
        // rules and the 128 BPM it was authored with.
        const auto authored = evaluateTransition (a, b, settings.strategy, TransitionKind::normal, {}, 128);
        incoming.transitionProvenance = buildTransitionProvenance (a, b, settings, "General Purpose", TransitionOrigin::generated, 128, authored, 0);

        const auto unchanged = describeIncomingTransition (a, b, outgoing, incoming, settings, 128, "General Purpose", false);
        EXPECT_TRUE (unchanged.fromProvenance);
        EXPECT_FALSE (unchanged.changedSinceAuthored);

        // Moving the Mix BPM does not rewrite the record: the summary still says 128 BPM, and the
        // new tempo appears only in the closing "Current settings" part of the details.
        const auto moved = describeIncomingTransition (a, b, outgoing, incoming, settings, 126, "General Purpose", false);
        EXPECT_TRUE (moved.changedSinceAuthored);
        EXPECT_EQ (moved.summary, "Parallel Intervals | 128 BPM");
        EXPECT_EQ (moved.details, "Incoming transition: Parallel Intervals | 128 BPM\nOrigin: Mix generation\nTransition profile: General Purpose\n"
                                  "Key detector: Benchmark-Guided Modal\nKey profile: ECMA-418 (Precise)\nKey matching: Start / end keys\n"
                                  "BPM strategy: Same Mix BPM\nOriginal boundary keys: C Ionian" + arrow + "F Ionian\nCurrent settings: Mix BPM 126.0");

        // From here on the settings differ from the record in policy and profile. C to F no longer
        // matches, as steady harmony is the only rule left, and the details must report both
        // differences.
        settings.strategy.bpmStrategy = BpmStrategy::keylock;
        settings.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        const auto rules = describeIncomingTransition (a, b, outgoing, incoming, settings, 128, "Steady only", false);
        EXPECT_TRUE (rules.details.endsWith ("Current settings: No compatible profile match under Steady only; BPM strategy Same Mix BPM + keylock")) << rules.details;

        // A record naming another destination no longer belongs to this pair. It is passed over
        // and the pair is judged by the current rules, which refuse it.
        incoming.transitionProvenance->destinationPath = "/m/elsewhere.wav";
        const auto stale = describeIncomingTransition (a, b, outgoing, incoming, settings, 128, "Steady only", false);
        EXPECT_FALSE (stale.fromProvenance);
        EXPECT_EQ (stale.details, "Incoming transition: No compatible transition under current rules");

        // Locking both slots makes the same refused pair acceptable again. The text now takes its
        // tempo part from the current keylock policy, not from the old record.
        outgoing.locked = incoming.locked = true;
        const auto retained = describeIncomingTransition (a, b, outgoing, incoming, settings, 128, "Steady only", false);
        EXPECT_EQ (retained.summary, "Retained transition | 128 BPM, keylock");
    }

    // Every generation message.
    struct Message { const char* what; std::function<void (Request&)> edit; const char* text; };
    // Some rows break two conditions to fix which check reports first: with rules and roots both
    // off, the rule message wins, and with nine positions asked of six tracks, the lock message
    // wins over the count message. Positions in messages start at one, so a lock in the third slot
    // is position 3.
    const Message messages[] = {
        { "all rules off", [] (Request& r) { for (auto& rule : r.strategy.transitionProfile.rules) rule.enabled = false; r.strategy.allowedRoots = 0; },
          "Enable at least one relation rule" },
        { "root bit 12", [] (Request& r) { r.strategy.allowedRoots = 4096; }, "Enable at least one valid root in Allowed Keys" },
        { "mode bit 6", [] (Request& r) { r.strategy.allowedModes = 64; }, "Enable at least one valid mode in Allowed Keys" },
        { "locked track deleted", [] (Request& r) { r.slots = { {}, {}, lockedSlot ("/m/gone.wav") }; },
          "Locked track at position 3 is missing or no longer has usable key and BPM" },
        { "locked track deleted, tempo ignored", [] (Request& r) { r.strategy.bpmStrategy = BpmStrategy::none; r.slots = { {}, {}, lockedSlot ("/m/gone.wav") }; },
          "Locked track at position 3 is missing or no longer has usable key" },
        { "locked track in a disabled root", [] (Request& r) { r.strategy.allowedRoots = 1 << 8; r.slots = { lockedSlot ("/m/c.wav") }; },
          "Locked track at position 1 uses a disabled root or mode" },
        { "locked track off the Mix BPM", [] (Request& r) { r.hasMixBpm = true; r.mixBpm = 128; r.slots = { lockedSlot ("/m/slow.wav") }; },
          "Locked track at position 1 does not match the Mix BPM" },
        { "locked track shifted into a disabled root", [] (Request& r)
            {
                r.strategy.bpmStrategy = BpmStrategy::pitchShift;
                r.strategy.allowedRoots = 1 << 3;         // C only; the 121 BPM track plays as Db at 128
                r.hasMixBpm = true;
                r.mixBpm = 128;
                r.slots = { lockedSlot ("/m/shift.wav") };
            }, "Locked track at position 1 uses a disabled shifted root or mode" },
        { "no track count", [] (Request& r) { r.targetTrackCount = 0; }, "The requested track count must be at least one" },
        { "no usable track", [] (Request& r) { r.sourcePlaylistPaths = { "/m/elsewhere.wav" }; },
          "No analyzed tracks with key and BPM satisfy the selected source and Mix filters" },
        { "locks beyond the library", [] (Request& r) { r.slots.resize (9); r.slots[8] = lockedSlot ("/m/c.wav"); r.targetTrackCount = 9; },
          "The locked positions require more tracks than are available" },
        { "count below the locks", [] (Request& r) { r.slots.resize (4); r.slots[3] = lockedSlot ("/m/c.wav"); r.targetTrackCount = 2; },
          "The requested track count cannot contain the current locked positions" },
        { "count above the library", [] (Request& r) { r.targetTrackCount = 7; }, "The requested track count exceeds the available unique tracks" },
        { "position emptied by exclusions", [] (Request& r)
            {
                // All six library tracks are excluded for the second slot alone, so the message
                // has to name that position and not the library as a whole.
                r.slots.resize (2);
                r.slots[1].excludedPaths = { "/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav", "/m/slow.wav", "/m/shift.wav" };
            }, "No eligible tracks remain for position 2" },
        { "no route", [] (Request& r) { r.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::tritoneIntervals); },
          "No compatible route satisfies the current locks, exclusions, and transition rules" },
        { "sequences cannot fit", [] (Request& r)
            {
                r.lockedSequencesMayMove = true;
                // The Closer is locked directly ahead of the Intro and a third lock stands apart.
                // Five slots must also shrink to four, which is tried only because the sequences
                // may move.
                r.slots = { {}, lockedSlot ("/m/a.wav", false, true), lockedSlot ("/m/b.wav", true, false), {}, lockedSlot ("/m/c.wav") };
                r.targetTrackCount = 4;
            }, "The locked sequences cannot fit between the Intro and Closer at the requested track count" },
        { "budget spent before any route", [] (Request& r)
            {
                r.lockedSequencesMayMove = true;
                // With no nodes and no time the search cannot finish, so the message must speak of
                // the budget and not claim that no route exists.
                r.nodeAllowance = 0;
                r.autoBudgetMilliseconds = 0;
                r.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
                r.slots = { {}, lockedSlot ("/m/c.wav") };
                r.targetTrackCount = 3;
            }, "No compatible route was found within the automatic search budget" },
    };

    // Six tracks in the keys C, F and Bb. No two of these lie a tritone apart, which is what
    // leaves the tritone-only row without a route. The tracks at 100 and 121 BPM serve the tempo
    // and shift rows.
    const auto library = makeLibrary ({ { "/m/a.wav", "C ionian", "", 128 }, { "/m/b.wav", "F ionian", "", 128 },
                                        { "/m/c.wav", "Bb ionian", "", 128 }, { "/m/d.wav", "C ionian", "", 128 },
                                        { "/m/slow.wav", "C ionian", "", 100 }, { "/m/shift.wav", "C ionian", "", 121 } });

    for (const auto& m : messages)
    {
        // A new Request per row keeps one edit from leaking into the next. The count is set before
        // the edit so that a row can replace it.
        Request request (library);
        request.targetTrackCount = 3;
        m.edit (request);
        const auto result = generate (request);
        EXPECT_EQ (result.message, m.text) << m.what;
        // A failed generation returns no partial mix and is not reported as cancelled.
        EXPECT_TRUE (result.slots.empty()) << m.what;
        EXPECT_FALSE (result.cancelled) << m.what;
    }
}
