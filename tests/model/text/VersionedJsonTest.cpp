/*
 * Checks a JSON reader, a writer and three property getters: which texts are accepted, which
 * message each refusal carries, what bytes a write leaves on disk and how loosely typed members
 * convert. The reader takes text rather than a path, so its cases need no disk, while the write
 * tests work in a temporary folder and load their files back. The tests share helpers but no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "model/text/SolvaranVersionedJson.h"
#include "support/TestSupport.h"

using namespace solvaran::test;

namespace
{
    // A failed parse is reported with its text but does not stop the caller, which goes on with
    // whatever the value then holds.
    juce::var parsed (const juce::String& text)
    {
        juce::var value;
        EXPECT_TRUE (parseJsonText (text, value).wasOk()) << text;
        return value;
    }

    /** Files of a folder, hidden ones included. */
    juce::StringArray fileNames (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        // Directory order is not fixed, so a case-sensitive sort lets callers compare with a
        // literal list.
        names.sort (false);
        return names;
    }
}

TEST (VersionedJson, StoredDocumentsAreCheckedForFormatAndVersion)
{
    struct Case { const char* text; const char* expected; };
    // An empty expected text means success, since an ok result has an empty error message. The
    // version is converted before it is compared: missing or null becomes 0, the text "1" becomes
    // 1 and 1.9 is cut to 1. Empty text lacks both members and gets the format message, so format
    // is judged first.
    const Case cases[] = {
        { "", "Preset file has an unsupported format" },                                    // a missing file
        { "[{\"format\": \"zov-test\", \"version\": 1}]", "Preset file has an unsupported format" },
        { "{\"format\": \"ZOV-test\", \"version\": 1}", "Preset file has an unsupported format" },
        { "{\"format\": null, \"version\": 1}", "Preset file has an unsupported format" },
        { "{\"format\": \"zov-test\"}", "Preset file version 0 is not supported" },
        { "{\"format\": \"zov-test\", \"version\": null}", "Preset file version 0 is not supported" },
        { "{\"format\": \"zov-test\", \"version\": 2}", "Preset file version 2 is not supported" },
        { "{\"format\": \"zov-test\", \"version\": \"1\"}", "" },
        { "{\"format\": \"zov-test\", \"version\": 1.9}", "" },
        { "\r\n  {\"version\": 1,\n\"format\": \"zov-test\"}  ", "" },
    };

    for (const auto& c : cases)
    {
        juce::var value;
        const auto result = readVersionedJsonFile (c.text, "Preset file", "zov-test", 1, value);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.expected)) << c.text;

        if (result.wasOk())
        {
            EXPECT_EQ (value["format"].toString(), "zov-test");
        }
    }
}

TEST (VersionedJson, UnparsableTextsNameTheParserProblem)
{
    // A parser that recursed once per bracket could exhaust the stack here, so this depth has to
    // end in an ordinary error.
    const juce::String deep = juce::String::repeatedString ("[", 200000);
    // Long integer and exponent digit runs overflowed the framework's number reader (found by the
    // fuzz tests).
    const juce::String texts[] = { "{\"format\": ", "7", "{\"a\" 1}", deep, "{\"a\": " + deep,
                                   "[1e99999999999]", "[1E+12345]", "[99999999999999999999]", "[-12345678901234567890.5]" };

    // The bare 7 counts as unparsable, whereas the array in the previous test parses and fails
    // only on its format.
    for (const auto& text : texts)
    {
        juce::var value;
        const auto message = readVersionedJsonFile (text, "Mix catalog", "zov-test", 1, value).getErrorMessage();
        EXPECT_TRUE (message.startsWith ("Mix catalog could not be parsed: ")) << message;
        // Being longer than the prefix proves that a reason follows it.
        EXPECT_GT (message.length(), juce::String ("Mix catalog could not be parsed: ").length());
    }

    // Numbers as the files write them, and digits inside strings, are read.
    EXPECT_EQ ((juce::int64) parsed ("[123456789012345678]")[0], 123456789012345678);
    // This lies just under the largest double, about 1.8e308, so refusing long exponents must not
    // cost valid ones.
    EXPECT_EQ ((double) parsed ("[-12345.5e-300, 1.5E+308]")[1], 1.5e308);
    // A fraction's digits are read as a double at any length (stored key evidence has 20 of them).
    EXPECT_NEAR ((double) parsed ("[-0.1234567890123456789]")[0], -0.1234567890123456789, 1e-15);
    EXPECT_NEAR ((double) parsed ("[0.00009052854655650392]")[0], 9.052854655650392e-05, 1e-18);
    // The key is a quote followed by 9. A scan that took the escaped quote for the string's end
    // would have inside and outside swapped from there on, and would refuse the twenty digits as a
    // number.
    EXPECT_EQ (parsed ("{\"\\\"9\": \"99999999999999999999\"}")["\"9"].toString(), "99999999999999999999");

    // Brackets inside strings are text, whatever their number.
    const auto quoted = "{\"a\": \"" + deep + "\"}";
    EXPECT_EQ (parsed (quoted)["a"].toString().length(), 200000);
}

