#include "selftest/SolvaranTest.h"

const std::vector<SolvaranTest::Entry>& SolvaranTest::productTests()
{
    // The product's test areas add their rows here, in the order the run queues them.
    static const std::vector<Entry> entries {};
    return entries;
}

void SolvaranTest::queueAllTests (PluginTests* runner)
{
    PluginTest::queueAllTests (runner);

    for (const auto& entry : productTests())
        runner->queueTest (entry.suite, entry.name, [run = entry.run]
        {
            SolvaranTest test;
            (test.*run)();
        }, false);

    if (const auto trackCount = runner->getMixLibrarySize(); trackCount > 0)
        runner->queueTest ("Solvaran Mix", "large-library planner benchmark", [trackCount]
        {
            SolvaranTest test;
            test.runLargeLibraryPlannerBenchmark (trackCount);
        }, false);
}

//==============================================================================
SolvaranMixPlanner::LibrarySnapshot SolvaranTest::makePlannerBenchmarkLibrary (int trackCount)
{
    static const char* const roots[] = { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };
    static const char* const modes[] = { "ionian", "dorian", "phrygian", "lydian", "mixolydian", "aeolian" };
    const auto folder = juce::File::getCurrentWorkingDirectory();

    auto tracks = std::make_shared<std::vector<SolvaranLibrary::Track>>();
    tracks->reserve ((size_t) std::max (0, trackCount));

    for (int i = 0; i < trackCount; ++i)
    {
        SolvaranLibrary::Track track;
        track.fileName = "planner-benchmark-" + juce::String (i) + ".wav";
        track.path = folder.getChildFile (track.fileName).getFullPathName();
        track.status = "ok";
        track.startKey = i < 12 ? juce::String ("C ionian") : juce::String (roots[i % 12]) + " " + modes[i % 6];
        track.key = track.startKey;
        track.endKey = i < 12 ? juce::String ("C ionian") : juce::String (roots[(i + 3) % 12]) + " " + modes[(i + 1) % 6];
        track.bpm = 128.0;
        track.keyAccuracyPercent = 80;
        track.bpmAccuracyPercent = 90;
        track.durationSeconds = 300.0;

        auto& evidence = track.keyAnalysis;
        evidence.algorithm = "unit-test";
        evidence.featureExtractor = "calibrated-quadrature";
        evidence.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        evidence.algorithmVersion = 1;
        evidence.version = 1;
        evidence.octaveCount = 8;

        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < 12; ++m)
            {
                evidence.binFrequencies.push_back (55.0 * std::pow (2.0, k + m / 12.0));
                evidence.firstHalf.octaveNoteValues.push_back (((i + k + m) % 7) + 1);
                evidence.secondHalf.octaveNoteValues.push_back (8 - (((i + k + m) % 7) + 1));
            }

        evidence.firstHalf.analyzedSeconds = 150.0;
        evidence.secondHalf.analyzedSeconds = 150.0;
        tracks->push_back (std::move (track));
    }

    return tracks;
}

SolvaranMixPlanner::Request SolvaranTest::makePlannerBenchmarkRequest (const SolvaranMixPlanner::LibrarySnapshot& library)
{
    SolvaranMixPlanner::Request request (library);
    request.targetTrackCount = 12;
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    return request;
}

void SolvaranTest::runLargeLibraryPlannerBenchmark (int trackCount)
{
    using SolvaranMixPlanner::Result;
    constexpr int routeLength = 12;

    const auto result = SolvaranMixPlanner::generate (makePlannerBenchmarkRequest (makePlannerBenchmarkLibrary (trackCount)));

    PluginTests::expect (! result.cancelled && result.message.isEmpty() && Result::isFullyCompatible (result),
                         "expected a " + juce::String (trackCount) + "-track library to produce a route: " + result.message);
    PluginTests::expect ((int) result.slots.size() == routeLength,
                         "expected the benchmark route to contain exactly " + juce::String (routeLength) + " tracks; got "
                             + juce::String ((int) result.slots.size()) + ", error=" + result.message);
    PluginTests::expect (result.provenOptimal || result.stoppedBySearchBudget,
                         "expected Auto to label a scaling result as either proven optimal or best found within its search budget");
}
