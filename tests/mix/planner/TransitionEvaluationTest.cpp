/*
 * Pins how a pair of tracks is judged: first from bare keys and tempos, where the matched rule,
 * the tempo and the kind of pair give a strength and an explanation, then from a request, whose
 * slots and Saved Gems decide the kind. Acceptance joins the two by picking the keys for the
 * chosen matching scope and the corrected tempos. The last test covers the score that chroma
 * evidence adds for a rule.
 */
#include <gtest/gtest.h>

#include "mix/planner/SolvaranTransitionEvaluation.h"

namespace
{
    using SolvaranMixPlanner::TransitionKind;
    using SolvaranMixPlanner::TransitionKindRecord;

    // Root first, counted from A = 0, then the mode: 0 is ionian, 1 aeolian and 4 dorian.
    constexpr Kv7Key cIonian { 3, 0 }, fIonian { 8, 0 }, cAeolian { 3, 1 }, dAeolian { 5, 1 }, aAeolian { 0, 1 },
                     cDorian { 3, 4 }, gbIonian { 9, 0 };

    // Fixes the Mix BPM at 120 and plays both tracks there by default, so a case meets the tempo
    // check only when it passes other tempos.
    TransitionEvaluation evaluate (Kv7Key from, Kv7Key to, TransitionKind kind = TransitionKind::normal,
                                   TransitionKindRecord record = {}, double fromBpm = 120.0, double toBpm = 120.0,
                                   const SolvaranMixPlanner::Strategy& strategy = {})
    {
        return evaluateKeyTransition (from, to, {}, {}, strategy, fromBpm, toBpm, 120.0, kind, record, true);
    }

    // Sets a start key but no end key or whole-track key; tests that depend on those add them.
    SolvaranLibrary::Track trackIn (const juce::String& path, const juce::String& startKey, double bpm)
    {
        SolvaranLibrary::Track track;
        track.path = path;
        track.startKey = startKey;
        track.bpm = bpm;
        track.keyModel = KeyModel::benchmarkGuidedModal;
        return track;
    }
}

TEST (TransitionEvaluation, StrengthFollowsRuleRankAndKind)
{
    struct Case { Kv7Key from, to; TransitionKind kind; TransitionKindRecord record; double strength; const char* text; };
    // A rule gives 100 per rank plus 20 for the tempo: 8 x 100 + 20 = 820 at the top and 100 + 20
    // = 120 at the bottom. A Saved Gem of rank 3 gives 900 + 40 + 3 x 20 + 20 = 1020. A locked
    // pair that matches a rule earns that rule's 720 and no bonus.
    const Case cases[] = {
        { aAeolian, dAeolian, TransitionKind::normal, {}, 820.0, "Parallel Intervals | 120 BPM" },
        { cDorian, cAeolian, TransitionKind::normal, {}, 120.0, "Steady Darkening | 120 BPM" },
        { cIonian, cIonian, TransitionKind::guidedHarmony, { TransitionKind::guidedHarmony, 0, true }, 1060.0,
          "Rev Azodev | Steady Harmony | 120 BPM" },
        { cIonian, gbIonian, TransitionKind::savedGem, { TransitionKind::savedGem, 3, true }, 1020.0, "Saved gem 3 | 120 BPM" },
        { cIonian, cIonian, TransitionKind::lockedPair, { TransitionKind::lockedPair, 0, true }, 720.0, "Steady Harmony | 120 BPM" },
    };

    for (const auto& c : cases)
    {
        const auto e = evaluate (c.from, c.to, c.kind, c.record);
        EXPECT_TRUE (e.compatible) << c.text;
        EXPECT_EQ (e.strength, c.strength) << c.text;
        EXPECT_EQ (e.explanation, juce::String (c.text));
    }

    const auto locked = evaluate (cIonian, gbIonian, TransitionKind::lockedPair, { TransitionKind::lockedPair, 0, true });
    EXPECT_TRUE (locked.compatible);
    // With no rule matched, only the tempo term of 20 is left, so a kept pair ranks below any rule
    // match.
    EXPECT_EQ (locked.strength, 20.0);
    // The escaped bytes are a middle dot in UTF-8, hence the explicit fromUTF8.
    EXPECT_EQ (locked.explanation, juce::String::fromUTF8 ("Outside profile \xc2\xb7 kept because locked | 120 BPM"));
    // The lock matters only outside the profile; when a rule fits, the pair is reported as normal.
    EXPECT_EQ (evaluate (cIonian, cIonian, TransitionKind::lockedPair, { TransitionKind::lockedPair, 0, true }).kind,
               TransitionKind::normal);
}

