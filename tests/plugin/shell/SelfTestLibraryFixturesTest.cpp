/*
 * Exercises the SolvaranTest helpers that open a JSON fixture list, read typed properties from its
 * entries, compare results and delete a test database. Refusals reach the assertions as text:
 * failureOf runs a call and turns a thrown exception into its message, so an empty string stands
 * for acceptance. Tests that touch files build them in their own TempFolder, and those opening a
 * list by relative name also switch the working folder there first. The last test runs the same
 * readers over the generated media list.
 */
#include "fixtures/SelfTestMedia.h"
#include "selftest/SolvaranTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// The library self-tests' fixture helpers decide what a failing self-test says; a wrong message
// or a wrongly accepted value would hide or misname a fault in every test that uses them.
namespace
{
    /** The message a call throws through the runner's expect, or "" when it returns. */
    template <typename Call>
    std::string failureOf (Call&& call)
    {
        // Only exceptions derived from std::exception become text; anything else passes through
        // and fails the calling test.
        try
        {
            call();
            return {};
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
    }
}

TEST (SelfTestLibraryFixtures, TheFixtureListIsAJsonObjectFileAndEachRefusalNamesThePathAsGiven)
{
    TempFolder folder;
    // The cases below use bare file names, so they resolve only while this object is alive.
    // Declared after the folder, it is destroyed first.
    const ScopedWorkingFolder working (folder.path());
    // A directory with a matching name must be reported as missing, so a check for mere existence
    // would not be enough.
    folder.file ("dir.json").createDirectory();
    folder.file ("broken.json").replaceWithText ("{ \"a\": ");
    // Empty text is refused for not being an object, with a different message from the broken JSON
    // above.
    folder.file ("empty.json").replaceWithText ("");
    folder.file ("array.json").replaceWithText ("[ 1, 2 ]");
    folder.file ("list.json").replaceWithText ("{ \"b.wav\": {}, \"a.wav\": {} }");

    const struct { const char* path; const char* failure; } cases[] = {
        { "missing.json", "missing.json does not exist" },
        { "dir.json", "dir.json does not exist" },
        { "broken.json", "broken.json is not valid JSON" },
        { "empty.json", "empty.json must contain a JSON object" },
        { "array.json", "array.json must contain a JSON object" },
        { "list.json", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&] { SolvaranTest::openFixtureJson (c.path); }), c.failure) << c.path;

    // Document order is kept: tests take "the first medium" from it.
    const auto list = SolvaranTest::openFixtureJson ("list.json");
    // A fatal assertion, because the next line dereferences this pointer.
    ASSERT_NE (list.getDynamicObject(), nullptr);
    // b.wav is written before a.wav, so a list sorted by name would give a.wav here.
    EXPECT_EQ (list.getDynamicObject()->getProperties().getName (0).toString(), "b.wav");
}

