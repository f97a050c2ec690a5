/*
 * Pins down how a track's analysis is written into a JSON object and read back from one. The tests
 * build the object from a track and then look at its member names, send it through text and back,
 * or change a parsed copy before a new Track is filled from it. Writer and reader have to agree on
 * which members may be missing and which must be there.
 */
#include <gtest/gtest.h>

#include "library/exchange/ExchangeFixtures.h"
#include "library/exchange/SolvaranTrackAnalysisJson.h"
#include "model/text/SolvaranVersionedJson.h"

using namespace solvaran::test;
using SolvaranLibrary::Track;

namespace
{
    // The id stands for a member the caller has set before the analysis, so a test can see that
    // the writer adds to the object and keeps what is there. The var takes over the released
    // pointer and frees the object by reference count.
    juce::var analysisObject (const Track& track)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("id", "first member");
        SolvaranLibrary::trackAnalysisToJson (*object, track);
        return juce::var (object.release());
    }

    // JUCE keeps an object's properties in the order they were set, so the names come out in
    // writing order. The var must hold an object, as the pointer is not checked.
    juce::StringArray memberNames (const juce::var& object)
    {
        juce::StringArray names;
        for (const auto& property : object.getDynamicObject()->getProperties())
            names.add (property.name.toString());
        return names;
    }

    /** The analysis object of the fixture track as text, with one edit applied to the parsed copy. */
    juce::var editedAnalysis (const std::function<void (juce::DynamicObject&)>& edit)
    {
        juce::var copy;
        // EXPECT is used because a gtest ASSERT returns without a value, which does not compile in
        // a function that returns a var.
        EXPECT_TRUE (parseJsonText (juce::JSON::toString (analysisObject (makeAnalysedTrack ("/m/a.wav", "p1"))), copy).wasOk());
        edit (*copy.getDynamicObject());
        return copy;
    }
}

TEST (TrackAnalysisJson, MembersFollowTheTracksOwnInWritingOrder)
{
    const auto object = analysisObject (makeAnalysedTrack ("/m/a.wav", "p1"));
    EXPECT_EQ (memberNames (object).joinIntoString (","),
               "id,sampleRate,numChannels,lengthInSamples,durationSeconds,key,keycode,keyRoot,keyMode,keyRootValue,"
               "keyAccuracyPercent,startKey,startKeycode,endKey,endKeycode,keyProfiles,keyAnalysis,levelAnalysis,"
               "bpm,bpmAccuracyPercent");
    EXPECT_EQ (object["keyProfiles"][1]["profile"].toString(), "iso226-2023@83");

    // An unanalysed track leaves out keyAnalysis and levelAnalysis but still writes keyProfiles,
    // as an empty array, because the reader refuses a track without that array.
    Track bare;
    EXPECT_EQ (memberNames (analysisObject (bare)).joinIntoString (","),
               "id,sampleRate,numChannels,lengthInSamples,durationSeconds,key,keycode,keyRoot,keyMode,keyRootValue,"
               "keyAccuracyPercent,startKey,startKeycode,endKey,endKeycode,keyProfiles,bpm,bpmAccuracyPercent");
    EXPECT_EQ (analysisObject (bare)["keyProfiles"].getArray()->size(), 0);
}

