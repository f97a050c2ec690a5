/*
 * Evaluates a C ionian to F ionian transition, stores its provenance in a slot, then describes
 * that slot again under changed track data or settings. The summary must stay the text written at
 * authoring time, while the differences show up in the changedSinceAuthored flag and the details.
 * One lambda writes the provenance and the other reads it back, so a slot has to be built before
 * the input it is compared against is altered.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::TransitionKind;

void SolvaranTest::runTransitionProvenanceTest()
{
    const auto source = makeTestTrack ("provenance-source.wav", "C ionian", "C ionian", 128.0);
    const auto destination = makeTestTrack ("provenance-destination.wav", "F ionian", "F ionian", 128.0);
    // Same track with another tempo: 127.4 rounds to 127 when the slot is authored, and the later
    // 127.6 rounds to 128, so an edit of 0.2 BPM is enough to change the explanation.
    auto reanalysed = destination;
    reanalysed.bpm = 127.4;

    const SolvaranMixDocument::Settings s;
    auto s2 = s;
    // With the source at 128, an incoming 127 differs by 1 BPM, which these allowances still
    // accept, so the authored and the current evaluation both stay compatible.
    s2.strategy.maximumBpmAdjustment = 1;
    s2.strategy.maximumBpmDifference = 1;
    auto s3 = s;
    s3.strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::steadyHarmony);
    s3.transitionPresetId = "factory/" + SolvaranTransitionPreset::factoryId ((int) SolvaranFactoryTransitionPreset::steadyHarmony);
    s3.transitionPresetName = SolvaranTransitionPreset::factoryName ((int) SolvaranFactoryTransitionPreset::steadyHarmony);
    auto s4 = s;
    s4.keyProfile = KeyProfile { KeyContourType::none, 83.0 };

    // Hands the evaluation back through the reference parameter so the caller can compare its
    // explanation with the later summary. The profile name is fixed to General Purpose, which the
    // details must still show after the settings move to another profile.
    const auto authoredSlot = [&source] (const SolvaranLibrary::Track& incoming, const SolvaranMixDocument::Settings& settings,
                                         TransitionEvaluation& evaluation)
    {
        evaluation = evaluateTransition (source, incoming, settings.strategy, TransitionKind::normal, {}, 128.0);
        SolvaranMixPlanner::Slot slot;
        slot.path = incoming.referenceKey();
        slot.approvedIncomingPath = source.referenceKey();
        slot.transitionProvenance = buildTransitionProvenance (source, incoming, settings, "General Purpose", TransitionOrigin::generated,
                                                               128.0, evaluation, 0);
        return slot;
    };

    SolvaranMixPlanner::Slot previous;
    previous.path = source.referenceKey();
    const auto describe = [&] (const SolvaranLibrary::Track& incoming, const SolvaranMixPlanner::Slot& slot,
                               const SolvaranMixDocument::Settings& settings, const juce::String& profileName)
    {
        return describeIncomingTransition (source, incoming, previous, slot, settings, 128.0, profileName, false);
    };

    TransitionEvaluation e1, e2;
    const auto slot2 = authoredSlot (destination, s, e1);
    const auto d1 = describe (destination, slot2, s, "General Purpose");
    PluginTests::expect (e1.compatible && d1.fromProvenance && ! d1.changedSinceAuthored && d1.summary == e1.explanation,
                         "expected a generated transition to retain its exact authored explanation while its settings still agree");

    const auto slot3 = authoredSlot (reanalysed, s2, e2);
    // Must follow the authoring call: slot3 already holds the 127 BPM text, and the same track
    // object now yields 128.
    reanalysed.bpm = 127.6;
    const auto d2 = describe (reanalysed, slot3, s2, "General Purpose");
    PluginTests::expect (e2.compatible && e2.explanation.contains ("127 BPM") && d2.incoming.compatible && d2.incoming.explanation.contains ("128 BPM")
                             && d2.changedSinceAuthored && d2.summary == e2.explanation && d2.details.contains ("Current settings: effective BPM 128"),
                         "expected reanalysis that changes effective BPM within the allowances to preserve and flag the authored tempo explanation");

    // slot2 is reused with its old provenance. C to F moves the root, which Steady Harmony doesn't
    // match, so the current verdict is a mismatch that belongs in the details and not in the
    // summary.
    const auto d3 = describe (destination, slot2, s3, "Steady Harmony");
    PluginTests::expect (d3.fromProvenance && d3.changedSinceAuthored && d3.summary == e1.explanation
                             && ! d3.summary.containsIgnoreCase ("current settings"),
                         "expected iterative profile changes to preserve the authored row explanation instead of relabeling an existing transition");
    PluginTests::expect (d3.details.contains ("Origin: Mix generation") && d3.details.contains ("Transition profile: General Purpose")
                             && d3.details.contains ("Current settings: No compatible profile match under Steady Harmony"),
                         "expected current-setting disagreement to remain secondary provenance detail in the app tooltip");

    // The strategy is unchanged here, so the key profile is the sole setting that can raise the
    // changed flag.
    const auto d4 = describe (destination, slot2, s4, "General Purpose");
    PluginTests::expect (d4.changedSinceAuthored && d4.summary == e1.explanation
                             && d4.details.contains ("Key profile: " + keyProfileDisplayName (s.keyProfile))
                             && d4.details.contains ("Current settings: key profile " + keyProfileDisplayName (s4.keyProfile)),
                         "expected key-evidence setting changes to preserve and identify the profile that originally explained the transition");
}
