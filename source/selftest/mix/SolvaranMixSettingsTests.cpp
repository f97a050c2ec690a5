/*
 * Checks how BPM allowances survive saving, undo, loading and reset, and how same-key alternatives
 * are picked for a slot. The first test loads its settings back once and uses that copy as the
 * reference for undo, redo and reset. In between it edits one shared JSON tree and reloads it
 * after each edit, so its numbered steps depend on their order. The second test builds a small
 * library whose row numbers are also the expected results, then changes one request step by step.
 */
#include "selftest/SolvaranTest.h"

#include "mix/documents/SolvaranMixHistory.h"
#include "mix/planner/SolvaranRevAzodev.h"
#include "model/mix/SolvaranMixTrackKeys.h"

namespace
{
    // Goes through the admission call instead of reading the allowance fields, so a check covers
    // what the loaded settings do and not just which numbers they hold.
    bool admittedAt128 (const SolvaranMixDocument& document, double trackBpm)
    {
        return admitTrackBpmAt128 (document.settings.strategy, trackBpm).fitted;
    }

    // Turns the edited tree back into text, so each edit passes through the JSON parser as a
    // stored document would.
    SolvaranMixDocument::LoadResult loadEdited (const juce::var& root)
    {
        return SolvaranMixDocument::load (juce::JSON::toString (root, false, 15), "Mix project state");
    }
}

void SolvaranTest::runBPMLimitPersistenceTest()
{
    // 1. Integer allowances, exact zero and the switch survive a round trip.
    SolvaranMixDocument written;
    written.settings.strategy.bpmStrategy = BpmStrategy::roundedMatch;
    written.settings.strategy.maximumBpmAdjustment = 4;
    written.settings.strategy.maximumBpmDifference = 0;
    written.settings.strategy.includeHalfDoubleTime = true;
    SolvaranMixPlanner::Slot retained;
    retained.path = "retained-track.wav";
    written.slots.push_back (retained);

    const auto first = roundTripMixDocument (written);
    PluginTests::expect (first.error.isEmpty() && first.document == written,
                         "expected integer allowances and exact zero to survive a native Mix round trip");
    const auto reference = first.document;

    // 2-4. A change of the allowances is one revision that undo and redo move across.
    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);
    // The reference has to sit in the current revision before push, because that is the document
    // stepBack is expected to return to.
    history.revisions[(size_t) history.currentIndex].document = reference;

    auto live = reference;
    // All three options differ from the reference (4 to 12, 0 to 3, on to off), so an undo or redo
    // that missed one would show up in the comparisons.
    live.settings.strategy.maximumBpmAdjustment = 12;
    live.settings.strategy.maximumBpmDifference = 3;
    live.settings.strategy.includeHalfDoubleTime = false;
    PluginTests::expect (history.push ("Change BPM Allowances", live),
                         "expected allowance changes to create an undoable settings revision");

    // stepBack and stepForward write the revision into the document passed to them, so live is
    // both the argument and the result.
    PluginTests::expect (history.stepBack (live).has_value() && live == reference,
                         "expected undo to restore both allowances without changing authored rows");

    const auto redone = history.stepForward (live);
    PluginTests::expect (redone.has_value() && live.settings.strategy.maximumBpmAdjustment == 12
                             && live.settings.strategy.maximumBpmDifference == 3 && ! live.settings.strategy.includeHalfDoubleTime
                             && mixSlotsEqual (live.slots, reference.slots),
                         "expected redo to restore both allowances, the half/double-time option, and the tracklist");

    // 5. Documents written before the options load with exact matching.
    const auto root = juce::JSON::parse (mixDocumentText (live));
    // The pointer leads into the object that root holds by reference count. Edits made through it
    // appear when root is serialised, although root itself is const, and root has to outlive the
    // pointer.
    auto* settings = root.getProperty ("settings", {}).getDynamicObject();
    PluginTests::expect (settings != nullptr, "expected the written Mix document to hold its settings");

    settings->removeProperty ("maximumBpmAdjustment");
    settings->removeProperty ("maximumBpmDifference");
    settings->removeProperty ("includeHalfDoubleTime");
    // With the three keys gone the loader falls back on its defaults. Rounded, 128.4 counts as 128
    // and is admitted, while 64.0, half of 128, stays out as long as half/double time is off.
    auto loaded = loadEdited (root);
    PluginTests::expect (loaded.error.isEmpty() && mixSlotsEqual (loaded.document.slots, reference.slots)
                             && ! loaded.document.settings.strategy.includeHalfDoubleTime
                             && admittedAt128 (loaded.document, 128.4) && ! admittedAt128 (loaded.document, 64.0),
                         "expected documents predating BPM options to retain exact native-ratio rounded matching");

    // 6-7. The widest values load unchanged; old decimals and oversized values are bounded.
    struct Migration { juce::var adjustment, difference; int expectedAdjustment, expectedDifference; const char* message; };
    const Migration migrations[] {
        { 24, 12, 24, 12, "expected the widest documented allowances to load unchanged" },
        { 4.5, 185.5, 4, 12, "expected earlier experimental decimals and excessive ranges to migrate to bounded integer allowances" },
    };

    for (const auto& migration : migrations)
    {
        // Both keys are overwritten on each pass. In the second row 4.5 loses its fraction and
        // becomes 4, and 185.5 is cut to the upper bound of 12.
        settings->setProperty ("maximumBpmAdjustment", migration.adjustment);
        settings->setProperty ("maximumBpmDifference", migration.difference);
        loaded = loadEdited (root);
        PluginTests::expect (loaded.error.isEmpty() && loaded.document.settings.strategy.maximumBpmAdjustment == migration.expectedAdjustment
                                 && loaded.document.settings.strategy.maximumBpmDifference == migration.expectedDifference,
                             migration.message);
    }

    // 8. Malformed allowances fail the load instead of being coerced.
    const juce::var malformed[] { -1, 300.1, "4", true, juce::var() };

    // One key is spoiled at a time. While the adjustment is tested, the difference still holds
    // 185.5 from the last migration, which loads. Removing the key at the end of the pass keeps
    // its bad value from causing the next key's error.
    for (const auto* key : { "maximumBpmAdjustment", "maximumBpmDifference" })
    {
        // The values are a negative number, one too large even to be bounded, a text, a bool and
        // an empty var. The empty var is written as null, which is not the same as a removed key:
        // a removed key loads, null fails.
        for (const auto& value : malformed)
        {
            settings->setProperty (key, value);
            loaded = loadEdited (root);
            PluginTests::expect (loaded.error.contains ("BPM limit"),
                                 "expected malformed allowances to fail loading instead of silently coercing a constraint");
        }

        settings->removeProperty (key);
    }

    // 9. A switch written as text is an error, not true.
    settings->setProperty ("includeHalfDoubleTime", "true");
    // Both allowances have been removed by now, so the text value is the one edited entry left to
    // fail this load.
    loaded = loadEdited (root);
    PluginTests::expect (loaded.error.contains ("half/double-time"),
                         "expected a malformed half/double-time option to fail instead of silently enabling broader matching");
    settings->removeProperty ("includeHalfDoubleTime");

    // 10. Resetting the settings returns to exact matching and keeps the tracklist.
    live = reference;
    // The reference has half/double time on and an adjustment of 4, so the reset has something to
    // change.
    PluginTests::expect (SolvaranMixDocument::resetSettings (live) && ! live.settings.strategy.includeHalfDoubleTime
                             && ! admittedAt128 (live, 64.0) && live.settings.strategy.maximumBpmDifference == 0
                             && mixSlotsEqual (live.slots, reference.slots),
                         "expected Reset Mix Settings to disable half/double-time matching, restore exact matching, and retain authored tracks");
}

