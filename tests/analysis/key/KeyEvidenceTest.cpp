/*
 * Takes key evidence through its life: blocks of note values are accumulated into scopes,
 * finishing normalises them, JSON carries them out and back, and a decision becomes result text.
 * completeRecord builds a valid record for the JSON tests, and withMember swaps one member of it
 * for a bad one, so a refusal can be traced to that member. The later tests call the accumulation,
 * result and lookup functions directly on small hand-made inputs.
 */
#include <gtest/gtest.h>

#include "analysis/key/ChromaFilterBank.h"
#include "analysis/key/KeyEvidence.h"

namespace
{
    // The order of steps matters: the bank is designed before the record is set up from it, blocks
    // go into scopes that already have their size, and finishing comes last because it normalises
    // the sums.
    SolvaranDetector::KeyAnalysis completeRecord (int segments = 0)
    {
        SolvaranDetector::Options options;
        options.keyBlockSize = 64;
        ChromaFilterBank bank;
        bank.design (options, 44100.0);

        SolvaranDetector::KeyAnalysis record;
        initKeyAnalysisRecord (record, bank, options);
        // Eight octaves of twelve notes make 96 values; a block of another size would add nothing
        // to the scope.
        std::vector<double> block (96);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.125 * (double) (i % 7);
        accumulateEvidenceHalf (record.firstHalf, block, 0.5);
        accumulateEvidenceHalf (record.secondHalf, block, 0.25);
        for (int s = 0; s < segments; ++s)
        {
            // The zeros give the new segment its size. Without them the block below would not
            // match it and would be skipped.
            record.temporalSegments.push_back ({ std::vector<double> (96, 0.0), 0.0 });
            accumulateEvidenceHalf (record.temporalSegments.back(), block, 1.5);
        }
        finishKeyEvidence (record);
        return record;
    }

    juce::var parse (const juce::String& text)
    {
        return juce::JSON::parse (text);
    }

    /** The record's JSON with one member replaced by the given JSON text. */
    juce::var withMember (const juce::String& member, const juce::String& valueJson)
    {
        auto json = keyAnalysisToJson (completeRecord());
        // JUCE's parser expects an object or array as the outermost value, so a bare 2 is parsed
        // as [2] and taken out again with [0].
        json.getDynamicObject()->setProperty (member, parse ("[" + valueJson + "]")[0]);
        return json;
    }
}

TEST (KeyEvidence, RecordRoundTripsThroughJson)
{
    for (int segments : { 0, 2 })
    {
        auto record = completeRecord (segments);
        ASSERT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (record));
        auto json = keyAnalysisToJson (record);
        EXPECT_EQ (json.hasProperty ("temporalSegments"), segments > 0);
        EXPECT_EQ (json["format"].toString(), "zov-solvaran-key-analysis");

        // Through text, as the library and the reports store it.
        auto reparsed = parse (juce::JSON::toString (json, false, 15));
        SolvaranDetector::KeyAnalysis back;
        juce::String error;
        ASSERT_TRUE (keyAnalysisFromJson (back, reparsed, error)) << error;
        EXPECT_EQ (back.algorithm, "kv7-calibrated-quadrature");
        EXPECT_EQ (back.featureExtractor, "calibrated-quadrature");
        EXPECT_EQ (back.scopeModel, "kv7-first-second-half");
        EXPECT_EQ (back.version, 1);
        EXPECT_EQ (back.algorithmVersion, 1);
        EXPECT_EQ (back.octaveCount, 8);
        EXPECT_EQ (back.temporalSegments.size(), (size_t) segments);
        EXPECT_DOUBLE_EQ (back.firstHalf.analyzedSeconds, 0.5);
        ASSERT_EQ (back.firstHalf.octaveNoteValues.size(), 96u);
        for (size_t i = 0; i < 96; ++i)
        {
            EXPECT_NEAR (back.firstHalf.octaveNoteValues[i], record.firstHalf.octaveNoteValues[i], 1e-15);
            EXPECT_NEAR (back.binFrequencies[i], record.binFrequencies[i], 1e-12);
        }
    }
}

