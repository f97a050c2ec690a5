/*
 * Checks how JSON files are written and read back, along with two small text helpers. Writing
 * creates missing folders, produces one line ending in CR LF and reports failures as a result
 * without touching what was there. Reading checks the format name and version and hands over the
 * value only if both fit. The helpers make random identifiers and compare names in natural order.
 */
#include <gtest/gtest.h>

#include "model/text/SolvaranJsonFiles.h"
#include "support/TestSupport.h"

namespace
{
    juce::var sample()
    {
        // The var takes over the reference-counted object, so nothing here has to delete it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("format", "zov-test");
        object->setProperty ("version", 1);
        object->setProperty ("list", juce::Array<juce::var> { 1, 2.5, "x\ny" });
        object->setProperty ("third", 1.0 / 3.0);
        return juce::var (object);
    }
}

TEST (JsonFiles, WritesOneCrLfLineThroughATemporaryFile)
{
    solvaran::test::TempFolder temp;
    const auto file = temp.file ("deeper/folder/data.json");
    ASSERT_EQ (writeJsonFile (file, sample()).getErrorMessage(), "");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The text is compared as raw bytes so that the line ending counts. The line break inside the
    // string stays escaped, and 1/3 is written with 15 decimals.
    EXPECT_EQ (bytes.toString(),
               "{\"format\": \"zov-test\", \"version\": 1, \"list\": [1, 2.5, \"x\\ny\"], \"third\": 0.333333333333333}\r\n");
    // One entry in the folder means that no temporary file was left beside the target. Hidden
    // entries are skipped here, so the next check looks for names starting with a dot.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

TEST (JsonFiles, FailedWritesLeaveThePreviousFile)
{
    solvaran::test::TempFolder temp;
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));

    // The parent path runs through a regular file, so creating the folder fails before any data is
    // written.
    const auto inside = blocker.getChildFile ("sub/data.json");
    EXPECT_EQ (writeJsonFile (inside, sample()).getErrorMessage(), "Could not create " + inside.getParentDirectory().getFullPathName());

    // A folder in the target's place cannot be replaced by a file.
    const auto occupied = temp.file ("occupied.json");
    ASSERT_TRUE (occupied.createDirectory().wasOk());
    EXPECT_EQ (writeJsonFile (occupied, sample()).getErrorMessage(),
               "Could not write " + occupied.getFullPathName() + " (It is not a regular file)");
    EXPECT_TRUE (occupied.isDirectory());
    EXPECT_TRUE (blocker.loadFileAsString() == "a file where a folder should be");
}

TEST (JsonFiles, VersionedReaderMessages)
{
    struct Case { const char* text; const char* message; };
    // The messages are compared as beginnings, because the parse failure is followed by the
    // parser's own text. Empty text is not a parse failure but an unsupported format, and a
    // missing version counts as 0.
    const Case cases[] = {
        { R"({"format": "zov-test", "version": 1})", "" },
        { "not json", "Catalog could not be parsed: " },
        { "", "Catalog has an unsupported format" },
        { "[1, 2]", "Catalog has an unsupported format" },
        { R"({"format": "other", "version": 1})", "Catalog has an unsupported format" },
        { R"({"format": "zov-test"})", "Catalog version 0 is not supported" },
        { R"({"format": "zov-test", "version": 2})", "Catalog version 2 is not supported" },
    };

    for (const auto& c : cases)
    {
        // The marker shows that a refused text leaves the caller's value alone.
        juce::var value ("untouched");
        const auto error = readVersionedJsonText (c.text, "Catalog", "zov-test", 1, value);

        if (juce::String (c.message).isEmpty())
        {
            EXPECT_EQ (error, "");
            EXPECT_EQ (value["format"].toString(), "zov-test");
        }
        else
        {
            EXPECT_TRUE (error.startsWith (c.message)) << c.text << ": " << error;
            EXPECT_EQ (value.toString(), "untouched");
        }
    }
}

TEST (JsonFiles, IdentifiersAndNaturalOrder)
{
    const auto id = makeRandomIdentifier();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (id[12], '4');                 // version 4
    EXPECT_NE (id, makeRandomIdentifier());

    // Digits are compared as numbers, so 2 comes before 10. Character by character, "1" would put
    // "mix 10" first.
    EXPECT_LT (compareNaturalIgnoringCase ("Mix 2", "mix 10"), 0);
    EXPECT_LT (compareNaturalIgnoringCase ("mix 1", "Mix 2"), 0);
    EXPECT_EQ (compareNaturalIgnoringCase ("MIX", "mix"), 0);
}