TEST (TransitionEvaluation, RefusesPairsOutsideTheProfileOrTheTempoAllowances)
{
    const auto outside = evaluate (cIonian, gbIonian);
    EXPECT_FALSE (outside.compatible);
    // A key refusal leaves the explanation empty, whereas the tempo refusal below names the
    // allowance.
    EXPECT_TRUE (outside.explanation.isEmpty());

    const auto tempo = evaluate (cIonian, fIonian, TransitionKind::normal, {}, 124.0, 126.0);
    EXPECT_FALSE (tempo.compatible);
    EXPECT_EQ (tempo.explanation, "Effective BPM exceeds the 0 BPM allowance from Mix BPM");

    // A tempo of 0 is refused even though the other track matches the Mix exactly.
    EXPECT_FALSE (evaluate (cIonian, fIonian, TransitionKind::normal, {}, 0.0, 120.0).compatible);
    EXPECT_FALSE (evaluate ({ 3, 6 }, fIonian).compatible);   // locrian has no key state
}

TEST (TransitionEvaluation, PitchShiftMovesTheKeysBeforeTheRuleLookup)
{
    SolvaranMixPlanner::Strategy strategy;
    strategy.bpmStrategy = BpmStrategy::pitchShift;
    strategy.pitchShiftMaximumSemitones = 2;

    // 120 BPM into a Mix at 127 plays one semitone up: C ionian then sounds as Db ionian, and
    // Db ionian into Gb ionian is a fifth down.
    const auto e = evaluateKeyTransition (cIonian, gbIonian, {}, {}, strategy, 127.0, 120.0, 127.0,
                                          TransitionKind::normal, {}, true);
    // The source already plays at 127 and stays at root 3, while the destination moves from 9 to
    // 10. That is seven semitones up, which no rule covers.
    EXPECT_FALSE (e.compatible);

    // Only the destination shifts, from root 8 to 9, and 9 - 4 = 5 semitones up is the same step
    // as C to F. Unshifted, the step would be 4.
    const auto shifted = evaluateKeyTransition ({ 4, 0 }, { 8, 0 }, {}, {}, strategy, 127.0, 120.0, 127.0,
                                                TransitionKind::normal, {}, true);
    EXPECT_TRUE (shifted.compatible);
    EXPECT_EQ (shifted.pitchShiftSemitones, 1);
    EXPECT_EQ (shifted.relationRuleId, "parallel-intervals");
    EXPECT_EQ (shifted.explanation, "Parallel Intervals | +1 st to 127 BPM");
}