TEST (KeyEvidence, ReaderNamesWhatIsWrong)
{
    struct Case { const char* member; const char* value; const char* message; };
    // Both true and "1" would convert to a number in a juce::var, so refusing them takes a check
    // of the type itself. Well-formed values that do not fit together, such as 7 octaves with 96
    // note values, are reported as incomplete.
    const Case cases[] = {
        { "format", "\"other\"", "Key analysis evidence has an unsupported format" },
        { "version", "2", "Key analysis evidence version 2 is not supported" },
        { "binFrequencies", "[27.5, true]", "Key analysis evidence contains a non-numeric value" },
        { "binFrequencies", "[27.5, \"1\"]", "Key analysis evidence contains a non-numeric value" },
        { "binFrequencies", "[27.5, -1]", "Key analysis evidence contains an invalid value" },
        { "binFrequencies", "\"x\"", "Key analysis evidence must contain numeric arrays" },
        { "firstHalf", "[]", "Key analysis evidence contains an invalid transition scope" },
        { "secondHalf", "{\"analyzedSeconds\": -1, \"octaveNoteValues\": []}", "Key analysis evidence contains an invalid analyzed duration" },
        { "temporalSegments", "{}", "Key analysis evidence contains invalid temporal segments" },
        { "temporalSegments", "[[]]", "Key analysis evidence contains an invalid transition scope" },
        { "temporalSegments", "[{\"analyzedSeconds\": 0, \"octaveNoteValues\": []}]", "Key analysis evidence is incomplete" },
        { "scopeModel", "\"kv7-whole-track\"", "Key analysis evidence is incomplete" },
        { "octaveCount", "7", "Key analysis evidence is incomplete" },
        { "firstHalf", "{\"analyzedSeconds\": 0, \"octaveNoteValues\": []}", "Key analysis evidence is incomplete" },
    };
    for (auto& c : cases)
    {
        SolvaranDetector::KeyAnalysis record;
        juce::String error;
        EXPECT_FALSE (keyAnalysisFromJson (record, withMember (c.member, c.value), error)) << c.member << " " << c.value;
        EXPECT_EQ (error, c.message) << c.member << " " << c.value;
        EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (record)) << c.member << " " << c.value;
    }

    // 95 first-half values for 8 octaves.
    auto json = keyAnalysisToJson (completeRecord());
    // getArray points into the tree that json holds, so this shortens json itself from 96 values
    // to 95.
    json["firstHalf"]["octaveNoteValues"].getArray()->removeLast();
    SolvaranDetector::KeyAnalysis record;
    juce::String error;
    EXPECT_FALSE (keyAnalysisFromJson (record, json, error));
    EXPECT_EQ (error, "Key analysis evidence is incomplete");

    EXPECT_FALSE (keyAnalysisFromJson (record, juce::var ("text"), error));
    EXPECT_EQ (error, "Key analysis evidence has an unsupported format");
}

TEST (KeyEvidence, AccumulationSkipsSilenceAndFinishDropsEmptySegments)
{
    SolvaranDetector::KeyAnalysis::Scope part { std::vector<double> (3, 0.0), 0.0 };
    // Three blocks that must leave the scope untouched, for different reasons: no energy, 2 values
    // for a scope of 3, and a duration of zero.
    accumulateEvidenceHalf (part, { 0.0, 0.0, 0.0 }, 1.0);
    accumulateEvidenceHalf (part, { 1.0, 1.0 }, 1.0);
    accumulateEvidenceHalf (part, { 1.0, 1.0, 2.0 }, 0.0);
    EXPECT_EQ (part.analyzedSeconds, 0.0);

    // The scaled values add up to the block's seconds: 1, 1, 2 becomes 0.5, 0.5, 1.0, which sums
    // to 2.0.
    accumulateEvidenceHalf (part, { 1.0, 1.0, 2.0 }, 2.0);
    EXPECT_EQ (part.octaveNoteValues, (std::vector<double> { 0.5, 0.5, 1.0 }));
    EXPECT_EQ (part.analyzedSeconds, 2.0);

    SolvaranDetector::KeyAnalysis record;
    record.octaveCount = 1;
    record.firstHalf = { std::vector<double> (12, 2.0), 1.0 };
    // One octave needs 12 values per scope. The second segment has no seconds and the third has 11
    // values, so the first and last remain, in order, and index 1 is then the one with 2.0
    // seconds.
    record.temporalSegments = { { std::vector<double> (12, 1.0), 1.0 }, { std::vector<double> (12, 0.0), 0.0 },
                                { std::vector<double> (11, 1.0), 1.0 }, { std::vector<double> (12, 3.0), 2.0 } };
    finishKeyEvidence (record);
    // Twelve values of 2.0 sum to 24, so each becomes 2 / 24.
    EXPECT_DOUBLE_EQ (record.firstHalf.octaveNoteValues[0], 1.0 / 12.0);
    ASSERT_EQ (record.temporalSegments.size(), 2u);
    EXPECT_DOUBLE_EQ (record.temporalSegments[1].analyzedSeconds, 2.0);

    // 441100 samples last 10.002 s and are cut to 10 whole seconds. 4000 samples last 0.09 s,
    // which would be cut to 0, so their exact length is used.
    EXPECT_DOUBLE_EQ (halfBoundarySeconds (441000 + 100, 44100.0), 10.0);
    EXPECT_DOUBLE_EQ (halfBoundarySeconds (4000, 44100.0), 4000 / 44100.0);
}

