#pragma once

#include "selftest/SolvaranTest.h"
#include "mix/planner/SolvaranRevAzodev.h"
#include "model/mix/SolvaranTransitionPreset.h"
#include "analysis/detect/SolvaranDetector.h"

#include <set>

/** Small pieces the transition and planner tests share. */
namespace plannerSelfTest
{
    /** A library snapshot holding copies of the tracks, in order. */
    inline SolvaranMixPlanner::LibrarySnapshot libraryOf (const std::vector<SolvaranLibrary::Track>& tracks)
    {
        return std::make_shared<const std::vector<SolvaranLibrary::Track>> (tracks);
    }

    /** A locked slot holding the path. */
    inline SolvaranMixPlanner::Slot makeLockedSlot (const juce::String& path)
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = path;
        slot.locked = true;
        return slot;
    }

    /** An authorisation of a special transition kind. */
    inline SolvaranMixPlanner::TransitionKindRecord authorised (SolvaranMixPlanner::TransitionKind kind, int gemRank = 0)
    {
        return { kind, gemRank, true };
    }

    /** A library track record named after a file of the current folder (no file is made). */
    inline SolvaranLibrary::Track makeTestTrack (const juce::String& fileName, const juce::String& startKey,
                                                 const juce::String& endKey, double bpm)
    {
        SolvaranLibrary::Track track;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (fileName);
        track.path = file.getFullPathName();
        track.fileName = fileName;
        track.status = "ok";
        track.startKey = startKey;
        track.key = startKey;
        track.endKey = endKey;
        track.bpm = bpm;
        track.durationSeconds = 300.0;
        track.activeKeyProfile = KeyProfile {};
        return track;
    }

    /** An enabled copy of the built-in Steady Harmony rule under a new id and the name. */
    inline SolvaranTransitionProfile::RelationRule makeTestRelationRule (const juce::String& name)
    {
        auto rule = SolvaranTransitionProfile::RelationRule::makeBuiltIn (SolvaranRelationRuleKind::steadyHarmony);
        rule.id = juce::Uuid().toString();
        rule.name = name;
        rule.description = {};
        rule.enabled = true;
        return rule;
    }

    /** A request over the library with the request defaults, the profile and the track count. */
    inline SolvaranMixPlanner::Request makeTestPlannerRequest (const SolvaranMixPlanner::LibrarySnapshot& library, int trackCount,
                                                               const SolvaranTransitionProfile& profile)
    {
        SolvaranMixPlanner::Request request (library);
        request.strategy.transitionProfile = profile;
        request.targetTrackCount = trackCount;
        return request;
    }

    /** One-octave key evidence (bins rising by semitones from A 440 Hz) with the two halves'
        chromas and 30 analysed seconds each. */
    inline SolvaranDetector::KeyAnalysis makeHalfKeyEvidence (const std::array<double, 12>& firstHalf,
                                                              const std::array<double, 12>& secondHalf)
    {
        SolvaranDetector::KeyAnalysis evidence;
        evidence.algorithm = "unit-test";
        evidence.featureExtractor = "calibrated-quadrature";
        evidence.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        evidence.version = 1;
        evidence.algorithmVersion = 1;
        evidence.octaveCount = 1;
        for (int i = 0; i < 12; ++i)
            evidence.binFrequencies.push_back (440.0 * std::pow (2.0, i / 12.0));

        evidence.firstHalf.octaveNoteValues.assign (firstHalf.begin(), firstHalf.end());
        evidence.secondHalf.octaveNoteValues.assign (secondHalf.begin(), secondHalf.end());
        evidence.firstHalf.analyzedSeconds = 30.0;
        evidence.secondHalf.analyzedSeconds = 30.0;
        return evidence;
    }

    /** A test track whose key and tempo evidence count as fairly reliable (80 and 90 percent). */
    inline SolvaranLibrary::Track makeTestTrackVariant (const juce::String& fileName, const juce::String& startKey,
                                                        const juce::String& endKey, double bpm = 120.0)
    {
        auto track = makeTestTrack (fileName, startKey, endKey, bpm);
        track.keyAccuracyPercent = 80;
        track.bpmAccuracyPercent = 90;
        return track;
    }

    /** One rule: a change on the same root between a major-family and a minor-family mode. */
    inline SolvaranTransitionProfile unitTestTransitionProfile()
    {
        constexpr std::uint8_t major = (1 << 0) | (1 << 2) | (1 << 3);
        constexpr std::uint8_t minor = (1 << 1) | (1 << 4) | (1 << 5);
        SolvaranTransitionProfile::Clause toMinor, toMajor;
        toMinor.sourceMode = { SolvaranTransitionProfile::modeSet, major };
        toMinor.destinationMode = { SolvaranTransitionProfile::modeSet, minor };
        toMinor.tonicRelation = SolvaranTransitionProfile::sameTonic;
        toMajor = toMinor;
        std::swap (toMajor.sourceMode, toMajor.destinationMode);

        SolvaranTransitionProfile profile;
        profile.rules = { { "unit-test-same-root-major-minor", "Unit-test same-root major/minor", { toMinor, toMajor } } };
        profile.rebuildPairTable();
        return profile;
    }

    /** The same with two tracks. */
    inline SolvaranMixPlanner::Request makeTestPlannerRequestForProfile (const SolvaranMixPlanner::LibrarySnapshot& library,
                                                                         const SolvaranTransitionProfile& profile)
    {
        return makeTestPlannerRequest (library, 2, profile);
    }

    /** A mode set selector holding the listed modes (0 ionian .. 5 phrygian; others add nothing). */
    inline SolvaranTransitionProfile::ModeSelector makeAllowedModes (std::initializer_list<int> modes)
    {
        SolvaranTransitionProfile::ModeSelector selector;
        selector.kind = SolvaranTransitionProfile::modeSet;
        selector.modes = 0;
        for (const auto mode : modes)
            if (mode >= 0 && mode < 6)
                selector.modes = (std::uint8_t) (selector.modes | (1 << mode));

        return selector;
    }

    /** The slot paths of a result in slot order. */
    inline juce::StringArray variationSeedHelper (const SolvaranMixPlanner::Result& result)
    {
        juce::StringArray paths;
        for (const auto& slot : result.slots)
            paths.add (slot.path);

        return paths;
    }

    inline Kv7Key keyOf (const juce::String& text) { return parseTrackKeyText (text); }

    /** The seventh-chord guide of a key, matching that key only. */
    inline KeyChord exactGuide (const juce::String& keyText)
    {
        return KeyChord::forKey (keyOf (keyText));
    }

    inline bool holdsPath (const SolvaranMixPlanner::Result& result, int slot, const SolvaranLibrary::Track& track)
    {
        return slot >= 0 && slot < (int) result.slots.size() && result.slots[(size_t) slot].path == track.path;
    }
}