TEST (VersionedJson, WrittenFilesAreOneLineEndingInCrLf)
{
    TempFolder folder;
    const auto target = folder.file ("a/b/c/doc.json");

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("format", "zov-test");
    object->setProperty ("version", 1);
    object->setProperty ("list", juce::Array<juce::var> { 1, 0.25, "two\r\nlines" });
    object->setProperty ("empty", juce::var (new juce::DynamicObject()));
    object->setProperty ("version", 1); // replacing keeps the member's place
    // The object is reference counted: release() gives up the unique_ptr's ownership and the var
    // keeps it alive from here.
    const juce::var value (object.release());

    ASSERT_TRUE (writeJsonFile (target, value).wasOk());

    // Raw bytes show the line ending as stored, and that the break inside the string is written as
    // escapes, which keeps the document on one line.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(),
               "{\"format\": \"zov-test\", \"version\": 1, \"list\": [1, 0.25, \"two\\r\\nlines\"], \"empty\": {}}\r\n");

    juce::var back;
    ASSERT_TRUE (readVersionedJsonFile (target.loadFileAsString(), "Test", "zov-test", 1, back).wasOk());
    EXPECT_EQ (back["list"][2].toString(), "two\r\nlines");
}

TEST (VersionedJson, WriteFailuresLeaveTheOldFileWhole)
{
    TempFolder folder;
    const auto blocker = folder.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));

    const auto underFile = writeJsonFile (blocker.getChildFile ("x/doc.json"), parsed ("{}"));
    // The message names the folder that could not be made, not the document.
    EXPECT_EQ (underFile.getErrorMessage(), "Could not create " + blocker.getChildFile ("x").getFullPathName());
    EXPECT_EQ (blocker.loadFileAsString(), "a file where a folder should be");

    const auto aFolder = folder.file ("folder.json");
    ASSERT_TRUE (aFolder.createDirectory().wasOk());
    EXPECT_EQ (writeJsonFile (aFolder, parsed ("{}")).getErrorMessage(),
               "Could not write " + aFolder.getFullPathName() + " (It is not a regular file)");

    // A write that fails part-way (here: the file size limit) keeps the previous document.
    const auto target = folder.file ("doc.json");
    ASSERT_TRUE (writeJsonFile (target, parsed ("{\"old\": true}")).wasOk());
    const auto large = parsed ("{\"text\": \"" + juce::String::repeatedString ("x", 100000) + "\"}");

    {
        // The limit must end with this scope, because the same large document has to be written
        // successfully further down.
        ScopedFileSizeLimit limit (4096);
        EXPECT_EQ (writeJsonFile (target, large).getErrorMessage(), "Could not write " + target.getFullPathName() + " (File too large)");
    }

    EXPECT_EQ (target.loadFileAsString(), "{\"old\": true}\r\n");
    // The exact listing, hidden files included, proves that the failed write left no extra file
    // behind.
    EXPECT_EQ (fileNames (folder.path()), juce::StringArray ({ "blocker", "doc.json", "folder.json" }));

    ASSERT_TRUE (writeJsonFile (target, large).wasOk());
    EXPECT_EQ (parsed (target.loadFileAsString())["text"].toString().length(), 100000);
    EXPECT_EQ (fileNames (folder.path()), juce::StringArray ({ "blocker", "doc.json", "folder.json" }));
}

TEST (VersionedJson, PropertyReadersTreatNullAsMissingAndConvertText)
{
    const auto object = parsed (R"({"null": null, "text": "7", "fraction": 6.9, "negative": -2.5, "huge": 1e300,
                                    "word": "abc", "big": "1700000000123", "yes": true})");

    struct Case { const char* member; int asInt; juce::int64 asInt64; double asDouble; };
    // The fallback, -1 for int here, serves only missing and null members; "abc" is present and
    // converts to 0. Fractions are cut toward zero, so 6.9 gives 6 and -2.5 gives -2. Values out
    // of range stop at the type's maximum: 1700000000123 exceeds an int's 2147483647 but fits an
    // int64 unchanged.
    const Case cases[] = {
        { "missing",  -1, 0, 0.0 },
        { "null",     -1, 0, 0.0 },
        { "text",      7, 7, 7.0 },
        { "fraction",  6, 6, 6.9 },
        { "negative", -2, -2, -2.5 },
        { "huge",     std::numeric_limits<int>::max(), std::numeric_limits<juce::int64>::max(), 1e300 },
        { "word",      0, 0, 0.0 },
        { "big",      std::numeric_limits<int>::max(), 1700000000123, 1700000000123.0 },
        { "yes",       1, 1, 1.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (readIntPropertyFromJson (object, c.member, -1), c.asInt) << c.member;
        EXPECT_EQ (readInt64PropertyFromJson (object, c.member), c.asInt64) << c.member;
        EXPECT_DOUBLE_EQ (readDoublePropertyFromJson (object, c.member), c.asDouble) << c.member;
    }

    // A value that is no object has no members, so the caller's fallback 4 comes back.
    EXPECT_EQ (readIntPropertyFromJson (juce::var ("not an object"), "text", 4), 4);
}