TEST (TransitionEvaluation, SavedGemsAndSlotApprovalsGiveTheKind)
{
    // The library may be empty, because the kind is decided from paths, slots and Gems alone.
    SolvaranMixPlanner::Request request (std::make_shared<const std::vector<SolvaranLibrary::Track>>());
    request.slots.resize (3);
    request.slots[1].path = "/m/b.wav";
    request.slots[1].approval = SlotApproval::guidedHarmony;
    // The approval is tied to this incoming track; the same slot reached from /m/x.wav gets no
    // special treatment.
    request.slots[1].approvedIncomingPath = "/m/a.wav";
    request.slots[2].path = "/m/c.wav";
    request.slots[2].locked = true;
    request.slots[1].locked = true;

    // Slot 1 is locked as well, but slot 0 is not, and the approval gives the kind.
    EXPECT_EQ (request.savedGemCount (1, "/m/a.wav", "/m/b.wav").kind, TransitionKind::guidedHarmony);
    EXPECT_EQ (request.savedGemCount (2, "/m/b.wav", "/m/c.wav").kind, TransitionKind::lockedPair);
    // Position 0 has nothing coming in, so the approved pair does not count there.
    EXPECT_FALSE (request.savedGemCount (0, "/m/a.wav", "/m/b.wav").special);
    EXPECT_FALSE (request.savedGemCount (1, "/m/x.wav", "/m/b.wav").special);

    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = "/m/x.wav";
    gem.destinationPath = "/m/y.wav";
    gem.rank = -2;
    request.savedGems.push_back (gem);
    // Position 5 lies beyond the three slots, yet the Gem is found by its paths. The negative rank
    // is reported as 0.
    const auto answer = request.savedGemCount (5, "/m/x.wav", "/m/y.wav");
    EXPECT_TRUE (answer.special);
    EXPECT_EQ (answer.kind, TransitionKind::savedGem);
    EXPECT_EQ (answer.gemRank, 0);
}

TEST (TransitionEvaluation, AcceptanceUsesScopeKeysTempoAndSavedGems)
{
    SolvaranMixPlanner::Request request (std::make_shared<const std::vector<SolvaranLibrary::Track>>());
    SolvaranMixDocument::Settings settings;

    auto from = trackIn ("/m/a.wav", "C ionian", 120.0);
    // A aeolian into D aeolian is five semitones up, a Parallel Intervals step, so the pair passes
    // on the end key.
    from.endKey = "A aeolian";                       // split-track leaves on the end key
    auto to = trackIn ("/m/b.wav", "D aeolian", 60.0);
    to.bpmOverride = 120.0;                          // the tempo correction is what counts

    EXPECT_TRUE (acceptsTransition (request, settings, 120.0, 1, from, to));

    // Whole-track scope compares the tracks' whole-track keys instead.
    settings.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
    // C ionian to Gb ionian matches no rule. The start and end keys stay as they were, so only the
    // change of scope can turn the answer.
    from.key = "C ionian";
    to.key = "Gb ionian";
    EXPECT_FALSE (acceptsTransition (request, settings, 120.0, 1, from, to));

    // A saved Gem makes the pair usable outside the profile.
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = from.path;
    gem.destinationPath = to.path;
    request.savedGems.push_back (gem);
    EXPECT_TRUE (acceptsTransition (request, settings, 120.0, 1, from, to));

    // The Gem is still saved, so this shows that it excuses the keys but not the tempo.
    to.bpmOverride.reset();                          // 60 BPM is outside the allowance at 120
    EXPECT_FALSE (acceptsTransition (request, settings, 120.0, 1, from, to));
}

TEST (TransitionEvaluation, ChromaDetailRewardsEvidenceThatFitsTheRule)
{
    const auto profile = SolvaranTransitionProfile::generalPurpose();
    // A reference into profile, which therefore has to stay alive through the test.
    const auto& steady = profile.rules[1];   // same key
    std::array<double, 72> a {}, b {};
    // Without any evidence the answer is -1, distinct from the 0 given when the evidence speaks
    // against the rule.
    EXPECT_EQ (chromaDetailBits (a, b, steady), -1.0);

    a[0] = 1.0;                              // A ionian both sides: certainly a same-key pair
    b[0] = 1.0;
    // 72 keys a side make 5184 pairs, of which 72 share a key. Certainty is thus 72 times better
    // than chance, about 6.17 bits.
    EXPECT_NEAR (chromaDetailBits (a, b, steady), std::log2 (5184.0 / 72.0), 1e-9);

    b[0] = 0.0;
    b[1] = 1.0;                              // Bb ionian: never a same-key pair
    EXPECT_EQ (chromaDetailBits (a, b, steady), 0.0);
}
