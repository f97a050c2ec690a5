/*
 * Checks how a key profile's results are stored in a metadata entry and read back. One test writes
 * a row to JSON, passes it through text and reads it again; the other feeds the reader malformed
 * and sparse entries to fix what is refused and which defaults stand in for missing fields.
 */
#include "library/database/SolvaranLibraryKeyFields.h"

#include <gtest/gtest.h>

TEST (LibraryKeyFields, AKeyProfileRowRoundTripsThroughItsMetadataEntry)
{
    KeyProfileResult row;
    row.profile = KeyProfile { KeyContourType::iso226_2023, 73.0 };
    // Root value 0 is a real result here, which is why a missing number has to read as -1 and not
    // as 0.
    row.keyResult = { "Am aeolian", "08A", "A", "aeolian", 0, 87 };
    row.keyStartResult.key = "Am aeolian";
    row.keyStartResult.keycode = "08A";
    row.keyEndResult.key = "C ionian";
    row.keyEndResult.keycode = "08B";

    const auto json = keyProfileToJson (row);
    juce::StringArray names;
    for (const auto& p : json.getDynamicObject()->getProperties())
        names.add (p.name.toString());

    // The comparison covers order as well as names, and the start and end results add only their
    // key and keycode.
    EXPECT_EQ (names, juce::StringArray ({ "profile", "key", "keycode", "keyRoot", "keyMode", "keyRootValue",
                                           "keyAccuracyPercent", "startKey", "startKeycode", "endKey", "endKeycode" }));
    EXPECT_EQ (json["profile"].toString(), "iso226-2023@73");

    // Through text, as a metadata file carries it.
    KeyProfileResult read;
    juce::String error;
    ASSERT_TRUE (readKeyProfileProperty (juce::JSON::parse (juce::JSON::toString (json)), 0, read, error)) << error;
    EXPECT_EQ (keyProfileId (read.profile), "iso226-2023@73");
    EXPECT_EQ (read.keyResult.key, "Am aeolian");
    EXPECT_EQ (read.keyResult.rootValue, 0);
    EXPECT_EQ (read.keyResult.accuracyPercent, 87);
    EXPECT_EQ (read.keyEndResult.keycode, "08B");
}

TEST (LibraryKeyFields, EntriesWithoutAValidProfileAreRefusedWithTheTrackNumber)
{
    // In turn: no profile at all, an unknown profile name, a bare string instead of an object, and
    // an array.
    const char* entries[] = { R"({"key": "Am aeolian"})", R"({"profile": "loud@83"})", R"("ecma418")", R"([1, 2])" };

    for (auto* text : entries)
    {
        KeyProfileResult row;
        row.keyResult.key = "unchanged";
        juce::String error;
        EXPECT_FALSE (readKeyProfileProperty (juce::JSON::parse (text), 4, row, error)) << text;
        // The index passed in counts from 0 and the message from 1, so 4 is reported as track 5.
        EXPECT_EQ (error, "Solvaran DJ metadata track 5 contains an invalid key profile.");
        EXPECT_EQ (row.keyResult.key, "unchanged");
    }

    // Missing key fields read as empty texts and -1 numbers.
    KeyProfileResult row;
    juce::String error;
    ASSERT_TRUE (readKeyProfileProperty (juce::JSON::parse (R"({"profile": "ecma-418"})"), 0, row, error));
    EXPECT_EQ (row.keyResult.key, "");
    EXPECT_EQ (row.keyResult.accuracyPercent, -1);
}