void SolvaranTest::runTransitionAlternativesTest()
{
    // Each row becomes the library entry at the same index. path() and the expected results use
    // that index, so reordering the rows means renumbering them.
    struct Row { const char* fileName; const char* startKey; const char* endKey; double bpm; int rating; };
    static constexpr Row rows[] {
        { "same-key-previous.wav",           "C ionian",  "C ionian",  128.0,             0 },
        { "same-key-current.wav",            "C ionian",  "C ionian",  128.0,             1 },
        { "same-key-alternative.wav",        "C ionian",  "C ionian",  128.0,             5 },
        { "same-key-shifted.wav",            "C# ionian", "C# ionian", 135.6112760779898, 4 },
        { "same-key-changing.wav",           "C ionian",  "G ionian",  128.0,             0 },
        { "same-key-wrong-bpm.wav",          "C ionian",  "C ionian",  129.0,             0 },
        { "same-key-global-exclusion.wav",   "C ionian",  "C ionian",  128.0,             0 },
        { "same-key-position-exclusion.wav", "C ionian",  "C ionian",  128.0,             0 },
        { "same-key-next.wav",               "C ionian",  "C ionian",  128.0,             0 },
    };

    std::vector<SolvaranLibrary::Track> library;

    for (const auto& row : rows)
    {
        auto track = makeTestTrack (row.fileName, row.startKey, row.endKey, row.bpm);
        track.personalRating = row.rating;
        library.push_back (std::move (track));
    }

    const auto path = [&] (int index) { return library[(size_t) index].path; };

    auto request = makeTestPlannerRequest (library, 3, SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony));
    request.mixBpm = 128.0;
    request.hasMixBpm = true;
    request.excludedPaths.add (path (6));

    SolvaranMixPlanner::Slot previous, current, next;
    previous.path = path (0);
    current.path = path (1);
    // This bars the track from this slot, while the list on the request bars a track from the
    // whole mix.
    current.excludedPaths.add (path (7));
    next.path = path (8);
    request.slots = { previous, current, next };

    // Row 2 leads with rating 5, then the current track, row 1, with rating 1. Row 3 differs in
    // key and tempo, row 4 ends in G, row 5 runs at 129 BPM, rows 6 and 7 are excluded, and rows 0
    // and 8 already fill the neighbouring slots.
    PluginTests::expect (SolvaranMixPlanner::sameKeyAlternatives (request, 1) == std::vector<juce::int64> { 2, 1 },
                         "expected a Mix slot to expose only eligible same-key tracks and place the listener's favorite first");

    // Row 3 is in C# at 135.611 BPM, which is 128 times 2^(1/12). Slowed to 128 it drops one
    // semitone to C, within the limit of 2, and its rating of 4 places it between rows 2 and 1.
    request.strategy.bpmStrategy = BpmStrategy::pitchShift;
    request.strategy.pitchShiftMaximumSemitones = 2;
    PluginTests::expect (SolvaranMixPlanner::sameKeyAlternatives (request, 1) == std::vector<juce::int64> { 2, 3, 1 },
                         "expected pitch-adjusted same-key choices to retain personal-rating preference order");

    // request.slots holds copies, so the lock has to be set there. Changing current at this point
    // would have no effect.
    request.slots[1].locked = true;
    PluginTests::expect (SolvaranMixPlanner::sameKeyAlternatives (request, 1) == std::vector<juce::int64> { 1 },
                         "expected a locked Mix slot to retain its current track without exposing switchable alternatives");
}