TEST (TrackAnalysisJson, AnalysisSurvivesAFileRoundTrip)
{
    const auto original = makeAnalysedTrack ("/m/a.wav", "p1");
    juce::var parsed;
    ASSERT_TRUE (parseJsonText (jsonFileText (analysisObject (original)), parsed).wasOk());

    Track read;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::trackAnalysisFromJson (parsed, 0, read, error)) << error;

    // Exact equality on the doubles holds only for fixture values that survive being written with
    // about 15 digits. A duration of 1/3 would be read back as 0.333333333333333 and need a
    // tolerance.
    EXPECT_EQ (read.sampleRate, original.sampleRate);
    EXPECT_EQ (read.numChannels, original.numChannels);
    EXPECT_EQ (read.lengthInSamples, original.lengthInSamples);
    EXPECT_EQ (read.durationSeconds, original.durationSeconds);
    EXPECT_EQ (read.key, "Am aeolian");
    EXPECT_EQ (read.keycode, "08A");
    // 0 is a real root here; an absent root is read as -1, so the two must stay distinct.
    EXPECT_EQ (read.keyRootValue, 0);
    EXPECT_EQ (read.keyAccuracyPercent, 87);
    EXPECT_EQ (read.endKeycode, "08B");
    EXPECT_TRUE (keyProfilesEqual (read.activeKeyProfile, { KeyContourType::ecma418, 83.0 }));
    EXPECT_EQ (read.bpm, original.bpm);
    EXPECT_EQ (read.bpmAccuracyPercent, 91);

    ASSERT_EQ (read.keyProfiles.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& a = original.keyProfiles[i];
        const auto& b = read.keyProfiles[i];
        EXPECT_TRUE (keyProfilesEqual (a.profile, b.profile));
        EXPECT_EQ (b.keyResult.key, a.keyResult.key);
        EXPECT_EQ (b.keyResult.root, a.keyResult.root);
        EXPECT_EQ (b.keyResult.accuracyPercent, a.keyResult.accuracyPercent);
        EXPECT_EQ (b.keyStartResult.keycode, a.keyStartResult.keycode);
        EXPECT_EQ (b.keyEndResult.key, a.keyEndResult.key);
        // The halves carry their texts only.
        EXPECT_EQ (b.keyStartResult.root, "");
        EXPECT_EQ (b.keyEndResult.rootValue, -1);
        EXPECT_EQ (b.keyEndResult.accuracyPercent, -1);
    }

    // Numbers are written rounded to about 15 digits, so the last digits of a frequency may differ.
    EXPECT_EQ (read.keyAnalysis.firstHalf.octaveNoteValues, original.keyAnalysis.firstHalf.octaveNoteValues);
    // The sizes must match before the loop indexes both vectors. At 15 digits a frequency near 440
    // keeps 12 decimals and is off by at most 5e-13, inside the tolerance of 1e-12.
    ASSERT_EQ (read.keyAnalysis.binFrequencies.size(), original.keyAnalysis.binFrequencies.size());
    for (size_t i = 0; i < read.keyAnalysis.binFrequencies.size(); ++i)
        EXPECT_NEAR (read.keyAnalysis.binFrequencies[i], original.keyAnalysis.binFrequencies[i], 1e-12);
    EXPECT_EQ (read.levelAnalysis.distributionLevelDb, original.levelAnalysis.distributionLevelDb);
    EXPECT_EQ (read.levelAnalysis.integratedLufs, original.levelAnalysis.integratedLufs);
}

TEST (TrackAnalysisJson, TheActiveKeyIsReadUnderTheCallersProfile)
{
    auto original = makeAnalysedTrack ("/m/a.wav", "p1");
    // Makes the second profile's result the track's own key, so the keycode read below is 08B
    // instead of the 08A of the round trip above.
    setTrackKeyProfileResult (original, original.keyProfiles[1]);

    Track read;
    // Has to be set before the read: the JSON has no member for the active profile, and the reader
    // leaves the caller's choice in place.
    read.activeKeyProfile = { KeyContourType::iso226_2023, 83.0 };
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::trackAnalysisFromJson (analysisObject (original), 0, read, error)) << error;
    EXPECT_TRUE (keyProfilesEqual (read.activeKeyProfile, { KeyContourType::iso226_2023, 83.0 }));
    EXPECT_EQ (read.keycode, "08B");
}

