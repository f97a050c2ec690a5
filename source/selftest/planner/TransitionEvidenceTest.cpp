#include "selftest/planner/PlannerTestSupport.h"
#include "analysis/key/KeyScoring.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "analysis/key/SolvaranTrackKeys.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;

namespace
{
    using Chroma12 = std::array<double, 12>;

    Chroma12 chromaOn (std::initializer_list<int> bins, double value)
    {
        Chroma12 chroma {};
        for (const auto bin : bins)
            chroma[(size_t) bin] = value;

        return chroma;
    }

    /** A planning key, or the no-key value for anything outside the six modes and twelve roots. */
    Kv7Key planningKey (Kv7Key key)
    {
        return normalizedKey (transposeKey (key, 0));
    }
}

void SolvaranTest::runTransitionEvidenceTest()
{
    const auto uniform = chromaOn ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 1.0 / 12.0);
    const Chroma12 detail { 0.6, 0, 0, 0, 0.3, 0, 0, 0.1, 0, 0, 0, 0 };
    const auto gScale = chromaOn ({ 0, 2, 3, 5, 7, 9, 10 }, 1.0 / 7.0);
    const auto cScale = chromaOn ({ 0, 2, 3, 5, 7, 8, 10 }, 1.0 / 7.0);
    const auto dbScale = chromaOn ({ 1, 3, 4, 6, 8, 9, 11 }, 1.0 / 7.0);
    const KeyProfile noContour { KeyContourType::none, 83.0 };

    const auto track = [] (const char* file, const char* start, const char* end, const Chroma12& first, const Chroma12& second)
    {
        auto t = makeTestTrack (file, start, end, 128.0);
        t.keyAnalysis = makeHalfKeyEvidence (first, second);
        return t;
    };

    {
        auto evidence = makeHalfKeyEvidence (chromaOn ({ 0 }, 1.0), chromaOn ({ 5 }, 1.0));
        evidence.firstHalf.analyzedSeconds = 10.0;
        evidence.secondHalf.analyzedSeconds = 30.0;
        const auto whole = wholeTrackEvidence (evidence, noContour);
        PluginTests::expect (std::abs (whole[0] - 0.25) <= 1e-10 && std::abs (whole[5] - 0.75) <= 1e-10,
                             "expected whole-track chroma to recombine normalized half evidence in proportion to analyzed duration");
    }
    {
        ChromaSegment segment;
        buildModeTemplates (segment);
        segment.add (detail, 1.0);
        segment.flushIfPending();
        const auto distribution = rootModeDistribution (segment);
        const auto positive = std::count_if (distribution.begin(), distribution.end(), [] (double p) { return p > 0.0; });
        const auto sum = std::accumulate (distribution.begin(), distribution.end(), 0.0);
        PluginTests::expect (positive > 1 && std::abs (sum - 1.0) <= 1e-10,
                             "expected the detector to expose its complete normalized soft root/mode distribution");
    }

    const auto steadyHarmonyOnly = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    SolvaranMixPlanner::Strategy strategy;
    strategy.transitionProfile = steadyHarmonyOnly;
    {
        const auto detailFrom = track ("detail-from.wav", "C ionian", "C ionian", uniform, detail);
        const auto e1 = evaluateAtRoundedBpm (detailFrom, track ("detail-to.wav", "C ionian", "C ionian", detail, uniform), strategy);
        const auto e2 = evaluateAtRoundedBpm (detailFrom, track ("broad-to.wav", "C ionian", "C ionian", uniform, uniform), strategy);
        PluginTests::expect (e1.compatible && e1.chromaDetailValid && e1.chromaDetailBits > 0.0,
                             "expected matching soft root/mode distributions to support the accepted exact relation");
        PluginTests::expect (e1.chromaDetailBits > e2.chromaDetailBits && e1.strength > e2.strength,
                             "expected soft relationship evidence to rerank otherwise equivalent compatible transitions");
    }
    {
        strategy = SolvaranMixPlanner::Strategy {};
        strategy.transitionProfile = steadyHarmonyOnly;
        strategy.useChromaDetailRanking = false;
        auto wholeFrom = track ("whole-from.wav", "C ionian", "C ionian", gScale, gScale);
        auto wholeTo = track ("whole-to.wav", "F ionian", "F ionian", gScale, gScale);
        wholeFrom.activeKeyProfile = wholeTo.activeKeyProfile = noContour;
        PluginTests::expect (! evaluateAtRoundedBpm (wholeFrom, wholeTo, strategy).compatible,
                             "expected split matching to use the stored outgoing and incoming half keys");

        strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
        const auto k1 = planningKey (effectiveTrackKey (wholeFrom));
        const auto k2 = planningKey (scopeEndKey (wholeFrom, (int) strategy.keyMatchingScope));
        PluginTests::expect (! k1.isNoKey() && ! k2.isNoKey() && k1 == k2 && evaluateAtRoundedBpm (wholeFrom, wholeTo, strategy).compatible,
                             "expected whole-track matching to classify the combined evidence once and use that key at both boundaries");
    }

    SolvaranTransitionProfile::Clause minorToMajor;
    minorToMajor.sourceMode = { SolvaranTransitionProfile::modeSet, (std::uint8_t) ((1 << 1) | (1 << 4) | (1 << 5)) };
    minorToMajor.destinationMode = { SolvaranTransitionProfile::modeSet, (std::uint8_t) ((1 << 0) | (1 << 2) | (1 << 3)) };
    minorToMajor.tonicRelation = SolvaranTransitionProfile::chromaticInterval;
    minorToMajor.tonicAmount = -4;
    SolvaranTransitionProfile minorToMajorProfile;
    minorToMajorProfile.rules = { { "unit-test-minor-to-major", "Minor to major", { minorToMajor } } };
    minorToMajorProfile.rebuildPairTable();

    const auto minorFrom = track ("minor-from.wav", "E aeolian", "E aeolian", uniform, gScale);
    const auto majorTo = track ("major-to.wav", "C ionian", "C ionian", cScale, uniform);
    strategy = SolvaranMixPlanner::Strategy {};
    strategy.transitionProfile = minorToMajorProfile;
    {
        const auto e3 = evaluateAtRoundedBpm (minorFrom, majorTo, strategy);
        const auto e4 = evaluateAtRoundedBpm (minorFrom, track ("shifted-major-to.wav", "C ionian", "C ionian", dbScale, uniform), strategy);
        PluginTests::expect (e3.compatible && e4.compatible, "expected hard minor-to-major compatibility to remain unchanged by soft evidence");
        PluginTests::expect (e3.chromaDetailBits > e4.chromaDetailBits && e3.strength > e4.strength,
                             "expected the minor-to-major strategy to score its matching distribution relationship above a shifted alternative");
    }
    {
        auto locrianEnd = minorFrom;
        locrianEnd.endKey = "C locrian";
        auto locrianStart = majorTo;
        locrianStart.startKey = "C locrian";
        strategy.transitionProfile = steadyHarmonyOnly;
        PluginTests::expect (! evaluateAtRoundedBpm (locrianEnd, locrianStart, strategy).compatible,
                             "expected automatic planning to reject Locrian until the key detector supports it");
    }
    {
        strategy.transitionProfile = minorToMajorProfile;
        strategy.useChromaDetailRanking = false;
        const auto e = evaluateAtRoundedBpm (minorFrom, majorTo, strategy);
        PluginTests::expect (e.compatible && ! e.chromaDetailValid && ! e.explanation.contains ("soft relation"),
                             "expected soft relationship ranking to be independently disableable");
    }

    // Whole-track planning ignores the stored start/end key change.
    auto changingSource = track ("whole-key-changing-source.wav", "C ionian", "D dorian", gScale, gScale);
    auto changingDestination = track ("whole-key-changing-destination.wav", "E phrygian", "F lydian", gScale, gScale);
    changingSource.activeKeyProfile = changingDestination.activeKeyProfile = noContour;

    Request request (libraryOf ({ changingSource, changingDestination }));
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKinds ({ SolvaranRelationRuleKind::steadyHarmony });
    request.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
    request.strategy.useChromaDetailRanking = false;
    request.keyChangePolicy = KeyChangePolicy::requireStable;
    request.targetTrackCount = 2;
    request.slots = { makeLockedSlot (changingSource.path) };
    const auto result = SolvaranMixPlanner::generate (request);
    PluginTests::expect (Result::succeeded (result) && result.slots.size() == 2 && holdsPath (result, 1, changingDestination),
                         "expected whole-track generation to use one full-track key and ignore the stored start/end key-change policy");

    const auto key = planningKey (effectiveTrackKey (changingDestination));
    const auto candidates = SolvaranMixPlanner::findGuidedCandidates (request, 0, KeyChord::forKey (key), 200);
    PluginTests::expect (candidates.size() == 1 && candidates.front().key == key,
                         "expected whole-track Rev Azodev candidates to ignore start/end key changes and expose the detected full-track key");
}