TEST (SelfTestLibraryFixtures, TypedReadersAcceptOnlyTheirTypeAndComparatorsSayWhatDiffered)
{
    juce::var entry;
    ASSERT_TRUE (juce::JSON::parse ("{ \"key\": \"Am\", \"fraction\": 87.9, \"big\": 3000000000, \"text\": \"87\", \"flag\": true }",
                                    entry).wasOk());

    EXPECT_EQ (SolvaranTest::expectFixtureString (entry, "key", "m.wav"), "Am");
    // The fraction is dropped, not rounded: 87.9 reads as 87, not 88.
    EXPECT_EQ (SolvaranTest::expectFixtureInteger (entry, "fraction", "m.wav"), 87);
    // 3000000000 is above the 32-bit signed maximum of 2147483647, yet still counts as an integer
    // property. Only acceptance is checked here; the returned value is ignored.
    EXPECT_EQ (failureOf ([&] { SolvaranTest::expectFixtureInteger (entry, "big", "m.wav"); }), "");

    // Digits in a string and a boolean are both refused as integers, although a juce::var could
    // convert either. A missing property gets the same message as one of the wrong type.
    const struct { const char* property; bool asInteger; const char* failure; } refusals[] = {
        { "text", true, "m.wav: expected fixture integer property text" },
        { "flag", true, "m.wav: expected fixture integer property flag" },
        { "absent", true, "m.wav: expected fixture integer property absent" },
        { "fraction", false, "m.wav: expected fixture string property fraction" },
        { "absent", false, "m.wav: expected fixture string property absent" },
    };

    for (const auto& r : refusals)
        EXPECT_EQ (failureOf ([&] {
                       if (r.asInteger)
                           SolvaranTest::expectFixtureInteger (entry, r.property, "m.wav");
                       else
                           SolvaranTest::expectFixtureString (entry, r.property, "m.wav");
                   }), r.failure) << r.property;

    // An entry that is not an object at all is reported like one lacking the property.
    EXPECT_EQ (failureOf ([] { SolvaranTest::expectFixtureString (juce::var ("not an object"), "key", "m.wav"); }),
               "m.wav: expected fixture string property key");

    // The tolerance includes both ends: around 87, 86 and 88 pass, while 85 and 89 are two away
    // and fail.
    const struct { int actual; const char* failure; } nearby[] = {
        { 86, "" }, { 87, "" }, { 88, "" },
        { 85, "m.wav: expected accuracy 87, got 85" }, { 89, "m.wav: expected accuracy 87, got 89" },
    };

    for (const auto& n : nearby)
        EXPECT_EQ (failureOf ([&] { SolvaranTest::expectIntegerWithinOne (n.actual, 87, "accuracy", "m.wav"); }), n.failure);

    // The actual text comes first and the expected second, and case matters. The brackets keep a
    // blank or empty value visible in the message.
    EXPECT_EQ (failureOf ([] { SolvaranTest::expectTextEquals ("08b", "08B", "keycode", "m.wav"); }),
               "m.wav: expected keycode [08B], got [08b]");
    EXPECT_EQ (failureOf ([] { SolvaranTest::expectTextEquals ("", " ", "key", "m.wav"); }), "m.wav: expected key [ ], got []");
}

TEST (SelfTestLibraryFixtures, DeletingATestDatabaseTakesItsLogFilesAndNeverComplains)
{
    TempFolder folder;
    const auto database = folder.file ("unit-tests-solvaran-x.sqlite");
    // Shares the database's full name as a prefix, so deleting by wildcard would wrongly take it
    // too.
    const auto other = folder.file ("unit-tests-solvaran-x.sqlite-journal");

    // Nothing has been created yet, so this covers deleting a database that does not exist.
    EXPECT_EQ (failureOf ([&] { SolvaranTest::deleteTestDatabase (database); }), "");

    for (const auto& name : { "unit-tests-solvaran-x.sqlite", "unit-tests-solvaran-x.sqlite-shm", "unit-tests-solvaran-x.sqlite-wal" })
        ASSERT_TRUE (folder.file (name).replaceWithText ("x"));

    ASSERT_TRUE (other.replaceWithText ("kept"));
    SolvaranTest::deleteTestDatabase (database);

    // Four files were written and three must go, leaving only the journal.
    EXPECT_EQ (folder.path().getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_TRUE (other.existsAsFile());
}

TEST (SelfTestLibraryFixtures, TheGeneratedMediaListNamesMediaThatExistInDocumentOrder)
{
    TempFolder folder;
    const ScopedWorkingFolder working (folder.path());
    ASSERT_TRUE (solvaran::fixtures::writeSelfTestMedia (folder.path()).wasOk());

    const auto list = SolvaranTest::openFixtureJson (solvaran::fixtures::selfTestMediaListPath);
    // This reference points into the object held by list, so list has to stay in scope for the
    // whole loop.
    const auto& media = list.getDynamicObject()->getProperties();
    // With a single entry the neighbour check below would compare a name with itself and fail.
    ASSERT_GE (media.size(), 2);

    for (int i = 0; i < media.size(); ++i)
    {
        const auto name = media.getName (i).toString();
        EXPECT_TRUE (folder.file (name).existsAsFile()) << name;
        // The modulo wraps the last entry round to the first: with three media, index 2 is
        // compared with index 0. Folders are ignored, so neighbours differing only by folder would
        // fail.
        EXPECT_NE (folder.file (name).getFileName(), folder.file (media.getName ((i + 1) % media.size()).toString()).getFileName());

        for (const auto* property : { "key", "keycode", "keyStart", "keycodeStart", "keyEnd", "keycodeEnd" })
            EXPECT_EQ (failureOf ([&] { SolvaranTest::expectFixtureString (media.getValueAt (i), property, name); }), "") << property;

        EXPECT_EQ (failureOf ([&] { SolvaranTest::expectFixtureInteger (media.getValueAt (i), "keyAccuracyPercent", name); }), "");
    }
}
