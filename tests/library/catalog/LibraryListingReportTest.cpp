/*
 * Pins the exact text of the JSON library report and the query that command-line options turn
 * into. The report tests fill tracks and a result by hand, pass them through the report writers
 * and compare member order, escaping and number formatting with literal text. The option tests
 * wrap option strings in an argument list, parse it and read the sort key or query fields that
 * come out. The number and option cases sit in tables whose loops check every row, so a new rule
 * usually needs only a new row.
 */
#include <gtest/gtest.h>

#include "library/catalog/SolvaranLibraryListingMode.h"
#include "support/LibraryFixtures.h"

#include <cmath>
#include <limits>

using namespace solvaran::test;
using SolvaranLibrary::SortKey;

namespace
{
    // ArgumentList takes the executable name separately, so "app" is not parsed as an option and
    // only the items become arguments.
    juce::ArgumentList arguments (std::initializer_list<juce::String> items)
    {
        juce::StringArray list;
        for (const auto& item : items)
            list.add (item);

        return juce::ArgumentList ("app", list);
    }

    // The names come back in the order the properties were added, which lets a caller compare
    // order as well as presence. The value must hold an object, because getDynamicObject() gives
    // null for any other kind and the loop dereferences it.
    juce::StringArray memberNames (const juce::var& object)
    {
        juce::StringArray names;
        for (const auto& property : object.getDynamicObject()->getProperties())
            names.add (property.name.toString());

        return names;
    }
}

TEST (LibraryListingReport, TrackMembersRunInTheirOrderWithTheEffectiveTempo)
{
    auto corrected = makeLibraryTrack ("/music/a.wav");
    corrected.bpm = 127.5;
    // The override wins as the effective tempo: "bpm" becomes 128, while the measured 127.5 stays
    // visible as "detectedBpm".
    corrected.bpmOverride = 128.0;

    auto plain = makeLibraryTrack ("/music/b.wav");
    // A tempo of zero counts as no tempo. Both tempo members still appear in the report, but with
    // null as their value.
    plain.bpm = 0.0;

    const auto correctedReport = writeLibraryTrackReport (corrected);
    const auto plainReport = writeLibraryTrackReport (plain);

    // Neither track has complete key evidence or a valid level analysis, so neither member appears.
    const auto analysis = texts ({ "sampleRate", "numChannels", "lengthInSamples", "durationSeconds", "key", "keycode",
                                   "keyRoot", "keyMode", "keyRootValue", "keyAccuracyPercent", "startKey",
                                   "startKeycode", "endKey", "endKeycode", "keyProfiles", "bpm", "bpmAccuracyPercent",
                                   "detectedBpm" });
    auto expected = texts ({ "portableId", "path", "fileName", "parentPath", "extension", "group", "personalRating",
                             "fileSize", "modifiedTimeMs", "contentHash", "scannedTimeMs", "status", "error", "identity" });
    // Copied before "bpmOverride" is added, because a track without an override leaves that member
    // out altogether. When present, it sits between "identity" and "sampleRate".
    auto expectedPlain = expected;
    expected.add ("bpmOverride");
    expected.addArray (analysis);
    expectedPlain.addArray (analysis);

    EXPECT_EQ (memberNames (correctedReport), expected);
    EXPECT_EQ (memberNames (plainReport), expectedPlain);
    EXPECT_EQ ((double) correctedReport["bpm"], 128.0);
    EXPECT_EQ ((double) correctedReport["bpmOverride"], 128.0);
    EXPECT_EQ ((double) correctedReport["detectedBpm"], 127.5);
    EXPECT_TRUE (plainReport["bpm"].isVoid());
    EXPECT_TRUE (plainReport["detectedBpm"].isVoid());
    // The written text is checked as well as the value, since a void var has to come out as the
    // word null with its member kept.
    EXPECT_TRUE (jsonLineText (plainReport).endsWith ("\"bpm\": null, \"bpmAccuracyPercent\": 90, \"detectedBpm\": null}"));
}

TEST (LibraryListingReport, OneLineOfStrictJsonInUtf8)
{
    // CharPointer_UTF8 has the bytes c3 a9 decoded as one character, and the quotes in the name
    // must be escaped on output.
    auto track = makeLibraryTrack (juce::CharPointer_UTF8 ("/music/Caf\xc3\xa9 \"live\".wav"));
    track.error = juce::String ("tab\there\x01 bell\x07 line\nend");

    SolvaranLibrary::QueryResult result;
    result.databasePath = "/data/lib.sqlite";
    result.trackCount = 1;
    result.tracks = { track };
    const auto text = writeLibraryReport (result);

    EXPECT_TRUE (text.startsWith ("{\"database\": \"/data/lib.sqlite\", \"trackCount\": 1, \"error\": \"\", \"tracks\": [{"));
    EXPECT_TRUE (text.endsWith ("}]}\n"));
    // indexOfChar finds the first newline, so a match with the last position proves there is none
    // earlier. The newline inside the error text would break this if it were written raw.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);
    EXPECT_TRUE (text.contains (juce::CharPointer_UTF8 ("\"fileName\": \"Caf\xc3\xa9 \\\"live\\\".wav\"")));
    EXPECT_TRUE (text.contains ("\"error\": \"tab\\there\\u0001 bell\\u0007 line\\nend\""));

    juce::var parsed;
    // Reading the text back shows that escaping loses nothing. The assertion stops the test before
    // a failed parse is indexed.
    ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
    EXPECT_EQ (parsed["tracks"][0]["error"].toString(), track.error);
    EXPECT_EQ (parsed["tracks"][0]["path"].toString(), track.path);
}

