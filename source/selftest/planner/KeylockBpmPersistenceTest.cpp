/*
 * Builds a two-slot keylock Mix whose second slot carries transition provenance, then checks that
 * the evidence survives saving, settings changes, undo and hand-edited JSON. One document runs
 * through the whole test: it is round-tripped, put into a history, tightened, undone, redone,
 * serialised and finally reset. Each stage relies on the state left by the one before, so the
 * order matters. The JSON stages work on a parsed copy of the document and leave the document
 * itself alone.
 */
#include "selftest/planner/PlannerTestSupport.h"
#include "mix/documents/SolvaranMixHistory.h"

namespace
{
    SolvaranMixDocument::LoadResult loadText (const juce::String& text)
    {
        return SolvaranMixDocument::load (text, "Mix project state");
    }

    juce::String multiLineText (const juce::var& value)
    {
        // The false argument asks for multi-line output, and 15 caps the decimal places written
        // for doubles.
        return juce::JSON::toString (value, false, 15);
    }
}

void SolvaranTest::runKeylockBPMPersistenceAndProvenanceTest()
{
    SolvaranMixDocument d;
    // This is a reference into the document, so every later write through it, such as the
    // tightened allowance, changes d itself.
    auto& strategy = d.settings.strategy;
    strategy.bpmStrategy = BpmStrategy::keylock;
    // The limits sit exactly on the two tracks: 120 is 8 below the 128 target, and 123 to 120 is a
    // gap of 3. Lowering either limit by one therefore makes the pair fail.
    strategy.maximumBpmAdjustment = 8;
    strategy.maximumBpmDifference = 3;
    strategy.useChromaDetailRanking = false;
    d.settings.targetBpm = 128.0;

    const auto source = makeTestTrack ("keylock-provenance-source.wav", "C ionian", "C ionian", 123.0);
    const auto destination = makeTestTrack ("keylock-provenance-destination.wav", "C ionian", "C ionian", 120.0);
    const auto e = evaluateTransition (source, destination, strategy, SolvaranMixPlanner::TransitionKind::normal, {}, 128.0);
    d.slots.resize (2);
    d.slots[0].path = source.path;
    d.slots[1].path = destination.path;
    d.slots[1].approvedIncomingPath = source.path;
    d.slots[1].transitionProvenance = buildTransitionProvenance (source, destination, d.settings, "General Purpose",
                                                                 TransitionOrigin::generated, 128.0, e, 0);

    const auto l = roundTripMixDocument (d);
    // The size check avoids indexing a slot that a failed load did not produce. The conditional
    // yields a temporary optional, which the const reference keeps alive to the end of the
    // function.
    const auto& loadedProvenance = l.document.slots.size() > 1 ? l.document.slots[1].transitionProvenance : std::nullopt;
    PluginTests::expect (l.error.isEmpty() && l.document == d && loadedProvenance.has_value()
                             && loadedProvenance->sourceEffectiveBpm == std::optional<double> (123.0)
                             && loadedProvenance->destinationEffectiveBpm == std::optional<double> (120.0),
                         "expected keylock mode, allowances, and original BPM context to round trip");

    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);
    // The baseline revision must hold the document with allowance 8 before the change, because the
    // undo below is expected to return to it.
    history.revisions[(size_t) history.currentIndex].document = d;

    // At 7 the destination is out of range, since 128 - 120 = 8. The stored provenance was built
    // under 8, so the summary must still equal the old explanation while the details report the
    // new failure.
    strategy.maximumBpmAdjustment = 7;
    const auto x = describeIncomingTransition (source, destination, d.slots[0], d.slots[1], d.settings, 128.0, "General Purpose", false);
    PluginTests::expect (! x.incoming.compatible && x.changedSinceAuthored && x.summary == e.explanation && x.details.contains ("Original BPM exceeds"),
                         "expected a tighter original-tempo limit to preserve its authored explanation and flag the changed context");

    const auto pushed = history.push ("Change BPM Allowance", d);
    // stepBack writes the earlier revision into d, so the comparison has to come after it. The
    // loaded copy still has allowance 8 and serves as the expected state. Short-circuiting skips
    // the step when the push failed.
    const auto undone = pushed && history.stepBack (d).has_value() && d == l.document;
    PluginTests::expect (undone && history.stepForward (d).has_value() && d.settings.strategy.maximumBpmAdjustment == 7,
                         "expected keylock allowance changes to survive undo and redo");

    // The redo has put d back to allowance 7, and that is the state serialised here.
    auto v = juce::JSON::parse (mixDocumentText (d));
    // Both pointers refer to objects owned by v, so setting a property through them changes the
    // text produced from v later. They stay usable only while v holds those objects.
    auto* settingsObject = v["settings"].getDynamicObject();
    auto* provenance = v["slots"][1]["transitionProvenance"].getDynamicObject();
    PluginTests::expect (settingsObject != nullptr && provenance != nullptr, "expected malformed authored effective BPM to fail loading");

    for (const auto* key : { "sourceEffectiveBpm", "destinationEffectiveBpm" })
    {
        // These cover a number that is too low, one that is too high, a numeric string, a boolean
        // and a void value, which JUCE writes as null.
        for (const auto& bad : { juce::var (0), juce::var (501), juce::var ("128"), juce::var (true), juce::var() })
        {
            provenance->setProperty (key, bad);
            const auto error = loadText (multiLineText (v)).error;
            // Matching the message text ties the failure to this field, so a load that broke for
            // another reason would not pass.
            PluginTests::expect (error.isNotEmpty() && error.contains ("effective BPM provenance"),
                                 "expected malformed authored effective BPM to fail loading");
        }
        // Removing the key stops its last bad value from causing the errors expected for the next
        // key. After both passes neither field is present, and the remaining JSON checks depend on
        // that.
        provenance->removeProperty (key);
    }

    {
        // A missing field has to load as an empty optional, whereas the explicit null tried above
        // is an error.
        const auto older = loadText (multiLineText (v));
        const auto& p = older.document.slots.size() > 1 ? older.document.slots[1].transitionProvenance : std::nullopt;
        PluginTests::expect (older.error.isEmpty() && p.has_value() && ! p->sourceEffectiveBpm.has_value() && ! p->destinationEffectiveBpm.has_value(),
                             "expected keylock documents authored before BPM evidence was stored to remain loadable");
    }

    struct ModeRow { const char* id; BpmStrategy strategy; };
    for (const auto& row : { ModeRow { "none", BpmStrategy::none }, ModeRow { "rounded-match", BpmStrategy::roundedMatch },
                             ModeRow { "pitch-shift", BpmStrategy::pitchShift } })
    {
        // The mode is stored both in the settings and in the slot's provenance, so both are
        // changed together and both are checked after loading.
        settingsObject->setProperty ("bpmStrategy", row.id);
        provenance->setProperty ("bpmStrategy", row.id);
        const auto loaded = loadText (multiLineText (v));
        const auto& p = loaded.document.slots.size() > 1 ? loaded.document.slots[1].transitionProvenance : std::nullopt;
        PluginTests::expect (loaded.error.isEmpty() && loaded.document.settings.strategy.bpmStrategy == row.strategy && p.has_value()
                                 && p->bpmStrategy == row.strategy && ! p->destinationEffectiveBpm.has_value(),
                             "expected every existing mode ID to retain its meaning without the new provenance fields");
    }

    // Copied before the reset so that the comparison uses the slots as they were, not the ones the
    // reset has just handled.
    const auto slots = d.slots;
    PluginTests::expect (SolvaranMixDocument::resetSettings (d) && d.settings.strategy.bpmStrategy == BpmStrategy::roundedMatch
                             && mixSlotsEqual (d.slots, slots),
                         "expected reset to restore ordinary BPM matching without changing authored tracks");
}
