/*
 * Tests writing and loading of exchange JSON files by themselves, with a tiny document that need
 * not satisfy the metadata or collection readers. Both functions return a flag and fill an error
 * text, and the word passed in, "metadata" or "collection", goes into their messages. A cancelled
 * call returns false with an empty error, which is how a caller tells it from a failure. The tests
 * use real files, folders and a pipe in a temporary folder.
 */
#include <gtest/gtest.h>

#include "library/exchange/SolvaranExchangeJson.h"
#include "model/text/SolvaranVersionedJson.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

using namespace solvaran::test;

namespace
{
    // The members keep the order in which they are set, and the writing test compares the exact
    // text, so a change here has to be made there too.
    juce::var smallDocument()
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("format", "zov-solvaran-dj-library");
        object->setProperty ("version", 1);
        object->setProperty ("tracks", juce::Array<juce::var>());
        return juce::var (object.release());
    }

    // Asks to stop at the first check and at each later one.
    SolvaranLibrary::Operation canceledOperation()
    {
        SolvaranLibrary::Operation operation;
        operation.shouldCancel = [] { return true; };
        return operation;
    }
}

TEST (ExchangeJson, WritingCreatesTheFolderChainAndOneCrLfLine)
{
    TempFolder folder;
    const auto file = folder.file ("backups/today/library.json");
    juce::String error;

    ASSERT_TRUE (SolvaranLibrary::writeExchangeJsonFile (file, "metadata", smallDocument(), error, {})) << error;
    // Compares the whole text, so spacing, member order and the closing CR LF are part of what is
    // fixed.
    EXPECT_EQ (file.loadFileAsString(), "{\"format\": \"zov-solvaran-dj-library\", \"version\": 1, \"tracks\": []}\r\n");

    juce::var back;
    ASSERT_TRUE (SolvaranLibrary::loadExchangeJsonFile (file, "metadata", back, error, {})) << error;
    EXPECT_EQ (back["format"].toString(), "zov-solvaran-dj-library");
}

TEST (ExchangeJson, CanceledOrFailedWritesLeaveTheDestinationAsItWas)
{
    TempFolder folder;
    const auto file = folder.file ("collection.sdjcollection");
    // Any later change to the file would show against this text, even one that left a valid
    // document.
    ASSERT_TRUE (file.replaceWithText ("earlier export"));

    juce::String error;
    EXPECT_FALSE (SolvaranLibrary::writeExchangeJsonFile (file, "collection", smallDocument(), error, canceledOperation()));
    EXPECT_EQ (error, "");
    EXPECT_EQ (file.loadFileAsString(), "earlier export");

    // The same cancellation with no earlier file must not leave a new or partial one behind.
    const auto missing = folder.file ("never.json");
    EXPECT_FALSE (SolvaranLibrary::writeExchangeJsonFile (missing, "collection", smallDocument(), error, canceledOperation()));
    EXPECT_FALSE (missing.exists());

    // A regular file where a folder is needed makes the folder chain impossible to create, and the
    // message must name that file and not just the destination.
    const auto blocker = folder.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto underFile = blocker.getChildFile ("c.json");
    EXPECT_FALSE (SolvaranLibrary::writeExchangeJsonFile (underFile, "collection", smallDocument(), error, {}));
    EXPECT_EQ (error, "Failed to write Solvaran DJ collection to " + underFile.getFullPathName()
                      + " (" + blocker.getFullPathName() + " is a file, not a folder)");

    // A folder as the destination is refused with its own reason.
    EXPECT_FALSE (SolvaranLibrary::writeExchangeJsonFile (folder.path(), "metadata", smallDocument(), error, {}));
    EXPECT_EQ (error, "Failed to write Solvaran DJ metadata to " + folder.path().getFullPathName() + " (It is not a regular file)");
}

TEST (ExchangeJson, LoadingReportsMissingFilesParserErrorsAndCancellation)
{
    TempFolder folder;
    const auto numberOnly = folder.file ("number.json");
    const auto empty = folder.file ("empty.json");
    ASSERT_TRUE (numberOnly.replaceWithText ("42"));
    ASSERT_TRUE (empty.create().wasOk());

    // Overlong forms (C0 AF is a disguised "/") would make a string that overruns its buffer.
    const auto overlong = folder.file ("overlong.json");
    const auto withNul = folder.file ("nul.json");
    // The literal is split because a hex escape takes as many hex digits as follow, and the b
    // would become part of it.
    const char overlongBytes[] = "{\"name\": \"a\xc0\xaf\xc0\xaf" "b\"}";
    // The terminating NUL is left out. With it the file would be refused for the NUL, with the
    // same message, and the overlong bytes would not be tested.
    ASSERT_TRUE (overlong.replaceWithData (overlongBytes, sizeof (overlongBytes) - 1));
    // Four bytes, with the NUL third. The text before it is a complete document, so a loader that
    // stopped at the NUL would accept the file.
    ASSERT_TRUE (withNul.replaceWithData ("{}\0{", 4));

    struct Case { juce::File file; const char* expectedStart; };
    // A pipe would block the read for ever.
    const auto pipe = folder.file ("pipe.json");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // A pipe and a folder get the same message as a missing file, since neither is a regular file
    // that can be loaded.
    const Case cases[] = {
        { folder.file ("missing.json"), "Solvaran DJ collection file does not exist: " },
        { pipe, "Solvaran DJ collection file does not exist: " },
        { folder.path(), "Solvaran DJ collection file does not exist: " },
        { numberOnly, "Invalid Solvaran DJ collection JSON: " },
        { overlong, "Invalid Solvaran DJ collection JSON: the file is not UTF-8 text without NUL characters" },
        { withNul, "Invalid Solvaran DJ collection JSON: the file is not UTF-8 text without NUL characters" },
    };

    for (const auto& c : cases)
    {
        juce::var value;
        juce::String error;
        EXPECT_FALSE (SolvaranLibrary::loadExchangeJsonFile (c.file, "collection", value, error, {}));
        EXPECT_TRUE (error.startsWith (c.expectedStart)) << error;
        // These messages end with the path and are compared in full; for the others the start is
        // enough, because parser wording may follow it.
        if (juce::String (c.expectedStart).contains ("exist"))
        {
            EXPECT_EQ (error, c.expectedStart + c.file.getFullPathName());
        }
    }

    // An empty file is an empty document; the readers then refuse it as not an object.
    juce::var value;
    juce::String error;
    EXPECT_TRUE (SolvaranLibrary::loadExchangeJsonFile (empty, "collection", value, error, {}));
    EXPECT_FALSE (value.isObject());

    error.clear();
    // Without the cancellation this file gives a JSON error, as in the table above, so the empty
    // error shows that the cancellation came first.
    EXPECT_FALSE (SolvaranLibrary::loadExchangeJsonFile (numberOnly, "collection", value, error, canceledOperation()));
    EXPECT_EQ (error, "");
}

TEST (ExchangeJson, ProgressIsReportedOnlyWhenAsked)
{
    // With no callbacks set, report must do nothing and cancelled must answer false; calling an
    // empty std::function would throw.
    SolvaranLibrary::Operation silent;
    silent.report (1, 2);
    EXPECT_FALSE (silent.cancelled());

    std::vector<std::pair<int, int>> calls;
    SolvaranLibrary::Operation operation;
    operation.progress = [&] (int done, int total) { calls.emplace_back (done, total); };
    operation.report (0, 3);
    operation.report (3, 3);
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { 0, 3 }, { 3, 3 } }));
}