TEST (LibraryListingReport, NumbersKeepAtMostFifteenDecimals)
{
    struct Case
    {
        juce::var value;
        const char* text;
    };

    // Doubles are rounded to fifteen decimals and trailing zeros dropped: 0.1 + 0.2 is stored as
    // about 0.30000000000000004 and gives 0.3, and 1.0e-20 rounds to 0. Negative zero loses its
    // sign, large values are written without an exponent, and NaN and infinity become null because
    // JSON has no form for them.
    const Case cases[] = {
        { 127.5, "127.5" },
        { 128.0, "128" },
        { 0.1 + 0.2, "0.3" },
        { 1.0 / 3.0, "0.333333333333333" },
        { 1.0e-20, "0" },
        { -0.0, "0" },
        { 1.0e20, "100000000000000000000" },
        { -2.25, "-2.25" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { (juce::int64) 1700000000000, "1700000000000" },
        { juce::var(), "null" },
        { true, "true" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (jsonLineText (c.value), c.text);
}

TEST (LibraryListingReport, OptionsFillTheQuery)
{
    struct SortCase
    {
        juce::String argument;
        SortKey key;
    };

    // Names match whatever their case and surrounding spaces, and some keys have two names. An
    // unknown name such as "size", an option without a value and a missing option all fall back to
    // sorting by name.
    const SortCase sorts[] = {
        { "--solvaran-library-sort=path", SortKey::location },
        { "--solvaran-library-sort=Folder", SortKey::location },
        { "--solvaran-library-sort= KEY ", SortKey::key },
        { "--solvaran-library-sort=keycode", SortKey::keycode },
        { "--solvaran-library-sort=bpm", SortKey::bpm },
        { "--solvaran-library-sort=rating", SortKey::rating },
        { "--solvaran-library-sort=duration", SortKey::duration },
        { "--solvaran-library-sort=scanned", SortKey::scanned },
        { "--solvaran-library-sort=scannedtime", SortKey::scanned },
        { "--solvaran-library-sort=size", SortKey::name },
        { "--solvaran-library-sort", SortKey::name },
        { "--other", SortKey::name },
    };

    // The bare switch is itself a prefix of the sort option's name, so the rows also show that the
    // two are told apart.
    for (const auto& c : sorts)
        EXPECT_EQ (parseLibrarySortOption (arguments ({ "--solvaran-library", c.argument })), c.key) << c.argument;

    struct NumberCase
    {
        const char* value;
        int number;
    };

    // The leading integer counts and the rest is ignored, so "12abc" gives 12 and "abc" gives 0.
    // Negative values reach the query unchanged.
    const NumberCase numbers[] = { { "10", 10 }, { "12abc", 12 }, { "abc", 0 }, { "", 0 }, { "-4", -4 }, { " 7", 7 } };

    for (const auto& c : numbers)
    {
        const auto query = parseLibraryQueryOptions (arguments ({ juce::String ("--solvaran-library-limit=") + c.value,
                                                                  juce::String ("--solvaran-library-offset=") + c.value }));
        EXPECT_EQ (query.limit, c.number) << c.value;
        EXPECT_EQ (query.offset, c.number) << c.value;
    }

    TempFolder folder;
    // Relative database paths resolve against the working folder, so it is moved to a known place.
    // Being declared after the temporary folder, this object is destroyed before it.
    const ScopedWorkingFolder working (folder.path());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct DatabaseCase
    {
        juce::String argument;
        juce::String path;
    };

    // Paths come out absolute: "sub/.." is folded away without "sub" having to exist, and a
    // leading "~" becomes the home folder.
    const DatabaseCase databases[] = {
        { "--solvaran-library-db=lib.sqlite", folder.file ("lib.sqlite").getFullPathName() },
        { "--solvaran-library-db=sub/../lib.sqlite", folder.file ("lib.sqlite").getFullPathName() },
        { "--solvaran-library-db=/data/lib.sqlite", "/data/lib.sqlite" },
        { "--solvaran-library-db=~/lib.sqlite", home.getChildFile ("lib.sqlite").getFullPathName() },
        { "--solvaran-library-db=", {} },
        { "--solvaran-library-desc", {} },
    };

    for (const auto& c : databases)
        EXPECT_EQ (parseLibraryQueryOptions (arguments ({ c.argument })).databasePath, c.path) << c.argument;

    const auto query = parseLibraryQueryOptions (arguments ({ "--solvaran-library", "--solvaran-library-search= bpm:120  deep",
                                                              "--solvaran-library-desc" }));
    // Search text is taken exactly as given, including the leading space and the double space,
    // unlike the sort name, which is trimmed.
    EXPECT_EQ (query.searchText, " bpm:120  deep");
    EXPECT_TRUE (query.descending);
    EXPECT_EQ (query.sortKey, SortKey::name);
    EXPECT_EQ (query.keyModel, KeyModel::zovModal);
    EXPECT_EQ (keyProfileId (query.keyProfile), "ecma418");
    EXPECT_TRUE (query.groupIds.isEmpty());
    EXPECT_FALSE (query.includeKeyProfiles);
    EXPECT_FALSE (parseLibraryQueryOptions (arguments ({ "--solvaran-library" })).descending);
}
