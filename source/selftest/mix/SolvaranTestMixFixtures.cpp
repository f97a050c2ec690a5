/*
 * Supplies the tracks, slots, profiles, requests and document round trips that mix tests build on.
 * The builders return values filled with fixed numbers, so a test sets just the fields it cares
 * about. Planner requests differ in that they point at the caller's library instead of owning one.
 * Two helpers take a document to text and back, and another polls a document worker until the
 * answer to a given operation arrives.
 */
#include "selftest/SolvaranTest.h"

#include <chrono>
#include <thread>

// The path is made absolute under the working directory, but no file is created. The overall key
// repeats the start key, so a track that changes key differs in endKey alone.
SolvaranLibrary::Track SolvaranTest::makeTestTrack (const juce::String& fileName, const juce::String& startKey,
                                                    const juce::String& endKey, double bpm)
{
    SolvaranLibrary::Track track;
    track.path = juce::File::getCurrentWorkingDirectory().getChildFile (fileName).getFullPathName();
    track.fileName = fileName;
    track.status = "ok";
    track.key = startKey;
    track.startKey = startKey;
    track.endKey = endKey;
    track.durationSeconds = 300.0;
    track.bpm = bpm;
    return track;
}

// Fixes the tempo at 120 BPM and adds accuracy values, which makeTestTrack leaves at their
// defaults.
SolvaranLibrary::Track SolvaranTest::makeTestTrackVariant (const juce::String& fileName, const juce::String& startKey,
                                                           const juce::String& endKey)
{
    auto track = makeTestTrack (fileName, startKey, endKey, 120.0);
    track.keyAccuracyPercent = 80;
    track.bpmAccuracyPercent = 90;
    return track;
}

// Packs mode numbers into a bit mask, one bit per mode: { 0, 2, 3 } gives 1 + 4 + 8 = 13. Numbers
// outside 0 to 5 are skipped, duplicates change nothing, and an empty list gives a mask of 0.
SolvaranTransitionProfile::ModeSelector SolvaranTest::makeModeSet (const std::vector<int>& modes)
{
    SolvaranTransitionProfile::ModeSelector selector;
    selector.kind = SolvaranTransitionProfile::modeSet;
    selector.modes = 0;
    selector.order = 0;
    selector.step = 0;
    selector.wrap = false;

    for (const auto mode : modes)
        if (mode >= 0 && mode <= 5)
            selector.modes = (std::uint8_t) (selector.modes | (1 << mode));

    return selector;
}

SolvaranMixPlanner::Slot SolvaranTest::makeLockedSlot (const juce::String& path)
{
    SolvaranMixPlanner::Slot slot;
    slot.path = path;
    slot.locked = true;
    return slot;
}

// Keeps the slot order and adds empty paths too, so an index in the result is the index of the
// slot.
juce::StringArray SolvaranTest::slotPaths (const std::vector<SolvaranMixPlanner::Slot>& slots)
{
    juce::StringArray paths;

    for (const auto& slot : slots)
        paths.add (slot.path);

    return paths;
}