TEST (TrackAnalysisJson, OptionalMembersMayBeMissingOrNull)
{
    const auto object = editedAnalysis ([] (juce::DynamicObject& o)
    {
        o.setProperty ("keyAnalysis", juce::var());
        o.removeProperty ("levelAnalysis");
        o.removeProperty ("bpm");
        o.removeProperty ("bpmAccuracyPercent");
        o.setProperty ("keyRootValue", juce::var());
        o.removeProperty ("sampleRate");
        // Emptied and not removed: an empty list is valid, while a missing or null one is refused.
        o.setProperty ("keyProfiles", juce::Array<juce::var>());
    });

    Track read;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::trackAnalysisFromJson (object, 4, read, error)) << error;
    EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (read.keyAnalysis));
    EXPECT_FALSE (isValidLevelAnalysis (read.levelAnalysis));
    EXPECT_EQ (read.bpm, 0.0);
    EXPECT_EQ (read.bpmAccuracyPercent, -1);
    EXPECT_EQ (read.keyRootValue, -1);
    EXPECT_EQ (read.sampleRate, 0.0);
    EXPECT_TRUE (read.keyProfiles.empty());
    // The profile list is empty, so the key must come from the track's own key member.
    EXPECT_EQ (read.key, "Am aeolian");
}

TEST (TrackAnalysisJson, RefusedMembersNameTheTrack)
{
    const auto profileEntry = [] (const char* id)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("profile", id);
        return juce::var (entry.release());
    };

    // An expected text ending in a colon and a space is only the start of the error; the reason
    // after it may be any text that is not empty.
    struct Case { const char* name; std::function<void (juce::DynamicObject&)> edit; juce::String expected; };
    // The index passed below is 2 and the errors count from 1, hence track 3. In the duplicate
    // case the third entry matches the first once outer spaces and letter case are ignored, and
    // ecma418 between them shows that not just neighbouring entries are compared.
    const std::vector<Case> cases {
        { "no key profiles", [] (juce::DynamicObject& o) { o.removeProperty ("keyProfiles"); },
          "Solvaran DJ analysis track 3 contains no key profiles array." },
        { "null key profiles", [] (juce::DynamicObject& o) { o.setProperty ("keyProfiles", juce::var()); },
          "Solvaran DJ analysis track 3 contains no key profiles array." },
        { "object key profiles", [] (juce::DynamicObject& o) { o.setProperty ("keyProfiles", new juce::DynamicObject()); },
          "Solvaran DJ analysis track 3 contains no key profiles array." },
        { "text entry", [] (juce::DynamicObject& o) { o.setProperty ("keyProfiles", juce::Array<juce::var> { "ecma418" }); },
          "Solvaran DJ metadata track 3 contains an invalid key profile." },
        { "unknown profile", [&] (juce::DynamicObject& o) { o.setProperty ("keyProfiles", juce::Array<juce::var> { profileEntry ("iso999") }); },
          "Solvaran DJ metadata track 3 contains an invalid key profile." },
        { "duplicate", [&] (juce::DynamicObject& o)
          { o.setProperty ("keyProfiles", juce::Array<juce::var> { profileEntry ("iso226-2023@83"), profileEntry ("ecma418"), profileEntry ("  ISO226-2023@83 ") }); },
          "Solvaran DJ analysis track 3 contains a duplicate key profile." },
        { "evidence", [] (juce::DynamicObject& o) { o.getProperty ("keyAnalysis").getDynamicObject()->setProperty ("format", "other"); },
          "Solvaran DJ analysis track 3 contains invalid key analysis: Key analysis evidence has an unsupported format" },
        { "level", [] (juce::DynamicObject& o) { o.setProperty ("levelAnalysis", "loud"); },
          "Solvaran DJ analysis track 3 contains invalid level analysis: " },
    };

    for (const auto& c : cases)
    {
        Track read;
        juce::String error;
        EXPECT_FALSE (SolvaranLibrary::trackAnalysisFromJson (editedAnalysis (c.edit), 2, read, error)) << c.name;
        if (c.expected.endsWith (": "))
            EXPECT_TRUE (error.startsWith (c.expected) && error.length() > c.expected.length()) << c.name << ": " << error;
        else
            EXPECT_EQ (error, c.expected) << c.name;
    }
}