TEST (KeyEvidence, DecisionsBecomePresentableResults)
{
    SolvaranDetector::Options options;
    KeyResult whole, start, end;
    // Root 0, mode 1 moves to root 3, mode 0. The keys differ, so the whole result joins both
    // texts with an arrow but takes root, mode and rootValue from the start key. 0.876 gives 87
    // because the fraction is cut off, not rounded.
    makeKeyResults ({ { 0, 1 }, { 3, 0 }, 0.876 }, whole, start, end, options);
    EXPECT_EQ (whole.key, "Am aeolian->C ionian");
    EXPECT_EQ (whole.keycode, "08A->08B");
    EXPECT_EQ (whole.root, "A");
    EXPECT_EQ (whole.mode, "aeolian");
    EXPECT_EQ (whole.rootValue, 0);
    EXPECT_EQ (whole.accuracyPercent, 87);
    EXPECT_EQ (start.key, "Am aeolian");
    EXPECT_EQ (end.key, "C ionian");
    EXPECT_EQ (end.accuracyPercent, 87);

    options.padKeycodes = false;
    options.useFlats = false;
    KeyResult w2, s2, e2;
    // Equal start and end keys give one name without an arrow and leave the end result empty.
    makeKeyResults ({ { 1, 4 }, { 1, 4 }, 0.5 }, w2, s2, e2, options);
    EXPECT_EQ (w2.key, "A#m dorian");
    EXPECT_EQ (w2.keycode, "4D");
    EXPECT_TRUE (e2.key.isEmpty());
    EXPECT_EQ (e2.rootValue, -1);

    KeyResult w3, s3, e3;
    // Default keys mean no decision, and the score of 0.01 is then dropped instead of being shown
    // as 1 percent.
    makeKeyResults ({ {}, {}, 0.01 }, w3, s3, e3, options);
    EXPECT_TRUE (w3.key.isEmpty());
    EXPECT_EQ (w3.accuracyPercent, -1);
}

TEST (KeyEvidence, ProfileResultJsonMembersAreInOrder)
{
    KeyProfileResult result;
    result.profile = { KeyContourType::iso226_2023, 83 };
    result.keyResult.key = "C ionian";
    auto json = juce::JSON::toString (conditionalKeyProfileResultsToJson (result), true);
    EXPECT_TRUE (json.startsWith ("{\"profile\": \"iso226-2023@83\", \"keyResult\": {\"key\": \"C ionian\", \"keycode\": \"\", "
                                  "\"root\": \"\", \"mode\": \"\", \"rootValue\": -1, \"accuracyPercent\": -1}")) << json;
    EXPECT_TRUE (json.endsWith ("\"conditionalModePercent\": -1, \"startConditionalModePercent\": -1, \"endConditionalModePercent\": -1}")) << json;

    std::vector<KeyProfileResult> list { result };
    // Asking for 84 finds the entry stored with 83, so the number need not match, while a default
    // profile finds nothing.
    EXPECT_TRUE (findProfileResult (list, { KeyContourType::iso226_2023, 84 }).has_value());
    EXPECT_FALSE (findProfileResult (list, {}).has_value());
    EXPECT_FALSE (findProfileResult ({}, {}).has_value());
}