// Polls for up to five seconds for the response with the given sequence number. Responses to other
// operations are skipped and not kept here, so wait for operations in the order they were started.
SolvaranMixDocumentWorker::Opened SolvaranTest::waitForDocumentOperation (SolvaranMixDocumentWorker& worker,
                                                                          juce::int64 sequence)
{
    // The steady clock does not jump when the system time is changed, so the limit stays at five
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (std::chrono::steady_clock::now() < deadline)
    {
        for (auto& response : worker.takeResponses())
        {
            if (response.sequence != sequence)
                continue;

            PluginTests::expect (response.error.isEmpty() && response.opened.has_value(),
                                 "expected the default-preset document operation to succeed: " + response.error);
            // Moves the document out of the response, which goes away with its batch once the
            // function returns.
            return std::move (*response.opened);
        }

        // The short sleep leaves the processor to the worker thread between polls.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    PluginTests::expect (false, "timed out awaiting the default-preset document operation");
    return {};
}

// Builds an analysis with one octave of twelve values for each half of a track. The two halves can
// differ, which lets a test describe a track that changes key.
SolvaranKeyAnalysis SolvaranTest::makeTestKeyAnalysis (const std::array<double, 12>& firstHalf,
                                                       const std::array<double, 12>& secondHalf)
{
    SolvaranKeyAnalysis analysis;
    analysis.algorithm = "unit-test";
    analysis.algorithmVersion = 1;
    analysis.version = 1;
    analysis.featureExtractor = "calibrated-quadrature";
    analysis.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
    analysis.octaveCount = 1;

    // Equal-tempered steps upward from A: bin 0 is 440 Hz and bin 3, a C, is about 523.25 Hz. The
    // bins start at A, not at C.
    for (int i = 0; i < 12; ++i)
        analysis.binFrequencies.push_back (440.0 * std::pow (2.0, i / 12.0));

    analysis.firstHalf.octaveNoteValues.assign (firstHalf.begin(), firstHalf.end());
    analysis.firstHalf.analyzedSeconds = 30.0;
    analysis.secondHalf.octaveNoteValues.assign (secondHalf.begin(), secondHalf.end());
    analysis.secondHalf.analyzedSeconds = 30.0;
    return analysis;
}

// Makes a profile with a rule of two clauses that keep the root and change between the major modes
// 0, 2, 3 and the minor modes 1, 4, 5. One clause covers each direction.
SolvaranTransitionProfile SolvaranTest::unitTestTransitionProfile()
{
    constexpr int majorModes = 0, minorModes = 1;
    const std::vector<int> families[] { { 0, 2, 3 }, { 1, 4, 5 } };

    const auto clause = [&] (int sourceFamily, int destinationFamily)
    {
        SolvaranTransitionProfile::Clause c;
        c.sourceMode = makeModeSet (families[sourceFamily]);
        c.destinationMode = makeModeSet (families[destinationFamily]);
        // 4095 is 2^12 - 1, so the bits of all twelve roots are set.
        c.sourceRoots = 4095;
        c.destinationRoots = 4095;
        c.tonicRelation = SolvaranTransitionProfile::sameTonic;
        c.tonicAmount = 0;
        return c;
    };

    SolvaranTransitionProfile profile;
    profile.rules.emplace_back ("unit-test-same-root-major-minor", "Unit-test same-root major/minor",
                                std::vector<SolvaranTransitionProfile::Clause> { clause (majorModes, minorModes),
                                                                                 clause (minorModes, majorModes) });
    // The pair table is derived from the rules and has to be rebuilt after they change, or lookups
    // would not see the new rule.
    profile.rebuildPairTable();
    return profile;
}

// The library has to outlive the request and its copies, since nothing here keeps it alive.
// Passing a temporary vector would leave the request with a dangling pointer.
SolvaranMixPlanner::Request SolvaranTest::makeTestPlannerRequest (const std::vector<SolvaranLibrary::Track>& library,
                                                                  int targetTrackCount,
                                                                  const SolvaranTransitionProfile& profile)
{
    // An aliasing pointer with no owner: the request reads the caller's vector in place.
    SolvaranMixPlanner::Request request (SolvaranMixPlanner::LibrarySnapshot (SolvaranMixPlanner::LibrarySnapshot(), &library));
    request.strategy.transitionProfile = profile;
    request.targetTrackCount = targetTrackCount;
    return request;
}

// Two tracks are the smallest mix with a transition, which is enough to try out a profile.
SolvaranMixPlanner::Request SolvaranTest::makeTestPlannerRequestForProfile (const std::vector<SolvaranLibrary::Track>& library,
                                                                            const SolvaranTransitionProfile& profile)
{
    return makeTestPlannerRequest (library, 2, profile);
}

// Starts from a built-in rule so that the matching part is complete, then replaces its identity.
// The fresh id keeps two test rules apart even when they share a name.
SolvaranTransitionProfile::RelationRule SolvaranTest::makeTestRelationRule (const juce::String& name)
{
    auto rule = SolvaranTransitionProfile::RelationRule::makeBuiltIn (SolvaranRelationRuleKind::steadyHarmony);
    rule.id = juce::Uuid().toString().toLowerCase();
    rule.name = name;
    rule.description = {};
    rule.enabled = true;
    return rule;
}

juce::String SolvaranTest::mixDocumentText (const SolvaranMixDocument& document)
{
    return juce::JSON::toString (SolvaranMixDocument::toJson (document), true, 15);
}

// Goes through text and not just the JSON tree, so number formatting and parsing are covered too.
SolvaranMixDocument::LoadResult SolvaranTest::roundTripMixDocument (const SolvaranMixDocument& document)
{
    return SolvaranMixDocument::load (mixDocumentText (document), "Mix project state");
}
